// The legacy drawing states, the panel primitives and the drop shadow on the real window under
// validation, their pipelines built the way start-up builds them: through the offscreen pass
// registry on the pool.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_draw.h"
#include "core/OGL/OGL_environment.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_sub_vbo.h"
#include "core/OGL/OGL_transform.h"
#include "core/TEX/tman.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/gfx/Vulkan/gfx_vk_shader_module.h"
#include "core/gfx/gfx_immediate.h"
#include "core/thread/UTL_drain.h"
#include "core/thread/UTL_runloop.h"
#include "core/thread/UTL_threadpool.h"
#include "core/types/program_info.h"
#include "core/ui/monitor_res.h"
#include "core/ui/rp_watch.h"
#include "core/ui/wmgr.h"
#include "core/ui/wmgr_frame.h"
#include "core/ui/wmgr_prefs.h"
#include "core/ui/wmgr_vr.h"
#include "core/gfx/Vulkan/vk_device_test.h"
#include "kit/frame_loop.h"
#include "kit/main_window.h"
#include "kit/own_threadpool.h"
#include "kit/pool_build.h"
#include "kit/runloop_owner.h"
#include "kit/window_pixels.h"

namespace {

using skv_test::near_colour;
using skv_test::screen_pixel;

// Draws every 2D legacy state, a textured quad, a clipped rectangle and a drop shadow into a real
// window under Vulkan, then reads pixels back and compares them with computed colours. The fixture
// installs the offscreen subscriber and starts the thread pool before the window opens, so that
// the pipeline builds can go through the pass registry and run on that pool. The test opens the
// window, builds the pipelines, draws one frame, waits for the device and only then samples.
// Teardown follows a fixed order, because buffers, pipelines and modules depend on one another.
class OglLegacyLavapipe : public skv_test::vk_window_test
{
protected:
	void SetUp() override
	{
		vk_window_test::SetUp();
		if (!device || HasFatalFailure())
			return;
		UTL_set_synthetic_monitor_environment(0, nullptr);
		// Remembered so that teardown cleans up this thread's context only if it did not exist at
		// this point.
		had_state = OGL_get_context() != nullptr;
		m_saved = OGL_set_offscreen_subscriber(&subscribe_to_offscreen_category);
		pool.start();
	}
	void TearDown() override
	{
		if (device)
		{
			OGL_immediate_reset_for_tests();
			g_vbo.reset();
			skv_test::close_all_windows();
			// The streaming sets and buffers go first, the modules (and their layouts) after them.
			gfx_shader_module* modules[] = {OGL_legacy_2d_module(), OGL_legacy_3d_module(), OGL_drop_shadow_module()};
			// An extra reference keeps each module alive through the two resets below, so that its
			// Vulkan objects can still be released by hand once the device is idle.
			for (gfx_shader_module* m : modules)
				if (m)
					m->retain();
			OGL_draw_reset_for_tests();
			OGL_legacy_shader_reset_for_tests();
			// The GPU must be done with the frame before the pool clean-up and the module releases
			// destroy what its commands use.
			device->wait_idle();
			device->get_resource_pool()->clean_up();
			UTL_runloop_drain();
			for (gfx_shader_module* m : modules)
				if (m)
				{
					static_cast<gfx_vk_shader_module*>(m)->release_vulkan_objects();
					m->release();
					// The first release pays back the retain above. The 2D and 3D modules hold one
					// more reference that the test has to drop, while the drop shadow module,
					// modules[2], gets just the one release.
					if (m != modules[2])
						m->release();
				}
			device->get_resource_pool()->clean_up();
			if (!had_state)
				OGL_cleanup_ctx_for_thread();
		}
		OGL_set_offscreen_subscriber(m_saved);
		rp_watch_reset_for_tests();
		pool.stop();
		vk_window_test::TearDown();
	}

	// Start-up's builds for the window's pass, on the pool.
	void build_everything()
	{
		skv_test::build_on_pool([](UTL_continuation_group* group) {
			OGL_legacy_shader_init(group);
			OGL_drop_shadow_init_shader(group);
		});
	}

	// Sets the drawing colour in both places that hold it, the context's immediate colour and
	// vertex attribute 2, so that the two cannot disagree.
	static void colour(float r, float g, float b, float a)
	{
		OGL_context* ctx = OGL_get_context();
		ctx->imm_color[0] = r;
		ctx->imm_color[1] = g;
		ctx->imm_color[2] = b;
		ctx->imm_color[3] = a;
		OGL_VertexAttrib4f(2, r, g, b, a);
	}

