// The help tip's placement, the rest and key delays before the GUI is asked for a tip, and the
// pointer type chosen from the widget under the mouse.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_help_tips.h"
#include "core/GUI/gui_widget.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/ui/keys.h"
#include "core/ui/mnw.h"
#include "core/ui/win_cursor.h"
#include "core/ui/ytim.h"
#include "core/ui/wmgr_test_util.h"
#include "kit/gui_reset.h"

namespace {

TEST(HelpTipPlacement, WidthHeightSideAndAnchor)
{
	const int bounds[4] = {0, 0, 1000, 800};
	struct placement_case
	{
		const char* what;
		int text_width, lines_at_300, lines;
		float mx, my;
		int tip[4];
		bool inverted;
		int anchor_x;
	};
	const placement_case cases[] = {
		// Short text: 16 wider than the text, above the mouse, anchor under the tip.
		{"short", 100, 1, 1, 500, 400, {442, 408, 558, 434}, false, 495},
		// Long text wraps to 316 under four lines at 300, else 416.
		{"three lines", 700, 3, 3, 500, 400, {342, 408, 658, 470}, false, 495},
		{"four lines", 900, 4, 3, 500, 400, {292, 408, 708, 470}, false, 495},
		// Near the top: below the mouse, inverted.
		{"near the top", 100, 1, 1, 500, 770, {442, 724, 558, 750}, true, 495},
		// Near the left edge: 10 px margin, the anchor kept 4 in from the tip's left.
		{"left edge", 100, 1, 1, 3, 400, {10, 408, 126, 434}, false, 14},
		// Near the right edge: the anchor at most 14 in from the tip's right.
		{"right edge", 100, 1, 1, 999, 400, {874, 408, 990, 434}, false, 976},
	};
	for (const placement_case& c : cases)
	{
		int asked_300 = 0;
		auto lines_at = [&](int wrap) {
			if (wrap == 300)
				++asked_300;
			return wrap == 300 ? c.lines_at_300 : c.lines;
		};
		const help_tip_place p = help_place_tip(bounds, c.mx, c.my, c.text_width, lines_at, 18);
		EXPECT_EQ(p.tip[0], c.tip[0]) << c.what;
		EXPECT_EQ(p.tip[1], c.tip[1]) << c.what;
		EXPECT_EQ(p.tip[2], c.tip[2]) << c.what;
		EXPECT_EQ(p.tip[3], c.tip[3]) << c.what;
		EXPECT_EQ(p.inverted, c.inverted) << c.what;
		EXPECT_EQ(p.anchor[0], c.anchor_x) << c.what;
		EXPECT_EQ(p.anchor[2] - p.anchor[0], 10) << c.what;
		EXPECT_EQ(p.anchor[3] - p.anchor[1], 4) << c.what;
		EXPECT_EQ(p.anchor[1], c.inverted ? p.tip[3] : p.tip[1] - 4) << c.what;
		EXPECT_EQ(asked_300 > 0, c.text_width >= 300) << c.what;
	}
}

TEST(HelpTipPlacement, BoundsTooSmallKeepTheLowerLimits)
{
	const int bounds[4] = {100, 100, 150, 130};
	const help_tip_place p = help_place_tip(bounds, 120, 110, 100, [](int) { return 1; }, 18);
	EXPECT_EQ(p.tip[0], 110);
	EXPECT_EQ(p.tip[1], 110);
}

struct tip_widget : gui_widget
{
	tip_widget(gui_widget* parent, int l, int r, const char* tip, mouse_cursor_type cursor)
		: gui_widget(parent, 0), cursor(cursor)
	{
		set_bounds(l, 0, r, 300);
		set_help_tip(tip);
	}
	gui_event_result get_help_tip(float x, float y, std::string* tip) override
	{
		++asked;
		return gui_widget::get_help_tip(x, y, tip);
	}
	gui_event_result cursor_adjust(float, float, mouse_cursor_type* c) override
	{
		*c = cursor;
		return gui_ate_it;
	}
	mouse_cursor_type cursor;
	int asked = 0;
};

// A 400 x 300 root: a widget with a tip and the text pointer on the left half, one without a tip
// that hides the pointer on the right.
class HelpTipSteps : public skv_test::gui_test
{
protected:
	void SetUp() override
	{
		gui_test::SetUp();
		ytim.real_time = 100.0;
		keys.key_pressed = 0;
		root = new gui_widget(nullptr, 0);
		root->set_bounds(0, 0, 400, 300);
		tipped = new tip_widget(root, 0, 200, "Opens the map", mc_text);
		hiding = new tip_widget(root, 200, 400, "", mc_hidden);
		wc.set_this_as_my_root_widget(root);
		gui_widget_controller::set_root_controller(&wc, 0);
	}
	void TearDown() override
	{
		gui_test::TearDown();
		keys.key_pressed = 0;
		ytim.real_time = 0.0;
		mnw = mnw_class();
	}
	void step(float t, float x, float y, bool key = false)
	{
		ytim.real_time = t;
		mnw.mx = x;
		mnw.my = y;
		keys.key_pressed = key;
		help.mouse_help_per_wind(0);
	}

