// Decoding of the command records into Vulkan commands and tracked state.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/gfx/gfx_draw_state.h"
#include "core/gfx/Vulkan/gfx_vk_checkpoint.h"
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_command_decode.h"
#include "core/gfx/Vulkan/gfx_vk_depth_probe.h"
#include "core/gfx/Vulkan/gfx_vk_draw_state.h"
#include "core/gfx/Vulkan/gfx_vk_framebuffer.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_query.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/Vulkan/gfx_vk_render_pass.h"
#include "core/gfx/Vulkan/gfx_vk_shader.h"
#include "core/gfx/Vulkan/gfx_vk_swapchain.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_immediate.h"
#include "core/gfx/gfx_texture.h"
#include "core/gfx/gfx_window.h"

namespace {

using field = gfx_graphics_pipeline_desc::field;

// A draw's crash checkpoint, made before the draw's state goes out; null unless detailed
// checkpoints are on.
template <class R, class... A>
gfx_vk_draw_checkpoint* encode_checkpoint(gfx_vk_command_buffer* cb, const R& record, A... extra)
{
	if (!cb->has_detailed_checkpoints())
		return nullptr;
	return cb->get_checkpoint_allocator()->encode_checkpoint<gfx_vk_draw_checkpoint>(record, extra...);
}

// The handle travels in the memory reference as an untyped value, so it has to be cast back here.
// An empty reference becomes VK_NULL_HANDLE, whatever its buffer member holds.
VkBuffer vk_buffer(const gfx_memory_ref& ref)
{
	return ref.empty() ? VK_NULL_HANDLE : reinterpret_cast<VkBuffer>(ref.buffer);
}

gfx_vk_buffer_binding binding_of(const gfx_memory_ref& ref)
{
	gfx_vk_buffer_binding b;
	b.buffer = vk_buffer(ref);
	b.offset = ref.offset;
	b.size = ref.size;
	b.address = ref.address;
	return b;
}

// Intersection of [a, a + aw) and [b, b + bw) in 64 bits; width 0 when they miss.
void intersect(int64_t a, int64_t aw, int64_t b, int64_t bw, int64_t& out, int64_t& width)
{
	// The first four parameters are taken by value, so a caller may pass the same variables as
	// input and output, as GFX_vk_clear_rect does when it narrows x, w, y and h in place.
	out = std::max(a, b);
	// Ranges that miss give a negative difference, which is raised to 0: [0, 100) against [150,
	// 200) gives 100 - 150 = -50, so width 0. The start is then meaningless and only the width may
	// be tested.
	width = std::max<int64_t>(std::min(a + aw, b + bw) - out, 0);
}

}  // namespace

gfx_vk_expanded_draw GFX_vk_expand_draw(uint32_t primitive, uint32_t vertex_count)
{
	if (primitive == gfx_prim_quads)
	{
		// Integer division drops an incomplete last quad: 10 vertices make 2 quads and 12 indices,
		// and the last 2 vertices are not drawn.
		const uint32_t quads = vertex_count / 4;
		return {quads, quads * 6};
	}
	// A fan of n vertices has n - 2 triangles of 3 indices each: 5 vertices give 3 triangles and 9
	// indices. The lower bound of 3 keeps the unsigned subtraction from wrapping.
	if (primitive == gfx_prim_triangle_fan && vertex_count >= 3)
		return {vertex_count - 2, 3 * vertex_count - 6};
	// Other primitives and fans of fewer than 3 vertices end here with zero indices, which
	// decode_draw takes as nothing to draw.
	return {};
}

