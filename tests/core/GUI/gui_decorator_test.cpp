// Decorators on the recording device: which hooks the draw loop runs, what each kind records
// (rectangles, rounded boxes and their radius, the focus ring's alpha, colour masks and depth
// fans of the depth clips, the zoom's transform) and the focus ring's conditions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/GUI/gui_bindings.h"
#include "core/GUI/gui_decorator.h"
#include "core/GUI/gui_draw_loop.h"
#include "core/GUI/gui_widget.h"
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_offscreen.h"
#include "core/OGL/OGL_rounded_box.h"
#include "core/OGL/OGL_transform.h"
#include "core/gfx/gfx_command.h"
#include "core/ui/wmgr.h"
#include "kit/draw_log.h"
#include "kit/drawing_state.h"
#include "kit/gfx_fake.h"
#include "kit/gui_reset.h"

namespace {

void gdec_no_subscriptions(OGL_offscreen_category, OGL_offscreen_watcher, const char*, UTL_continuation_group*) {}

struct gdec_predicate : predicate_binding_provider
{
	gdec_predicate() : predicate_binding_provider(nullptr) {}
	float value = 0;
	float get_control_value(int) override { return value; }
	bool data_model_changed_since_last_frame() override { return false; }
};

struct gdec_colours : gui_color_provider
{
	colr_enum colour = 12;
	float alpha = 1;
	colr_enum get_color() override { return colour; }
	float get_alpha() override { return alpha; }
};

// Counts its hooks.
struct gdec_counting : gui_decorator
{
	using gui_decorator::gui_decorator;
	int before = 0, after = 0;
	void draw_before(OGL_draw_context*, float, const int*, const int*) override { ++before; }
	void draw_after(OGL_draw_context*, float, const int*, const int*) override { ++after; }
};

struct gdec_focusable : gui_widget
{
	using gui_widget::gui_widget;
	bool can_take_focus() override { return true; }
};

// One fan or strip the device drew: primitive and (x, y, z) or (x, y, s, t) per vertex.
struct gdec_draw
{
	uint32_t primitive;
	std::vector<float> v;
};

// The recording device and a draw context, the GUI reset around each test.
class GuiDecorators : public skv_test::gui_test
{
protected:
	skv_test::fake_device device;
	skv_test::fake_command_buffer cb{device.get_root_queue(), &device};
	bool device_current = (gfx_logical_device::set_tls_device(&device), device.streaming_alignment = 4, true);
	skv_test::drawing_state gl;
	OGL_offscreen_subscribe_fn old_subscriber = OGL_set_offscreen_subscriber(gdec_no_subscriptions);
	OGL_draw_context dc;
	gdec_focusable root{nullptr, 0};
	gdec_focusable* w = new gdec_focusable(&root, 0);
	const int box[4] = {100, 40, 300, 70};

