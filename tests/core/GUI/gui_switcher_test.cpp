/*
 * Drives a page switcher through a value provider and plain page widgets, and checks which page it
 * settles on, where the pages lie and who holds the focus. The provider's value is the id of the
 * wanted page: a test changes it and lays out, or drags and releases, and the switcher then writes
 * the chosen id back to the same value. Positions count in pages, so 0.6 is six tenths of the way
 * from child 0 to child 1. One layout call is one animation frame, and gui_repack_self left set
 * after it means more frames are wanted.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "core/GUI/gui_providers.h"
#include "core/GUI/gui_switcher.h"
#include "core/types/ytim_state.h"
#include "kit/gui_reset.h"

namespace {

struct switcher_test_provider : gui_controls_provider
{
	float value = 0;
	bool enabled = true;
	int subscribed_id = -1;
	void get_control_limits(int, float& lo, float& hi) override { lo = 0, hi = 1; }
	float get_control_value(int) override { return value; }
	void set_control_value(int, float v) override { value = v; }
	bool is_control_enabled(int) override { return enabled; }
	void begin_control_edit(int) override {}
	void end_control_edit(int) override {}
	float get_control_detent_spacing(int) override { return 0; }
	void get_custom_markings(int, std::vector<float>& out) override { out.clear(); }
	void control_subscribe(int id, UTL_listener*, long, long) override { subscribed_id = id; }
};

struct sw_page : gui_widget
{
	sw_page(int id, gui_widget* parent, int mw = 0, int mh = 0) : gui_widget(id, parent, 0), mw(mw), mh(mh) {}
	bool can_take_focus() override { return focusable; }
	void minimum_width(int& out) override { out = mw; }
	void minimum_height(int, int& out) override { out = mh; }
	int mw, mh;
	bool focusable = false;
};

int page_left(const gui_widget& w)
{
	int b[4];
	w.get_bounds(b);
	return b[0];
}

// Three pages with ids 10, 11, 12 in a switcher 100 wide at x 50, showing page 10, and a frame
// clock whose period the test sets.
class GuiSwitcher : public skv_test::gui_test
{
protected:
	void SetUp() override
	{
		skv_test::gui_test::SetUp();
		clock.prd_clamped = 0.05f;
		ytim_set_clock(&clock);
	}
	void TearDown() override
	{
		ytim_set_clock(nullptr);
		skv_test::gui_test::TearDown();
	}
	gui_switcher& make(bool swipable)
	{
		provider.value = 10;
		sw = new gui_switcher(5, &provider, &root, swipable, false);
		for (int id : {10, 11, 12})
			pages.push_back(new sw_page(id, sw));
		sw->set_bounds(50, 0, 150, 80);
		layout();
		return *sw;
	}
	void layout()
	{
		// The old repack bits are cleared first, so a gui_repack_self seen after the repack was
		// set by that repack; in the other order the tests could not tell a running animation from
		// a finished one.
		sw->reval_repack(gui_repack_all);
		sw->repack();
	}
	// Leaves the button down: the caller ends the drag with click_up or click_cancel. A total of
	// -40 in steps of -4 makes ten moves, ending at x 60; the 0.01 of slack keeps rounding in
	// moved from adding an eleventh.
	void drag(float total, float step)
	{
		ASSERT_EQ(sw->click_down(100, 40, 0, 1), gui_ate_it);
		float x = 100;
		for (float moved = 0; std::fabs(moved) < std::fabs(total) - 0.01f; moved += step)
		{
			x += step;
			sw->click_drag(x, 40, 0);
		}
	}

	ytim_state clock;
	switcher_test_provider provider;
	sw_page root{0, nullptr};
	gui_switcher* sw = nullptr;
	std::vector<sw_page*> pages;
};

TEST_F(GuiSwitcher, ReleaseChoosesPageBySlowHalfPageOrFlickOfSixtyUnits)
{
	struct row
	{
		float start, total, step, want;
	};
	// The page is 100 wide, so 60 units are 0.6 of a page. Steps of 8 count as a flick, which is
	// judged by 60 units instead of half a page: -56 is past the half and still goes back.
	const row rows[] = {
		{10, -40, -4, 10}, // slow 40 % of a page: back
		{10, -60, -4, 11}, // slow 60 %: next
		{11, 60, 4, 10},   // slow 60 % the other way: previous
		{10, -56, -8, 10}, // flick, but not past 60 units
		{10, -64, -8, 11}, // flick past 60 units
		{10, 40, 8, 10},   // nothing before the first page
		{12, -40, -8, 12}, // nothing after the last page
	};
	make(true);
	for (const row& r : rows)
	{
		SCOPED_TRACE(testing::Message() << r.start << " " << r.total);
		provider.value = r.start;
		sw->ReceiveMessage(0, 0);
		// Plays out the animation left by the previous row, so each drag starts from a page at
		// rest; the limit turns an endless animation into a failure instead of a hang.
		for (int i = 0; i < 200 && (sw->get_repack_bits() & gui_repack_self); ++i)
			layout();
		drag(r.total, r.step);
		sw->click_up(0, 0, 0);
		EXPECT_EQ(provider.value, r.want);
		EXPECT_TRUE(sw->get_repack_bits() & gui_repack_self);
	}
	// A switcher shrunk to no width before the release still decides by the distance pulled.
	provider.value = 10;
	sw->ReceiveMessage(0, 0);
	for (int i = 0; i < 200 && (sw->get_repack_bits() & gui_repack_self); ++i)
		layout();
	drag(-60, -4);
	sw->set_bounds(50, 0, 50, 80);
	sw->click_up(0, 0, 0);
	EXPECT_EQ(provider.value, 11);
}

TEST_F(GuiSwitcher, DragStopsShortOfAFifthOfAPagePastEitherEnd)
{
	make(true);
	drag(30, 15); // the second step would reach -0.3
	EXPECT_FLOAT_EQ(sw->get_position(), -0.15f);
	// The refused step still moved the reference point to x 130, so this move adds 3 units: -0.15
	// - 0.03 = -0.18. Measured from the press it would be -0.33 and be refused too.
	sw->click_drag(133, 40, 0); // 3 more units still fit
	EXPECT_FLOAT_EQ(sw->get_position(), -0.18f);
	sw->click_cancel(0);

	provider.value = 12;
	sw->ReceiveMessage(0, 0);
	for (int i = 0; i < 200 && (sw->get_repack_bits() & gui_repack_self); ++i)
		layout();
	ASSERT_EQ(sw->get_position(), 2.0f);
	drag(-30, -15);
	EXPECT_FLOAT_EQ(sw->get_position(), 2.15f);
}

TEST_F(GuiSwitcher, AnimationCoversThirtyFivePercentPerTwentiethOfASecond)
{
	make(true);
	drag(-60, -4);
	sw->click_up(0, 0, 0);
	ASSERT_EQ(provider.value, 11);
	layout(); // 0.6 → 0.6 + 0.35 × 0.4
	EXPECT_NEAR(sw->get_position(), 0.74f, 1e-5);
	// Page 1 lies (1 - 0.74) × 100 = 26 right of the switcher's left edge at 50, page 0 lies 74
	// left of it.
	EXPECT_EQ(page_left(*pages[1]), 50 + 26);
	EXPECT_EQ(page_left(*pages[0]), 50 - 74);
	EXPECT_TRUE(sw->get_repack_bits() & gui_repack_self);
	layout();
	EXPECT_NEAR(sw->get_position(), 0.831f, 1e-5);

	int frames = 0;
	while ((sw->get_repack_bits() & gui_repack_self) && frames < 100)
	{
		layout();
		++frames;
	}
	// 0.169 × 0.65^n is left after n more frames, so reaching exactly 1.0 this soon takes a final
	// snap to the target.
	EXPECT_LT(frames, 30);
	EXPECT_EQ(sw->get_position(), 1.0f);
	EXPECT_EQ(page_left(*pages[1]), 50);
	EXPECT_EQ(page_left(*pages[2]), 150);
}

TEST_F(GuiSwitcher, UnmatchedValueShowsNoPageAndClearsTheFocus)
{
	// Besides matching no id, NaN and ±1e10 have no int value, so the lookup must not rest on a
	// plain conversion to int.
	const float values[] = {99, std::numeric_limits<float>::quiet_NaN(), 1e10f, -1e10f};
	root.focusable = true;
	gui_commander::set_root(&root);
	make(false);
	EXPECT_EQ(provider.subscribed_id, 5);
	for (float v : values)
	{
		SCOPED_TRACE(v);
		provider.value = 10;
		pages[0]->focusable = true;
		ASSERT_TRUE(pages[0]->try_take_focus());
		layout();
		ASSERT_EQ(gui_commander::get_command_focus(), pages[0]);

		provider.value = v;
		sw->ReceiveMessage(0, 0);
		EXPECT_TRUE(sw->get_repack_bits() & gui_repack_self);
		layout();
		// No match parks the switcher one past the last page, at index 3, which puts all three
		// pages off to the left.
		EXPECT_EQ(sw->get_current_child(), 3);
		EXPECT_EQ(page_left(*pages[0]), 50 - 300);
		EXPECT_EQ(page_left(*pages[2]), 50 - 100);
		EXPECT_EQ(gui_commander::get_command_focus(), &root);
		EXPECT_EQ(sw->get_focused_child(), nullptr);
	}
}

TEST_F(GuiSwitcher, FocusFollowsThePageAndNeverStaysOnAHiddenOne)
{
	root.focusable = true;
	gui_commander::set_root(&root);
	make(false);
	pages[0]->focusable = pages[2]->focusable = true;
	ASSERT_TRUE(pages[0]->try_take_focus());

	provider.value = 12;
	layout();
	EXPECT_EQ(gui_commander::get_command_focus(), pages[2]);
	EXPECT_EQ(page_left(*pages[2]), 50);

	provider.value = 11; // nothing on this page takes the focus
	layout();
	EXPECT_EQ(gui_commander::get_command_focus(), &root);
}

TEST_F(GuiSwitcher, OffTheFocusChainAnUnmatchedValueDropsTheRememberedPage)
{
	make(false);
	pages[0]->focusable = true;
	// The switcher's root is not the command root here, so the move just records the page.
	ASSERT_TRUE(sw->move_my_focus_to(pages[0]));
	ASSERT_FALSE(sw->is_in_focus_chain());
	ASSERT_EQ(sw->get_focused_child(), pages[0]);

	provider.value = 99;
	layout();
	EXPECT_EQ(sw->get_focused_child(), nullptr);
	EXPECT_EQ(sw->get_latent_focus(), sw);
}

TEST_F(GuiSwitcher, PlainSwitcherPassesClicksAndJumps)
{
	make(false);
	EXPECT_EQ(sw->get_flags(), 0);
	EXPECT_EQ(sw->click_down(100, 40, 0, 1), gui_pass_it_up);
	provider.value = 12;
	layout();
	EXPECT_EQ(sw->get_position(), 2.0f);
	EXPECT_FALSE(sw->get_repack_bits() & gui_repack_self);

	gui_switcher swipable(6, &provider, nullptr, true, true);
	EXPECT_EQ(swipable.get_flags(), gui_wf_takes_handoff | gui_wf_clips_children);
	EXPECT_EQ(swipable.click_down(0, 0, 1, 1), gui_pass_it_up);
	provider.enabled = false;
	EXPECT_EQ(swipable.click_down(0, 0, 0, 1), gui_pass_it_up);
}

TEST_F(GuiSwitcher, MinimumSizesMeasureEveryPage)
{
	gui_switcher empty(1, &provider, nullptr, false, false);
	EXPECT_EQ(empty.get_current_child(), 0);
	new sw_page(1, &empty, 30, 70);
	new sw_page(2, &empty, 60, 20);
	int w = -1, h = -1;
	empty.get_minimum_width(w);
	empty.get_minimum_height(60, h);
	EXPECT_EQ(w, 60);
	EXPECT_EQ(h, 70);
}

} // namespace
