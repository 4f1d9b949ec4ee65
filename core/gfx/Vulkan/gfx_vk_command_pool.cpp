/*
 * Recycles Vulkan command buffers in batches. Allocation takes a free slot from the first
 * container that has one and adds a container when none does. Within a container a slot moves from
 * available to in flight to returned, and becomes available again only when the whole
 * VkCommandPool is reset. The pool's spin lock guards these moves, while the statistics are shared
 * by all pools.
 */
#include "core/gfx/Vulkan/gfx_vk_command_pool.h"

#include <algorithm>
#include <utility>

#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_deferred.h"
#include "core/gfx/Vulkan/gfx_vk_fence.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_physical_device.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/gfx_assert.h"
#include "core/types/UTL_thread.h"
#include "core/types/UTL_stat.h"

namespace {

UTL_stat s_pool_count("gfx/vulkan/command_pools/count", UTL_stat_measure, 0.0f);
UTL_stat s_buffer_count("gfx/vulkan/command_buffers/count", UTL_stat_measure, 0.0f);
UTL_stat s_executing("gfx/vulkan/command_buffers/executing", UTL_stat_measure, 0.0f);

}  // namespace

float GFX_vk_command_pool_count() { return s_pool_count.m_value; }
float GFX_vk_command_buffer_count() { return s_buffer_count.m_value; }
float GFX_vk_command_buffers_executing() { return s_executing.m_value; }

gfx_vk_command_buffer_container::gfx_vk_command_buffer_container(gfx_vk_logical_device* device,
	VkCommandBuffer command_buffer)
	: m_command_buffer(command_buffer), m_fence(new gfx_vk_fence(device, "command buffer fence"))
{
}

gfx_vk_command_buffer_container::~gfx_vk_command_buffer_container()
{
	// The slot gives up its own references only; the command buffer itself is freed with its
	// VkCommandPool.
	m_fence->release();
	if (m_object)
		m_object->release();
}

void gfx_vk_command_buffer_container::set_object(gfx_vk_command_buffer* object)
{
	// Retaining before releasing keeps the object alive when the same one is set again.
	if (object)
		object->retain();
	if (m_object)
		m_object->release();
	m_object = object;
}

void gfx_vk_command_buffer_container::reset_object()
{
	// The member is emptied before the release, so the slot no longer points at the object if that
	// release destroys it.
	if (gfx_vk_command_buffer* object = std::exchange(m_object, nullptr))
		object->release();
}

gfx_vk_command_pool_container::gfx_vk_command_pool_container(gfx_vk_command_pool* pool, uint32_t count, bool flag)
	: m_pool(pool), m_flag(flag)
{
	gfx_vk_logical_device* vk_device = pool->get_queue()->get_vk_device();
	const VkDevice device = vk_device->get_device();
	VkCommandPoolCreateInfo create_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
	// Without the flag for resetting single command buffers, these can only be reset together
	// through their pool, which is why returned slots have to wait.
	create_info.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
	create_info.queueFamilyIndex = pool->get_queue()->get_queue_family_index();
	GFX_VK_CHECK(vkCreateCommandPool(device, &create_info, g_vk_allocation_callbacks, &m_command_pool));

	VkCommandBufferAllocateInfo allocate_info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
	allocate_info.commandPool = m_command_pool;
	allocate_info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
	allocate_info.commandBufferCount = count;
	std::vector<VkCommandBuffer> command_buffers(count);
	GFX_VK_CHECK(vkAllocateCommandBuffers(device, &allocate_info, command_buffers.data()));
	for (VkCommandBuffer cb : command_buffers)
	{
		auto* slot = new gfx_vk_command_buffer_container(vk_device, cb);
		// m_all keeps every slot for the destructor, wherever the slot is in its cycle.
		m_all.push_back(slot);
		m_available.push_back(slot);
	}
	s_pool_count.m_value += 1.0f;
	s_buffer_count.m_value += float(count);
}

gfx_vk_command_pool_container::~gfx_vk_command_pool_container()
{
	s_pool_count.m_value -= 1.0f;
	s_buffer_count.m_value -= float(m_all.size());
	gfx_vk_logical_device* vk_device = m_pool->get_queue()->get_vk_device();
	// Queued work may still use the command buffers, so destruction is deferred. The lambda owns
	// the slot list and copies the handles because this object is gone when it runs. The
	// statistics are updated earlier, while m_all is still filled.
	GFX_perform_after_queue_idle(vk_device,
		[device = vk_device->get_device(), pool = m_command_pool, all = std::move(m_all)] {
			vkDestroyCommandPool(device, pool, g_vk_allocation_callbacks);
			for (gfx_vk_command_buffer_container* slot : all)
				delete slot;
		});
}

