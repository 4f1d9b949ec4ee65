#pragma once
// The device graphics start-up builds on Linux: the logical device that makes X11 windows.
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"

class gfx_vk_logical_device_x11 : public gfx_vk_logical_device
{
public:
	explicit gfx_vk_logical_device_x11(gfx_vk_physical_device* physical) : gfx_vk_logical_device(physical) {}
};
