/*
 * Builds descriptor sets as raw bytes in buffers (VK_EXT_descriptor_buffer) instead of allocating
 * Vulkan descriptor sets. The layout asks the driver for each set's size, the template for each
 * binding's offset, and every write then places descriptors at those offsets. A non-static set is
 * written into a record's host block, copied to streaming memory, and the record's address becomes
 * the set's handle; the host block stays behind so that a later request can be compared with it. A
 * static set writes into a buffer of its own and uses a wrapper inside itself as its handle.
 */
#include "core/gfx/Vulkan/gfx_vk_descriptor_buffer.h"

#include <algorithm>
#include <alloca.h>
#include <cstdlib>
#include <cstring>

#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_physical_device.h"
#include "core/gfx/Vulkan/gfx_vk_sampler.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_buffer_streaming.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/gfx/gfx_texture.h"
#include "core/types/UTL_thread.h"
#include "core/types/assert.h"
#include "core/types/reserve.h"

namespace {

template <class T>
T read_at(const void* data, int32_t offset, size_t index = 0)
{
	// Copied bytewise, so the client data needs no particular alignment for T; index counts whole
	// elements of T, not bytes.
	T value;
	std::memcpy(&value, static_cast<const uint8_t*>(data) + offset + index * sizeof(T), sizeof(T));
	return value;
}

const VkPhysicalDeviceDescriptorBufferPropertiesEXT& properties_of(gfx_vk_logical_device* device)
{
	return device->get_vk_physical_device()->m_descriptor_buffer_properties;
}

} // namespace

// Dynamic buffers (7, 8) take the plain uniform and storage sizes, because they are written as
// plain descriptors.
uint64_t GFX_vk_descriptor_size(const VkPhysicalDeviceDescriptorBufferPropertiesEXT& p, int32_t type)
{
	switch (type)
	{
	case 1: return p.combinedImageSamplerDescriptorSize;
	case 2: return p.samplerDescriptorSize;
	case 3: return p.sampledImageDescriptorSize;
	case 4: return p.storageImageDescriptorSize;
	case 5:
	case 7: return p.uniformBufferDescriptorSize;
	case 6:
	case 8: return p.storageBufferDescriptorSize;
	default: GFX_vk_descriptor_type(type); return 0;
	}
}

// ---- rings

gfx_vk_descriptor_buffer_wrapper_pool::gfx_vk_descriptor_buffer_wrapper_pool(uint64_t count, uint64_t step)
	: m_count(count), m_step(step), m_records(new gfx_vk_descriptor_buffer_wrapper[count]),
	  m_host_block(static_cast<uint8_t*>(malloc_retry(std::max<uint64_t>(count * step, 1))))
{
	// Records split the one block evenly: with a step of 160, record 3 owns bytes 480 to 639.
	for (uint64_t i = 0; i < count; ++i)
		m_records[i].host = m_host_block + i * step;
}

gfx_vk_descriptor_buffer_wrapper_pool::~gfx_vk_descriptor_buffer_wrapper_pool() { std::free(m_host_block); }

// Hands out the record at the cursor, or null if its stamp shows it is still taken. Callers pass
// the current frame plus one: a record written in frame 7 is stamped 8, so another request in
// frame 7 (8 >= 8) is refused, while one in frame 8 asks with 9 and gets it.
gfx_vk_descriptor_buffer_wrapper* gfx_vk_descriptor_buffer_wrapper_pool::allocate_wrapper(uint64_t frame)
{
	gfx_vk_descriptor_buffer_wrapper* record = &m_records[m_cursor];
	if (record->frame >= frame)
		return nullptr;
	record->frame = frame;
	m_cursor = (m_cursor + 1) % m_count;
	return record;
}

gfx_vk_descriptor_buffer_wrapper* gfx_vk_descriptor_buffer_allocator::allocate_wrapper(uint64_t frame)
{
	UTL_spin_locker lock(m_lock);
	// Records are stamped in frame order: the one at a ring's cursor is its oldest.
	for (auto& ring : m_rings)
		if (gfx_vk_descriptor_buffer_wrapper* record = ring->allocate_wrapper(frame))
			return record;
	// Every ring's oldest record is still taken, so the allocator grows. Rings are held by
	// pointer, so growing the vector moves no record; set handles are record addresses and must
	// stay valid.
	m_rings.push_back(std::make_unique<gfx_vk_descriptor_buffer_wrapper_pool>(k_ring_size, m_step));
	return m_rings.back()->allocate_wrapper(frame);
}

// ---- layout

