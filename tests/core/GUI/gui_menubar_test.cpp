// The menu bar: press-and-release and press-drag-release picking, switching menus, the reveal
// delay and the diagonal grace period on the settable clock, the blockers, editing the menus and
// the test-automation listing; destroying an open menu.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/GUI/gui_defer.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_menubar.h"
#include "core/GUI/gui_table.h"
#include "core/types/ytim_state.h"
#include "core/ui/cmnd.h"
#include "core/ui/mnw.h"
#include "kit/cmnd_log.h"
#include "kit/gui_recorded.h"

namespace {

// Drives a real menu bar with synthetic mouse events and checks which menus show, which item is
// hovered and which commands get pressed. Each test starts from the same tree: File holds Open,
// Recent (with its own item "one") and Quit, and View holds Zoom. Pointer positions come from the
// bar's layout, and time moves only when a test advances the clock. A picked command reaches the
// log only once the deferred work is run, so tests run that queue before they judge the log. Setup
// and teardown also reset the global state that the bar shares with the program.
class GuiMenubar : public skv_test::gui_recorded<>
{
protected:
	ytim_state clock;
	skv_test::cmnd_log log;
	gui_menubar* bar = nullptr;
	gui_menubar_widget* w = nullptr;
	gui_menu* file = nullptr;
	gui_menu* recent = nullptr;
	gui_menu* view = nullptr;

