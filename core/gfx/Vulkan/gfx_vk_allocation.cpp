#include "core/gfx/Vulkan/gfx_vk_allocation.h"

#include "core/gfx/gfx_assert.h"

VkResult gfx_vk_allocation::bind_buffer(VkBuffer buffer) const
{
	GFX_ASSERT_MSG(m_allocation_infos.size() <= 1,
		"bind_buffer() called but allocation is multiple pages! Use sparse bindings instead");
	return vkBindBufferMemory(m_device, buffer, get_memory(), get_offset());
}

VkResult gfx_vk_allocation::bind_image(VkImage image) const
{
	GFX_ASSERT_MSG(m_allocation_infos.size() <= 1,
		"bind_image() called but allocation is multiple pages! Use sparse bindings instead");
	return vkBindImageMemory(m_device, image, get_memory(), get_offset());
}

void gfx_vk_allocation::flush() const
{
	if (m_allocations.empty())
		return;
	vmaFlushAllocations(m_allocator, uint32_t(m_allocations.size()), m_allocations.data(), nullptr, nullptr);
}
