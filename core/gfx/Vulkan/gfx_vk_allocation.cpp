#include "core/gfx/Vulkan/gfx_vk_allocation.h"

#include "core/gfx/gfx_assert.h"

VkResult gfx_vk_allocation::bind_buffer(VkBuffer buffer) const
{
	// Memory the caller allocated itself has no page list and binds at offset 0.
	if (!m_allocation_infos.empty())
		GFX_ASSERT_MSG(m_allocation_infos.size() == 1,
			"bind_buffer() called but allocation is multiple pages! Use sparse bindings instead");
	return vkBindBufferMemory(m_device, buffer, get_memory(), get_offset());
}

VkResult gfx_vk_allocation::bind_image(VkImage image) const
{
	// Memory the caller allocated itself has no page list and binds at offset 0.
	if (!m_allocation_infos.empty())
		GFX_ASSERT_MSG(m_allocation_infos.size() == 1,
			"bind_image() called but allocation is multiple pages! Use sparse bindings instead");
	return vkBindImageMemory(m_device, image, get_memory(), get_offset());
}

void gfx_vk_allocation::flush() const
{
	if (m_allocations.empty())
		return;
	vmaFlushAllocations(m_allocator, uint32_t(m_allocations.size()), m_allocations.data(), nullptr, nullptr);
}

std::vector<VkSparseMemoryBind> gfx_vk_allocation::sparse_binds() const
{
	std::vector<VkSparseMemoryBind> binds;
	VkDeviceSize offset = 0;
	for (const VmaAllocationInfo& page : m_allocation_infos)
	{
		VkSparseMemoryBind bind{};
		bind.resourceOffset = offset;
		bind.size = page.size;
		bind.memory = page.deviceMemory;
		bind.memoryOffset = page.offset;
		binds.push_back(bind);
		offset += page.size;
	}
	return binds;
}
