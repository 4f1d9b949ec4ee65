// One small frame on the real window under validation: a display list from static buffers, a
// turned rectangle, a ring and a string of the immediate 2D class, read back from the X server.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_environment.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_legacy_shader.h"
#include "core/OGL/OGL_offscreen.h"
#include "core/OGL/OGL_string.h"
#include "core/OGL/OGL_transform.h"
#include "core/OGL/kz_draw.h"
#include "core/OGL/ydl.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/gfx/Vulkan/gfx_vk_shader_module.h"
#include "core/gfx/Vulkan/gfx_vk_window_x11.h"
#include "core/gfx/Vulkan/vk_device_test.h"
#include "core/gfx/gfx_immediate.h"
#include "core/gfx/gfx_window_system.h"
#include "core/thread/UTL_drain.h"
#include "core/thread/UTL_runloop.h"
#include "core/thread/UTL_threadpool.h"
#include "core/ui/monitor_res.h"
#include "core/ui/rp_watch.h"
#include "core/ui/wmgr.h"
#include "core/ui/wmgr_frame.h"
#include "core/ui/wmgr_prefs.h"
#include "core/ui/wmgr_vr.h"
#include "kit/frame_loop.h"
#include "kit/main_window.h"
#include "kit/own_threadpool.h"
#include "kit/pool_build.h"
#include "kit/runloop_owner.h"
#include "kit/window_grab.h"
#include "kit/window_pixels.h"

namespace {

OGL_font* s_kz_font = nullptr;

class KzLavapipe : public skv_test::vk_window_test
{
protected:
	void SetUp() override
	{
		vk_window_test::SetUp();
		if (!device || HasFatalFailure())
			return;
		UTL_set_synthetic_monitor_environment(0, nullptr);
		had_state = OGL_get_context() != nullptr;
		old_subscriber = OGL_set_offscreen_subscriber(&subscribe_to_offscreen_category);
		ASSERT_NO_FATAL_FAILURE(skv_test::open_main_window(device, runloop, w));
		OGL_environment_ubo_init();
		GFX_immediate_mode_init();
		OGL_immediate_reset_for_tests();
		width = int(w->m_swapchain_fbo->get_color_width());
		height = int(w->m_swapchain_fbo->get_color_height());
		pool.start();
		skv_test::build_on_pool([](UTL_continuation_group* group) {
			OGL_legacy_shader_init(group);
			OGL_font::init_once(group);
		});
	}
	void TearDown() override
	{
		if (device)
		{
			device->wait_idle();
			OGL_set_gui_font_source(nullptr);
			OGL_font::reset_text_for_tests();
			delete s_kz_font;
			s_kz_font = nullptr;
			gfx_shader_module* modules[3] = {OGL_legacy_2d_module(), OGL_legacy_3d_module(), OGL_font::get_shader_module()};
			OGL_legacy_shader_reset_for_tests();
			settle();
			for (gfx_shader_module* m : modules)
				if (m)
					static_cast<gfx_vk_shader_module*>(m)->release_vulkan_objects();
			for (int i = 0; i < 2; ++i)
				if (modules[i])
					modules[i]->release();
			OGL_font::reset_statics_for_tests();
			settle();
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
		OGL_set_offscreen_subscriber(old_subscriber);
		rp_watch_reset_for_tests();
		pool.stop();
		vk_window_test::TearDown();
	}

	void settle()
	{
		for (int i = 0; i < 2; ++i)
		{
			device->mark_end_of_frame();
			device->wait_idle();
			UTL_runloop_drain();
			device->get_resource_pool()->clean_up();
			EXPECT_TRUE(skv_test::frame_loop::wait_pool_idle());
		}
	}

	skv_test::driver_objects_kept kept;
	skv_test::runloop_owner runloop;
	bool had_state = false;
	OGL_offscreen_subscribe_fn old_subscriber = nullptr;
	skv_test::own_threadpool pool;
	skyvane_window* w = nullptr;
	int width = 0, height = 0;
	skv_test::window_grab picture;
};

TEST_F(KzLavapipe, DisplayListTurnedRectangleRingAndTextOnTheWindow)
{
	ASSERT_GE(width, 640);
	ASSERT_GE(height, 240);
	s_kz_font = new OGL_font(2);
	s_kz_font->clear("RESOURCE:Roboto-Regular.ttf", 20, 1.0f);
	OGL_set_gui_font_source([](gui_font_type) { return s_kz_font; });

	// A triangle list in static buffers, wound clockwise with y up.
	ydl_group* g = ydl_allocate_group(ydl_storage_buffers);
	ydl_group_set_debug_label(g, "kz triangle");
	ydl* tri = ydl_allocate(g, 4, 0, 0, 0, 0, 0);
	const float pos[9] = {40, 40, 0, 40, 120, 0, 120, 40, 0};
	ydl_add_command(tri, 4, 3, pos, nullptr, nullptr, nullptr, nullptr);
	ydl_finish(tri, nullptr);
	ASSERT_EQ(ydl_finalize_group(g), g);

	kz_vulk2D_class k;
	wmgr_window_acquire_and_begin_render(w);
	glAllPushMatrix();
	glProjOrthof(0, float(width), 0, float(height), -1, 1);
	OGL_LoadIdentity();
	OGL_setstate_3d_notex();
	OGL_context* ctx = OGL_get_context();
	const float red[4] = {1, 0, 0, 1};
	std::copy(red, red + 4, ctx->imm_color);
	OGL_VertexAttrib4f(2, 1, 0, 0, 1);
	ydl_draw(tri, 0.0f);

	k.kz_pop();
	k.kz_translate2D(200, 200);
	k.kz_rotate2D(90);
	k.kz_fillrect2D(23, 1.0f, 0, 0, 60, 20);  // turned: x 200..220, y 140..200
	k.kz_pop();
	k.kz_framecircle(20, 1.0f, 400, 150, 40);
	k.kz_string(0, 1.0f, 500, 100, "HHHH", 5, 0, 0);
	glAllPopMatrix();
	wmgr_window_end_render_and_present(w);
	device->mark_end_of_frame();
	device->wait_idle();

	const uint32_t teal = skv_test::colr_rgb(23);
	// Waits until the server shows the frame.
	EXPECT_TRUE(skv_test::near_colour(skv_test::screen_pixel(w, 210, height - 1 - 170, teal, 3), teal, 3));
	picture.take(w, width, height);
	EXPECT_TRUE(picture.near_probe(60, 60, 0xff0000)) << std::hex << picture.at(60, 60);
	EXPECT_TRUE(picture.near_probe(210, 170, teal)) << std::hex << picture.at(210, 170);
	EXPECT_TRUE(picture.near_probe(400, 190, skv_test::colr_rgb(20))) << "top of the ring";
	EXPECT_TRUE(picture.near_probe(440, 150, skv_test::colr_rgb(20))) << "right of the ring";
	int ink = 0;
	for (int y = 95; y < 130; ++y)
		for (int x = 495; x < 600; ++x)
			ink += picture.at(x, y) != 0;
	EXPECT_GT(ink, 20) << "the string's box";
	// Outside the shapes: past the hypotenuse, where the unturned rectangle would be, the ring's
	// middle, and beside the string.
	for (auto [x, y] : {std::pair{110, 110}, {240, 210}, {400, 150}, {300, 60}, {620, 110}})
		EXPECT_EQ(picture.at(x, y), 0u) << x << ", " << y;

	ydl_destroy(tri);
	settle();
}

} // namespace
