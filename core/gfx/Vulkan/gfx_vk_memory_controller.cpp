/*
 * Hands out Vulkan memory through VMA, takes it back and watches the heap budgets. A request is
 * first pinned to one memory type and tried; an asynchronous one that cannot be met waits in a
 * queue under m_lock, which frees, new frames, a finished defragmentation or easing memory
 * pressure set going again. Allocations from pools other than the main one are recorded under
 * m_pool_lock, so that a pool can be emptied as a whole and late frees of its allocations do no
 * harm. Frees of device-local memory are counted, and enough of them, or a heap close to its
 * budget, start a defragmentation, one at a time.
 */
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <sched.h>

#include "core/gfx/Vulkan/gfx_vk_error.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_memory_defragmenter.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_error_state.h"
#include "core/gfx/gfx_perf_report.h"
#include "core/thread/UTL_continuation.h"
#include "core/thread/UTL_runloop.h"
#include "core/types/UTL_thread.h"
#include "core/thread/UTL_threadpool.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/hl_string.h"
#include "core/types/log.h"
#include "core/types/profiler.h"
#include "core/files/translate.h"
#include "core/types/alert.h"
#include "core/thread/app_threads.h"

namespace {

constexpr VkMemoryPropertyFlags k_device_local = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
constexpr VkMemoryPropertyFlags k_host_visible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
constexpr VkMemoryPropertyFlags k_host_coherent = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
constexpr VkMemoryPropertyFlags k_host_cached = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;

// The headers installed here predate 1.4.
constexpr uint32_t k_highest_api_version = VK_MAKE_API_VERSION(0, 1, 4, 0);

// A memory type lacking a required bit is ruled out; each missing wanted bit and each unwanted bit
// present costs one point in find_memory_heap.
struct usage_flags
{
	VkMemoryPropertyFlags required, wanted, unwanted;
};

// Indexed by VmaMemoryUsage 1 to 5.
constexpr usage_flags k_usage_flags[6] = {
	{0, 0, 0},
	{k_device_local, 0, k_host_visible},
	{k_host_visible | k_host_coherent, 0, k_device_local},
	{k_host_visible | k_host_coherent, k_device_local, 0},
	{k_host_visible, k_host_cached, 0},
	{k_host_visible, 0, k_device_local},
};

// Work may go to the pool only from the main thread once the thread model runs.
bool post_to_pool()
{
	// False on a pool thread as well, so work that has already been moved there runs in place and
	// is not posted again.
	return THREAD_is_inited() && THREAD_is_main_thread() && g_threadpool;
}

std::string pool_name(gfx_memory_pool pool)
{
	switch (pool)
	{
	case 1:
		return "Temporary";
	case 2:
		return "Forever";
	case 3:
		return "Rendering";
	case 4:
		return "Plugins";
	default:
		// Pool 5 becomes "Window 0" and pool 7 "Window 2". The main pool does not get here, as
		// get_pool_NO_LOCK turns it away first.
		return "Window " + std::to_string(int(pool) - 5);
	}
}

// The controller's view of a real logical device.
class device_memory_source final : public gfx_vk_memory_source
{
public:
	explicit device_memory_source(gfx_vk_logical_device* device) : m_device(device) {}

	VkDevice get_device() override { return m_device->get_device(); }
	void get_memory_properties(VkPhysicalDeviceMemoryProperties* out) override
	{
		vkGetPhysicalDeviceMemoryProperties(m_device->get_vk_physical_device()->get_device(), out);
	}
	uint32_t get_api_version() override { return m_device->get_vk_physical_device()->get_api_version(); }
	VkResult create_allocator(VmaAllocatorCreateInfo& info, VmaAllocator* out) override
	{
		info.physicalDevice = m_device->get_vk_physical_device()->get_device();
		info.device = m_device->get_device();
		info.instance = g_vk_instance ? g_vk_instance->get_instance() : VK_NULL_HANDLE;
		info.pAllocationCallbacks = g_vk_allocation_callbacks;
		VmaVulkanFunctions functions{};
		__GFX_vk_error_check(vmaImportVulkanFunctionsFromVolk(&info, &functions),
			"vmaImportVulkanFunctionsFromVolk(&info, &functions)", __FILE__, __LINE__);
		info.pVulkanFunctions = &functions;
		const VkResult res = vmaCreateAllocator(&info, out);
		// The table is a local of this function, and VMA has copied what it needs; the caller's
		// info must not keep a pointer to it.
		info.pVulkanFunctions = nullptr;
		return res;
	}
	bool has_extension_enabled(const char* name) override { return m_device->has_extension_enabled(name); }
	bool uses_buffer_device_address() override { return m_device->get_enabled_features12().bufferDeviceAddress; }
	bool has_pageable_device_local_memory() override { return m_device->m_pageable_device_local_memory; }
	bool has_sparse_bindings() override { return m_device->has_sparse_bindings(); }
	uint64_t get_sparse_page_size() override { return m_device->m_sparse_page_size; }
	uint64_t get_max_allocation_size() override
	{
		const uint64_t max = m_device->get_vk_physical_device()->m_properties11.maxMemoryAllocationSize;
		// Zero is taken as no limit, or else the size check in pin_memory_type would reject each
		// request.
		return max ? max : UINT64_MAX;
	}
	// Pushes out sparse binds that are still queued. free_memory_now calls this first, so that no
	// waiting bind names memory that has been freed.
	void flush_sparse_binds() override
	{
		if (!m_device->has_sparse_bindings())
			return;
		for (gfx_vk_queue* q : m_device->get_vk_queues())
			q->perform_locked([q] { q->flush_sparse_binds(); });
	}
	void wait_idle() override { m_device->wait_idle(); }
	bool is_idle() override { return m_device->is_idle(); }

private:
	gfx_vk_logical_device* m_device;
};

} // namespace

gfx_vk_memory_controller::gfx_vk_memory_controller(gfx_vk_logical_device* device)
	: m_device(device), m_source(std::make_unique<device_memory_source>(device))
{
	construct();
}