	void SetUp() override
	{
		gui_test::SetUp();
		skv_test::start_recorded_drawing(device, cb, dc);
		w->set_bounds(box);
	}
	void TearDown() override
	{
		dc.vbo().reset();
		dc.stop_using_ctx();
		dc.vbo().reset();
		gui_test::TearDown();
		skv_test::stop_recorded_drawing(device, old_subscriber);
	}
	// Flushes what the context holds.
	void flush()
	{
		dc.stop_using_ctx();
		dc.start_using_ctx();
	}
	// The draw lines of one pass of the draw loop over w.
	std::vector<std::string> loop_draws(float opacity = 1.0f)
	{
		skv_test::draw_log log(&cb);
		// The log reads the whole command buffer: only what this pass added counts.
		const size_t earlier = log.lines_starting("draw").size();
		gui_draw_loop(&dc, w, opacity, nullptr, nullptr);
		flush();
		std::vector<std::string> lines = log.lines_starting("draw");
		lines.erase(lines.begin(), lines.begin() + std::ptrdiff_t(earlier));
		return lines;
	}
	// The alpha of the last colour the context recorded.
	float last_alpha() const
	{
		for (auto it = dc.commands().rbegin(); it != dc.commands().rend(); ++it)
			if (it->type == OGL_draw_context::cmd_color)
				return it->rgba[3];
		return -1;
	}
	// The vertices of the chunks the context holds (x, y, s, t).
	std::vector<float> pending_vertices()
	{
		std::vector<float> v;
		for (const OGL_sub_vbo::draw_call_t& c : dc.vbo().pending())
		{
			const auto* vf = reinterpret_cast<const float*>(uintptr_t(c.vertices.buffer + c.vertices.offset));
			v.insert(v.end(), vf, vf + 4 * c.vertex_count);
		}
		return v;
	}
	// Every non-indexed draw on the command buffer from record `from` on, with its vertices.
	std::vector<gdec_draw> device_draws(size_t from) const
	{
		std::vector<gdec_draw> out;
		gfx_vertex_format format{};
		gfx_memory_ref vertices{};
		for (size_t i = 0; i < cb.records.size(); ++i)
		{
			const uint8_t op = cb.records[i][0];
			if (op == gfx_op_bind_mesh)
			{
				const auto m = cb.record<gfx_command_bind_mesh>(i);
				format = m.format;
				vertices = m.vertices;
			}
			else if (op == gfx_op_bind_vertices)
			{
				const auto b = cb.record<gfx_command_bind_vertices>(i);
				format = b.format;
				vertices = b.vertices;
			}
			else if (op == gfx_op_draw && i >= from)
			{
				const auto d = cb.record<gfx_command_draw>(i);
				const size_t stride = format.stride() / sizeof(float);
				const auto* p = reinterpret_cast<const float*>(uintptr_t(vertices.buffer + vertices.offset));
				out.push_back({d.primitive, std::vector<float>(p + d.first_vertex * stride,
												p + (d.first_vertex + d.vertex_count) * stride)});
			}
		}
		return out;
	}
	// The colour-mask values recorded from record `from` on.
	std::vector<uint32_t> colour_masks(size_t from) const
	{
		std::vector<uint32_t> out;
		for (size_t i = from; i < cb.records.size(); ++i)
			if (cb.records[i][0] == gfx_op_color_mask)
				out.push_back(cb.record<gfx_command_set_color_mask>(i).value);
		return out;
	}
};

} // namespace

TEST_F(GuiDecorators, APredicateOfZeroSkipsBothHooks)
{
	gdec_predicate pred;
	auto* counting = new gdec_counting(w, &pred);
	auto* plain = new gdec_counting(w);
	w->add_decorator(counting);
	w->add_decorator(plain);
	w->add_decorator(new gui_decorator_rounded_solid_bkgnd(w, 5, 12, 1.0f, &pred));
	w->add_decorator(new gui_decorator_focus_ring(w, "focus_res_minor.png", &pred));
	EXPECT_TRUE(loop_draws().empty());
	EXPECT_EQ(counting->before + counting->after, 0);
	EXPECT_EQ(plain->before, 1);
	EXPECT_EQ(plain->after, 1);
	// Any value but 0 draws, NaN included.
	for (float v : {1.0f, -0.5f, std::numeric_limits<float>::quiet_NaN()})
	{
		pred.value = v;
		EXPECT_EQ(loop_draws().size(), 2u) << v;  // the rounded box and the ring
	}
	EXPECT_EQ(counting->before, 3);
	EXPECT_EQ(counting->after, 3);
}

TEST_F(GuiDecorators, SolidBackgroundsDrawOneQuadUnlessAlphaIsNegative)
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	struct
	{
		float alpha, opacity;
		bool provider;
		int quads;
		float drawn_alpha;
	} cases[] = {
		{0.5f, 0.5f, false, 1, 0.25f},
		{0.0f, 1.0f, false, 1, 0.0f},  // invisible, still drawn
		{-0.01f, 1.0f, false, 0, 0},
		{nan, 1.0f, false, 0, 0},
		{0.8f, 0.5f, true, 1, 0.4f},
		{-1.0f, 0.5f, true, 0, 0},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(std::to_string(c.alpha) + (c.provider ? " from a provider" : ""));
		gdec_colours colours;
		colours.alpha = c.alpha;
		gui_decorator_solid_bkgnd d = c.provider ? gui_decorator_solid_bkgnd(w, &colours)
												 : gui_decorator_solid_bkgnd(w, 12, c.alpha);
		skv_test::draw_log log(&cb);
		const size_t earlier = log.lines_starting("draw").size();
		d.draw_before(&dc, c.opacity, box, box);
		d.draw_after(&dc, c.opacity, box, box);
		if (c.quads)
		{
			EXPECT_FLOAT_EQ(last_alpha(), c.drawn_alpha);
		}
		flush();
		const std::vector<std::string> draws = log.lines_starting("draw");
		ASSERT_EQ((int)(draws.size() - earlier), c.quads);
		if (c.quads)
		{
			EXPECT_NE(draws.back().find(" n4 [100 40 300 70]"), std::string::npos) << draws.back();
		}
	}
}

