#pragma once
// Descriptor pools of the classic descriptor-set form. One container per (layout, queue) pair
// holds, per set index, a dynamic set pool (a fresh set for every streaming write; whole pools
// are recycled once the queue has finished with them, and their size follows the last 16
// frames) and a static set pool (long-lived sets, returned once the GPU is done with them).
#include <atomic>
#include <cstdint>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk.h"
#include "core/gfx/Vulkan/gfx_vk_descriptor_utilities.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/gfx/gfx_descriptor_set.h"

class gfx_vk_descriptor_pool;
class gfx_vk_descriptor_set_pool_container;
class gfx_vk_descriptor_set_update_template;
class gfx_vk_logical_device;
class gfx_vk_queue;

// One set of a pool: what a gfx_descriptor_set stores as its handle.
class gfx_vk_descriptor_set_wrapper
{
public:
	VkDescriptorSet m_set = VK_NULL_HANDLE;	 // null in pools without Vulkan sets
	gfx_vk_descriptor_pool* m_pool = nullptr;
	const gfx_vk_descriptor_set_update_template* m_last_template = nullptr;
	uint32_t m_generation = 0;	// in static pools 0 also means free
	gfx_vk_descriptor_slot* m_slots = nullptr;
	uint32_t* m_dynamic_offsets = nullptr;	// null without dynamic bindings
	gfx_object_handle<gfx_object, false>* m_handles = nullptr;	// static pools only
};

// A running average over the last 16 frames.
struct gfx_vk_usage_ring
{
	uint32_t values[16] = {};
	uint32_t sum = 0;
	uint32_t index = 0;
	uint32_t fill = 0;

	void push(uint32_t value);
	uint32_t average() const { return sum < fill ? 0 : sum / fill; }
};

// One VkDescriptorPool with a fixed number of sets.
class gfx_vk_descriptor_pool
{
public:
	gfx_vk_descriptor_pool(gfx_vk_descriptor_set_pool_container* container, uint32_t set_index, bool is_static,
		uint32_t set_count);
	~gfx_vk_descriptor_pool();
	gfx_vk_descriptor_pool(const gfx_vk_descriptor_pool&) = delete;
	gfx_vk_descriptor_pool& operator=(const gfx_vk_descriptor_pool&) = delete;

	// Null when no set is left.
	gfx_vk_descriptor_set_wrapper* allocate_set();
	gfx_vk_descriptor_set_wrapper* allocate_set_static();
	gfx_vk_descriptor_set_wrapper* allocate_set_streaming();
	// Makes a used dynamic pool new again.
	void reset();
	void set_generation(uint64_t generation) { m_word = generation; }
	uint64_t get_generation() const { return m_word; }
	uint32_t get_free_count() const { return uint32_t(m_word); }
	uint32_t get_set_count() const { return uint32_t(m_wrappers.size()); }
	bool is_static() const { return m_static; }
	bool has_sets() const { return m_has_sets; }
	uint32_t get_set_index() const { return m_set_index; }
	gfx_vk_descriptor_set_layout* get_layout() const;
	gfx_vk_descriptor_set_pool_container* get_container() const { return m_container; }
	// Gives a static set back; it becomes free once the GPU is done with it.
	void return_set(gfx_vk_descriptor_set_wrapper* wrapper);

	gfx_vk_descriptor_set_pool_container* m_container;
	uint32_t m_set_index;
	bool m_static;
	bool m_has_sets;
	VkDescriptorPool m_pool = VK_NULL_HANDLE;
	// Kept apart from the container: retired pools may outlive it (both are deleted after the
	// queue goes idle, in no fixed order).
	VkDevice m_vk_device = VK_NULL_HANDLE;
	std::vector<gfx_vk_descriptor_set_wrapper> m_wrappers;
	std::vector<gfx_vk_descriptor_slot> m_slots;
	std::vector<uint32_t> m_offsets;
	uint32_t m_cursor = 0;
	uint64_t m_word = 0;  // static: free sets; dynamic: retirement generation

private:
	// The caller holds the lock on making and freeing sets.
	void allocate_vk_sets(int line);
};

