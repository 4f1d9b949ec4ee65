#pragma once
// Stand-ins for GPU memory in allocator tests: a fake device whose memory layout is made up
// (discrete, integrated, lavapipe, ...) and whose vkAllocateMemory can be made to fail, and a
// fake allocator that forwards to a real one but refuses allocations on demand.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk_allocator.h"

namespace skv_test {

struct fake_memory_layout
{
	struct heap
	{
		VkDeviceSize size;
		VkMemoryHeapFlags flags;
	};
	struct type
	{
		VkMemoryPropertyFlags flags;
		uint32_t heap;
	};
	std::string name;
	std::vector<heap> heaps;
	std::vector<type> types;
	VkDeviceSize granularity = 64;
	VkDeviceSize atom = 64;

	// 8 GiB of video memory, 16 GiB of system memory, a 256 MiB host-visible window.
	static fake_memory_layout discrete();
	// One heap shared by the GPU and the CPU.
	static fake_memory_layout integrated();
	// Mesa's software driver: one 2 GiB heap, one type that is everything.
	static fake_memory_layout lavapipe();
	// One small heap of the given size with a device-local and a host-visible type.
	static fake_memory_layout small(VkDeviceSize heap_size);
	// Host memory that is cached but not coherent, so flushes matter.
	static fake_memory_layout non_coherent();
};

// One fake device at a time: the function table has no user pointer.
class fake_vk_device
{
public:
	explicit fake_vk_device(fake_memory_layout layout);
	~fake_vk_device();

	VmaVulkanFunctions functions() const;
	VmaAllocatorCreateInfo create_info(VmaAllocatorCreateFlags flags = 0) const;

	struct memory_object
	{
		VkDeviceSize size = 0;
		uint32_t type = 0;
		std::vector<uint8_t> bytes; // only for host-visible types, made on first map
		int maps = 0;
	};
	struct bind_record
	{
		uint64_t resource;
		VkDeviceMemory memory;
		VkDeviceSize offset;
	};

	fake_memory_layout layout;
	std::map<VkDeviceMemory, memory_object> live;
	std::vector<VkDeviceMemory> free_order;
	int allocate_calls = 0;
	int map_calls = 0;
	// Injected failures: the call with this number (0-based) fails; every call for a larger size fails.
	int fail_call = -1;
	VkDeviceSize fail_above = VK_WHOLE_SIZE;
	std::function<bool(uint32_t type, VkDeviceSize size)> refuse;
	VkResult failure = VK_ERROR_OUT_OF_DEVICE_MEMORY;
	std::vector<VkMappedMemoryRange> flushed, invalidated;
	std::vector<bind_record> buffer_binds, image_binds;
	// What the budget extension reports.
	VkDeviceSize driver_usage[VK_MAX_MEMORY_HEAPS]{};
	VkDeviceSize driver_budget[VK_MAX_MEMORY_HEAPS]{};
	int budget_fetches = 0;
	VkDeviceAddress last_allocate_flags = 0;

	VkDeviceSize live_bytes() const;
	uint8_t* host_bytes(VkDeviceMemory memory, VkDeviceSize offset);

	static fake_vk_device* current;
};

// Forwards to a real allocator over a fake device; `refuse` turns chosen allocations into
// VK_ERROR_OUT_OF_DEVICE_MEMORY, as a memory controller's tests need.
class fake_vma_allocator final : public VmaAllocator_T
{
public:
	// Owns the real allocator unless told it is borrowed.
	explicit fake_vma_allocator(VmaAllocator real, bool owned = true) : m_real(real), m_owned(owned) {}
	~fake_vma_allocator() override
	{
		if (m_owned)
			vmaDestroyAllocator(m_real);
	}

	std::function<bool(const VkMemoryRequirements&, const VmaAllocationCreateInfo&, size_t count)> refuse;
	int allocate_calls = 0;
	int refused = 0;
	int free_calls = 0;
	std::vector<VmaPoolCreateInfo> created_pools;
	VkResult begin_defragmentation_failure = VK_SUCCESS;
	int begin_defragmentation_calls = 0;

