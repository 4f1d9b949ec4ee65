// The device's sampler and render-pass factories.
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_render_pass.h"
#include "core/gfx/Vulkan/gfx_vk_sampler.h"

gfx_object_handle<gfx_sampler> gfx_vk_logical_device::create_sampler(const gfx_sampler_desc& desc)
{
	if (gfx_object_handle<gfx_sampler> cached = m_sampler_cache->retrieve_sampler(desc))
		return cached;
	// Two threads may both miss: the first insertion stays cached, each caller keeps its own.
	auto made = gfx_object_handle<gfx_sampler>::adopt(new gfx_vk_sampler(this, desc));
	m_sampler_cache->insert_sampler(made.get());
	return made;
}

gfx_object_handle<gfx_render_pass> gfx_vk_logical_device::create_render_pass(const gfx_render_pass_desc& desc,
	std::string_view name)
{
	return gfx_object_handle<gfx_render_pass>::adopt(new gfx_vk_render_pass(this, name, desc));
}
