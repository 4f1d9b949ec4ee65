// Popup focus hand-over, a popup host's press routing and dismissal, and where it places its popup.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/GUI/gui_event_dispatcher.h"
#include "core/GUI/gui_popup.h"
#include "core/ui/wins.h"
#include "core/ui/wmgr_test_util.h"
#include "kit/gui_recorded.h"
#include "kit/gui_reset.h"

namespace {

// Records lose_popup_focus.
struct pop_holder : gui_widget
{
	pop_holder() : gui_widget(nullptr, 0) {}
	void lose_popup_focus() override { ++lost; }
	int lost = 0;
};

// A popup item: eats presses while eats holds and records what reaches it.
struct pop_item : gui_widget
{
	// Note that `eats` decides only the press and cursor results; a drag is eaten whatever its
	// value, and a release has no result to give.
	pop_item(gui_widget* parent, bool eats) : gui_widget(parent, 0), eats(eats) {}
	gui_event_result click_down(float, float, int, int) override
	{
		log.push_back("down");
		return eats ? gui_ate_it : gui_pass_it_up;
	}
	gui_event_result click_drag(float, float, int) override
	{
		log.push_back("drag");
		return gui_ate_it;
	}
	void click_up(float, float, int) override { log.push_back("up"); }
	// The cursor is written even when the call is passed up, so a changed cursor alone does not
	// show that the item ate anything.
	gui_event_result cursor_adjust(float, float, mouse_cursor_type* c) override
	{
		*c = mc_handle;
		return eats ? gui_ate_it : gui_pass_it_up;
	}
	bool eats;
	std::vector<std::string> log;
};

// Counts dismissals and focus losses separately, since a press that closes the popup must report
// both. The fixed anchor (left 10, top 300, width 100) is what the drawing test's expected box is
// worked out from.
struct pop_host : gui_popup_host
{
	pop_host() : gui_popup_host(3, nullptr, 0) {}
	void popup_dismissed() override { ++dismissed; }
	void get_popup_anchor(int& l, int& t, int& w) override
	{
		l = 10;
		t = 300;
		w = 100;
	}
	void lose_popup_focus() override { ++lost; }
	int dismissed = 0, lost = 0;
};

class PopupFocus : public skv_test::gui_test
{
};

TEST_F(PopupFocus, ANewHolderTellsTheOldOneAndRetakingTellsNone)
{
	pop_holder a, b;
	gui_take_popup_focus(&a);
	EXPECT_EQ(gui_get_popup_focus(), &a);
	// Taking the focus again while holding it must not notify the holder, so the count stays 0
	// here and reaches 1 only when b takes over.
	gui_take_popup_focus(&a);
	EXPECT_EQ(a.lost, 0);
	gui_take_popup_focus(&b);
	EXPECT_EQ(a.lost, 1);
	EXPECT_EQ(b.lost, 0);
	// With b as holder, a null argument still notifies it and leaves the focus empty.
	gui_lose_popup_focus(nullptr);
	EXPECT_EQ(b.lost, 1);
	EXPECT_EQ(gui_get_popup_focus(), nullptr);
	// Without a holder losing and ending do nothing.
	gui_lose_popup_focus(&b);
	EXPECT_EQ(b.lost, 1);
	pop_host host;
	host.end_popup();
	EXPECT_EQ(host.lost, 0);
	EXPECT_FALSE(host.is_popup_open());
}

TEST_F(PopupFocus, PressesInsideGoToTheEaterAndAnUneatenPressCloses)
{
	pop_host host;
	auto* popup = new gui_widget(nullptr, 0);
	// The two items split the popup by height: y from 50 to 100 belongs to the eater and y from 0
	// to 50 to the idle one. A press at (10, 70) therefore meets the eater and one at (10, 10) the
	// idle item.
	popup->set_bounds(0, 0, 100, 100);
	auto* eater = new pop_item(popup, true);
	eater->set_bounds(0, 50, 100, 100);
	auto* idle = new pop_item(popup, false);
	idle->set_bounds(0, 0, 100, 50);
	host.set_popup_widget(popup);

	EXPECT_FALSE(host.handle_click_down(10, 10, 0, 1)) << "closed: not taken";
	host.begin_popup();
	EXPECT_EQ(gui_get_popup_focus(), &host);

	EXPECT_TRUE(host.handle_click_down(10, 70, 0, 1));
	// Starts as a cursor that no widget here sets, so finding mc_handle proves the pressed item
	// was asked.
	mouse_cursor_type held = mc_text;
	EXPECT_EQ(host.cursor_adjust(12, 70, &held), gui_ate_it);
	EXPECT_EQ(held, mc_handle) << "the widget under the press chooses the cursor";
	EXPECT_TRUE(host.handle_click_drag(12, 70, 0));
	EXPECT_TRUE(host.handle_click_up(12, 70, 0));
	EXPECT_EQ(eater->log, (std::vector<std::string>{"down", "drag", "up"}));
	EXPECT_TRUE(host.is_popup_open());

	// Inside, but nobody eats it: the popup closes and the release reaches nobody.
	EXPECT_TRUE(host.handle_click_down(10, 10, 0, 1));
	EXPECT_FALSE(host.is_popup_open());
	EXPECT_EQ(host.dismissed, 1);
	EXPECT_EQ(host.lost, 1);
	EXPECT_EQ(gui_get_popup_focus(), nullptr);
	// The host still claims the drag and release of the press that closed the popup, but forwards
	// neither: idle keeps its single "down" and eater its three entries. Once that release is
	// over, the next drag and release are refused.
	EXPECT_TRUE(host.handle_click_drag(20, 20, 0));
	EXPECT_TRUE(host.handle_click_up(20, 20, 0));
	EXPECT_EQ(idle->log, (std::vector<std::string>{"down"}));
	EXPECT_EQ(eater->log.size(), 3u);
	// Afterwards the host takes nothing more.
	EXPECT_FALSE(host.handle_click_drag(20, 20, 0));
	EXPECT_FALSE(host.handle_click_up(20, 20, 0));

	// Outside the popup is the same.
	host.begin_popup();
	EXPECT_TRUE(host.handle_click_down(500, 500, 0, 1));
	EXPECT_EQ(host.dismissed, 2);
	EXPECT_TRUE(host.handle_click_up(500, 500, 0));
	// With the press released, no item chooses the cursor any more: the host resets it to the
	// default and still reports the call as eaten.
	mouse_cursor_type c = mc_text;
	EXPECT_EQ(host.cursor_adjust(500, 500, &c), gui_ate_it);
	EXPECT_EQ(c, mc_default);
}

TEST_F(PopupFocus, ClosingFromWithinAndDestroyingTheHolderLeaveNoHolder)
{
	pop_host host;
	auto* popup = new gui_widget(nullptr, 0);
	host.set_popup_widget(popup);
	host.set_popup_widget(popup);  // the same popup again is kept, not deleted
	host.begin_popup();
	host.end_popup_internal();
	EXPECT_FALSE(host.is_popup_open());
	EXPECT_EQ(host.lost, 1);
	EXPECT_EQ(gui_get_popup_focus(), nullptr);
	{
		// The inner scope destroys the host while it holds the focus. It has no popup widget,
		// which shows that begin_popup takes the focus even without one.
		pop_host gone;
		gone.begin_popup();
		ASSERT_EQ(gui_get_popup_focus(), &gone);
	}
	EXPECT_EQ(gui_get_popup_focus(), nullptr) << "a destroyed host leaves no dangling holder";
}

TEST_F(PopupFocus, PlacementKeepsThePopupOnTheScreen)
{
	using box = std::array<int, 4>;
	// Boxes are left, bottom, right, top, and the popup hangs down from the anchor's top. On the
	// 1000 x 800 screen it must stay between y 40 and 760. Top 100 with height 200 gives -100 to
	// 100, which moves up to 40 to 240; height 900 from top 700 moves up to start at 40 and is
	// then cut at 760. Sideways, 950 + 120 = 1070 overshoots by 70, so the left edge becomes 880.
	struct
	{
		const char* what;
		int left, top, width, min_w, min_h;
		box want;
	} cases[] = {
		{"as anchored", 100, 500, 120, 80, 200, {100, 300, 220, 500}},
		{"at least its minimum width", 100, 500, 50, 80, 200, {100, 300, 180, 500}},
		{"x = -20 starts at 0", -20, 500, 120, 0, 200, {0, 300, 120, 500}},
		{"past the right edge ends there", 950, 500, 120, 0, 200, {880, 300, 1000, 500}},
		{"below the bottom margin", 100, 100, 120, 0, 200, {100, 40, 220, 240}},
		{"above the top margin", 100, 790, 120, 0, 200, {100, 560, 220, 760}},
		{"taller than the screen: cut at the top", 100, 700, 120, 0, 900, {100, 40, 220, 760}},
	};
	for (auto& c : cases)
	{
		box out;
		gui_popup_host::place_popup(c.left, c.top, c.width, c.min_w, c.min_h, 1000, 800, out.data());
		EXPECT_EQ(out, c.want) << c.what;
	}
}

// A popup of fixed minimum size that counts its draws.
struct pop_sized : gui_widget
{
	// The minimum width of 80 is below the anchor's 100, so the anchor's width wins; the height of
	// 60 puts the bottom at 300 - 60 = 240.
	pop_sized() : gui_widget(nullptr, 0) {}
	void minimum_width(int& w) override { w = 80; }
	void minimum_height(int, int& h) override { h = 60; }
	void draw(OGL_draw_context*, const int*, const int*) override { ++drawn; }
	int drawn = 0;
};

class PopupDraw : public skv_test::gui_recorded<>
{
};

TEST_F(PopupDraw, ThePopupIsPlacedFromTheAnchorAndDrawn)
{
	// The window size and multiplier are globals shared with other tests, so they are put back at
	// the end. The checks in between are EXPECTs, which do not leave the test early and skip that.
	const int old_w = wins.win_width, old_h = wins.win_height;
	const float old_m = wins.pixel_multiplier;
	wins.win_width = 1000;
	wins.win_height = 800;
	wins.pixel_multiplier = 1.0f;
	pop_host host;
	host.draw_popup(&dc);  // no popup: nothing to do
	auto* popup = new pop_sized;
	host.set_popup_widget(popup);
	host.draw_popup(&dc);
	std::array<int, 4> b;
	popup->get_bounds(b.data());
	EXPECT_EQ(b, (std::array<int, 4>{10, 240, 110, 300})) << "anchored at (10, 300), 100 wide, its own height";
	EXPECT_EQ(popup->drawn, 1);
	wins.win_width = old_w;
	wins.win_height = old_h;
	wins.pixel_multiplier = old_m;
}

// Two windows side by side: the one holding the box's centre, else the one it overlaps most;
// none for a box that touches neither.
class PopupMonitor : public skv_test::wmgr_test
{
};

TEST_F(PopupMonitor, TheWindowHoldingTheBox)
{
	using box = std::array<int, 4>;
	const box a = global(make(wmgr_mode_window, {0, 0, 500, 500}));
	const box b = global(make(wmgr_mode_window, {500, 0, 1000, 500}));
	// The cases below need the windows to share an edge and a top, because one seam and one top
	// value place every box relative to both.
	ASSERT_EQ(a[2], b[0]);
	ASSERT_EQ(a[3], b[3]);
	const int top = a[3], seam = a[2];
	// An impossible box as the starting output: when no window is found, it must come back
	// unchanged.
	const box untouched = {-1, -1, -1, -1};
	struct
	{
		// In the cases centred above both windows, the box reaches 50 below their top, so the
		// widths decide: 100 x 50 over one window loses to 500 x 50 over the other.
		const char* what;
		box in;
		bool found;
		box want;
	} cases[] = {
		{"centre inside the first", {a[0] + 10, a[1] + 10, a[0] + 110, a[1] + 110}, true, a},
		{"centre inside the second, part over the first", {seam - 100, a[1] + 10, seam + 300, a[1] + 110}, true, b},
		{"centre above both, more over the second", {seam - 100, top - 50, seam + 500, top + 100}, true, b},
		{"centre above both, more over the first", {seam - 500, top - 50, seam + 100, top + 100}, true, a},
		{"above both", {a[0] + 10, top + 100, a[0] + 110, top + 200}, false, untouched},
	};
	for (auto& c : cases)
	{
		box out = untouched;
		EXPECT_EQ(popup_get_virtual_monitor_for_box(c.in.data(), out.data()), c.found) << c.what;
		EXPECT_EQ(out, c.want) << c.what;
	}
}

} // namespace
