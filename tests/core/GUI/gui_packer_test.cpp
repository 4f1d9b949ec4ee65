// The packer and the property-driven sizing helpers: minimum sizes by the cavity rule, the
// single-precision truncating arithmetic, the spaces repack hands out and the trace it prints.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "core/GUI/gui_packer.h"
#include "kit/gui_reset.h"

namespace {

using pk_box = std::array<int, 4>;

// A leaf with a fixed minimum width whose minimum height is area / width (or a fixed height when
// area is 0); it records the width its height was last asked for.
struct pk_leaf : gui_widget
{
	pk_leaf(gui_widget* parent, int w, int h, int area = 0) : gui_widget(parent, 0), w(w), h(h), area(area) {}
	void minimum_width(int& out) override { out = w; }
	void minimum_height(int width, int& out) override
	{
		asked_width = width;
		out = area ? area / (width > 0 ? width : 1) : h;
	}
	int w, h, area, asked_width = -1;
};

pk_box pk_bounds(const gui_widget& w)
{
	pk_box b;
	w.get_bounds(b.data());
	return b;
}

std::array<int, 2> pk_minimum(gui_packer& p)
{
	int w = 0, h = 0;
	p.get_minimum_width(w);
	p.get_minimum_height(w, h);
	return {w, h};
}

class GuiPacker : public skv_test::gui_test
{
protected:
	gui_packer packer{"", gui_bkgnd_flood, nullptr, "test"};

