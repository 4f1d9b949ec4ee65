// The developer overlay: the colour and width rule, the quads it writes on the recording device,
// the pruning by clip, the point hit test and the minimum-size printout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/GUI/gui_dev_overlay.h"
#include "core/GUI/gui_widget.h"
#include "kit/drawn_vertices.h"
#include "kit/gui_recorded.h"

namespace {

using GuiDevOverlayRule = skv_test::gui_test;

TEST_F(GuiDevOverlayRule, ColourAndWidthTable)
{
	const struct
	{
		bool hovered, selected;
		float opacity;
		int thickness;
		float r, g, b, a;
		int w;
	} table[] = {
		{true, false, 0.1f, 1, 1, 1, 0, 1, 4},
		{true, true, 1.0f, 0, 1, 1, 0, 1, 4},
		{false, true, 0.51f, 0, 0, 1, 0.8f, 1, 3},
		{false, true, 0.5f, 1, 1, 0, 0, 1, 3},
		{false, false, 0.9f, 1, 0, 1, 0, 0.5f, 1},
		{false, false, 0.9f, 0, 0, 1, 0, 0.5f, 0},
		{false, false, 0.5f, 1, 1, 0, 0, 0.5f, 1},
		{false, false, 0.0f, 0, 1, 0, 0, 0.5f, 0},
	};
	for (const auto& row : table)
	{
		const dbg_frame_style s = dbg_frame_style_for(row.hovered, row.selected, row.opacity, row.thickness);
		EXPECT_EQ(std::vector<float>(s.rgba, s.rgba + 4), (std::vector<float>{row.r, row.g, row.b, row.a}))
			<< row.hovered << row.selected << " " << row.opacity;
		EXPECT_EQ(s.width, row.w);
	}
}

TEST_F(GuiDevOverlayRule, HitTestEdgesAndOrder)
{
	gui_widget root(nullptr, 0);
	root.set_bounds(0, 0, 100, 100);
	auto* first = new gui_widget(&root, 0);
	first->set_bounds(10, 10, 60, 60);
	auto* second = new gui_widget(&root, 0);
	second->set_bounds(40, 40, 90, 90);
	second->set_opacity(0.0f);
	auto* deep = new gui_widget(first, 0);
	deep->set_bounds(20, 20, 30, 30);
	const struct
	{
		int x, y;
		gui_widget* want;
	} table[] = {
		{100, 100, &root}, {0, 0, &root}, {101, 50, nullptr}, {50, -1, nullptr}, {60, 60, first},
		{50, 50, first}, {30, 30, deep}, {80, 80, second}, {5, 95, &root},
	};
	for (const auto& row : table)
		EXPECT_EQ(dbg_find_recursive(row.x, row.y, &root), row.want) << row.x << "," << row.y;
}

// A widget whose minimum height depends on the width it is asked for.
struct dot_sized : gui_widget
{
	dot_sized() : gui_widget(nullptr, 0) {}
	void minimum_width(int& out) override
	{
		++asks;
		out = 33;
	}
	void minimum_height(int width, int& out) override { out = width / 2; }
	int asks = 0;
};

TEST_F(GuiDevOverlayRule, DebugMinimaRecomputesPrintsAndMarks)
{
	gui_widget parent(nullptr, 0);
	auto* w = new dot_sized;
	w->set_parent(&parent);
	w->set_bounds(0, 0, 80, 10);
	int mw = 0;
	w->get_minimum_width(mw);
	w->reval_repack(gui_repack_all);
	parent.reval_repack(gui_repack_all);
	const int asks = w->asks;
	testing::internal::CaptureStdout();
	w->debug_minima();
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "33, 40 (for 80\n");
	EXPECT_EQ(w->asks, asks + 1) << "recomputed although the cache was current";
	EXPECT_EQ(w->get_repack_bits(), gui_repack_all);
	EXPECT_NE(parent.get_repack_bits() & gui_repack_child, 0);
}

