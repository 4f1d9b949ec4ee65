// Floating windows on the real main window (X display, lavapipe device, validation on): the
// window manager is the root controller, XTest drives the pointer and the keyboard, and frames
// read back from the X server show the modal dimming, the framed window's chrome, a window
// dragged by its frame and one popped out into an X window of its own.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <cmath>

#include <string>
#include <vector>

#include "core/GUI/gui_event_dispatcher.h"
#include "core/GUI/gui_floating_window.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_images.h"
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_transform.h"
#include "core/TEX/tman.h"
#include "core/gfx/gfx_window_x11.h"
#include "core/ui/lin_events.h"
#include "core/ui/monitor_res.h"
#include "core/ui/mnw.h"
#include "core/ui/wins.h"
#include "core/ui/wmgr.h"
#include "core/ui/wmgr_frame.h"
#include "core/ui/x11_test_util.h"
#include "kit/gui_reset.h"
#include "kit/gui_window.h"
#include "kit/main_window.h"
#include "kit/window_grab.h"
#include "kit/window_pixels.h"

namespace {

// A solid colour over its bounds; records presses and keys.
struct x11fw_solid : gui_widget
{
	explicit x11fw_solid(colr_enum c) : gui_widget(nullptr, 0), colour(c) {}
	void draw(OGL_draw_context* ctx, const int* b, const int*) override
	{
		ctx->set_texture(tman.get_builtin(tman_white));
		ctx->set_color(colour, 1.0f);
		float volatile* p = nullptr;
		ctx->get_chunk(gfx_prim_triangle_strip, 4, &p);
		const float v[16] = {(float)b[0], (float)b[1], 0, 0, (float)b[0], (float)b[3], 0, 0, (float)b[2], (float)b[1],
			0, 0, (float)b[2], (float)b[3], 0, 0};
		for (float f : v)
			*p++ = f;
		ctx->end_chunk(0);
	}
	gui_event_result click_down(float, float, int, int) override
	{
		++presses;
		return gui_ate_it;
	}
	bool can_take_focus() override { return true; }
	bool handle_keyboard_input(int, int, int flags) override
	{
		if (flags & 8)
			++keys;
		return true;
	}
	colr_enum colour;
	int presses = 0, keys = 0;
};

struct x11fw_client : gui_widget_controller
{
	x11fw_client(const char* name, colr_enum c, int l, int b, int r, int t) : gui_widget_controller(name)
	{
		solid = new x11fw_solid(c);
		solid->set_bounds(l, b, r, t);
		set_this_as_my_root_widget(solid);
	}
	x11fw_solid* solid;
};

class X11FloatingWindowLavapipe : public skv_test::gui_desktop_test
{
protected:
	void SetUp() override
	{
		gui_desktop_test::SetUp();
		if (!device || HasFatalFailure())
			return;
		handle = dynamic_cast<gfx_window_x11*>(w->m_window.get())->get_handle();
	}

	// One GUI frame drawn into a pop-out OS window over its global bounds; the desktop covers
	// the pop-out windows too.
	void draw_into(skyvane_window* target)
	{
		int bounds[4], desktop[4];
		wmgr_window_get_global_bounds(target, bounds);
		wmgr_get_global_desktop_with_popouts(desktop);
		wmgr_window_acquire_and_begin_render(target);
		ASSERT_NE(device->get_active_command_buffer(), nullptr);
		gui_widget_controller::begin_widgets_per_frame(desktop);
		glAllPushMatrix();
		glProjOrthof(float(bounds[0]), float(bounds[2]), float(bounds[1]), float(bounds[3]), -1, 1);
		OGL_LoadIdentity();
		gui_widget_controller::monitor_widgets_per_frame(bounds, desktop, nullptr);
		glAllPopMatrix();
		gui_widget_controller::end_widgets_per_frame();
		wmgr_window_end_render_and_present(target);
		device->mark_end_of_frame();
		device->wait_idle();
	}
	// What the server shows of a pop-out window once it holds still.
	static void grab_popped(skyvane_window* target, skv_test::window_grab& shown, int pw, int ph)
	{
		skv_test::window_grab prev;
		for (int i = 0; i < 200; ++i)
		{
			shown.take(target, pw, ph);
			if (shown == prev && shown.at(pw / 2, ph / 2) != 0)
				return;
			prev = shown;
			pollfd none{-1, 0, 0};
			poll(&none, 0, 10);
		}
		ADD_FAILURE() << "the pop-out frame did not reach the screen";
	}
	void frame_and_grab()
	{
		draw_frame();
		grab();
	}
	// A left click at a global point, once the GUI saw the pointer there and the release.
	void click_at(int gx, int gy)
	{
		move_to(gx, gy);
		ASSERT_TRUE(skv_test::pump_x_until([&] { return int(mnw.mx) == gx && int(mnw.my) == gy; }));
		skv_test::pointer_button(true);
		skv_test::pointer_button(false);
		ASSERT_TRUE(skv_test::pump_x_until([&] { return !gui_event_dispatcher::button_down[0]; }));
	}
	// The colour at k of its light: the window blends in linear light and shows sRGB.
	static uint32_t scaled(uint32_t rgb, float k)
	{
		uint32_t out = 0;
		for (int shift = 0; shift < 24; shift += 8)
		{
			const float c = float((rgb >> shift) & 0xff) / 255.0f;
			const float lin = c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
			const float v = lin * k;
			const float srgb = v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
			out |= uint32_t(srgb * 255.0f + 0.5f) << shift;
		}
		return out;
	}

