#pragma once
// The device graphics start-up builds on Linux: the logical device that makes X11 windows.
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"

class gfx_vk_logical_device_x11 : public gfx_vk_logical_device
{
public:
	explicit gfx_vk_logical_device_x11(gfx_vk_physical_device* physical) : gfx_vk_logical_device(physical) {}

	// An X11 window with its surface and swapchain (no vsync); the parent is not used.
	gfx_object_handle<gfx_window> create_window(int x, int y, int width, int height, int min_width, int min_height,
		int max_width, int max_height, gfx_window_style style, gfx_window* parent, const std::string& title) override;
};