// Leaves m_device unset, which is why the defragmentation code tests it before asking for a
// resource pool.
gfx_vk_memory_controller::gfx_vk_memory_controller(std::unique_ptr<gfx_vk_memory_source> source)
	: m_source(std::move(source))
{
	construct();
}

void gfx_vk_memory_controller::construct()
{
	m_pool_collections.max_load_factor(1.0f);
	// The pause is a counter, and defragmentation is allowed only at zero. Devices with sparse
	// bindings therefore start paused until unpause_defragmentation takes this one off.
	if (cmdline.has_option("--gfx_no_defragment") || m_source->has_sparse_bindings())
		m_defragment_pause.fetch_add(1);

	m_source->get_memory_properties(&m_memory_properties);
	// The per-heap arrays here hold k_max_heaps entries; heaps beyond that are left out of the
	// sums and checks.
	m_heap_count = std::min<uint32_t>(m_memory_properties.memoryHeapCount, k_max_heaps);

	// Each heap is limited to its own size.
	VkDeviceSize heap_limits[VK_MAX_MEMORY_HEAPS];
	// To VMA this value means no limit; entries past the heaps in use keep it.
	for (uint32_t i = 0; i < VK_MAX_MEMORY_HEAPS; ++i)
		heap_limits[i] = VK_WHOLE_SIZE;
	uint64_t device_local_total = 0;
	uint64_t host_visible_device_local_total = 0;
	for (uint32_t i = 0; i < m_heap_count; ++i)
	{
		const VkMemoryHeap& heap = m_memory_properties.memoryHeaps[i];
		heap_limits[i] = heap.size;
		if (!(heap.flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT))
		{
			m_heaps[i].kind = heap_host;
			m_heaps[i].slack = 0;
			continue;
		}
		VkMemoryPropertyFlags type_flags = 0;
		// Flags of all types on the heap are merged, so a single host-visible type is enough to
		// class the heap as host visible.
		for (uint32_t t = 0; t < m_memory_properties.memoryTypeCount; ++t)
			if (m_memory_properties.memoryTypes[t].heapIndex == i)
				type_flags |= m_memory_properties.memoryTypes[t].propertyFlags;
		if (type_flags & k_host_visible)
		{
			m_heaps[i].kind = heap_device_host_visible;
			m_heaps[i].slack = 0;
			host_visible_device_local_total += heap.size;
		}
		else
		{
			m_heaps[i].kind = heap_device_only;
			m_heaps[i].slack = k_device_heap_slack;
		}
		device_local_total += heap.size;
	}

	// True when at least 90% of device-local memory can be mapped. An 8 GB device-only heap beside
	// a 256 MB visible one gives about 3%, so false; one visible 8 GB heap gives 100%. With no
	// device-local heap both sums are 0 and the test holds.
	m_rebar = double(host_visible_device_local_total) >= 0.9 * double(device_local_total);
	if (cmdline.has_option("--gfx_rebar"))
		m_rebar = true;
	// Tested after --gfx_rebar, so it wins when both options are given.
	if (cmdline.has_option("--gfx_no_rebar"))
		m_rebar = false;
	// Turns off the checks in enforce_budget and also lets asynchronous requests go over the
	// budget.
	if (cmdline.has_option("--gfx_screw_the_budget"))
		m_enforce_budget = false;

	VmaAllocatorCreateInfo info{};
	info.pHeapSizeLimit = heap_limits;
	info.vulkanApiVersion = std::min(m_source->get_api_version(), k_highest_api_version);
	if (m_source->has_extension_enabled("VK_KHR_get_memory_requirements2") &&
		m_source->has_extension_enabled("VK_KHR_dedicated_allocation"))
		info.flags |= VMA_ALLOCATOR_CREATE_KHR_DEDICATED_ALLOCATION_BIT;
	if (m_source->has_extension_enabled("VK_EXT_memory_budget"))
		info.flags |= VMA_ALLOCATOR_CREATE_EXT_MEMORY_BUDGET_BIT;
	// Makes VMA allocate memory with the device-address flag, which Vulkan demands of memory bound
	// to buffers whose address is queried.
	if (m_source->uses_buffer_device_address())
		info.flags |= VMA_ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT;
	if (m_source->has_extension_enabled("VK_KHR_maintenance4"))
		info.flags |= VMA_ALLOCATOR_CREATE_KHR_MAINTENANCE4_BIT;
	__GFX_vk_error_check(m_source->create_allocator(info, &m_allocator), "vmaCreateAllocator(&info, &m_allocator)",
		__FILE__, __LINE__);

	// A value that does not parse gives 0: no cap.
	if (cmdline.has_option("--device_budget"))
		m_device_budget = s_parse_formatted_bytes(cmdline.get_option("--device_budget").c_str());

	// Budgets exist before the first frame.
	do_per_frame_work();
	register_console_commands();
}

gfx_vk_memory_controller::~gfx_vk_memory_controller()
{
	// The order matters: leftover allocations go first, then the pools they may sit in, then the
	// allocator that owns the pools.
	forget_console_commands();
	for (gfx_vk_allocation* allocation : m_console_allocations)
	{
		if (allocation->m_tracked)
			pfx_track_free(allocation, "Vulkan");
		free_allocator_pages(allocation);
		delete allocation;
	}
	// Requests still waiting are dropped and their callbacks are not called.
	m_pending_requests.clear();
	for (auto& [id, collection] : m_pool_collections)
	{
		for (VmaPool& pool : collection->pools)
			if (pool)
				vmaDestroyPool(m_allocator, pool);
		delete collection;
	}
	m_pool_collections.clear();
	if (m_allocator)
		vmaDestroyAllocator(m_allocator);
}

uint32_t gfx_vk_memory_controller::heap_of_type(uint32_t memory_type_index) const
{
	// An index out of range counts as heap 0, so the result can be used as an array index without
	// a further test.
	return memory_type_index < m_memory_properties.memoryTypeCount
		? m_memory_properties.memoryTypes[memory_type_index].heapIndex
		: 0;
}