class gfx_vk_descriptor_set_pool_dynamic
{
public:
	gfx_vk_descriptor_set_pool_dynamic(gfx_vk_descriptor_set_pool_container* container, uint32_t set_index,
		gfx_vk_queue* queue);
	~gfx_vk_descriptor_set_pool_dynamic();

	gfx_vk_descriptor_set_wrapper* allocate_set();
	void do_per_frame_maintenance(uint64_t unused, uint64_t committed_generation);

	gfx_vk_descriptor_set_pool_container* m_container;
	gfx_vk_queue* m_queue;
	uint32_t m_set_index;
	std::vector<gfx_vk_descriptor_pool*> m_free_pools;
	std::vector<gfx_vk_descriptor_pool*> m_retired_pools;
	gfx_vk_descriptor_pool* m_current = nullptr;
	gfx_vk_usage_ring m_allocations;
	gfx_vk_usage_ring m_in_use;
	uint32_t m_allocations_this_frame = 0;
	uint32_t m_sets_per_new_pool = 8;
};

class gfx_vk_descriptor_set_pool_static
{
public:
	gfx_vk_descriptor_set_pool_static(gfx_vk_descriptor_set_pool_container* container, uint32_t set_index,
		gfx_vk_queue* queue)
		: m_container(container), m_queue(queue), m_set_index(set_index)
	{
	}
	~gfx_vk_descriptor_set_pool_static();

	gfx_vk_descriptor_set_wrapper* allocate_set();
	void do_per_frame_maintenance(uint32_t& free_sets, uint32_t& allocated_sets) const;

	gfx_vk_descriptor_set_pool_container* m_container;
	gfx_vk_queue* m_queue;
	uint32_t m_set_index;
	std::vector<gfx_vk_descriptor_pool*> m_pools;
};

class gfx_vk_descriptor_set_pool_container : public gfx_vk_frame_maintained
{
public:
	gfx_vk_descriptor_set_pool_container(gfx_vk_logical_device* device, gfx_vk_descriptor_set_layout* layout,
		gfx_vk_queue* queue);
	// Leaves the resource pool's list first, so per-frame upkeep never reaches a freed container.
	~gfx_vk_descriptor_set_pool_container() override;

	gfx_vk_descriptor_set_wrapper* allocate_set(uint32_t set_index);
	gfx_vk_descriptor_set_wrapper* allocate_static_set(uint32_t set_index);
	static void prepare_per_frame_maintenance();
	void do_per_frame_maintenance();
	void per_frame_maintenance() override { do_per_frame_maintenance(); }

	gfx_vk_logical_device* get_device() const { return m_device; }
	gfx_vk_descriptor_set_layout* get_layout() const { return m_layout; }
	gfx_vk_queue* get_queue() const { return m_queue; }

	gfx_vk_logical_device* m_device;
	gfx_vk_descriptor_set_layout* m_layout;
	gfx_vk_queue* m_queue;
	std::atomic<int32_t> m_lock{0};
	gfx_vk_descriptor_set_pool_dynamic* m_dynamic[4] = {};
	gfx_vk_descriptor_set_pool_static* m_static[4] = {};
};

// A long-lived set of one layout; its handle is its current wrapper.
class gfx_vk_descriptor_set_static : public gfx_descriptor_set_static
{
public:
	gfx_vk_descriptor_set_static(gfx_vk_logical_device* device, gfx_descriptor_set_layout* layout,
		uint32_t set_index);
	~gfx_vk_descriptor_set_static() override;

	gfx_vk_descriptor_set_wrapper* get_wrapper() const
	{
		return reinterpret_cast<gfx_vk_descriptor_set_wrapper*>(m_handle);
	}
};
