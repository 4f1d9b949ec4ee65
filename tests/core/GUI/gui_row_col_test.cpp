#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <string>
#include <vector>

#include "core/GUI/gui_draw_loop.h"
#include "core/GUI/gui_row_col.h"
#include "kit/gui_reset.h"

namespace {

using rc_box = std::array<int, 4>;

// A fixed minimum width; a fixed minimum height, or with area set the height that area needs at
// the width asked (rounded up), like wrapped text.
struct rc_leaf : gui_widget
{
	rc_leaf(gui_widget* parent, int w, int h, int area = 0) : gui_widget(parent, 0), w(w), h(h), area(area) {}
	void minimum_width(int& out) override { out = w; }
	void minimum_height(int width, int& out) override
	{
		out = area == 0 ? h : width > 0 ? (area + width - 1) / width : area;
	}
	int w, h, area;
};

rc_box rc_bounds(const gui_widget* w)
{
	rc_box b;
	w->get_bounds(b.data());
	return b;
}

std::vector<rc_box> rc_child_bounds(const gui_widget& w)
{
	std::vector<rc_box> out;
	for (int i = 0; i < w.count_children(); ++i)
		out.push_back(rc_bounds(w.get_nth_child(i)));
	return out;
}

void rc_layout(gui_widget& w, rc_box at)
{
	gui_repack_recursive(&w, at.data());
}

class GuiRowCol : public skv_test::gui_test
{
};

TEST_F(GuiRowCol, RowPlacesChildrenByAlignmentAndRatios)
{
	// Minimum widths 10, 20, 30 and heights 4, 5, 6, inner padding 5: 70 wide, 30 spare in 100.
	struct row_case
	{
		gui_row_col_align_h_t h;
		gui_row_col_align_v_t v;
		bool ratios; // 1, 0, 1
		std::vector<rc_box> expected; // at the origin
	};
	const row_case cases[] = {
		{gui_rc_h_center, gui_rc_v_center, false, {{15, 3, 25, 7}, {30, 2, 50, 7}, {55, 2, 85, 8}}},
		{gui_rc_left, gui_rc_top, false, {{0, 6, 10, 10}, {15, 5, 35, 10}, {40, 4, 70, 10}}},
		{gui_rc_right, gui_rc_bottom, false, {{30, 0, 40, 4}, {45, 0, 65, 5}, {70, 0, 100, 6}}},
		{gui_rc_h_fill, gui_rc_v_fill, false, {{0, 0, 10, 10}, {15, 0, 35, 10}, {40, 0, 70, 10}}},
		// Ratios share out the spare (15, 0, 15) and the alignment no longer matters.
		{gui_rc_h_center, gui_rc_v_fill, true, {{0, 0, 25, 10}, {30, 0, 50, 10}, {55, 0, 100, 10}}},
	};
	for (const rc_box origin : {rc_box{0, 0, 0, 0}, rc_box{100, 200, 100, 200}})
		for (const row_case& c : cases)
		{
			SCOPED_TRACE(testing::Message() << "align " << c.h << "/" << c.v << " ratios " << c.ratios << " at "
											<< origin[0] << "," << origin[1]);
			gui_row_col row(nullptr, gui_orient_horizontal, gui_row_col::fill_spare, c.h, c.v, "r");
			row.set_padding(0, 0, 0, 0, 5);
			for (int i = 0; i < 3; ++i)
			{
				row.set_fill_ratio(c.ratios && i != 1 ? 1.0f : 0.0f);
				new rc_leaf(&row, 10 * (i + 1), 4 + i);
			}
			int min_w = 0;
			row.get_minimum_width(min_w);
			EXPECT_EQ(min_w, 70);
			rc_layout(row, {origin[0], origin[1], origin[0] + 100, origin[1] + 10});
			std::vector<rc_box> expected = c.expected;
			for (rc_box& b : expected)
				for (int k = 0; k < 4; ++k)
					b[k] += origin[k % 2];
			EXPECT_EQ(rc_child_bounds(row), expected);
		}
}

TEST_F(GuiRowCol, HorizontalDividerSharesTheWholeWidth)
{
	gui_row_col row(nullptr, gui_orient_horizontal, gui_row_col::fill_whole, gui_rc_h_fill, gui_rc_v_fill, "div");
	row.set_fill_ratio(1.0f);
	row.set_padding(0, 0, 0, 0, 10);
	auto* a = new rc_leaf(&row, 30, 4);
	new rc_leaf(&row, 10, 4);
	// Each child's share must reach its minimum: 30 / 0.5 = 60, plus the gap.
	int min_w = 0;
	row.get_minimum_width(min_w);
	EXPECT_EQ(min_w, 70);
	rc_layout(row, {0, 0, 200, 20});
	EXPECT_EQ(rc_child_bounds(row), (std::vector<rc_box>{{0, 0, 95, 20}, {105, 0, 200, 20}}));

	// A removed child takes its ratio with it; the later child gets the whole line.
	delete a;
	EXPECT_EQ(row.get_ratios().size(), 1u);
	rc_layout(row, {0, 0, 201, 20});
	EXPECT_EQ(rc_child_bounds(row), (std::vector<rc_box>{{0, 0, 201, 20}}));
}

TEST_F(GuiRowCol, ColumnShortOfHeightShrinksItsRatioChildren)
{
	// Three children 40 high in a column 70 high: 50 short.
	struct col_case
	{
		bool ratios; // 1, 0, 1
		std::vector<rc_box> expected;
	};
	const col_case cases[] = {
		// Shares of -25 each: the ratio children give up the shortfall, the middle one keeps 40.
		{true, {{0, 55, 20, 70}, {0, 15, 20, 55}, {0, 0, 20, 15}}},
		// Without ratios everyone keeps its height and the column hangs out at the bottom.
		{false, {{0, 30, 20, 70}, {0, -10, 20, 30}, {0, -50, 20, -10}}},
	};
	for (const col_case& c : cases)
	{
		SCOPED_TRACE(c.ratios);
		gui_row_col col(nullptr, gui_orient_vertical, gui_row_col::fill_spare, gui_rc_h_fill, gui_rc_top, "c");
		for (int i = 0; i < 3; ++i)
		{
			col.set_fill_ratio(c.ratios && i != 1 ? 1.0f : 0.0f);
			new rc_leaf(&col, 5, 40);
		}
		rc_layout(col, {0, 0, 20, 70});
		EXPECT_EQ(rc_child_bounds(col), c.expected);
	}
}

TEST_F(GuiRowCol, ColumnAlignsAcrossAndAlongWithPaddings)
{
	// Content box (12, 23) to (96, 76): 84 wide, 53 high; children 20 × 10 and 31 × 7, gap 5.
	struct col_align_case
	{
		gui_row_col_align_h_t h;
		gui_row_col_align_v_t v;
		std::vector<rc_box> expected;
	};
	const col_align_case cases[] = {
		{gui_rc_left, gui_rc_top, {{12, 66, 32, 76}, {12, 54, 43, 61}}},
		{gui_rc_right, gui_rc_bottom, {{76, 35, 96, 45}, {65, 23, 96, 30}}},
		// Spare 31: the first top at 76 - 15; across, 64 × 0.5 + 12 and 53 × 0.5 + 12 truncated.
		{gui_rc_h_center, gui_rc_v_center, {{44, 51, 64, 61}, {38, 39, 69, 46}}},
	};
	for (const col_align_case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.h << "/" << c.v);
		gui_row_col col(nullptr, gui_orient_vertical, gui_row_col::fill_spare, c.h, c.v, "c");
		col.set_padding(2, 3, 4, 4, 5);
		new rc_leaf(&col, 20, 10);
		new rc_leaf(&col, 31, 7);
		rc_layout(col, {10, 20, 100, 80});
		EXPECT_EQ(rc_child_bounds(col), c.expected);
	}
}