// ---------------------------------------------------------------------------------------------
// Pools

gfx_vk_memory_controller::pool_collection* gfx_vk_memory_controller::get_pool_collection_NO_LOCK(gfx_memory_pool pool)
{
	// The caller holds m_pool_lock. A missing collection is created empty, with has_pools unset
	// until get_pool_NO_LOCK makes its first VMA pool.
	auto it = m_pool_collections.find(pool);
	if (it != m_pool_collections.end())
		return it->second;
	pool_collection* collection = new pool_collection();
	m_pool_collections.emplace(pool, collection);
	return collection;
}

gfx_vk_memory_controller::pool_collection* gfx_vk_memory_controller::find_pool_collection(gfx_memory_pool pool)
{
	// Unlike the variant above, this takes the lock and creates nothing. The pointer is good only
	// until the pool is cleared with destroy set.
	std::lock_guard lock(m_pool_lock);
	auto it = m_pool_collections.find(pool);
	return it == m_pool_collections.end() ? nullptr : it->second;
}

VmaPool gfx_vk_memory_controller::get_pool_NO_LOCK(gfx_memory_pool pool, uint32_t memory_type_index)
{
	// Null for the main pool, which uses VMA's default blocks, and for a type index that is out of
	// range. Other pools get one VMA pool per memory type, made on first use.
	if (pool == gfx_memory_pool_main || memory_type_index >= k_max_memory_types)
		return VK_NULL_HANDLE;
	pool_collection* collection = get_pool_collection_NO_LOCK(pool);
	if (collection->pools[memory_type_index])
		return collection->pools[memory_type_index];
	collection->has_pools = true;
	VmaPoolCreateInfo create_info{};
	create_info.memoryTypeIndex = memory_type_index;
	// The linear algorithm appends allocations one after another and does not refill holes left by
	// frees in the middle of a block.
	if (pool == 2 || pool == 3)
		create_info.flags = VMA_POOL_CREATE_LINEAR_ALGORITHM_BIT;
	VmaPool result = VK_NULL_HANDLE;
	__GFX_vk_error_check(vmaCreatePool(m_allocator, &create_info, &result),
		"vmaCreatePool(m_allocator, &create_info, &result)", __FILE__, __LINE__);
	vmaSetPoolName(m_allocator, result, pool_name(pool).c_str());
	collection->pools[memory_type_index] = result;
	return result;
}

void gfx_vk_memory_controller::clear_memory_pool(gfx_memory_pool pool, bool destroy)
{
	GFX_ASSERT_MSG(pool != gfx_memory_pool_main, "Can't clear the main memory pool");
	std::unique_lock lock(m_pool_lock);
	pool_collection* collection = get_pool_collection_NO_LOCK(pool);
	// No VMA pool was ever made here, so there is nothing to wait for; only the record itself may
	// have to go.
	if (!collection->has_pools)
	{
		if (destroy)
		{
			delete collection;
			m_pool_collections.erase(pool);
		}
		return;
	}

	// Nothing may still be reading the pool's memory, and no request may be about to land in it.
	for (;;)
	{
		// The lock is let go during the wait because frees and waiting requests need it to get on.
		// The mutex is recursive and this unlocks it once, so the caller must not hold it already.
		lock.unlock();
		m_source->wait_idle();
		// Waiting for the device releases memory: requests waiting for some may go now.
		if (m_pending_count.load())
			memory_may_have_changed();
		lock.lock();
		// Tested again with the lock held, since other threads may have submitted work or queued
		// requests after the wait returned.
		if (m_source->is_idle() && m_pending_count.load() == 0)
			break;
		sched_yield();
	}

	// Counted before anything is freed, for the log line at the end.
	uint64_t allocation_count = 0;
	uint64_t block_bytes = 0;
	for (VmaPool vma_pool : collection->pools)
	{
		if (!vma_pool)
			continue;
		VmaStatistics stats{};
		vmaGetPoolStatistics(m_allocator, vma_pool, &stats);
		allocation_count += stats.allocationCount;
		block_bytes += stats.blockBytes;
	}
	// Only the memory goes; the gfx_vk_allocation objects stay with their holders. A later
	// free_memory finds them no longer recorded, leaves the memory alone and deletes the object.
	for (gfx_vk_allocation* allocation : collection->allocations)
		free_allocator_pages(allocation);
	collection->allocations.clear();
	for (VmaPool& vma_pool : collection->pools)
	{
		if (!vma_pool)
			continue;
		vmaDestroyPool(m_allocator, vma_pool);
		vma_pool = VK_NULL_HANDLE;
		// Rises once per destroyed VMA pool, so by 2 for a pool that used two memory types. Frees
		// only compare it for equality with the value stored in the allocation.
		++collection->generation;
	}
	if (destroy)
	{
		delete collection;
		m_pool_collections.erase(pool);
	}

	skyvane_log_write(LOG_INFO, "GFX/VK", "Cleared memory pool %i, allocations: %lu, block bytes: %lu", int(pool),
		(unsigned long)allocation_count, (unsigned long)block_bytes);
	skyvane_log_flush();

	vmaSetCurrentFrameIndex(m_allocator, m_frame_index);
	enforce_budget();
}

// ---------------------------------------------------------------------------------------------
// Requests

VkResult gfx_vk_memory_controller::find_memory_heap(const gfx_vk_memory_request& request, uint32_t& memory_type_index)
{
	if (request.usage < 1 || request.usage > 5)
		GFX_ABORT("Unknown memory usage type %i", int(request.usage));
	// The lowest cost wins, and on a tie the lower index. For usage 3, a type with only the
	// visible and coherent bits costs 1 for the missing device-local bit; a later type with all
	// three costs 0 and ends the search.
	const usage_flags& want = k_usage_flags[request.usage];
	memory_type_index = gfx_vk_any_memory_type;
	int best_cost = 0;
	for (uint32_t i = 0; i < m_memory_properties.memoryTypeCount; ++i)
	{
		if (!(request.requirements.memoryTypeBits & (1u << i)))
			continue;
		const VkMemoryPropertyFlags flags = m_memory_properties.memoryTypes[i].propertyFlags;
		if ((flags & want.required) != want.required)
			continue;
		const int cost = std::popcount((want.wanted & ~flags) | (want.unwanted & flags));
		if (memory_type_index == gfx_vk_any_memory_type || cost < best_cost)
		{
			memory_type_index = i;
			best_cost = cost;
			if (cost == 0)
				break;
		}
	}
	return memory_type_index == gfx_vk_any_memory_type ? VK_ERROR_FEATURE_NOT_PRESENT : VK_SUCCESS;
}

