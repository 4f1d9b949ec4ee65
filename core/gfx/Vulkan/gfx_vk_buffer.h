#pragma once
// Long-lived Vulkan buffers: static buffers whose contents are specified now and then (mapped,
// or staged and uploaded on the transfer queue), buffers placed in another resource's memory,
// and readback buffers the host reads after a GPU copy.
#include <cstdint>
#include <string_view>

#include "core/gfx/Vulkan/gfx_vk.h"
#include "core/gfx/Vulkan/gfx_vk_allocation.h"
#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_transfer.h"

class gfx_vk_logical_device;
class gfx_vk_memory_defragmenter;

// A buffer created with this bit keeps its staging buffer across uploads, so that it can be
// specified again; it is never pooled.
constexpr uint32_t gfx_buffer_usage_respecifiable = 0x100;

// Device-neutral usage bits to Vulkan usage flags and back; unlisted bits are dropped.
VkBufferUsageFlags GFX_vk_translate_buffer_usage(gfx_buffer_usage usage);
gfx_buffer_usage GFX_vk_translate_buffer_usage(VkBufferUsageFlags usage);
// Host for CPU-only and GPU-to-CPU memory, device otherwise.
gfx_memory_region GFX_vk_memory_region_for_usage(uint32_t memory_usage);
// Whether a static buffer may join the device's resource pool.
bool GFX_vk_buffer_is_poolable(uint32_t memory_usage, gfx_memory_pool pool, uint32_t usage, bool sparse);
// The given usage plus what every long-lived buffer needs: copies both ways and, where the
// device has it, a device address.
VkBufferUsageFlags GFX_vk_buffer_usage_with_copies(const gfx_vk_logical_device* device, VkBufferUsageFlags usage);
// Shared between the device's queue families when there is more than one.
void GFX_vk_set_buffer_sharing(const gfx_vk_logical_device* device, VkBufferCreateInfo& info);
// The create info of a buffer placed in aliasing memory; its requirements are asked with the same.
VkBufferCreateInfo GFX_vk_placed_buffer_create_info(const gfx_vk_logical_device* device, uint64_t size,
	gfx_buffer_usage usage);
// Buffer and memory go once the queues have passed this point; either may be null.
void GFX_vk_destroy_buffer_after_idle(gfx_vk_logical_device* device, VkBuffer buffer, gfx_vk_allocation* allocation);

class gfx_vk_buffer_static : public gfx_buffer_static
{
public:
	gfx_vk_buffer_static(gfx_vk_logical_device* device, std::string_view name, gfx_memory_resource* parent,
		uint64_t size, gfx_buffer_usage usage, uint32_t memory_usage, gfx_memory_pool pool);
	// Wraps an existing buffer; owns nothing.
	gfx_vk_buffer_static(gfx_vk_logical_device* device, std::string_view name, const gfx_memory_ref& ref,
		gfx_memory_region region, gfx_vk_allocation* allocation, gfx_buffer_usage usage);
	~gfx_vk_buffer_static() override;

	gfx_memory_ref fetch_ref() override { return m_ref; }
	void end_specify() override;
	void provide_storage() override;
	bool will_delete() override;

	void bind_memory();
	// Every queue has carried out the sparse binds: the device address goes into the reference
	// and onto the memory resource, and the reference bind_memory took is dropped.
	void finish_sparse_binds();
	void register_with_pool();
	void fill_defragmenter(gfx_vk_memory_defragmenter* defragmenter);
	void update_buffer(VkBuffer buffer);
	void set_buffer(VkBuffer buffer, uint64_t size, uint64_t offset);
	VkBufferCreateInfo get_buffer_create_info() const;

	gfx_vk_logical_device* get_vk_device() const;
	VkBuffer get_buffer() const { return m_buffer; }
	gfx_vk_allocation* get_allocation() const { return m_allocation; }
	void* get_mapped() const { return m_mapped; }
	bool is_poolable() const { return m_poolable; }
	bool is_registered() const { return m_registered; }
	bool has_staging() const { return bool(m_staging); }

	gfx_vk_allocation* m_allocation = nullptr;
	VkBuffer m_buffer = VK_NULL_HANDLE;
	uint32_t m_memory_usage = 0;
	uint32_t m_vk_usage_bits = 0;
	gfx_memory_pool m_pool = gfx_memory_pool_main;
	uint64_t m_offset = 0;
	void* m_mapped = nullptr;
	bool m_owns_storage = true;
	gfx_memory_ref m_ref;
	gfx_object_handle<gfx_transfer_buffer> m_staging;
	bool m_registered = false;
	bool m_poolable = false;

protected:
	void* begin_specify_internal() override;

private:
	void request_memory(bool for_upload);
	void set_ref_to_buffer();
	void upload();
};

// A buffer placed at an offset in memory another resource owns.
class gfx_vk_aliasing_buffer_static : public gfx_buffer_static
{
public:
	gfx_vk_aliasing_buffer_static(gfx_vk_logical_device* device, std::string_view name,
		gfx_memory_resource* parent, uint64_t size, gfx_buffer_usage usage, VkDeviceMemory memory,
		uint64_t offset);
	~gfx_vk_aliasing_buffer_static() override;

	gfx_memory_ref fetch_ref() override { return m_ref; }
	void end_specify() override;
	void provide_storage() override;

	VkBuffer m_buffer = VK_NULL_HANDLE;
	gfx_memory_ref m_ref;

protected:
	void* begin_specify_internal() override;
};

class gfx_vk_readback_buffer : public gfx_readback_buffer
{
public:
	gfx_vk_readback_buffer(gfx_vk_logical_device* device, std::string_view name, uint64_t size,
		gfx_buffer_usage usage);
	~gfx_vk_readback_buffer() override;

	gfx_memory_ref fetch_ref() override;
	// Copies the readback buffer's size from the source at source_offset; done runs when the
	// command buffer has completed.
	void readback_buffer(gfx_command_buffer* cb, gfx_buffer* source, uint64_t source_offset,
		UTL_continuation&& done) override;

	uint64_t m_size;
	gfx_vk_buffer_static* m_inner = nullptr;

protected:
	const void* get_ptr_internal() override;
};