// A plain intersection of viewport, render area and scissor: a clear rectangle must lie inside the
// render area, which the viewport's offset added to the render extent would not keep.
gfx_rect GFX_vk_clear_rect(const gfx_viewport& viewport, const gfx_rect& render_area, bool scissor_enabled,
	const gfx_rect& scissor, bool flip_y)
{
	int64_t x, w, y, h;
	intersect(viewport.x, viewport.width, render_area.x, render_area.width, x, w);
	intersect(viewport.y, viewport.height, render_area.y, render_area.height, y, h);
	// For an unflipped pass with a viewport 720 high, a scissor at y 100 with height 200 starts at
	// row 720 - 100 - 200 = 420. The subtraction is done in 64 bits because it may go below zero
	// when the scissor reaches past the viewport.
	if (scissor_enabled)
	{
		// Unflipped passes count scissor rows from the viewport's other edge.
		const int64_t sy = flip_y ? scissor.y : int64_t(viewport.height) - scissor.y - int64_t(scissor.height);
		intersect(x, w, scissor.x, scissor.width, x, w);
		intersect(y, h, sy, scissor.height, y, h);
	}
	// One missing axis empties the whole rectangle, so callers get a single form of empty, with
	// zero offsets too.
	if (w == 0 || h == 0)
		return gfx_rect{0, 0, 0, 0};
	return gfx_rect{int32_t(x), int32_t(y), uint32_t(w), uint32_t(h)};
}

// Stores one field of the pipeline description and notes what has to be sent again before the next
// draw. The dirty bits cover state set by dynamic commands; the pipeline flag asks for another
// pipeline object. Setting the value already held does neither, so repeated records cost no
// rebuild.
void gfx_vk_command_buffer::set_pipeline_field(field f, uint32_t value, uint32_t dirty, bool pipeline)
{
	if (m_pipeline_desc.get(f) == value)
		return;
	m_pipeline_desc.set(f, value);
	m_dynamic_dirty |= dirty;
	if (pipeline)
		m_pipeline_dirty = true;
}

// Direct draws multiply their instance count by this, giving each viewport or view its own copy of
// the instances. With 2 viewports and 1 view, a draw of 10 instances is issued with 20. The final
// 1 keeps a draw from vanishing when no viewport has been set and no draw state exists.
uint32_t gfx_vk_command_buffer::viewport_multiplier() const
{
	const gfx_draw_state* ctx = GFX_get_draw_state();
	const uint32_t views = ctx ? uint32_t(ctx->view_count) : 1;
	return std::max<uint32_t>(std::max<uint32_t>(uint32_t(m_viewports.size()), views), 1);
}