// One attempt, without queueing, logging or calling the callback: null simply means not now, and
// the caller decides what follows. The request must have been through pin_memory_type.
gfx_vk_allocation* gfx_vk_memory_controller::handle_memory_request(const gfx_vk_memory_request& request)
{
	if (request.allocate)
	{
		VkDeviceMemory memory = VK_NULL_HANDLE;
		// Only negative Vulkan results are errors; positive ones are status codes.
		if (request.allocate(m_source->get_device(), g_vk_allocation_callbacks, request, &memory) < 0)
			return nullptr;
		auto* allocation = new gfx_vk_allocation(m_source->get_device(), m_allocator);
		allocation->m_memory = memory;
		allocation->m_size = request.requirements.size;
		allocation->m_generation = request.memory_type_index;
		allocation->m_pool = request.pool;
		if (request.pool != gfx_memory_pool_main)
		{
			std::lock_guard lock(m_pool_lock);
			get_pool_collection_NO_LOCK(request.pool)->allocations.insert(allocation);
		}
		return allocation;
	}

	if (!(m_source->has_sparse_bindings() || request.single_page))
		__gfx_assert_handler("m_device->has_sparse_bindings() || request.single_page", __FILE__, __LINE__);
	// A buffer split into pages is cut by its alignment, so that has to match the device's sparse
	// page size.
	if (!(m_source->get_sparse_page_size() == request.requirements.alignment || request.single_page ||
			!request.for_buffer))
		__gfx_assert_handler(
			"m_device->get_sparse_page_size() == request.requirements.alignment || request.single_page || "
			"!request.for_buffer",
			__FILE__, __LINE__);

	VmaAllocationCreateInfo info{};
	info.flags = request.flags;
	info.usage = VmaMemoryUsage(request.usage);
	info.memoryTypeBits = request.requirements.memoryTypeBits;
	// Locked only for pools other than the main one, and then held to the end, so that
	// clear_memory_pool cannot destroy the pool between its lookup and the recording of the
	// allocation. finalize_allocation locks again, which works because the mutex is recursive.
	std::unique_lock<std::recursive_mutex> pool_lock;
	if (request.pool != gfx_memory_pool_main)
	{
		pool_lock = std::unique_lock(m_pool_lock);
		// With a pool given, VMA takes the memory type from the pool and ignores the usage and the
		// type bits set above.
		info.pool = get_pool_NO_LOCK(request.pool, request.memory_type_index);
		if (!info.pool)
			return nullptr;
	}

	VmaAllocation handle = VK_NULL_HANDLE;
	VmaAllocationInfo handle_info{};
	// One contiguous piece is tried first, for sparse resources too.
	if (vmaAllocateMemory(m_allocator, &request.requirements, &info, &handle, &handle_info) == VK_SUCCESS)
	{
		auto* allocation = new gfx_vk_allocation(m_source->get_device(), m_allocator);
		allocation->m_allocations.push_back(handle);
		allocation->m_allocation_infos.push_back(handle_info);
		finalize_allocation(allocation, request.pool, request);
		return allocation;
	}
	if (request.single_page)
		return nullptr;

	// Sparse resources take what pages there are: all of them, else a quarter, a sixteenth...
	const VkDeviceSize page = request.requirements.alignment;
	if (page == 0)
		return nullptr;
	// Rounded up to whole pages: 150000 bytes with 65536-byte pages make 196608, three pages. A
	// size of zero, or a sum that wraps to a small value, ends below one page and is turned away
	// next.
	const VkDeviceSize total = (request.requirements.size + page - 1) / page * page;
	if (total < page)
		return nullptr;
	const VkMemoryRequirements page_requirements{page, page, request.requirements.memoryTypeBits};
	for (VkDeviceSize chunk = total;;)
	{
		// Sixteen pages are tried as 16, 4 and 1. Ten pages are tried as 10 and then as 3, since a
		// quarter is 2.5 and is rounded up; the next quarter is under a page and gives null. The
		// result can thus hold fewer pages than were asked for.
		const size_t count = size_t((chunk + page - 1) / page);
		std::vector<VmaAllocation> pages(count);
		std::vector<VmaAllocationInfo> infos(count);
		// All or nothing: when one page cannot be had, VMA gives back those it already took.
		if (vmaAllocateMemoryPages(m_allocator, &page_requirements, &info, count, pages.data(), infos.data()) ==
			VK_SUCCESS)
		{
			auto* allocation = new gfx_vk_allocation(m_source->get_device(), m_allocator);
			allocation->m_allocations = std::move(pages);
			allocation->m_allocation_infos = std::move(infos);
			finalize_allocation(allocation, request.pool, request);
			return allocation;
		}
		if (chunk == page)
			return nullptr;
		chunk /= 4;
		if (chunk < page)
			return nullptr;
	}
}

void gfx_vk_memory_controller::finalize_allocation(gfx_vk_allocation* allocation, gfx_memory_pool pool,
	const gfx_vk_memory_request& request)
{
	// The flag is remembered so that the freeing side reports only allocations that were reported
	// here.
	if (request.track_allocation)
	{
		pfx_track_allocation(allocation, size_t(request.requirements.size), "Vulkan");
		allocation->m_tracked = true;
	}
	allocation->m_pool = pool;
	if (pool == gfx_memory_pool_main)
		return;
	std::lock_guard lock(m_pool_lock);
	pool_collection* collection = get_pool_collection_NO_LOCK(pool);
	if (!collection->has_pools)
		return;
	// Together with the entry in the set, this tells free_memory_now whether the memory still
	// belongs to the pool's present life.
	allocation->m_generation = collection->generation;
	collection->allocations.insert(allocation);
}