	gui_widget_controller wc{"tips"};
	gui_widget* root = nullptr;
	tip_widget* tipped = nullptr;
	tip_widget* hiding = nullptr;
};

TEST_F(HelpTipSteps, TipAfterHalfASecondOfRestAskedOncePerRest)
{
	step(100.0, 50, 50);
	EXPECT_EQ(help.get_tip_text(), k_undef_msg);
	step(100.4, 50.4, 50.5); // within half a unit: still resting
	EXPECT_EQ(tipped->asked, 0);
	step(100.6, 50.4, 50.5);
	EXPECT_EQ(help.get_tip_text(), "Opens the map");
	step(100.8, 50.4, 50.5);
	step(101.5, 50.4, 50.5);
	EXPECT_EQ(tipped->asked, 1);
	// Shown in two tip windows (layer 5, free of the monitor): the panel with the text and its anchor.
	ASSERT_NE(help.get_tip_wc(), nullptr);
	EXPECT_EQ(help.get_tip_wc()->text, "Opens the map");
	EXPECT_TRUE(g_window_mgr->window_is_visible(help.get_tip_wc()));
	EXPECT_TRUE(g_window_mgr->window_is_visible(help.get_anchor_wc()));
	EXPECT_EQ(g_window_mgr->get_window_flags(help.get_tip_wc()), gui_window_free_of_monitor);
	// A move restarts the delay, forgets the tip and hides the windows.
	step(101.6, 60, 50);
	EXPECT_EQ(help.get_tip_text(), k_undef_msg);
	EXPECT_FALSE(g_window_mgr->window_is_visible(help.get_tip_wc()));
	EXPECT_FALSE(g_window_mgr->window_is_visible(help.get_anchor_wc()));
	step(102.0, 60, 50);
	EXPECT_EQ(tipped->asked, 1);
	step(102.2, 60, 50);
	EXPECT_EQ(tipped->asked, 2);
}

TEST_F(HelpTipSteps, NoTipWhileTypingAndNoneWhereNoWidgetHasOne)
{
	step(100.0, 50, 50, true);
	step(101.0, 50, 50);
	step(101.9, 50, 50);
	EXPECT_EQ(help.get_tip_text(), k_undef_msg) << "a key 1.9 s ago";
	step(102.1, 50, 50);
	EXPECT_EQ(help.get_tip_text(), "Opens the map");
	// Without a tip: empty, and not asked again until the mouse moves.
	step(103.0, 300, 50);
	step(103.6, 300, 50);
	EXPECT_EQ(help.get_tip_text(), "");
	EXPECT_FALSE(g_window_mgr->window_is_visible(help.get_tip_wc())) << "no window for an empty tip";
	step(104.0, 300, 50);
	EXPECT_EQ(hiding->asked, 1);
}

TEST_F(HelpTipSteps, PointerTypeFollowsTheWidgetAndHiddenShowsAgain)
{
	step(100.0, 50, 50);
	EXPECT_EQ(help.get_cursor_type(), mc_text);
	EXPECT_EQ(help.count_cursors(), 24u);
	EXPECT_TRUE(WIN_cursor_is_visible());
	step(100.1, 300, 50);
	EXPECT_EQ(help.get_cursor_type(), mc_hidden);
	EXPECT_FALSE(WIN_cursor_is_visible());
	step(100.2, 300, 60);
	EXPECT_FALSE(WIN_cursor_is_visible()) << "hidden once, not again";
	step(100.3, 500, 50); // outside every widget: the arrow
	EXPECT_EQ(help.get_cursor_type(), mc_default);
	EXPECT_TRUE(WIN_cursor_is_visible());
}

// Over fake OS windows: the window under the mouse, else the main window with every window that
// does not float.
class HelpTipBounds : public skv_test::wmgr_test
{
};

TEST_F(HelpTipBounds, TheWindowUnderTheMouseElseTheNonFloatingUnion)
{
	const std::array<int, 4> main = global(make(wmgr_mode_window, {0, 0, 1000, 800}));
	const std::array<int, 4> other = global(make(wmgr_mode_window, {1200, 0, 1600, 400}));
	const std::array<int, 4> floating =
		global(make(wmgr_mode_window, {100, 900, 300, 1100}, wmgr_usage_normal_visuals, 0, 1));
	std::array<int, 4> out;
	help_tip_bounds(float(other[0] + 10), float(other[1] + 10), out.data());
	EXPECT_EQ(out, other);
	help_tip_bounds(float(floating[0] + 10), float(floating[1] + 10), out.data());
	EXPECT_EQ(out, floating) << "a floating one holds the mouse";
	help_tip_bounds(-9000, -9000, out.data());
	const std::array<int, 4> both = {std::min(main[0], other[0]), std::min(main[1], other[1]),
		std::max(main[2], other[2]), std::max(main[3], other[3])};
	EXPECT_EQ(out, both) << "the floating one left out";
}

} // namespace
