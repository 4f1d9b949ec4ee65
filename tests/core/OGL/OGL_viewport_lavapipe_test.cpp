// Scissors and the environment block on the real window under validation: a full-window quad
// after a pixel scissor colours only the scissored pixels, and a module reading the environment
// block sees the light storage scale.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_environment.h"
#include "core/OGL/OGL_transform.h"
#include "core/OGL/OGL_viewport.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/gfx/Vulkan/gfx_vk_shader_module.h"
#include "core/gfx/Vulkan/vk_device_test.h"
#include "core/gfx/gfx_framebuffer_attachment.h"
#include "core/gfx/gfx_immediate.h"
#include "core/thread/UTL_runloop.h"
#include "core/types/UTL_stat.h"
#include "core/ui/monitor_res.h"
#include "core/ui/wmgr.h"
#include "core/ui/wmgr_frame.h"
#include "core/ui/wmgr_prefs.h"
#include "core/ui/wmgr_vr.h"
#include "kit/main_window.h"
#include "kit/runloop_owner.h"
#include "kit/window_pixels.h"
#include "shaders/vk_environment_digest.h"
#include "shaders/vk_record_digest.h"

namespace {

// The main window with one presented frame, the environment block's buffer and a full-window
// cyan quad to draw with a module of the test.
class OGLPixelStateLavapipe : public skv_test::vk_window_test
{
protected:
	void SetUp() override
	{
		vk_window_test::SetUp();
		if (!device || HasFatalFailure())
			return;
		UTL_set_synthetic_monitor_environment(0, nullptr);
		had_state = OGL_get_context() != nullptr;
		ASSERT_NO_FATAL_FAILURE(skv_test::open_main_window(device, runloop, w));
		pass = wmgr_window_get_swapchain_fbo(w).second;
		ASSERT_NE(pass, nullptr);
		OGL_environment_ubo_init();
		GFX_immediate_mode_init();
		width = int(w->m_swapchain_fbo->get_color_width());
		height = int(w->m_swapchain_fbo->get_color_height());
		const float v[4][7] = {{0, 0, 0, 0, 1, 1, 1}, {float(width), 0, 0, 0, 1, 1, 1},
			{float(width), float(height), 0, 0, 1, 1, 1}, {0, float(height), 0, 0, 1, 1, 1}};
		quad = device->create_buffer(sizeof(v), gfx_buffer_usage_vertex, 0, "quad", gfx_allocation_device);
		std::memcpy(quad->begin_specify(), v, sizeof(v));
		quad->end_specify();
	}
	void TearDown() override
	{
		if (device)
		{
			quad = nullptr;
			device->wait_idle();
			UTL_runloop_drain();
			OGL_environment_reset_for_tests();
			GFX_immediate_mode_shutdown();
			skv_test::close_all_windows();
			device->wait_idle();
			device->get_resource_pool()->clean_up();
			// The window made the main thread's drawing state; this test leaves none behind.
			if (!had_state)
				OGL_cleanup_ctx_for_thread();
		}
		vk_window_test::TearDown();
	}

	gfx_shader* shader_of(const char* name, const std::array<unsigned char, 16>& digest, gfx_shader_module*& module)
	{
		return skv_test::coloured_shader(device, pass, name, digest, module);
	}

	// One frame: the window's pixel projection, what before() sets, the quad.
	template <class F>
	void draw_frame(gfx_shader* shader, F before)
	{
		wmgr_window_acquire_and_begin_render(w);
		gfx_command_buffer* cb = device->get_active_command_buffer();
		ASSERT_NE(cb, nullptr);
		glAllPushMatrix();
		glProjOrthof(0, float(width), 0, float(height), -1, 1);
		OGL_LoadIdentity();
		before();
		skv_test::draw_coloured(cb, shader, quad->fetch_ref(), gfx_prim_quads, 4);
		OGL_scissors_end();
		glAllPopMatrix();
		wmgr_window_end_render_and_present(w);
		device->mark_end_of_frame();
		device->wait_idle();
	}

	// Window point with y up, read from the screen with y down.
	void expect_pixel(int x, int y, uint32_t colour)
	{
		const uint32_t got = skv_test::screen_pixel(w, x, height - 1 - y, colour);
		EXPECT_TRUE(skv_test::near_colour(got, colour)) << std::hex << got << " at " << std::dec << x << ", " << y;
	}

	skv_test::driver_objects_kept kept;
	skv_test::runloop_owner runloop;
	bool had_state = false;
	skyvane_window* w = nullptr;
	gfx_render_pass* pass = nullptr;
	gfx_object_handle<gfx_buffer_static> quad;
	int width = 0, height = 0;
};

TEST_F(OGLPixelStateLavapipe, AFullWindowQuadColoursOnlyTheScissoredPixels)
{
	static gfx_shader_module* s_module = nullptr;
	gfx_shader* shader = shader_of("vk_record", k_vk_record_mapping_digest, s_module);
	ASSERT_NE(shader, nullptr);
	draw_frame(shader, [] { OGL_scissors_pix(100.5f, 50, 199.5f, 100); });

	const uint32_t cyan = 0x00ffff;
	const struct
	{
		int x, y;
		uint32_t colour;
	} points[] = {
		{101, 51, cyan}, {298, 148, cyan}, {200, 100, cyan},  // inside, near the corners
		{98, 100, 0}, {302, 100, 0}, {200, 48, 0}, {200, 152, 0},  // just outside each edge
		{10, 10, 0}, {width - 10, height - 10, 0},
	};
	for (const auto& p : points)
		expect_pixel(p.x, p.y, p.colour);
}

TEST_F(OGLPixelStateLavapipe, AModuleReadsTheLightStorageScaleFromTheEnvironmentBlock)
{
	UTL_stat* scale = UTL_stat::find("photometric/light_storage_scale");
	ASSERT_NE(scale, nullptr);
	static gfx_shader_module* s_module = nullptr;
	gfx_shader* shader = shader_of("vk_environment", k_vk_environment_mapping_digest, s_module);
	ASSERT_NE(shader, nullptr);
	const float saved = scale->m_value;
	scale->m_value = 4.0f;
	draw_frame(shader, [] { OGL_environment_flush(); });
	scale->m_value = saved;

	// red = 4 / 4, green = 1 / 4, as the window's format stores them.
	const gfx_render_surface_format format =
		w->m_swapchain_fbo->get_texture_object_for_color_layer(0)->get_desc().format;
	using f = gfx_render_surface_format;
	const bool srgb = format == f::sbgra8 || format == f::srgba8 || format == f::bridge_srgba;
	const double green = srgb ? 1.055 * std::pow(0.25, 1.0 / 2.4) - 0.055 : 0.25;
	expect_pixel(width / 2, height / 2, 0xff0000u | uint32_t(std::lround(green * 255.0)) << 8);
}

} // namespace
