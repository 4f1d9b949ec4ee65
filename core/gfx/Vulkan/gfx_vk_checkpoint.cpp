/*
 * Keeps a trail of the commands recorded into a command buffer, so that those in flight when the
 * device was lost can be named. Checkpoints are chained backwards through m_previous, and
 * describe() turns one into text with its shader, descriptors and arguments. An allocator puts
 * matching marks into the GPU's command stream, either checkpoint pointers that the driver keeps
 * or sequence numbers written into a mapped buffer. get_executing_checkpoints reads the marks back
 * and maps them to checkpoints. With the buffer variant, begin must come before the first
 * insert_checkpoint, and end before the marks are read.
 */
#include "core/gfx/Vulkan/gfx_vk_checkpoint.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "core/gfx/Vulkan/gfx_vk_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_descriptor_set_pool.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/Vulkan/gfx_vk_shader.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_texture.h"

std::ostream& operator<<(std::ostream& out, const gfx_memory_ref& ref)
{
	// The caller's format flags are put back afterwards, or the hex setting would spill into
	// whatever the stream prints next.
	const auto flags = out.flags();
	out << "Buffer: 0x" << std::hex << ref.buffer << " = (address: " << ref.address << std::dec
		<< ", offset: " << ref.offset << ", size: " << ref.size << ")";
	out.flags(flags);
	return out;
}

std::ostream& operator<<(std::ostream& out, gfx_bindable_image* image)
{
	const auto flags = out.flags();
	out << "Image: 0x" << std::hex << reinterpret_cast<uintptr_t>(image) << " = (";
	out.flags(flags);
	// A null image prints as an empty pair of brackets instead of being dereferenced.
	return out << (image ? image->get_name() : std::string()) << ")";
}

