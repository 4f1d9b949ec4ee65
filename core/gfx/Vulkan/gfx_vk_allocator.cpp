/*
 * Implements the vma functions on block_allocator, which carves resource memory out of larger
 * blocks of Vulkan device memory. A request gets its memory type from choose_type or from its
 * pool, then allocate_page puts it in an existing block, a new block or a memory object of its
 * own. release undoes this and may return an emptied block to the driver. Blocks and own
 * allocations hang off a block_vector, one per memory type and one per pool. Outer methods such as
 * allocate and free take m_mutex; the helpers beneath them expect it held. init must succeed
 * before other use.
 */
#include "core/gfx/Vulkan/gfx_vk_allocator.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/gfx/Vulkan/gfx_vk_allocator_impl.h"

namespace gfx_vk_alloc {

namespace {

// 256 MiB, used for heaps above 1 GiB when the creator names no preferred size. Heaps up to
// k_small_heap_max use an eighth of the heap instead.
constexpr VkDeviceSize k_large_heap_block_size = 256ull << 20;
constexpr VkDeviceSize k_small_heap_max = 1ull << 30;
// New blocks start at 1/8 of the block size and grow while the vector is small.
constexpr int k_new_block_size_shift_max = 3;
// Without a refresh through the frame index, driver budgets are re-read after this many
// allocations and frees.
constexpr uint32_t k_operations_between_budget_fetches = 30;

// A handle is the object's own address, so these casts check nothing: a stale handle is undefined
// behaviour.
allocation* as_allocation(VmaAllocation a) { return static_cast<allocation*>(a); }
pool* as_pool(VmaPool p) { return static_cast<pool*>(p); }

} // namespace

// Adds to the flags the caller passes in rather than replacing them. False means an unlisted usage
// value, which choose_type reports as VK_ERROR_FEATURE_NOT_PRESENT.
bool usage_flags(VmaMemoryUsage usage, VkMemoryPropertyFlags* required, VkMemoryPropertyFlags* preferred,
	VkMemoryPropertyFlags* unwanted)
{
	switch (usage) {
	case VMA_MEMORY_USAGE_UNKNOWN:
		return true;
	case VMA_MEMORY_USAGE_GPU_ONLY:
		*preferred |= VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
		return true;
	case VMA_MEMORY_USAGE_CPU_ONLY:
		*required |= VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
		return true;
	case VMA_MEMORY_USAGE_CPU_TO_GPU:
		*required |= VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
		*preferred |= VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
		return true;
	case VMA_MEMORY_USAGE_GPU_TO_CPU:
		*required |= VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
		*preferred |= VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
		return true;
	case VMA_MEMORY_USAGE_CPU_COPY:
		// Callers read the mapped pointer of such memory, so it must be host-visible.
		*required |= VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
		*unwanted |= VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
		return true;
	}
	return false;
}

// ---- block ----

VkDeviceSize block::linear_end() const
{
	if (m_used.empty())
		return 0;
	// m_used is keyed by offset, so its last entry lies highest. A hole below a live allocation is
	// therefore not reused by a linear block until everything above the hole is freed.
	const auto& last = *m_used.rbegin();
	return last.first + last.second->m_reserved;
}

// Only searches; take() does the claiming. The offset found must be less than below, which
// ordinary allocation disables by passing VK_WHOLE_SIZE.
bool block::find_place(bool linear, VkDeviceSize reserved, VkDeviceSize alignment, VkDeviceSize below,
	VkDeviceSize* offset) const
{
	if (linear) {
		const VkDeviceSize at = align_up(linear_end(), alignment);
		if (at + reserved > m_size || at >= below)
			return false;
		*offset = at;
		return true;
	}
	// Best fit: starts at the smallest free range of at least the reserved size, with the lowest
	// offset first among equals. Aligning the start can use up the slack, so a range that is large
	// enough may still fail and the next larger one is tried.
	for (auto it = m_free_by_size.lower_bound({reserved, 0}); it != m_free_by_size.end(); ++it) {
		const VkDeviceSize start = it->second, end = it->second + it->first;
		const VkDeviceSize at = align_up(start, alignment);
		if (at < below && at + reserved <= end) {
			*offset = at;
			return true;
		}
	}
	return false;
}

void block::remove_free(std::map<VkDeviceSize, VkDeviceSize>::iterator it)
{
	// The size index goes first, because its key is read through the iterator that the next line
	// invalidates. Both indexes must describe the same ranges.
	m_free_by_size.erase({it->second, it->first});
	m_free_by_offset.erase(it);
}

void block::add_free(VkDeviceSize offset, VkDeviceSize size)
{
	// take() passes 0 when an allocation touches an edge of its free range; an empty range must
	// not enter the indexes.
	if (size == 0)
		return;
	m_free_by_offset.emplace(offset, size);
	m_free_by_size.emplace(size, offset);
}

// Claims a place that find_place() returned for a block in the same state. Taking 256 bytes at
// offset 256 from the free range 0..1024 leaves the ranges 0..256 and 512..1024.
void block::take(bool linear, VkDeviceSize offset, VkDeviceSize reserved)
{
	m_reserved_bytes += reserved;
	// Linear blocks find their next place from m_used alone, so their free ranges are not
	// maintained.
	if (linear)
		return;
	// upper_bound gives the first range starting after offset, so the one before it contains
	// offset. A free range must exist there, or the decrement is invalid.
	auto it = m_free_by_offset.upper_bound(offset);
	--it; // the free range holding offset
	const VkDeviceSize start = it->first, end = it->first + it->second;
	remove_free(it);
	add_free(start, offset - start);
	add_free(offset + reserved, end - offset - reserved);
}

// Merges the returned range with free neighbours on both sides, so adjacent free ranges do not
// build up. With 0..256 and 512..1024 free, giving back 256 bytes at 256 restores the single range
// 0..1024.
void block::give(bool linear, VkDeviceSize offset, VkDeviceSize reserved)
{
	m_reserved_bytes -= reserved;
	if (linear)
		return;
	VkDeviceSize start = offset, end = offset + reserved;
	auto next = m_free_by_offset.lower_bound(end);
	if (next != m_free_by_offset.end() && next->first == end) {
		end += next->second;
		remove_free(next);
	}
	auto prev = m_free_by_offset.lower_bound(start);
	if (prev != m_free_by_offset.begin()) {
		--prev;
		if (prev->first + prev->second == start) {
			// start has to be read before remove_free() erases the entry prev points to.
			start = prev->first;
			remove_free(prev);
		}
	}
	add_free(start, end - start);
}

// ---- allocator ----

block_allocator::~block_allocator()
{
	// Whatever the owner left allocated goes with the allocator.
	for (pool* p : m_pools) {
		// Iterates over a copy because release() erases the allocation from m_own.
		for (allocation* a : std::vector<allocation*>(p->m_vector.m_own.begin(), p->m_vector.m_own.end()))
			release(a, false);
		// The map is copied for the same reason. Passing true keeps emptied blocks in place, since
		// removing one would invalidate the loop over m_blocks; they are freed afterwards.
		for (auto& b : p->m_vector.m_blocks)
			for (auto& [offset, a] : std::map<VkDeviceSize, allocation*>(b->m_used))
				release(a, true);
		while (!p->m_vector.m_blocks.empty())
			free_block(p->m_vector, p->m_vector.m_blocks.back().get());
		// The pool goes last because its blocks and allocations refer to the block_vector inside
		// it.
		delete p;
	}
	for (auto& v : m_default) {
		for (allocation* a : std::vector<allocation*>(v.m_own.begin(), v.m_own.end()))
			release(a, false);
		for (auto& b : v.m_blocks)
			for (auto& [offset, a] : std::map<VkDeviceSize, allocation*>(b->m_used))
				release(a, true);
		while (!v.m_blocks.empty())
			free_block(v, v.m_blocks.back().get());
	}
}

VkResult block_allocator::init(const VmaAllocatorCreateInfo& info)
{
	// The create info is copied, then its pointers are redirected to members or cleared, so the
	// caller's function table, callbacks and heap limits need not outlive this call.
	m_info = info;
	if (info.pVulkanFunctions)
		m_vk = *info.pVulkanFunctions;
	m_info.pVulkanFunctions = &m_vk;
	if (info.pDeviceMemoryCallbacks) {
		m_memory_callbacks = *info.pDeviceMemoryCallbacks;
		m_has_memory_callbacks = true;
	}
	if (info.pAllocationCallbacks) {
		m_allocation_callbacks = *info.pAllocationCallbacks;
		m_has_allocation_callbacks = true;
		m_info.pAllocationCallbacks = &m_allocation_callbacks;
	}
	m_info.pDeviceMemoryCallbacks = nullptr;
	m_info.pHeapSizeLimit = nullptr;

	// Entry points the caller left out come from the loader, when it gave a way to get them.
	auto instance_fn = [&](auto& slot, const char* name) {
		if (!slot && m_vk.vkGetInstanceProcAddr && info.instance)
			slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(
				m_vk.vkGetInstanceProcAddr(info.instance, name));
	};
	auto device_fn = [&](auto& slot, const char* name) {
		if (!slot && m_vk.vkGetDeviceProcAddr && info.device)
			slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(m_vk.vkGetDeviceProcAddr(info.device, name));
	};
	instance_fn(m_vk.vkGetPhysicalDeviceProperties, "vkGetPhysicalDeviceProperties");
	instance_fn(m_vk.vkGetPhysicalDeviceMemoryProperties, "vkGetPhysicalDeviceMemoryProperties");
	// The core 1.1 name and the KHR name share one slot; the second lookup has an effect only if
	// the first left it empty.
	if (info.vulkanApiVersion >= VK_API_VERSION_1_1)
		instance_fn(m_vk.vkGetPhysicalDeviceMemoryProperties2KHR, "vkGetPhysicalDeviceMemoryProperties2");
	instance_fn(m_vk.vkGetPhysicalDeviceMemoryProperties2KHR, "vkGetPhysicalDeviceMemoryProperties2KHR");
	device_fn(m_vk.vkAllocateMemory, "vkAllocateMemory");
	device_fn(m_vk.vkFreeMemory, "vkFreeMemory");
	device_fn(m_vk.vkMapMemory, "vkMapMemory");
	device_fn(m_vk.vkUnmapMemory, "vkUnmapMemory");
	device_fn(m_vk.vkFlushMappedMemoryRanges, "vkFlushMappedMemoryRanges");
	device_fn(m_vk.vkInvalidateMappedMemoryRanges, "vkInvalidateMappedMemoryRanges");
	device_fn(m_vk.vkBindBufferMemory, "vkBindBufferMemory");
	device_fn(m_vk.vkBindImageMemory, "vkBindImageMemory");
	device_fn(m_vk.vkGetBufferMemoryRequirements, "vkGetBufferMemoryRequirements");
	device_fn(m_vk.vkGetImageMemoryRequirements, "vkGetImageMemoryRequirements");
	device_fn(m_vk.vkCreateBuffer, "vkCreateBuffer");
	device_fn(m_vk.vkDestroyBuffer, "vkDestroyBuffer");
	device_fn(m_vk.vkCreateImage, "vkCreateImage");
	device_fn(m_vk.vkDestroyImage, "vkDestroyImage");
	device_fn(m_vk.vkCmdCopyBuffer, "vkCmdCopyBuffer");

	// The functions the allocator cannot work without. The memory requirement, create, destroy and
	// copy entry points are looked up above but are not tested here.
	if (!m_vk.vkGetPhysicalDeviceProperties || !m_vk.vkGetPhysicalDeviceMemoryProperties || !m_vk.vkAllocateMemory ||
		!m_vk.vkFreeMemory || !m_vk.vkMapMemory || !m_vk.vkUnmapMemory || !m_vk.vkFlushMappedMemoryRanges ||
		!m_vk.vkInvalidateMappedMemoryRanges || !m_vk.vkBindBufferMemory || !m_vk.vkBindImageMemory)
		return VK_ERROR_INITIALIZATION_FAILED;
	if ((info.flags & VMA_ALLOCATOR_CREATE_EXT_MEMORY_BUDGET_BIT) && !m_vk.vkGetPhysicalDeviceMemoryProperties2KHR)
		return VK_ERROR_INITIALIZATION_FAILED;

	m_vk.vkGetPhysicalDeviceProperties(info.physicalDevice, &m_properties);
	m_vk.vkGetPhysicalDeviceMemoryProperties(info.physicalDevice, &m_memory);
	// At least 1, so that aligning to the granularity leaves sizes unchanged on devices that
	// report 0.
	m_granularity = std::max<VkDeviceSize>(1, m_properties.limits.bufferImageGranularity);
	if (m_memory.memoryHeapCount > VK_MAX_MEMORY_HEAPS || m_memory.memoryTypeCount > VK_MAX_MEMORY_TYPES)
		return VK_ERROR_INITIALIZATION_FAILED;

	// Must run before init_vector(), which derives block sizes from the heap sizes that a limit
	// may lower here. A limit of VK_WHOLE_SIZE, or one not below the real size, changes nothing.
	for (uint32_t h = 0; h < m_memory.memoryHeapCount; ++h) {
		m_heap_limit[h] = m_memory.memoryHeaps[h].size;
		if (info.pHeapSizeLimit && info.pHeapSizeLimit[h] != VK_WHOLE_SIZE &&
			info.pHeapSizeLimit[h] < m_memory.memoryHeaps[h].size) {
			// The allocator sees a limited heap as a heap of that size.
			m_heap_limit[h] = info.pHeapSizeLimit[h];
			m_memory.memoryHeaps[h].size = info.pHeapSizeLimit[h];
		}
	}
	for (uint32_t t = 0; t < m_memory.memoryTypeCount; ++t)
		init_vector(m_default[t], t);
	if (m_info.flags & VMA_ALLOCATOR_CREATE_EXT_MEMORY_BUDGET_BIT)
		fetch_budget();
	return VK_SUCCESS;
}

// A 512 MiB heap gets 64 MiB blocks; an 8 GiB heap gets the preferred size, or 256 MiB without
// one. The floor of 32 keeps a tiny heap from yielding a block size of 0.
VkDeviceSize block_allocator::heap_block_size(uint32_t heap) const
{
	const VkDeviceSize heap_size = m_memory.memoryHeaps[heap].size;
	if (heap_size <= k_small_heap_max)
		return std::max<VkDeviceSize>(align_up(heap_size / 8, 32), 32);
	return m_info.preferredLargeHeapBlockSize ? m_info.preferredLargeHeapBlockSize : k_large_heap_block_size;
}

void block_allocator::init_vector(block_vector& v, uint32_t type) const
{
	v.m_type = type;
	v.m_block_size = heap_block_size(heap_of(type));
}

// Picks the type with the required flags that misses the fewest preferred flags and carries the
// fewest unwanted ones. On failure *type is UINT32_MAX.
VkResult block_allocator::choose_type(uint32_t bits, const VmaAllocationCreateInfo& info, uint32_t* type) const
{
	VkMemoryPropertyFlags required = info.requiredFlags, preferred = info.preferredFlags, unwanted = 0;
	if (!usage_flags(info.usage, &required, &preferred, &unwanted))
		return VK_ERROR_FEATURE_NOT_PRESENT;
	if (info.memoryTypeBits)
		bits &= info.memoryTypeBits;
	// Memory the program never asks for by name is only taken when required.
	VkMemoryPropertyFlags excluded = 0;
	if (!(required & VK_MEMORY_PROPERTY_PROTECTED_BIT))
		excluded |= VK_MEMORY_PROPERTY_PROTECTED_BIT;
	// The creation flag alone decides this one: without it, even a request that requires
	// device-coherent memory finds no type.
	if (!(m_info.flags & VMA_ALLOCATOR_CREATE_AMD_DEVICE_COHERENT_MEMORY_BIT))
		excluded |= VK_MEMORY_PROPERTY_DEVICE_COHERENT_BIT_AMD;
	// Lazily allocated memory is just made more costly, not ruled out, so it can still be picked
	// when nothing cheaper matches.
	if (!((required | preferred) & VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT))
		unwanted |= VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT;

	int best_cost = INT32_MAX;
	*type = UINT32_MAX;
	for (uint32_t t = 0; t < m_memory.memoryTypeCount; ++t) {
		if (!(bits & (1u << t)))
			continue;
		const VkMemoryPropertyFlags flags = type_flags(t);
		if ((flags & required) != required || (flags & excluded))
			continue;
		// One point per flag. For GPU_TO_CPU, a host-visible type without the cached flag costs 1
		// and a cached one costs 0.
		const int cost = std::popcount(preferred & ~flags) + std::popcount(unwanted & flags);
		// The strict comparison keeps the lowest index on a tie, and a cost of 0 cannot be beaten,
		// so the search stops there.
		if (cost < best_cost) {
			best_cost = cost;
			*type = t;
			if (cost == 0)
				break;
		}
	}
	return *type == UINT32_MAX ? VK_ERROR_FEATURE_NOT_PRESENT : VK_SUCCESS;
}

// Takes no lock: choose_type reads the memory properties and flags set up by init and changes no
// shared state.
VkResult block_allocator::find_memory_type_index(uint32_t memory_type_bits, const VmaAllocationCreateInfo& info,
	uint32_t* type_index)
{
	return choose_type(memory_type_bits, info, type_index);
}

// ---- budgets and statistics counters ----

void block_allocator::add_stats(uint32_t type, VkDeviceSize block_bytes, int blocks, VkDeviceSize allocation_bytes,
	int allocations)
{
	VmaStatistics& s = m_heap_stats[heap_of(type)];
	s.blockBytes += block_bytes;
	s.blockCount += blocks;
	s.allocationBytes += allocation_bytes;
	s.allocationCount += allocations;
}

// Takes a snapshot of the driver's figures together with our own block bytes at that moment, which
// heap_usage() needs to carry the figures forward. The physical device function must be present;
// init refuses the budget flag without it.
void block_allocator::fetch_budget()
{
	VkPhysicalDeviceMemoryBudgetPropertiesEXT budget{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT};
	VkPhysicalDeviceMemoryProperties2 props{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2};
	props.pNext = &budget;
	m_vk.vkGetPhysicalDeviceMemoryProperties2KHR(m_info.physicalDevice, &props);
	for (uint32_t h = 0; h < m_memory.memoryHeapCount; ++h) {
		const VkDeviceSize heap_size = m_memory.memoryHeaps[h].size;
		m_vulkan_usage[h] = budget.heapUsage[h];
		m_vulkan_budget[h] = budget.heapBudget[h];
		m_block_bytes_at_fetch[h] = m_heap_stats[h].blockBytes;
		// Guard against drivers reporting nonsense.
		if (m_vulkan_budget[h] == 0)
			m_vulkan_budget[h] = heap_size * 8 / 10;
		else if (m_vulkan_budget[h] > heap_size)
			m_vulkan_budget[h] = heap_size;
		// A reported usage of 0 cannot be right while blocks exist, so our own count stands in for
		// it.
		if (m_vulkan_usage[h] == 0 && m_block_bytes_at_fetch[h] > 0)
			m_vulkan_usage[h] = m_block_bytes_at_fetch[h];
	}
	m_operations_since_fetch = 0;
}

// With the budget extension, the driver's last figure is corrected by the block bytes gained or
// lost since. Usage 500 MiB with 100 MiB of blocks at the fetch becomes 560 MiB at 160 MiB of
// blocks and 460 MiB at 60.
VkDeviceSize block_allocator::heap_usage(uint32_t heap) const
{
	if (!(m_info.flags & VMA_ALLOCATOR_CREATE_EXT_MEMORY_BUDGET_BIT))
		return m_heap_stats[heap].blockBytes;
	const VkDeviceSize now = m_heap_stats[heap].blockBytes, then = m_block_bytes_at_fetch[heap];
	if (now >= then)
		return m_vulkan_usage[heap] + (now - then);
	// The unsigned difference is held at 0 instead of wrapping to a huge usage.
	return m_vulkan_usage[heap] > then - now ? m_vulkan_usage[heap] - (then - now) : 0;
}

VkDeviceSize block_allocator::heap_budget(uint32_t heap) const
{
	if (m_info.flags & VMA_ALLOCATOR_CREATE_EXT_MEMORY_BUDGET_BIT)
		return m_vulkan_budget[heap];
	// Without driver figures the budget is taken as 80% of the heap: 8 GiB of a 10 GiB heap.
	return m_memory.memoryHeaps[heap].size * 8 / 10;
}

void block_allocator::budget_of(uint32_t heap, VmaBudget* out) const
{
	out->statistics = m_heap_stats[heap];
	out->usage = heap_usage(heap);
	out->budget = heap_budget(heap);
}

void block_allocator::set_current_frame_index(uint32_t frame_index)
{
	std::lock_guard lock(m_mutex);
	m_frame_index = frame_index;
	if (m_info.flags & VMA_ALLOCATOR_CREATE_EXT_MEMORY_BUDGET_BIT)
		fetch_budget();
}

// Writes one entry per memory heap, so budgets must have room for memoryHeapCount of them. Driver
// figures may be slightly old, because a refresh waits for enough operations.
void block_allocator::get_heap_budgets(VmaBudget* budgets)
{
	std::lock_guard lock(m_mutex);
	if ((m_info.flags & VMA_ALLOCATOR_CREATE_EXT_MEMORY_BUDGET_BIT) &&
		m_operations_since_fetch >= k_operations_between_budget_fetches)
		fetch_budget();
	for (uint32_t h = 0; h < m_memory.memoryHeapCount; ++h)
		budget_of(h, &budgets[h]);
}

// ---- device memory ----

VkResult block_allocator::device_allocate(uint32_t type, VkDeviceSize size, void* next, VkDeviceMemory* memory)
{
	VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
	info.allocationSize = size;
	info.memoryTypeIndex = type;
	info.pNext = next;
	VkMemoryAllocateFlagsInfo flags_info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO};
	// Puts the device-address flag at the head of the chain and hangs the caller's extension
	// structures behind it, so neither is lost.
	if (m_info.flags & VMA_ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT) {
		flags_info.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
		flags_info.pNext = next;
		info.pNext = &flags_info;
	}
	*memory = VK_NULL_HANDLE;
	const VkResult res = m_vk.vkAllocateMemory(m_info.device, &info, m_info.pAllocationCallbacks, memory);
	// Callers compare with VK_SUCCESS, so an unexpected positive status is turned into a real
	// error code.
	if (res != VK_SUCCESS)
		return res < 0 ? res : VK_ERROR_OUT_OF_DEVICE_MEMORY;
	++m_operations_since_fetch;
	if (m_has_memory_callbacks && m_memory_callbacks.pfnAllocate)
		m_memory_callbacks.pfnAllocate(this, type, *memory, size, m_memory_callbacks.pUserData);
	return VK_SUCCESS;
}