void gfx_vk_memory_controller::pin_memory_type(gfx_vk_memory_request& request)
{
	// An index already chosen by the caller is kept and the search is skipped.
	if (request.memory_type_index == gfx_vk_any_memory_type)
	{
		const VkResult res = find_memory_heap(request, request.memory_type_index);
		if (res != VK_SUCCESS)
		{
			skyvane_log_write(LOG_ERROR, "GFX/VK", "Failed to find memory type index for buffer %zu b usage %0x",
				size_t(request.requirements.size), request.usage);
			__GFX_vk_error_check(res, "res", __FILE__, __LINE__);
		}
	}
	// Leaves a single bit, for example 8 for type 3. Memory then cannot come from another type,
	// and the pending bytes are charged to the right heap.
	request.requirements.memoryTypeBits = 1u << request.memory_type_index;
	if (!(request.requirements.size <= m_source->get_max_allocation_size()))
		__gfx_assert_handler("request.requirements.size <= m_device->get_max_allocation_size()", __FILE__, __LINE__);
}

// The synchronous way: no queue and no budget limit. On failure it returns null if allow_failure
// is set; otherwise the process ends in fail_allocation. It works on a copy, so the caller's
// request stays as it was.
gfx_vk_allocation* gfx_vk_memory_controller::allocate_memory(const gfx_vk_memory_request& request, bool allow_failure)
{
	GFX_ASSERT_MSG(!request.callback, "Request callback must not be set");
	gfx_vk_memory_request copy = request;
	copy.callback = nullptr;
	copy.flags &= ~uint32_t(VMA_ALLOCATION_CREATE_WITHIN_BUDGET_BIT);
	pin_memory_type(copy);

	gfx_vk_allocation* allocation = handle_memory_request(copy);
	if (!allocation)
		fail_allocation(copy, allow_failure);
	return allocation;
}

void gfx_vk_memory_controller::allocate_memory(gfx_vk_memory_request&& request)
{
	GFX_ASSERT_MSG(request.callback, "Request callback needs to be set");
	pin_memory_type(request);
	// With the flag set VMA fails rather than exceed the budget. It is dropped for urgent
	// requests, when budgets are not enforced, and where the driver can page device-local memory
	// out.
	if (request.urgent || !m_enforce_budget || m_source->has_pageable_device_local_memory())
		request.flags &= ~uint32_t(VMA_ALLOCATION_CREATE_WITHIN_BUDGET_BIT);

	if (post_to_pool())
	{
		// The callback may therefore run later on a pool thread. On the direct path below it may
		// run on this thread, before allocate_memory has returned.
		UTL_run_continuation(ctx_pool_background_first,
			[this, r = std::move(request)]() mutable { attempt_or_enqueue(std::move(r)); });
		return;
	}
	attempt_or_enqueue(std::move(request));
}

void gfx_vk_memory_controller::attempt_or_enqueue(gfx_vk_memory_request&& request)
{
	UTL_spin_lock(m_lock);
	// Under heavy pressure only urgent requests are tried at once; the rest go straight to the
	// queue.
	if (!m_heavy_pressure || request.urgent)
	{
		if (gfx_vk_allocation* allocation = handle_memory_request(request))
		{
			// Unlocked before the callback, which is free to call back into the controller and
			// would otherwise meet a lock it already holds.
			UTL_spin_unlock(m_lock);
			request.callback(allocation);
			return;
		}
	}
	enqueue_request(std::move(request));
	UTL_spin_unlock(m_lock);
}

// The caller holds m_lock. The atomic count mirrors the queue's length so that other threads can
// test it without the lock.
void gfx_vk_memory_controller::enqueue_request(gfx_vk_memory_request&& request)
{
	m_pending_needs_sort = true;
	m_pending_bytes[heap_of_type(request.memory_type_index)] += request.requirements.size;
	m_pending_requests.push_back(std::move(request));
	m_pending_count.store(m_pending_requests.size());
	launch_allocation_handler_NO_LOCK();
}

bool gfx_vk_memory_controller::has_pending_requests()
{
	// Reads the queue itself and so needs m_lock, unlike get_pending_count.
	return !m_pending_requests.empty();
}

// Serves at most one request. True means one was served and another call may serve more; false
// means the queue is empty or its first request failed.
bool gfx_vk_memory_controller::handle_one_pending_allocation(UTL_continuable* continuable)
{
	if (m_pending_needs_sort)
	{
		// Urgent requests first, then those with fewer attempts, then smaller ones. A 64 MB
		// request not yet tried goes ahead of a 1 MB one that has failed twice, so a request that
		// keeps failing does not block the others.
		std::stable_sort(m_pending_requests.begin(), m_pending_requests.end(),
			[](const gfx_vk_memory_request& a, const gfx_vk_memory_request& b) {
				if (a.urgent != b.urgent)
					return a.urgent;
				if (a.attempts != b.attempts)
					return a.attempts < b.attempts;
				return a.requirements.size < b.requirements.size;
			});
		m_pending_needs_sort = false;
	}
	if (m_pending_requests.empty())
		return false;

	gfx_vk_memory_request& request = m_pending_requests.front();
	if (gfx_vk_allocation* allocation = handle_memory_request(request))
	{
		// Handed to the continuable instead of being called here, while the queue is still being
		// changed.
		continuable->add_continuation(UTL_make_continuation(ctx_inline,
			[callback = std::move(request.callback), allocation] { callback(allocation); }));
		// Must come before the erase, after which the reference to the front request is no longer
		// valid.
		m_pending_bytes[heap_of_type(request.memory_type_index)] -= request.requirements.size;
		m_pending_requests.erase(m_pending_requests.begin());
		m_pending_count.store(m_pending_requests.size());
		return true;
	}

	// A failure with attempts at 5 or more lifts the budget limit for the next try. One with
	// attempts at 9 is the last: fail_allocation then reports and ends the process.
	if (request.attempts >= 5)
		request.flags &= ~uint32_t(VMA_ALLOCATION_CREATE_WITHIN_BUDGET_BIT);
	fail_allocation(request, request.attempts < 9);
	// The failed request has one more attempt now, so its place in the order is out of date.
	m_pending_needs_sort = true;
	return false;
}