namespace {

const void* ptr(uint64_t value)
{
	return reinterpret_cast<const void*>(uintptr_t(value));
}

// These are the engine's own type numbers, not VkDescriptorType values: 2 is a sampler here, while
// Vulkan's 2 is a sampled image. The grouping matters to describe_bindings, which takes 1 to 4 as
// images and samplers, 5 and up as buffers, and 7 and 8 as dynamic ones.
const char* descriptor_type_name(int32_t type)
{
	switch (type)
	{
	case 1: return "VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER";
	case 2: return "VK_DESCRIPTOR_TYPE_SAMPLER";
	case 3: return "VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE";
	case 4: return "VK_DESCRIPTOR_TYPE_STORAGE_IMAGE";
	case 5: return "VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER";
	case 6: return "VK_DESCRIPTOR_TYPE_STORAGE_BUFFER";
	case 7: return "VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC";
	case 8: return "VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC";
	default: __gfx_abort_handler("gfx_vk_checkpoint", 0, "Unknown descriptor type");
	}
}

const char* primitive_name(uint32_t primitive)
{
	static const char* const names[] = {"points", "lines", "line_strip", "triangles", "triangle_strip",
		"triangle_fan", "quads", "quad_strip"};
	// A value past the table means the recorded draw is corrupt or a new primitive lacks a name
	// here, so it stops instead of reading beyond the array.
	if (primitive >= 8)
		std::abort();
	return names[primitive];
}

// The address is the start of the buffer, so the offset is added for the effective range: address
// 0x1000, offset 256 and size 64 give 0x1100 to 0x1140, the end being exclusive.
void buffer_line(std::ostream& out, const char* name, const gfx_memory_ref& ref)
{
	out << name << " = " << ptr(ref.buffer) << ", address: " << ptr(ref.address) << ", offset: " << ref.offset
		<< ", range: " << ref.size << ". Effective range [" << ptr(ref.address + ref.offset) << ", "
		<< ptr(ref.address + ref.offset + ref.size) << "]\n";
}

// One set's bindings with the slots they were written into.
void describe_bindings(std::ostream& out, const gfx_vk_descriptor_update_template* t,
	const gfx_vk_descriptor_slot* slots, const uint32_t* dynamic_offsets)
{
	if (!t || !slots)
		return;
	for (const gfx_binding_desc& b : t->m_bindings)
	{
		// Samplers and buffers are shown by their first slot only, while the other image types
		// show each array element. A sampled image array with first_element 4 and element_count 3
		// prints slots 4, 5 and 6.
		const uint32_t count = b.type == 2 || b.type >= 5 ? 1 : b.element_count;
		for (uint32_t k = 0; k < count; ++k)
		{
			const gfx_vk_descriptor_slot& slot = slots[b.first_element + k];
			out << "\tbinding: " << b.name << " bind_point: " << b.slot << ", template_index: " << b.first_element + k
				<< ", type: " << descriptor_type_name(b.type) << "\n";
			if (b.type <= 4)
			{
				// bound_object has two meanings: for types 1 to 4 it is a pointer to a gfx_object,
				// or zero, and for buffers it is the device address used below. The type must be
				// tested before it is read.
				if (slot.bound_object)
					out << "\t\tgfx_object: " << reinterpret_cast<gfx_object*>(slot.bound_object)->get_name() << "\n";
				out << "\t\tsampler: " << static_cast<const void*>(slot.image.sampler)
					<< ", view: " << static_cast<const void*>(slot.image.imageView)
					<< ", layout: " << GFX_vk_image_layout_name(slot.image.imageLayout) << "\n";
				continue;
			}
			uint64_t offset = slot.buffer.offset;
			if (b.type >= 7)
			{
				out << "\t\tdynamic_buffer: ";
				// The dynamic offset comes on top of the one in the slot: 256 in the slot and 512
				// bound with the set give 768. The limit of 32 is the number of offsets
				// set_descriptor_wrapper copies per set; push descriptors pass null and show the
				// slot's offset alone.
				if (dynamic_offsets && b.dynamic_index >= 0 && b.dynamic_index < 32)
					offset += dynamic_offsets[b.dynamic_index];
			}
			else
				out << "\t\tbuffer: ";
			out << static_cast<const void*>(slot.buffer.buffer) << ", address: " << ptr(slot.bound_object)
				<< ", offset: " << offset << ", range: " << slot.buffer.range << ". Effective range ["
				<< ptr(slot.bound_object + offset) << ", " << ptr(slot.bound_object + offset + slot.buffer.range)
				<< "]\n";
		}
	}
}

// The values the shader was built with, by the names its module declares.
void specialization_block(std::ostream& out, const gfx_shader_module* module,
	const gfx_shader_specialization_info& info)
{
	if (!module)
		return;
	if (!module->m_specializations.empty())
	{
		out << "Specializations:\n";
		// Names come from the module and values from the info, matched by index. A name without a
		// value prints 0, so a short value list is never read past its end.
		for (size_t i = 0; i < module->m_specializations.size(); ++i)
			out << "\t" << module->m_specializations[i].name << " = "
				<< (i < info.specializations.size() ? info.specializations[i] : 0u) << "\n";
	}
	const std::vector<gfx_shader_module_spec_constant>& constants = module->m_descriptor.spec_constants;
	if (!constants.empty())
	{
		out << "Spec constants:\n";
		for (size_t i = 0; i < constants.size(); ++i)
			out << "\t" << constants[i].name << " = " << (i < info.spec_constants.size() ? info.spec_constants[i] : 0)
				<< "\n";
	}
}

const gfx_vk_descriptor_update_template* template_of(const gfx_descriptor_set_pipeline_layout* layout, uint32_t set)
{
	// The template stays owned by the layout. Null stands for both a missing layout and a set
	// beyond the four supported, and describe_bindings prints nothing for it.
	if (!layout || set >= 4)
		return nullptr;
	return static_cast<const gfx_vk_descriptor_update_template*>(layout->m_templates[set].get());
}

} // namespace

// ---- texts

std::string gfx_vk_checkpoint::base_text(bool is_marker) const
{
	std::ostringstream out;
	out << "Checkpoint: " << static_cast<const void*>(this) << ", id: " << m_sequence
		<< ", queue generation: " << (m_command_buffer ? m_command_buffer->get_generation() : 0) << "\n";
	// Walking back from the newest checkpoint, the first marker met is the latest one before this
	// command, which places the command in the frame. A marker skips the search because it prints
	// its own name.
	if (!is_marker)
		for (const gfx_vk_checkpoint* c = m_previous; c; c = c->m_previous)
			if (auto* marker = dynamic_cast<const gfx_vk_marker_checkpoint*>(c))
			{
				out << "Marker: " << marker->m_name << "\n";
				break;
			}
	return out.str();
}

std::string gfx_vk_marker_checkpoint::describe() const { return base_text(true) + "Marker: " + m_name + "\n"; }

std::string gfx_vk_fill_buffer_checkpoint::describe() const
{
	std::ostringstream out;
	// The cast makes the value print as a number even where its type is a single byte, which a
	// stream would print as a character.
	out << base_text(false) << "fill_buffer(" << m_ref << ", " << std::hex << unsigned(m_value) << std::dec << ")\n";
	return out.str();
}

