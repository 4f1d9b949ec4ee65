// The start-up window on the test display and its frames through the real swapchain under
// validation: steady frames build nothing, "wmgr force rebuild" rebuilds exactly that often.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "core/CLI/CLI_command.h"
#include "core/CLI/CLI_parser.h"
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_transform.h"
#include "core/OGL/OGL_environment.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/gfx/Vulkan/gfx_vk_shader_module.h"
#include "core/gfx/gfx_buffer_streaming.h"
#include "core/gfx/gfx_immediate.h"
#include "core/thread/UTL_runloop.h"
#include "core/gfx/Vulkan/gfx_vk_window_x11.h"
#include "core/gfx/gfx_window_init.h"
#include "core/ui/monitor_res.h"
#include "core/ui/rp_watch.h"
#include "core/ui/wins.h"
#include "core/ui/wmgr.h"
#include "core/ui/wmgr_frame.h"
#include "core/ui/wmgr_prefs.h"
#include "core/ui/wmgr_vr.h"
#include "kit/frame_loop.h"
#include "kit/main_window.h"
#include "kit/runloop_owner.h"
#include "kit/window_pixels.h"
#include "shaders/vk_record_digest.h"
#include "vk_device_test.h"

namespace {

// Counts the "rebuild" steps that the window manager reports through its frame observer, so a test
// can compare the counter before and after a run of frames. The observer, the open windows and the
// pixel multiplier are global state, which SetUp and TearDown set and clear around each test.
// Tests start the window manager themselves with wmgr_initialize_from_prefs, after SetUp has
// described the monitor.
class WmgrWindowLavapipe : public skv_test::vk_window_test
{
protected:
	void SetUp() override
	{
		vk_window_test::SetUp();
		// Without a device there is nothing to observe. TearDown makes the same test, so it undoes
		// only what was set up here.
		if (!device || HasFatalFailure())
			return;
		UTL_set_synthetic_monitor_environment(0, nullptr);
		wmgr_set_frame_observer([this](skyvane_window*, const char* step) {
			if (std::string(step) == "rebuild")
				++rebuilds;
		});
	}
	void TearDown() override
	{
		if (device)
		{
			// The observer captures this fixture, so it goes first, before closing the windows
			// could call into it. The pool is cleaned only once the device is idle, when the GPU
			// no longer uses what it holds.
			wmgr_set_frame_observer({});
			skv_test::close_all_windows();
			device->wait_idle();
			device->get_resource_pool()->clean_up();
			wins.pixel_multiplier = 1.0f;
		}
		vk_device_test::TearDown();
	}

	void frame(skyvane_window* w)
	{
		skv_test::present_empty_frame(device, w);
	}

	// Runs a console line without the main loop: it registers the commands, finds the one whose
	// template words match, builds it from the typed words and runs its per-frame step once. Only
	// the forced-rebuild template is looked up, so other commands would be parsed with the wrong
	// factory.
	static void console(const std::string& line)
	{
		CLI_register_base::do_global_registered_commands();
		std::vector<std::string> tmpl, words;
		CLI_tokenize_line("wmgr force rebuild <int>", tmpl);
		CLI_tokenize_line(line, words);
		for (const command_info_t& c : CLI_command_list())
			if (c.words == tmpl)
				for (auto& command : c.factory->build(nullptr, words))
					command->per_frame();
		// Undoes the registration above, so the next call starts from an unregistered state again.
		CLI_unregister_builtins();
	}

