// The per-frame load-failure alerts against the global texture manager's flags. Muting lasts
// for the whole run, so the whole story is one test.
#include <gtest/gtest.h>

#include "core/TEX/tman.h"
#include "core/ui/alrt.h"
#include "core/ui/wins.h"
#include "kit/alerts.h"

namespace {

using skv_test::recorded_alerts;

TEST(Alrt, OneAlertPerFailureKindInOrderThenMutedForEver)
{
	const int saved_state = wins.state;
	recorded_alerts alerts;

	tman.got_scene_load_fail();
	tman.got_plane_load_fail();
	wins.state = wins_state_modal_alert;  // a modal alert is up: nothing is looked at
	alrt.alrt_per_frame();
	EXPECT_TRUE(alerts.seen.empty());

	wins.state = wins_state_normal;
	alrt.alrt_per_frame();
	ASSERT_EQ(alerts.seen.size(), 2u);
	EXPECT_EQ(alerts.seen[0].text[0], "Some scenery textures could not be loaded.");
	EXPECT_EQ(alerts.seen[0].text[1],
		"This may be an installation problem or you may have a damaged add-on scenery package.");
	EXPECT_EQ(alerts.seen[1].text[0], "Some textures for the aircraft you selected could not be loaded.");
	for (const auto& a : alerts.seen)
	{
		EXPECT_EQ(a.mode, 3);
		EXPECT_EQ(a.text[2], "Please see the Log.txt file for a detailed list of missing files.");
		EXPECT_EQ(a.text[3], "");
	}

	tman.got_instl_load_fail();
	alrt.alrt_per_frame();
	ASSERT_EQ(alerts.seen.size(), 3u);
	EXPECT_EQ(alerts.seen[2].text[0], "Some textures could not be loaded.");
	EXPECT_EQ(alerts.seen[2].text[1],
		"This may be an installation problem. Run the installer/updater again to get these missing textures.");

	// A reset and a new failure of a muted kind stay silent.
	tman.reset_scene_load_fail();
	tman.got_scene_load_fail();
	tman.reset_instl_load_fail();
	tman.got_instl_load_fail();
	alrt.alrt_per_frame();
	EXPECT_EQ(alerts.seen.size(), 3u);
	wins.state = saved_state;
}

}  // namespace