	Window handle = 0;
};

TEST_F(X11FloatingWindowLavapipe, ModalBarrierDimsBlocksAndKeepsTheKeysInFront)
{
	if (!device)
		return;
	const int gx = global[0], gy = global[1];
	x11fw_client plain("plain", 71, gx + 20, gy + 20, gx + 180, gy + 180);
	x11fw_client back("back", 58, gx + 200, gy + 20, gx + 360, gy + 180);
	x11fw_client front("front", 80, gx + 380, gy + 20, gx + 540, gy + 180);
	g_window_mgr->create_window(&plain, 1, 0, true);
	g_window_mgr->create_window(&back, 2, 0, true);
	g_window_mgr->create_window(&front, 2, 0, true);
	frame_and_grab();

	// Behind the barrier: 0.7 of the colour; the front modal window at full colour.
	EXPECT_TRUE(skv_test::near_colour(at(gx + 100, gy + 100), scaled(skv_test::colr_rgb(71), 0.7f), 4))
		<< std::hex << at(gx + 100, gy + 100);
	EXPECT_TRUE(skv_test::near_colour(at(gx + 280, gy + 100), scaled(skv_test::colr_rgb(58), 0.7f), 4))
		<< std::hex << at(gx + 280, gy + 100);
	EXPECT_TRUE(skv_test::near_colour(at(gx + 460, gy + 100), skv_test::colr_rgb(80), 4))
		<< std::hex << at(gx + 460, gy + 100);

	// A click on a dimmed window reaches nothing; one on the front window reaches it.
	ASSERT_NO_FATAL_FAILURE(click_at(gx + 280, gy + 100));
	ASSERT_NO_FATAL_FAILURE(click_at(gx + 100, gy + 100));
	EXPECT_EQ(back.solid->presses, 0);
	EXPECT_EQ(plain.solid->presses, 0);
	ASSERT_NO_FATAL_FAILURE(click_at(gx + 460, gy + 100));
	EXPECT_EQ(front.solid->presses, 1);

	// Keys go to the front window.
	ASSERT_TRUE(front.solid->try_take_focus());
	XSetInputFocus(g_gfx_display, handle, RevertToParent, CurrentTime);
	XSync(g_gfx_display, False);
	skv_test::pump_x_until([] { return true; });
	const KeyCode code = XKeysymToKeycode(g_gfx_display, XK_k);
	XTestFakeKeyEvent(g_gfx_display, code, True, 0);
	XTestFakeKeyEvent(g_gfx_display, code, False, 0);
	XSync(g_gfx_display, False);
	ASSERT_TRUE(skv_test::pump_x_until([&] { return front.solid->keys >= 1; }));
	EXPECT_EQ(back.solid->keys + plain.solid->keys, 0);
}

TEST_F(X11FloatingWindowLavapipe, FramedWindowDragsPopsOutAndCloses)
{
	if (!device)
		return;
	const int gx = global[0], gy = global[1];
	x11fw_client client("framed", 71, gx + 100, gy + 100, gx + 340, gy + 260);
	g_window_mgr->create_window(&client, 1, 3, true);
	g_window_mgr->set_window_flags(&client, 1 | 4 | 64);
	frame_and_grab();

	// W = (100, 100, 340, 260) from the window's corner, F = (90, 90, 350, 300).
	auto* win = g_window_mgr->get_desktop()->get_frame(&client);
	int close[4], pop[4];
	ASSERT_TRUE(win->m_frame->calc_hit_rect_from_content(gui_floating_window_frame::hit_close, win->m_bounds, close));
	ASSERT_TRUE(win->m_frame->calc_hit_rect_from_content(gui_floating_window_frame::hit_pop_out, win->m_bounds, pop));
	EXPECT_TRUE(skv_test::near_colour(at(gx + 200, gy + 285), skv_test::colr_rgb(31), 4))
		<< "title bar " << std::hex << at(gx + 200, gy + 285);
	EXPECT_TRUE(skv_test::near_colour(at(gx + 95, gy + 180), skv_test::colr_rgb(36), 4))
		<< "body " << std::hex << at(gx + 95, gy + 180);
	EXPECT_TRUE(skv_test::near_colour(at(gx + 200, gy + 180), skv_test::colr_rgb(71), 4));
	// The close icon: a red disc on the title bar.
	// Off the white cross of the icon.
	const uint32_t icon = at((close[0] + close[2]) / 2, (close[1] + close[3]) / 2 + 7);
	EXPECT_GT(int((icon >> 16) & 0xff), int((icon >> 8) & 0xff) + 60) << std::hex << icon;

	// A drag on the frame moves the window as far as the pointer went.
	move_to(gx + 200, gy + 285);
	ASSERT_TRUE(skv_test::pump_x_until([&] { return int(mnw.mx) == gx + 200; }));
	skv_test::pointer_button(true);
	ASSERT_TRUE(skv_test::pump_x_until([&] { return gui_event_dispatcher::button_down[0]; }));
	for (int step = 1; step <= 4; ++step)
	{
		move_to(gx + 200 + 15 * step, gy + 285 - 10 * step);
		ASSERT_TRUE(skv_test::pump_x_until([&] { return int(mnw.mx) == gx + 200 + 15 * step; }));
	}
	skv_test::pointer_button(false);
	ASSERT_TRUE(skv_test::pump_x_until([&] { return !gui_event_dispatcher::button_down[0]; }));
	int b[4];
	g_window_mgr->get_window_position(&client, b);
	EXPECT_EQ(b[0], gx + 160);
	EXPECT_EQ(b[1], gy + 60);
	frame_and_grab();
	EXPECT_TRUE(skv_test::near_colour(at(gx + 170, gy + 70), skv_test::colr_rgb(71), 4));
	EXPECT_FALSE(skv_test::near_colour(at(gx + 120, gy + 240), skv_test::colr_rgb(71), 4));

	// The pop-out button maps a second X window that shows the window.
	ASSERT_TRUE(win->m_frame->calc_hit_rect_from_content(gui_floating_window_frame::hit_pop_out, win->m_bounds, pop));
	ASSERT_NO_FATAL_FAILURE(click_at((pop[0] + pop[2]) / 2, (pop[1] + pop[3]) / 2));
	ASSERT_TRUE(g_window_mgr->window_is_popped_out(&client));
	ASSERT_EQ(wmgr_count_windows(), 2);
	skyvane_window* popped = win->m_os_window;
	ASSERT_NE(popped, nullptr);
	const Window popped_handle = dynamic_cast<gfx_window_x11*>(popped->m_window.get())->get_handle();
	ASSERT_TRUE(skv_test::pump_x_until([&] {
		XWindowAttributes a{};
		return XGetWindowAttributes(g_gfx_display, popped_handle, &a) && a.map_state == IsViewable;
	}));
	skv_test::present_empty_frame(device, popped);
	draw_into(popped);
	skv_test::window_grab shown;
	const int pw = popped->m_pixel_width, ph = popped->m_pixel_height;
	grab_popped(popped, shown, pw, ph);
	EXPECT_TRUE(skv_test::near_colour(shown.at(pw / 2, ph / 2), skv_test::colr_rgb(71), 4))
		<< std::hex << shown.at(pw / 2, ph / 2);
	EXPECT_TRUE(skv_test::near_colour(shown.at(4, ph / 2), skv_test::colr_rgb(36), 4))
		<< std::hex << shown.at(4, ph / 2);

	// The window system's close returns it to mode 0 at its old left and bottom, hidden.
	XEvent close_event{};
	close_event.xclient.type = ClientMessage;
	close_event.xclient.window = popped_handle;
	close_event.xclient.message_type = XInternAtom(g_gfx_display, "WM_PROTOCOLS", False);
	close_event.xclient.format = 32;
	close_event.xclient.data.l[0] = long(XInternAtom(g_gfx_display, "WM_DELETE_WINDOW", False));
	device->wait_idle();
	XSendEvent(g_gfx_display, popped_handle, False, NoEventMask, &close_event);
	XSync(g_gfx_display, False);
	ASSERT_TRUE(skv_test::pump_x_until([&] { return !g_window_mgr->window_is_popped_out(&client); }));
	EXPECT_EQ(wmgr_count_windows(), 1);
	EXPECT_FALSE(g_window_mgr->window_is_visible(&client));
	g_window_mgr->get_window_position(&client, b);
	EXPECT_EQ(b[0], gx + 160);
	EXPECT_EQ(b[1], gy + 60);

	// Shown again where it was after the drag: a press on close released off it keeps the window;
	// a click closes it.
	ASSERT_TRUE(win->m_frame->calc_hit_rect_from_content(gui_floating_window_frame::hit_close, win->m_bounds, close));
	const int cx = (close[0] + close[2]) / 2, cy = (close[1] + close[3]) / 2;
	const uint32_t full = at(cx, cy + 7);
	EXPECT_GT(int((full >> 16) & 0xff), int((full >> 8) & 0xff) + 60) << std::hex << full;
	g_window_mgr->set_window_visible(&client, 1);
	move_to(cx, cy);
	ASSERT_TRUE(skv_test::pump_x_until([&] { return int(mnw.mx) == cx; }));
	skv_test::pointer_button(true);
	ASSERT_TRUE(skv_test::pump_x_until([&] { return gui_event_dispatcher::button_down[0]; }));
	frame_and_grab();
	EXPECT_FALSE(skv_test::near_colour(at(cx, cy + 7), full, 12)) << "half alpha while pressed";
	move_to(cx + 100, cy - 100);
	ASSERT_TRUE(skv_test::pump_x_until([&] { return int(mnw.mx) == cx + 100; }));
	skv_test::pointer_button(false);
	ASSERT_TRUE(skv_test::pump_x_until([&] { return !gui_event_dispatcher::button_down[0]; }));
	EXPECT_TRUE(g_window_mgr->window_is_visible(&client));
	ASSERT_NO_FATAL_FAILURE(click_at(cx, cy));
	EXPECT_FALSE(g_window_mgr->window_is_visible(&client));
}

TEST_F(X11FloatingWindowLavapipe, FullScreenOnASyntheticMonitorAndBackWithoutLeftovers)
{
	if (!device)
		return;
	const int monitors[] = {0, 0, 640, 512, 640, 0, 640, 512};
	UTL_set_synthetic_monitor_environment(2, monitors);
	const int gx = global[0], gy = global[1];
	x11fw_client client("full", 58, gx + 50, gy + 50, gx + 250, gy + 200);
	g_window_mgr->create_window(&client, 1, 1, true);

	g_window_mgr->set_window_positioning_mode(&client, 5, 1);
	auto* win = g_window_mgr->get_desktop()->get_frame(&client);
	ASSERT_NE(win->m_os_window, nullptr);
	EXPECT_EQ(wmgr_count_windows(), 2);
	EXPECT_EQ(wmgr_window_get_fullscreen_mode(win->m_os_window), wmgr_mode_fullscreen);
	EXPECT_EQ(wmgr_window_get_monitor(win->m_os_window), 1);
	skyvane_window* full = win->m_os_window;
	const Window full_handle = dynamic_cast<gfx_window_x11*>(full->m_window.get())->get_handle();
	ASSERT_TRUE(skv_test::pump_x_until([&] {
		XWindowAttributes a{};
		return XGetWindowAttributes(g_gfx_display, full_handle, &a) && a.map_state == IsViewable;
	}));
	skv_test::present_empty_frame(device, full);
	draw_into(full);
	skv_test::window_grab shown;
	const int pw = full->m_pixel_width, ph = full->m_pixel_height;
	grab_popped(full, shown, pw, ph);
	EXPECT_TRUE(skv_test::near_colour(shown.at(pw / 2, ph / 2), skv_test::colr_rgb(58), 4))
		<< std::hex << shown.at(pw / 2, ph / 2);

	// Straight to a pop-out: the full-screen window goes first, so one OS window remains.
	device->wait_idle();
	g_window_mgr->set_window_positioning_mode(&client, 4, 0);
	EXPECT_EQ(wmgr_count_windows(), 2);
	EXPECT_TRUE(g_window_mgr->window_is_popped_out(&client));
	ASSERT_NE(win->m_os_window, nullptr);
	EXPECT_NE(dynamic_cast<gfx_window_x11*>(win->m_os_window->m_window.get())->get_handle(), full_handle);
	device->wait_idle();
	g_window_mgr->set_window_positioning_mode(&client, 0, 0);
	EXPECT_EQ(wmgr_count_windows(), 1);
	int b[4];
	g_window_mgr->get_window_position(&client, b);
	EXPECT_EQ(b[0], gx + 50);
	EXPECT_EQ(b[1], gy + 50);
	UTL_set_synthetic_monitor_environment(0, nullptr);
}

} // namespace
