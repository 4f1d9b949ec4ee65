// Streamed geometry on the real window under validation: immediate-mode batches longer than one
// chunk of g_vbo stay continuous across the chunk boundary, and every quad of a quad stream that
// needs two draws appears.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_environment.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_streams.h"
#include "core/OGL/OGL_sub_vbo.h"
#include "core/OGL/OGL_transform.h"
#include "core/OGL/OGL_viewport.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/gfx/Vulkan/gfx_vk_shader_module.h"
#include "core/gfx/Vulkan/vk_device_test.h"
#include "core/gfx/gfx_immediate.h"
#include "core/thread/UTL_runloop.h"
#include "core/ui/monitor_res.h"
#include "core/ui/wmgr.h"
#include "core/ui/wmgr_frame.h"
#include "core/ui/wmgr_prefs.h"
#include "core/ui/wmgr_vr.h"
#include "kit/main_window.h"
#include "kit/runloop_owner.h"
#include "kit/window_pixels.h"
#include "shaders/vk_quad_digest.h"
#include "shaders/vk_record_digest.h"

namespace {

// Fixture that opens a real window for each test and keeps its swapchain pass and pixel size. A
// test gets a shader built for that pass, draws one frame through draw_frame and then reads back
// single screen pixels.
class OGLStreamLavapipe : public skv_test::vk_window_test
{
protected:
	void SetUp() override
	{
		vk_window_test::SetUp();
		// Returning here leaves w and pass null. TearDown still runs, so it tests device before
		// touching anything.
		if (!device || HasFatalFailure())
			return;
		UTL_set_synthetic_monitor_environment(0, nullptr);
		// Read before the window is opened, so that TearDown removes the thread's context only if
		// it was not there beforehand.
		had_state = OGL_get_context() != nullptr;
		ASSERT_NO_FATAL_FAILURE(skv_test::open_main_window(device, runloop, w));
		pass = wmgr_window_get_swapchain_fbo(w).second;
		ASSERT_NE(pass, nullptr);
		OGL_environment_ubo_init();
		GFX_immediate_mode_init();
		OGL_immediate_reset_for_tests();
		width = int(w->m_swapchain_fbo->get_color_width());
		height = int(w->m_swapchain_fbo->get_color_height());
	}
	void TearDown() override
	{
		if (device)
		{
			// The GPU must have finished with the streamed buffers and pipelines before the resets
			// below release what they use.
			device->wait_idle();
			OGL_immediate_reset_for_tests();
			UTL_runloop_drain();
			OGL_environment_reset_for_tests();
			GFX_immediate_mode_shutdown();
			skv_test::close_all_windows();
			device->wait_idle();
			device->get_resource_pool()->clean_up();
			if (!had_state)
				OGL_cleanup_ctx_for_thread();
		}
		vk_window_test::TearDown();
	}

	// The coloured-shape module with pipelines for lines too.
	gfx_shader* line_and_triangle_shader()
	{
		static gfx_shader_module* s_module = nullptr;
		// The module pointer is static, so it outlives one test; coloured_shader has to run first
		// because the line pipelines below are added to that module.
		gfx_shader* shader = skv_test::coloured_shader(device, pass, "vk_record", k_vk_record_mapping_digest, s_module);
		gfx_graphics_pipeline_desc lines;
		// Plain line lists are enough, since immediate mode turns strips and loops into indexed
		// lists of segments.
		lines.set(gfx_graphics_pipeline_desc::f_primitive_type, gfx_prim_lines);
		lines.set(gfx_graphics_pipeline_desc::f_color_mask, gfx_color_mask_rgba);
		static_cast<gfx_vk_shader_module*>(s_module)->build_pipelines_SYNC(lines, pass, gfx_shader_specialization_info{});
		return shader;
	}

	// One frame in window pixels (y up) with shader bound, blending and culling off.
	void draw_frame(gfx_shader* shader, const std::function<void()>& draw)
	{
		wmgr_window_acquire_and_begin_render(w);
		// A failed assertion returns from this helper only; the calling test goes on to its pixel
		// checks.
		ASSERT_NE(device->get_active_command_buffer(), nullptr);
		glAllPushMatrix();
		// One unit is one pixel with the origin at the bottom left, so vertex coordinates and
		// expect_pixel coordinates agree.
		glProjOrthof(0, float(width), 0, float(height), -1, 1);
		OGL_LoadIdentity();
		GFX_set_blend_enabled(false);
		GFX_set_cull_enabled(false);
		GFX_bind_shader(shader, "test");
		draw();
		glAllPopMatrix();
		wmgr_window_end_render_and_present(w);
		device->mark_end_of_frame();
		// The frame is complete on the GPU before a test starts reading pixels.
		device->wait_idle();
	}

	void expect_pixel(int x, int y, uint32_t colour)
	{
		// Tests count y upwards while screen_pixel counts rows from the top: y = 0 becomes row
		// height - 1.
		const uint32_t got = skv_test::screen_pixel(w, x, height - 1 - y, colour);
		EXPECT_TRUE(skv_test::near_colour(got, colour)) << std::hex << got << " at " << std::dec << x << ", " << y;
	}

	// Sets the current colour that immediate mode copies into each vertex, so it has to be called
	// before the vertices are sent.
	void set_colour(float r, float g, float b)
	{
		OGL_context* gl = OGL_get_context();
		gl->imm_color[0] = r;
		gl->imm_color[1] = g;
		gl->imm_color[2] = b;
		gl->imm_color[3] = 1;
	}