TEST_F(GuiRowCol, MinimumSizes)
{
	// Paddings left 3, bottom 1, right 7, top 2, inner 4; child A 10 wide needing an area of 300,
	// child B 20 × 5; both ratio 1 (0.5 each once normalised).
	struct measure_case
	{
		gui_orientation_t o;
		gui_row_col::fill_t fill;
		gui_row_col_align_h_t h;
		int min_w;
		int at_w, min_h;
	};
	const measure_case cases[] = {
		// Spare 20 beyond the row's minimum: A is asked at 10 + 10, B at 20 + 10.
		{gui_orient_horizontal, gui_row_col::fill_spare, gui_rc_left, 44, 64, 18},
		// 50 of content shared: 25 each. The width: 20 / 0.5 + paddings + gap.
		{gui_orient_horizontal, gui_row_col::fill_whole, gui_rc_left, 54, 64, 15},
		// A filled column asks its children at the content width 30.
		{gui_orient_vertical, gui_row_col::fill_spare, gui_rc_h_fill, 30, 40, 22},
		{gui_orient_vertical, gui_row_col::fill_spare, gui_rc_h_center, 30, 40, 42},
		{gui_orient_vertical, gui_row_col::fill_whole, gui_rc_h_fill, 30, 40, 27},
	};
	for (const measure_case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << "orientation " << c.o << " fill " << c.fill << " align " << c.h);
		gui_row_col rc(nullptr, c.o, c.fill, c.h, gui_rc_top, "m");
		rc.set_padding(3, 1, 7, 2, 4);
		rc.set_fill_ratio(1.0f);
		new rc_leaf(&rc, 10, 0, 300);
		new rc_leaf(&rc, 20, 5);
		int w = 0, h = 0;
		rc.get_minimum_width(w);
		rc.get_minimum_height(c.at_w, h);
		EXPECT_EQ(w, c.min_w);
		EXPECT_EQ(h, c.min_h);
	}

	// Empty: a row in fill mode 0 is its paddings wide; everything else loses one inner padding.
	gui_row_col col(nullptr, gui_orient_vertical, gui_row_col::fill_spare, gui_rc_left, gui_rc_top, "e");
	col.set_padding(1, 5, 2, 7, 3);
	gui_row_col row(nullptr, gui_orient_horizontal, gui_row_col::fill_spare, gui_rc_left, gui_rc_top, "e");
	row.set_padding(1, 5, 2, 7, 3);
	gui_row_col div(nullptr, gui_orient_horizontal, gui_row_col::fill_whole, gui_rc_h_fill, gui_rc_top, "e");
	div.set_padding(1, 5, 2, 7, 3);
	int col_h = -1, row_w = -1, div_w = -1, row_h = -1;
	col.get_minimum_height(50, col_h);
	row.get_minimum_width(row_w);
	div.get_minimum_width(div_w);
	row.get_minimum_height(50, row_h);
	EXPECT_EQ(col_h, 9);
	EXPECT_EQ(row_w, 3);
	EXPECT_EQ(div_w, 0);
	EXPECT_EQ(row_h, 0);
	rc_layout(col, {0, 0, 50, 50});  // nothing to place

	// A tiny ratio asks for a line longer than an int holds: the minimum stops at the largest int
	// instead of wrapping around when the paddings are added.
	for (const gui_orientation_t o : {gui_orient_horizontal, gui_orient_vertical})
	{
		SCOPED_TRACE(o);
		gui_row_col tiny(nullptr, o, gui_row_col::fill_whole, gui_rc_h_fill, gui_rc_v_fill, "tiny");
		tiny.set_padding(5);
		tiny.set_fill_ratio(1e-30f);
		new rc_leaf(&tiny, 10, 4);
		tiny.set_fill_ratio(1.0f);
		new rc_leaf(&tiny, 10, 4);
		int tw = 0, th = 0;
		tiny.get_minimum_width(tw);
		tiny.get_minimum_height(100, th);
		EXPECT_EQ(o == gui_orient_horizontal ? tw : th, INT_MAX);
		rc_layout(tiny, {0, 0, 100, 100});
	}
}