std::string gfx_vk_copy_buffer_checkpoint::describe() const
{
	std::ostringstream out;
	out << base_text(false) << "copy_buffer(" << m_source << ", " << m_destination << ", " << m_size << ")\n";
	return out.str();
}

std::string gfx_vk_copy_buffer_image_checkpoint::describe() const
{
	std::ostringstream out;
	out << base_text(false);
	// The source is named first in both directions, so the buffer and the image swap places.
	if (m_to_image)
		out << "copy_buffer_to_image(" << m_buffer << ", " << m_image << ")\n";
	else
		out << "copy_image_to_buffer(" << m_image << ", " << m_buffer << ")\n";
	return out.str();
}

std::string gfx_vk_copy_image_to_image_checkpoint::describe() const
{
	std::ostringstream out;
	out << base_text(false) << "copy_image_ti_image(" << m_source << ", " << m_destination << ")\n";
	return out.str();
}

std::string gfx_vk_blit_image_checkpoint::describe() const
{
	// Only 0 (nearest) and 1 (linear) are accepted; the text below would call any other value
	// linear.
	if (m_filter > 1)
		std::abort();
	std::ostringstream out;
	out << base_text(false) << "blit_image(" << m_source << ", " << m_destination << ", "
		<< (m_filter ? "linear" : "nearest") << ")\n";
	return out.str();
}

void gfx_vk_draw_or_dispatch_checkpoint::set_descriptor_wrapper(gfx_vk_descriptor_set_wrapper* wrapper, uint32_t set,
	uint32_t dynamic_count)
{
	if (set >= 4)
		return;
	m_wrappers[set] = wrapper;
	// The offsets are copied because the wrapper may be bound again with others before the text is
	// made. At most 32 are kept, so a count of 40 copies the first 32. The slots are not copied:
	// describe_descriptors reads them from the wrapper when it runs.
	if (wrapper && wrapper->m_dynamic_offsets)
		std::memcpy(m_dynamic_offsets[set], wrapper->m_dynamic_offsets,
			sizeof(uint32_t) * std::min<uint32_t>(dynamic_count, 32));
}

void gfx_vk_draw_or_dispatch_checkpoint::set_push_descriptor_data(const gfx_vk_descriptor_slot* slots, uint32_t set)
{
	// Four slots are read whatever the layout uses, so the caller's array must hold at least that
	// many. One push set is remembered, and a second call replaces the first.
	std::copy(slots, slots + 4, m_push_slots);
	m_push_set = int32_t(set);
}

std::string gfx_vk_draw_or_dispatch_checkpoint::describe_descriptors() const
{
	std::ostringstream out;
	for (uint32_t i = 0; i < 4; ++i)
	{
		// A bound wrapper takes precedence over push data for the same set. Push data also needs
		// the template from the shader's layout, since slots alone do not tell their types;
		// without it the set prints as nullptr.
		if (const gfx_vk_descriptor_set_wrapper* w = m_wrappers[i])
		{
			out << "Descriptor set " << i << " = " << static_cast<const void*>(w->m_set) << "\n";
			describe_bindings(out, w->m_last_template, w->m_slots, m_dynamic_offsets[i]);
		}
		else if (int32_t(i) == m_push_set && get_update_template(i))
		{
			out << "Push descriptor " << i << "\n";
			describe_bindings(out, get_update_template(i), m_push_slots, nullptr);
		}
		else
			out << "Descriptor set " << i << " = nullptr;\n";
	}
	return out.str();
}

// m_kind records which of the draw structures was filled, and describe() reads that one alone. A
// new kind needs a case there as well.
gfx_vk_draw_checkpoint::gfx_vk_draw_checkpoint(gfx_vk_checkpoint* previous, gfx_vk_command_buffer* cb, uint32_t id,
	const gfx_command_draw& draw)
	: gfx_vk_draw_or_dispatch_checkpoint(previous, cb, id), m_kind(kind_draw), m_draw(draw)
{
}

gfx_vk_draw_checkpoint::gfx_vk_draw_checkpoint(gfx_vk_checkpoint* previous, gfx_vk_command_buffer* cb, uint32_t id,
	const gfx_command_draw_indexed& draw)
	: gfx_vk_draw_or_dispatch_checkpoint(previous, cb, id), m_kind(kind_draw_indexed), m_draw_indexed(draw)
{
}

