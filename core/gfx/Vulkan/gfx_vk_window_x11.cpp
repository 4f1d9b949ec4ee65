/*
 * Opens an X11 window, puts a Vulkan surface and swapchain on it, and settles which colour format
 * the device's windows share. Creation runs in a fixed order: the constructor makes the X window,
 * create_surface wraps its handle, pick_surface_format tests that surface, and create_swapchain
 * receives both surface and format. The chosen format is kept on the logical device in
 * m_preferred_color_format, so the first successful pick binds the windows that come after it.
 */
#include "core/gfx/Vulkan/gfx_vk_window_x11.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "core/files/translate.h"
#include "core/gfx/Vulkan/gfx_vk_format_table.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device_x11.h"
#include "core/gfx/Vulkan/gfx_vk_physical_device.h"
#include "core/gfx/gfx_assert.h"
#include "core/types/log.h"
#include "core/types/alert.h"
#include "core/gfx/gfx_window_system.h"

// Only the X window exists when this returns; the surface and swapchain need m_handle and are
// added by create_window.
gfx_vk_window_x11::gfx_vk_window_x11(gfx_vk_logical_device* device, int x, int y, int width, int height,
	int min_width, int min_height, int max_width, int max_height, gfx_window_style style, const char* title)
	: gfx_window_x11(device, x, y, width, height, min_width, min_height, max_width, max_height, style),
	  gfx_vk_surface(device)
{
	Display* display = g_gfx_display;
	const int screen = DefaultScreen(display);
	XVisualInfo wanted{};
	wanted.screen = screen;
	int count = 0;
	// VisualScreenMask matches on the screen field alone, so the list holds the visuals of the
	// default screen, and the first one supplies both depth and visual below.
	XVisualInfo* visuals = XGetVisualInfo(display, VisualScreenMask, &wanted, &count);
	GFX_ASSERT_MSG(visuals && count > 0, "no X visual");
	const Window root = RootWindow(display, screen);
	XSetWindowAttributes attributes{};
	// A border pixel and a colormap are given explicitly because the defaults come from the
	// parent, and X answers BadMatch when the window's depth or visual differs from the root's.
	attributes.border_pixel = 0;
	attributes.event_mask = k_event_mask;
	attributes.colormap = XCreateColormap(display, root, visuals[0].visual, AllocNone);
	m_handle = XCreateWindow(display, root, x, y, (unsigned)width, (unsigned)height, 0, visuals[0].depth,
		InputOutput, visuals[0].visual, CWBorderPixel | CWEventMask | CWColormap, &attributes);
	// The array belongs to Xlib's allocator and is read up to XCreateWindow, so it can't be
	// released earlier.
	XFree(visuals);
	finish_setup(x, y, width, height, min_width, min_height, max_width, max_height, style, title);
}

gfx_vk_window_x11::~gfx_vk_window_x11()
{
	// The window leaves the screen first; the surface half then performs what is still queued for
	// it, waits for the device and drops the swapchain, which must go before its VkSurfaceKHR.
	if (g_gfx_display && m_handle && m_handle != (unsigned long)-1)
		XDestroyWindow(g_gfx_display, m_handle);
	destroy_swapchain();
	// Surfaces belong to the instance, not the device. The handle is null if create_surface never
	// ran.
	if (m_surface)
		vkDestroySurfaceKHR(g_vk_instance->get_instance(), m_surface, nullptr);
}

// The surface goes to the caller and is also kept in m_surface, which is how the destructor finds
// it.
void gfx_vk_window_x11::create_surface(VkSurfaceKHR& surface)
{
	VkXlibSurfaceCreateInfoKHR createInfo{VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR};
	createInfo.dpy = g_gfx_display;
	createInfo.window = m_handle;
	GFX_VK_CHECK(vkCreateXlibSurfaceKHR(g_vk_instance->get_instance(), &createInfo, nullptr, &surface));
	m_surface = surface;
}

void gfx_vk_window_x11::set_vsync(int interval)
{
	// The interval is reduced to on or off: 1 and 2 both ask for vsync, 0 turns it off. Without a
	// swapchain the call does nothing.
	if (m_swapchain)
		m_swapchain->set_wants_vsync(interval != 0);
}

gfx_framebuffer_attachment* gfx_vk_window_x11::get_color_attachment()
{
	return m_swapchain ? m_swapchain->get_attachment() : nullptr;
}

void gfx_vk_window_x11::enable_events()
{
	// XSelectInput replaces the whole mask, so this passes the same one the constructor used.
	XSelectInput(g_gfx_display, m_handle, k_event_mask);
}

void gfx_vk_window_x11::disable_events()
{
	// An empty mask stops the selected events; those X sends regardless of mask, such as
	// ClientMessage, still arrive.
	XSelectInput(g_gfx_display, m_handle, 0);
}

