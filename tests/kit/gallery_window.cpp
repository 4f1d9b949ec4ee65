/*
 * Moves the window's right and bottom edges, waits for the pixel size to match, presents a frame
 * and reports whether the swapchain's colour buffer has the requested size.
 */
#include "kit/gallery_window.h"

#include "core/gfx/gfx_logical_device.h"
#include "core/ui/wmgr.h"
#include "core/ui/x11_test_util.h"
#include "kit/main_window.h"

namespace skv_test {

bool gallery_resize_main_window(gfx_logical_device* device, skyvane_window* w, int width, int height)
{
	int os_bounds[4];
	w->get_os_bounds(os_bounds);
	// At (10, 20), a 300 by 200 request gives {10, 20, 310, 220}.
	const int wanted[4] = {os_bounds[0], os_bounds[1], os_bounds[0] + width, os_bounds[1] + height};
	wmgr_window_set_window_position(w, wanted);
	pump_x_until([&] { return w->m_pixel_width == width && w->m_pixel_height == height; });
	present_empty_frame(device, w);
	device->wait_idle();
	return int(w->m_swapchain_fbo->get_color_width()) == width && int(w->m_swapchain_fbo->get_color_height()) == height;
}

} // namespace skv_test