TEST_F(GuiDecorators, RoundedBackgroundRadiusStaysWithinHalfTheSmallerSide)
{
	struct
	{
		int radius, w, h, drawn;
	} cases[] = {
		{40, 200, 30, 15},
		{40, 30, 200, 15},
		{10, 200, 30, 10},
		{-5, 200, 30, 0},
		{40, 200, 31, 15},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(std::to_string(c.radius) + " on " + std::to_string(c.w) + " x " + std::to_string(c.h));
		const int b[4] = {10, 10, 10 + c.w, 10 + c.h};
		gui_decorator_rounded_solid_bkgnd d(w, c.radius, 12, 1.0f, nullptr);
		d.draw_before(&dc, 1.0f, b, b);
		const std::vector<float> v = pending_vertices();
		ASSERT_EQ(v.size(), size_t(4 * k_ogl_rounded_points));
		float expected[2 * k_ogl_rounded_points];
		OGL_rounded_box_points(b, c.drawn, expected);
		for (int i = 0; i < k_ogl_rounded_points; ++i)
		{
			EXPECT_FLOAT_EQ(v[4 * i], expected[2 * i]) << i;
			EXPECT_FLOAT_EQ(v[4 * i + 1], expected[2 * i + 1]) << i;
		}
		flush();
	}
	// Negative and NaN alphas draw nothing here too.
	for (float alpha : {-0.5f, std::numeric_limits<float>::quiet_NaN()})
	{
		gui_decorator_rounded_solid_bkgnd d(w, 5, 12, alpha, nullptr);
		d.draw_before(&dc, 1.0f, box, box);
		EXPECT_TRUE(pending_vertices().empty()) << alpha;
	}
}

TEST_F(GuiDecorators, FocusRingFollowsFocusAndIgnoresOpacity)
{
	gui_commander::set_root(&root);
	gui_decorator_focus_ring ring(w, "focus_res_minor.png", false);
	EXPECT_FALSE(ring.wants_drawn());
	ASSERT_TRUE(w->try_take_focus());
	EXPECT_TRUE(ring.wants_drawn());
	// A focused child takes it off the ring's widget.
	auto* child = new gdec_focusable(w, 0);
	ASSERT_TRUE(child->try_take_focus());
	EXPECT_FALSE(ring.wants_drawn());
	EXPECT_TRUE(gui_decorator_focus_ring(w, "focus_res_minor.png", true).wants_drawn());
	gdec_predicate pred;
	EXPECT_FALSE(gui_decorator_focus_ring(w, "focus_res_minor.png", &pred).wants_drawn());
	pred.value = 1;
	EXPECT_TRUE(gui_decorator_focus_ring(w, "focus_res_minor.png", &pred).wants_drawn());

	// Drawn after the content at alpha 1 on a half-transparent widget, over the bounds grown
	// by 2 and kept on the desktop.
	w->add_decorator(new gui_decorator_focus_ring(w, "focus_res_minor.png", true));
	w->set_opacity(0.5f);
	skv_test::draw_log log(&cb);
	gui_draw_loop(&dc, w, 1.0f, nullptr, nullptr);
	EXPECT_FLOAT_EQ(last_alpha(), 1.0f);
	int desk[4], ring_box[4];
	wmgr_get_global_desktop_with_popouts(desk);
	gui_focus_ring_rect(box, 2, ring_box);
	const std::vector<float> drawn = pending_vertices();
	ASSERT_EQ(drawn.size(), 64u);
	flush();
	// The ring's cell spans the rectangle, whose edges are the box's grown by 2 and kept on the
	// desktop (the drawn quad adds the image's padding, none here).
	EXPECT_FLOAT_EQ(drawn[0], (float)std::max(box[0] - 2, desk[0]));
	EXPECT_FLOAT_EQ(drawn[1], (float)std::max(box[1] - 2, desk[1]));
	EXPECT_FLOAT_EQ(drawn[0], (float)ring_box[0]);
	EXPECT_EQ(log.lines_starting("draw").size(), 1u);
	// No image: nothing.
	gui_decorator_focus_ring blank(w, "", true);
	blank.draw_after(&dc, 1.0f, box, box);
	EXPECT_TRUE(pending_vertices().empty());
}

