#pragma once
// The Vulkan sampler: one VkSampler made from a sampler description, destroyed at once with
// the object (the sampler cache keeps shared samplers alive while anything may use them).
#include <cstdint>
#include <memory>

#include "core/gfx/Vulkan/gfx_vk.h"
#include "core/gfx/gfx_sampler.h"

class gfx_vk_logical_device;

// Modes 0, 1, 2; anything else is a failed assertion.
VkFilter GFX_vk_sampler_filter(int32_t mode);
VkSamplerAddressMode GFX_vk_address_mode(int32_t mode);
// The create info of a description, without calling the driver.
VkSamplerCreateInfo GFX_vk_sampler_create_info(const gfx_sampler_desc& desc);

class gfx_vk_sampler : public gfx_sampler
{
public:
	gfx_vk_sampler(gfx_vk_logical_device* device, const gfx_sampler_desc& desc);
	~gfx_vk_sampler() override;

	VkSampler get_vk_sampler() const { return m_sampler; }
	// With descriptor buffers: the sampler's descriptor (the driver's sampler descriptor size), else null.
	const uint8_t* get_descriptor() const { return m_descriptor.get(); }

	VkSampler m_sampler = VK_NULL_HANDLE;
	std::unique_ptr<uint8_t[]> m_descriptor;
};
