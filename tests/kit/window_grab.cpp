/*
 * Copies a window's picture from the X server in one request, so that many probes read the same
 * frame. The take method stores rows top first, while at and near_probe count y from the bottom.
 */
#include "kit/window_grab.h"

#include <gtest/gtest.h>

#include <cmath>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "core/gfx/Vulkan/gfx_vk_window_x11.h"
#include "core/gfx/gfx_window_system.h"
#include "kit/window_pixels.h"

namespace skv_test {

uint32_t colr_rgb(colr_enum c)
{
	const colr_class::rgba v = colr.resolve(c, 1.0f);
	// Rounds to the nearest step: 0.5 gives 127.5 and so 128, where a plain cast would give 127.
	auto b = [](float f) { return uint32_t(std::lround(f * 255.0f)); };
	return b(v.r) << 16 | b(v.g) << 8 | b(v.b);
}

void window_grab::take(skyvane_window* w, int width, int height)
{
	auto* x11 = dynamic_cast<gfx_window_x11*>(w->m_window.get());
	ASSERT_NE(x11, nullptr);
	XSync(g_gfx_display, False);
	XImage* image = XGetImage(g_gfx_display, x11->get_handle(), 0, 0, unsigned(width), unsigned(height), AllPlanes,
		ZPixmap);
	ASSERT_NE(image, nullptr);
	m_width = width;
	m_height = height;
	m_pixels.assign(size_t(width) * height, 0);
	// The mask drops whatever the server holds above the 24 colour bits, which would otherwise
	// break comparisons.
	for (int y = 0; y < height; ++y)
		for (int x = 0; x < width; ++x)
			m_pixels[size_t(y) * width + x] = uint32_t(XGetPixel(image, x, y)) & 0xffffff;
	XDestroyImage(image);
}

bool window_grab::near_probe(int x, int y, uint32_t colour, int tolerance) const
{
	for (int dy = -2; dy <= 2; ++dy)
		for (int dx = -2; dx <= 2; ++dx)
			if (near_colour(at(x + dx, y + dy), colour, tolerance))
				return true;
	return false;
}

} // namespace skv_test
