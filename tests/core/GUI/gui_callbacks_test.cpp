// Deferred calls, UTF-8 encoding of one code point, index_of, the perpetual denier and the
// mouse-catcher provider's defaults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/GUI/gui_callbacks.h"
#include "core/GUI/gui_providers.h"
#include "kit/gui_reset.h"

namespace {

using GuiCallbacks = skv_test::gui_test;

// Each row pairs a code point with its exact bytes, so the length of the byte list is also the
// expected return value. For example 0x20AC splits into 0010, 000010 and 101100, giving 0xE2,
// 0x82, 0xAC and a return of 3. The last three rows, one past the top code point and the two ends
// of the surrogate range, must give 0.
TEST_F(GuiCallbacks, Utf8EncodeTable)
{
	struct row
	{
		char32_t cp;
		std::vector<int> bytes;
	};
	const row rows[] = {
		{0x41, {0x41}},
		{0xE9, {0xC3, 0xA9}},
		{0x20AC, {0xE2, 0x82, 0xAC}},
		{0x1F600, {0xF0, 0x9F, 0x98, 0x80}},
		{0x10FFFF, {0xF4, 0x8F, 0xBF, 0xBF}},
		{0x110000, {}},
		{0xD800, {}},
		{0xDFFF, {}},
	};
	for (const row& r : rows)
	{
		// The 0x55 fill lets the n == 0 check below notice a write made for a rejected code point.
		char8_t out[4] = {0x55, 0x55, 0x55, 0x55};
		int n = UTF8_encode(r.cp, out);
		// This must be an ASSERT: n bounds the loop below, and a larger n would index past the end
		// of r.bytes.
		ASSERT_EQ(n, int(r.bytes.size())) << std::hex << uint32_t(r.cp);
		for (int i = 0; i < n; ++i)
			EXPECT_EQ(int(out[i]), r.bytes[i]) << std::hex << uint32_t(r.cp);
		if (n == 0)
		{
			EXPECT_EQ(out[0], 0x55) << "nothing written";
		}
	}
}

TEST_F(GuiCallbacks, IndexOf)
{
	std::vector<std::string> v{"a", "", "b", "a"};
	// With duplicates the first match wins, so "a" gives 0 and not 3.
	EXPECT_EQ(index_of("a", v), 0u);
	EXPECT_EQ(index_of("", v), 1u);
	// A miss returns the size of the vector. In an empty vector that is 0, so callers must compare
	// the result with the size and not with 0.
	EXPECT_EQ(index_of("c", v), 4u);
	EXPECT_EQ(index_of("a", {}), 0u);
}

TEST_F(GuiCallbacks, DeferredCallsRunInOrderNestedInSamePass)
{
	std::vector<int> log;
	gui_deferred_call::defer_call([&] {
		log.push_back(1);
		// Queued while the queue is being run, so it lands behind the call that logs 2 and still
		// runs before the pass ends.
		gui_deferred_call::defer_call([&] { log.push_back(3); });
	});
	gui_deferred_call::defer_call({});  // empty: does nothing
	gui_deferred_call::defer_call([&] { log.push_back(2); });
	EXPECT_TRUE(log.empty());
	gui_defer::do_all_deferred_work();
	EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
	// A second pass adds nothing, which shows that each call is dropped once it has run.
	gui_defer::do_all_deferred_work();
	EXPECT_EQ(log.size(), 3u);
}

TEST_F(GuiCallbacks, PerpetualDenierSwallowsWheel)
{
	gui_mouse_catcher_provider_perpetual_denier d;
	mouse_cursor_type cursor{};
	EXPECT_EQ(d.mc_scroll_wheel(0, 0, 1), gui_ate_it);
	EXPECT_EQ(d.mc_click_down(1, 1, 0, 1), gui_ate_it);
	EXPECT_EQ(d.mc_cursor_adjust(1, 1, &cursor), gui_ate_it);
	EXPECT_FALSE(d.mc_gesture_can_begin(nullptr));
	EXPECT_EQ(d.mc_click_drag(1, 1, 0), gui_ate_it);
	d.mc_click_up(1, 1, 0);
	d.mc_click_cancel(0);
}

// A catcher provider that answers only the clicks: the wheel passes on, the cursor is left as it
// is and gestures may begin.
TEST_F(GuiCallbacks, MouseCatcherProviderDefaults)
{
	struct clicks_only : gui_mouse_catcher_provider
	{
		gui_event_result mc_click_down(float, float, int, int) override { return gui_ate_it; }
		gui_event_result mc_click_drag(float, float, int) override { return gui_ate_it; }
		void mc_click_up(float, float, int) override {}
		void mc_click_cancel(int) override {}
	} p;
	EXPECT_EQ(p.mc_scroll_wheel(0, 0, 1), gui_pass_it_up);
	// Starts from a named cursor so that the check below can tell an untouched value from one that
	// was overwritten.
	mouse_cursor_type cursor = mc_text;
	EXPECT_EQ(p.mc_cursor_adjust(0, 0, &cursor), gui_pass_it_up);
	EXPECT_EQ(cursor, mc_text);
	EXPECT_TRUE(p.mc_gesture_can_begin(nullptr));
}

} // namespace
