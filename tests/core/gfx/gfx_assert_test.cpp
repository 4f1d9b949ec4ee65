/*
 * Trips the fatal graphics macros in child processes and matches the alert they raise, as printed
 * to stderr by a sink installed inside each child.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/gfx/gfx_assert.h"
#include "core/ui/alert.h"

namespace {

void gfx_assert_alerts_to_stderr()
{
	MACIBM_set_alert_sink([](const MACIBM_alert_record& r) {
		std::fprintf(stderr, "ALERT %d: [%zu] %.20s|%s|%s\n", r.mode, r.text[0].size(), r.text[0].c_str(),
			r.text[1].size() > 40 ? "(long)" : r.text[1].c_str(), r.text[2].c_str());
	});
}

} // namespace

TEST(GfxAssertDeathTest, FatalAlertsWithTheLayersTexts)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_DEATH(
		{
			gfx_assert_alerts_to_stderr();
			GFX_ASSERT(1 + 1 == 3);
		},
		"ALERT 5: \\[17\\] gfx_assert failed\\|1 \\+ 1 == 3\\|\n");
	// The 3000 characters reach the alert cut to 2047; the sink prints that length and just the
	// first 20 characters, which keeps the pattern short.
	EXPECT_DEATH(
		{
			gfx_assert_alerts_to_stderr();
			const std::string long_text(3000, 'x');
			GFX_ASSERT_MSG(false, "%s", long_text.c_str());
		},
		"ALERT 5: \\[2047\\] x{20}\\|false\\|\n");
	EXPECT_DEATH(
		{
			gfx_assert_alerts_to_stderr();
			GFX_ABORT("Unknown thing %d", 42);
		},
		"ALERT 5: \\[16\\] gfx_abort called\\|Unknown thing 42\\|\n");
}