// Dispatches one record by its opcode. The static casts trust that code, so the opcode and the
// record's real type must agree. Most state records only update tracked members and dirty flags,
// which a later draw turns into Vulkan commands; a few, such as depth bias and blend constants,
// are recorded at once. decode_draw calls back into this function with an expanded draw.
void gfx_vk_command_buffer::encode_command(const gfx_command& record, size_t)
{
	gfx_vk_logical_device* device = get_vk_device();
	const bool eds = device->m_extended_dynamic_state;
	switch (record.opcode)
	{
	case gfx_op_acquire_window_image:
		if (auto* surface = dynamic_cast<gfx_vk_surface*>(static_cast<const gfx_command_acquire_window&>(record).window))
			surface->acquire(this);
		break;
	case gfx_op_present_window:
		if (auto* surface = dynamic_cast<gfx_vk_surface*>(static_cast<const gfx_command_present_window&>(record).window))
			surface->present(this);
		// This runs even if the cast above failed and nothing was presented.
		device->synchronize_with_command_buffer(this);
		break;
	case gfx_op_bind_vertices:
		decode_bind_vertices(static_cast<const gfx_command_bind_vertices&>(record));
		break;
	case gfx_op_bind_indices:
	{
		const auto& r = static_cast<const gfx_command_bind_indices&>(record);
		decode_bind_indices(r.indices, r.index_type);
		break;
	}
	case gfx_op_bind_mesh:
	{
		const auto& r = static_cast<const gfx_command_bind_mesh&>(record);
		gfx_command_bind_vertices vertices{};
		vertices.format = r.format;
		vertices.vertices = r.vertices;
		decode_bind_vertices(vertices);
		// A mesh binds its vertices even when the reference is empty of size.
		if (!m_vertex_binding.bound() && m_vertex_binding.buffer != VK_NULL_HANDLE)
		{
			VkDeviceSize offset = m_vertex_binding.offset;
			vkCmdBindVertexBuffers(m_command_buffer, 0, 1, &m_vertex_binding.buffer, &offset);
		}
		decode_bind_indices(r.indices, r.index_type);
		break;
	}
	case gfx_op_bind_instances:
		decode_bind_instances(static_cast<const gfx_command_bind_instances&>(record).instances);
		break;
	case gfx_op_bind_shader:
		decode_bind_shader(static_cast<const gfx_command_bind_shader&>(record));
		break;
	case gfx_op_bind_texture:
	{
		const auto& r = static_cast<const gfx_command_bind_texture&>(record);
		// The slot comes straight from the record and indexes m_textures, so it is checked before
		// the write.
		GFX_ASSERT_MSG(r.slot < m_textures.size(), "Texture slot %u out of range", r.slot);
		m_textures[r.slot] = r.image;
		break;
	}
	case gfx_op_transition_layout:
	{
		const auto& r = static_cast<const gfx_command_transition_layout&>(record);
		r.image->transfer_layout(this, r.layout, true);
		break;
	}
	case gfx_op_begin_compute_pass:
		decode_begin_compute_pass(static_cast<const gfx_command_begin_compute_pass&>(record));
		break;
	case gfx_op_end_compute_pass:
		decode_end_compute_pass();
		break;
	case gfx_op_execute_barriers:
		decode_execute_barriers(static_cast<const gfx_command_execute_barriers&>(record));
		break;
	case gfx_op_begin_render_pass:
		decode_begin_render_pass(static_cast<const gfx_command_begin_render_pass&>(record));
		break;
	case gfx_op_end_render_pass:
		decode_end_render_pass();
		break;
	case gfx_op_cull_enable:
	{
		const bool on = static_cast<const gfx_command_set_cull_enabled&>(record).enabled;
		if (on != m_cull_enabled)
		{
			m_cull_enabled = on;
			// Culling dirties the pipeline as well as the dynamic state, whether or not extended
			// dynamic state is available; depth mode and stencil op below do so only without it.
			m_dynamic_dirty |= dirty_cull;
			m_pipeline_dirty = true;
		}
		break;
	}
	case gfx_op_cull_face:
		set_pipeline_field(gfx_graphics_pipeline_desc::f_cull_face, static_cast<const gfx_command_set_cull_face&>(record).value,
			dirty_cull, true);
		break;
	case gfx_op_alpha_mask:
		set_pipeline_field(gfx_graphics_pipeline_desc::f_alpha_mask, static_cast<const gfx_command_set_alpha_mask&>(record).value, 0,
			true);
		break;
	case gfx_op_depth_mode:
		// With extended dynamic state the depth mode is set by a command and the bound pipeline
		// stays usable; without it the mode is part of the pipeline, so a change needs another
		// one.
		set_pipeline_field(gfx_graphics_pipeline_desc::f_depth_mode, static_cast<const gfx_command_set_depth_mode&>(record).value,
			dirty_depth, !eds);
		break;
	case gfx_op_depth_bias:
	{
		const auto& r = static_cast<const gfx_command_set_depth_bias&>(record);
		// A NaN on either side counts as a change.
		if (!(r.constant_factor == m_depth_bias_constant) || !(r.slope_factor == m_depth_bias_slope))
		{
			// The factors are remembered as well as sent, because decode_begin_render_pass sends
			// them again from these members. The 0.0f between them is the bias clamp, which leaves
			// the bias unclamped.
			m_depth_bias_constant = r.constant_factor;
			m_depth_bias_slope = r.slope_factor;
			vkCmdSetDepthBias(m_command_buffer, m_depth_bias_constant, 0.0f, m_depth_bias_slope);
		}
		break;
	}
	case gfx_op_blend_mode:
		set_pipeline_field(gfx_graphics_pipeline_desc::f_blend_mode, static_cast<const gfx_command_set_blend_mode&>(record).value, 0,
			true);
		break;
	case gfx_op_blend_enable:
	{
		const bool on = static_cast<const gfx_command_set_blend_enabled&>(record).enabled;
		if (on != m_blend_enabled)
		{
			m_blend_enabled = on;
			m_pipeline_dirty = true;
		}
		break;
	}
	case gfx_op_blend_constants:
	{
		const auto& r = static_cast<const gfx_command_set_blend_constants&>(record);
		const float constants[4] = {r.red, r.green, r.blue, r.alpha};
		// Blend constants are not tracked, so each such record goes straight into the command
		// buffer.
		vkCmdSetBlendConstants(m_command_buffer, constants);
		break;
	}
	case gfx_op_polygon_mode:
		set_pipeline_field(gfx_graphics_pipeline_desc::f_polygon_mode, static_cast<const gfx_command_set_polygon_mode&>(record).value,
			0, true);
		break;
	case gfx_op_stencil_op:
	{
		const auto& r = static_cast<const gfx_command_set_stencil_op&>(record);
		set_pipeline_field(gfx_graphics_pipeline_desc::f_stencil_op, r.op,
			dirty_stencil_op | dirty_stencil_values, !eds);
		// Reference and masks are dynamic values in either mode, so a change here marks only
		// dirty_stencil_values and leaves the pipeline alone.
		if (r.reference != m_stencil_ref || r.compare_mask != m_stencil_compare_mask)
		{
			m_stencil_ref = r.reference;
			m_stencil_compare_mask = r.compare_mask;
			m_dynamic_dirty |= dirty_stencil_values;
		}
		break;
	}
	case gfx_op_stencil_write_mask:
	{
		const uint32_t mask = static_cast<const gfx_command_set_stencil_write_mask&>(record).value;
		if (mask != m_stencil_write_mask)
		{
			m_stencil_write_mask = mask;
			m_dynamic_dirty |= dirty_stencil_values;
		}
		break;
	}
	case gfx_op_viewport:
		m_viewports.assign(1, static_cast<const gfx_command_set_viewport&>(record).viewport);
		m_dynamic_dirty |= dirty_viewport;
		break;
	case gfx_op_multi_viewport:
	{
		const auto& r = static_cast<const gfx_command_set_multi_viewport&>(record);
		GFX_ASSERT_MSG(r.count <= 4, "At most four viewports, not %u", r.count);
		// The new list replaces the old one whole. A count of 0 leaves it empty, which makes later
		// clears do nothing and counts as one viewport in viewport_multiplier.
		m_viewports.assign(r.viewports, r.viewports + r.count);
		m_dynamic_dirty |= dirty_viewport;
		break;
	}
	case gfx_op_scissor:
	{
		gfx_rect rect = static_cast<const gfx_command_set_scissor&>(record).rect;
		// Vulkan does not accept a negative scissor offset, so both coordinates are raised to 0
		// before the rectangle is stored.
		rect.x = std::max(rect.x, 0);
		rect.y = std::max(rect.y, 0);
		m_scissors.assign(1, rect);
		// With scissoring off the rectangle is only stored. Turning scissoring on marks the
		// viewport state dirty, so the stored rectangle still takes effect then.
		if (m_scissor_enabled)
			m_dynamic_dirty |= dirty_viewport;
		break;
	}
	case gfx_op_scissor_enable:
	{
		const bool on = static_cast<const gfx_command_set_scissor_enabled&>(record).enabled;
		if (on != m_scissor_enabled)
		{
			m_scissor_enabled = on;
			m_dynamic_dirty |= dirty_viewport;
		}
		break;
	}
	case gfx_op_color_mask:
		set_pipeline_field(gfx_graphics_pipeline_desc::f_color_mask, static_cast<const gfx_command_set_color_mask&>(record).value, 0,
			true);
		break;
	case gfx_op_clear_stencil:
		decode_clear(VK_IMAGE_ASPECT_STENCIL_BIT);
		break;
	case gfx_op_clear_depth:
		decode_clear(VK_IMAGE_ASPECT_DEPTH_BIT);
		break;
	case gfx_op_draw:
		decode_draw(static_cast<const gfx_command_draw&>(record));
		break;
	case gfx_op_draw_indexed:
		decode_draw_indexed(static_cast<const gfx_command_draw_indexed&>(record));
		break;
	case gfx_op_draw_indirect:
		decode_draw_indirect(static_cast<const gfx_command_draw_indirect&>(record), false);
		break;
	case gfx_op_draw_indexed_indirect:
		decode_draw_indirect(static_cast<const gfx_command_draw_indexed_indirect&>(record), true);
		break;
	case gfx_op_bind_descriptor_set:
		bind_descriptor_set(static_cast<const gfx_command_bind_descriptor_set&>(record).set);
		break;
	case gfx_op_dispatch:
	{
		const auto& r = static_cast<const gfx_command_dispatch&>(record);
		dispatch(r.x, r.y, r.z);
		break;
	}
	case gfx_op_dispatch_threads:
	{
		const auto& r = static_cast<const gfx_command_dispatch_threads&>(record);
		// The thread counts can only be turned into group counts with the local size of the bound
		// shader, so a compute shader must have been bound before this record.
		auto* shader = dynamic_cast<gfx_vk_compute_shader*>(m_shader);
		GFX_ASSERT_MSG(shader, "Can't dispatch with a non compute pipeline shader!");
		dispatch(GFX_vk_group_count(r.x, shader->m_local_size[0]), GFX_vk_group_count(r.y, shader->m_local_size[1]),
			GFX_vk_group_count(r.z, shader->m_local_size[2]));
		break;
	}
	case gfx_op_interrupt_render_pass:
		execute_interrupt_render_pass();
		break;
	case gfx_op_resume_render_pass:
		execute_resume_render_pass();
		break;
	case gfx_op_begin_debug_label:
		// Begin and end test the same device flag, so labels stay paired, and the extension's
		// functions are not called when debug names are off.
		if (device->m_debug_names)
		{
			VkDebugUtilsLabelEXT label{VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT};
			label.pLabelName = static_cast<const gfx_command_push_marker&>(record).label;
			vkCmdBeginDebugUtilsLabelEXT(m_command_buffer, &label);
		}
		break;
	case gfx_op_end_debug_label:
		if (device->m_debug_names)
			vkCmdEndDebugUtilsLabelEXT(m_command_buffer);
		break;
	default:
		// The point size (33), the unused codes and anything newer change nothing.
		break;
	}
}