void block_allocator::device_free(uint32_t type, VkDeviceMemory memory, VkDeviceSize size)
{
	// The callback runs before the free, while the memory handle is still valid.
	if (m_has_memory_callbacks && m_memory_callbacks.pfnFree)
		m_memory_callbacks.pfnFree(this, type, memory, size, m_memory_callbacks.pUserData);
	m_vk.vkFreeMemory(m_info.device, memory, m_info.pAllocationCallbacks);
	++m_operations_since_fetch;
}

// Vulkan does not allow a memory object to be mapped twice, so allocations in a block share one
// mapping of the whole block, counted in m_map_refs. A successful call must be matched by one
// unmap_block().
bool block_allocator::map_block(block& b)
{
	if (b.m_map_refs == 0) {
		void* data = nullptr;
		if (m_vk.vkMapMemory(m_info.device, b.m_memory, 0, VK_WHOLE_SIZE, 0, &data) != VK_SUCCESS)
			return false;
		b.m_mapped = data;
	}
	++b.m_map_refs;
	return true;
}

void block_allocator::unmap_block(block& b)
{
	if (--b.m_map_refs == 0) {
		m_vk.vkUnmapMemory(m_info.device, b.m_memory);
		b.m_mapped = nullptr;
	}
}

VkResult block_allocator::create_block(block_vector& v, VkDeviceSize size, bool within_budget, block** out)
{
	const uint32_t heap = heap_of(v.m_type);
	// The hard limit applies to every new block, whereas the budget below is checked just for
	// callers that ask for it.
	if (m_heap_stats[heap].blockBytes + size > m_heap_limit[heap])
		return VK_ERROR_OUT_OF_DEVICE_MEMORY;
	if (within_budget && heap_usage(heap) + size > heap_budget(heap))
		return VK_ERROR_OUT_OF_DEVICE_MEMORY;
	VkDeviceMemory memory;
	const VkResult res = device_allocate(v.m_type, size, v.m_allocate_next, &memory);
	if (res != VK_SUCCESS)
		return res;
	auto b = std::make_unique<block>();
	b->m_id = m_next_block_id++;
	b->m_memory = memory;
	b->m_size = size;
	b->m_vector = &v;
	// The new block starts as one free range. Statistics change only now, after the driver call
	// has succeeded.
	b->add_free(0, size);
	add_stats(v.m_type, size, 1, 0, 0);
	*out = b.get();
	v.m_blocks.push_back(std::move(b));
	return VK_SUCCESS;
}

