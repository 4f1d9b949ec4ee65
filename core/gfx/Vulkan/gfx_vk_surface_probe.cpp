/*
 * Hands out the X11 probe, which the caller then owns, and asks the driver whether a queue family
 * can present, except when no surface handle is held.
 */
#include "core/gfx/Vulkan/gfx_vk_surface_probe.h"

#include "core/gfx/Vulkan/gfx_vk_physical_device.h"

gfx_vk_surface_probe* gfx_vk_surface_probe::create_surface_probe(VkInstance instance)
{
	return new gfx_vk_surface_probe_x11(instance);
}

bool gfx_vk_surface_probe::supports_device(gfx_vk_physical_device* device, unsigned queue)
{
	if (m_surface == VK_NULL_HANDLE)
		return true;
	VkBool32 surface_supported = VK_FALSE;
	GFX_VK_CHECK(vkGetPhysicalDeviceSurfaceSupportKHR(device->get_device(), queue, m_surface, &surface_supported));
	return surface_supported == VK_TRUE;
}