	skv_test::driver_objects_kept kept;
	skv_test::runloop_owner runloop;
	bool had_state = false;
	skyvane_window* w = nullptr;
	gfx_render_pass* pass = nullptr;
	int width = 0, height = 0;
};

// The first chunk holds vertices 0 to 1023. The second must begin by repeating vertex 1023,
// otherwise the segment from 1023 to 1024 is lost and the middle stays black.
TEST_F(OGLStreamLavapipe, ALineStripHasNoGapWhereItCrossesTheChunkBoundary)
{
	gfx_shader* shader = line_and_triangle_shader();
	ASSERT_NE(shader, nullptr);
	// Zigzags at the left and right; the one segment from vertex 1023 to 1024 is the only
	// thing in the middle, and the second chunk draws it.
	const float mid_y = float(height / 2) + 0.5f;
	draw_frame(shader, [&] {
		set_colour(0, 1, 0);
		OGL_glBegin(OGL_LINE_STRIP);
		for (int i = 0; i < 2000; ++i)
		{
			const bool left = i <= 1023;
			// Even and odd vertices alternate between x = 10 and 30 on the left, and between width
			// - 30 and width - 10 on the right. Only 1023 and 1024 leave those bands, at 0.3 and
			// 0.7 of the width.
			const float x = i == 1023 ? float(width) * 0.3f
				: i == 1024			  ? float(width) * 0.7f
				: left				  ? 10.0f + float(i % 2) * 20.0f
									  : float(width) - 30.0f + float(i % 2) * 20.0f;
			const float y = i == 1023 || i == 1024 ? mid_y : 10.0f + float(i % 50) * 2.0f;
			OGL_Vertex2f(x, y);
		}
		OGL_glEnd();
	});
	expect_pixel(width / 2, height / 2, 0x00ff00);
	// 0.4 of the width also lies between the segment's ends at 0.3 and 0.7.
	expect_pixel(width * 2 / 5, height / 2, 0x00ff00);
	expect_pixel(width / 2, height / 2 + 10, 0);
}

TEST_F(OGLStreamLavapipe, AFanLongerThanAChunkFillsItsDisc)
{
	gfx_shader* shader = line_and_triangle_shader();
	ASSERT_NE(shader, nullptr);
	// With a third of the smaller side as radius, the outside probe at 1.2 r is still within the
	// window.
	const float cx = float(width) / 2, cy = float(height) / 2, r = float(std::min(width, height)) / 3;
	constexpr double k_pi = 3.14159265358979323846;
	draw_frame(shader, [&] {
		set_colour(1, 1, 0);
		OGL_glBegin(OGL_TRIANGLE_FAN);
		OGL_Vertex2f(cx, cy);
		for (int i = 0; i < 1499; ++i)
		{
			// Dividing by 1498 puts the last of the 1499 rim vertices at a full turn, on top of
			// the first, which closes the disc.
			const double a = 2 * k_pi * i / 1498;
			OGL_Vertex2f(cx + r * float(std::cos(a)), cy + r * float(std::sin(a)));
		}
		OGL_glEnd();
	});
	// The second chunk covers the last third of the turn.
	for (int deg = 0; deg < 360; deg += 30)
	{
		const double a = deg * k_pi / 180;
		// The first chunk ends at rim step 1022 of 1498, about 246 degrees, so the probes at 270,
		// 300 and 330 test the second. If that chunk fanned out from a rim vertex instead of the
		// repeated centre, the probe at 270 would fall outside its triangles.
		expect_pixel(int(cx + 0.6 * r * std::cos(a)), int(cy + 0.6 * r * std::sin(a)), 0xffff00);
	}
	expect_pixel(int(cx + 1.2 * r), int(cy), 0);
}

TEST_F(OGLStreamLavapipe, EveryQuadOfAStreamThatNeedsTwoDrawsAppears)
{
	static gfx_shader_module* s_module = nullptr;
	gfx_shader* shader = skv_test::coloured_shader(device, pass, "vk_quad", k_vk_quad_mapping_digest, s_module);
	ASSERT_NE(shader, nullptr);
	constexpr int k_columns = 50, k_rows = 30, k_cell = 6;
	ASSERT_GE(width, k_columns * k_cell);
	ASSERT_GE(height, k_rows * k_cell);
	draw_frame(shader, [&] {
		OGL_quad_stream quads;
		quads.begin();
		for (int i = 0; i < k_columns * k_rows; ++i)
		{
			// Quads are 4 pixels wide in cells of 6, leaving gaps of 2 so that a neighbour cannot
			// cover for a missing one. Quad 51 is column 1, row 1, and starts at (7, 7).
			const float x = float(i % k_columns * k_cell + 1), y = float(i / k_columns * k_cell + 1);
			// Four floats a corner, going round the quad from its lower left.
			const float q[16] = {x, y, 1, 0, x + 4, y, 1, 0, x + 4, y + 4, 1, 0, x, y + 4, 1, 0};
			quads.add_quad(q);
		}
		quads.end();
	});
	std::vector<int> missing;
	for (int i = 0; i < k_columns * k_rows && missing.size() < 3; ++i)
	{
		// Each miss waits for the screen: a few tell enough.
		const int x = i % k_columns * k_cell + 3, y = i / k_columns * k_cell + 3;
		// An offset of 3 into the cell is inside the quad, which spans 1 to 5.
		if (!skv_test::near_colour(skv_test::screen_pixel(w, x, height - 1 - y, 0xffff00), 0xffff00))
			missing.push_back(i);
	}
	// The message is evaluated only when the expectation fails, so missing[0] exists whenever it
	// is read.
	EXPECT_TRUE(missing.empty()) << "quad " << missing[0] << " missing";
	// The grid ends at y = 180; this point at y = 200 must stay background.
	expect_pixel(k_cell * k_columns / 2, k_cell * k_rows + 20, 0);
}

} // namespace