// b must belong to v and its allocations must already be released, since they are not deleted
// here. b dangles on return.
void block_allocator::free_block(block_vector& v, block* b)
{
	if (b->m_map_refs)
		m_vk.vkUnmapMemory(m_info.device, b->m_memory);
	add_stats(v.m_type, 0 - b->m_size, -1, 0, 0);
	// Has to precede the erase, which destroys the block whose handle and size are read here.
	device_free(v.m_type, b->m_memory, b->m_size);
	auto it = std::find_if(v.m_blocks.begin(), v.m_blocks.end(), [&](auto& p) { return p.get() == b; });
	v.m_blocks.erase(it);
}

void block_allocator::free_empty_blocks(block_vector& v)
{
	// Walks backwards so that erasing a block does not shift those still to be visited, and stops
	// once the pool's minimum block count is reached.
	for (size_t i = v.m_blocks.size(); i-- > 0 && v.m_blocks.size() > v.m_min_blocks;)
		if (v.m_blocks[i]->empty())
			free_block(v, v.m_blocks[i].get());
}

bool block_allocator::place_in_block(block& b, VkDeviceSize size, VkDeviceSize alignment, bool mapped,
	VkDeviceSize below, allocation** out)
{
	block_vector& v = *b.m_vector;
	const VkDeviceSize granularity = v.m_ignore_granularity ? 1 : m_granularity;
	// Generic requests do not say whether they hold a buffer or an image, so both ends keep
	// the buffer-image granularity: neighbours never share a granularity page.
	const VkDeviceSize align = std::max({alignment, granularity, v.m_min_alignment});
	// With a granularity of 1024, a 1000-byte request reserves 1024 bytes. The statistics still
	// count 1000.
	const VkDeviceSize reserved = align_up(size, granularity);
	VkDeviceSize offset;
	if (!b.find_place(v.m_linear, reserved, align, below, &offset))
		return false;
	// Mapping comes before take(), so a failed mapping leaves the block's free ranges untouched.
	if (mapped && !map_block(b))
		return false;
	b.take(v.m_linear, offset, reserved);
	auto* a = new allocation;
	a->m_block = &b;
	a->m_vector = &v;
	a->m_offset = offset;
	a->m_size = size;
	a->m_reserved = reserved;
	a->m_alignment = alignment;
	a->m_type = v.m_type;
	a->m_persistent = mapped;
	// Must follow directly on take(): a linear block derives its next free offset from m_used, and
	// empty() and release() depend on the bookkeeping too.
	b.m_used.emplace(offset, a);
	b.m_allocated_bytes += size;
	add_stats(v.m_type, 0, 0, size, 1);
	*out = a;
	return true;
}

