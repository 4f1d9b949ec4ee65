// Transitions, the tab view and the drawer on a real 320 x 240 window (X display, lavapipe,
// validation on): the kit's frame loop drives the UI clock, so an animation is held at a chosen
// ratio while the per-frame cycle lays out and draws the screen, and the picture read back from
// the X server is probed with a tolerance.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <poll.h>

#include <memory>
#include <vector>

#include "core/GUI/gui_basic_button.h"
#include "core/GUI/gui_drawer.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_images.h"
#include "core/GUI/gui_providers.h"
#include "core/GUI/gui_stack_widget_controller.h"
#include "core/GUI/gui_tab_view.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_environment.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_legacy_shader.h"
#include "core/OGL/OGL_offscreen.h"
#include "core/OGL/OGL_rounded_box.h"
#include "core/OGL/OGL_transform.h"
#include "core/TEX/tman.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/gfx/Vulkan/gfx_vk_shader_module.h"
#include "core/gfx/gfx_immediate.h"
#include "core/thread/UTL_runloop.h"
#include "core/gfx/gfx_window_x11.h"
#include "core/ui/mnw.h"
#include "core/ui/rp_watch.h"
#include "core/ui/wins.h"
#include "core/ui/wmgr.h"
#include "core/ui/wmgr_frame.h"
#include "core/ui/x11_test_util.h"
#include "kit/frame_loop.h"
#include "kit/gui_reset.h"
#include "kit/main_window.h"
#include "kit/pool_build.h"
#include "kit/window_grab.h"
#include "kit/window_pixels.h"

namespace {

const colr_enum k_slide_a = 58, k_slide_b = 66, k_drawer_c = 26;

// A box of one colour.
struct slide_tile : gui_widget
{
	slide_tile(gui_widget* parent, colr_enum colour) : gui_widget(parent, 0), colour(colour) {}
	void draw(OGL_draw_context* dc, const int* bounds, const int*) override
	{
		OGL_draw_rounded_box(dc, bounds, 1, colour, 1.0f);
	}
	colr_enum colour;
};

// A page whose whole tree is one tile.
struct slide_page : gui_widget_controller
{
	slide_page(const char* name, colr_enum colour) : gui_widget_controller(name)
	{
		set_this_as_my_root_widget(new slide_tile(nullptr, colour));
	}
};

struct drawer_screen : gui_widget_controller
{
	drawer_screen() : gui_widget_controller("drawer screen") {}
	float get_control_value(int) override { return open; }
	void set_control_value(int id, float v) override
	{
		open = v;
		gui_widget_controller::set_control_value(id, v);
	}
	float open = 0;
};

// The frame loop's window fixture with the drawing layer on a window of its own: the environment
// block, immediate mode, the legacy and font programs built on the loop's pool, the texture
// manager and the global draw context.
class X11SlidingViews : public skv_test::frame_loop_window_test
{
protected:
	void SetUp() override
	{
		frame_loop_window_test::SetUp();
		if (!device || HasFatalFailure())
			return;
		had_state = OGL_get_context() != nullptr;
		old_subscriber = OGL_set_offscreen_subscriber(&subscribe_to_offscreen_category);
		const int bounds[4] = {100, 100, 420, 340};
		w = wmgr_create_new_window(wmgr_mode_window, wmgr_usage_normal_visuals, bounds, 0, nullptr, 0, 0, 0, 0, 0,
			false, "Sliding views");
		ASSERT_NE(w, nullptr);
		auto* x11 = dynamic_cast<gfx_window_x11*>(w->m_window.get());
		ASSERT_NE(x11, nullptr);
		const Window handle = x11->get_handle();
		ASSERT_TRUE(skv_test::pump_x_until([&] {
			XWindowAttributes a{};
			return XGetWindowAttributes(g_gfx_display, handle, &a) && a.map_state == IsViewable;
		}));
		skv_test::present_empty_frame(device, w);
		OGL_environment_ubo_init();
		GFX_immediate_mode_init();
		OGL_immediate_reset_for_tests();
		width = int(w->m_swapchain_fbo->get_color_width());
		height = int(w->m_swapchain_fbo->get_color_height());
		ASSERT_EQ(width, 320);
		ASSERT_EQ(height, 240);
		skv_test::build_on_pool([](UTL_continuation_group* group) {
			OGL_legacy_shader_init(group);
			OGL_font::init_once(group);
		});
		tman.TEX_init();
		g_draw_context.init(1048576, 16384);
		skv_test::gui_reset();
		mnw = mnw_class();
		wmgr_window_get_global_bounds(w, global);
		drawing = true;
	}

