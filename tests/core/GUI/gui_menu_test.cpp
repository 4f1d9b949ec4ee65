// Menus: the model's titles, firing rules and deferral; the layout policy's widths, heights,
// sub-menu anchors and hit tests on a real GUI font; what the drawing policy draws.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/GUI/gui_defer.h"
#include "core/GUI/gui_images.h"
#include "core/GUI/gui_menu.h"
#include "core/GUI/gui_menu_layout.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_font.h"
#include "core/TEX/TEX_obj.h"
#include "core/ui/cmnd.h"
#include "core/ui/mnw.h"
#include "kit/cmnd_log.h"
#include "kit/draw_log.h"
#include "kit/gui_recorded.h"
#include "kit/gui_reset.h"

namespace {

// ---- model ----

struct mnu_policy : gui_menubar_policy_provider
{
	// Commands in neither list are enabled and unchecked, so a test names only the exceptions.
	std::vector<cmnd_t> disabled, checked;
	bool cmnd_is_enabled(cmnd_t c) const override { return std::find(disabled.begin(), disabled.end(), c) == disabled.end(); }
	bool cmnd_is_checked(cmnd_t c) const override { return std::find(checked.begin(), checked.end(), c) != checked.end(); }
};

// Leaves sub_menu, function and the checked flag at their defaults; tests that need them set them
// afterwards.
gui_menu_item mnu_item(gui_menu* owner, std::string title, cmnd_t c, bool enabled = true)
{
	gui_menu_item it;
	it.title = std::move(title);
	it.owner = owner;
	it.command = c;
	it.enabled = enabled;
	return it;
}

// Fixture for the menu model alone: commands are observed through a log, and no layout or drawing
// is involved.
class MenuModel : public skv_test::gui_test
{
protected:
	skv_test::cmnd_log log;
	// The deferred queue is global, so it is emptied before and after each test; work left by one
	// test would otherwise press commands in the next.
	void SetUp() override
	{
		gui_test::SetUp();
		gui_defer::reset_for_tests();
		cmnd.add_cmnd_observer(&log);
	}
	void TearDown() override
	{
		// The global command registry holds a pointer to log, a member of this fixture, so it has
		// to be unhooked before the fixture is destroyed.
		cmnd.remove_cmnd_observer(&log);
		gui_defer::reset_for_tests();
		gui_test::TearDown();
	}
	// Keeps the entries that begin with "press", so a full command run of "press 2", "hold 2",
	// "release 2" counts once. rfind with position 0 is a plain starts-with test.
	std::vector<std::string> presses() const
	{
		std::vector<std::string> out;
		for (const std::string& s : log.seen)
			if (s.rfind("press", 0) == 0)
				out.push_back(s);
		return out;
	}
};

TEST_F(MenuModel, TitlesArrowsAndSelection)
{
	mnu_policy policy;
	// The second argument is the parent. It decides whether arrows show and where get_root_menu
	// ends; being reachable from a parent is separate and comes from an item's sub_menu.
	gui_menu root(&policy, nullptr), sub(&policy, &root), leaf(&policy, &sub);
	// The angle brackets belong to the stored title only; every way of reading the title below
	// returns it without them.
	root.items.push_back(mnu_item(&root, "<Aircraft>", cmnd_scrshot));
	root.items.back().sub_menu = &sub;
	sub.items.push_back(mnu_item(&sub, "<Aircraft>", cmnd_scrshot));
	sub.items.push_back(mnu_item(&sub, "-", 0, false));
	sub.items.back().sub_menu = &leaf;  // an item of a menu with a parent shows its arrow

	EXPECT_EQ(root.get_title(0), "Aircraft");
	EXPECT_EQ(root.items[0].get_title_to_draw(), "Aircraft");
	gui_text_menu_provider::menu_info info;
	// The first argument is a handle, the address of the menu meant. The root looks it up among
	// its sub menus and answers for it.
	root.get_nth_menu_item(&sub, 0, info);
	EXPECT_EQ(info.title, "Aircraft");
	EXPECT_TRUE(sub.is_separator(1));
	EXPECT_FALSE(root.has_sub_menu_arrow(0)) << "the bar's own row shows no arrow";
	EXPECT_TRUE(sub.has_sub_menu_arrow(1));
	// With nothing selected the index is one past the last item: 1 for root, 2 for sub.
	EXPECT_EQ(root.get_selected_item(), root.size());
	EXPECT_EQ(sub.get_selected_item(), 2);
	EXPECT_EQ(sub.get_root_menu(), &root);
	EXPECT_EQ(root.count_menu_items(&sub), 2);
	EXPECT_EQ(root.count_menu_items(&policy), 0) << "an unknown handle";
}

TEST_F(MenuModel, WhatFiresNothing)
{
	int ran = 0;
	gui_menu m(nullptr, nullptr);
	// One row for each reason not to fire: no command, a number just past the registry, one below
	// it, a separator, a disabled item, a function item with no function, and a disabled function
	// item.
	m.items = {
		mnu_item(&m, "none", 0),
		mnu_item(&m, "beyond", cmnd.count()),
		mnu_item(&m, "below the registry", -2),
		mnu_item(&m, "-", cmnd_scrshot),
		mnu_item(&m, "disabled", cmnd_scrshot, false),
		mnu_item(&m, "empty function", -1),
		mnu_item(&m, "disabled function", -1, false),
	};
	// Only the last row gets a function; the "empty function" row stays without one and must be
	// passed over without a call.
	m.items.back().function = [&] { ++ran; };
	// All three ways of choosing an item are tried on every row, as each could fire on its own.
	for (int i = 0; i < m.size(); ++i)
	{
		m.pick_menu_item(&m, i);
		m.handle_selection(i);
		m.handle_double_click(i);
	}
	// Selections and double clicks are deferred, so an unwanted one would show only after the
	// queue has run.
	gui_defer::do_all_deferred_work();
	EXPECT_TRUE(log.seen.empty());
	EXPECT_EQ(ran, 0);

	// The same item fires once it is enabled, which shows that the flag alone held it back before.
	m.items.back().enabled = true;
	m.pick_menu_item(&m, m.size() - 1);
	EXPECT_EQ(ran, 1) << "a function item runs at once";
}

TEST_F(MenuModel, SelectionIsDeferredPickIsImmediateAtAnyDepth)
{
	// A chain of four menus, each reached through the only item of the one before. Those linking
	// items have command 0 and fire nothing themselves.
	gui_menu a(nullptr, nullptr), b(nullptr, &a), c(nullptr, &b), d(nullptr, &c);
	a.items.push_back(mnu_item(&a, "B", 0));
	a.items[0].sub_menu = &b;
	b.items.push_back(mnu_item(&b, "C", 0));
	b.items[0].sub_menu = &c;
	c.items.push_back(mnu_item(&c, "D", 0));
	c.items[0].sub_menu = &d;
	d.items.push_back(mnu_item(&d, "quit", cmnd_scrshot));
	d.items.push_back(mnu_item(&d, "menu", cmnd_menu));

	// The log writes commands by number: cmnd_menu appears as 3 and cmnd_scrshot as 2.
	d.handle_selection(1);
	EXPECT_TRUE(presses().empty()) << "deferred until the frame's queue runs";
	gui_defer::do_all_deferred_work();
	EXPECT_EQ(presses(), (std::vector<std::string>{"press 3"}));

	log.seen.clear();
	d.handle_double_click(0);
	EXPECT_TRUE(presses().empty()) << "a double click is deferred like a selection";
	gui_defer::do_all_deferred_work();
	EXPECT_EQ(presses(), (std::vector<std::string>{"press 2"}));

	log.seen.clear();
	// Picked through the topmost menu with the handle of the deepest. Press, hold and release are
	// all logged before the call returns, without running the queue.
	a.pick_menu_item(&d, 0);
	EXPECT_EQ(log.seen, (std::vector<std::string>{"press 2", "hold 2", "release 2"}));
	// The search goes downwards only: a finds d three levels below, but d does not find its
	// ancestor a.
	EXPECT_EQ(a.recursive_find_handle(&d), &d);
	EXPECT_EQ(d.recursive_find_handle(&a), nullptr);
}

TEST_F(MenuModel, OnlyTheDeferredTimingWaitsForTheFrame)
{
	gui_menu m(nullptr, nullptr);
	m.items.push_back(mnu_item(&m, "shot", cmnd_scrshot));
	// The value 2 is cast in to stand for a timing other than the deferred one.
	m.items[0].fire_command(gui_menu_item::fire_command_timing(2));
	EXPECT_EQ(presses().size(), 1u) << "any timing but the deferred one presses at once";
	gui_defer::do_all_deferred_work();
	// Still one press after the queue has run, so the immediate press was not queued a second
	// time.
	EXPECT_EQ(presses().size(), 1u);
}

TEST_F(MenuModel, UpdateTakesFlagsFromThePolicy)
{
	mnu_policy policy;
	policy.disabled = {cmnd_scrshot};
	policy.checked = {cmnd_menu};
	gui_menu m(&policy, nullptr);
	m.items = {mnu_item(&m, "shot", cmnd_scrshot), mnu_item(&m, "menu", cmnd_menu)};
	// Copies the policy's answers into the items. Both were built enabled and unchecked, so the
	// flags checked next can only have come from here.
	m.update();
	EXPECT_FALSE(m.is_enabled(0));
	EXPECT_TRUE(m.is_checked(1));
	EXPECT_TRUE(m.has_check());
	m.pick_menu_item(&m, 0);
	EXPECT_TRUE(log.seen.empty());
	policy.disabled.clear();
	// The items keep their flags until the next update; clearing the policy's list alone would
	// leave the item disabled.
	m.update();
	m.pick_menu_item(&m, 0);
	EXPECT_EQ(presses(), (std::vector<std::string>{"press 2"}));

	// The vector helper makes a list of one menu, and the handler functions below answer 1 for
	// these arguments.
	EXPECT_EQ(stupid_construct_move_only_menu_vec(&policy).size(), 1u);
	EXPECT_EQ(YQPHandleMenu(3), 1);
	EXPECT_EQ(YQPMenuItemEnabled(1, 2), 1);
	EXPECT_EQ(YQPCheckMenu(1, 2, nullptr), 1);
}

// ---- layout and drawing ----

// A menu with settable items.
struct mnu_fake : gui_dynamic_menu_provider
{
	// A title of "-" makes the row a separator. The sub pointer is borrowed: the menu it names
	// must outlive the row.
	struct row
	{
		std::string title, shortcut;
		bool enabled = true, checked = false;
		mnu_fake* sub = nullptr;
	};
	explicit mnu_fake(mnu_fake* parent = nullptr) : gui_dynamic_menu_provider(parent) {}
	std::vector<row> rows;
	std::vector<row> next_rows;  // taken by update when set
	bool grow = false;
	// Swaps in next_rows once and then clears grow, so a test can make the item count change
	// inside update itself, the moment at which the layout has to notice it.
	void update() override
	{
		if (grow)
			rows = next_rows, grow = false;
	}
	int size() const override { return (int)rows.size(); }
	bool is_separator(int i) const override { return rows[i].title == "-"; }
	std::string get_title(int i) const override { return rows[i].title; }
	std::string get_shortcut(int i) const override { return rows[i].shortcut; }
	bool is_enabled(int i) const override { return rows[i].enabled; }
	bool is_checked(int i) const override { return rows[i].checked; }
	// Follows the rule of the real menu: a menu without a parent is the bar and shows no arrows.
	bool has_sub_menu_arrow(int i) const override { return rows[i].sub && m_parent; }
	gui_dynamic_menu_provider* get_sub_menu(int i) override { return rows[i].sub; }
	const gui_dynamic_menu_provider* get_sub_menu(int i) const override { return rows[i].sub; }
	// Selections are only noted, in order, so a test can tell which menu received a call and for
	// which row.
	std::vector<int> picked;
	void handle_selection(int i) override { picked.push_back(i); }
};

// The handle-based view on a provider of its own: each call finds the handle's provider first.
TEST_F(MenuModel, HandleCallsReachTheFoundProvider)
{
	mnu_fake root, sub(&root);
	sub.rows = {{"a"}, {"b"}};
	// This link is what lets root find sub by its handle; the parent given to sub's constructor
	// points the other way.
	root.rows = {{"S", "", true, false, &sub}};
	sub.next_rows = {{"a"}, {"b"}, {"c"}};
	sub.grow = true;
	root.update_menu(&sub);
	EXPECT_EQ(root.count_menu_items(&sub), 3) << "update reached the sub menu";

	root.pick_menu_item(&sub, 1);
	// Called on sub directly. The fake has no double-click handler of its own, so the base class
	// forwards to handle_selection and row 2 is added after row 1.
	sub.handle_double_click(2);
	EXPECT_EQ(sub.picked, (std::vector<int>{1, 2})) << "a double click selects by default";
	EXPECT_TRUE(root.picked.empty());

	// Its address serves as a handle that belongs to no menu.
	int unknown = 0;
	root.update_menu(&unknown);
	root.pick_menu_item(&unknown, 0);
	gui_text_menu_provider::menu_info info;
	// Filled beforehand to show that the failed lookup leaves the caller's structure as it was.
	info.title = "kept";
	root.get_nth_menu_item(&unknown, 0, info);
	EXPECT_EQ(info.title, "kept") << "an unknown handle fills nothing";
	EXPECT_TRUE(root.picked.empty());
	EXPECT_EQ(sub.picked.size(), 2u);
}

constexpr gui_font_style k_mnu_style = 47;

// Fixture for layout and drawing on the recording device. The mouse position is global and steers
// hiliting, so it is saved, moved far away and restored.
class MenuLayout : public skv_test::gui_recorded<>
{
protected:
	OGL_font* font = nullptr;
	float old_mx = 0, old_my = 0;
	void SetUp() override
	{
		gui_recorded::SetUp();
		font = gui_font_style_info(k_mnu_style).get_main_font();
		old_mx = mnw.mx;
		old_my = mnw.my;
		mnw.mx = mnw.my = -100000;  // no item under the mouse
	}
	void TearDown() override
	{
		mnw.mx = old_mx;
		mnw.my = old_my;
		gui_recorded::TearDown();
	}
	// Rounds up as the expected widths do: a text measuring 30.2 takes 31.
	int text_w(const std::string& s) { return (int)std::ceil(font->measure_string(s)); }
	int line() { return (int)font->get_line_height(); }
	// Ends and restarts the use of the context so that pending drawing reaches the log before a
	// test reads it.
	void flush()
	{
		dc.stop_using_ctx();
		dc.start_using_ctx();
	}
};

TEST_F(MenuLayout, WidthsHeightsAndPaddings)
{
	mnu_fake root, sub(&root);
	sub.rows = {{"Open", "Ctrl+O"}, {"Close"}, {"-"}};
	root.rows = {{"File", "", true, false, &sub}};
	gui_menu_layout_policy lp(gui_menu_layout_policy::horizontal, gui_menu_layout_policy::fill_none, &root, k_mnu_style);
	ASSERT_GT(gui_menu_layout_policy::separator_height(), 0);
	ASSERT_GT(gui_menu_layout_policy::arrow_width(), 0);

	// The 24 is the padding, 12 on each side; the 18 is the gap between the title and the right
	// column, added only when that column has something in it.
	EXPECT_EQ(lp.min_width(&sub, 0, font, false), text_w("Open") + 24 + text_w("Ctrl+O") + 18);
	EXPECT_EQ(lp.min_width(&sub, 1, font, false), text_w("Close") + 24) << "no gap without a right column";
	// A column is as wide as its widest item, and the separator adds nothing. The 42 is the 24 and
	// the 18 together.
	EXPECT_EQ(lp.min_width(&sub, font, gui_menu_layout_policy::horizontal),
		std::max(text_w("Open") + 42 + text_w("Ctrl+O"), text_w("Close") + 24));
	// A text row adds 3 above and 3 below the line; a row of the bar, asked for with true, adds 12
	// in all.
	EXPECT_EQ(lp.height(&sub, 0, font, false), line() + 6);
	EXPECT_EQ(lp.height(&sub, 0, font, true), line() + 12);
	EXPECT_EQ(lp.height(&sub, 2, font, false), gui_menu_layout_policy::separator_height());
	EXPECT_EQ(lp.total_height(&sub), 2 * (line() + 6) + gui_menu_layout_policy::separator_height());
	EXPECT_EQ(lp.total_height(&root), line() + 12) << "a bar is one row";

	// Boxes are given as left, bottom, right, top. 12 comes off each side and 3 off the bottom and
	// top, so 100 becomes 112 and 80 becomes 77.
	const Bbox2 inner = gui_menu_layout_policy::item_inner_bounds({100, 50, 200, 80});
	EXPECT_EQ(inner, (Bbox2{112, 53, 188, 77}));

	// A checked item widens every item by 14 and moves every title right by 14.
	sub.rows[1].checked = true;
	// The mark's space belongs to the whole menu, so the unchecked row 0 grows by the same 14 and
	// the titles stay aligned.
	EXPECT_EQ(lp.min_width(&sub, 1, font, false), text_w("Close") + 24 + 14);
	EXPECT_EQ(lp.min_width(&sub, 0, font, false), text_w("Open") + 24 + text_w("Ctrl+O") + 18 + 14);
	EXPECT_EQ(lp.item_text_bounds(&sub, {100, 50, 200, 80}).left, 114);
	sub.rows[1].checked = false;
	EXPECT_EQ(lp.item_text_bounds(&sub, {100, 50, 200, 80}).left, 100);

	// An arrow hides the shortcut: the right column is the arrow's width.
	mnu_fake deeper(&sub);
	deeper.rows = {{"x"}};
	// Row 0 still has its "Ctrl+O", so the width below shows that the arrow replaces the shortcut
	// instead of being added to it.
	sub.rows[0].sub = &deeper;
	EXPECT_EQ(lp.right_column_width(&sub, 0, font), gui_menu_layout_policy::arrow_width());
}

TEST_F(MenuLayout, BarItemsSubMenuAnchorsAndHits)
{
	// The menu named empty never gets rows. The bar item "Edit" points to it and tests how such an
	// item is laid out.
	mnu_fake root, file(&root), empty(&root), view(&root), recent(&file);
	file.rows = {{"Open"}, {"Recent", "", true, false, &recent}};
	recent.rows = {{"one"}, {"two"}};
	view.rows = {{"Zoom"}};
	root.rows = {{"File", "", true, false, &file}, {"Edit", "", true, false, &empty}, {"View", "", true, false, &view}};
	gui_menu_layout_policy lp(gui_menu_layout_policy::horizontal, gui_menu_layout_policy::fill_none, &root, k_mnu_style);
	// The bar lies along the top of this rectangle, and y grows upwards: its top is 600 and its
	// items reach down from there.
	lp.repack({10, 500, 810, 600});
	// Bounds exist only for menus that are shown, so the bar has to be shown before its items are
	// measured.
	lp.show(&root);

	// The empty menu's bar item takes no width; View starts right after File.
	const Bbox2 f = lp.item_bounds(&root, 0), e = lp.item_bounds(&root, 1), v = lp.item_bounds(&root, 2);
	EXPECT_EQ(f.left, 10);
	EXPECT_EQ(f.right - f.left, text_w("File") + 24);
	EXPECT_EQ(e, (Bbox2{10, 600, 10, 600})) << "the zero rectangle moved to the origin";
	EXPECT_EQ(v.left, f.right);
	EXPECT_EQ(f.top, 600);
	EXPECT_EQ(f.top - f.bottom, line() + 12);
	// Along the bar the item widths add up, whereas a column takes the widest; "Edit" adds
	// nothing.
	EXPECT_EQ(lp.min_width(&root, font, gui_menu_layout_policy::horizontal),
		text_w("File") + 24 + text_w("View") + 24);

	// A sub menu of a bar item hangs from its bottom-left; one of a column item opens at its top-right.
	lp.show(&file);
	// Shown from the top down, as each sub menu takes its place from the bounds of its item in the
	// menu above.
	lp.show(&recent);
	const Bbox2 fm = lp.menu_bounds(&file);
	EXPECT_EQ(fm.left, f.left);
	EXPECT_EQ(fm.top, f.bottom);
	const Bbox2 recent_item = lp.item_bounds(&file, 1);
	const Bbox2 rm = lp.menu_bounds(&recent);
	EXPECT_EQ(rm.left, recent_item.right);
	EXPECT_EQ(rm.top, recent_item.top);

	// A point on the shared edge of two column items hits the upper one.
	const Bbox2 open = lp.item_bounds(&file, 0);
	// The bottom of row 0 is also the top of row 1. The shared y belongs to row 0, and one unit
	// lower belongs to row 1.
	auto hit = lp.find_item_under_mouse({open.left + 5, open.bottom});
	EXPECT_EQ(hit.first, &file);
	EXPECT_EQ(hit.second, 0);
	hit = lp.find_item_under_mouse({open.left + 5, open.bottom - 1});
	EXPECT_EQ(hit.second, 1);
	EXPECT_EQ(lp.find_item_under_mouse({5000, 5000}).second, -1);
	EXPECT_TRUE(lp.menu_visible_at({rm.left, rm.top}));

	// Closing to the bar item's menu closes the chain below it.
	lp.close_to(&root);
	// Three menus were shown; only the bar itself is left.
	EXPECT_EQ(lp.shown().size(), 1u);
	EXPECT_EQ(index_in_parent(&root, &view), 2);
	// A menu that is not a direct sub menu of root gives root's item count, 3, as the index for
	// "not found".
	EXPECT_EQ(index_in_parent(&root, &recent), 3);
}

TEST_F(MenuLayout, FillAndAChangingItemCount)
{
	mnu_fake root;
	root.rows = {{"a"}};
	// With fill_all even a column with one short title is stretched to the full 300.
	gui_menu_layout_policy all(gui_menu_layout_policy::vertical, gui_menu_layout_policy::fill_all, &root, k_mnu_style);
	all.repack({0, 0, 300, 200});
	all.show(&root);
	EXPECT_EQ(all.menu_bounds(&root).right, 300) << "as wide as the visible area";

	mnu_fake bar, sub(&bar);
	sub.rows = {{"s"}};
	bar.rows = {{"m", "", true, false, &sub}};
	// fill_root stretches the bar to the 500 available, while sub keeps the width of its title.
	gui_menu_layout_policy lp(gui_menu_layout_policy::horizontal, gui_menu_layout_policy::fill_root, &bar, k_mnu_style);
	lp.repack({0, 0, 500, 100});
	lp.show(&bar);
	lp.show(&sub);
	EXPECT_EQ(lp.menu_bounds(&bar).right, 500);
	EXPECT_LT(lp.menu_bounds(&sub).right, 500) << "fill_root leaves sub menus alone";

	// A count change lays out from the visible rectangle for that frame.
	EXPECT_FALSE(all.update({0, 0, 300, 200}, {0, 0, 300, 200}));
	// The new rows are taken only when the layout calls the menu's update, so the count goes from
	// 1 to 2 inside the next call.
	root.next_rows = {{"a"}, {"b"}};
	root.grow = true;
	// Returns true because the count changed. The second rectangle becomes the layout's bounds,
	// which puts the column's top at 150 until repack gives it the full rectangle again.
	EXPECT_TRUE(all.update({0, 0, 300, 200}, {20, 10, 320, 150}));
	EXPECT_EQ(all.get_bounds(), (Bbox2{20, 10, 320, 150}));
	EXPECT_EQ(all.menu_bounds(&root).top, 150);
	all.repack({0, 0, 300, 200});
	EXPECT_EQ(all.menu_bounds(&root).top, 200);
}

TEST_F(MenuLayout, DrawingATallColumnKeepsTheNextMenu)
{
	mnu_fake root, sub(&root), leaf(&sub);
	leaf.rows = {{"leaf"}};
	// 40 rows are far more than a height of 200 can hold, so the column runs well below the
	// visible bottom.
	for (int i = 0; i < 40; ++i)
		root.rows.push_back({"row" + std::to_string(i)});
	// The sub menu opens beside row 1, near the top, so it is visible although most of its parent
	// is not.
	root.rows[1].sub = &sub;
	root.rows[2].shortcut = "Ctrl+K";
	sub.rows = {{"beside"}, {"-"}, {"deep", "Ctrl+J", true, false, &leaf}};
	gui_menu_layout_policy lp(gui_menu_layout_policy::vertical, gui_menu_layout_policy::fill_none, &root, k_mnu_style);
	gui_menu_drawing_policy dp(&lp, k_mnu_style, k_mnu_style);
	lp.repack({0, 0, 800, 200});  // room for a few rows only
	lp.show(&root);
	lp.show(&sub);

	// Created before the drawing, so the log holds this draw call.
	skv_test::draw_log log(&cb);
	dp.draw(&dc, gui_menu_drawing_policy::hilite_given_item, {&root, 0});
	flush();
	std::string texts;
	for (const std::string& s : log.lines_starting("text"))
		texts += s + "\n";
	// The names are searched with their closing quote; otherwise a row such as "row3" would also
	// be found in "row39".
	EXPECT_NE(texts.find("\"row0\""), std::string::npos);
	EXPECT_EQ(texts.find("\"row39\""), std::string::npos) << "rows below the visible bottom are not drawn";
	// Leaving a column at the visible bottom must end that menu only, not the drawing of those
	// shown after it.
	EXPECT_NE(texts.find("\"beside\""), std::string::npos) << "the sub menu after the tall column still draws";
	EXPECT_NE(texts.find("\"Ctrl+K\""), std::string::npos);
	EXPECT_EQ(texts.find("\"Ctrl+J\""), std::string::npos) << "an arrow hides the shortcut";
}

TEST_F(MenuLayout, PopupBodyReachesPastTheColumn)
{
	mnu_fake root;
	root.rows = {{"only"}};
	gui_menu_layout_policy lp(gui_menu_layout_policy::vertical, gui_menu_layout_policy::fill_none, &root, k_mnu_style);
	gui_menu_drawing_policy dp(&lp, k_mnu_style, k_mnu_style);
	lp.repack({100, 100, 400, 400});
	lp.show(&root);
	skv_test::draw_log log(&cb);
	dp.draw_menu(&dc, &root);
	flush();
	const Bbox2 m = lp.menu_bounds(&root);
	const std::vector<std::string> draws = log.lines_starting("draw");
	ASSERT_FALSE(draws.empty());
	char want[128];
	// The body reaches 11 past the column on the left and right and 13 below it, but stops level
	// with its top. Text is compared, in the number format of the log.
	std::snprintf(want, sizeof want, "[%g %g %g %g]", m.left - 11, m.bottom - 13, m.right + 11, m.top);
	EXPECT_NE(draws.back().find(want), std::string::npos) << draws.back() << " wants " << want;
}

TEST_F(MenuLayout, QueriesOnWhatIsNotThere)
{
	// The menu named none has root as its parent, but no item leads to it and it has no rows.
	mnu_fake root, sub(&root), none(&root);
	sub.rows = {{"Open"}, {"-"}, {"Off", "", false}};
	root.rows = {{"File", "", true, false, &sub}};
	gui_menu_layout_policy lp(gui_menu_layout_policy::horizontal, gui_menu_layout_policy::fill_root, &root, k_mnu_style);
	lp.repack({0, 0, 800, 600});
	lp.show(&root);
	lp.show(&root);
	EXPECT_EQ(lp.shown().size(), 1u) << "a shown menu is not shown twice";
	EXPECT_EQ(lp.main_width(&none, 0, font), 0) << "an empty menu";
	EXPECT_EQ(lp.menu_bounds(&sub), Bbox2{}) << "not shown";
	EXPECT_EQ(lp.item_bounds(&root, 1), Bbox2{}) << "no such item";

	// The filled bar right of its last title: on the menu, on no item.
	const Bbox2 bar = lp.menu_bounds(&root);
	// One unit inside the top right corner of the bar, which is stretched to 800 and so goes on
	// far beyond "File".
	const Point2 past{bar.right - 1, bar.top - 1};
	EXPECT_TRUE(lp.menu_visible_at(past));
	const auto hit = lp.find_item_under_mouse(past);
	// A hit reports a menu only together with an item, so a caller that needs the bar itself has
	// to ask menu_visible_at.
	EXPECT_EQ(hit.first, nullptr);
	EXPECT_EQ(hit.second, -1);

	// Hiliting under the mouse: enabled items only, never a separator; an item whose sub menu is
	// shown stays hilited wherever the mouse is.
	lp.show(&sub);
	gui_menu_drawing_policy dp(&lp, k_mnu_style, k_mnu_style);
	for (int i = 0; i < 3; ++i)
	{
		// The mouse is put in the middle of each row in turn: "Open" is hilited, the separator and
		// the disabled "Off" are not.
		const Bbox2 r = lp.item_bounds(&sub, i);
		mnw.mx = (float)(r.left + r.right) / 2;
		mnw.my = (float)(r.bottom + r.top) / 2;
		EXPECT_EQ(dp.is_item_hilited(&sub, i), i == 0) << i;
	}
	// The mouse is still over the last row of sub, so "File" is hilited only because its sub menu
	// is shown; closing that ends it.
	EXPECT_TRUE(dp.is_item_hilited(&root, 0));
	lp.close_to(&root);
	EXPECT_FALSE(dp.is_item_hilited(&root, 0));

	lp.hide(&root);
	EXPECT_TRUE(lp.shown().empty()) << "hiding a menu without parent empties the list";
}

TEST_F(MenuLayout, DrawsWhatMeetsTheVisibleRectangle)
{
	skv_test::draw_log log(&cb);
	// Gives the image's texture a name in the log, so its draws can be counted as "draw body" or
	// "draw check". A failed ASSERT leaves only this lambda, not the test.
	const auto name_image = [&](const char* file, const char* as) {
		res_info_t* r = fetch_resource(file, 1, 1, 0, 0);
		ASSERT_NE(r, nullptr);
		log.name(r->texture->get_bindable().get(), as);
	};
	name_image("menu_popup_body.png", "body");
	name_image("menu_checked.png", "check");
	mnu_fake root, empty(&root);
	for (int i = 0; i < 10; ++i)
		root.rows.push_back({"row" + std::to_string(i)});
	root.rows[5].checked = true;
	// Row 9 leads to a menu without rows. It is shown below, to check that it doesn't draw a body
	// of its own.
	root.rows[9].sub = &empty;
	gui_menu_layout_policy lp(gui_menu_layout_policy::vertical, gui_menu_layout_policy::fill_none, &root, k_mnu_style);
	gui_menu_drawing_policy dp(&lp, k_mnu_style, k_mnu_style);
	lp.repack({0, 0, 800, 600});
	lp.show(&root);
	lp.show(&empty);
	// The column's first rows lie above the visible top: they are passed over, the rest draw.
	const Bbox2 row1 = lp.item_bounds(&root, 1);
	// The visible top is set one unit above the bottom of row 1: that row just meets the rectangle
	// and row 0 lies wholly above it. The item count is unchanged, so update returns false and the
	// layout stays.
	ASSERT_FALSE(lp.update({0, 0, 800, 600}, {0, 0, 800, row1.bottom + 1}));
	// A null menu with index -1 hilites nothing.
	dp.draw(&dc, gui_menu_drawing_policy::hilite_given_item, {nullptr, -1});
	flush();
	std::string texts;
	for (const std::string& s : log.lines_starting("text"))
		texts += s + "\n";
	EXPECT_EQ(texts.find("\"row0\""), std::string::npos);
	EXPECT_NE(texts.find("\"row1\""), std::string::npos);
	EXPECT_NE(texts.find("\"row9\""), std::string::npos);
	// The one body belongs to root, though two menus are shown.
	EXPECT_EQ(log.lines_starting("draw body").size(), 1u) << "an empty menu has no background";
	EXPECT_EQ(log.lines_starting("draw check").size(), 1u) << "the checked row's mark";
}

// A style number outside the style table has no font: its titles and shortcuts measure as empty,
// and the menu lays out and draws without one.
TEST_F(MenuLayout, AStyleWithoutAFontTakesTextAsEmpty)
{
	constexpr gui_font_style k_no_font = 99;
	// The test rests on this style having no font, so it stops here if that ever changes.
	ASSERT_EQ(gui_font_style_info(k_no_font).get_main_font(), nullptr);
	mnu_fake root;
	root.rows = {{"Open", "Ctrl+O"}, {"Close"}};
	gui_menu_layout_policy lp(gui_menu_layout_policy::vertical, gui_menu_layout_policy::fill_none, &root, k_no_font);
	gui_menu_drawing_policy dp(&lp, k_no_font, k_no_font);
	lp.repack({0, 0, 300, 300});
	lp.show(&root);
	// Only the padding is left. "Ctrl+O" measures 0, so the right column counts as empty and the
	// gap of 18 is not added either.
	EXPECT_EQ(lp.min_width(&root, nullptr, gui_menu_layout_policy::vertical), 24);
	// Two rows with a line height of 0 keep just their padding of 6 each.
	EXPECT_EQ(lp.total_height(&root), 2 * 6);
	EXPECT_EQ(lp.item_text_bounds(&root, {100, 50, 200, 80}).bottom, 50);
	skv_test::draw_log log(&cb);
	// The draw must get through with a null font, and with a hilited item, and record no text at
	// all.
	dp.draw(&dc, gui_menu_drawing_policy::hilite_given_item, {&root, 0});
	flush();
	EXPECT_TRUE(log.lines_starting("text").empty());
}

} // namespace