class GuiDevOverlayDraw : public skv_test::gui_recorded<>
{
protected:
	struct quad
	{
		float l, b, r, t;
		float rgba[4];
		float s, tc;
	};
	// The quads one overlay call wrote, in order.
	std::vector<quad> draw(gui_widget* w, gui_widget* sel, gui_widget* hov, int thickness, const int* clip)
	{
		const size_t from = cb.records.size();
		{
			OGL_lines<OGL_stream_traits_draw_context> lines(&dc);
			dbg_draw_frames_recursive(lines, w, sel, hov, thickness, clip);
		}
		dc.stop_using_ctx();
		dc.start_using_ctx();
		const std::vector<skv_test::drawn_vertex> v = skv_test::drawn_vertices(cb, from);
		std::vector<quad> out;
		// Each quad is two triangles: (0, 1, 2) and (0, 2, 3) of its four corners.
		for (size_t i = 0; i + 5 < v.size(); i += 6)
			out.push_back({v[i].x, v[i].y, v[i + 2].x, v[i + 2].y, {v[i].r, v[i].g, v[i].b, v[i].a}, v[i].s, v[i].t});
		return out;
	}
};

TEST_F(GuiDevOverlayDraw, BarsFillAndPruning)
{
	gui_widget root(nullptr, 0);
	root.set_bounds(0, 0, 200, 100);
	auto* inside = new gui_widget(&root, 0);
	inside->set_bounds(10, 10, 50, 50);
	auto* outside = new gui_widget(&root, 0);
	outside->set_bounds(300, 10, 340, 50);
	auto* below_outside = new gui_widget(outside, 0);
	below_outside->set_bounds(300, 10, 320, 30);
	const int clip[4] = {0, 0, 200, 100};

	// Selected root: four 3-pixel cyan bars in order, then the tint; the clipped-out subtree is skipped.
	std::vector<quad> q = draw(&root, &root, nullptr, 0, clip);
	ASSERT_EQ(q.size(), 5u + 4u) << "the root's five quads and the visible child's four";
	const float bars[4][4] = {{0, 0, 200, 3}, {0, 97, 200, 100}, {0, 3, 3, 97}, {197, 3, 200, 97}};
	for (int i = 0; i < 4; ++i)
	{
		EXPECT_EQ((std::vector<float>{q[i].l, q[i].b, q[i].r, q[i].t}),
			(std::vector<float>(bars[i], bars[i] + 4)))
			<< "bar " << i;
		EXPECT_EQ((std::vector<float>(q[i].rgba, q[i].rgba + 4)), (std::vector<float>{0, 1, 0.8f, 1}));
	}
	EXPECT_EQ((std::vector<float>{q[4].l, q[4].b, q[4].r, q[4].t}), (std::vector<float>{0, 0, 200, 100}));
	EXPECT_EQ((std::vector<float>(q[4].rgba, q[4].rgba + 4)), (std::vector<float>{0, 1, 0.8f, 0.1f}));
	for (const quad& k : q)
	{
		EXPECT_FLOAT_EQ(k.s, 0.125f);
		EXPECT_FLOAT_EQ(k.tc, 0.25f);
	}
	EXPECT_EQ((std::vector<float>(q[5].rgba, q[5].rgba + 4)), (std::vector<float>{0, 1, 0, 0.5f}));
	EXPECT_EQ(q[5].t - q[5].b, 0.0f) << "thickness 0: zero-width bars";

	// A clipped-out widget that is selected is still framed and filled; its clipped children go.
	q = draw(&root, outside, nullptr, 1, clip);
	ASSERT_EQ(q.size(), 4u + 4u + 5u);
	EXPECT_EQ(q[8].l, 300.0f);
	// Hovered below a clipped-out parent: the parent prunes it.
	q = draw(&root, nullptr, below_outside, 1, clip);
	EXPECT_EQ(q.size(), 8u);
	// Hovered and selected at once: yellow 4-pixel bars and the cyan tint.
	q = draw(inside, inside, inside, 0, clip);
	ASSERT_EQ(q.size(), 5u);
	EXPECT_EQ((std::vector<float>(q[0].rgba, q[0].rgba + 4)), (std::vector<float>{1, 1, 0, 1}));
	EXPECT_EQ(q[0].t - q[0].b, 4.0f);
	EXPECT_EQ((std::vector<float>(q[4].rgba, q[4].rgba + 4)), (std::vector<float>{0, 1, 0.8f, 0.1f}));
}

} // namespace
