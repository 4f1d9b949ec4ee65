#include "kit/window_pixels.h"

#include <chrono>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "core/gfx/Vulkan/gfx_vk_window_x11.h"
#include "core/gfx/gfx_window_system.h"

namespace skv_test {

uint32_t screen_pixel(skyvane_window* w, int x, int y, uint32_t expected, int tolerance)
{
	auto* x11 = dynamic_cast<gfx_window_x11*>(w->m_window.get());
	if (!x11)
		return 0;
	const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
	uint32_t value = 0;
	do
	{
		XSync(g_gfx_display, False);
		XImage* image = XGetImage(g_gfx_display, x11->get_handle(), x, y, 1, 1, AllPlanes, ZPixmap);
		if (!image)
			return 0;
		value = uint32_t(XGetPixel(image, 0, 0)) & 0xffffff;
		XDestroyImage(image);
		if (near_colour(value, expected, tolerance))
			break;
		std::this_thread::yield();
	} while (std::chrono::steady_clock::now() < until);
	return value;
}

} // namespace skv_test
