#pragma once
// Vulkan command buffers are pooled per thread and queue family: a pool hands out slots from
// containers of one VkCommandPool each; a container resets its pool once every slot came back.
#include <atomic>
#include <cstdint>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk.h"

class gfx_vk_command_buffer;
class gfx_vk_command_pool;
class gfx_vk_command_pool_container;
class gfx_vk_fence;
class gfx_vk_logical_device;
class gfx_vk_queue;

// One slot: a command buffer with its fence and the object recording into it.
class gfx_vk_command_buffer_container
{
public:
	gfx_vk_command_buffer_container(gfx_vk_logical_device* device, VkCommandBuffer command_buffer);
	~gfx_vk_command_buffer_container();
	gfx_vk_command_buffer_container(const gfx_vk_command_buffer_container&) = delete;
	gfx_vk_command_buffer_container& operator=(const gfx_vk_command_buffer_container&) = delete;

	void set_object(gfx_vk_command_buffer* object);
	void reset_object();

	VkCommandBuffer m_command_buffer;
	gfx_vk_fence* m_fence;
	gfx_vk_command_buffer* m_object = nullptr;
};

struct gfx_vk_command_buffer_data
{
	VkCommandBuffer command_buffer = VK_NULL_HANDLE;
	gfx_vk_fence* fence = nullptr;
	gfx_vk_command_pool_container* pool_container = nullptr;
	gfx_vk_command_buffer_container* buffer_container = nullptr;
};

class gfx_vk_command_pool_container
{
public:
	gfx_vk_command_pool_container(gfx_vk_command_pool* pool, uint32_t count, bool flag);
	// The VkCommandPool and the slots go once the device's queues have passed this point.
	~gfx_vk_command_pool_container();
	gfx_vk_command_pool_container(const gfx_vk_command_pool_container&) = delete;
	gfx_vk_command_pool_container& operator=(const gfx_vk_command_pool_container&) = delete;

	// Null when no slot is available.
	gfx_vk_command_buffer_container* retrieve_command_buffer(gfx_vk_command_buffer* object);
	// A slot that is not in flight is fatal.
	void return_command_buffer(gfx_vk_command_buffer_container* slot);

	size_t available_count() const { return m_available.size(); }
	size_t in_flight_count() const { return m_in_flight.size(); }
	size_t returned_count() const { return m_returned.size(); }
	VkCommandPool get_command_pool() const { return m_command_pool; }
	gfx_vk_command_pool* get_pool() const { return m_pool; }

private:
	gfx_vk_command_pool* m_pool;
	VkCommandPool m_command_pool = VK_NULL_HANDLE;
	std::vector<gfx_vk_command_buffer_container*> m_all;
	std::vector<gfx_vk_command_buffer_container*> m_available;
	std::vector<gfx_vk_command_buffer_container*> m_in_flight;
	std::vector<gfx_vk_command_buffer_container*> m_returned;
	bool m_flag;
};

class gfx_vk_command_pool
{
public:
	// buffers_per_container is clamped to 1..10.
	gfx_vk_command_pool(gfx_vk_queue* queue, uint32_t buffers_per_container, uint32_t size_value, bool flag);
	~gfx_vk_command_pool();
	gfx_vk_command_pool(const gfx_vk_command_pool&) = delete;
	gfx_vk_command_pool& operator=(const gfx_vk_command_pool&) = delete;

	gfx_vk_command_buffer_data allocate_command_buffer(gfx_vk_command_buffer* object);
	void return_command_buffer(const gfx_vk_command_buffer_data& data);
	// Most available slots first.
	void sort_containers();

	// The caller holds the lock.
	void return_command_buffer_locked(const gfx_vk_command_buffer_data& data);
	void lock();
	void unlock();

	gfx_vk_queue* get_queue() const { return m_queue; }
	uint32_t get_buffers_per_container() const { return m_buffers_per_container; }
	uint32_t get_size_value() const { return m_size_value; }
	const std::vector<gfx_vk_command_pool_container*>& get_containers() const { return m_containers; }

private:
	gfx_vk_queue* m_queue;
	uint32_t m_buffers_per_container;
	uint32_t m_size_value;
	bool m_flag;
	std::atomic<int32_t> m_lock{0};
	std::vector<gfx_vk_command_pool_container*> m_containers;
};

// The pool statistics: containers alive, command buffers they hold, slots in flight.
float GFX_vk_command_pool_count();
float GFX_vk_command_buffer_count();
float GFX_vk_command_buffers_executing();