	bool had_state = false;
	OGL_offscreen_subscribe_fn m_saved = nullptr;
	skv_test::own_threadpool pool;
};

// The shapes are spread out so that no sample sees a neighbour: state cells from x = 20, the
// textured quad at 300..340, the clipped rectangle at 400..440 and the shadow's field at 500..800.
// The window has to be at least 800 by 300 pixels to show all of it.
TEST_F(OglLegacyLavapipe, StatesPanelsClipPlanesAndTheShadowDrawOnTheWindow)
{
	skv_test::driver_objects_kept kept;
	skv_test::runloop_owner runloop;
	skyvane_window* w = nullptr;
	ASSERT_NO_FATAL_FAILURE(skv_test::open_main_window(device, runloop, w));
	build_everything();
	// What the window's one ui pass compiled of the 640 and 704 descriptions asked for.
	RecordProperty("legacy_flat_pipelines", int(OGL_legacy_2d_module()->get_pipeline_count(nullptr)));
	// Read before the first draw, so both counts cover just what the start-up builds produced.
	RecordProperty("legacy_depth_pipelines", int(OGL_legacy_3d_module()->get_pipeline_count(nullptr)));
	OGL_environment_ubo_init();
	GFX_immediate_mode_init();

	// The white image the texture manager ships, loaded on its own.
	const std::string white_path = std::string(UTL_program_info::image_folder) + "white.png";
	tman_load_texture_request request;
	request.path = &white_path;
	request.filter = 0x02002802;
	TEX_obj* white = tman.load_texture_obj(request);
	ASSERT_NE(white, nullptr);
	ASSERT_EQ(white->load_now_sync(), 1);
	device->wait_idle();

	const int width = int(w->m_swapchain_fbo->get_color_width()), height = int(w->m_swapchain_fbo->get_color_height());
	const colr_class::rgb teal = colr.get(23);
	struct cell
	{
		const OGL_legacy_shader_2d* state;
		unsigned mode;
		int x, y;
	};
	std::vector<cell> cells;
	int row = 0;
	// One row per state and one column per primitive mode, on a 30 pixel grid. The second mode of
	// the third state lands at x = 20 + 30 * 1 = 50, y = 20 + 30 * 2 = 80. A state that takes
	// lines and triangles fills four columns.
	for (const OGL_legacy_shader_2d* s = OGL_legacy_shader_2d::s_shaders; s; s = s->next, ++row)
	{
		std::vector<unsigned> modes;
		if (s->primitive_set == ogl_prims_points)
			modes = {OGL_POINTS};
		if (s->primitive_set == ogl_prims_lines || s->primitive_set == ogl_prims_lines_and_triangles)
			modes.insert(modes.end(), {OGL_LINES, OGL_LINE_STRIP});
		if (s->primitive_set == ogl_prims_triangles || s->primitive_set == ogl_prims_lines_and_triangles)
			modes.insert(modes.end(), {OGL_TRIANGLES, OGL_TRIANGLE_STRIP});
		for (size_t k = 0; k < modes.size(); ++k)
			cells.push_back({s, modes[k], 20 + 30 * int(k), 20 + 30 * row});
	}

	{
		wmgr_window_acquire_and_begin_render(w);
		glAllPushMatrix();
		// One unit is one pixel with y pointing up, so the coordinates below are pixel positions
		// counted from the bottom left.
		glProjOrthof(0, float(width), 0, float(height), -1, 1);
		OGL_LoadIdentity();
		GFX_set_point_size(4);
		for (const cell& c : cells)
		{
			(*c.state)();
			// A textured state gets the white image on each of its units, which should leave the
			// vertex colour as it is, so one expected teal serves textured and untextured states
			// alike.
			if (c.state->texture_units > 0)
			{
				gfx_object_handle<gfx_bindable_image> image = white->get_bindable();
				for (uint32_t u = 0; u < c.state->texture_units; ++u)
					GFX_bind_texture(image.get(), u);
			}
			colour(teal.r, teal.g, teal.b, 1.0f);
			const float x = float(c.x), y = float(c.y);
			OGL_glBegin(c.mode);
			switch (c.mode)
			{
			// The cell is sampled at pixel (x + 10, y + 10), whose centre is at +10.5. A point of
			// size 4 there covers +8.5 to +12.5 and so contains it.
			case OGL_POINTS: OGL_Vertex2f(x + 10.5f, y + 10.5f); break;
			case OGL_LINES:
			case OGL_LINE_STRIP:
				// The half pixel puts the line through the centres of the sampled pixel row; on a
				// whole number it would run along the border between two rows.
				OGL_Vertex2f(x + 2, y + 10.5f);
				OGL_Vertex2f(x + 19, y + 10.5f);
				break;
			// Clockwise with y up, as the panels wind: the front faces.
			case OGL_TRIANGLES:
				OGL_Vertex2f(x, y);
				OGL_Vertex2f(x, y + 20);
				OGL_Vertex2f(x + 20, y + 20);
				OGL_Vertex2f(x, y);
				OGL_Vertex2f(x + 20, y + 20);
				OGL_Vertex2f(x + 20, y);
				break;
			default:
				OGL_Vertex2f(x, y);
				OGL_Vertex2f(x, y + 20);
				OGL_Vertex2f(x + 20, y);
				OGL_Vertex2f(x + 20, y + 20);
				break;
			}
			OGL_glEnd();
		}

		// The shipped white image on a textured quad.
		PNL_2dquad(white->get_index(), 0, 1.0f, 300, 20, 0, 0, 300, 60, 0, 1, 340, 60, 1, 1, 340, 20, 1, 0, 0,
			al_none);

		// A plane x >= 420 keeps the right half of a quad over 400..440.
		float plane[4] = {1, 0, 0, -420}, open[4] = {0, 0, 0, 1};
		// A point is kept while a*x + b*y + c*z + d is not negative. The open plane gives 1
		// everywhere and cuts nothing, which leaves the first plane to decide: x = 410 gives -10
		// and is clipped, x = 430 gives 10 and stays.
		float* planes[4] = {plane, open, open, open};
		OGL_set_legacy2d_clip_planes(planes);
		PNL_fillrect(23, 1.0f, 400, 20, 40, 40);
		OGL_set_legacy2d_clip_planes(nullptr);

		// A shadow over a white field fades from its middle to nothing.
		PNL_fillrect(0, 1.0f, 500, 100, 300, 200);
		OGL_drop_shadow(580, 160, 140, 80, 0, 10);

		glAllPopMatrix();
		wmgr_window_end_render_and_present(w);
		device->mark_end_of_frame();
	}
	device->wait_idle();

	// Screen rows count from the top while the drawing counts from the bottom, so y = 0 maps to
	// row height - 1.
	auto at = [&](int x, int y, uint32_t expected) { return screen_pixel(w, x, height - 1 - y, expected); };
	const uint32_t teal_px = 0x0081b3;
	for (const cell& c : cells)
	{
		const uint32_t got = at(c.x + 10, c.y + 10, teal_px);
		EXPECT_TRUE(near_colour(got, teal_px)) << std::hex << got << std::dec << " state row " << (c.y - 20) / 30
											  << " mode " << c.mode;
	}
	const colr_class::rgba white_entry = colr.resolve(0, 1.0f);
	// Packs the palette entry as 0xRRGGBB, rounding each channel to the nearest of 255 steps.
	const uint32_t quad_px = (uint32_t(white_entry.r * 255 + 0.5f) << 16) | (uint32_t(white_entry.g * 255 + 0.5f) << 8) |
		uint32_t(white_entry.b * 255 + 0.5f);
	EXPECT_TRUE(near_colour(at(320, 40, quad_px), quad_px)) << std::hex << at(320, 40, quad_px);
	EXPECT_TRUE(near_colour(at(410, 40, 0), 0)) << "clipped half";
	EXPECT_TRUE(near_colour(at(430, 40, teal_px), teal_px)) << "kept half";

	const colr_class::rgba field = colr.resolve(0, 1.0f);
	const int field_px = int(field.r * 255 + 0.5f);
	const int middle = int(at(650, 200, 0) >> 16 & 0xff);
	// Field and shadow are both grey, so the red channel is enough. The samples lie at the shadow
	// rectangle's centre, 15 pixels left of its edge and 29 pixels left of it; the last, x = 551,
	// is still inside the field that starts at 500.
	const int edge = int(at(580 - 15, 200, 0) >> 16 & 0xff);
	const int outside = int(at(580 - 29, 200, uint32_t(field_px) << 16) >> 16 & 0xff);
	// Blending happens on the stored values, or on linear ones where the target encodes sRGB.
	const uint8_t format = wmgr_window_get_swapchain_fbo(w).second->get_rendering_pipeline_info().format(0);
	// Black at 0.6 opacity leaves 0.4 of the field. For a field of 255 that is 102 when the target
	// blends stored values, and about 170 when it blends linear ones and encodes the result as
	// sRGB.
	const float left_of_field = 0.4f * float(field_px) / 255.0f;
	const float shown = OGL_legacy_classify_target(format).gamma
		? (left_of_field <= 0.0031308f ? 12.92f * left_of_field : 1.055f * std::pow(left_of_field, 1.0f / 2.4f) - 0.055f)
		: left_of_field;
	EXPECT_NEAR(middle, int(shown * 255.0f + 0.5f), 3) << "the shadow's full 0.6 black";
	EXPECT_GT(edge, middle) << "fading";
	EXPECT_LT(edge, outside);
	EXPECT_NEAR(outside, field_px, 3);

	white->release();
	OGL_environment_reset_for_tests();
	device->wait_idle();
	UTL_runloop_drain();
	GFX_immediate_mode_shutdown();
}

} // namespace