	int rebuilds = 0;
};

TEST_F(WmgrWindowLavapipe, StartUpWindowRunsSteadyFramesAndForcedRebuilds)
{
	// Must exist before the window manager starts, because the monitor line is logged during that
	// call.
	skv_test::log_capture log;
	wmgr_initialize_from_prefs();
	EXPECT_EQ(log.count("Monitor 0: { 0, 0, 1280, 1024 }"), 1);
	ASSERT_EQ(wmgr_count_windows(), 1);
	skyvane_window* w = wmgr_get_main_window();
	int bounds[4];
	w->get_os_bounds(bounds);
	// Left, top, right and bottom of an 800 by 700 window centred on the 1280 by 1024 monitor:
	// (1280 - 800) / 2 = 240 and (1024 - 700) / 2 = 162. The attachment checked below has the same
	// size.
	EXPECT_EQ(std::vector<int>(bounds, bounds + 4), (std::vector<int>{240, 162, 1040, 862}));
	EXPECT_EQ(w->m_window->get_resizing_limits()[0], 800);
	EXPECT_EQ(w->m_window->get_resizing_limits()[1], 600);
	EXPECT_EQ(MACIBM_get_pixel_multiplier(), 1.0f);
	EXPECT_EQ(w->m_close_handler, &dispatch_quit);
	ASSERT_EQ(get_offscreen_passes(0x1 | 0x2).size(), 2u) << "the window passes are registered";

	frame(w);
	ASSERT_NE(w->m_swapchain_fbo.get(), nullptr);
	EXPECT_EQ(w->m_swapchain_fbo->get_color_width(), 800u);
	EXPECT_EQ(w->m_swapchain_fbo->get_color_height(), 700u);
	EXPECT_NE(w->m_swapchain_fbo->get_texture_object_for_depth_stencil(), nullptr);
	// The first frame may have to build its targets, so the baseline is taken after it and only
	// later frames count as steady.
	const int after_first = rebuilds;
	for (int i = 0; i < 9; ++i)
		frame(w);
	EXPECT_EQ(rebuilds, after_first) << "the swapchain attachment stands for every image";

	console("wmgr force rebuild");
	// Without a number the command parses but asks for no rebuild, so the counter must stay where
	// it was.
	for (int i = 0; i < 2; ++i)
		frame(w);
	EXPECT_EQ(rebuilds, after_first);
	console("wmgr force rebuild 3");
	// Five frames for three requested rebuilds: the two spare frames show that the request runs
	// out instead of repeating.
	for (int i = 0; i < 5; ++i)
		frame(w);
	EXPECT_EQ(rebuilds, after_first + 3);
}

TEST_F(WmgrWindowLavapipe, OffscreenVrTargetsWorkWithoutADisplayOfTheirOwn)
{
	wmgr_initialize_from_prefs();
	vr_surface* s = wmgr_create_vr_surface(300, 200, "vr panel");
	ASSERT_NE(s->framebuffer.get(), nullptr);
	EXPECT_TRUE(s->framebuffer->get_texture_object_for_color_layer(0)->has_storage());
	EXPECT_EQ(s->framebuffer->get_color_width(), 300u);
	// A full mip chain follows the longer side: 300 halves down to 1 in eight steps (150, 75, 37,
	// 18, 9, 4, 2, 1), which makes nine levels.
	EXPECT_EQ(s->mip_tree->get_mip_count(), 9u);
	ASSERT_NE(wmgr_vr_surface_get_texture(s), nullptr);
	int bounds[4];
	wmgr_vr_surface_get_global_bounds(s, bounds);
	// The surface keeps its 300 by 200 size in global coordinates: 1100 - 800 = 300 and 200 - 0 =
	// 200.
	EXPECT_EQ(std::vector<int>(bounds, bounds + 4), (std::vector<int>{800, 0, 1100, 200}));
	wmgr_vr_surface_resize(s, 64, 64);
	// Reads the framebuffer through the surface again, so the check holds whether the resize
	// replaced the object or changed it in place.
	EXPECT_EQ(s->framebuffer->get_color_width(), 64u);
	wmgr_destroy_vr_surface(s);
	EXPECT_EQ(wmgr_count_vr_surfaces(), 0);

	wmgr_enable_vr_render(256, 128, nullptr, nullptr);
	ASSERT_NE(wmgr_get_vr_render_fbo(), nullptr);
	EXPECT_NE(wmgr_get_vr_render_fbo()->get_texture_object_for_depth_stencil(), nullptr);
	wmgr_change_vr_render_size(128, 128);
	EXPECT_EQ(wmgr_get_vr_render_fbo()->get_color_width(), 128u);
	wmgr_disable_vr_render();
	EXPECT_EQ(wmgr_get_vr_render_fbo(), nullptr);
}

TEST_F(WmgrWindowLavapipe, AWindowFrameShowsATriangleDrawnByRecords)
{
	skv_test::driver_objects_kept kept;
	wmgr_initialize_from_prefs();
	ASSERT_EQ(wmgr_count_windows(), 1);
	skyvane_window* w = wmgr_get_main_window();
	skv_test::runloop_owner runloop;
	runloop.start();
	gfx_logical_device::set_tls_device(device);
	static gfx_shader_module* s_module = nullptr;
	// The shader is built against the pass of the window's own swapchain framebuffer, the one the
	// triangle is drawn in.
	gfx_render_pass* pass = wmgr_window_get_swapchain_fbo(w).second;
	ASSERT_NE(pass, nullptr);
	gfx_shader* shader = skv_test::coloured_shader(device, pass, "vk_record", k_vk_record_mapping_digest, s_module);
	ASSERT_NE(shader, nullptr);

	// The window made the main thread's drawing state; its transform is identity for this draw.
	ASSERT_NE(OGL_get_context(), nullptr);
	EXPECT_EQ(OGL_get_context(), __g_gl);
	// Saves the matrices before they are set to identity, so the vertex positions below are
	// already clip coordinates. glAllPopMatrix restores them at the end.
	glAllPushMatrix();
	glProjLoadIdentity();
	OGL_LoadIdentity();
	OGL_environment_ubo_init();
	GFX_immediate_mode_init();

	// A red triangle over the lower left half of the window.
	const float v[3][7] = {{-1, -1, 0, 1, 0, 0, 1}, {1, -1, 0, 1, 0, 0, 1}, {-1, 1, 0, 1, 0, 0, 1}};
	// Three vertices of seven floats, three for position and four for colour, make 84 bytes.
	auto buffer = device->create_buffer(sizeof(v), gfx_buffer_usage_vertex, 0, "window triangle", gfx_allocation_device);
	std::memcpy(buffer->begin_specify(), v, sizeof(v));
	buffer->end_specify();

	{
		// The command buffer is fetched only after rendering has begun on the acquired image, and
		// the draw has to be recorded before the present call ends it.
		wmgr_window_acquire_and_begin_render(w);
		gfx_command_buffer* cb = device->get_active_command_buffer();
		ASSERT_NE(cb, nullptr);
		skv_test::draw_coloured(cb, shader, buffer->fetch_ref(), gfx_prim_triangles, 3);
		wmgr_window_end_render_and_present(w);
		device->mark_end_of_frame();
	}
	device->wait_idle();
	// For an 800 by 700 window the samples are at (4, 695), near the bottom left, and (795, 4),
	// near the top right. Screen rows count downwards, and the few pixels of margin keep both
	// points off the edges.
	const int width = (int)w->m_swapchain_fbo->get_color_width(), height = (int)w->m_swapchain_fbo->get_color_height();
	// The window shows the drawing layer's bottom-up rows: the triangle fills its lower left half
	// and the opposite corner keeps the black clear.
	EXPECT_EQ(skv_test::screen_pixel(w, 4, height - 5, 0xff0000), 0xff0000u);
	EXPECT_EQ(skv_test::screen_pixel(w, width - 5, 4, 0), 0u);

	// The test's buffer reference goes first, then the device idles and the run loop is drained,
	// so deferred work finishes before immediate mode shuts down.
	buffer = nullptr;
	glAllPopMatrix();
	OGL_environment_reset_for_tests();
	device->wait_idle();
	UTL_runloop_drain();
	GFX_immediate_mode_shutdown();
}

} // namespace
