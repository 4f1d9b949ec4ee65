/*
 * Makes and destroys the chunks that the base allocator hands out in pieces, each a VkBuffer bound
 * to memory from the controller. The constructor fixes the memory usage and mapping flag, and
 * allocate_buffer applies them to each chunk. prepare_allocation then turns a chunk and an offset
 * into a host pointer and a reference.
 */
#include "core/gfx/Vulkan/gfx_vk_buffer_allocator.h"

#include "core/gfx/Vulkan/gfx_vk_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"

namespace {

uint32_t memory_usage_for(const gfx_vk_logical_device* device, gfx_buffer_usage usage, bool device_local)
{
	// The order matters: a device-local request wins over the usage bits and over a resizable BAR.
	// CPU_COPY is left for host-written data that meets neither later test.
	if (device_local)
		return VMA_MEMORY_USAGE_GPU_ONLY;
	// Constants and descriptors are read often by the GPU: keep them in device memory the CPU can write.
	if ((usage & (gfx_buffer_usage_constant | gfx_buffer_usage_descriptor)) || device->m_resizable_bar)
		return VMA_MEMORY_USAGE_CPU_TO_GPU;
	return VMA_MEMORY_USAGE_CPU_COPY;
}

}  // namespace

gfx_vk_buffer_allocator::gfx_vk_buffer_allocator(gfx_vk_logical_device* device, gfx_buffer_usage usage,
	bool device_local, uint64_t size)
	: gfx_vk_buffer_allocator(device, device->get_vk_memory_controller(), usage, device_local, size)
{
}

gfx_vk_buffer_allocator::gfx_vk_buffer_allocator(gfx_vk_logical_device* device, gfx_vk_memory_controller* controller,
	gfx_buffer_usage usage, bool device_local, uint64_t size)
	: gfx_buffer_allocator(device, usage, size), m_device_local(device_local),
	  m_memory_usage(memory_usage_for(device, usage, device_local)),
	  m_allocation_flags(device_local ? 0u : uint32_t(VMA_ALLOCATION_CREATE_MAPPED_BIT)), m_vk_device(device),
	  m_controller(controller)
{
}

gfx_buffer_allocator::buffer_allocation* gfx_vk_buffer_allocator::allocate_buffer(uint64_t size)
{
	const bool addresses = m_vk_device->get_enabled_features12().bufferDeviceAddress;
	VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
	info.size = size;
	info.usage = GFX_vk_translate_buffer_usage(m_usage);
	if (addresses)
		info.usage |= VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
	info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
	VkDevice device = m_vk_device->get_device();
	VkBuffer buffer = VK_NULL_HANDLE;
	GFX_VK_CHECK(vkCreateBuffer(device, &info, g_vk_allocation_callbacks, &buffer));

	gfx_vk_memory_request request;
	request.fill_requirements(device, buffer);
	request.single_page = true;
	request.for_buffer = true;
	request.pool = 1;
	request.flags = m_allocation_flags;
	request.usage = m_memory_usage;
	request.track_allocation = true;
	gfx_vk_allocation* allocation = m_controller->allocate_memory(request, true);
	// A failed CPU_TO_GPU request is tried once more as CPU_COPY. m_memory_usage stays as it was,
	// so the next chunk starts with CPU_TO_GPU again.
	if (!allocation && m_memory_usage == VMA_MEMORY_USAGE_CPU_TO_GPU)
	{
		request.usage = VMA_MEMORY_USAGE_CPU_COPY;
		allocation = m_controller->allocate_memory(request, true);
	}
	if (!allocation)
	{
		// No chunk owns the buffer yet, so it would leak if it were not destroyed here.
		vkDestroyBuffer(device, buffer, g_vk_allocation_callbacks);
		return nullptr;
	}
	GFX_VK_CHECK(allocation->bind_buffer(buffer));
	m_vk_device->set_object_name(buffer, VK_OBJECT_TYPE_BUFFER, get_name().c_str());

	auto* chunk = new vk_buffer_allocation(m_vk_device, get_name(), GFX_vk_memory_region_for_usage(m_memory_usage), size);
	chunk->m_vk_buffer = buffer;
	chunk->m_buffer = reinterpret_cast<uint64_t>(buffer);
	chunk->m_allocation = allocation;
	chunk->m_memory = reinterpret_cast<uint64_t>(allocation->get_memory());
	chunk->m_used = 0;
	if (!m_device_local)
		chunk->m_host_base = static_cast<uint8_t*>(allocation->get_mapped_data());
	// Vulkan gives an address only for a buffer already bound to memory, so this must stay after
	// bind_buffer.
	if (addresses)
		chunk->m_device_address = m_vk_device->get_device_address(buffer);
	chunk->set_address(chunk->m_device_address);
	return chunk;
}

// The buffer is destroyed at once, so the caller must know that no pending command still uses the
// chunk.
void gfx_vk_buffer_allocator::free_buffer(buffer_allocation* chunk)
{
	auto* vk_chunk = static_cast<vk_buffer_allocation*>(chunk);
	vkDestroyBuffer(m_vk_device->get_device(), vk_chunk->m_vk_buffer, g_vk_allocation_callbacks);
	m_controller->free_memory(vk_chunk->m_allocation);
	vk_chunk->release();
}

std::pair<void*, gfx_memory_ref> gfx_vk_buffer_allocator::prepare_allocation(buffer_allocation* chunk, uint64_t offset,
	uint64_t size)
{
	// Integer arithmetic: a device chunk has no host base, and its "address" is the offset itself.
	void* host = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(chunk->m_host_base) + offset);
	// The reference keeps base address and offset apart: offset 256 in a chunk at 0x10000 gives
	// address 0x10000, not 0x10100.
	return {host, gfx_memory_ref{chunk->m_buffer, size, offset, chunk->m_device_address}};
}

gfx_buffer_allocator::buffer_allocation* gfx_vk_buffer_allocator::find_allocation_for_memory(
	const gfx_memory_ref& ref) const
{
	// Only the current chunk is looked at, so a reference into an earlier one yields null.
	return m_current && m_current->m_buffer == ref.buffer ? m_current : nullptr;
}

bool gfx_vk_buffer_allocator::is_last_allocation(const buffer_allocation* chunk, const gfx_memory_ref& ref) const
{
	// With 768 bytes used, a reference at offset 512 of size 256 is the last. The buffer is not
	// compared, so the chunk passed must be the one the reference lies in.
	return ref.offset + ref.size == chunk->m_used;
}
