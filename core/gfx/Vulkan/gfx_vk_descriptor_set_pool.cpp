/*
 * Hands out Vulkan descriptor sets from pools and recycles them once the GPU has finished. A
 * container takes its spin lock and passes each request to the dynamic or static set pool of that
 * set index, which tries its descriptor pools and opens a new one when none has a set left. Full
 * dynamic pools are stamped with a queue generation and retired; the per-frame upkeep keeps,
 * deletes or resets them by comparing that stamp with the committed generation. Static sets go
 * back one by one after the queue is idle. Making, resetting and destroying pools also share one
 * mutex across the containers.
 */
#include "core/gfx/Vulkan/gfx_vk_descriptor_set_pool.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "core/gfx/Vulkan/gfx_vk_deferred.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/thread/UTL_continuation.h"
#include "core/types/UTL_thread.h"
#include "core/thread/UTL_threadpool.h"
#include "core/types/UTL_stat.h"

namespace {

UTL_stat s_num_containers("gfx/vulkan/descriptors/num_pool_containers", UTL_stat_measure, 0.0f);
UTL_stat s_static_pools("gfx/vulkan/descriptors/static/num_pools", UTL_stat_measure, 0.0f);
UTL_stat s_static_sets("gfx/vulkan/descriptors/static/sets/total", UTL_stat_measure, 0.0f);
UTL_stat s_dynamic_pools("gfx/vulkan/descriptors/dynamic/num_pools", UTL_stat_measure, 0.0f);
UTL_stat s_dynamic_sets("gfx/vulkan/descriptors/dynamic/num_sets", UTL_stat_measure, 0.0f);
// Restarted every frame, then summed over the containers.
UTL_stat s_average_usage("gfx/vulkan/descriptors/dynamic/average_usage", UTL_stat_measure, 0.0f);
UTL_stat s_average_working_set("gfx/vulkan/descriptors/dynamic/average_working_set", UTL_stat_measure, 0.0f);
UTL_stat s_free_sets("gfx/vulkan/descriptors/static/sets/free", UTL_stat_measure, 0.0f);
UTL_stat s_allocated_sets("gfx/vulkan/descriptors/static/sets/allocated", UTL_stat_measure, 0.0f);

constexpr uint32_t k_static_pool_sets = 128;
constexpr uint32_t k_max_sets_per_pool = 2048;

// Held around every call that makes or frees descriptor sets or pools, whichever thread makes it
// (the recorder makes pools, workers reset them, the deferred deleters destroy them). The driver
// hands a freed set's memory to the next set at once, and the validation layer, which sees the
// driver's own handles, strikes a reset or destroyed pool's sets from its books only after the
// call has returned: a set that another thread allocated in between, at a freed set's address,
// would be struck with them, and every later write or bind of it reported as a use of a set
// that does not exist.
std::mutex s_set_lifetime_lock;

// Takes over the pools: the callback owns the pointers and deletes them after the queue is idle.
// An empty list schedules nothing.
void destroy_pools_later(gfx_vk_logical_device* device, std::vector<gfx_vk_descriptor_pool*> pools)
{
	if (pools.empty())
		return;
	GFX_perform_after_queue_idle(device, [pools] {
		for (gfx_vk_descriptor_pool* p : pools)
			delete p;
	});
}

}  // namespace

std::atomic<int32_t> s_gfx_vk_descriptor_set_lock{0};

// Keeps the sum in step without adding up the window again. Once 16 values are held, the slot at
// index is the oldest, so it is subtracted before being overwritten: with a sum of 160, an oldest
// value of 10 and a new one of 26, the sum becomes 176 and the average 11. Before that, the
// average covers just the values pushed so far.
void gfx_vk_usage_ring::push(uint32_t value)
{
	if (fill == 16)
		sum = sum + value - values[index];
	else
	{
		sum += value;
		++fill;
	}
	values[index] = value;
	index = (index + 1) % 16;
}

// ---- one pool