	const VkPhysicalDeviceMemoryProperties* memory_properties() override { return m_real->memory_properties(); }
	void set_current_frame_index(uint32_t i) override { m_real->set_current_frame_index(i); }
	void get_heap_budgets(VmaBudget* b) override { m_real->get_heap_budgets(b); }
	void calculate_statistics(VmaTotalStatistics* s) override { m_real->calculate_statistics(s); }
	char* build_stats_string(bool d) override { return m_real->build_stats_string(d); }
	void free_stats_string(char* t) override { m_real->free_stats_string(t); }
	VkResult find_memory_type_index(uint32_t bits, const VmaAllocationCreateInfo& i, uint32_t* t) override
	{
		return m_real->find_memory_type_index(bits, i, t);
	}
	VkResult create_pool(const VmaPoolCreateInfo& i, VmaPool* p) override
	{
		created_pools.push_back(i);
		return m_real->create_pool(i, p);
	}
	void destroy_pool(VmaPool p) override { m_real->destroy_pool(p); }
	void get_pool_statistics(VmaPool p, VmaStatistics* s) override { m_real->get_pool_statistics(p, s); }
	void set_pool_name(VmaPool p, const char* n) override { m_real->set_pool_name(p, n); }
	const char* get_pool_name(VmaPool p) override { return m_real->get_pool_name(p); }
	VkResult allocate(const VkMemoryRequirements& r, const VmaAllocationCreateInfo& i, size_t count,
		VmaAllocation* a, VmaAllocationInfo* infos) override
	{
		++allocate_calls;
		if (refuse && refuse(r, i, count)) {
			++refused;
			for (size_t k = 0; k < count; ++k)
				a[k] = VK_NULL_HANDLE;
			return VK_ERROR_OUT_OF_DEVICE_MEMORY;
		}
		return m_real->allocate(r, i, count, a, infos);
	}
	void free(size_t count, const VmaAllocation* a) override
	{
		++free_calls;
		m_real->free(count, a);
	}
	void get_allocation_info(VmaAllocation a, VmaAllocationInfo* i) override { m_real->get_allocation_info(a, i); }
	void set_allocation_name(VmaAllocation a, const char* n) override { m_real->set_allocation_name(a, n); }
	VkResult flush_or_invalidate(uint32_t c, const VmaAllocation* a, const VkDeviceSize* o, const VkDeviceSize* s,
		bool f) override
	{
		return m_real->flush_or_invalidate(c, a, o, s, f);
	}
	VkResult bind_buffer(VmaAllocation a, VkBuffer b) override { return m_real->bind_buffer(a, b); }
	VkResult bind_image(VmaAllocation a, VkImage i) override { return m_real->bind_image(a, i); }
	VkResult begin_defragmentation(const VmaDefragmentationInfo& i, VmaDefragmentationContext* c) override
	{
		++begin_defragmentation_calls;
		m_begin_refused = begin_defragmentation_failure != VK_SUCCESS;
		if (m_begin_refused)
		{
			*c = VK_NULL_HANDLE;
			return begin_defragmentation_failure;
		}
		return m_real->begin_defragmentation(i, c);
	}
	// After a refused begin there is no run to end or to pass through.
	void end_defragmentation(VmaDefragmentationContext c, VmaDefragmentationStats* s) override
	{
		if (m_begin_refused)
			ADD_FAILURE() << "end_defragmentation after a refused begin";
		else
			m_real->end_defragmentation(c, s);
	}
	VkResult begin_defragmentation_pass(VmaDefragmentationContext c, VmaDefragmentationPassMoveInfo* p) override
	{
		if (m_begin_refused)
		{
			ADD_FAILURE() << "begin_defragmentation_pass after a refused begin";
			return VK_SUCCESS;
		}
		return m_real->begin_defragmentation_pass(c, p);
	}
	VkResult end_defragmentation_pass(VmaDefragmentationContext c, VmaDefragmentationPassMoveInfo* p) override
	{
		if (m_begin_refused)
		{
			ADD_FAILURE() << "end_defragmentation_pass after a refused begin";
			return VK_SUCCESS;
		}
		return m_real->end_defragmentation_pass(c, p);
	}

private:
	VmaAllocator m_real;
	bool m_owned;
	bool m_begin_refused = false;
};

} // namespace skv_test
