#pragma once
// What one entered thread keeps with the device: its streaming allocators, its command pool per
// queue family and its stack of active command buffers. Only the owning thread touches them,
// without locks; the frame end reaches other threads' allocators through the pending-frame
// count, which the owner works off at its next allocator request.
#include <atomic>
#include <cstdint>
#include <vector>

#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_buffer_allocator.h"
#include "core/gfx/gfx_object.h"

class gfx_command_buffer;
class gfx_vk_command_pool;
class gfx_vk_logical_device;

class gfx_vk_per_thread_data
{
public:
	gfx_vk_per_thread_data(gfx_vk_logical_device* device, const std::vector<gfx_vk_command_pool*>& pools);
	// Releases the stack's references and the allocators (device ones first); the pools belong to
	// their queues.
	~gfx_vk_per_thread_data();
	gfx_vk_per_thread_data(const gfx_vk_per_thread_data&) = delete;
	gfx_vk_per_thread_data& operator=(const gfx_vk_per_thread_data&) = delete;

	// Ends the frame for every allocator: host ones first, then device ones.
	void mark_frame();
	// Owner thread: runs the frame ends the main thread left for it.
	void catch_up_frames();
	// Main thread, under the device's thread lock: one more frame end for the owner to run.
	void defer_frame() { m_pending_frames.fetch_add(1, std::memory_order_release); }
	uint32_t pending_frames() const { return m_pending_frames.load(std::memory_order_acquire); }

	// The first allocator whose usage holds every requested bit, or null.
	gfx_buffer_allocator* find_allocator(bool device_local, gfx_buffer_usage usage) const;
	gfx_buffer_allocator* add_allocator(bool device_local, gfx_object_handle<gfx_buffer_allocator>&& allocator);

	std::vector<gfx_object_handle<gfx_buffer_allocator>> m_host_allocators;
	std::vector<gfx_object_handle<gfx_buffer_allocator>> m_device_allocators;
	// Indexed by queue family; null until the thread first records for that family.
	std::vector<gfx_vk_command_pool*> m_command_pools;
	// Each entry holds a reference; the top is the active command buffer.
	std::vector<gfx_command_buffer*> m_command_buffer_stack;
	gfx_vk_logical_device* m_device;

private:
	std::atomic<uint32_t> m_pending_frames{0};
};