// Gives the allocation a whole memory object to itself. It has no m_block, which is how other
// methods recognise this kind, and its memory counts as one block in the statistics.
VkResult block_allocator::allocate_own(block_vector& v, VkDeviceSize size, bool within_budget, bool mapped,
	allocation** out)
{
	const uint32_t heap = heap_of(v.m_type);
	if (m_heap_stats[heap].blockBytes + size > m_heap_limit[heap])
		return VK_ERROR_OUT_OF_DEVICE_MEMORY;
	if (within_budget && heap_usage(heap) + size > heap_budget(heap))
		return VK_ERROR_OUT_OF_DEVICE_MEMORY;
	VkDeviceMemory memory;
	VkResult res = device_allocate(v.m_type, size, v.m_allocate_next, &memory);
	if (res != VK_SUCCESS)
		return res;
	void* data = nullptr;
	if (mapped && (res = m_vk.vkMapMemory(m_info.device, memory, 0, VK_WHOLE_SIZE, 0, &data)) != VK_SUCCESS) {
		// Nothing has been recorded yet, so returning the memory is enough to undo the attempt.
		device_free(v.m_type, memory, size);
		return res < 0 ? res : VK_ERROR_MEMORY_MAP_FAILED;
	}
	auto* a = new allocation;
	a->m_vector = &v;
	a->m_own_memory = memory;
	a->m_own_mapped = data;
	a->m_own_map_refs = mapped ? 1 : 0;
	a->m_size = size;
	a->m_reserved = size;
	a->m_type = v.m_type;
	a->m_persistent = mapped;
	v.m_own.insert(a);
	add_stats(v.m_type, size, 1, size, 1);
	*out = a;
	return VK_SUCCESS;
}