void gfx_vk_memory_controller::memory_may_have_changed()
{
	// Costs one atomic read when nothing waits. Starting the handler takes the queue's lock, so
	// this must not be called with m_lock held.
	if (m_pending_count.load())
		launch_allocation_handler();
}

void gfx_vk_memory_controller::receive_memory_pressure_notification(gfx_memory_pressure pressure)
{
	UTL_spin_locker lock(m_lock);
	// Any level other than heavy lifts the block and starts the handler for what has queued up
	// meanwhile.
	if (pressure == gfx_memory_pressure_heavy)
	{
		m_heavy_pressure = true;
		return;
	}
	m_heavy_pressure = false;
	launch_allocation_handler_NO_LOCK();
}

// Counts the attempt and returns quietly if another try is allowed; otherwise it logs the details
// and does not return. A missing memory type is fatal even when retries are allowed, since no
// later try could find one.
void gfx_vk_memory_controller::fail_allocation(gfx_vk_memory_request& request, bool allow_retry)
{
	UTL_spin_locker lock(m_diagnostics_lock);
	++request.attempts;
	if (request.memory_type_index == gfx_vk_any_memory_type)
	{
		skyvane_log_write(LOG_ERROR, "GFX/VK",
			"Failed to find a valid memory type index. Requirements: { %lu (%s), %lu, %x }",
			(unsigned long)request.requirements.size, str_format_bytes(long(request.requirements.size)).c_str(),
			(unsigned long)request.requirements.alignment, request.requirements.memoryTypeBits);
		die_with_memory_report();
	}
	if (allow_retry)
		return;

	VmaBudget budgets[VK_MAX_MEMORY_HEAPS] = {};
	// Budgets are read afresh, so the log shows the heap as it is at the failure and not at the
	// start of the frame.
	retrieve_vma_budget(budgets, true);
	const uint32_t heap = heap_of_type(request.memory_type_index);
	const uint64_t budget = budgets[heap].budget;
	skyvane_log_write(LOG_ERROR, "GFX/VK",
		"Failed to allocate from memory index %u. Tried %u times. Requirements: { size: %lu (%s), alignment: %lu, %x }",
		request.memory_type_index, request.attempts, (unsigned long)request.requirements.size,
		str_format_bytes(long(request.requirements.size)).c_str(), (unsigned long)request.requirements.alignment,
		request.requirements.memoryTypeBits);
	skyvane_log_write(LOG_ERROR, "GFX/VK", "Memory heap %u, usage: %s (%lu bytes). Budget: %s (%lu bytes)", heap,
		str_format_bytes(long(budgets[heap].usage)).c_str(), (unsigned long)budgets[heap].usage,
		str_format_bytes(long(budget)).c_str(), (unsigned long)budget);
	die_with_memory_report();
}

// Does not return. The caller holds m_diagnostics_lock, hence the dump variant without a lock.
// Dump and report are written and the log is flushed before the alert, so they are kept even if
// the process is killed while the alert is up.
void gfx_vk_memory_controller::die_with_memory_report()
{
	dump_diagnostic_info_NO_LOCK();
	if (m_client)
	{
		if (gfx_object_handle<gfx_perf_report_container> report = m_client->create_memory_report())
		{
			const std::string path = report->write_report("");
			skyvane_log_write(LOG_INFO, "GFX", "Saved a memory report to %s", path.c_str());
		}
	}
	skyvane_log_flush();
	GFX_enter_error_state();
	MACIBM_alert(UTL_translate_string("Failed to allocate a GPU buffer", 0, ""), "",
		UTL_translate_string("See the Log.txt file for detailed error information.", 0, ""),
		UTL_translate_string("Please report this to Orrinth.", 0, ""), 5);
	std::abort();
}

// ---------------------------------------------------------------------------------------------
// Frees

void gfx_vk_memory_controller::free_memory(gfx_vk_allocation* allocation)
{
	// Takes over the allocation, which is deleted either at once or later on a pool thread; the
	// caller must not use it after this call.
	if (post_to_pool())
	{
		UTL_run_continuation(ctx_pool_background_first, [this, allocation] { free_memory_now(allocation); });
		return;
	}
	free_memory_now(allocation);
}

void gfx_vk_memory_controller::free_allocator_pages(gfx_vk_allocation* allocation)
{
	// Leaves the object itself alone, and does nothing for memory the caller allocated, which has
	// no VMA pages.
	if (!allocation->m_allocations.empty())
		vmaFreeMemoryPages(m_allocator, allocation->m_allocations.size(), allocation->m_allocations.data());
}