gfx_vk_descriptor_pool::gfx_vk_descriptor_pool(gfx_vk_descriptor_set_pool_container* container, uint32_t set_index,
	bool is_static, uint32_t set_count)
	: m_container(container), m_set_index(set_index), m_static(is_static),
	  m_vk_device(container->get_device()->get_device())
{
	{
		UTL_spin_locker lock(s_gfx_vk_descriptor_set_lock);
		if (is_static)
		{
			m_word = set_count;
			s_static_pools.m_value += 1.0f;
			s_static_sets.m_value += float(set_count);
		}
		else
		{
			m_word = 0;
			s_dynamic_pools.m_value += 1.0f;
			s_dynamic_sets.m_value += float(set_count);
		}
	}
	gfx_vk_descriptor_set_layout* layout = get_layout();
	gfx_vk_logical_device* device = container->get_device();
	const gfx_descriptor_set_layout_desc& desc = layout->m_desc;

	// Adds up the descriptors one set needs per Vulkan type, as several bindings can share a type,
	// then scales by the number of sets. Two combined image sampler bindings with 1 and 4 elements
	// in a pool of 8 sets give one entry of 5 x 8 = 40.
	std::vector<VkDescriptorPoolSize> sizes;
	for (const gfx_binding_desc& b : desc.bindings)
	{
		if (b.set != set_index)
			continue;
		const VkDescriptorType type = GFX_vk_descriptor_type(b.type);
		auto it = std::find_if(sizes.begin(), sizes.end(), [&](const VkDescriptorPoolSize& s) { return s.type == type; });
		if (it != sizes.end())
			it->descriptorCount += b.element_count;
		else
			sizes.push_back({type, b.element_count});
	}
	for (VkDescriptorPoolSize& s : sizes)
		s.descriptorCount *= set_count;

	// Sets are never freed one by one: the pool is reset as a whole.
	std::lock_guard<std::mutex> lifetime(s_set_lifetime_lock);
	VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
	pool_info.maxSets = set_count;
	pool_info.poolSizeCount = uint32_t(sizes.size());
	pool_info.pPoolSizes = sizes.data();
	__GFX_vk_error_check(vkCreateDescriptorPool(device->get_device(), &pool_info, g_vk_allocation_callbacks, &m_pool),
		"vkCreateDescriptorPool(device->get_device(), &pool_info, g_vk_allocation_callbacks, &m_pool)",
		"gfx_vk_descriptor_set_pool", 100);
	// A pushed set has no Vulkan sets; its wrappers only store slots.
	m_has_sets = !layout->is_push_descriptor_set(set_index);

	const uint32_t slot_count = desc.element_count[set_index];
	const uint32_t offset_count = desc.dynamic_binding_count[set_index];
	// Sized once and not resized later, because the wrappers keep raw pointers into both arrays.
	m_slots.assign(size_t(set_count) * slot_count, gfx_vk_descriptor_slot{});
	if (offset_count)
		m_offsets.assign(size_t(set_count) * offset_count, 0u);

	m_wrappers.resize(set_count);
	for (uint32_t i = 0; i < set_count; ++i)
	{
		gfx_vk_descriptor_set_wrapper& w = m_wrappers[i];
		w.m_pool = this;
		// Each wrapper has a run of slot_count slots: with 3 slots per set, wrapper 2 starts at
		// slot 6.
		w.m_slots = m_slots.data() + size_t(i) * slot_count;
		w.m_dynamic_offsets = offset_count ? m_offsets.data() + size_t(i) * offset_count : nullptr;
		if (is_static)
			w.m_handles = new gfx_object_handle<gfx_object, false>[std::max<uint32_t>(slot_count, 1)];
	}
	if (m_has_sets)
		allocate_vk_sets(133);
}