	void SetUp() override
	{
		gui_recorded::SetUp();
		ytim_set_clock(&clock);
		clock.real_time = 100.0;
		gui_defer::reset_for_tests();
		cmnd.add_cmnd_observer(&log);
		g_window_mgr->reset_for_tests();
		bar = new gui_menubar(nullptr);
		w = bar->get_bar_widget();
		gui_menu* root = bar->get_menubar();
		bar->append_item(root, "File", 0);
		bar->append_item(root, "View", 0);
		// The second argument is the index of the item that opens the new menu, so the titles have
		// to be appended first. Recent is attached the same way below, as item 1 of File.
		file = bar->create_menu(root, 0);
		view = bar->create_menu(root, 1);
		bar->append_item(file, "Open", cmnd_scrshot);
		bar->append_item(file, "Recent", 0);
		bar->append_item(file, "Quit", cmnd_menu);
		recent = bar->create_menu(file, 1);
		bar->append_item(recent, "one", cmnd_scrshot);
		bar->append_item(view, "Zoom", cmnd_menu);
		// Bounds and a repack come before any test asks for item positions, because every press
		// and hover is aimed through the layout.
		w->set_bounds(0, 0, 800, 600);
		w->repack();
		bar->request_visibility();
	}
	void TearDown() override
	{
		// The bar goes first, while the clock, the command observer and the window manager it was
		// built with are still in place.
		delete bar;
		// This flag is global and hides the bar, so it is cleared here too in case a test stopped
		// before clearing it itself.
		mnw.menu_bar_flag = 0;
		g_window_mgr->reset_for_tests();
		cmnd.remove_cmnd_observer(&log);
		gui_defer::reset_for_tests();
		ytim_set_clock(nullptr);
		gui_recorded::TearDown();
	}
	void mbr_advance(double s) { clock.real_time += s; }
	// Bounds have their origin at the bottom, so y grows upwards. The tests open a dropdown before
	// asking for the centre of one of its items.
	Point2 mbr_centre(gui_dynamic_menu_provider* m, int i)
	{
		const Bbox2 r = w->layout().item_bounds(m, i);
		return {(r.left + r.right) / 2, (r.bottom + r.top) / 2};
	}
	void mbr_press(Point2 p) { w->click_down((float)p.x, (float)p.y, 0, 1); }
	void mbr_release(Point2 p) { w->click_up((float)p.x, (float)p.y, 0); }
	void mbr_hover(Point2 p) { w->hover((float)p.x, (float)p.y); }
	void mbr_draw()
	{
		const int b[4] = {0, 0, 800, 600};
		w->draw(&dc, b, b);
	}
	bool mbr_shown(gui_dynamic_menu_provider* m) { return w->layout().visible(m); }
	// The rfind at position 0 is a prefix test, so other kinds of logged lines are dropped and the
	// order of the presses is kept.
	std::vector<std::string> mbr_presses()
	{
		std::vector<std::string> out;
		for (const std::string& s : log.seen)
			if (s.rfind("press", 0) == 0)
				out.push_back(s);
		return out;
	}
};

TEST_F(GuiMenubar, QuickClickKeepsTheMenuOpenHoverSwitchesNextPressPicksDeferred)
{
	// The waits in these tests are chosen around this 0.4 s limit, so a changed constant should
	// fail here first.
	EXPECT_EQ(gui_menubar::s_click_speed_to_consider_a_drag, gui_click_speed_to_consider_a_drag);
	EXPECT_EQ(gui_menubar::s_click_speed_to_consider_a_drag, 0.4f);
	mbr_press(mbr_centre(bar->get_menubar(), 0));
	EXPECT_TRUE(mbr_shown(file)) << "a bar title opens at once";
	mbr_advance(0.05);
	mbr_release(mbr_centre(bar->get_menubar(), 0));
	EXPECT_TRUE(mbr_shown(file));
	// No button is held any more: dragging here means that the open menus go on following the
	// pointer.
	EXPECT_TRUE(w->is_dragging());

	mbr_advance(0.05);
	mbr_hover(mbr_centre(bar->get_menubar(), 1));
	EXPECT_TRUE(mbr_shown(view));
	EXPECT_FALSE(mbr_shown(file));

	const Point2 zoom = mbr_centre(view, 0);
	mbr_hover(zoom);
	// This second click is as short as the first, 0.05 s, yet it picks. Its release comes 0.45 s
	// after the first press (0.05 + 0.05 + 0.3 + 0.05).
	mbr_advance(0.3);
	mbr_press(zoom);
	mbr_advance(0.05);
	mbr_release(zoom);
	EXPECT_TRUE(mbr_presses().empty()) << "deferred to the frame's queue";
	EXPECT_FALSE(mbr_shown(view));
	EXPECT_FALSE(w->is_dragging());
	gui_defer::do_all_deferred_work();
	EXPECT_EQ(mbr_presses(), std::vector<std::string>{"press " + std::to_string(cmnd_menu)});
}

TEST_F(GuiMenubar, SlowReleaseAfterADragPicksAQuickOneDoesNot)
{
	// One hold on each side of the 0.4 s limit.
	for (const double held : {0.5, 0.2})
	{
		SCOPED_TRACE(held);
		log.seen.clear();
		// Closes whatever an earlier round left open, so that the press below starts a fresh drag.
		w->kill_drag();
		mbr_press(mbr_centre(bar->get_menubar(), 0));
		const Point2 open = mbr_centre(file, 0);
		w->click_drag((float)open.x, (float)open.y, 0);
		mbr_advance(held);
		mbr_release(open);
		// Run in both rounds, so an empty log after the quick release means that nothing was
		// queued, not that it is still waiting.
		gui_defer::do_all_deferred_work();
		if (held > 0.4)
		{
			EXPECT_EQ(mbr_presses(), std::vector<std::string>{"press " + std::to_string(cmnd_scrshot)});
			EXPECT_FALSE(mbr_shown(file));
		}
		else
		{
			EXPECT_TRUE(mbr_presses().empty()) << "the first click's quick release keeps the menu";
			EXPECT_TRUE(mbr_shown(file));
		}
	}
}

// Between the two checks only the clock moves and a draw runs. No pointer event comes in, so
// resting on Recent is enough to open its menu.
TEST_F(GuiMenubar, RestingOpensSubMenuAfterADelay)
{
	mbr_press(mbr_centre(bar->get_menubar(), 0));
	mbr_release(mbr_centre(bar->get_menubar(), 0));
	mbr_hover(mbr_centre(file, 1));
	mbr_draw();
	EXPECT_FALSE(mbr_shown(recent)) << "not before 0.1 s";
	mbr_advance(0.11);
	mbr_draw();
	EXPECT_TRUE(mbr_shown(recent));
}

TEST_F(GuiMenubar, DiagonalMoveKeepsTheSubMenuForTheGracePeriod)
{
	// The sub menu is kept when the pointer moves right by at least a quarter of its vertical
	// travel. With rows 20 apart the cases move 20, 5 and 4 to the right, and only the last falls
	// short of the 5 needed.
	struct
	{
		const char* name;
		double dx_factor;  // dx as a multiple of |dy|
		bool kept;
	} cases[] = {{"right and down", 1.0, true}, {"a quarter exactly", 0.25, true}, {"too steep", 0.2, false}};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		w->kill_drag();
		mbr_press(mbr_centre(bar->get_menubar(), 0));
		mbr_release(mbr_centre(bar->get_menubar(), 0));
		const Point2 from = mbr_centre(file, 1);
		mbr_hover(from);
		// Longer than the 0.1 s reveal delay, so the next draw opens Recent's menu.
		mbr_advance(0.2);
		mbr_draw();
		ASSERT_TRUE(mbr_shown(recent));
		// Onto Quit, below Recent.
		const Point2 quit = mbr_centre(file, 2);
		// Quit lies below Recent, so dy is negative, and -dy below is the distance that the factor
		// scales.
		const double dy = quit.y - from.y;
		const Point2 to{from.x + c.dx_factor * -dy, quit.y};
		// Makes sure the sideways shift still lands on Quit; otherwise the case would not test a
		// move between two rows.
		ASSERT_EQ(w->layout().find_item_under_mouse(to).second, 2);
		mbr_hover(to);
		EXPECT_EQ(mbr_shown(recent), c.kept);
		if (!c.kept)
			continue;
		EXPECT_EQ(w->get_hovered_item().second, 1) << "the hovered item stays";
		EXPECT_TRUE(w->is_running()) << "the timer looks again when the period ends";
		mbr_advance(0.3);
		// A second hover inside the period neither closes the sub menu nor restarts the wait: 0.3
		// + 0.25 = 0.55 s is past the 0.5 s limit, while 0.25 s counted from here would not be.
		mbr_hover(to);
		EXPECT_TRUE(mbr_shown(recent));
		mbr_advance(0.25);
		// The timer call takes no position, so the pointer has to be placed in the global state
		// before it fires.
		mnw.mx = (float)to.x;
		mnw.my = (float)to.y;
		w->timer_fired();
		EXPECT_FALSE(mbr_shown(recent)) << "past 0.5 s the pointer's item wins";
		EXPECT_EQ(w->get_hovered_item().second, 2);
	}
}