// Serves one allocation from v. The order is own memory for dedicated or large requests, then
// existing blocks, then a new block, then own memory if that was not tried at the start.
VkResult block_allocator::allocate_page(block_vector& v, VkDeviceSize size, VkDeviceSize alignment,
	VmaAllocationCreateFlags flags, void* user_data, allocation** out)
{
	// A mapping request on memory the host cannot see is dropped silently; the allocation succeeds
	// with a null mapped pointer.
	const bool mapped = (flags & VMA_ALLOCATION_CREATE_MAPPED_BIT) && host_visible(v.m_type);
	const bool within_budget = flags & VMA_ALLOCATION_CREATE_WITHIN_BUDGET_BIT;
	const bool never_allocate = flags & VMA_ALLOCATION_CREATE_NEVER_ALLOCATE_BIT;
	const VkDeviceSize granularity = v.m_ignore_granularity ? 1 : m_granularity;
	const VkDeviceSize reserved = align_up(size, granularity);
	// Large requests would leave much of a block unusable: with 256 MiB blocks, anything above 128
	// MiB tries its own memory first.
	const bool own_first = (flags & VMA_ALLOCATION_CREATE_DEDICATED_MEMORY_BIT) || size > v.m_block_size / 2;

	auto done = [&](VkResult res) {
		if (res == VK_SUCCESS)
			(*out)->m_user_data = user_data;
		return res;
	};
	VkResult res = VK_ERROR_OUT_OF_DEVICE_MEMORY;
	if (own_first) {
		if (never_allocate)
			return VK_ERROR_OUT_OF_DEVICE_MEMORY;
		res = allocate_own(v, size, within_budget, mapped, out);
		// A dedicated request ends here either way. A request that was merely large goes on to the
		// blocks when its own memory failed.
		if (res == VK_SUCCESS || (flags & VMA_ALLOCATION_CREATE_DEDICATED_MEMORY_BIT))
			return done(res);
	}
	// Takes the first block with room, in creation order; the best-fit choice applies inside a
	// block.
	for (auto& b : v.m_blocks)
		if (place_in_block(*b, size, alignment, mapped, VK_WHOLE_SIZE, out))
			return done(VK_SUCCESS);
	if (never_allocate)
		return VK_ERROR_OUT_OF_DEVICE_MEMORY;

	if (v.m_blocks.size() < v.m_max_blocks && reserved <= v.m_block_size) {
		VkDeviceSize block_size = v.m_block_size;
		int shift = 0;
		if (!v.m_explicit_size) {
			VkDeviceSize largest = 0;
			for (auto& b : v.m_blocks)
				largest = std::max(largest, b->m_size);
			// Starts small and doubles. With 256 MiB blocks and a 1 MiB request, the first block
			// is 32 MiB, and a vector whose largest block is 32 MiB gets 64 next. A candidate must
			// hold twice the request, and pools with an explicit size skip this.
			while (shift < k_new_block_size_shift_max && block_size / 2 > largest && block_size / 2 >= reserved * 2) {
				block_size /= 2;
				++shift;
			}
		}
		block* b = nullptr;
		VkResult block_res = create_block(v, block_size, within_budget, &b);
		// When the driver or a limit refuses, tries smaller sizes down to an eighth of the block
		// size, as long as the request still fits. The shift count carries on from the loop above,
		// so both share that floor.
		while (block_res != VK_SUCCESS && !v.m_explicit_size && shift < k_new_block_size_shift_max &&
			block_size / 2 >= reserved) {
			block_size /= 2;
			++shift;
			block_res = create_block(v, block_size, within_budget, &b);
		}
		if (block_res == VK_SUCCESS) {
			if (place_in_block(*b, size, alignment, mapped, VK_WHOLE_SIZE, out))
				return done(VK_SUCCESS);
			// Only a failed mapping lands here.
			free_block(v, b);
			return VK_ERROR_MEMORY_MAP_FAILED;
		}
		res = block_res;
	}
	// Own memory is the last resort. If it was already tried first, the most recent error is
	// returned instead.
	if (!own_first)
		res = allocate_own(v, size, within_budget, mapped, out);
	return done(res);
}