// Indexed and plain indirect draws share one structure, so the flag is what tells them apart
// later.
gfx_vk_draw_checkpoint::gfx_vk_draw_checkpoint(gfx_vk_checkpoint* previous, gfx_vk_command_buffer* cb, uint32_t id,
	const gfx_command_draw_indirect& draw, bool indexed)
	: gfx_vk_draw_or_dispatch_checkpoint(previous, cb, id),
	  m_kind(indexed ? kind_draw_indexed_indirect : kind_draw_indirect), m_draw_indirect(draw)
{
}

const gfx_vk_descriptor_update_template* gfx_vk_draw_checkpoint::get_update_template(uint32_t set) const
{
	// The layout depends on the shader variant the draw used, so m_variant must match the bound
	// pipeline for the slots to be read with the right types.
	return m_shader ? template_of(m_shader->get_pipeline_layout_desc(m_variant), set) : nullptr;
}

const gfx_vk_descriptor_update_template* gfx_vk_dispatch_checkpoint::get_update_template(uint32_t set) const
{
	return m_shader ? template_of(m_shader->get_pipeline_layout_desc(0), set) : nullptr;
}

// The texts keep the "% u" of the formats they were always written with; glibc ignores the
// space flag on unsigned conversions.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
std::string gfx_vk_draw_checkpoint::describe() const
{
	std::ostringstream out;
	out << base_text(false);
	// Without a shader, or with a variant outside its mappings, the shader block is left out and
	// the rest of the report is still written.
	if (m_shader && m_variant < m_shader->get_mappings().size())
	{
		const gfx_vk_graphics_shader_mapping& variant = m_shader->get_mappings()[m_variant];
		out << "Shader: " << variant.name << ", vertex layout: " << gfx_vertex_layout(variant.vertex_format).to_string()
			<< "\n";
		out << "Vertex ID: " << variant.vertex_index << ", Fragment ID: " << variant.fragment_index << "\n";
		specialization_block(out, m_shader->m_module, variant.specialization);
		out << "\n";
	}
	out << "Descriptor set info:\n" << describe_descriptors() << "\n";
	out << "Pipeline state:\n" << m_pipeline.to_string() << "\n";
	char text[256];
	switch (m_kind)
	{
	case kind_draw:
		buffer_line(out, "vertex_buffer", m_vertices);
		std::snprintf(text, sizeof(text), "draw(%s, first_vertex = %u, vertex_count = %u, instance_count = % u)",
			primitive_name(m_draw.primitive), m_draw.first_vertex, m_draw.vertex_count, m_draw.instance_count);
		break;
	case kind_draw_indexed:
		buffer_line(out, "vertex_buffer", m_vertices);
		buffer_line(out, "index_buffer", m_indices);
		std::snprintf(text, sizeof(text),
			"draw_indexed(%s, first_index = %u, index_count = %u, vertex_offset = % u, instance_count = %u)",
			primitive_name(m_draw_indexed.primitive), m_draw_indexed.first_index, m_draw_indexed.index_count,
			unsigned(m_draw_indexed.vertex_offset), m_draw_indexed.instance_count);
		break;
	case kind_draw_indirect:
	case kind_draw_indexed_indirect:
		buffer_line(out, "vertex_buffer", m_vertices);
		// Both indirect kinds end in the same "draw(" text, so the index buffer line is what shows
		// that a draw was indexed.
		if (m_kind == kind_draw_indexed_indirect)
			buffer_line(out, "index_buffer", m_indices);
		std::snprintf(text, sizeof(text), "draw(%s, buffer = %lX, offset = %u, draw_count = % u)",
			primitive_name(m_draw_indirect.primitive), (unsigned long)m_draw_indirect.records.buffer,
			unsigned(m_draw_indirect.records.offset), m_draw_indirect.record_count);
		break;
	}
	out << text;
	return out.str();
}
#pragma GCC diagnostic pop

std::string gfx_vk_dispatch_checkpoint::describe() const
{
	std::ostringstream out;
	out << base_text(false);
	if (m_shader)
	{
		const gfx_vk_compute_shader_mapping& mapping = m_shader->get_mapping();
		out << "Shader: " << (m_shader->m_module ? m_shader->m_module->get_module_name() : std::string()) << "\n";
		out << "Shader ID: " << mapping.compute_index << ", local_size_x: " << mapping.local_size[0]
			<< ", local_size_y: " << mapping.local_size[1] << ", local_size_z: " << mapping.local_size[2] << "\n";
		specialization_block(out, m_shader->m_module, m_shader->get_specialization());
		out << "\n";
	}
	out << "Descriptor set info:\n" << describe_descriptors() << "\n";
	out << "dispatch(" << m_x << ", " << m_y << ", " << m_z << ")\n";
	return out.str();
}

