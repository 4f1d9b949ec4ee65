// The drawing state's transform on the real window under validation: an orthographic projection
// over the window and a modelview translation put a quad of the test module where 2D drawing
// expects it, y up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_environment.h"
#include "core/OGL/OGL_transform.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/gfx/Vulkan/gfx_vk_shader_module.h"
#include "core/gfx/gfx_buffer_streaming.h"
#include "core/gfx/gfx_immediate.h"
#include "core/thread/UTL_runloop.h"
#include "core/ui/monitor_res.h"
#include "core/ui/wmgr.h"
#include "core/ui/wmgr_frame.h"
#include "core/ui/wmgr_prefs.h"
#include "core/ui/wmgr_vr.h"
#include "core/gfx/Vulkan/vk_device_test.h"
#include "kit/main_window.h"
#include "kit/runloop_owner.h"
#include "kit/window_pixels.h"
#include "shaders/vk_record_digest.h"

namespace {

using skv_test::near_colour;
using skv_test::screen_pixel;

class OGLTransformLavapipe : public skv_test::vk_window_test
{
protected:
	void SetUp() override
	{
		vk_window_test::SetUp();
		if (!device || HasFatalFailure())
			return;
		UTL_set_synthetic_monitor_environment(0, nullptr);
		had_state = OGL_get_context() != nullptr;
	}
	void TearDown() override
	{
		if (device)
		{
			skv_test::close_all_windows();
			device->wait_idle();
			device->get_resource_pool()->clean_up();
			// The window made the main thread's drawing state; this test leaves none behind.
			if (!had_state)
				OGL_cleanup_ctx_for_thread();
		}
		vk_window_test::TearDown();
	}

	bool had_state = false;
};

TEST_F(OGLTransformLavapipe, OrthoOverTheWindowPlacesAQuadYUp)
{
	skv_test::driver_objects_kept kept;
	wmgr_initialize_from_prefs();
	ASSERT_EQ(wmgr_count_windows(), 1);
	skyvane_window* w = wmgr_get_main_window();
	ASSERT_NE(OGL_get_context(), nullptr) << "the window made the main thread's drawing state";
	skv_test::runloop_owner runloop;
	runloop.start();
	gfx_logical_device::set_tls_device(device);

	static gfx_shader_module* s_module = nullptr;
	// A first frame makes the swapchain and its pass.
	skv_test::present_empty_frame(device, w);
	gfx_render_pass* pass = wmgr_window_get_swapchain_fbo(w).second;
	ASSERT_NE(pass, nullptr);
	gfx_shader* shader = skv_test::coloured_shader(device, pass, "vk_record", k_vk_record_mapping_digest, s_module);
	ASSERT_NE(shader, nullptr);

	OGL_environment_ubo_init();
	GFX_immediate_mode_init();

	// A 200 x 100 cyan quad at the model origin, moved to (100, 50) by the modelview.
	const float v[4][7] = {{0, 0, 0, 0, 1, 1, 1}, {200, 0, 0, 0, 1, 1, 1}, {200, 100, 0, 0, 1, 1, 1},
		{0, 100, 0, 0, 1, 1, 1}};
	auto buffer = device->create_buffer(sizeof(v), gfx_buffer_usage_vertex, 0, "quad", gfx_allocation_device);
	std::memcpy(buffer->begin_specify(), v, sizeof(v));
	buffer->end_specify();

	const int width = int(w->m_swapchain_fbo->get_color_width()), height = int(w->m_swapchain_fbo->get_color_height());
	{
		wmgr_window_acquire_and_begin_render(w);
		gfx_command_buffer* cb = device->get_active_command_buffer();
		ASSERT_NE(cb, nullptr);
		glAllPushMatrix();
		glProjOrthof(0, float(width), 0, float(height), -1, 1);
		OGL_LoadIdentity();
		OGL_Translatef(100, 50, 0);
		skv_test::draw_coloured(cb, shader, buffer->fetch_ref(), gfx_prim_quads, 4);
		glAllPopMatrix();
		wmgr_window_end_render_and_present(w);
		device->mark_end_of_frame();
	}
	device->wait_idle();

	// Window points with y up, read from the screen with y down.
	const uint32_t cyan = 0x00ffff;
	const struct
	{
		int x, y;
		uint32_t colour;
	} points[] = {
		{101, 51, cyan}, {298, 148, cyan}, {200, 100, cyan},  // inside, near the corners
		{98, 60, 0}, {302, 60, 0}, {150, 48, 0}, {150, 152, 0},	 // just outside each edge
		{150, height - 60, 0},	// where a y-down drawing would have put it
	};
	for (const auto& p : points)
	{
		const uint32_t got = screen_pixel(w, p.x, height - 1 - p.y, p.colour);
		EXPECT_TRUE(near_colour(got, p.colour)) << std::hex << got << " at " << std::dec << p.x << ", " << p.y;
	}

	buffer = nullptr;
	OGL_environment_reset_for_tests();
	device->wait_idle();
	UTL_runloop_drain();
	GFX_immediate_mode_shutdown();
}

} // namespace
