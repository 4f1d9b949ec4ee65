/*
 * Brings up and takes down the two real-window fixtures. Drawing tests get the main window, the
 * drawing layer and their programs built on a thread pool; frame-loop tests get a harness whose
 * frames go to the real device. Teardown depends on order: the GPU is idle before objects are
 * freed, programs go before the windows, and windows before the base class's own teardown.
 */
#include "kit/main_window.h"

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_environment.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_legacy_shader.h"
#include "core/gfx/Vulkan/gfx_vk_shader_module.h"
#include "core/gfx/gfx_immediate.h"
#include "core/ui/monitor_res.h"
#include "core/ui/rp_watch.h"
#include "core/ui/wins.h"
#include "kit/pool_build.h"

namespace skv_test {

void drawing_window_test::SetUp()
{
	vk_window_test::SetUp();
	if (!device || HasFatalFailure())
		return;
	UTL_set_synthetic_monitor_environment(0, nullptr);
	// Read before the window opens, so TearDown removes the thread's drawing state only when this
	// test brought it in.
	had_state = OGL_get_context() != nullptr;
	old_subscriber = OGL_set_offscreen_subscriber(&subscribe_to_offscreen_category);
	ASSERT_NO_FATAL_FAILURE(open_main_window(device, runloop, w));
	OGL_environment_ubo_init();
	GFX_immediate_mode_init();
	OGL_immediate_reset_for_tests();
	width = int(w->m_swapchain_fbo->get_color_width());
	height = int(w->m_swapchain_fbo->get_color_height());
	pool.start();
	build_on_pool([this](UTL_continuation_group* group) { build_programs(group); });
}

void drawing_window_test::TearDown()
{
	if (device)
	{
		device->wait_idle();
		release_programs();
		settle();
		OGL_immediate_reset_for_tests();
		UTL_runloop_drain();
		OGL_environment_reset_for_tests();
		GFX_immediate_mode_shutdown();
		close_all_windows();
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

void drawing_window_test::settle()
{
	// The second round takes up what the first can leave behind, such as run-loop work queued by a
	// pool task that ended after the drain.
	for (int i = 0; i < 2; ++i)
	{
		device->mark_end_of_frame();
		device->wait_idle();
		UTL_runloop_drain();
		device->get_resource_pool()->clean_up();
		EXPECT_TRUE(frame_loop::wait_pool_idle());
	}
}

void drawing_window_test::build_legacy_and_font(UTL_continuation_group* group)
{
	OGL_legacy_shader_init(group);
	OGL_font::init_once(group);
}

void drawing_window_test::release_legacy_and_font()
{
	// Taken before the reset because the modules are still needed after it, once the settle has
	// let the states' descriptor pools go.
	gfx_shader_module* modules[3] = {OGL_legacy_2d_module(), OGL_legacy_3d_module(), OGL_font::get_shader_module()};
	OGL_legacy_shader_reset_for_tests();
	settle();
	for (gfx_shader_module* m : modules)
		if (m)
			static_cast<gfx_vk_shader_module*>(m)->release_vulkan_objects();
	// The font's module goes with its statics.
	for (int i = 0; i < 2; ++i)
		if (modules[i])
			modules[i]->release();
	OGL_font::reset_statics_for_tests();
}

void frame_loop_window_test::SetUp()
{
	vk_window_test::SetUp();
	if (!device || HasFatalFailure())
		return;
	m_loop = std::make_unique<frame_loop>(2, 0);
	// The harness binds its fake device; these frames belong to the real one.
	gfx_logical_device::set_tls_device(device);
	wins.pixel_multiplier = 1.0f;
	wins.state = wins_state_normal;
}

void frame_loop_window_test::TearDown()
{
	if (device)
	{
		device->wait_idle();
		// The loop ends only because deleting a window lowers the count.
		while (wmgr_count_windows() > 0)
			delete wmgr_get_nth_window(wmgr_count_windows() - 1);
		wmgr_reset_render_passes_for_tests();
		device->wait_idle();
		device->get_resource_pool()->clean_up();
		m_loop.reset();
		// Bound again after the harness is gone, so the base teardown finds the real device
		// whatever the harness left.
		gfx_logical_device::set_tls_device(device);
		wins.state = wins_state_before_first_frame;
	}
	vk_window_test::TearDown();
}

} // namespace skv_test
