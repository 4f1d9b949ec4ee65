#pragma once
// What a resource asks of the memory controller: its requirements, where the memory should
// live and, for a request that may wait, what to do once it has been served.
#include <cstdint>
#include <functional>

#include "core/gfx/Vulkan/gfx_vk.h"
#include "core/gfx/Vulkan/gfx_vk_allocator.h"
#include "core/gfx/gfx_buffer.h"

class gfx_vk_allocation;

// Lets the controller choose the memory type.
constexpr uint32_t gfx_vk_any_memory_type = 0xFFFFFFFF;

struct gfx_vk_memory_request
{
	typedef std::function<VkResult(VkDevice, const VkAllocationCallbacks*, const gfx_vk_memory_request&,
		VkDeviceMemory*)>
		allocate_function;

	VkMemoryRequirements requirements{};
	// False lets a sparse resource take several pages.
	bool single_page = true;
	bool for_buffer = false;
	gfx_memory_pool pool = gfx_memory_pool_main;
	// Allocator create flags: mapped and within budget unless told otherwise.
	uint32_t flags = VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_WITHIN_BUDGET_BIT;
	// VmaMemoryUsage, 1 to 5.
	uint32_t usage = VMA_MEMORY_USAGE_GPU_ONLY;
	// Completion of a request that may wait; never set on one that must succeed at once.
	std::function<void(gfx_vk_allocation*)> callback;
	// When set, the caller allocates raw device memory itself instead of the allocator.
	allocate_function allocate;
	uint32_t memory_type_index = gfx_vk_any_memory_type;
	bool track_allocation = true;
	// Bypasses memory pressure and the budget flag and is served first.
	bool urgent = false;
	uint32_t attempts = 0;

	void fill_requirements(VkDevice device, VkBuffer buffer)
	{
		vkGetBufferMemoryRequirements(device, buffer, &requirements);
	}
	void fill_requirements(VkDevice device, VkImage image)
	{
		vkGetImageMemoryRequirements(device, image, &requirements);
	}
};