TEST_F(GuiRowCol, PaddingSettersMarkMinimaButInnerPaddingAloneDoesNot)
{
	gui_row_col row(nullptr, gui_orient_horizontal, gui_row_col::fill_spare, gui_rc_left, gui_rc_top, "p");
	new rc_leaf(&row, 10, 4);
	new rc_leaf(&row, 20, 4);
	gui_row_col col(nullptr, gui_orient_vertical, gui_row_col::fill_spare, gui_rc_left, gui_rc_top, "p");
	new rc_leaf(&col, 10, 10);
	new rc_leaf(&col, 10, 20);
	int w = 0, h = 0;

	// Four paddings: the gap is the trailing plus the leading one along the line.
	row.set_padding(1, 2, 3, 4);
	row.get_minimum_width(w);
	EXPECT_EQ(w, 1 + 10 + 4 + 20 + 3);
	col.set_padding(1, 2, 3, 4);
	col.get_minimum_height(10, h);
	EXPECT_EQ(h, 2 + 10 + 6 + 20 + 4);
	row.set_padding(5);
	row.get_minimum_width(w);
	EXPECT_EQ(w, 5 + 10 + 5 + 20 + 5);

	row.set_padding(0, 0, 0, 0, 5);
	rc_layout(row, {0, 0, 100, 10});
	EXPECT_EQ(rc_bounds(row.get_nth_child(1))[0], 15);
	row.get_minimum_width(w);
	row.get_minimum_height(100, h);
	ASSERT_EQ(row.get_repack_bits(), 0);

	row.set_inner_padding(9);
	EXPECT_EQ(row.get_repack_bits(), 0);
	EXPECT_FALSE(gui_repack_recursive(&row, nullptr));
	EXPECT_EQ(rc_bounds(row.get_nth_child(1))[0], 15);
	// The next layout for another reason picks it up.
	rc_layout(row, {0, 0, 120, 10});
	EXPECT_EQ(rc_bounds(row.get_nth_child(1))[0], 19);
}