// Allocates count equal pages, all from the same memory type or pool. On failure every handle in
// the output array is null; infos may be null.
VkResult block_allocator::allocate(const VkMemoryRequirements& requirements, const VmaAllocationCreateInfo& info,
	size_t count, VmaAllocation* allocations, VmaAllocationInfo* infos)
{
	for (size_t i = 0; i < count; ++i)
		allocations[i] = VK_NULL_HANDLE;
	// An alignment of 0 is read as 1, and others must be powers of two. A size of 0 is an error
	// even when count is 0.
	const VkDeviceSize alignment = requirements.alignment ? requirements.alignment : 1;
	if (requirements.size == 0 || !is_pow2(alignment))
		return VK_ERROR_INITIALIZATION_FAILED;
	if (count == 0)
		return VK_SUCCESS;

	std::lock_guard lock(m_mutex);
	auto try_vector = [&](block_vector& v) {
		for (size_t i = 0; i < count; ++i) {
			allocation* a = nullptr;
			const VkResult res = allocate_page(v, requirements.size, alignment, info.flags, info.pUserData, &a);
			if (res != VK_SUCCESS) {
				// All pages or none: give back what this call made, last first.
				while (i-- > 0) {
					// Uses release() rather than free(), because m_mutex is already held here.
					release(as_allocation(allocations[i]), false);
					allocations[i] = VK_NULL_HANDLE;
				}
				return res;
			}
			allocations[i] = a;
		}
		return VK_SUCCESS;
	};

	VkResult res;
	if (info.pool) {
		pool* p = as_pool(info.pool);
		// A pool fixes the memory type, so usage and property flags in info are not consulted; the
		// resource just has to accept that type.
		if (!(requirements.memoryTypeBits & (1u << p->m_vector.m_type)))
			return VK_ERROR_FEATURE_NOT_PRESENT;
		res = try_vector(p->m_vector);
	} else {
		// The best type first; when it is out of memory, the next best.
		uint32_t bits = requirements.memoryTypeBits;
		uint32_t type;
		res = choose_type(bits, info, &type);
		VkResult last = res;
		while (res == VK_SUCCESS) {
			last = try_vector(m_default[type]);
			if (last == VK_SUCCESS)
				break;
			// Removing the failed type makes choose_type return the next cheapest one. When none
			// remains, last still holds the allocation error, which tells the caller more than a
			// missing type would.
			bits &= ~(1u << type);
			res = choose_type(bits, info, &type);
		}
		res = last;
	}
	if (res == VK_SUCCESS && infos)
		for (size_t i = 0; i < count; ++i)
			fill_info(as_allocation(allocations[i]), &infos[i]);
	return res;
}

// Deletes the allocation and gives its space back. keep_empty_block is for callers looping over
// m_blocks, which must not change under them; it has no effect on own memory.
void block_allocator::release(allocation* a, bool keep_empty_block)
{
	block_vector& v = *a->m_vector;
	add_stats(a->m_type, 0, 0, 0 - a->m_size, -1);
	if (!a->m_block) {
		if (a->m_own_map_refs)
			m_vk.vkUnmapMemory(m_info.device, a->m_own_memory);
		// Own memory was counted as a block as well as an allocation, so both entries are taken
		// back.
		add_stats(a->m_type, 0 - a->m_size, -1, 0, 0);
		device_free(a->m_type, a->m_own_memory, a->m_size);
		v.m_own.erase(a);
		delete a;
		return;
	}
	block& b = *a->m_block;
	b.give(v.m_linear, a->m_offset, a->m_reserved);
	b.m_used.erase(a->m_offset);
	b.m_allocated_bytes -= a->m_size;
	// Drops the mapping reference that place_in_block() took for a persistently mapped allocation.
	if (a->m_persistent)
		unmap_block(b);
	delete a;
	if (!b.empty() || keep_empty_block || v.m_blocks.size() <= v.m_min_blocks)
		return;
	// One empty block is kept to spare the driver allocate/free churn, unless another
	// empty one exists already or the heap is over its budget.
	const uint32_t heap = heap_of(v.m_type);
	// Finds a second empty block in the same vector. Keeping one spare is enough, so this block is
	// then freed.
	const bool another_empty =
		std::any_of(v.m_blocks.begin(), v.m_blocks.end(), [&](auto& p) { return p.get() != &b && p->empty(); });
	if (another_empty || heap_usage(heap) > heap_budget(heap))
		free_block(v, &b);
}

void block_allocator::free(size_t count, const VmaAllocation* allocations)
{
	std::lock_guard lock(m_mutex);
	for (size_t i = count; i-- > 0;)
		if (allocations[i]) {
			// Must come first, as release() deletes the allocation. Null entries are skipped, and
			// the array is walked from the end.
			drop_pending_moves(as_allocation(allocations[i]));
			release(as_allocation(allocations[i]), false);
		}
}

// pName points into the allocation's own string, so it lasts no longer than the allocation or its
// current name.
void block_allocator::fill_info(const allocation* a, VmaAllocationInfo* info) const
{
	info->memoryType = a->m_type;
	info->size = a->m_size;
	info->pUserData = a->m_user_data;
	info->pName = a->m_name.empty() ? nullptr : a->m_name.c_str();
	if (a->m_block) {
		info->deviceMemory = a->m_block->m_memory;
		info->offset = a->m_offset;
		// The block may be mapped on behalf of a neighbour; an allocation that did not ask for
		// mapping still gets null.
		info->pMappedData = a->m_block->m_mapped && a->m_persistent
			? static_cast<char*>(a->m_block->m_mapped) + a->m_offset
			: nullptr;
	} else {
		info->deviceMemory = a->m_own_memory;
		info->offset = 0;
		info->pMappedData = a->m_own_map_refs ? a->m_own_mapped : nullptr;
	}
}

void block_allocator::get_allocation_info(VmaAllocation handle, VmaAllocationInfo* info)
{
	std::lock_guard lock(m_mutex);
	fill_info(as_allocation(handle), info);
}

void block_allocator::set_allocation_name(VmaAllocation handle, const char* name)
{
	std::lock_guard lock(m_mutex);
	as_allocation(handle)->m_name = name ? name : "";
}

// Turns ranges relative to each allocation into ranges of device memory and submits them in one
// call. Null offsets mean 0 and null sizes mean up to the end. Vulkan requires the memory to be
// mapped at this point.
VkResult block_allocator::flush_or_invalidate(uint32_t count, const VmaAllocation* allocations,
	const VkDeviceSize* offsets, const VkDeviceSize* sizes, bool flush)
{
	std::lock_guard lock(m_mutex);
	const VkDeviceSize atom = std::max<VkDeviceSize>(1, m_properties.limits.nonCoherentAtomSize);
	std::vector<VkMappedMemoryRange> ranges;
	for (uint32_t i = 0; i < count; ++i) {
		const allocation* a = as_allocation(allocations[i]);
		// Host-coherent memory needs neither operation. If nothing is left after skipping, the
		// result is success without a driver call.
		if (!a || (type_flags(a->m_type) & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT))
			continue;
		const VkDeviceSize offset = offsets ? offsets[i] : 0;
		VkDeviceSize size = sizes ? sizes[i] : VK_WHOLE_SIZE;
		if (offset >= a->m_size || size == 0)
			continue;
		// The comparison subtracts instead of adding offset and size, which could overflow; offset
		// is known to be below m_size here.
		if (size == VK_WHOLE_SIZE || size > a->m_size - offset)
			size = a->m_size - offset;
		const VkDeviceSize base = a->m_block ? a->m_offset : 0;
		const VkDeviceSize memory_size = a->m_block ? a->m_block->m_size : a->m_size;
		VkMappedMemoryRange r{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE};
		r.memory = a->m_block ? a->m_block->m_memory : a->m_own_memory;
		// Vulkan wants bounds in multiples of the atom size. With an atom of 64 and an allocation
		// at 256, offset 10 and size 100 cover 266..366, widened to 256..384. The end may instead
		// be the end of the memory object, hence the clamp.
		r.offset = align_down(base + offset, atom);
		const VkDeviceSize end = std::min(align_up(base + offset + size, atom), memory_size);
		r.size = end - r.offset;
		ranges.push_back(r);
	}
	if (ranges.empty())
		return VK_SUCCESS;
	return flush ? m_vk.vkFlushMappedMemoryRanges(m_info.device, uint32_t(ranges.size()), ranges.data())
				 : m_vk.vkInvalidateMappedMemoryRanges(m_info.device, uint32_t(ranges.size()), ranges.data());
}