TEST_F(GuiMenubar, BlockersHideTheBarAndLetClicksThrough)
{
	struct mbr_modal : gui_widget_controller
	{
		mbr_modal() : gui_widget_controller("modal") { set_this_as_my_root_widget(new gui_widget(nullptr, 0)); }
	};
	mbr_modal modal;
	const Point2 title = mbr_centre(bar->get_menubar(), 0);
	// Round 0 blocks with a modal window, round 1 with the global flag. Each round first checks
	// that the bar shows again, which also proves that the round before was undone.
	for (int blocker = 0; blocker < 2; ++blocker)
	{
		SCOPED_TRACE(blocker);
		EXPECT_EQ(bar->get_control_value(0), 1.0f);
		if (blocker == 0)
			g_window_mgr->get_desktop()->add(&modal, 2, 1, true);
		else
			mnw.menu_bar_flag = 1;
		EXPECT_EQ(bar->get_control_value(7), 0.0f);
		EXPECT_FALSE(w->want_composite_child(0, nullptr, nullptr));
		EXPECT_EQ(w->click_down((float)title.x, (float)title.y, 0, 1), gui_pass_it_up);
		std::vector<gui_widget*> out;
		EXPECT_EQ(w->get_all_click_eligible_widgets_recursive((float)title.x, (float)title.y, 0, 1, out), 0);
		EXPECT_TRUE(out.empty());
		mnw.menu_bar_flag = 0;
		// Has to happen while the modal, a local of this test, is still alive.
		g_window_mgr->reset_for_tests();
	}
	std::vector<gui_widget*> out;
	EXPECT_EQ(w->get_all_click_eligible_widgets_recursive((float)title.x, (float)title.y, 0, 1, out), -1)
		<< "unblocked, the bar takes a click on its row";
	EXPECT_EQ(out.back(), w);

	// Nothing requesting it: shown while the pointer is over the row.
	bar->release_visibility();
	// Setup asked for visibility once, so this release is one too many; the count stays at 0
	// instead of going negative.
	bar->release_visibility();
	EXPECT_EQ(w->get_visibility_count(), 0);
	EXPECT_FALSE(bar->is_visible());
	mbr_hover(title);
	EXPECT_TRUE(bar->is_visible());
	// Far below the row at the top of the 600-high widget, so the hover no longer holds the bar
	// up.
	mbr_hover({400, 100});
	EXPECT_FALSE(bar->is_visible());
	bar->toggle_visibility();
	EXPECT_TRUE(bar->is_visible());
	bar->toggle_visibility();
	EXPECT_FALSE(bar->is_visible());
}

