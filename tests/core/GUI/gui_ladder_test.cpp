/*
 * Checks three kinds of small container using plain boxes with fixed minimum sizes. The ladder is
 * given bounds and repacked, then its children's rectangles and its own minimum size are compared
 * with a table of cases. The placeholder is checked as a border: id searches from above stop at
 * it, while focus passes to a controller attached below. The click barrier is compared with a
 * clipping container in the same widget tree, to show that only the barrier blocks clicks beside
 * its child.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "core/GUI/gui_click_barrier_container.h"
#include "core/GUI/gui_clipping_container.h"
#include "core/GUI/gui_ladder.h"
#include "core/GUI/gui_wc_placeholder.h"
#include "core/GUI/gui_widget_controller.h"
#include "kit/gui_reset.h"

namespace {

using ld_rect = std::array<int, 4>;

struct ld_box : gui_widget
{
	ld_box(int id, gui_widget* parent, int mw = 0, int mh = 0) : gui_widget(id, parent, 0), mw(mw), mh(mh) {}
	void minimum_width(int& out) override { out = mw; }
	void minimum_height(int, int& out) override { out = mh; }
	int mw, mh;
};

// Returns x1, y1, x2, y2 as an array, so one comparison covers the whole rectangle.
ld_rect ld_bounds(const gui_widget& w)
{
	ld_rect r;
	w.get_bounds(r.data());
	return r;
}

class GuiSmallContainers : public skv_test::gui_test
{
};

TEST_F(GuiSmallContainers, LadderPutsEndsAgainstTheEdgesAndSpreadsTheMiddle)
{
	struct row
	{
		const char* what;
		bool vertical;
		ld_rect bounds;
		std::vector<std::array<int, 2>> sizes; // minimum width, height
		std::vector<ld_rect> want;
		int min_w, min_h;
	};
	// Vertical ladders start at the high y end, horizontal ones at low x, and the last child is
	// pinned to the opposite edge. Four 10-wide boxes in 101 leave 61, so the gaps are 20, 20 and
	// 21. Boxes of 50, 60 and 40 in 100 get no gap: the second reaches -10 and overlaps the pinned
	// last one. A lone 21 in 100 has 39 before it and 40 after. Minimum sizes add up along the
	// ladder and take the largest across it.
	const row rows[] = {
		{"two at both ends", true, {0, 0, 50, 100}, {{5, 20}, {8, 30}}, {{0, 80, 50, 100}, {0, 0, 50, 30}}, 8, 50},
		{"oversized: gap 0", true, {0, 0, 50, 100}, {{1, 50}, {1, 60}, {1, 40}},
			{{0, 50, 50, 100}, {0, -10, 50, 50}, {0, 0, 50, 40}}, 1, 150},
		{"one centred", true, {0, 0, 50, 100}, {{1, 21}}, {{0, 40, 50, 61}}, 1, 21},
		{"even gaps, rest at the far end", false, {0, 5, 101, 25}, {{10, 3}, {10, 4}, {10, 5}, {10, 6}},
			{{0, 5, 10, 25}, {30, 5, 40, 25}, {60, 5, 70, 25}, {91, 5, 101, 25}}, 40, 6},
		{"one centred across", false, {10, 0, 110, 20}, {{21, 1}}, {{49, 0, 70, 20}}, 21, 1},
		{"two at both ends across", false, {0, 0, 100, 20}, {{10, 3}, {20, 4}}, {{0, 0, 10, 20}, {80, 0, 100, 20}},
			30, 4},
	};
	for (const row& r : rows)
	{
		SCOPED_TRACE(r.what);
		gui_ladder ladder(nullptr, r.vertical);
		EXPECT_EQ(ladder.get_id(), -1);
		std::vector<gui_widget*> kids;
		for (auto [w, h] : r.sizes)
			kids.push_back(new ld_box(0, &ladder, w, h));
		ladder.set_bounds(r.bounds.data());
		ladder.repack();
		for (size_t i = 0; i < kids.size(); ++i)
			EXPECT_EQ(ld_bounds(*kids[i]), r.want[i]) << i;
		int mw = -1, mh = -1;
		ladder.get_minimum_width(mw);
		ladder.get_minimum_height(100, mh);
		EXPECT_EQ(mw, r.min_w);
		EXPECT_EQ(mh, r.min_h);
	}
}

TEST_F(GuiSmallContainers, PlaceholderEndsSearchesAndHandsFocusToTheAttachedController)
{
	ld_box root(1, nullptr);
	auto* found = new gui_wc_placeholder(7, &root);
	auto* ph = new gui_wc_placeholder(3, &root);
	EXPECT_EQ(root.find_by_id(7), found);
	EXPECT_EQ(found->debug_name(), "wc placeholder widget");

	auto sub = std::make_unique<gui_widget_controller>("sub");
	// Attaching takes two links: the controller's command parent is the placeholder, and its root
	// widget becomes the placeholder's child. Focus then goes to the controller, not to that
	// widget.
	sub->set_command_parent(ph);
	auto* inner = new ld_box(7, nullptr);
	new ld_box(8, inner);
	sub->set_this_as_my_root_widget(inner);
	inner->set_parent(ph);
	EXPECT_EQ(ph->get_focused_child(), sub.get());
	// Widget 8 sits below the placeholder, so only a search started from the controller itself
	// finds it.
	EXPECT_EQ(ph->find_by_id(8), nullptr);
	EXPECT_EQ(root.find_by_id(8), nullptr);
	EXPECT_EQ(sub->find_by_id(8), inner->get_nth_child(0));

	// A plain child takes the focus itself; a controller above the placeholder is not a target.
	gui_widget_controller outer("outer");
	outer.set_this_as_my_root_widget(new ld_box(0, nullptr));
	auto* plain_ph = new gui_wc_placeholder(4, outer.get_root_widget());
	auto* plain = new ld_box(9, plain_ph);
	EXPECT_EQ(plain_ph->get_focused_child(), plain);
	sub.reset();
}

TEST_F(GuiSmallContainers, ClickBarrierHidesWhatLiesBehindEvenWhereItsChildDoesNot)
{
	for (bool barrier : {true, false})
	{
		SCOPED_TRACE(barrier);
		ld_box root(0, nullptr);
		// Created before its sibling "behind", which puts it in front.
		gui_widget* front = barrier ? static_cast<gui_widget*>(new gui_click_barrier_container(&root))
									: new gui_clipping_container(&root);
		auto* inner = new ld_box(1, front);
		auto* behind = new ld_box(2, &root);
		root.set_bounds(0, 0, 100, 100);
		front->set_bounds(0, 0, 100, 100);
		front->repack();
		// Sized after the repack, so that the 50 by 50 stands whatever the repack did.
		inner->set_bounds(0, 0, 50, 50);
		behind->set_bounds(0, 0, 100, 100);

		std::vector<gui_widget*> hit;
		// (75, 75) is inside the front container but outside its child, so whether "behind" is hit
		// depends on the container alone.
		root.get_all_click_eligible_widgets_recursive(75, 75, 0, 1, hit);
		EXPECT_EQ(std::find(hit.begin(), hit.end(), behind) != hit.end(), !barrier);
		hit.clear();
		root.get_all_click_eligible_widgets_recursive(25, 25, 0, 1, hit);
		ASSERT_FALSE(hit.empty());
		EXPECT_EQ(hit[0], inner);
		EXPECT_EQ(front->debug_name(), barrier ? "gui click barrier container" : "gui clipping container");
		EXPECT_EQ(front->get_flags(), barrier ? gui_wf_click_opaque : gui_wf_clips_children);
	}
}

} // namespace