gfx_vk_command_buffer_container* gfx_vk_command_pool_container::retrieve_command_buffer(
	gfx_vk_command_buffer* object)
{
	if (m_available.empty())
		return nullptr;
	gfx_vk_command_buffer_container* slot = m_available.back();
	slot->set_object(object);
	m_available.pop_back();
	m_in_flight.push_back(slot);
	s_executing.m_value += 1.0f;
	return slot;
}

void gfx_vk_command_pool_container::return_command_buffer(gfx_vk_command_buffer_container* slot)
{
	// The search comes before any change, so an unknown slot aborts with the lists untouched.
	auto it = std::find(m_in_flight.begin(), m_in_flight.end(), slot);
	if (it == m_in_flight.end())
		GFX_ABORT("Couldn't find associated command buffer");
	slot->reset_object();
	m_returned.push_back(slot);
	m_in_flight.erase(it);
	// A container of 4 with 3 slots returned and 1 still available is not reset; that last slot
	// must be used and returned first. Vulkan forbids resetting a pool with pending command
	// buffers, so a slot may come back only after the GPU has finished with it.
	if (m_in_flight.empty() && m_available.empty())
	{
		gfx_vk_queue* queue = m_pool->get_queue();
		gfx_vk_logical_device* device = queue->get_vk_device();
		// Intel's driver gives nothing back on a releasing reset, so it is not asked to.
		const bool intel = device->get_vk_physical_device()->m_vendor == 3;
		vkResetCommandPool(device->get_device(), m_command_pool,
			intel ? 0 : VK_COMMAND_POOL_RESET_RELEASE_RESOURCES_BIT);
		// m_available is empty here, so the swap refills it and leaves m_returned empty.
		std::swap(m_available, m_returned);
	}
	s_executing.m_value -= 1.0f;
}

gfx_vk_command_pool::gfx_vk_command_pool(gfx_vk_queue* queue, uint32_t buffers_per_container, uint32_t size_value,
	bool flag)
	: m_queue(queue),
	  m_buffers_per_container(std::clamp<uint32_t>(buffers_per_container, 1, 10)),
	  m_size_value(size_value),
	  m_flag(flag)
{
}

gfx_vk_command_pool::~gfx_vk_command_pool()
{
	// Container destructors reach the device through this pool, so they must run while m_queue is
	// still valid.
	for (gfx_vk_command_pool_container* c : m_containers)
		delete c;
}

// Lets a caller hold the lock over several return_command_buffer_locked calls.
void gfx_vk_command_pool::lock() { UTL_spin_lock(m_lock); }
void gfx_vk_command_pool::unlock() { UTL_spin_unlock(m_lock); }

gfx_vk_command_buffer_data gfx_vk_command_pool::allocate_command_buffer(gfx_vk_command_buffer* object)
{
	UTL_spin_locker lock(m_lock);
	gfx_vk_command_pool_container* container = nullptr;
	gfx_vk_command_buffer_container* slot = nullptr;
	for (gfx_vk_command_pool_container* c : m_containers)
		if ((slot = c->retrieve_command_buffer(object)))
		{
			container = c;
			break;
		}
	if (!slot)
	{
		container = new gfx_vk_command_pool_container(this, m_buffers_per_container, m_flag);
		slot = container->retrieve_command_buffer(object);
		m_containers.push_back(container);
		// The newest container, the one most likely to have free slots, is asked first.
		std::swap(m_containers.front(), m_containers.back());
	}
	// Keep the whole record: returning the buffer needs both container pointers from it.
	return {slot->m_command_buffer, slot->m_fence, container, slot};
}

void gfx_vk_command_pool::return_command_buffer(const gfx_vk_command_buffer_data& data)
{
	UTL_spin_locker lock(m_lock);
	return_command_buffer_locked(data);
}

void gfx_vk_command_pool::return_command_buffer_locked(const gfx_vk_command_buffer_data& data)
{
	data.pool_container->return_command_buffer(data.buffer_container);
}

void gfx_vk_command_pool::sort_containers()
{
	UTL_spin_locker lock(m_lock);
	std::sort(m_containers.begin(), m_containers.end(),
		[](const gfx_vk_command_pool_container* a, const gfx_vk_command_pool_container* b) {
			// allocate_command_buffer searches from the front, so this order lets it find a free
			// slot at the first container if there is one.
			return a->available_count() > b->available_count();
		});
}