TEST_F(GuiMenubar, APressAwayFromTheOpenMenuClosesItAndIsTaken)
{
	const Point2 title = mbr_centre(bar->get_menubar(), 0);
	mbr_press(title);
	mbr_release(title);
	ASSERT_TRUE(mbr_shown(file));
	// Left of where the drag last was and below every menu: no grace period.
	const Point2 away{1, 100};
	ASSERT_FALSE(w->layout().menu_visible_at(away));
	// Starts non-empty to show that the call clears the text as well as taking the request.
	std::string tip = "old";
	EXPECT_EQ(w->get_help_tip((float)away.x, (float)away.y, &tip), gui_ate_it) << "no tips while dragging";
	EXPECT_TRUE(tip.empty());
	std::vector<gui_widget*> out;
	EXPECT_EQ(w->get_all_click_eligible_widgets_recursive(900, 100, 0, 1, out), -1)
		<< "while dragging the bar takes clicks even outside itself";
	EXPECT_EQ(out, std::vector<gui_widget*>{w});

	EXPECT_EQ(w->click_down((float)away.x, (float)away.y, 0, 1), gui_ate_it);
	EXPECT_FALSE(mbr_shown(file));
	EXPECT_FALSE(w->is_dragging());
	w->click_up((float)away.x, (float)away.y, 0);
	// Flushes the queue so that the empty log proves the closing click picked nothing.
	gui_defer::do_all_deferred_work();
	EXPECT_TRUE(mbr_presses().empty());

	EXPECT_EQ(w->click_down((float)away.x, (float)away.y, 0, 1), gui_pass_it_up) << "nothing open, nothing taken";
	EXPECT_EQ(w->get_help_tip((float)away.x, (float)away.y, &tip), gui_pass_it_up);
	out.clear();
	EXPECT_NE(w->get_all_click_eligible_widgets_recursive((float)away.x, (float)away.y, 0, 1, out), -1);
	EXPECT_EQ(w->get_help_tip((float)title.x, (float)title.y, &tip), gui_ate_it) << "the bar's row has no tip";
}

TEST_F(GuiMenubar, CancelToggleAndEndDragCloseTheMenus)
{
	const Point2 title = mbr_centre(bar->get_menubar(), 0);
	// A failed ASSERT inside a lambda only leaves the lambda, so the test body would carry on
	// after it.
	const auto open_file = [&] {
		w->kill_drag();
		mbr_press(title);
		mbr_release(title);
		ASSERT_TRUE(mbr_shown(file));
	};
	open_file();
	w->click_cancel(0);
	EXPECT_FALSE(mbr_shown(file));
	EXPECT_FALSE(w->is_dragging());

	open_file();
	bar->toggle_visibility();
	EXPECT_FALSE(mbr_shown(file)) << "toggling an open bar off hides its menus";
	EXPECT_FALSE(w->is_dragging());
	EXPECT_FALSE(w->is_running());

	// Ending a drag on an item with a sub menu may keep it open; otherwise everything closes.
	w->start_drag((float)title.x, (float)title.y);
	ASSERT_TRUE(mbr_shown(file));
	const Point2 item = mbr_centre(file, 1);
	w->end_drag(item, gui_menubar_widget::end_keep_submenu_open);
	EXPECT_TRUE(w->is_dragging());
	EXPECT_TRUE(mbr_shown(file));
	w->end_drag(item, gui_menubar_widget::end_close_menus);
	EXPECT_FALSE(w->is_dragging());
	EXPECT_FALSE(mbr_shown(file));
	w->start_drag((float)title.x, (float)title.y);
	w->end_drag(mbr_centre(file, 0), gui_menubar_widget::end_keep_submenu_open);
	EXPECT_FALSE(mbr_shown(file)) << "an item without sub menu closes them";
	gui_defer::do_all_deferred_work();
	// Just the one press, from ending on Open; the two ends on Recent, whose command is 0, added
	// none.
	EXPECT_EQ(mbr_presses(), std::vector<std::string>{"press " + std::to_string(cmnd_scrshot)});
}

