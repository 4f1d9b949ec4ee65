// The device's storage factory: providers that give framebuffers, textures and aliasing views
// their memory in batches, and the memory requirements the aliasing placement works from.
#include "core/gfx/Vulkan/gfx_vk_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_image.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_physical_device.h"
#include "core/gfx/Vulkan/gfx_vk_storage_provider.h"
#include "core/gfx/gfx_assert.h"

gfx_object_handle<gfx_storage_provider> gfx_vk_logical_device::create_storage_provider()
{
	return gfx_object_handle<gfx_storage_provider>::adopt(new gfx_vk_storage_provider(this));
}

gfx_object_handle<gfx_aliasing_storage_view> gfx_vk_logical_device::create_aliasing_storage_with_desc(
	const gfx_aliasing_storage_view_desc& desc, gfx_storage_provider* provider, std::string_view name)
{
	// Only a provider's commit gives the view its memory.
	GFX_ASSERT_MSG(provider, "create_aliasing_textures_with_desc() requires a provider");
	auto view = gfx_object_handle<gfx_aliasing_storage_view>::adopt(new gfx_vk_aliasing_storage_view(this, name, desc));
	provider->add_aliasing_storage_view(view.get());
	return view;
}

// A temporary image of the description; when the driver refuses it, nothing is required.
gfx_memory_requirements gfx_vk_logical_device::calculate_texture_requirements(const gfx_texture_desc& desc)
{
	const VkImageCreateInfo info = gfx_vk_image::build_image_create_info(desc, this);
	VkImage image = VK_NULL_HANDLE;
	if (vkCreateImage(m_device, &info, g_vk_allocation_callbacks, &image) != VK_SUCCESS)
		return {};
	VkMemoryRequirements requirements{};
	vkGetImageMemoryRequirements(m_device, image, &requirements);
	vkDestroyImage(m_device, image, g_vk_allocation_callbacks);
	return {requirements.size, requirements.alignment, requirements.memoryTypeBits};
}

// A temporary buffer made as the placed buffers are, their copy usages included: the answer must
// fit the buffer that is later bound there.
gfx_memory_requirements gfx_vk_logical_device::calculate_buffer_requirements(uint64_t size, gfx_buffer_usage usage)
{
	const VkBufferCreateInfo info = GFX_vk_placed_buffer_create_info(this, size, usage);
	VkBuffer buffer = VK_NULL_HANDLE;
	if (vkCreateBuffer(m_device, &info, g_vk_allocation_callbacks, &buffer) != VK_SUCCESS)
		return {};
	VkMemoryRequirements requirements{};
	vkGetBufferMemoryRequirements(m_device, buffer, &requirements);
	vkDestroyBuffer(m_device, buffer, g_vk_allocation_callbacks);
	return {requirements.size, requirements.alignment, requirements.memoryTypeBits};
}

uint64_t gfx_vk_logical_device::get_image_buffer_alignment()
{
	return m_physical->m_properties.limits.bufferImageGranularity;
}

uint64_t gfx_vk_logical_device::get_max_allocation_size() const
{
	return m_physical->m_properties11.maxMemoryAllocationSize;
}