void gfx_vk_command_buffer::decode_bind_vertices(const gfx_command_bind_vertices& record)
{
	if (!(record.format == m_vertex_format))
	{
		m_vertex_format = record.format;
		// A new vertex format and a new shader both put this marker back to -1, together with
		// asking for a new pipeline.
		m_vertex_layout_marker = -1;
		m_pipeline_dirty = true;
	}
	// The binding is stored before the early return, so that the mesh case in encode_command can
	// look at it and bind a buffer that was skipped here.
	m_vertex_binding = binding_of(record.vertices);
	if (!m_vertex_binding.bound())
		return;
	VkDeviceSize offset = m_vertex_binding.offset;
	vkCmdBindVertexBuffers(m_command_buffer, 0, 1, &m_vertex_binding.buffer, &offset);
}

void gfx_vk_command_buffer::decode_bind_indices(const gfx_memory_ref& ref, uint32_t type)
{
	GFX_ASSERT_MSG(type <= 1, "Unknown index type %u", type);
	const VkBuffer buffer = vk_buffer(ref);
	// Ranges of one buffer share one bind at offset 0; the offset becomes a first-index bias.
	if (buffer != m_index_binding.buffer || type != m_index_type)
	{
		// Only a change of buffer or index type records a bind. Moving to another range of the
		// same buffer costs no Vulkan command, just a new bias below.
		vkCmdBindIndexBuffer(m_command_buffer, buffer, 0, gfx_vk_index_type(type));
		++m_index_buffer_binds;
	}
	m_index_binding = binding_of(ref);
	m_index_binding.index_type = gfx_vk_index_type(type);
	m_index_type = type;
	// Converts the byte offset to whole indices: offset 600 gives 300 with 16-bit indices (type 1)
	// and 150 with 32-bit ones. The offset must be a multiple of the index size, since a remainder
	// is cut off. decode_draw_indexed adds the result to its first index.
	m_first_index_bias = uint32_t(ref.offset / (type == 1 ? 2 : 4));
}