// ---- allocators

gfx_vk_checkpoint_allocator::gfx_vk_checkpoint_allocator(gfx_vk_command_buffer* cb)
	: m_command_buffer(cb), m_arena(std::make_unique<UTL_linear_alloc>(k_arena_size)),
	  m_scope(std::make_unique<UTL_scope_alloc>(*m_arena))
{
}

gfx_vk_checkpoint_allocator::~gfx_vk_checkpoint_allocator()
{
	// The scope was built on top of the arena, so it has to go first.
	m_scope.reset();
	m_arena.reset();
}

void gfx_vk_checkpoint_allocator_nvidia::insert_checkpoint(gfx_vk_checkpoint* checkpoint)
{
	// The driver stores the pointer itself and not what it points to, so the checkpoint must stay
	// alive until the queue's data can no longer be asked for.
	vkCmdSetCheckpointNV(m_command_buffer->get_command_buffer(), checkpoint);
}

void gfx_vk_checkpoint_allocator_nvidia::end()
{
	// The null marker takes the last checkpoint's place, so work that follows on the queue is not
	// blamed on it. get_executing_checkpoints skips null markers.
	vkCmdSetCheckpointNV(m_command_buffer->get_command_buffer(), nullptr);
	m_last = nullptr;
}

gfx_vk_executing_checkpoints gfx_vk_checkpoint_allocator_nvidia::get_executing_checkpoints() const
{
	gfx_vk_executing_checkpoints result;
	VkQueue queue = m_command_buffer->get_vk_queue()->get_queue();
	uint32_t count = 0;
	// Vulkan allows this query only once the device is lost. The first call asks for the count and
	// the second fills the array, whose elements need their sType set beforehand.
	vkGetQueueCheckpointDataNV(queue, &count, nullptr);
	if (!count)
		return result;
	std::vector<VkCheckpointDataNV> data(count, VkCheckpointDataNV{VK_STRUCTURE_TYPE_CHECKPOINT_DATA_NV});
	vkGetQueueCheckpointDataNV(queue, &count, data.data());
	for (uint32_t i = 0; i < count; ++i)
	{
		auto* checkpoint = static_cast<gfx_vk_checkpoint*>(data[i].pCheckpointMarker);
		// The queue reports marks from any command buffer submitted to it, so those of others are
		// dropped. The test reads through the pointer, which is why even foreign checkpoints must
		// still be alive here.
		if (!checkpoint || checkpoint->m_command_buffer != m_command_buffer)
			continue;
		// A checkpoint reported for several stages is added once for each, so the list may hold
		// duplicates. Stages other than the top and bottom of the pipe appear only here.
		result.between.push_back(checkpoint);
		if (data[i].stage == VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT)
			result.top_of_pipe = checkpoint;
		else if (data[i].stage == VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT)
			result.bottom_of_pipe = checkpoint;
	}
	return result;
}

gfx_vk_checkpoint_allocator_amd::~gfx_vk_checkpoint_allocator_amd()
{
	for (gfx_vk_buffer_static* buffer : m_old_buffers)
		buffer->release();
	// A current buffer is left only when begin ran without a matching end; end moves it to
	// m_old_buffers and clears the pointer, so nothing is released twice.
	if (m_current)
		m_current->release();
}

void gfx_vk_checkpoint_allocator_amd::begin()
{
	gfx_vk_logical_device* device = m_command_buffer->get_vk_device();
	// The memory is host-readable because the marks are read through the mapping after a failure.
	// Each begin makes a new buffer and overwrites m_current, so the last recording must have been
	// ended or its buffer would leak.
	m_current = new gfx_vk_buffer_static(device, "Breadcrumb buffer", nullptr, get_buffer_size(),
		gfx_buffer_usage_storage, VMA_MEMORY_USAGE_GPU_TO_CPU, gfx_memory_pool(1));
	// Zero means that no mark was written, which get_executing_checkpoints relies on; a checkpoint
	// with sequence 0 could not be told from none.
	vkCmdFillBuffer(m_command_buffer->get_command_buffer(), m_current->get_buffer(), 0, get_buffer_size(), 0);
	m_command_buffer->encode_barrier(VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_MEMORY_READ_BIT,
		VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT);
	m_command_buffer->flush_barriers();
}