gfx_vk_descriptor_pool::~gfx_vk_descriptor_pool()
{
	{
		UTL_spin_locker lock(s_gfx_vk_descriptor_set_lock);
		if (m_static)
		{
			s_static_pools.m_value -= 1.0f;
			s_static_sets.m_value -= float(m_wrappers.size());
		}
		else
		{
			s_dynamic_pools.m_value -= 1.0f;
			s_dynamic_sets.m_value -= float(m_wrappers.size());
		}
	}
	if (m_pool)
	{
		std::lock_guard<std::mutex> lifetime(s_set_lifetime_lock);
		vkDestroyDescriptorPool(m_vk_device, m_pool, g_vk_allocation_callbacks);
	}
	for (gfx_vk_descriptor_set_wrapper& w : m_wrappers)
		delete[] w.m_handles;
}

// Fills every wrapper with a fresh Vulkan set in one call. The line argument tells the error check
// which caller failed, the constructor or reset.
void gfx_vk_descriptor_pool::allocate_vk_sets(int line)
{
	gfx_vk_logical_device* device = m_container->get_device();
	std::vector<VkDescriptorSetLayout> layouts(m_wrappers.size(), get_layout()->get_set_layout(m_set_index));
	std::vector<VkDescriptorSet> sets(m_wrappers.size());
	VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
	info.descriptorPool = m_pool;
	info.descriptorSetCount = uint32_t(sets.size());
	info.pSetLayouts = layouts.data();
	__GFX_vk_error_check(vkAllocateDescriptorSets(device->get_device(), &info, sets.data()),
		"vkAllocateDescriptorSets(device->get_device(), &info, sets.data())", "gfx_vk_descriptor_set_pool",
		unsigned(line));
	for (size_t i = 0; i < sets.size(); ++i)
		m_wrappers[i].m_set = sets[i];
}

gfx_vk_descriptor_set_layout* gfx_vk_descriptor_pool::get_layout() const { return m_container->get_layout(); }

gfx_vk_descriptor_set_wrapper* gfx_vk_descriptor_pool::allocate_set()
{
	return m_static ? allocate_set_static() : allocate_set_streaming();
}

// Hands out the wrappers in order until the cursor reaches the end; a streaming set cannot be
// given back singly. Clearing the last template makes the reuse test fail for this wrapper until
// it has been written.
gfx_vk_descriptor_set_wrapper* gfx_vk_descriptor_pool::allocate_set_streaming()
{
	if (m_cursor >= m_wrappers.size())
		return nullptr;
	gfx_vk_descriptor_set_wrapper* w = &m_wrappers[m_cursor++];
	w->m_generation = 0;
	w->m_last_template = nullptr;
	return w;
}

// Searches round-robin from the cursor: with 128 sets and the cursor at 127, it looks at 127, then
// 0, 1 and so on. Generation 0 marks a free wrapper; setting it to 1 claims it, and the free count
// drops with it. The container lock must be held, as the callback in return_set changes the same
// two fields.
gfx_vk_descriptor_set_wrapper* gfx_vk_descriptor_pool::allocate_set_static()
{
	if (uint32_t(m_word) == 0)
		return nullptr;
	const uint32_t n = uint32_t(m_wrappers.size());
	for (uint32_t k = 0; k < n; ++k)
	{
		const uint32_t i = (m_cursor + k) % n;
		gfx_vk_descriptor_set_wrapper* w = &m_wrappers[i];
		if (w->m_generation != 0)
			continue;
		w->m_generation = 1;
		m_cursor = (i + 1) % n;
		m_word = uint32_t(m_word) - 1;
		return w;
	}
	return nullptr;
}

// Resetting the Vulkan pool frees its sets at once, so each wrapper gets a new one while keeping
// its address. Slots and offsets are zeroed here; generation and template are cleared later, when
// allocate_set_streaming hands the wrapper out. The queue must have finished with this pool's
// generation first.
void gfx_vk_descriptor_pool::reset()
{
	m_cursor = 0;
	std::fill(m_slots.begin(), m_slots.end(), gfx_vk_descriptor_slot{});
	std::fill(m_offsets.begin(), m_offsets.end(), 0u);
	if (m_has_sets)
	{
		gfx_vk_logical_device* device = m_container->get_device();
		std::lock_guard<std::mutex> lifetime(s_set_lifetime_lock);
		__GFX_vk_error_check(vkResetDescriptorPool(device->get_device(), m_pool, 0),
			"vkResetDescriptorPool(device->get_device(), m_pool, 0)", "gfx_vk_descriptor_set_pool", 240);
		allocate_vk_sets(241);
	}
}

