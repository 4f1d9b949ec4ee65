#pragma once
// The Vulkan side of the streaming allocator: makes and frees its chunks, one buffer with one
// page of memory each, and turns a chunk and an offset into a reference and a host address.
#include <cstdint>
#include <utility>

#include "core/gfx/Vulkan/gfx_vk.h"
#include "core/gfx/Vulkan/gfx_vk_allocation.h"
#include "core/gfx/gfx_buffer_allocator.h"

class gfx_vk_logical_device;
class gfx_vk_memory_controller;

class gfx_vk_buffer_allocator : public gfx_buffer_allocator
{
public:
	class vk_buffer_allocation : public buffer_allocation
	{
	public:
		using buffer_allocation::buffer_allocation;
		VkBuffer m_vk_buffer = VK_NULL_HANDLE;
		gfx_vk_allocation* m_allocation = nullptr;
	};

	gfx_vk_buffer_allocator(gfx_vk_logical_device* device, gfx_buffer_usage usage, bool device_local, uint64_t size);
	// For tests: a controller other than the device's.
	gfx_vk_buffer_allocator(gfx_vk_logical_device* device, gfx_vk_memory_controller* controller,
		gfx_buffer_usage usage, bool device_local, uint64_t size);

	buffer_allocation* allocate_buffer(uint64_t size) override;
	void free_buffer(buffer_allocation* chunk) override;
	std::pair<void*, gfx_memory_ref> prepare_allocation(buffer_allocation* chunk, uint64_t offset, uint64_t size) override;
	void sync_allocation(const gfx_memory_ref&, uint64_t) override {}
	buffer_allocation* find_allocation_for_memory(const gfx_memory_ref& ref) const override;
	bool is_last_allocation(const buffer_allocation* chunk, const gfx_memory_ref& ref) const override;

	bool is_device_local() const { return m_device_local; }
	uint32_t get_memory_usage() const { return m_memory_usage; }
	uint32_t get_allocation_flags() const { return m_allocation_flags; }

	bool m_device_local;
	uint32_t m_memory_usage;
	uint32_t m_allocation_flags;

private:
	gfx_vk_logical_device* m_vk_device;
	gfx_vk_memory_controller* m_controller;
};