void gfx_vk_memory_controller::free_memory_now(gfx_vk_allocation* allocation)
{
	m_source->flush_sparse_binds();
	if (allocation->m_tracked)
		pfx_track_free(allocation, "Vulkan");

	// Memory made by the request's own allocate function is unknown to VMA and goes back through
	// vkFreeMemory, after its pool has forgotten it. It does not count towards defragmentation.
	if (allocation->is_caller_allocated())
	{
		if (allocation->m_pool != gfx_memory_pool_main)
		{
			std::lock_guard lock(m_pool_lock);
			auto it = m_pool_collections.find(allocation->m_pool);
			if (it != m_pool_collections.end())
				it->second->allocations.erase(allocation);
		}
		vkFreeMemory(allocation->m_device, allocation->m_memory, g_vk_allocation_callbacks);
	}
	else if (allocation->m_pool != gfx_memory_pool_main)
	{
		bool freed = false;
		{
			std::lock_guard lock(m_pool_lock);
			auto it = m_pool_collections.find(allocation->m_pool);
			pool_collection* collection = it == m_pool_collections.end() ? nullptr : it->second;
			// Not recorded any more: its pool was cleared and took the memory with it.
			if (collection && collection->allocations.erase(allocation) &&
				allocation->m_generation == collection->generation)
			{
				free_allocator_pages(allocation);
				freed = true;
			}
		}
		// Outside the pool lock: a defragmentation it starts wakes the pending queue, whose
		// lock is taken before the pool lock elsewhere.
		if (freed)
			did_delete_allocation(allocation->get_memory_type());
	}
	else
	{
		const uint32_t type = allocation->get_memory_type();
		free_allocator_pages(allocation);
		did_delete_allocation(type);
	}

	// The object goes in each case, even when a cleared pool had already taken its memory.
	delete allocation;
	memory_did_change();
	memory_may_have_changed();
}

void gfx_vk_memory_controller::did_delete_allocation(uint32_t memory_type_index)
{
	if (memory_type_index >= m_memory_properties.memoryTypeCount ||
		!(m_memory_properties.memoryTypes[memory_type_index].propertyFlags & k_device_local))
		return;
	// fetch_add gives the count before this deletion, so with a threshold of N it is deletion N +
	// 1 since the last reset that asks for a run. Further ones ask again and are turned away while
	// a run is under way.
	const uint32_t before = m_deletions.fetch_add(1);
	if (before >= k_deletions_before_defragment && m_defragment_pause.load() == 0)
		request_defragmentation();
}

// ---------------------------------------------------------------------------------------------
// Defragmentation

bool gfx_vk_memory_controller::request_defragmentation()
{
	if (m_defragment_pause.load() != 0)
		return false;
	// Whoever turns the flag from false to true owns the run. True is returned even if
	// run_defragmentation then finds that it is too early and resets the flag.
	bool expected = false;
	if (!m_defragmenting.compare_exchange_strong(expected, true))
		return false;
	run_defragmentation();
	return true;
}

void gfx_vk_memory_controller::run_defragmentation()
{
	// Before the pool and the main loop exist nothing can be moved.
	if (!g_threadpool || !UTL_runloop_is_inited())
	{
		m_deletions.store(0);
		m_defragmenting.store(false);
		return;
	}
	UTL_run_continuation(ctx_pool_background_first, [this] {
		gfx_vk_memory_defragmenter* defragmenter;
		{
			// Published under its lock, because get_defragmenter may be called from other threads
			// while the run is prepared.
			UTL_spin_locker lock(m_defragmenter_lock);
			m_defragmenter = new gfx_vk_memory_defragmenter(m_device, m_allocator);
			defragmenter = m_defragmenter;
		}
		fill_defragmenter(defragmenter);
		// Attached before the run starts, so the end cannot be missed. It runs on the main loop,
		// where the defragmenter is deleted.
		defragmenter->add_continuation(
			UTL_make_continuation(ctx_main_runloop, [this] { defragmentation_finished(); }));
		defragmenter->run(m_device ? m_device->get_resource_pool() : nullptr);
	});
}

void gfx_vk_memory_controller::fill_defragmenter(gfx_vk_memory_defragmenter* defragmenter)
{
	if (m_device && m_device->get_resource_pool())
		m_device->get_resource_pool()->fill_defragmenter(defragmenter);
}

gfx_vk_memory_defragmenter* gfx_vk_memory_controller::get_defragmenter()
{
	// Null when no run is under way. The pointer is good only until defragmentation_finished
	// deletes the object.
	UTL_spin_locker lock(m_defragmenter_lock);
	return m_defragmenter;
}

void gfx_vk_memory_controller::unpause_defragmentation()
{
	// Takes off one pause; each call must match an earlier increment. It starts no run by itself.
	m_defragment_pause.fetch_sub(1);
}

void gfx_vk_memory_controller::defragmentation_finished()
{
	reset_forward_progress_timeout();
	gfx_vk_memory_defragmenter* done;
	{
		UTL_spin_locker lock(m_defragmenter_lock);
		// Taken out under the lock and deleted outside it, so get_defragmenter cannot hand out the
		// object once its deletion has begun.
		done = std::exchange(m_defragmenter, nullptr);
	}
	delete done;
	// Reset before the running flag, so that a thread which sees the run as over does not start a
	// new one on the old count.
	m_deletions.store(0);
	m_defragmenting.store(false);
	memory_may_have_changed();
	// The next run is posted rather than called, which gives the main loop its turn between runs.
	if (m_defragment_forever.load())
		UTL_run_continuation(ctx_main_runloop, [this] { request_defragmentation(); });
}

// ---------------------------------------------------------------------------------------------
// Budgets and diagnostics

void gfx_vk_memory_controller::refresh_budgets()
{
	// The allocator re-reads the driver's budgets with each new frame index.
	vmaSetCurrentFrameIndex(m_allocator, m_frame_index);
}

void gfx_vk_memory_controller::retrieve_vma_budget(VmaBudget* budgets, bool update)
{
	if (update)
		refresh_budgets();
	// VMA writes one entry per memory heap, so the array must have room for all of them; callers
	// pass VK_MAX_MEMORY_HEAPS entries.
	vmaGetHeapBudgets(m_allocator, budgets);
	const uint64_t cap = m_device_budget.load();
	if (cap == 0)
		return;
	// The cap holds for each device heap by itself, not for their sum: with a cap of 4 GB, budgets
	// of 7 GB and 200 MB become 4 GB and 200 MB. Host heaps are not capped.
	for (uint32_t i = 0; i < m_heap_count; ++i)
		if (m_heaps[i].kind != heap_host)
			budgets[i].budget = std::min<uint64_t>(budgets[i].budget, cap);
}