void gfx_vk_checkpoint_allocator_amd::insert_checkpoint(gfx_vk_checkpoint* checkpoint)
{
	const uint32_t n = m_marker_counter++;
	VkCommandBuffer cb = m_command_buffer->get_command_buffer();
	VkBuffer buffer = m_current ? m_current->get_buffer() : VK_NULL_HANDLE;
	// The top marks go round a ring of words that ends where the bottom mark lies. If
	// k_bottom_offset were 16, marker 5 would be written at byte 20 % 16 = 4, over marker 1.
	vkCmdWriteBufferMarkerAMD(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, buffer, (n * 4) % k_bottom_offset,
		checkpoint->m_sequence);
	// A bottom-of-pipe write happens once the earlier commands have finished, so it names the
	// previous checkpoint and not this one, whose command is still to come. The first checkpoint
	// has no predecessor to report.
	if (m_previous_inserted)
		vkCmdWriteBufferMarkerAMD(cb, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, buffer, k_bottom_offset,
			m_previous_inserted->m_sequence);
	m_previous_inserted = checkpoint;
}

void gfx_vk_checkpoint_allocator_amd::end()
{
	// The zeroing must wait for all earlier work and its marks. Otherwise it could clear the trail
	// of a command that is still hanging, or a late mark could land after it.
	m_command_buffer->encode_barrier(VK_ACCESS_MEMORY_WRITE_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
		VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
	m_command_buffer->flush_barriers();
	if (m_current)
	{
		// A recording that completes leaves its breadcrumbs zeroed.
		vkCmdFillBuffer(m_command_buffer->get_command_buffer(), m_current->get_buffer(), 0, get_buffer_size(), 0);
		// The GPU uses the buffer only after submission, so it is kept until the allocator is
		// destroyed. Reading back looks at this list alone.
		m_old_buffers.push_back(std::exchange(m_current, nullptr));
	}
	m_last = nullptr;
}

gfx_vk_executing_checkpoints gfx_vk_checkpoint_allocator_amd::get_executing_checkpoints() const
{
	gfx_vk_executing_checkpoints result;
	if (!m_previous_inserted)
		return result;
	uint32_t top = 0, bottom = 0;
	for (gfx_vk_buffer_static* buffer : m_old_buffers)
	{
		const auto* words = static_cast<const volatile uint32_t*>(buffer->get_mapped());
		if (!words)
			continue;
		// The ring wraps, so the newest mark can be in any slot; sequence numbers grow, and the
		// largest is the last command to have started. The words are volatile because the GPU
		// writes them.
		for (uint32_t i = 0; i < k_slots; ++i)
			top = std::max<uint32_t>(top, uint32_t(words[i]));
		bottom = std::max<uint32_t>(bottom, uint32_t(words[k_bottom_offset / 4]));
	}
	// All zeros mean that nothing had started or that the recordings ran to their end and cleared
	// their marks.
	if (top == 0 && bottom == 0)
		return result;
	// Goes from the newest checkpoint to the oldest. For sequences 9 to 5 with top 8 and bottom 6,
	// 9 is skipped as not yet started, 8, 7 and 6 are listed, and 5 ends the walk. The last
	// finished command is thus included.
	for (gfx_vk_checkpoint* c = m_previous_inserted; c; c = c->m_previous)
	{
		if (c->m_sequence == top)
			result.top_of_pipe = c;
		if (c->m_sequence == bottom)
			result.bottom_of_pipe = c;
		if (c->m_sequence > top)
			continue;
		if (c->m_sequence < bottom)
			break;
		result.between.push_back(c);
	}
	return result;
}

std::unique_ptr<gfx_vk_checkpoint_allocator> GFX_vk_make_checkpoint_allocator(gfx_vk_command_buffer* cb)
{
	gfx_vk_logical_device* device = cb->get_vk_device();
	// Driver checkpoints are preferred where the device has both. With neither the result is null,
	// so the caller must be able to record without an allocator.
	if (device->m_diagnostic_checkpoints)
		return std::make_unique<gfx_vk_checkpoint_allocator_nvidia>(cb);
	if (device->m_buffer_markers)
		return std::make_unique<gfx_vk_checkpoint_allocator_amd>(cb);
	return nullptr;
}