TEST_F(GuiMenubar, RenamingAndRemovingItems)
{
	gui_menu* root = bar->get_menubar();
	// Clears the pending repack bits, so that any bit seen later comes from the edits in between.
	w->reval_repack(gui_repack_all);
	bar->set_menu_item_title(file, 0, "Load");
	EXPECT_EQ(file->items[0].title, "Load");
	bar->remove_menu_item(file, 2);
	EXPECT_EQ(file->size(), 2);
	EXPECT_EQ(w->get_repack_bits() & gui_repack_self, 0) << "a menu below the row needs no repack";
	bar->set_menu_item_title(root, 1, "Look");
	EXPECT_EQ(root->items[1].title, "Look");
	EXPECT_NE(w->get_repack_bits() & gui_repack_self, 0);
	w->reval_repack(gui_repack_all);

	// Removing from the menu that holds the hovered item forgets it.
	mbr_press(mbr_centre(root, 0));
	mbr_release(mbr_centre(root, 0));
	mbr_hover(mbr_centre(file, 1));
	ASSERT_EQ(w->get_hovered_item().first, file);
	bar->remove_menu_item(file, 1);
	EXPECT_EQ(w->get_hovered_item().first, nullptr);
	// Takes View out of the row while the drag is still on; the draw at the end has to cope with
	// that.
	bar->remove_menu_item(root, 1);
	EXPECT_EQ(root->size(), 1);
	EXPECT_NE(w->get_repack_bits() & gui_repack_self, 0);
	mbr_draw();
}

TEST_F(GuiMenubar, EditingIndicesRepacksAndRenames)
{
	gui_menu* tools = bar->create_menu(nullptr, 0);
	for (const char* t : {"a", "b", "c"})
		bar->append_item(tools, t, 0);
	// This title goes in at index 2 instead of at the end: a, b, c becomes a, b, <Aircraft>, c.
	// With only two items, index 2 is the end anyway.
	EXPECT_EQ(bar->append_item(tools, "<Aircraft>", 0), 2);
	EXPECT_EQ(tools->items[2].title, "<Aircraft>");
	EXPECT_EQ(tools->items[3].title, "c");
	gui_menu* two = bar->create_menu(nullptr, 0);
	bar->append_item(two, "a", 0);
	bar->append_item(two, "b", 0);
	EXPECT_EQ(bar->append_item(two, "<Aircraft>", 0), 2) << "two items: appended";
	EXPECT_EQ(bar->append_item(nullptr, "x", 0), -1);

	w->reval_repack(gui_repack_all);
	const int sep = bar->append_separator(bar->get_menubar());
	EXPECT_EQ(w->get_repack_bits() & gui_repack_self, 0) << "a separator asks for no repack";
	// A reference into the menu's items, read only before the bar is given more of them.
	const gui_menu_item& line = bar->get_menubar()->items[sep];
	EXPECT_EQ(line.title, "-");
	EXPECT_EQ(line.command, 0);
	EXPECT_FALSE(line.enabled) << "made disabled and unchecked, until the next update";
	EXPECT_FALSE(line.checked);
	bar->append_item(file, "Late", 0);
	EXPECT_EQ(w->get_repack_bits() & gui_repack_self, 0);
	bar->append_item(bar->get_menubar(), "Help", 0);
	EXPECT_NE(w->get_repack_bits() & gui_repack_self, 0);

	// Renaming by command: depth first, the first match only, no repack.
	bar->append_item(bar->get_menubar(), "Shot", cmnd_scrshot);
	w->reval_repack(gui_repack_all);
	EXPECT_TRUE(bar->set_menu_item_title(cmnd_scrshot, "Picture"));
	EXPECT_EQ(file->items[0].title, "Picture");
	EXPECT_EQ(recent->items[0].title, "one");
	EXPECT_EQ(bar->get_menubar()->items.back().title, "Shot");
	EXPECT_EQ(w->get_repack_bits() & gui_repack_self, 0);
	EXPECT_FALSE(bar->set_menu_item_title(9999, "none"));
}

