// The dropdown list (soft selection, clicks, texts, the hilite it asks for) and the popup root
// widget (placement against the anchor's monitor, dismissal on the release).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/GUI/gui_commander.h"
#include "core/GUI/gui_dropdown_menu.h"
#include "core/GUI/gui_gesture_recognizer.h"
#include "core/GUI/gui_filtered_dropdown.h"
#include "core/ui/mnw.h"
#include "kit/gui_recorded.h"

namespace {

// A title of "-" makes an item a separator. handle_selection only records the index and leaves
// selected alone, so a pick never moves the provider's own selection; the tests set that by hand.
class ddm_list : public gui_dropdown_dynamic_menu_provider
{
public:
	std::vector<std::string> titles;
	int selected = -1;
	std::vector<int> picked;
	void update() override {}
	int size() const override { return (int)titles.size(); }
	bool is_separator(int i) const override { return titles[i] == "-"; }
	std::string get_title(int i) const override { return titles[i]; }
	int get_selected_item() const override { return selected; }
	void handle_selection(int i) override { picked.push_back(i); }
};

// Counts the scroll requests of its descendants.
class ddm_scroll_parent : public gui_widget
{
public:
	ddm_scroll_parent() : gui_widget(nullptr, 0) {}
	std::vector<Bbox2> revealed;
	// Returns true without scrolling anything, so revealed simply holds the requests in the order
	// they came.
	bool reveal_rect(const Bbox2& r, float) override
	{
		revealed.push_back(r);
		return true;
	}
};

class GuiDropdownMenu : public skv_test::gui_recorded<>
{
protected:
	ddm_scroll_parent* root = nullptr;
	ddm_list items;
	void SetUp() override
	{
		gui_recorded::SetUp();
		root = new ddm_scroll_parent;
		root->set_bounds(0, 0, 800, 600);
		gui_commander::set_root(root);
	}
	void TearDown() override
	{
		// The root is unset before it is deleted, so the commander is not left with a pointer to a
		// freed widget.
		gui_commander::set_root(nullptr);
		delete root;
		gui_recorded::TearDown();
	}
	// Every menu made here reads the same items, so a later call also changes the list under the
	// menus made before it. picked is not cleared, so selections add up over a whole test.
	gui_dropdown_menu* make(int n)
	{
		items.titles.clear();
		for (int i = 0; i < n; ++i)
			items.titles.push_back("item " + std::to_string(i));
		auto* m = new gui_dropdown_menu(-1, root, 47, &items);
		m->set_bounds(100, 100, 300, 500);
		m->repack();
		return m;
	}
};

TEST_F(GuiDropdownMenu, SoftSelectionWrapsAndScrollsPastTheFirstItem)
{
	gui_dropdown_menu* empty = make(0);
	empty->set_soft_selection(0);
	EXPECT_EQ(empty->get_soft_selection(), -1);
	empty->soft_selection_up();
	EXPECT_EQ(empty->get_soft_selection(), -1);
	empty->soft_selection_down();
	EXPECT_EQ(empty->get_soft_selection(), -1);
	int h = -1;
	empty->minimum_height(200, h);
	EXPECT_EQ(h, 0);
	// The focus has to be held first, or the check after finalizing would pass without showing
	// anything.
	ASSERT_TRUE(empty->try_take_focus());
	empty->finalize_soft_selection();
	EXPECT_EQ(empty->get_soft_selection(), -1);
	EXPECT_FALSE(empty->has_focus()) << "finalizing nothing gives up the focus";

	struct ddm_case
	{
		int items;
		// -1 stands for a menu in which nothing is lit yet.
		int from;
		bool up;
		int want;
	};
	const ddm_case cases[] = {
		{30, -1, true, 0},   // long list: up from none goes to the top
		{10, -1, true, 9},   // short list: to the bottom
		{10, 0, true, 9},
		{10, 9, false, 0},   // down from the last wraps
		{10, -1, false, 0},
		{10, 4, false, 5},
	};
	for (const ddm_case& c : cases)
	{
		gui_dropdown_menu* m = make(c.items);
		// A start of -1 must not be passed on: set_soft_selection wraps it to the last item
		// instead of clearing the selection. A new menu already starts with none.
		if (c.from >= 0)
			m->set_soft_selection(c.from);
		// Cleared after the starting item is set, so that only requests made by the step itself
		// are counted.
		root->revealed.clear();
		if (c.up)
			m->soft_selection_up();
		else
			m->soft_selection_down();
		EXPECT_EQ(m->get_soft_selection(), c.want) << c.items << " from " << c.from;
		// Going down from 4 to 5 asks for one scroll, and so does wrapping up from 0 to 9;
		// wrapping down from 9 to 0 asks for none.
		EXPECT_EQ(root->revealed.size(), c.want > 0 ? 1u : 0u) << "item 0 is never scrolled to";
	}

	gui_dropdown_menu* m = make(5);
	// Indexes outside the list wrap around: with five items, -1 lights item 4 and 5 lights item 0.
	m->set_soft_selection(-1);
	EXPECT_EQ(m->get_soft_selection(), 4);
	m->set_soft_selection(5);
	EXPECT_EQ(m->get_soft_selection(), 0);
	m->set_soft_selection(2);
	m->finalize_soft_selection();
	// As picked still holds everything since the start of the test, this also shows that
	// finalizing the empty menu reached no provider.
	EXPECT_EQ(items.picked, (std::vector<int>{2}));
	m->click_cancel(0);
	EXPECT_EQ(m->get_soft_selection(), -1);
	// This query has a side effect: with nothing lit, it lights item 0. The cancel before it is
	// what leaves nothing lit.
	EXPECT_TRUE(m->can_take_focus());
	EXPECT_EQ(m->get_soft_selection(), 0) << "asked for focus, the first item lights";
}

TEST_F(GuiDropdownMenu, HiliteClicksAndTexts)
{
	gui_dropdown_menu* m = make(3);
	items.titles = {"One", "-", "One"};
	// The titles were replaced behind the menu's back, so it is packed again before its item
	// bounds are used.
	m->repack();
	items.selected = 7;
	EXPECT_EQ(m->hilited_item(), -1) << "a provider selection outside the items";
	items.selected = 2;
	EXPECT_EQ(m->hilited_item(), 2);
	// The soft selection wins over the provider's, which is still 2 here.
	m->set_soft_selection(0);
	EXPECT_EQ(m->hilited_item(), 0);

	const Bbox2 sep = m->layout().item_bounds(&items, 1);
	const Bbox2 last = m->layout().item_bounds(&items, 2);
	// y grows upwards, so top is the larger value; the point aimed at is halfway up the row.
	EXPECT_EQ(m->click_down((float)(sep.left + 5), (float)(sep.top + sep.bottom) / 2, 0, 1), gui_ate_it);
	m->click_up((float)(sep.left + 5), (float)(sep.top + sep.bottom) / 2, 0);
	EXPECT_EQ(items.picked, (std::vector<int>{1})) << "a separator goes to the provider like any item";
	// The release alone picks the item; no press came before this one.
	m->click_up((float)(last.left + 5), (float)(last.top + last.bottom) / 2, 0);
	EXPECT_EQ(items.picked, (std::vector<int>{1, 2}));
	m->click_up(5, 5, 0);
	EXPECT_EQ(items.picked.size(), 2u) << "outside every item";

	// Each title is followed by a space, the last one included, and the separator's "-" is kept.
	EXPECT_EQ(m->get_text(), "One - One ");
	const auto bounds = m->get_menu_bounds();
	// The map is keyed by title, so three items with two different titles leave two entries.
	ASSERT_EQ(bounds.size(), 2u);
	EXPECT_EQ(bounds.at("One"), m->layout().item_bounds(&items, 0)) << "the first of equal titles";
	EXPECT_EQ(m->get_synthetic_click_items(), bounds);

	int w = 0, h = 0;
	m->minimum_width(w);
	m->minimum_height(0, h);
	const Bbox2 mb = m->layout().menu_bounds_internal(&items);
	EXPECT_EQ(h, (int)(mb.top - mb.bottom));
	EXPECT_GT(w, 0);
	// Starts out filled, so that an empty string afterwards proves the call cleared it.
	std::string tip = "x";
	EXPECT_EQ(m->get_help_tip(0, 0, &tip), gui_ate_it);
	EXPECT_TRUE(tip.empty());
	auto cursor = mc_text;
	EXPECT_EQ(m->cursor_adjust(5, 5, &cursor), gui_ate_it);
	EXPECT_EQ(cursor, mc_default);
}

TEST_F(GuiDropdownMenu, DrawingAGrownListMarksItsSizeStale)
{
	gui_dropdown_menu* m = make(2);
	int b[4];
	m->get_bounds(b);
	m->draw(&dc, b, b);
	// Both widgets are revalidated before the second draw, so any repack bit found afterwards was
	// set by that draw. The provider's update does nothing here, so the menu's height bit must
	// stay clear.
	m->reval_repack(gui_repack_all);
	root->reval_repack(gui_repack_all);
	m->draw(&dc, b, b);
	EXPECT_EQ(m->get_repack_bits() & gui_repack_min_height, 0);

	// A provider whose update grows the list.
	struct grower : ddm_list
	{
		void update() override { titles.push_back("more"); }
	} g;
	g.titles = {"a"};
	// Packed while g has one title; drawing calls update, which makes it two, so the packed height
	// no longer fits.
	auto* gm = new gui_dropdown_menu(-1, root, 47, &g);
	gm->set_bounds(0, 0, 100, 100);
	gm->repack();
	gm->reval_repack(gui_repack_all);
	root->reval_repack(gui_repack_all);
	gm->draw(&dc, b, b);
	EXPECT_NE(gm->get_repack_bits() & gui_repack_min_height, 0);
	EXPECT_NE(root->get_repack_bits() & gui_repack_self, 0) << "the scroll area around it repacks";
	// The menu points at g, which ends with this test body, while root lives on until TearDown;
	// the menu therefore has to go first.
	delete gm;
}

// ---- placement ----

TEST(DropdownPlacement, PositioningsNearTheMonitorEdges)
{
	const int monitor[4] = {0, 0, 1000, 800};
	// Rectangles are left, bottom, right, top with y growing upwards. h is the height the content
	// asks for and min_w its smallest width.
	struct ddp_case
	{
		const char* what;
		int anchor[4];
		int min_w, h;
		gui_dropdown_positioning pos;
		popup_width_sizing sizing;
		int want[4];
	};
	// The list keeps 10 pixels from the monitor's top and bottom but may touch its sides. In
	// "below, cut" the top sits at the anchor's bottom, 100, and 100 - 200 = -100 is raised to 10,
	// which shortens the list. "shifted, moved up" keeps the full 200 and becomes 10 to 210; a
	// height of 900 is capped to 10 to 790. An unknown positioning value returns the anchor's own
	// rectangle.
	const ddp_case cases[] = {
		{"below, room", {100, 500, 200, 524}, 150, 200, dropdown_below, popup_width_at_least_anchor, {100, 300, 250, 500}},
		{"below, cut", {100, 100, 200, 124}, 50, 200, dropdown_below, popup_width_at_least_anchor, {100, 10, 200, 100}},
		{"over, cut", {100, 100, 200, 124}, 50, 200, dropdown_over, popup_width_of_anchor, {100, 10, 200, 124}},
		{"shifted, moved up", {100, 100, 200, 124}, 50, 200, dropdown_below_shifted, popup_width_at_least_anchor,
			{100, 10, 200, 210}},
		{"shifted, capped", {100, 100, 200, 124}, 50, 900, dropdown_below_shifted, popup_width_at_least_anchor,
			{100, 10, 200, 790}},
		{"right edge", {900, 500, 1000, 524}, 300, 100, dropdown_below, popup_width_at_least_anchor,
			{700, 400, 1000, 500}},
		{"of anchor ignores content", {900, 500, 1000, 524}, 300, 100, dropdown_below, popup_width_of_anchor,
			{900, 400, 1000, 500}},
		{"left of the monitor", {-50, 500, 50, 524}, 0, 100, dropdown_below, popup_width_at_least_anchor,
			{0, 400, 100, 500}},
		{"other value", {100, 500, 200, 524}, 0, 100, 7, popup_width_of_anchor, {100, 500, 200, 524}},
	};
	for (const ddp_case& c : cases)
	{
		int out[4] = {};
		int asked_width = -1;
		gui_dropdown_place(c.anchor, c.min_w, [&](int w) { asked_width = w; return c.h; }, monitor, c.pos, c.sizing,
			out);
		EXPECT_EQ(std::vector<int>(out, out + 4), std::vector<int>(c.want, c.want + 4)) << c.what;
		// The height is asked for with the final width, so content whose height depends on its
		// width is measured correctly: "right edge" asks with 300, not with the anchor's 100.
		EXPECT_EQ(asked_width, out[2] - out[0]) << c.what;
	}
}

class GuiDropdownPopup : public skv_test::gui_test
{
};

TEST_F(GuiDropdownPopup, PressIsEatenReleaseDismissesOnce)
{
	int dismissed = 0;
	gui_widget anchor(nullptr, 0);
	anchor.set_bounds(10, 300, 110, 324);
	gui_dropdown_menu_popup_widget popup(nullptr, &anchor, dropdown_below, popup_width_of_anchor,
		UTL_postcard([&] { ++dismissed; }));
	popup.set_bounds(0, 0, 1000, 800);
	// The point lies inside the popup but well away from the anchor.
	EXPECT_EQ(popup.click_down(500, 700, 0, 1), gui_ate_it);
	EXPECT_EQ(dismissed, 0) << "not on the press";
	popup.click_up(500, 700, 0);
	EXPECT_EQ(dismissed, 1);
	EXPECT_EQ(popup.scroll_wheel(500, 700, 1), gui_ate_it);
	int w = 0, h = 0;
	popup.minimum_width(w);
	popup.minimum_height(0, h);
	EXPECT_EQ(w, 999999);
	EXPECT_EQ(h, 999999);
	auto cursor = mc_text;
	EXPECT_EQ(popup.cursor_adjust(5, 5, &cursor), gui_ate_it);
	EXPECT_EQ(cursor, mc_default);
	// Only its own recognizers may start over it.
	struct ddp_recognizer : gui_gesture_helper
	{
		// The two probes differ only in the widget they are attached to, so that alone decides the
		// answer.
		explicit ddp_recognizer(gui_widget* w) : gui_gesture_helper(1, gesture_drag, false, w, "probe") {}
	} own(&popup), other(&anchor);
	EXPECT_TRUE(popup.gesture_can_begin(&own));
	EXPECT_FALSE(popup.gesture_can_begin(&other));
	EXPECT_FALSE(popup.gesture_can_begin(nullptr));
}

} // namespace