VkResult block_allocator::bind_buffer(VmaAllocation handle, VkBuffer buffer)
{
	// Binding and mapping the same memory object must not overlap: hold the lock.
	std::lock_guard lock(m_mutex);
	const allocation* a = as_allocation(handle);
	// An allocation in a block binds at its offset there; own memory starts at 0.
	return a->m_block ? m_vk.vkBindBufferMemory(m_info.device, buffer, a->m_block->m_memory, a->m_offset)
					  : m_vk.vkBindBufferMemory(m_info.device, buffer, a->m_own_memory, 0);
}

VkResult block_allocator::bind_image(VmaAllocation handle, VkImage image)
{
	std::lock_guard lock(m_mutex);
	const allocation* a = as_allocation(handle);
	return a->m_block ? m_vk.vkBindImageMemory(m_info.device, image, a->m_block->m_memory, a->m_offset)
					  : m_vk.vkBindImageMemory(m_info.device, image, a->m_own_memory, 0);
}

// ---- pools ----

VkResult block_allocator::create_pool(const VmaPoolCreateInfo& info, VmaPool* out)
{
	*out = VK_NULL_HANDLE;
	std::lock_guard lock(m_mutex);
	// A maximum block count of 0 means no limit, so it is exempt from the comparison with the
	// minimum.
	if (info.memoryTypeIndex >= m_memory.memoryTypeCount || (info.maxBlockCount && info.maxBlockCount < info.minBlockCount))
		return VK_ERROR_INITIALIZATION_FAILED;
	if (info.minAllocationAlignment && !is_pow2(info.minAllocationAlignment))
		return VK_ERROR_INITIALIZATION_FAILED;
	auto p = std::make_unique<pool>();
	p->m_info = info;
	block_vector& v = p->m_vector;
	// Has to precede the settings below, because it writes the default block size that an explicit
	// one replaces.
	init_vector(v, info.memoryTypeIndex);
	v.m_pool = p.get();
	v.m_linear = info.flags & VMA_POOL_CREATE_LINEAR_ALGORITHM_BIT;
	v.m_ignore_granularity = info.flags & VMA_POOL_CREATE_IGNORE_BUFFER_IMAGE_GRANULARITY_BIT;
	if (info.blockSize) {
		v.m_block_size = info.blockSize;
		v.m_explicit_size = true;
	}
	v.m_min_blocks = info.minBlockCount;
	v.m_max_blocks = info.maxBlockCount ? info.maxBlockCount : SIZE_MAX;
	v.m_min_alignment = std::max<VkDeviceSize>(1, info.minAllocationAlignment);
	// Just the pointer is kept, and later blocks use it too, so the caller's chain must stay alive
	// for as long as the pool can allocate.
	v.m_allocate_next = info.pMemoryAllocateNext;
	for (size_t i = 0; i < info.minBlockCount; ++i) {
		block* b;
		// The minimum blocks are made up front, without a budget check. If one fails, those
		// already made are freed and the unique_ptr deletes the pool.
		const VkResult res = create_block(v, v.m_block_size, false, &b);
		if (res != VK_SUCCESS) {
			while (!v.m_blocks.empty())
				free_block(v, v.m_blocks.back().get());
			return res;
		}
	}
	*out = p.get();
	// Ownership passes to m_pools; destroy_pool() or the allocator's destructor deletes the pool.
	m_pools.insert(p.release());
	return VK_SUCCESS;
}

void block_allocator::destroy_pool(VmaPool handle)
{
	if (!handle)
		return;
	std::lock_guard lock(m_mutex);
	pool* p = as_pool(handle);
	block_vector& v = p->m_vector;
	// Allocations still in the pool die with it; their handles must not be used again.
	for (allocation* a : std::vector<allocation*>(v.m_own.begin(), v.m_own.end()))
		release(a, false);
	// Keeps emptied blocks during the walk; the loop below then frees them regardless of the
	// pool's minimum count.
	for (auto& b : v.m_blocks)
		for (auto& [offset, a] : std::map<VkDeviceSize, allocation*>(b->m_used))
			release(a, true);
	while (!v.m_blocks.empty())
		free_block(v, v.m_blocks.back().get());
	m_pools.erase(p);
	delete p;
}

void block_allocator::get_pool_statistics(VmaPool handle, VmaStatistics* stats)
{
	std::lock_guard lock(m_mutex);
	const block_vector& v = as_pool(handle)->m_vector;
	*stats = {};
	for (auto& b : v.m_blocks) {
		++stats->blockCount;
		stats->blockBytes += b->m_size;
		stats->allocationCount += uint32_t(b->m_used.size());
		stats->allocationBytes += b->m_allocated_bytes;
	}
	// An own allocation counts as one block filled completely by one allocation.
	for (const allocation* a : v.m_own) {
		++stats->blockCount;
		++stats->allocationCount;
		stats->blockBytes += a->m_size;
		stats->allocationBytes += a->m_size;
	}
}

void block_allocator::set_pool_name(VmaPool handle, const char* name)
{
	std::lock_guard lock(m_mutex);
	as_pool(handle)->m_name = name ? name : "";
}

// The pointer refers to the pool's own string and stays good until the pool is renamed or
// destroyed. An empty name is returned as null.
const char* block_allocator::get_pool_name(VmaPool handle)
{
	std::lock_guard lock(m_mutex);
	const pool* p = as_pool(handle);
	return p->m_name.empty() ? nullptr : p->m_name.c_str();
}

// Default vectors come first, in memory type order, then the pools. The pointers are borrowed, and
// a pool's vector goes away with the pool. No lock is taken here.
std::vector<block_vector*> block_allocator::all_vectors()
{
	std::vector<block_vector*> out;
	for (uint32_t t = 0; t < m_memory.memoryTypeCount; ++t)
		out.push_back(&m_default[t]);
	for (pool* p : m_pools)
		out.push_back(&p->m_vector);
	return out;
}

} // namespace gfx_vk_alloc

// ---- the C-style entry points ----

using gfx_vk_alloc::block_allocator;

VkResult vmaCreateAllocator(const VmaAllocatorCreateInfo* pCreateInfo, VmaAllocator* pAllocator)
{
	*pAllocator = VK_NULL_HANDLE;
	// If init fails, the unique_ptr destroys the allocator and the output handle stays null.
	auto allocator = std::make_unique<block_allocator>();
	const VkResult res = allocator->init(*pCreateInfo);
	if (res != VK_SUCCESS)
		return res;
	*pAllocator = allocator.release();
	return VK_SUCCESS;
}

