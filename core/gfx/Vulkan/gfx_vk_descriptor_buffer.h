#pragma once
// Descriptor sets as descriptor buffers: a set's descriptors are fetched from the driver into a
// host block and copied into GPU-visible memory of Descriptor usage, this frame's streaming
// memory for a streaming set and a static buffer of its own for a static set. Streaming records
// come from rings stamped with the frame that wrote them, so they recycle without upkeep.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk.h"
#include "core/gfx/Vulkan/gfx_vk_descriptor_utilities.h"
#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_descriptor_set.h"

class gfx_vk_logical_device;

// What a descriptor-buffer set stores as its handle.
struct gfx_vk_descriptor_buffer_wrapper
{
	gfx_memory_ref ref{~uint64_t(0), 0, 0, 0};
	// The device frame of the write plus 1; 0 when never used.
	uint64_t frame = 0;
	uint32_t set_index = 0;
	// This record's part of its ring's host block; null in a static set's record.
	uint8_t* host = nullptr;
};
static_assert(sizeof(gfx_vk_descriptor_buffer_wrapper) == 56);

// The size of one descriptor of a binding type (1 to 8) as the driver states it.
uint64_t GFX_vk_descriptor_size(const VkPhysicalDeviceDescriptorBufferPropertiesEXT& properties, int32_t type);

// One ring of records with a host block of count x step bytes.
class gfx_vk_descriptor_buffer_wrapper_pool
{
public:
	gfx_vk_descriptor_buffer_wrapper_pool(uint64_t count, uint64_t step);
	~gfx_vk_descriptor_buffer_wrapper_pool();
	gfx_vk_descriptor_buffer_wrapper_pool(const gfx_vk_descriptor_buffer_wrapper_pool&) = delete;
	gfx_vk_descriptor_buffer_wrapper_pool& operator=(const gfx_vk_descriptor_buffer_wrapper_pool&) = delete;

	// The record at the cursor when it was last stamped before frame; null otherwise.
	gfx_vk_descriptor_buffer_wrapper* allocate_wrapper(uint64_t frame);

	uint64_t m_cursor = 0;
	uint64_t m_count;
	uint64_t m_step;
	std::unique_ptr<gfx_vk_descriptor_buffer_wrapper[]> m_records;
	uint8_t* m_host_block;
};

// The rings of one layout; a new ring of 1024 records opens when none can give one.
class gfx_vk_descriptor_buffer_allocator
{
public:
	static constexpr uint64_t k_ring_size = 1024;

	explicit gfx_vk_descriptor_buffer_allocator(uint64_t step) : m_step(step) {}
	gfx_vk_descriptor_buffer_wrapper* allocate_wrapper(uint64_t frame);

	uint64_t get_step() const { return m_step; }
	size_t get_ring_count() const { return m_rings.size(); }

private:
	std::atomic<int32_t> m_lock{0};
	uint64_t m_step;
	std::vector<std::unique_ptr<gfx_vk_descriptor_buffer_wrapper_pool>> m_rings;
};

class gfx_vk_descriptor_buffer_layout : public gfx_vk_descriptor_layout
{
public:
	gfx_vk_descriptor_buffer_layout(gfx_vk_logical_device* device, const gfx_descriptor_set_layout_desc& desc,
		gfx_shader_module* module);

	gfx_vk_descriptor_buffer_wrapper* allocate_descriptor_buffer_wrapper(uint64_t frame) const;
	uint64_t get_set_size(uint32_t set) const { return set < 4 ? m_set_sizes[set] : 0; }
	gfx_vk_descriptor_buffer_allocator* get_allocator() const { return m_allocator.get(); }

	uint64_t m_set_sizes[4] = {};

private:
	std::unique_ptr<gfx_vk_descriptor_buffer_allocator> m_allocator;
};

class gfx_vk_descriptor_buffer_update_template : public gfx_vk_descriptor_update_template
{
public:
	struct entry
	{
		gfx_binding_desc binding;
		uint64_t descriptor_size;
		uint64_t offset;
	};

	gfx_vk_descriptor_buffer_update_template(gfx_vk_logical_device* device, gfx_descriptor_set_layout* layout,
		const gfx_descriptor_set_update_template_desc& desc);

	// Every entry's descriptors at its offset in the block.
	void write_descriptor_buffer(const gfx_vk_descriptor_buffer_layout* layout, const void* data, uint8_t* block) const;
	// Only a streaming record of this set written this frame or the last, holding the same bytes.
	bool can_reuse_descriptor_set(gfx_descriptor_set* set, const void* data) override;
	void write_descriptor_set(gfx_descriptor_set* set, const void* data) override;

	const gfx_vk_descriptor_buffer_layout* get_buffer_layout() const;

	std::vector<entry> m_buffer_entries;
};

class gfx_vk_descriptor_buffer_static : public gfx_descriptor_set_static
{
public:
	gfx_vk_descriptor_buffer_static(gfx_vk_logical_device* device, gfx_descriptor_set_layout* layout, uint32_t set);
	~gfx_vk_descriptor_buffer_static() override;

	// A new static buffer of the set's size (the previous one is let go); its host pointer.
	void* map();
	// Uploads it and points the record at it; the record, which is the set's handle from now on.
	gfx_vk_descriptor_buffer_wrapper* unmap();

	gfx_buffer_static* get_buffer() const { return m_buffer.get(); }

	gfx_object_handle<gfx_buffer_static> m_buffer;
	gfx_vk_descriptor_buffer_wrapper m_wrapper;
};