void gfx_vk_command_buffer::decode_bind_instances(const gfx_memory_ref& ref)
{
	const gfx_vk_buffer_binding b = binding_of(ref);
	if (b.buffer == m_instance_binding.buffer && b.offset == m_instance_binding.offset &&
		b.size == m_instance_binding.size)
		return;
	// Instance data is not bound as a vertex buffer: a changed range marks the descriptors dirty,
	// so it reaches the shader through them.
	m_instance_binding = b;
	m_descriptors_dirty = true;
}

void gfx_vk_command_buffer::decode_bind_shader(const gfx_command_bind_shader& command)
{
	GFX_ASSERT_MSG(command.shader, "null shader was bound");
	if (command.shader == m_shader)
		return;
	m_shader = command.shader;
	m_vertex_layout_marker = -1;
	m_pipeline_dirty = true;
}

void gfx_vk_command_buffer::decode_begin_compute_pass(const gfx_command_begin_compute_pass& record)
{
	// Pending barriers are sent before anything of the pass is recorded, so they come ahead of its
	// first timestamp and dispatch.
	flush_barriers();
	m_pass_name = record.name.text;
	// The description is kept because decode_end_compute_pass needs its timestamp entries:
	// first_slot is written here and second_slot there.
	m_compute_desc = record.desc;
	will_begin_compute_pass(m_pass_name, m_compute_desc);
	m_in_compute_pass = true;
	for (uint32_t i = 0; i < m_compute_desc.timestamps.count; ++i)
	{
		const gfx_timestamp_entry& e = m_compute_desc.timestamps.entries[i];
		static_cast<gfx_vk_query*>(e.query)->write_timestamp(this, e.first_slot, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
	}
	invalidate_descriptor_bindings();
}

void gfx_vk_command_buffer::decode_end_compute_pass()
{
	m_pass_name.clear();
	invalidate_descriptor_bindings();
	for (uint32_t i = 0; i < m_compute_desc.timestamps.count; ++i)
	{
		const gfx_timestamp_entry& e = m_compute_desc.timestamps.entries[i];
		static_cast<gfx_vk_query*>(e.query)->write_timestamp(this, e.second_slot, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
	}
	// With the count at zero, a second end without a new begin writes no timestamps.
	m_compute_desc.timestamps.count = 0;
	m_in_compute_pass = false;
}

void gfx_vk_command_buffer::decode_begin_render_pass(const gfx_command_begin_render_pass& record)
{
	reset_render_pass(record.render_pass, record.framebuffer, record.desc);
	m_begin_desc = record.desc;
	will_begin_render_pass(record.name.text, m_begin_desc);
	auto* pass = static_cast<gfx_vk_render_pass*>(record.render_pass);
	m_depth_read_only = pass->get_desc().depth_read_only;
	// Nothing carried over from an earlier pass is relied on: forgetting the bound pipeline and
	// marking all state dirty makes the first draw set up everything again.
	m_bound_pipeline = VK_NULL_HANDLE;
	m_pipeline_dirty = true;
	m_dynamic_dirty = dirty_all;
	invalidate_descriptor_bindings();
	pass->begin_render_pass(this, static_cast<gfx_vk_framebuffer*>(record.framebuffer), gfx_vk_render_pass_phase(0),
		m_begin_desc);
	// Depth bias is sent as soon as it changes and has no part in the dirty handling of its own
	// record, so the current factors are repeated here for the new pass.
	vkCmdSetDepthBias(m_command_buffer, m_depth_bias_constant, 0.0f, m_depth_bias_slope);
	m_flip_y = pass->get_desc().y_direction == 1;
	// The flip is mirrored into the shared draw state for code that works from there;
	// leave_render_pass clears both copies.
	if (gfx_draw_state* ctx = GFX_get_draw_state())
		ctx->flip_y = m_flip_y;
	// Clearing the remembered range keeps decode_bind_instances from taking the first bind of this
	// pass for a repeat of one made in the last pass.
	m_instance_binding = gfx_vk_buffer_binding{};
	for (uint32_t i = 0; i < m_begin_desc.timestamps.count; ++i)
	{
		const gfx_timestamp_entry& e = m_begin_desc.timestamps.entries[i];
		auto* query = static_cast<gfx_vk_query*>(e.query);
		// Each entry has four slots. The first and third are written at the start of the pass; the
		// second and fourth follow in decode_end_render_pass.
		query->write_timestamp(this, e.first_slot, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT);
		query->write_timestamp(this, e.third_slot, VK_PIPELINE_STAGE_VERTEX_SHADER_BIT);
	}
}

void gfx_vk_command_buffer::decode_end_render_pass()
{
	// The closing timestamps are written before end_render_pass, while the pass is still open.
	for (uint32_t i = 0; i < m_begin_desc.timestamps.count; ++i)
	{
		const gfx_timestamp_entry& e = m_begin_desc.timestamps.entries[i];
		auto* query = static_cast<gfx_vk_query*>(e.query);
		query->write_timestamp(this, e.second_slot, VK_PIPELINE_STAGE_VERTEX_SHADER_BIT);
		query->write_timestamp(this, e.fourth_slot, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
	}
	// The probe, pass and framebuffer are fetched into locals first, because leave_render_pass
	// clears the pass and framebuffer members that the calls below still need.
	gfx_vk_depth_probe* probe = take_depth_probe();
	auto* pass = static_cast<gfx_vk_render_pass*>(m_render_pass);
	auto* framebuffer = static_cast<gfx_vk_framebuffer*>(m_framebuffer);
	leave_render_pass();
	// Without a pass there is nothing to end or capture, but the name and descriptor bindings are
	// still reset.
	if (pass)
	{
		pass->end_render_pass(this, framebuffer, m_begin_desc, true, probe, m_probe_x, m_probe_y, m_probe_slot);
		offer_render_pass_capture(pass->get_desc(), framebuffer);
	}
	m_pass_name.clear();
	invalidate_descriptor_bindings();
}

void gfx_vk_command_buffer::leave_render_pass()
{
	m_in_render_pass = false;
	m_flip_y = false;
	m_render_pass = nullptr;
	m_framebuffer = nullptr;
	if (gfx_draw_state* ctx = GFX_get_draw_state())
		ctx->flip_y = 0;
}

void gfx_vk_command_buffer::decode_execute_barriers(const gfx_command_execute_barriers& record)
{
	const gfx_barrier_data& data = record.data;
	if (!data.buffers.empty())
	{
		// A single global memory barrier stands for the whole buffer list; the entries are not
		// looked at one by one.
		VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
		barrier.srcAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
		barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
		encode_pipeline_barrier(VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, barrier);
	}
	for (const auto& [image, layout] : data.transitions)
		image->transfer_layout(this, layout, true);
	// On the async compute queue, compute reads ask for layout 6, the same as the storage lists
	// below; on other queues they ask for layout 1. An image in several lists gets its last
	// request from the later list, so the order of these loops matters.
	const gfx_texture_layout read_or_general = get_vk_queue() == get_vk_device()->get_vk_async_compute_queue() ? 6 : 1;
	for (gfx_bindable_image* image : data.compute_reads)
		image->transfer_layout(this, read_or_general, true);
	for (gfx_bindable_image* image : data.storage_read_writes)
		image->transfer_layout(this, 6, true);
	for (gfx_bindable_image* image : data.storage_writes)
		image->transfer_layout(this, 6, true);
	for (gfx_bindable_image* image : data.shader_reads)
		image->transfer_layout(this, 0, true);
	flush_barriers();
}

// Clears depth or stencil inside the open pass. vkCmdClearAttachments ignores viewport and scissor
// state, so both are worked into the rectangle by hand.
void gfx_vk_command_buffer::decode_clear(VkImageAspectFlags aspect)
{
	// No viewport yet means no area to clear against.
	if (m_viewports.empty())
		return;
	if (m_dynamic_dirty & dirty_viewport)
		sync_viewport();
	// Before any scissor record the render area stands in, so there is a rectangle to pass on.
	const gfx_rect scissor = m_scissors.empty() ? m_render_area : m_scissors.front();
	const gfx_rect r = GFX_vk_clear_rect(m_viewports.front(), m_render_area, m_scissor_enabled, scissor, m_flip_y);
	// Vulkan refuses an empty clear rectangle; there is nothing to clear anyway.
	if (r.width == 0 || r.height == 0)
		return;
	flush_barriers();
	// Value initialisation leaves the clear value at zero, so depth is cleared to 0.0 and stencil
	// to 0.
	VkClearAttachment attachment{};
	attachment.aspectMask = aspect;
	VkClearRect rect{};
	rect.rect = {{r.x, r.y}, {r.width, r.height}};
	rect.baseArrayLayer = 0;
	rect.layerCount = 1;
	vkCmdClearAttachments(m_command_buffer, 1, &attachment, 1, &rect);
}

void gfx_vk_command_buffer::decode_draw(const gfx_command_draw& record)
{
	gfx_vk_logical_device* device = get_vk_device();
	if (record.primitive == gfx_prim_quads || record.primitive == gfx_prim_triangle_fan)
	{
		// Vulkan has no quad list, and fans are not available everywhere, so both are redrawn as
		// triangles. A quads draw of 12 vertices from vertex 8 asks for 3 quads and becomes 18
		// indices with vertex offset 8.
		const gfx_vk_expanded_draw e = GFX_vk_expand_draw(record.primitive, record.vertex_count);
		if (e.index_count == 0)
			return;
		gfx_object_handle<gfx_buffer_static> indices = record.primitive == gfx_prim_quads
														   ? device->get_quads_index_buffer(e.items)
														   : device->get_trifan_index_buffer(e.items);
		bind_index_buffer(indices->fetch_ref());
		gfx_command_draw_indexed expanded{};
		expanded.opcode = gfx_op_draw_indexed;
		expanded.primitive = gfx_prim_triangles;
		expanded.first_index = 0;
		expanded.index_count = e.index_count;
		// The shared indices count from zero, so the draw's first vertex has to be added as the
		// vertex offset.
		expanded.vertex_offset = int32_t(record.first_vertex);
		expanded.instance_count = record.instance_count;
		expanded.first_instance = record.first_instance;
		// The expanded draw is a triangle list and goes to decode_draw_indexed, so it does not
		// come back here. That function also counts the draw, which is why this branch returns
		// without touching m_draw_count.
		encode_command(expanded, sizeof(expanded));
		return;
	}
	// prep_drawing has to come before the draw command, since tracked changes are only marked
	// dirty until then.
	prep_drawing(record.primitive, encode_checkpoint(this, record));
	vkCmdDraw(m_command_buffer, record.vertex_count, record.instance_count * viewport_multiplier(),
		record.first_vertex, record.first_instance);
	++m_draw_count;
}

void gfx_vk_command_buffer::decode_draw_indexed(const gfx_command_draw_indexed& record)
{
	prep_drawing(record.primitive, encode_checkpoint(this, record));
	// The bias makes up for the index buffer being bound at offset 0: with a bias of 300, a first
	// index of 6 reads from index 306.
	vkCmdDrawIndexed(m_command_buffer, record.index_count, record.instance_count * viewport_multiplier(),
		record.first_index + m_first_index_bias, record.vertex_offset, record.first_instance);
	++m_draw_count;
}

void gfx_vk_command_buffer::decode_draw_indirect(const gfx_command_draw_indirect& record, bool indexed)
{
	prep_drawing(record.primitive, encode_checkpoint(this, record, indexed));
	const uint32_t stride = indexed ? sizeof(VkDrawIndexedIndirectCommand) : sizeof(VkDrawIndirectCommand);
	// Records are tightly packed, 20 bytes each when indexed and 16 otherwise. Indexed record 3 of
	// a range at offset 256 starts at 256 + 3 * 20 = 316. Widening first_record before the
	// multiplication keeps the product in 64 bits.
	const VkDeviceSize offset = record.records.offset + VkDeviceSize(record.first_record) * stride;
	if (indexed)
		vkCmdDrawIndexedIndirect(m_command_buffer, vk_buffer(record.records), offset, record.record_count, stride);
	else
		vkCmdDrawIndirect(m_command_buffer, vk_buffer(record.records), offset, record.record_count, stride);
	// An indirect call adds one to the count, however many records it covers.
	++m_draw_count;
}