TEST_F(GuiRowCol, RatiosAndDebugNames)
{
	gui_row_col col(nullptr, gui_orient_vertical, gui_row_col::fill_whole, gui_rc_h_center, gui_rc_v_fill, "Pages");
	col.set_fill_ratio(2.0f);
	auto* a = new rc_leaf(&col, 1, 1);
	col.set_fill_ratio(6.0f);
	auto* b = new rc_leaf(&col, 1, 1);
	col.set_fill_ratio(0.0f);
	gui_row_col::ratio_map ratios = col.get_ratios();
	ASSERT_EQ(ratios.size(), 2u);
	EXPECT_TRUE(gui_row_col::normalize_ratios(ratios));
	EXPECT_EQ(ratios[a], 0.25f);
	EXPECT_EQ(ratios[b], 0.75f);
	// Added again, a child takes the current ratio.
	a->set_parent(&col);
	EXPECT_EQ(col.get_ratios().at(a), 0.0f);
	gui_row_col::ratio_map zeros{{a, 0.0f}};
	EXPECT_FALSE(gui_row_col::normalize_ratios(zeros));
	EXPECT_EQ(zeros[a], 0.0f);

	EXPECT_EQ(col.debug_name(), "vertical linear layout Pages (center/fill)");
	gui_row_col row(nullptr, gui_orient_horizontal, gui_row_col::fill_spare, gui_rc_right, gui_rc_bottom, "Buttons");
	EXPECT_EQ(row.debug_name(), "horizontal linear layout Buttons (right/botom)");
	gui_row_col other(nullptr, gui_orient_horizontal, gui_row_col::fill_spare, gui_rc_left, gui_rc_top, "");
	EXPECT_EQ(other.debug_name(), "horizontal linear layout  (left/top)");
}

} // namespace
