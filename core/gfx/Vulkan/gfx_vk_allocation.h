#pragma once
// One piece of device memory handed out by the memory controller: either allocator pages (one
// for an ordinary resource, several for a sparse one) or a block of device memory the caller
// allocated itself. The controller fills it; the resource binds it and gives it back through
// the controller's free_memory.
#include <cstdint>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk.h"
#include "core/gfx/Vulkan/gfx_vk_allocator.h"
#include "core/gfx/gfx_buffer.h"

class gfx_vk_allocation
{
public:
	gfx_vk_allocation(VkDevice device, VmaAllocator allocator) : m_device(device), m_allocator(allocator) {}
	gfx_vk_allocation(const gfx_vk_allocation&) = delete;
	gfx_vk_allocation& operator=(const gfx_vk_allocation&) = delete;

	// Memory the caller allocated: no allocator pages.
	bool is_caller_allocated() const { return m_allocations.empty(); }
	// The memory type of the first page; for caller-allocated memory the type it was made in.
	uint32_t get_memory_type() const
	{
		return m_allocation_infos.empty() ? m_generation : m_allocation_infos.front().memoryType;
	}
	VkDeviceMemory get_memory() const
	{
		return m_allocation_infos.empty() ? m_memory : m_allocation_infos.front().deviceMemory;
	}
	VkDeviceSize get_offset() const { return m_allocation_infos.empty() ? 0 : m_allocation_infos.front().offset; }
	// The host address of the first page when it was made mapped, else null.
	void* get_mapped_data() const
	{
		return m_allocation_infos.empty() ? nullptr : m_allocation_infos.front().pMappedData;
	}

	// One page (or caller-allocated memory) only: several pages are bound through sparse binding.
	VkResult bind_buffer(VkBuffer buffer) const;
	VkResult bind_image(VkImage image) const;
	// Flushes every page whole (host writes to non-coherent memory become visible).
	void flush() const;
	size_t get_page_count() const { return m_allocation_infos.size(); }

	VkDevice m_device;
	VmaAllocator m_allocator;
	std::vector<VmaAllocation> m_allocations;
	std::vector<VmaAllocationInfo> m_allocation_infos;
	// Caller-allocated memory.
	VkDeviceMemory m_memory = VK_NULL_HANDLE;
	VkDeviceSize m_size = 0;
	gfx_memory_pool m_pool = gfx_memory_pool_main;
	// The pool collection's generation when recorded; the memory type for caller-allocated memory.
	uint32_t m_generation = 0;
	bool m_tracked = false;
};