gfx_vk_descriptor_buffer_layout::gfx_vk_descriptor_buffer_layout(gfx_vk_logical_device* device,
	const gfx_descriptor_set_layout_desc& desc, gfx_shader_module* module)
	: gfx_vk_descriptor_layout(device, desc, module)
{
	const uint32_t set_count = module ? std::min<uint32_t>(module->m_num_descriptor_sets, 4) : 0;
	// The step becomes the largest set size, so one record can host any set of this layout: sizes
	// 64 and 160 give 160.
	uint64_t step = 0;
	for (uint32_t i = 0; i < set_count; ++i)
	{
		if (!m_set_layouts[i])
			continue;
		VkDeviceSize size = 0;
		vkGetDescriptorSetLayoutSizeEXT(device->get_device(), m_set_layouts[i], &size);
		m_set_sizes[i] = size;
		step = std::max<uint64_t>(step, size);
	}
	m_allocator = std::make_unique<gfx_vk_descriptor_buffer_allocator>(step);
}

gfx_vk_descriptor_buffer_wrapper* gfx_vk_descriptor_buffer_layout::allocate_descriptor_buffer_wrapper(
	uint64_t frame) const
{
	return m_allocator->allocate_wrapper(frame);
}

// ---- template

gfx_vk_descriptor_buffer_update_template::gfx_vk_descriptor_buffer_update_template(gfx_vk_logical_device* device,
	gfx_descriptor_set_layout* layout, const gfx_descriptor_set_update_template_desc& desc)
	: gfx_vk_descriptor_update_template(device, layout, desc)
{
	auto* vk_layout = static_cast<gfx_vk_descriptor_layout*>(layout);
	const VkDescriptorSetLayout set_layout = vk_layout->get_set_layout(m_set);
	// One entry per naming, as the classic template has.
	for_each_named_binding([&](const gfx_binding_desc& b) {
		VkDeviceSize offset = 0;
		// Asked once here and kept in the entry, so that writing a set needs no layout query.
		vkGetDescriptorSetLayoutBindingOffsetEXT(device->get_device(), set_layout, b.slot, &offset);
		m_buffer_entries.push_back({b, GFX_vk_descriptor_size(properties_of(device), b.type), offset});
	});
	if (vk_layout->is_push_descriptor_set(m_set))
		build_update_template();
}

const gfx_vk_descriptor_buffer_layout* gfx_vk_descriptor_buffer_update_template::get_buffer_layout() const
{
	// Unchecked cast: the template must have been made with a descriptor buffer layout.
	return static_cast<const gfx_vk_descriptor_buffer_layout*>(m_layout.get());
}

// Writes only the descriptors' own bytes into block, which must hold the whole set. Gaps between
// bindings keep what they had, so callers that compare blocks have to zero them first.
void gfx_vk_descriptor_buffer_update_template::write_descriptor_buffer(const gfx_vk_descriptor_buffer_layout*,
	const void* data, uint8_t* block) const
{
	VkDevice device = m_device->get_device();
	for (const entry& e : m_buffer_entries)
	{
		const gfx_binding_desc& b = e.binding;
		uint8_t* destination = block + e.offset;
		VkDescriptorGetInfoEXT info{VK_STRUCTURE_TYPE_DESCRIPTOR_GET_INFO_EXT};
		switch (b.type)
		{
		case 5:
		case 6:
		case 7:
		case 8:
		{
			// Dynamic buffers too: the offset goes into the address, no dynamic offset is kept.
			const gfx_memory_ref ref = (b.type == 5 || b.type == 7)
				? read_at<gfx_buffer_static*>(data, b.data_offset)->fetch_ref()
				: read_at<gfx_memory_ref>(data, b.data_offset);
			VkDescriptorAddressInfoEXT address{VK_STRUCTURE_TYPE_DESCRIPTOR_ADDRESS_INFO_EXT};
			// Types 5 and 7 pass a buffer pointer, which must not be null and whose reference is
			// fetched at write time; 6 and 8 pass the reference itself.
			address.address = ref.address + ref.offset;
			address.range = ref.size;
			address.format = VK_FORMAT_UNDEFINED;
			const bool uniform = b.type == 5 || b.type == 7;
			info.type = uniform ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
			// info.data is a union: the member filled in has to match info.type.
			if (uniform)
				info.data.pUniformBuffer = &address;
			else
				info.data.pStorageBuffer = &address;
			vkGetDescriptorEXT(device, &info, e.descriptor_size, destination);
			break;
		}
		case 1:
		case 3:
		case 4:
			for (uint32_t i = 0; i < b.element_count; ++i)
			{
				auto* image = read_at<gfx_bindable_image*>(data, b.data_offset, i);
				// Images keep their current layout here, static sets included.
				const VkDescriptorImageInfo image_info = GFX_vk_get_descriptor_image_info(image, b.type == 1,
					VkImageLayout(0));
				info.type = GFX_vk_descriptor_type(b.type);
				if (b.type == 1)
					info.data.pCombinedImageSampler = &image_info;
				else if (b.type == 3)
					info.data.pSampledImage = &image_info;
				else
					info.data.pStorageImage = &image_info;
				// Array elements are packed one descriptor size apart: with 32 bytes each, element
				// 2 lands 64 bytes after the binding's offset.
				vkGetDescriptorEXT(device, &info, e.descriptor_size, destination + i * e.descriptor_size);
			}
			break;
		case 2:
		{
			// The sampler made its descriptor when it was created; only the first one is written.
			auto* sampler = static_cast<gfx_vk_sampler*>(read_at<gfx_sampler*>(data, b.data_offset));
			// Without a sampler or its descriptor, the bytes stay as the caller left them.
			if (sampler && sampler->get_descriptor())
				std::memcpy(destination, sampler->get_descriptor(), e.descriptor_size);
			break;
		}
		default: GFX_vk_descriptor_type(b.type);
		}
	}
}