void gfx_vk_memory_controller::do_per_frame_work()
{
	++m_frame_index;
	VmaBudget budgets[VK_MAX_MEMORY_HEAPS] = {};
	retrieve_vma_budget(budgets, true);
	uint64_t total = 0;
	for (uint32_t i = 0; i < m_heap_count; ++i)
		if (m_heaps[i].kind != heap_host)
			total += budgets[i].budget;
	// A ring of the last 64 totals. Until it is full the sum is divided by the number of entries
	// so far, which is at least 1 here; after that the oldest total is overwritten.
	m_budget_history[m_budget_history_index] = total;
	m_budget_history_index = (m_budget_history_index + 1) % 64;
	m_budget_history_count = std::min<uint64_t>(m_budget_history_count + 1, 64);
	uint64_t sum = 0;
	for (uint64_t i = 0; i < m_budget_history_count; ++i)
		sum += m_budget_history[i];
	m_average_budget.store(sum / m_budget_history_count);
	update_limits();
	enforce_budget();
	// A new frame may have returned memory: requests that waited try again.
	memory_may_have_changed();
}

uint64_t gfx_vk_memory_controller::get_allocated_memory()
{
	VmaBudget budgets[VK_MAX_MEMORY_HEAPS] = {};
	retrieve_vma_budget(budgets, false);
	uint64_t pending[k_max_heaps];
	{
		// Copied out under the lock, so the sums below run without holding up the queue.
		UTL_spin_locker lock(m_lock);
		std::copy(std::begin(m_pending_bytes), std::end(m_pending_bytes), pending);
	}
	// What is handed out plus what waiting requests still want; room left inside the
	// allocator's blocks is not counted as used.
	uint64_t used = 0;
	for (uint32_t i = 0; i < m_heap_count; ++i)
	{
		if (m_heaps[i].kind == heap_host)
			continue;
		const VmaStatistics& stats = budgets[i].statistics;
		// With 900 MB usage, 100 MB pending, 800 MB in blocks and 600 MB of that handed out, 200
		// MB are unused and the heap counts as 800 MB. Both subtractions stop at zero, since the
		// figures are not read at one instant and could otherwise wrap.
		const uint64_t unused = stats.blockBytes > stats.allocationBytes ? stats.blockBytes - stats.allocationBytes : 0;
		const uint64_t counted = budgets[i].usage + pending[i];
		used += counted > unused ? counted - unused : 0;
	}
	return used;
}

// Looks only at heaps that are device-local and not host visible. The two flags per heap let each
// message through once, until usage is back within the budget.
void gfx_vk_memory_controller::enforce_budget()
{
	if (!m_enforce_budget)
		return;
	VmaBudget budgets[VK_MAX_MEMORY_HEAPS] = {};
	retrieve_vma_budget(budgets, false);
	bool running = m_defragmenting.load();
	const uint32_t deletions = m_deletions.load();
	for (uint32_t i = 0; i < m_heap_count; ++i)
	{
		heap_record& heap = m_heaps[i];
		if (heap.kind != heap_device_only)
			continue;
		const uint64_t usage = budgets[i].usage;
		const uint64_t budget = budgets[i].budget;
		if (usage <= budget)
		{
			heap.overstepped.store(false);
			heap.notified.store(false);
		}
		else if (!heap.overstepped.exchange(true))
		{
			skyvane_log_write(LOG_ERROR, "GFX/VK", "Memory heap %i has overstepped its budget!", int(i));
			skyvane_log_write(LOG_ERROR, "GFX/VK", "Heap usage is %s (%lu bytes), heap budget is %s (%lu bytes)",
				str_format_bytes(long(usage)).c_str(), (unsigned long)usage, str_format_bytes(long(budget)).c_str(),
				(unsigned long)budget);
			skyvane_log_write(LOG_ERROR, "GFX/VK", "Sitting at %i deletions, the defragmenter is %s!", int(deletions),
				running ? "running" : "NOT running");
			skyvane_log_flush();
		}

		// Compaction starts before the budget is reached, as soon as less than the slack is left;
		// adding on the left avoids a wrap when the budget is smaller than the slack. Without any
		// deletion there are no new holes to close, so no run is started.
		if (usage + heap.slack > budget && !running && deletions != 0)
		{
			// One start per pass at most, and no notice while memory is being compacted.
			running = true;
			request_defragmentation();
		}
		else if (!running && usage > budget + heap.slack && !heap.notified.exchange(true))
		{
			skyvane_log_write(LOG_ERROR, "GFX/VK", "Notifying user that heap %i has overstepped its budget", int(i));
			skyvane_log_write(LOG_ERROR, "GFX/VK", "Heap usage is %s (%lu bytes), heap budget is %s (%lu bytes)",
				str_format_bytes(long(usage)).c_str(), (unsigned long)usage, str_format_bytes(long(budget)).c_str(),
				(unsigned long)budget);
			skyvane_log_flush();
		}
	}
}

uint64_t gfx_vk_memory_controller::get_memory_budget()
{
	// The mean over up to 64 frames, so short swings in the driver's figures are smoothed out.
	return m_average_budget.load();
}

uint64_t gfx_vk_memory_controller::get_total_device_memory()
{
	// Adds up the physical heap sizes; neither the driver's budget nor --device_budget lowers this
	// figure.
	uint64_t total = 0;
	for (uint32_t i = 0; i < m_heap_count; ++i)
		if (m_heaps[i].kind != heap_host)
			total += m_memory_properties.memoryHeaps[i].size;
	return total;
}

uint64_t gfx_vk_memory_controller::get_pending_bytes(uint32_t heap)
{
	UTL_spin_locker lock(m_lock);
	// An unknown heap has nothing pending and gives 0.
	return heap < k_max_heaps ? m_pending_bytes[heap] : 0;
}

size_t gfx_vk_memory_controller::get_pending_count()
{
	return m_pending_count.load();
}

void gfx_vk_memory_controller::dump_diagnostic_info()
{
	// For callers outside the failure path; fail_allocation already holds this lock when the dump
	// is made.
	UTL_spin_locker lock(m_diagnostics_lock);
	dump_diagnostic_info_NO_LOCK();
}