	void TearDown() override
	{
		if (device && drawing)
		{
			gui_widget_controller::set_root_controller(nullptr, 0);
			skv_test::gui_reset();
			mnw = mnw_class();
			device->wait_idle();
			g_draw_context.vbo().reset();
			g_draw_context.change_context(nullptr);
			OGL_font::reset_text_for_tests();
			gui_fonts_reset_for_tests();
			gui_images_reset_for_tests();
			tman.TEX_cleanup();
			gfx_shader_module* modules[3] = {OGL_legacy_2d_module(), OGL_legacy_3d_module(),
				OGL_font::get_shader_module()};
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
		if (device)
		{
			OGL_set_offscreen_subscriber(old_subscriber);
			rp_watch_reset_for_tests();
		}
		frame_loop_window_test::TearDown();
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

	// The loop's frame of seconds (clock, timers, run loop), then one GUI frame over the
	// window's global bounds through the per-frame cycle, presented and read back.
	void frame(double seconds)
	{
		m_loop->frame(seconds);
		gfx_logical_device::set_tls_device(device);
		wmgr_window_acquire_and_begin_render(w);
		ASSERT_NE(device->get_active_command_buffer(), nullptr);
		gui_widget_controller::begin_widgets_per_frame(global);
		glAllPushMatrix();
		glProjOrthof(float(global[0]), float(global[2]), float(global[1]), float(global[3]), -1, 1);
		OGL_LoadIdentity();
		gui_widget_controller::monitor_widgets_per_frame(global, global, nullptr);
		glAllPopMatrix();
		gui_widget_controller::end_widgets_per_frame();
		wmgr_window_end_render_and_present(w);
		device->mark_end_of_frame();
		device->wait_idle();
		grab();
	}

	// The driver hands images over on a thread of its own: read until the picture changed from
	// the last frame's and holds still (or, for a frame that may look like the last, holds still
	// for a while).
	void grab()
	{
		const skv_test::window_grab last = picture;
		skv_test::window_grab prev;
		for (int i = 0; i < 200; ++i)
		{
			picture.take(w, width, height);
			if (picture == prev && (picture != last || i >= 20))
				return;
			prev = picture;
			pollfd none{-1, 0, 0};
			poll(&none, 0, 10);
		}
		ADD_FAILURE() << "the frame did not reach the screen";
	}

	// Pixels near colour in a window box (x right, y up).
	int count_near(int l, int b, int r, int t, uint32_t colour, int tolerance = 24) const
	{
		int n = 0;
		for (int y = b; y < t; ++y)
			for (int x = l; x < r; ++x)
				n += skv_test::near_colour(picture.at(x, y), colour, tolerance);
		return n;
	}

	skyvane_window* w = nullptr;
	int width = 0, height = 0;
	int global[4] = {};
	bool had_state = false, drawing = false;
	OGL_offscreen_subscribe_fn old_subscriber = nullptr;
	skv_test::window_grab picture;
};

TEST_F(X11SlidingViews, SlideHeldAtHalfShowsBothContentsSplitMidWindow)
{
	if (!device)
		return;
	auto* owned_stack = new gui_simple_stack_wc([](gui_simple_stack_wc*) { return new slide_page("A", k_slide_a); });
	gui_simple_stack_wc& stack = *owned_stack;
	gui_widget_controller::set_root_controller(&stack, 0);
	frame(1.0 / 60.0);
	const uint32_t a = skv_test::colr_rgb(k_slide_a), b = skv_test::colr_rgb(k_slide_b);
	EXPECT_GT(count_near(10, 10, 310, 230, a), 280 * 200) << "A fills the window";

	stack.push_sub_widget_controller(new slide_page("B", k_slide_b), {1, 1.0f});
	frame(0.5);
	ASSERT_FALSE(stack.find_container()->finished());
	EXPECT_FLOAT_EQ(stack.find_container()->get_xon_ratio(), 0.5f);
	// A on the left half, B sliding in over the right half.
	EXPECT_GT(count_near(10, 10, 150, 230, a), 130 * 200);
	EXPECT_GT(count_near(170, 10, 310, 230, b), 130 * 200);
	EXPECT_EQ(count_near(170, 10, 310, 230, a), 0);
	EXPECT_EQ(count_near(10, 10, 150, 230, b), 0);

	frame(0.5);
	EXPECT_GT(count_near(10, 10, 310, 230, b), 280 * 200) << "B fills the window at the end";
	// A, below the top, goes to the deletion list with the stack.
	gui_widget_controller::set_root_controller(nullptr, 0);
	delete owned_stack;
	gui_widget_controller::end_widgets_per_frame();
}

TEST_F(X11SlidingViews, SelectedTabIsHighlighted)
{
	if (!device)
		return;
	gui_widget_controller screen("tabs");
	auto* root = new gui_widget(nullptr, 0);
	screen.set_this_as_my_root_widget(root);
	int selected = 1;
	auto* view = new gui_tabview(root, "right_tab.png", 2, &selected, gui_font_style_info(5, 51),
		gui_font_style_info(5, 51), false);
	for (int i = 0; i < 3; ++i)
	{
		view->get_tab_contents()->begin_tab(i + 1, "Tab", "", nullptr, nullptr);
		new slide_tile(view->get_tab_contents(), k_slide_a);
		view->get_tab_contents()->end_tab();
	}
	gui_widget_controller::set_root_controller(&screen, 0);
	root->set_bounds(global);
	view->set_bounds(global);
	frame(1.0 / 60.0);
	frame(1.0 / 60.0);
	ASSERT_EQ(view->get_tab_buttons().size(), 3u);
	int boxes[3][4];
	for (int i = 0; i < 3; ++i)
	{
		view->get_tab_buttons()[i]->get_bounds(boxes[i]);
		for (int k = 0; k < 4; ++k)
			boxes[i][k] -= global[k % 2];
		ASSERT_GT(boxes[i][2] - boxes[i][0], 4) << i;
	}
	const skv_test::window_grab first = picture;
	selected = 2;
	frame(1.0 / 60.0);
	frame(1.0 / 60.0);
	auto changed = [&](const int* box) {
		int n = 0;
		for (int y = box[1]; y < box[3]; ++y)
			for (int x = box[0]; x < box[2]; ++x)
				n += !skv_test::near_colour(first.at(x, y), picture.at(x, y), 12);
		return n;
	};
	const int area = (boxes[1][2] - boxes[1][0]) * (boxes[1][3] - boxes[1][1]);
	EXPECT_GT(changed(boxes[1]), area / 4) << "the newly selected tab lights up";
	EXPECT_GT(changed(boxes[0]), area / 4) << "the old one goes dark";
	EXPECT_EQ(changed(boxes[2]), 0) << "a tab never selected stays as it was";
	// The body shows below the bar.
	EXPECT_GT(count_near(20, 10, 300, 40, skv_test::colr_rgb(k_slide_a)), 200 * 20);
}

TEST_F(X11SlidingViews, HalfOpenDrawerShowsContentAndHandle)
{
	if (!device)
		return;
	drawer_screen screen;
	auto* root = new gui_widget(nullptr, 0);
	screen.set_this_as_my_root_widget(root);
	auto* drawer = new gui_drawer(9, &screen, root, gui_drawer_bottom, "scrollbar_v.png", UTL_postcard(),
		UTL_postcard());
	new slide_tile(drawer, k_drawer_c);
	gui_widget_controller::set_root_controller(&screen, 0);
	root->set_bounds(global);
	drawer->set_bounds(global);
	frame(1.0 / 60.0);
	ASSERT_EQ(drawer->get_handle_depth(), 12);
	const float depth = drawer->get_drawer_depth_bx();
	ASSERT_EQ(depth, 228.0f);
	drawer->get_spring().jump_to_value_and_stop(depth / 2);
	drawer->inval_repack(gui_repack_self);
	frame(1.0 / 60.0);
	frame(1.0 / 60.0);
	EXPECT_FLOAT_EQ(drawer->get_open_rat(), 0.5f);
	const uint32_t c = skv_test::colr_rgb(k_drawer_c);
	// The content's top edge is at 114: below it the content, above it the background.
	EXPECT_GT(count_near(10, 10, 310, 105, c), 290 * 85);
	EXPECT_EQ(count_near(10, 135, 310, 230, c), 0);
	// The handle, 16 x 12 centred on the content's top edge.
	int h[4];
	drawer->get_handle_pos(h);
	for (int k = 0; k < 4; ++k)
		h[k] -= global[k % 2];
	EXPECT_EQ(h[0], 152);
	EXPECT_EQ(h[1], 114);
	const uint32_t background = picture.at(300, 200);
	int ink = 0;
	for (int y = h[1]; y < h[3]; ++y)
		for (int x = h[0]; x < h[2]; ++x)
			ink += !skv_test::near_colour(picture.at(x, y), background, 12);
	EXPECT_GT(ink, 16 * 12 / 4) << "the handle image is drawn";
}

} // namespace