	pk_leaf* add(gui_enum_t pos, int w, int h, int area = 0)
	{
		packer.set_cur_pack_position(pos);
		return new pk_leaf(&packer, w, h, area);
	}
	void layout(int l, int b, int r, int t)
	{
		packer.set_bounds(l, b, r, t);
		packer.repack();
	}
};

TEST_F(GuiPacker, MinimumSizesFollowTheCavityRule)
{
	// Side-by-side children add up with one gap fewer than children; a top or bottom child must fit
	// across the cavity the children packed after it leave.
	struct pk_case
	{
		const char* what;
		std::vector<std::array<int, 3>> children; // pos, width, height
		float pad_all, pad_h, pad_v;
		std::array<int, 2> expected;
	};
	const pk_case cases[] = {
		{"empty, all 10", {}, 10, -1, -1, {10, 10}},
		{"three left", {{0, 40, 10}, {0, 50, 30}, {0, 60, 20}}, -1, 5, -1, {170, 30}},
		{"top before", {{3, 200, 7}, {0, 40, 10}, {0, 50, 30}, {0, 60, 20}}, -1, 5, -1, {205, 37}},
		{"top after", {{0, 40, 10}, {0, 50, 30}, {0, 60, 20}, {3, 200, 7}}, -1, 5, -1, {370, 30}},
		{"stacked with gaps", {{2, 30, 10}, {3, 20, 20}, {4, 10, 5}}, -1, -1, 3, {30, 47}},
		{"background values ignored", {{0, 40, 10}, {9, 500, 500}}, -1, -1, -1, {40, 10}},
	};
	for (const pk_case& c : cases)
	{
		SCOPED_TRACE(c.what);
		gui_packer p{"", gui_bkgnd_flood, nullptr, "case"};
		if (c.pad_all >= 0)
			p.set_property_float(gui_padding_all, c.pad_all);
		if (c.pad_h >= 0)
			p.set_property_float(gui_padding_horizontal, c.pad_h);
		if (c.pad_v >= 0)
			p.set_property_float(gui_padding_vertical, c.pad_v);
		for (const auto& ch : c.children)
		{
			p.set_cur_pack_position(gui_enum_t(ch[0]));
			new pk_leaf(&p, ch[1], ch[2]);
		}
		EXPECT_EQ(pk_minimum(p), c.expected);
	}
}

TEST_F(GuiPacker, SizingHelpersTruncateAtEveryStep)
{
	pk_leaf leaf(nullptr, 30, 20);
	struct pk_case
	{
		const char* what;
		std::vector<std::pair<gui_property_t, float>> props;
		int avail, extra, expected;
	};
	const pk_case cases[] = {
		{"minimum", {}, 0, 0, 30},
		{"max below min wins", {{gui_width_min, 100}, {gui_width_max, 80}}, 0, 0, 80},
		{"extra ratio", {{gui_width_extra_ratio, 0.5f}}, 0, 40, 50},
		{"ratio truncates", {{gui_width_ratio, 0.333f}}, 100, 0, 33},
		{"fixed width truncates", {{gui_width, 12.9f}}, 0, 0, 12},
		// 30 + 0.6 -> 30, then + 0.6 -> 30: each margin is truncated on its own.
		{"margins truncate one by one", {{gui_margin_left, 0.6f}, {gui_margin_right, 0.6f}}, 0, 0, 30},
		{"margin all", {{gui_margin_all, 2}}, 0, 0, 34},
	};
	// Each case on a cleared leaf, measured by the given helper.
	const auto run = [&leaf](const auto& table, auto measure) {
		for (const pk_case& c : table)
		{
			SCOPED_TRACE(c.what);
			leaf.clear();
			for (const auto& [k, v] : c.props)
				leaf.set_property_float(k, v);
			EXPECT_EQ(measure(c), c.expected);
		}
	};
	run(cases, [&leaf](const pk_case& c) { return gui_width_for_widget(&leaf, c.avail, c.extra); });
	// A property of the wrong kind counts as absent.
	leaf.clear();
	leaf.set_property_enum(gui_width, gui_position_left);
	EXPECT_EQ(gui_width_for_widget(&leaf, 0, 0), 30);
	leaf.clear();
	leaf.set_property_float(gui_height_ratio, 0.5f);
	leaf.set_property_float(gui_margin_top, 1.5f);
	EXPECT_EQ(gui_height_for_widget(&leaf, 41, 0, 30), 21);
	// Heights by the same steps as widths (the leaf's minimum height is 20).
	const pk_case heights[] = {
		{"fixed height truncates", {{gui_height, 12.9f}}, 0, 0, 12},
		{"extra ratio", {{gui_height_extra_ratio, 0.5f}}, 0, 40, 40},
		{"max below min wins", {{gui_height_min, 100}, {gui_height_max, 80}}, 0, 0, 80},
		{"min raises", {{gui_height_min, 25.7f}}, 0, 0, 25},
		{"margin all", {{gui_margin_all, 2}}, 0, 0, 24},
	};
	run(heights, [&leaf](const pk_case& c) { return gui_height_for_widget(&leaf, c.avail, c.extra, 30); });

	// Alignment inside the space, then the margin inset; centring clamps the slack at 0.
	struct pk_align
	{
		int align_h, align_v; // -1 none
		int w, h;
		pk_box expected;
	};
	const pk_align aligns[] = {
		{-1, -1, 10, 10, {1, 2, 99, 48}},
		{4, 4, 11, 11, {45, 21, 54, 28}},
		{1, 3, 10, 10, {91, 42, 99, 48}},
		{0, 2, 10, 10, {1, 2, 9, 8}},
		{4, -1, 150, 10, {1, 2, 149, 48}},
	};
	leaf.clear();
	leaf.set_property_float(gui_margin_left, 1);
	leaf.set_property_float(gui_margin_right, 1);
	leaf.set_property_float(gui_margin_bottom, 2);
	leaf.set_property_float(gui_margin_top, 2);
	for (const pk_align& a : aligns)
	{
		leaf.clear_property(gui_align_h);
		leaf.clear_property(gui_align_v);
		if (a.align_h >= 0)
			leaf.set_property_enum(gui_align_h, gui_enum_t(a.align_h));
		if (a.align_v >= 0)
			leaf.set_property_enum(gui_align_v, gui_enum_t(a.align_v));
		pk_box s{0, 0, 100, 50};
		gui_compute_child_bounds_for_space(&leaf, a.w, a.h, s.data());
		EXPECT_EQ(s, a.expected) << a.align_h << "," << a.align_v;
	}
}

TEST_F(GuiPacker, RepackHandsOutTheCavity)
{
	packer.set_padding(2, 3);
	pk_leaf* left = add(gui_position_left, 20, 5);
	pk_leaf* right = add(gui_position_right, 10, 5);
	pk_leaf* top = add(gui_position_top, 5, 8);
	pk_leaf* bottom = add(gui_position_bottom, 5, 4);
	pk_leaf* fill = add(gui_position_fill, 5, 5);
	// The pack position is stamped when the child is added; a later change leaves it alone.
	packer.set_cur_pack_position(gui_position_top);
	EXPECT_EQ(left->get_property_enum(gui_pack_position), gui_position_left);
	layout(100, 200, 200, 260);
	EXPECT_EQ(pk_bounds(*left), (pk_box{102, 203, 122, 257}));
	EXPECT_EQ(pk_bounds(*right), (pk_box{188, 203, 198, 257}));
	EXPECT_EQ(pk_bounds(*top), (pk_box{124, 249, 186, 257}));
	EXPECT_EQ(pk_bounds(*bottom), (pk_box{124, 203, 186, 207}));
	EXPECT_EQ(pk_bounds(*fill), (pk_box{124, 210, 186, 246}));

	// The extra ratio shares the spare width: minimum 30 with 40 spare -> 50.
	gui_packer spare{"", gui_bkgnd_flood, nullptr, "spare"};
	auto* grow = new pk_leaf(&spare, 30, 10);
	grow->set_property_float(gui_width_extra_ratio, 0.5f);
	grow->set_property_enum(gui_pack_position, gui_position_left);
	spare.set_bounds(0, 0, 70, 10);
	spare.repack();
	EXPECT_EQ(pk_bounds(*grow), (pk_box{0, 0, 50, 10}));
}

TEST_F(GuiPacker, FillHeightIsAskedAtTheWidthTheChildGets)
{
	// Stretched across: asked at the cavity width. Centred: asked at its own width.
	pk_leaf* stretched = add(gui_position_top, 50, 0, 2000);
	pk_leaf* centred = add(gui_position_fill, 50, 0, 2000);
	centred->set_property_enum(gui_align_h, gui_position_center);
	centred->set_property_enum(gui_align_v, gui_position_bottom);
	layout(0, 0, 200, 100);
	EXPECT_EQ(stretched->asked_width, 200);
	EXPECT_EQ(pk_bounds(*stretched), (pk_box{0, 90, 200, 100}));
	EXPECT_EQ(centred->asked_width, 50);
	EXPECT_EQ(pk_bounds(*centred), (pk_box{75, 0, 125, 40}));
}

TEST_F(GuiPacker, CenterFloorsAndOverWideChildrenClampLaterSpaces)
{
	// (-101 + 0 - 20) / 2 = -60.5 floors to -61; the cavity stays whole for the fill child.
	pk_leaf* center = add(gui_position_center, 20, 10);
	pk_leaf* fill = add(gui_position_fill, 5, 5);
	layout(-101, -51, 0, 0);
	EXPECT_EQ(pk_bounds(*center), (pk_box{-61, -31, -41, -21}));
	EXPECT_EQ(pk_bounds(*fill), (pk_box{-101, -51, 0, 0}));

	// A left child wider than the packer keeps its width; the spaces after it are empty, and a
	// background-valued position gets an empty space at the cavity's corner.
	gui_packer narrow{"", gui_bkgnd_flood, nullptr, "narrow"};
	narrow.set_cur_pack_position(gui_position_left);
	auto* wide = new pk_leaf(&narrow, 150, 10);
	narrow.set_cur_pack_position(gui_position_top);
	auto* after = new pk_leaf(&narrow, 10, 10);
	narrow.set_cur_pack_position(gui_bkgnd_stretch_x);
	auto* odd = new pk_leaf(&narrow, 10, 10);
	odd->set_property_enum(gui_align_h, gui_position_center);
	narrow.set_bounds(0, 0, 100, 40);
	narrow.repack();
	EXPECT_EQ(pk_bounds(*wide), (pk_box{0, 0, 150, 40}));
	EXPECT_EQ(pk_bounds(*after), (pk_box{150, 30, 150, 40}));
	EXPECT_EQ(pk_bounds(*odd), (pk_box{150, 0, 150, 0}));
}

TEST_F(GuiPacker, TracePrintsEveryStepOnlyWhenAskedFor)
{
	pk_leaf* top = add(gui_position_top, 30, 0, 600);
	pk_leaf* left = add(gui_position_left, 120, 7);
	left->set_property_float(gui_margin_all, 1);
	for (float trace : {-1.0f, 0.0f})
	{
		if (trace >= 0)
			packer.set_property_float(gui_trace_repack, trace);
		testing::internal::CaptureStdout();
		layout(0, 0, 100, 50);
		fflush(stdout);
		EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << trace;
	}
	packer.set_property_float(gui_trace_repack, 1);
	char expected[2048];
	const std::string pn = packer.debug_name(), tn = top->debug_name(), ln = left->debug_name();
	snprintf(expected, sizeof(expected),
		"Repack trace for %p (%s)\n"
		"  Budget: 0,0,100,50 (100 x 50)\n"
		"  Child 0: %p (%s), pos=%s\n"
		"    Child %s wanted 30 but will get 100\n"
		"    Child dimensions: w=30,effective_w=100,h=6\n"
		"    Child before clamp and alignment: 0,44,100,50 (100 x 6)\n"
		"    Child set to 0,44,100,50 (100 x 6)\n"
		"  Child 1: %p (%s), pos=%s\n"
		"    Child dimensions: w=122,effective_w=122,h=9\n"
		"    Child before clamp and alignment: 0,0,122,44 (122 x 44)\n"
		"    Child set to 1,1,121,43 (120 x 42)\n",
		(void*)&packer, pn.c_str(), (void*)top, tn.c_str(), gui_enum_name(gui_position_top), tn.c_str(),
		(void*)left, ln.c_str(), gui_enum_name(gui_position_left));
	testing::internal::CaptureStdout();
	layout(0, 0, 100, 50);
	fflush(stdout);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
	EXPECT_EQ(packer.debug_name(), "packer test");
}

} // namespace