// Null is accepted, as delete ignores it.
void vmaDestroyAllocator(VmaAllocator allocator) { delete allocator; }

void vmaGetMemoryProperties(VmaAllocator allocator, const VkPhysicalDeviceMemoryProperties** ppProperties)
{
	*ppProperties = allocator->memory_properties();
}

void vmaSetCurrentFrameIndex(VmaAllocator allocator, uint32_t frameIndex)
{
	allocator->set_current_frame_index(frameIndex);
}

void vmaGetHeapBudgets(VmaAllocator allocator, VmaBudget* pBudgets) { allocator->get_heap_budgets(pBudgets); }

void vmaCalculateStatistics(VmaAllocator allocator, VmaTotalStatistics* pStats)
{
	allocator->calculate_statistics(pStats);
}

void vmaBuildStatsString(VmaAllocator allocator, char** ppStatsString, VkBool32 detailedMap)
{
	*ppStatsString = allocator->build_stats_string(detailedMap != VK_FALSE);
}

void vmaFreeStatsString(VmaAllocator allocator, char* pStatsString)
{
	if (pStatsString)
		allocator->free_stats_string(pStatsString);
}

VkResult vmaFindMemoryTypeIndex(VmaAllocator allocator, uint32_t memoryTypeBits,
	const VmaAllocationCreateInfo* pAllocationCreateInfo, uint32_t* pMemoryTypeIndex)
{
	return allocator->find_memory_type_index(memoryTypeBits, *pAllocationCreateInfo, pMemoryTypeIndex);
}

VkResult vmaCreatePool(VmaAllocator allocator, const VmaPoolCreateInfo* pCreateInfo, VmaPool* pPool)
{
	return allocator->create_pool(*pCreateInfo, pPool);
}

void vmaDestroyPool(VmaAllocator allocator, VmaPool pool) { allocator->destroy_pool(pool); }

void vmaGetPoolStatistics(VmaAllocator allocator, VmaPool pool, VmaStatistics* pPoolStats)
{
	allocator->get_pool_statistics(pool, pPoolStats);
}

void vmaSetPoolName(VmaAllocator allocator, VmaPool pool, const char* pName) { allocator->set_pool_name(pool, pName); }

void vmaGetPoolName(VmaAllocator allocator, VmaPool pool, const char** ppName)
{
	*ppName = allocator->get_pool_name(pool);
}

// The single form is a one-page array, so it follows the same path as vmaAllocateMemoryPages.
VkResult vmaAllocateMemory(VmaAllocator allocator, const VkMemoryRequirements* pVkMemoryRequirements,
	const VmaAllocationCreateInfo* pCreateInfo, VmaAllocation* pAllocation, VmaAllocationInfo* pAllocationInfo)
{
	return allocator->allocate(*pVkMemoryRequirements, *pCreateInfo, 1, pAllocation, pAllocationInfo);
}

VkResult vmaAllocateMemoryPages(VmaAllocator allocator, const VkMemoryRequirements* pVkMemoryRequirements,
	const VmaAllocationCreateInfo* pCreateInfo, size_t allocationCount, VmaAllocation* pAllocations,
	VmaAllocationInfo* pAllocationInfo)
{
	return allocator->allocate(*pVkMemoryRequirements, *pCreateInfo, allocationCount, pAllocations, pAllocationInfo);
}

void vmaFreeMemory(VmaAllocator allocator, VmaAllocation allocation)
{
	if (allocation)
		allocator->free(1, &allocation);
}

void vmaFreeMemoryPages(VmaAllocator allocator, size_t allocationCount, const VmaAllocation* pAllocations)
{
	allocator->free(allocationCount, pAllocations);
}

void vmaGetAllocationInfo(VmaAllocator allocator, VmaAllocation allocation, VmaAllocationInfo* pAllocationInfo)
{
	allocator->get_allocation_info(allocation, pAllocationInfo);
}

void vmaSetAllocationName(VmaAllocator allocator, VmaAllocation allocation, const char* pName)
{
	allocator->set_allocation_name(allocation, pName);
}

VkResult vmaFlushAllocation(VmaAllocator allocator, VmaAllocation allocation, VkDeviceSize offset, VkDeviceSize size)
{
	// The parameters' addresses serve as arrays of one element.
	return allocator->flush_or_invalidate(1, &allocation, &offset, &size, true);
}

VkResult vmaFlushAllocations(VmaAllocator allocator, uint32_t allocationCount, const VmaAllocation* allocations,
	const VkDeviceSize* offsets, const VkDeviceSize* sizes)
{
	return allocator->flush_or_invalidate(allocationCount, allocations, offsets, sizes, true);
}

VkResult vmaInvalidateAllocation(VmaAllocator allocator, VmaAllocation allocation, VkDeviceSize offset,
	VkDeviceSize size)
{
	return allocator->flush_or_invalidate(1, &allocation, &offset, &size, false);
}

VkResult vmaInvalidateAllocations(VmaAllocator allocator, uint32_t allocationCount, const VmaAllocation* allocations,
	const VkDeviceSize* offsets, const VkDeviceSize* sizes)
{
	return allocator->flush_or_invalidate(allocationCount, allocations, offsets, sizes, false);
}

VkResult vmaBindBufferMemory(VmaAllocator allocator, VmaAllocation allocation, VkBuffer buffer)
{
	return allocator->bind_buffer(allocation, buffer);
}

VkResult vmaBindImageMemory(VmaAllocator allocator, VmaAllocation allocation, VkImage image)
{
	return allocator->bind_image(allocation, image);
}

VkResult vmaBeginDefragmentation(VmaAllocator allocator, const VmaDefragmentationInfo* pInfo,
	VmaDefragmentationContext* pContext)
{
	return allocator->begin_defragmentation(*pInfo, pContext);
}

void vmaEndDefragmentation(VmaAllocator allocator, VmaDefragmentationContext context, VmaDefragmentationStats* pStats)
{
	allocator->end_defragmentation(context, pStats);
}

VkResult vmaBeginDefragmentationPass(VmaAllocator allocator, VmaDefragmentationContext context,
	VmaDefragmentationPassMoveInfo* pPassInfo)
{
	return allocator->begin_defragmentation_pass(context, pPassInfo);
}

VkResult vmaEndDefragmentationPass(VmaAllocator allocator, VmaDefragmentationContext context,
	VmaDefragmentationPassMoveInfo* pPassInfo)
{
	return allocator->end_defragmentation_pass(context, pPassInfo);
}

void vmaSetForcedDefragmentationMoves(VmaAllocator allocator, VkBool32 force)
{
	// Does nothing when the handle is null or is not a block_allocator.
	if (auto* real = dynamic_cast<block_allocator*>(allocator))
		real->set_forced_moves(force != VK_FALSE);
}
