#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <vector>

#include "core/GUI/gui_draw_loop.h"
#include "core/GUI/gui_grid.h"
#include "core/GUI/gui_window_overlay.h"
#include "kit/gui_reset.h"

namespace {

using grid_box = std::array<int, 4>;

// A fixed minimum width; a fixed minimum height, or with area set the height that area needs at
// the width asked (rounded up).
struct grid_leaf : gui_widget
{
	grid_leaf(gui_widget* parent, int w, int h, int area = 0) : gui_widget(parent, 0), w(w), h(h), area(area) {}
	void minimum_width(int& out) override { out = w; }
	void minimum_height(int width, int& out) override
	{
		out = area == 0 ? h : width > 0 ? (area + width - 1) / width : area;
	}
	int w, h, area;
};

grid_box grid_bounds_of(const gui_widget* w)
{
	grid_box b;
	w->get_bounds(b.data());
	return b;
}

class GuiGrid : public skv_test::gui_test
{
};

TEST_F(GuiGrid, DivideUp)
{
	struct divide_case
	{
		int a, b, expected;
	};
	for (const divide_case c : {divide_case{7, 3, 3}, {6, 3, 2}, {0, 3, 0}, {1, 1, 1}, {1, 5, 1}})
		EXPECT_EQ(divide_up(c.a, c.b), c.expected) << c.a << " / " << c.b;
}

TEST_F(GuiGrid, SevenChildrenInThreeColumnsLeaveTheLastRowShort)
{
	gui_grid grid(nullptr, 3);
	for (int k = 0; k < 7; ++k)
		new grid_leaf(&grid, 10 + k, 5);
	EXPECT_EQ(grid.count_rows(), 3);
	// Columns: children 0, 3, 6 (widest 16), 1, 4 (14), 2, 5 (15).
	int w = 0, h = 0;
	grid.get_minimum_width(w);
	grid.get_minimum_height(0, h);
	EXPECT_EQ(w, 45);
	EXPECT_EQ(h, 15);
	const grid_box at{100, 200, 300, 400};
	gui_repack_recursive(&grid, at.data());
	EXPECT_EQ(grid_bounds_of(grid.get_nth_child(5)), (grid_box{130, 390, 145, 395}));
	EXPECT_EQ(grid_bounds_of(grid.get_nth_child(6)), (grid_box{100, 385, 116, 390}));
}

TEST_F(GuiGrid, ColumnsTakeTheWidestChildAndRowsTheTallestAtThatWidth)
{
	gui_grid grid(nullptr, 2);
	// Child 0 needs 10 units of height at its own width 10 but 5 at its column's 20.
	new grid_leaf(&grid, 10, 0, 100);
	new grid_leaf(&grid, 30, 8);
	new grid_leaf(&grid, 20, 6);
	new grid_leaf(&grid, 40, 3);
	EXPECT_EQ(grid.calc_col_width(0), 20);
	EXPECT_EQ(grid.calc_col_width(1), 40);
	int w = 0, h = 0;
	grid.get_minimum_width(w);
	grid.get_minimum_height(1000, h);
	EXPECT_EQ(w, 60);
	EXPECT_EQ(h, 8 + 6);

	// Leftover space stays empty at the right and the bottom.
	const grid_box at{0, 0, 100, 100};
	gui_repack_recursive(&grid, at.data());
	const std::vector<grid_box> expected{{0, 92, 20, 100}, {20, 92, 60, 100}, {0, 86, 20, 92}, {20, 86, 60, 92}};
	for (int k = 0; k < 4; ++k)
		EXPECT_EQ(grid_bounds_of(grid.get_nth_child(k)), expected[k]) << k;

	gui_grid empty(nullptr, 0);
	empty.get_minimum_width(w);
	EXPECT_EQ(w, 0);
	EXPECT_EQ(empty.calc_col_width(0), 0);
}

TEST_F(GuiGrid, CalculateSize)
{
	struct size_case
	{
		int total;
		float percent;
		int maximum, minimum, expected;
	};
	const size_case cases[] = {
		{10, 25, 100, 0, 3}, // 2.5 rounds away from zero
		{10, 25, 100, 5, 5},
		{-10, 25, 100, -100, -3},
		{1000, 50, 400, 100, 400},
		{800, 25, 1000, 300, 300},
		{100, 50, 10, 20, 20}, // the minimum wins over the maximum
		{100, NAN, 100, 0, 0},
		// Sizes beyond int stop at its ends before the limits apply.
		{1000000, 1e9f, INT_MAX, 0, INT_MAX},
		{1000000, -1e9f, 100, INT_MIN, INT_MIN},
	};
	for (const size_case& c : cases)
		EXPECT_EQ(calculate_size(c.total, c.percent, c.maximum, c.minimum), c.expected)
			<< c.total << " at " << c.percent << "% in " << c.minimum << ".." << c.maximum;
}

TEST_F(GuiGrid, WindowOverlayCentresItsChildFromItsOwnCorner)
{
	struct overlay_case
	{
		grid_box at;
		float w_pct, h_pct;
		int min_w, min_h, max_w, max_h;
		grid_box expected;
	};
	const overlay_case cases[] = {
		{{0, 0, 1000, 800}, 50, 25, 100, 300, 400, 1000, {300, 250, 700, 550}},
		// Away from the window's origin the child still sits in the overlay's middle.
		{{50, 70, 1050, 870}, 50, 25, 100, 300, 400, 1000, {350, 320, 750, 620}},
		// 25 of 100: the offset 37.5 rounds away from zero.
		{{-20, 10, 80, 110}, 25, 25, 0, 0, 1000, 1000, {18, 48, 43, 73}},
	};
	for (const overlay_case& c : cases)
	{
		gui_window_overlay overlay(nullptr, c.w_pct, c.h_pct, c.min_w, c.min_h, c.max_w, c.max_h, "overlay");
		auto* child = new grid_leaf(&overlay, 1, 1);
		new grid_leaf(&overlay, 1, 1);
		gui_repack_recursive(&overlay, c.at.data());
		EXPECT_EQ(grid_bounds_of(child), c.expected) << c.at[0] << "," << c.at[1];
	}

	// Minimum sizes are the first child's; without children there is nothing to place.
	gui_window_overlay overlay(nullptr, 50, 50, 0, 0, 100, 100, "overlay");
	int w = -1, h = -1;
	overlay.get_minimum_width(w);
	overlay.get_minimum_height(10, h);
	EXPECT_EQ(w, 0);
	EXPECT_EQ(h, 0);
	const grid_box at{0, 0, 10, 10};
	gui_repack_recursive(&overlay, at.data());
	new grid_leaf(&overlay, 7, 0, 70);
	new grid_leaf(&overlay, 100, 100);
	overlay.get_minimum_width(w);
	overlay.get_minimum_height(10, h);
	EXPECT_EQ(w, 7);
	EXPECT_EQ(h, 7);
}

} // namespace
