/*
 * Runs GUI tests in a real X11 window: the fixtures prepare drawing and GUI state, draw whole
 * frames, take the window's pixels and send pointer input through XTest. Set-up runs from the base
 * fixture outwards and tear-down the other way, so GUI state is reset before the base fixture is
 * torn down.
 */
#include "kit/gui_window.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_images.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_transform.h"
#include "core/TEX/tman.h"
#include "core/gfx/gfx_window_x11.h"
#include "core/ui/mnw.h"
#include "core/ui/wmgr_frame.h"
#include "core/ui/x11_test_util.h"
#include "kit/gui_reset.h"
#include "kit/window_pixels.h"

namespace skv_test {

void gui_window_test::SetUp()
{
	drawing_window_test::SetUp();
	// A failed ASSERT in the base only returns from the base's SetUp, so the outcome is tested
	// again here.
	if (!device || HasFatalFailure())
		return;
	tman.TEX_init();
	g_draw_context.init(1048576, 16384);
	gui_reset();
	mnw = mnw_class();
	wmgr_window_get_global_bounds(w, global);
}

void gui_window_test::TearDown()
{
	if (device)
	{
		gui_widget_controller::set_root_controller(nullptr, 0);
		gui_reset();
		mnw = mnw_class();
	}
	drawing_window_test::TearDown();
}

void gui_window_test::build_programs(UTL_continuation_group* group)
{
	build_legacy_and_font(group);
}

void gui_window_test::release_programs()
{
	g_draw_context.vbo().reset();
	g_draw_context.change_context(nullptr);
	OGL_font::reset_text_for_tests();
	gui_fonts_reset_for_tests();
	gui_images_reset_for_tests();
	tman.TEX_cleanup();
	release_legacy_and_font();
}

void gui_window_test::draw_frame(const std::function<void(OGL_draw_context*)>& extra)
{
	wmgr_window_acquire_and_begin_render(w);
	ASSERT_NE(device->get_active_command_buffer(), nullptr);
	gui_widget_controller::begin_widgets_per_frame(global);
	glAllPushMatrix();
	glProjOrthof(float(global[0]), float(global[2]), float(global[1]), float(global[3]), -1, 1);
	OGL_LoadIdentity();
	gui_widget_controller::monitor_widgets_per_frame(global, global, nullptr);
	// Runs before the matrices are popped, so the extra drawing uses the same global coordinates
	// as the widgets.
	if (extra)
	{
		g_draw_context.change_context(OGL_get_context());
		g_draw_context.start_using_ctx();
		extra(&g_draw_context);
		g_draw_context.set_scissors_none();
		g_draw_context.stop_using_ctx();
	}
	glAllPopMatrix();
	gui_widget_controller::end_widgets_per_frame();
	wmgr_window_end_render_and_present(w);
	device->mark_end_of_frame();
	// The device's work is finished on return, but the screen may still lag behind; grab polls for
	// that.
	device->wait_idle();
}

void gui_window_test::grab()
{
	const window_grab last = picture;
	window_grab prev;
	for (int i = 0; i < 200; ++i)
	{
		picture.take(w, width, height);
		// Differing from the last grab shows that a new frame arrived, and two equal takes in a
		// row that it has settled. A frame identical to the last grab therefore fails after 200
		// tries, about two seconds.
		if (picture != last && picture == prev)
			return;
		prev = picture;
		// poll ignores a negative descriptor, so this is just a 10 ms sleep.
		pollfd none{-1, 0, 0};
		poll(&none, 0, 10);
	}
	ADD_FAILURE() << "the frame did not reach the screen";
}

// Right and top are exclusive: 0, 0, 10, 5 covers 50 pixels. With near false it counts the pixels
// that do not match.
int gui_window_test::count_near(int l, int b, int r, int t, uint32_t colour, int tolerance, bool near) const
{
	int n = 0;
	for (int y = b; y < t; ++y)
		for (int x = l; x < r; ++x)
			n += near_colour(at(x, y), colour, tolerance) == near;
	return n;
}

void gui_window_test::move_to(int gx, int gy)
{
	auto* x11 = dynamic_cast<gfx_window_x11*>(w->m_window.get());
	ASSERT_NE(x11, nullptr);
	// Global y grows upwards and window y downwards: with global origin (100, 50) and height 200,
	// point (130, 70) becomes (30, 180).
	pointer_to(x11->get_handle(), gx - global[0], height - (gy - global[1]));
}

void gui_window_test::click(int gx, int gy)
{
	move_to(gx, gy);
	pointer_button(true);
	pointer_button(false);
}

void gui_window_test::press_button(unsigned button)
{
	XTestFakeButtonEvent(g_gfx_display, button, True, 0);
	XTestFakeButtonEvent(g_gfx_display, button, False, 0);
	// Waits until the server has handled both events; False keeps events already queued for the
	// program.
	XSync(g_gfx_display, False);
}

void gui_desktop_test::SetUp()
{
	gui_window_test::SetUp();
	if (!device || HasFatalFailure())
		return;
	g_window_mgr->reset_for_tests();
	// Must follow the base set-up, whose gui_reset leaves no root controller.
	gui_widget_controller::set_root_controller(g_window_mgr, 0);
}

void gui_desktop_test::TearDown()
{
	if (device)
	{
		device->wait_idle();
		g_window_mgr->reset_for_tests();
	}
	gui_window_test::TearDown();
}

} // namespace skv_test