// Drops the object handles at once, but leaves the wrapper marked as used until the queue is idle,
// since submitted work may still read the set. The free mark and the free count change together
// under the container lock, which allocate_static_set holds while searching.
void gfx_vk_descriptor_pool::return_set(gfx_vk_descriptor_set_wrapper* wrapper)
{
	const uint32_t slot_count = get_layout()->m_desc.element_count[m_set_index];
	if (wrapper->m_handles)
		for (uint32_t i = 0; i < slot_count; ++i)
			wrapper->m_handles[i].reset();
	gfx_vk_descriptor_set_pool_container* container = m_container;
	GFX_perform_after_queue_idle(container->get_device(), [container, wrapper, pool = this] {
		UTL_spin_locker lock(container->m_lock);
		wrapper->m_generation = 0;
		pool->m_word = uint32_t(pool->m_word) + 1;
	});
}

// ---- dynamic set pool

gfx_vk_descriptor_set_pool_dynamic::gfx_vk_descriptor_set_pool_dynamic(gfx_vk_descriptor_set_pool_container* container,
	uint32_t set_index, gfx_vk_queue* queue)
	: m_container(container), m_queue(queue), m_set_index(set_index)
{
	m_current = new gfx_vk_descriptor_pool(container, set_index, false, m_sets_per_new_pool);
}

gfx_vk_descriptor_set_pool_dynamic::~gfx_vk_descriptor_set_pool_dynamic()
{
	std::vector<gfx_vk_descriptor_pool*> pools = m_free_pools;
	pools.insert(pools.end(), m_retired_pools.begin(), m_retired_pools.end());
	if (m_current)
		pools.push_back(m_current);
	destroy_pools_later(m_container->get_device(), std::move(pools));
}

// Serves from the current pool. When that is full, it is retired and replaced by the free pool
// added last, or by a new one of the size the upkeep has settled on. The container lock must be
// held.
gfx_vk_descriptor_set_wrapper* gfx_vk_descriptor_set_pool_dynamic::allocate_set()
{
	++m_allocations_this_frame;
	if (gfx_vk_descriptor_set_wrapper* w = m_current->allocate_set_streaming())
		return w;
	// Everything begun so far may use the full pool.
	m_current->set_generation(m_queue->get_next_generation());
	m_retired_pools.push_back(m_current);
	if (!m_free_pools.empty())
	{
		m_current = m_free_pools.back();
		m_free_pools.pop_back();
	}
	else
		m_current = new gfx_vk_descriptor_pool(m_container, m_set_index, false, m_sets_per_new_pool);
	gfx_vk_descriptor_set_wrapper* w = m_current->allocate_set_streaming();
	if (!w)
		__gfx_assert_handler("result", "gfx_vk_descriptor_set_pool", 475,
			"Failed to allocate descriptor set from newly created descriptor pool!");
	return w;
}

