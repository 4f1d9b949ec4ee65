/*
 * Translates a sampler description into Vulkan's create info, then makes the sampler from it. On a
 * device with descriptor buffers the constructor also fetches the descriptor bytes once, so later
 * users can copy them without asking the driver.
 */
#include "core/gfx/Vulkan/gfx_vk_sampler.h"

#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/gfx_assert.h"

VkFilter GFX_vk_sampler_filter(int32_t mode)
{
	switch (mode)
	{
	case 0: return VK_FILTER_NEAREST;
	// Modes 1 and 2 filter alike within a level; they differ in the mipmap mode, which is set from
	// min_filter.
	case 1:
	case 2: return VK_FILTER_LINEAR;
	default: __gfx_assert_handler("0", __FILE__, __LINE__, "Unknown mip mode");
	}
}

VkSamplerAddressMode GFX_vk_address_mode(int32_t mode)
{
	switch (mode)
	{
	case 0: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
	case 1: return VK_SAMPLER_ADDRESS_MODE_REPEAT;
	case 2: return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
	default: __gfx_assert_handler("0", __FILE__, __LINE__, "Unknown sampler edge");
	}
}

VkSamplerCreateInfo GFX_vk_sampler_create_info(const gfx_sampler_desc& desc)
{
	VkSamplerCreateInfo info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
	// Checked in the order of the description.
	info.minFilter = GFX_vk_sampler_filter(desc.min_filter);
	info.magFilter = GFX_vk_sampler_filter(desc.mag_filter);
	info.mipmapMode = desc.min_filter == 2 ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
	info.addressModeU = GFX_vk_address_mode(desc.wrap_s);
	info.addressModeV = GFX_vk_address_mode(desc.wrap_t);
	info.addressModeW = GFX_vk_address_mode(desc.wrap_r);
	info.mipLodBias = 0.0f;
	// A maximum of 1 means no anisotropy, and Vulkan then ignores maxAnisotropy; 4.0 turns it on.
	info.anisotropyEnable = desc.max_anisotropy > 1.0f ? VK_TRUE : VK_FALSE;
	info.maxAnisotropy = desc.max_anisotropy;
	// Vulkan reads compareOp only when this is true. The reference is the left operand: 0.6
	// against a stored 0.4 passes.
	info.compareEnable = desc.compare == 1 ? VK_TRUE : VK_FALSE;
	// Depth is reversed: nearer is larger.
	info.compareOp = desc.compare != 0 ? VK_COMPARE_OP_GREATER_OR_EQUAL : VK_COMPARE_OP_NEVER;
	info.minLod = desc.min_lod;
	info.maxLod = desc.max_lod;
	// None of the three address modes samples the border, so this colour has no effect.
	info.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
	info.unnormalizedCoordinates = VK_FALSE;
	return info;
}

gfx_vk_sampler::gfx_vk_sampler(gfx_vk_logical_device* device, const gfx_sampler_desc& desc)
	: gfx_sampler(device, desc)
{
	const VkSamplerCreateInfo info = GFX_vk_sampler_create_info(desc);
	GFX_VK_CHECK(vkCreateSampler(device->get_device(), &info, g_vk_allocation_callbacks, &m_sampler));
	if (device->m_uses_descriptor_buffers)
	{
		// The descriptor's size is a property of the physical device, so the buffer is sized at
		// run time. The sampler must exist by now, because its handle is what the descriptor is
		// made from.
		const size_t size = device->get_vk_physical_device()->m_descriptor_buffer_properties.samplerDescriptorSize;
		m_descriptor = std::make_unique<uint8_t[]>(size);
		VkDescriptorGetInfoEXT get{VK_STRUCTURE_TYPE_DESCRIPTOR_GET_INFO_EXT};
		get.type = VK_DESCRIPTOR_TYPE_SAMPLER;
		get.data.pSampler = &m_sampler;
		vkGetDescriptorEXT(device->get_device(), &get, size, m_descriptor.get());
	}
}

gfx_vk_sampler::~gfx_vk_sampler()
{
	// The device must outlive its samplers, and the allocation callbacks must match those used at
	// creation.
	if (m_sampler)
		vkDestroySampler(static_cast<gfx_vk_logical_device*>(m_device)->get_device(), m_sampler,
			g_vk_allocation_callbacks);
}
