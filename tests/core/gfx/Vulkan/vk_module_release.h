#pragma once
// Gives a shader module's Vulkan objects back to the driver when a test ends.
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_shader_module.h"
#include "kit/frame_loop.h"

namespace skv_test {

struct released
{
	gfx_vk_shader_module& module;
	~released()
	{
		frame_loop::wait_pool_idle();
		module.get_vk_device()->wait_idle();
		module.release_vulkan_objects();
	}
};

}  // namespace skv_test