TEST_F(GuiDecorators, ZoomScalesAboutTheCentreAndPutsTheTransformBack)
{
	gui_decorator_zoom zoom(w);
	EXPECT_FLOAT_EQ(zoom.get_zoom(), 1.0f);
	struct
	{
		float set, stored;
	} cases[] = {{2.0f, 2.0f}, {-1.0f, 0.0f}, {0.0f, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.set);
		zoom.set_zoom(c.set);
		EXPECT_EQ(zoom.get_zoom(), c.stored);
		OGL_LoadIdentity();
		OGL_Translatef(5, 7, 0);
		const double before[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 7, 0, 1};
		// Centre (200, 55): x' = 5 + 200 + z (x - 200).
		zoom.draw_before(&dc, 1.0f, box, box);
		const double* mv = OGL_get_context()->modelview;
		EXPECT_DOUBLE_EQ(mv[0], c.stored);
		EXPECT_DOUBLE_EQ(mv[5], c.stored);
		EXPECT_DOUBLE_EQ(mv[10], 1.0);
		EXPECT_DOUBLE_EQ(mv[12], 5 + 200 - c.stored * 200);
		EXPECT_DOUBLE_EQ(mv[13], 7 + 55 - c.stored * 55);
		zoom.draw_after(&dc, 1.0f, box, box);
		for (int i = 0; i < 16; ++i)
			EXPECT_DOUBLE_EQ(OGL_get_context()->modelview[i], before[i]) << i;
	}
	OGL_LoadIdentity();
}

TEST_F(GuiDecorators, ClippedCornersWriteFourFansIntoTheDepthBuffer)
{
	gui_decorator_clipped_roundrect clip(w, 12.0f);
	const size_t from = cb.records.size();
	clip.draw_before(&dc, 1.0f, box, box);
	EXPECT_EQ(dc.depth_testing(), 1);
	EXPECT_EQ(colour_masks(from), (std::vector<uint32_t>{0, 15}));
	const std::vector<gdec_draw> fans = device_draws(from);
	ASSERT_EQ(fans.size(), 4u);
	// Bottom-left, top-left, top-right, bottom-right; inward directions.
	const float cx[4] = {100, 100, 300, 300}, cy[4] = {40, 70, 70, 40};
	const float dx[4] = {1, 1, -1, -1}, dy[4] = {1, -1, -1, 1};
	for (int k = 0; k < 4; ++k)
	{
		SCOPED_TRACE(k);
		EXPECT_EQ(fans[k].primitive, (uint32_t)gfx_prim_triangle_fan);
		const std::vector<float>& v = fans[k].v;
		ASSERT_EQ(v.size(), 33u);
		EXPECT_FLOAT_EQ(v[0], cx[k]);
		EXPECT_FLOAT_EQ(v[1], cy[k]);
		const float ox = cx[k] + dx[k] * 12, oy = cy[k] + dy[k] * 12;
		for (int i = 1; i < 11; ++i)
		{
			EXPECT_FLOAT_EQ(v[3 * i + 2], 1.0f);
			EXPECT_NEAR(std::hypot(v[3 * i] - ox, v[3 * i + 1] - oy), 12.0f, 1e-3f) << i;
		}
		// The arc runs from the edge point on one side to the one on the other: 0 to 90 degrees
		// when dx dy > 0, else back from 90 to 0.
		const bool rising = dx[k] * dy[k] > 0;
		const float ax = cx[k], ay = cy[k] + dy[k] * 12, bx = cx[k] + dx[k] * 12, by = cy[k];
		EXPECT_NEAR(v[3], rising ? ax : bx, 1e-3f);
		EXPECT_NEAR(v[4], rising ? ay : by, 1e-3f);
		EXPECT_NEAR(v[30], rising ? bx : ax, 1e-3f);
		EXPECT_NEAR(v[31], rising ? by : ay, 1e-3f);
	}
	clip.draw_after(&dc, 1.0f, box, box);
	EXPECT_EQ(dc.depth_testing(), 0);
}