TEST_F(GuiMenubar, ListingGoesOnAfterATallColumn)
{
	// Makes 63 rows in File, more than the 300-high window set below can show.
	for (int i = 0; i < 60; ++i)
		bar->append_item(file, "row" + std::to_string(i), 0);
	w->set_bounds(0, 0, 800, 300);
	w->repack();
	mbr_press(mbr_centre(bar->get_menubar(), 0));
	mbr_release(mbr_centre(bar->get_menubar(), 0));
	mbr_hover(mbr_centre(file, 1));
	mbr_advance(0.2);
	mbr_draw();
	ASSERT_TRUE(mbr_shown(recent));
	w->repack();
	const std::string text = w->get_text();
	// Found at position 0, so the listing begins with the bar's own titles.
	EXPECT_EQ(text.find("File View "), 0u);
	EXPECT_NE(text.find("row0 "), std::string::npos);
	EXPECT_EQ(text.find("row59"), std::string::npos) << "below the window";
	EXPECT_NE(text.find("one "), std::string::npos) << "the sub menu after the tall column";
	EXPECT_EQ(w->get_synthetic_click_items().count("one"), 1u);
}

TEST_F(GuiMenubar, DestroyingAnOpenMenuLeavesNothingDangling)
{
	mbr_press(mbr_centre(bar->get_menubar(), 0));
	mbr_release(mbr_centre(bar->get_menubar(), 0));
	mbr_hover(mbr_centre(file, 1));
	mbr_advance(0.2);
	mbr_draw();
	ASSERT_TRUE(mbr_shown(recent));
	ASSERT_EQ(w->get_hovered_item().first, file);
	// The sub menu goes first, then its parent, both while shown. Each time the item that opened
	// the menu must lose its pointer to it.
	bar->destroy_menu(recent);
	EXPECT_EQ(file->items[1].sub_menu, nullptr);
	bar->destroy_menu(file);
	EXPECT_EQ(bar->get_menubar()->items[0].sub_menu, nullptr);
	EXPECT_EQ(w->layout().shown().size(), 1u);
	EXPECT_EQ(w->get_hovered_item().first, nullptr);
	// Every path that reads the shown menus or the hovered item still works.
	mbr_draw();
	mbr_hover({300, 400});
	w->get_text();
	// Puts the pointer near the top left, by the row, for the timer to read.
	mnw.mx = 10;
	mnw.my = 590;
	w->timer_fired();
	// Of the four menus, the bar's root and View remain.
	EXPECT_EQ(w->get_menus().size(), 2u);
}

} // namespace

namespace {

struct mbr_content : gui_widget_controller
{
	mbr_content() : gui_widget_controller("bar content") { set_this_as_my_root_widget(new gui_widget(nullptr, 0)); }
};

TEST_F(GuiMenubar, ContentSitsInTheBarsRow)
{
	auto* content = new mbr_content;
	gui_menubar with(content);
	gui_widget* placeholder = with.find_by_id(1024);
	ASSERT_NE(placeholder, nullptr);
	EXPECT_EQ(content->get_root_widget()->get_parent(), placeholder);
	gui_menubar_widget* bw = with.get_bar_widget();
	ASSERT_EQ(bw->count_children(), 1) << "the squisher";
	bw->set_bounds(0, 0, 800, 600);
	// Added before the repack, which lays out the row that the bounds below are compared with.
	with.append_item(with.get_menubar(), "File", 0);
	bw->repack();
	const Bbox2 row = bw->layout().menu_bounds(with.get_menubar());
	int sb[4];
	bw->get_nth_child(0)->get_bounds(sb);
	// Bounds come as left, bottom, right, top. The child fills the row's height and runs to the
	// widget's right edge at 800.
	EXPECT_EQ(sb[0], (int)row.left);
	EXPECT_EQ(sb[1], (int)row.bottom);
	EXPECT_EQ(sb[2], 800);
	EXPECT_EQ(sb[3], (int)row.top);
}

} // namespace