bool gfx_vk_descriptor_buffer_update_template::can_reuse_descriptor_set(gfx_descriptor_set* set, const void* data)
{
	auto* record = reinterpret_cast<gfx_vk_descriptor_buffer_wrapper*>(set->m_handle);
	// A record needs a host block to compare with, the same set index and a recent stamp: one
	// stamped 8 passes in frames 7 and 8 and fails in frame 9.
	if (!record || !record->host || record->set_index != m_set || record->frame < m_device->get_frame())
		return false;
	const uint64_t size = get_buffer_layout()->get_set_size(m_set);
	uint8_t* scratch = static_cast<uint8_t*>(alloca(size));
	// Zeroed just as write_descriptor_set zeroes the host block; otherwise stack garbage in the
	// gaps would make equal sets differ.
	std::memset(scratch, 0, size);
	write_descriptor_buffer(get_buffer_layout(), data, scratch);
	// The scratch descriptors are made from the current buffer references and image layouts, so
	// unchanged client pointers alone do not make a match.
	return std::memcmp(scratch, record->host, size) == 0;
}

void gfx_vk_descriptor_buffer_update_template::write_descriptor_set(gfx_descriptor_set* set, const void* data)
{
	const gfx_vk_descriptor_buffer_layout* layout = get_buffer_layout();
	if (set->m_static)
	{
		auto* static_set = static_cast<gfx_vk_descriptor_buffer_static*>(set);
		write_descriptor_buffer(layout, data, static_cast<uint8_t*>(static_set->map()));
		set_descriptor_set_handle(set, reinterpret_cast<uint64_t>(static_set->unmap()));
		return;
	}
	const uint64_t size = layout->get_set_size(m_set);
	gfx_buffer_streaming stream(m_device, gfx_buffer_usage_descriptor, 1);
	// The stamp is one past the current frame, which keeps the ring from handing this record out
	// again during this frame.
	gfx_vk_descriptor_buffer_wrapper* record = layout->allocate_descriptor_buffer_wrapper(m_device->get_frame() + 1);
	std::memset(record->host, 0, size);
	write_descriptor_buffer(layout, data, record->host);
	void* mapped = stream.map_internal(size);
	// The set is assembled in host memory and copied across in one go, so later comparisons never
	// read the mapped streaming memory.
	volatile_memcpy(mapped, record->host, size);
	stream.unmap();
	record->ref = stream.fetch_ref();
	record->set_index = m_set;
	set_descriptor_set_handle(set, reinterpret_cast<uint64_t>(record));
}

// ---- static sets

gfx_vk_descriptor_buffer_static::gfx_vk_descriptor_buffer_static(gfx_vk_logical_device* device,
	gfx_descriptor_set_layout* layout, uint32_t set)
	: gfx_descriptor_set_static(device, layout, set)
{
	m_wrapper.set_index = set;
}

gfx_vk_descriptor_buffer_static::~gfx_vk_descriptor_buffer_static() = default;

void* gfx_vk_descriptor_buffer_static::map()
{
	const uint64_t size = static_cast<gfx_vk_descriptor_buffer_layout*>(m_layout)->get_set_size(m_set);
	// Each map makes a new buffer, so rewriting a static set does not overwrite the contents of
	// the earlier one.
	m_buffer = gfx_resource::m_device->create_buffer(size, gfx_buffer_usage_descriptor, gfx_memory_pool_main,
		"descriptor buffer", gfx_allocation_behavior(0));
	return m_buffer->begin_specify();
}

gfx_vk_descriptor_buffer_wrapper* gfx_vk_descriptor_buffer_static::unmap()
{
	gfx_buffer_static* buffer = m_buffer.get();
	buffer->end_specify();
	m_wrapper.ref = buffer->fetch_ref();
	// Keeps the set alive until the continuation, which uses this, has run and released it.
	retain();
	// If the set was mapped again meanwhile, m_buffer is a newer buffer, and the late continuation
	// of the old one must not replace its reference.
	buffer->add_continuation(UTL_make_continuation(ctx_main_runloop, [this, buffer] {
		// Uploaded contents live in the final buffer: its reference may differ from the staging one.
		if (m_buffer.get() == buffer)
			m_wrapper.ref = buffer->fetch_ref();
		release();
	}));
	// The handle points into the set itself, so it is valid only while the set lives, and a
	// reference updated later is seen through the same handle.
	return &m_wrapper;
}
