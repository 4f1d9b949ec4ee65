#pragma once
// Asks whether a queue family can present to a surface while devices are rated. The X11 probe
// makes no surface, so it agrees for every family and the Xlib test alone decides.
#include "core/gfx/Vulkan/gfx_vk.h"

class gfx_vk_physical_device;

class gfx_vk_surface_probe
{
public:
	explicit gfx_vk_surface_probe(VkInstance instance) : m_instance(instance) {}
	virtual ~gfx_vk_surface_probe() = default;
	gfx_vk_surface_probe(const gfx_vk_surface_probe&) = delete;
	gfx_vk_surface_probe& operator=(const gfx_vk_surface_probe&) = delete;

	static gfx_vk_surface_probe* create_surface_probe(VkInstance instance);

	// True without a surface; else the driver's answer for that family.
	bool supports_device(gfx_vk_physical_device* device, unsigned queue);

protected:
	VkInstance m_instance;
	VkSurfaceKHR m_surface = VK_NULL_HANDLE;
};

class gfx_vk_surface_probe_x11 : public gfx_vk_surface_probe
{
public:
	explicit gfx_vk_surface_probe_x11(VkInstance instance) : gfx_vk_surface_probe(instance) {}
};