TEST_F(GuiDecorators, DepthFrameMasksAlphaWhileWritingTheFrame)
{
	gui_decorator_depth_frame frame(w, "focus_res_minor.png", "scrollbar_v.png");
	const size_t from = cb.records.size();
	frame.draw_before(&dc, 0.5f, box, box);
	EXPECT_EQ(colour_masks(from), (std::vector<uint32_t>{7, 15}));
	EXPECT_EQ(dc.depth_testing(), 1);
	// The frame went to the device at once, between the two masks.
	size_t mask7 = 0, mask15 = 0, draw = 0;
	for (size_t i = from; i < cb.records.size(); ++i)
	{
		const uint8_t op = cb.records[i][0];
		if (op == gfx_op_color_mask)
			(cb.record<gfx_command_set_color_mask>(i).value == 7 ? mask7 : mask15) = i;
		else if (op == gfx_op_draw_indexed && !draw)
			draw = i;
	}
	EXPECT_LT(mask7, draw);
	EXPECT_LT(draw, mask15);
	frame.draw_after(&dc, 0.5f, box, box);
	EXPECT_EQ(dc.depth_testing(), 0);
	EXPECT_EQ(pending_vertices().size(), 64u);  // the overlay, at the widget's opacity
	EXPECT_FLOAT_EQ(last_alpha(), 0.5f);
}

TEST_F(GuiDecorators, TextureBackgroundsAndOverlaysDrawInTheirHook)
{
	// Without an image name nothing is drawn (nor reported missing).
	gui_decorator_tex_bkgnd no_under(w, "", 1.0f, 3, 3);
	gui_decorator_tex_overlay no_over(w, "", 1.0f, 3, 3);
	gui_decorator_depth_frame no_frame(w, "", "");
	no_under.draw_before(&dc, 1.0f, box, box);
	no_over.draw_after(&dc, 1.0f, box, box);
	no_frame.draw_before(&dc, 1.0f, box, box);
	no_frame.draw_after(&dc, 1.0f, box, box);
	EXPECT_TRUE(pending_vertices().empty());
	gui_decorator_tex_bkgnd under(w, "scrollbar_v.png", 0.5f, 3, 3);
	gui_decorator_tex_overlay over(w, "scrollbar_v.png", 0.5f, 3, 3);
	under.draw_after(&dc, 1.0f, box, box);
	over.draw_before(&dc, 1.0f, box, box);
	EXPECT_TRUE(pending_vertices().empty());
	skv_test::draw_log log(&cb);
	const size_t earlier = log.lines_starting("draw").size();
	under.draw_before(&dc, 0.5f, box, box);
	EXPECT_FLOAT_EQ(last_alpha(), 0.25f);
	over.draw_after(&dc, 1.0f, box, box);
	EXPECT_FLOAT_EQ(last_alpha(), 0.5f);
	flush();
	EXPECT_EQ(log.lines_starting("draw").size() - earlier, 2u);
}

TEST_F(GuiDecorators, SolidFloatingWindowIsAnOpaqueRoundedPanel)
{
	gui_decorator_solid_floating_window panel(w);
	EXPECT_TRUE(panel.wants_drawn());
	panel.draw_before(&dc, 0.3f, box, box);
	EXPECT_FLOAT_EQ(last_alpha(), 1.0f);
	const std::vector<float> v = pending_vertices();
	ASSERT_EQ(v.size(), size_t(4 * k_ogl_rounded_points));
	float expected[2 * k_ogl_rounded_points];
	OGL_rounded_box_points(box, 8, expected);
	for (int i = 0; i < k_ogl_rounded_points; ++i)
	{
		EXPECT_FLOAT_EQ(v[4 * i], expected[2 * i]) << i;
		EXPECT_FLOAT_EQ(v[4 * i + 1], expected[2 * i + 1]) << i;
	}
	panel.draw_after(&dc, 0.3f, box, box);
	EXPECT_EQ(pending_vertices().size(), v.size());
}