void gfx_vk_descriptor_set_pool_dynamic::do_per_frame_maintenance(uint64_t, uint64_t committed_generation)
{
	m_allocations.push(std::exchange(m_allocations_this_frame, 0u));
	// Rounds the average up to a power of two, with 8 as the least: 0 to 8 give 8, 9 gives 16, 20
	// gives 32.
	uint32_t p = 1;
	while (p < m_allocations.average())
		p <<= 1;
	const uint32_t target = p >= 9 ? p : 8;
	// Grows at once but shrinks only when the target is below half the size, so a small dip does
	// not throw pools away: at 64 a target of 32 changes nothing, while 16 brings the size down to
	// 16. A target of 4096 is cut to 2048.
	if (target > m_sets_per_new_pool)
		m_sets_per_new_pool = std::min(target, k_max_sets_per_pool);
	else if (2 * target < m_sets_per_new_pool && m_sets_per_new_pool > 16)
		m_sets_per_new_pool = target;

	// Sets in use are those taken from the current pool plus the sets of retired pools the queue
	// has not finished. A pool retires only when full, so it counts whole.
	uint32_t in_use = m_current->m_cursor;
	uint64_t total = m_current->get_set_count();
	std::vector<gfx_vk_descriptor_pool*> recycle;
	std::vector<gfx_vk_descriptor_pool*> still_retired;
	for (gfx_vk_descriptor_pool* pool : m_retired_pools)
	{
		total += pool->get_set_count();
		// A stamp above the committed generation means that the GPU may still use the sets.
		// Finished pools smaller than the present size are deleted, so pool sizes follow demand
		// upwards; the others are reset for reuse.
		if (pool->get_generation() > committed_generation)
		{
			in_use += pool->get_set_count();
			still_retired.push_back(pool);
		}
		else if (pool->get_set_count() < m_sets_per_new_pool)
			delete pool;
		else
			recycle.push_back(pool);
	}
	m_retired_pools.swap(still_retired);

	m_in_use.push(in_use);
	// Lets the pools hold about half as many sets again as the average use, plus one current pool.
	// With an average of 100 and a current pool of 64 the limit is 214; the free pool that takes
	// the total past it is deleted along with those behind it.
	const uint64_t limit = uint64_t(std::floor(1.5 * double(m_in_use.average()))) + m_current->get_set_count();
	for (size_t i = 0; i < m_free_pools.size(); ++i)
	{
		total += m_free_pools[i]->get_set_count();
		if (total > limit)
		{
			for (size_t j = i; j < m_free_pools.size(); ++j)
				delete m_free_pools[j];
			m_free_pools.resize(i);
			break;
		}
	}

	// Recycled pools are in no list until the reset is done, so the trim above never counts them.
	if (!recycle.empty())
	{
		gfx_vk_descriptor_set_pool_container* container = m_container;
		auto task = [container, this, recycle] {
			for (gfx_vk_descriptor_pool* pool : recycle)
				pool->reset();
			UTL_spin_locker lock(container->m_lock);
			m_free_pools.insert(m_free_pools.end(), recycle.begin(), recycle.end());
		};
		if (g_threadpool)
			UTL_run_continuation(ctx_pool_background, std::move(task));
		else
		{
			// Without a pool the caller already holds the container lock.
			for (gfx_vk_descriptor_pool* pool : recycle)
				pool->reset();
			m_free_pools.insert(m_free_pools.end(), recycle.begin(), recycle.end());
		}
	}
}

// ---- static set pool

gfx_vk_descriptor_set_pool_static::~gfx_vk_descriptor_set_pool_static()
{
	destroy_pools_later(m_container->get_device(), std::move(m_pools));
}

// Takes the first pool with a free set. A new pool of 128 is added when none has one, so the last
// call succeeds; pools stay until this object is destroyed.
gfx_vk_descriptor_set_wrapper* gfx_vk_descriptor_set_pool_static::allocate_set()
{
	for (gfx_vk_descriptor_pool* pool : m_pools)
		if (gfx_vk_descriptor_set_wrapper* w = pool->allocate_set_static())
			return w;
	m_pools.push_back(new gfx_vk_descriptor_pool(m_container, m_set_index, true, k_static_pool_sets));
	return m_pools.back()->allocate_set_static();
}

void gfx_vk_descriptor_set_pool_static::do_per_frame_maintenance(uint32_t& free_sets, uint32_t& allocated_sets) const
{
	for (const gfx_vk_descriptor_pool* pool : m_pools)
	{
		free_sets += pool->get_free_count();
		allocated_sets += pool->get_set_count() - pool->get_free_count();
	}
}