VkExtent2D gfx_vk_window_x11::get_extent()
{
	int bounds[4];
	get_position(bounds);
	// Bounds are two corners, so 100, 50, 900, 650 gives 800 by 600.
	return {uint32_t(bounds[2] - bounds[0]), uint32_t(bounds[3] - bounds[1])};
}

// ---------------------------------------------------------------------------------------------

gfx_object_handle<gfx_window> gfx_vk_logical_device_x11::create_window(int x, int y, int width, int height,
	int min_width, int min_height, int max_width, int max_height, gfx_window_style style, gfx_window*,
	const std::string& title)
{
	auto* window = new gfx_vk_window_x11(this, x, y, width, height, min_width, min_height, max_width, max_height,
		style, title.c_str());
	gfx_object_handle<gfx_window> handle = gfx_object_handle<gfx_window>::adopt(window);
	VkSurfaceKHR surface = VK_NULL_HANDLE;
	window->create_surface(surface);
	VkSurfaceFormatKHR format{};
	// Formats are reported per surface, so this can't run before create_surface.
	const bool found_compatible_format = pick_surface_format(surface, format);
	GFX_ASSERT_MSG(found_compatible_format,
		"Couldn't find a compatible surface format! Please make sure that your monitor is plugged into your "
		"graphics card");
	window->create_swapchain(style, surface, format, false);
	return handle;
}

namespace {

// Shared by the failing paths of pick_surface_format, which log the specific reason first because
// this text only points to the log.
void alert_no_formats()
{
	MACIBM_alert(UTL_translate_string("Failed to create Vulkan window, no surface formats found"),
		UTL_translate_string(
			"Make sure that your graphics card is attached to the monitor and that your drivers are up-to-date"),
		"", UTL_translate_string("See the Log.txt file for detailed error information."), 4);
}

} // namespace

// Writes out only when returning true.
bool gfx_vk_logical_device::pick_surface_format(VkSurfaceKHR surface, VkSurfaceFormatKHR& out)
{
	VkBool32 surface_supported = VK_FALSE;
	// Presentation support depends on the queue family, so the presentation queue's family is the
	// one asked about.
	__GFX_vk_error_check(vkGetPhysicalDeviceSurfaceSupportKHR(m_physical->get_device(),
							 m_presentation_queue->get_queue_family_index(), surface, &surface_supported),
		"vkGetPhysicalDeviceSurfaceSupportKHR(m_physical_device->get_device(), "
		"m_presentation_queue->get_queue_family_index(), surface, &surface_supported)",
		__FILE__, __LINE__);
	if (!surface_supported)
	{
		skyvane_log_write(LOG_ERROR, "GFX/VK",
			"The device can't render to the surface. Make sure that your GPU is attached to the monitor and that "
			"your drivers are up-to-date");
		alert_no_formats();
		return false;
	}
	std::vector<VkSurfaceFormatKHR> formats;
	m_physical->get_surface_formats(surface, formats);
	if (formats.empty())
	{
		skyvane_log_write(LOG_ERROR, "GFX/VK",
			"The device can't render to the surface, no surface formats found. Make sure that your GPU is attached "
			"to the monitor and that your drivers are up-to-date");
		alert_no_formats();
		return false;
	}
	skyvane_log_write(LOG_INFO, "GFX/VK", "Surface formats for surface:");
	for (const VkSurfaceFormatKHR& f : formats)
		skyvane_log_write(LOG_INFO, "GFX/VK", "\t%s", string_VkFormat(f.format));

	// Once a format is preferred there is no fallback: the surface must offer it or the pick
	// fails. The first entry with that format wins, along with its colour space.
	if (m_preferred_color_format != gfx_render_surface_format::none)
	{
		const VkFormat wanted = VkFormat(get_texture_format_info(m_preferred_color_format).native_format);
		for (const VkSurfaceFormatKHR& f : formats)
			if (f.format == wanted)
			{
				out = f;
				return true;
			}
		skyvane_log_write(LOG_ERROR, "GFX/VK", "Failed to find suitable color format that matches the common window surface format");
		alert_no_formats();
		return false;
	}
	const gfx_texture_format_info& info = get_texture_format_info(gfx_render_surface_format::sbgra8);
	// Without this bit the list isn't searched and control drops to the failure below.
	if (info.capabilities & 0x1)
		for (const VkSurfaceFormatKHR& f : formats)
			if (f.format == VkFormat(info.native_format))
			{
				out = f;
				// Later calls now take the preferred branch above.
				m_preferred_color_format = gfx_render_surface_format::sbgra8;
				skyvane_log_write(LOG_INFO, "GFX/VK", "Picked %s as the common window surface format",
					string_VkFormat(f.format));
				return true;
			}
	skyvane_log_write(LOG_ERROR, "GFX/VK", "Failed to find suitable color format");
	alert_no_formats();
	return false;
}