// ---- container

gfx_vk_descriptor_set_pool_container::gfx_vk_descriptor_set_pool_container(gfx_vk_logical_device* device,
	gfx_vk_descriptor_set_layout* layout, gfx_vk_queue* queue)
	: m_device(device), m_layout(layout), m_queue(queue)
{
	for (uint32_t i = 0; i < 4; ++i)
		if (layout->get_set_layout(i) || (layout->m_desc.element_count[i] && layout->is_push_descriptor_set(i)))
			m_dynamic[i] = new gfx_vk_descriptor_set_pool_dynamic(this, i, queue);
	// Registered after the set pools exist, because the per-frame upkeep walks them.
	if (gfx_vk_resource_pool* pool = device->get_resource_pool())
		pool->register_descriptor_pool(this);
	s_num_containers.m_value += 1.0f;
}

gfx_vk_descriptor_set_pool_container::~gfx_vk_descriptor_set_pool_container()
{
	if (gfx_vk_resource_pool* pool = m_device->get_resource_pool())
		pool->unregister_descriptor_pool(this);
	s_num_containers.m_value -= 1.0f;
	for (uint32_t i = 0; i < 4; ++i)
	{
		delete m_dynamic[i];
		delete m_static[i];
	}
}

gfx_vk_descriptor_set_wrapper* gfx_vk_descriptor_set_pool_container::allocate_set(uint32_t set_index)
{
	UTL_spin_locker lock(m_lock);
	GFX_ASSERT(set_index < 4 && m_dynamic[set_index]);
	return m_dynamic[set_index]->allocate_set();
}

gfx_vk_descriptor_set_wrapper* gfx_vk_descriptor_set_pool_container::allocate_static_set(uint32_t set_index)
{
	UTL_spin_locker lock(m_lock);
	GFX_ASSERT(set_index < 4);
	if (!m_static[set_index])
		m_static[set_index] = new gfx_vk_descriptor_set_pool_static(this, set_index, m_queue);
	return m_static[set_index]->allocate_set();
}

// Must run before the upkeep of the containers each frame, since they add to these values; run in
// between, it would drop the sums of the earlier ones.
void gfx_vk_descriptor_set_pool_container::prepare_per_frame_maintenance()
{
	s_average_usage.m_value = 0.0f;
	s_average_working_set.m_value = 0.0f;
	s_free_sets.m_value = 0.0f;
	s_allocated_sets.m_value = 0.0f;
}

void gfx_vk_descriptor_set_pool_container::do_per_frame_maintenance()
{
	UTL_spin_locker lock(m_lock);
	const uint64_t committed = m_queue->get_committed_generation();
	uint32_t usage = 0, working_set = 0, free_sets = 0, allocated_sets = 0;
	for (uint32_t i = 0; i < 4; ++i)
	{
		if (m_dynamic[i])
		{
			m_dynamic[i]->do_per_frame_maintenance(0, committed);
			usage += m_dynamic[i]->m_allocations.average();
			working_set += m_dynamic[i]->m_in_use.average();
		}
		if (m_static[i])
			m_static[i]->do_per_frame_maintenance(free_sets, allocated_sets);
	}
	s_free_sets.m_value += float(free_sets);
	s_allocated_sets.m_value += float(allocated_sets);
	s_average_usage.m_value += float(usage);
	s_average_working_set.m_value += float(working_set);
}

// ---- static sets

gfx_vk_descriptor_set_static::gfx_vk_descriptor_set_static(gfx_vk_logical_device* device,
	gfx_descriptor_set_layout* layout, uint32_t set_index)
	: gfx_descriptor_set_static(device, layout, set_index)
{
}

// The wrapper is null when the set was never written; otherwise it becomes free for reuse after
// the queue is idle.
gfx_vk_descriptor_set_static::~gfx_vk_descriptor_set_static()
{
	if (gfx_vk_descriptor_set_wrapper* w = get_wrapper())
		w->m_pool->return_set(w);
}
