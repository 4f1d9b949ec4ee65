// What the command buffer sends before a draw or a dispatch: the pipeline for the tracked state,
// the streamed per-draw sets, the descriptor sets that changed and the dynamic states that are
// out of date. Nothing goes out twice.
#include <array>
#include <cstring>

#include "core/gfx/gfx_draw_state.h"
#include "core/gfx/Vulkan/gfx_vk_checkpoint.h"
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_descriptor_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_descriptor_set_pool.h"
#include "core/gfx/Vulkan/gfx_vk_descriptor_utilities.h"
#include "core/gfx/Vulkan/gfx_vk_draw_state.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_pipeline_graphics.h"
#include "core/gfx/Vulkan/gfx_vk_pipeline_state.h"
#include "core/gfx/Vulkan/gfx_vk_shader.h"
#include "core/gfx/Vulkan/gfx_vk_shader_module.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_buffer_streaming.h"
#include "core/gfx/gfx_descriptor_set.h"
#include "core/gfx/gfx_immediate.h"
#include "core/types/UTL_stat.h"

namespace {

// These count recorded commands, not sets: one call that binds three sets adds 1.
UTL_stat s_bind_sets("gfx/vulkan/descriptors/bind_count/sets", UTL_stat_type(2), 0.0f);
UTL_stat s_bind_push("gfx/vulkan/descriptors/bind_count/push", UTL_stat_type(2), 0.0f);
UTL_stat s_bind_buffers("gfx/vulkan/descriptors/bind_count/buffers", UTL_stat_type(2), 0.0f);

// The per-draw data the core set's template reads, in this order.
struct core_data
{
	gfx_buffer* transform;
	gfx_buffer* immediates;
	gfx_buffer* environment;
	// Held by value, while the three buffers above are pointers that are tested for null before
	// their references are fetched.
	gfx_memory_ref instance;
};

// Both features are required, since without a geometry shader the viewport index and the layer are
// enabled separately.
bool viewport_index_output(gfx_vk_logical_device* device)
{
	return device->get_enabled_features12().shaderOutputViewportIndex && device->get_enabled_features12().shaderOutputLayer;
}

// Without a layout a set counts as having no dynamic offsets.
uint32_t dynamic_offset_count(const gfx_vk_descriptor_layout* layout, uint32_t set)
{
	return layout ? layout->get_desc().dynamic_binding_count[set] : 0;
}

} // namespace

// Marks the sets as not sent but keeps the pointers in m_bound_sets, so the next bind sends the
// same sets again without the caller rebinding them. Needed whenever the layout or the pipeline
// changes.
void gfx_vk_command_buffer::invalidate_descriptor_bindings()
{
	for (int64_t& g : m_bound_generations)
		g = -1;
	m_descriptors_dirty = true;
}

// Goes further than invalidating: the sets themselves are forgotten, so those a shader uses must
// be bound again before the next draw or dispatch.
void gfx_vk_command_buffer::reset_descriptor_bindings()
{
	for (gfx_vk_descriptor_set_wrapper*& set : m_bound_sets)
		set = nullptr;
	if (m_uses_descriptor_buffers)
		for (int i = 0; i < 4; ++i)
		{
			m_bound_buffer_sets[i] = nullptr;
			// bind_descriptor_buffers hands these addresses to its plan as the current state, so
			// the old ones must not survive a reset.
			m_descriptor_buffer_bindings[i].address = 0;
		}
	invalidate_descriptor_bindings();
}

// Only notes the set under its index; the Vulkan command is recorded later by
// bind_descriptor_sets. What m_handle points to depends on the mode: a descriptor-buffer record or
// a pool-backed wrapper. A null set leaves the earlier binding in place.
void gfx_vk_command_buffer::bind_descriptor_set(gfx_descriptor_set* set)
{
	if (m_uses_descriptor_buffers)
	{
		// A rewritten static set keeps its record but not its buffer: always sent again.
		auto* record = set ? reinterpret_cast<const gfx_vk_descriptor_buffer_wrapper*>(set->m_handle) : nullptr;
		if (!record || record->set_index >= 4)
			return;
		m_bound_buffer_sets[record->set_index] = record;
		m_bound_generations[record->set_index] = -1;
		return;
	}
	auto* wrapper = set ? reinterpret_cast<gfx_vk_descriptor_set_wrapper*>(set->m_handle) : nullptr;
	if (!wrapper || !wrapper->m_pool)
		return;
	const uint32_t index = wrapper->m_pool->get_set_index();
	// Binding the same wrapper again costs nothing. If its contents were rewritten meanwhile,
	// bind_descriptor_sets notices through m_generation, so no mark is needed here.
	if (index >= 4 || m_bound_sets[index] == wrapper)
		return;
	m_bound_sets[index] = wrapper;
	m_bound_generations[index] = -1;
}

// Sends the noted sets that differ from what the command buffer holds. A first loop looks for a
// difference and leaves early if there is none; otherwise the slots describe each set to the plan,
// which groups them into bind calls.
void gfx_vk_command_buffer::bind_descriptor_sets(VkPipelineBindPoint bind_point)
{
	if (!m_current_layout || m_set_count == 0)
		return;
	if (m_uses_descriptor_buffers)
	{
		bind_descriptor_buffers(bind_point);
		return;
	}
	// Nothing to bind while every set with a template is bound as it is now: the plan below would
	// make no call.
	bool changed = false;
	for (uint32_t i = m_first_set; i < m_set_count && !changed; ++i)
	{
		if (!m_templates[i])
		{
			// This layout does not use the set, so it is marked unbound and a later pipeline that
			// does use it sends it again.
			m_bound_generations[i] = -1;
			continue;
		}
		gfx_vk_descriptor_set_wrapper* wrapper = m_bound_sets[i];
		GFX_ASSERT_MSG(wrapper, "Descriptor set %u is used by the shader but was never bound", i);
		// Covers both kinds of change: a newly bound or invalidated set has -1 recorded, and a
		// rewritten one has moved on, say from the recorded 6 to 7.
		changed = wrapper->m_generation != m_bound_generations[i];
	}
	if (!changed)
		return;
	// Scratch lists keep their capacity: this runs before every draw.
	thread_local std::vector<gfx_vk_set_slot> slots;
	slots.clear();
	// Clearing first makes resize build fresh slots, so no offsets from the previous draw remain.
	// Slots are indexed by set number, and those below m_first_set stay at their defaults.
	slots.resize(m_set_count);
	for (uint32_t i = m_first_set; i < m_set_count; ++i)
	{
		gfx_vk_set_slot& slot = slots[i];
		slot.has_template = m_templates[i] != nullptr;
		if (!slot.has_template)
			continue;
		gfx_vk_descriptor_set_wrapper* wrapper = m_bound_sets[i];
		GFX_ASSERT_MSG(wrapper, "Descriptor set %u is used by the shader but was never bound", i);
		slot.set = wrapper->m_set;
		slot.generation = wrapper->m_generation;
		slot.bound_generation = m_bound_generations[i];
		// The layout decides how many offsets are read, so the wrapper's array must hold at least
		// that many.
		const uint32_t offsets = dynamic_offset_count(m_current_layout, i);
		if (offsets && wrapper->m_dynamic_offsets)
			slot.dynamic_offsets.assign(wrapper->m_dynamic_offsets, wrapper->m_dynamic_offsets + offsets);
	}
	const VkDescriptorSet empty = get_vk_device()->m_empty_descriptor_set;
	for (const gfx_vk_descriptor_bind& bind : GFX_vk_plan_descriptor_binds(slots, m_first_set, empty))
	{
		vkCmdBindDescriptorSets(m_command_buffer, bind_point, m_current_layout->get_pipeline_layout(), bind.first_set,
			uint32_t(bind.sets.size()), bind.sets.data(), uint32_t(bind.dynamic_offsets.size()),
			bind.dynamic_offsets.data());
		s_bind_sets.m_value += 1.0f;
	}
	// The slots carry the result back, so the next call compares against the generations the plan
	// left there.
	for (uint32_t i = m_first_set; i < m_set_count; ++i)
		m_bound_generations[i] = slots[i].bound_generation;
}

// Brings the transform block up to date, gathers the four core inputs and supplies them in one of
// two ways: pushed straight into the command buffer, or written to a streaming set that is only
// noted here. It must therefore run before bind_descriptor_sets, and after prep_drawing has chosen
// the templates and layout.
void gfx_vk_command_buffer::stream_core()
{
	// A thread without drawing state has no transform to stream.
	gfx_draw_state* ctx = GFX_get_draw_state();
	if (!ctx)
		return;
	// The flip is part of the transform block, so a change of direction has to count as a
	// transform change or the old block would stay in use.
	if (ctx->flip_y != uint8_t(m_flip_y))
	{
		ctx->flip_y = uint8_t(m_flip_y);
		ctx->flags |= gfx_draw_state::k_transform_changed;
	}
	const bool transform_changed = (ctx->flags & gfx_draw_state::k_transform_changed) != 0;
	gfx_constant_buffer_streaming* transform = ctx->transform_buffer();
	// A missing or invalid buffer is rebuilt even when no flag is set. The pointer is fetched
	// again for the core data below, because the sync may have replaced it.
	if (transform_changed || !transform || !transform->is_valid())
		ctx->sync_transform_block();
	if (transform_changed || (ctx->flags & gfx_draw_state::k_immediates_changed))
		m_descriptors_dirty = true;
	// Comes after the transform sync on purpose: prep_drawing clears the change flags even for a
	// shader without a core set, so returning earlier would lose the change for the next shader
	// that has one.
	if (!m_core_streaming)
		return;

	core_data data{};
	data.transform = ctx->transform_buffer();
	data.immediates = GFX_get_immediate_attributes();
	data.environment = ctx->environment_block();
	if (m_instance_binding.bound())
	{
		data.instance.buffer = reinterpret_cast<uint64_t>(m_instance_binding.buffer);
		data.instance.offset = m_instance_binding.offset;
		data.instance.size = m_instance_binding.size;
	}
	// Without instance data the descriptor names the device's "Empty" buffer: it may not name none.
	else if (gfx_buffer_static* empty = get_vk_device()->get_empty_buffer())
		data.instance = empty->fetch_ref();

	gfx_vk_descriptor_update_template* core_template = m_templates[m_core_set];
	if (m_current_layout->is_push_descriptor_set(uint32_t(m_core_set)))
	{
		// The memory references are compared, not the buffer pointers, so a buffer object that now
		// refers to other memory still counts as changed.
		const gfx_memory_ref refs[4] = {data.transform ? data.transform->fetch_ref() : gfx_memory_ref{},
			data.immediates ? data.immediates->fetch_ref() : gfx_memory_ref{},
			data.environment ? data.environment->fetch_ref() : gfx_memory_ref{}, data.instance};
		// Only the rebuilding of the slots is saved. They stay usable while both the template and
		// all four references match; a different template may lay out the same data differently.
		if (m_push_slots_template != core_template || std::memcmp(refs, m_push_slots_refs, sizeof refs) != 0)
		{
			core_template->write_descriptor_set_data_into_buffer(&data, m_push_slots.data(), false, nullptr, nullptr);
			m_push_slots_template = core_template;
			std::memcpy(m_push_slots_refs, refs, sizeof refs);
		}
		// Recorded for each draw, even when the slots were reused. With a pushed core set
		// m_first_set is 1, so bind_descriptor_sets starts after set 0.
		vkCmdPushDescriptorSetWithTemplateKHR(m_command_buffer, core_template->get_template(),
			m_current_layout->get_pipeline_layout(), uint32_t(m_core_set), m_push_slots.data());
		s_bind_push.m_value += 1.0f;
	}
	else
	{
		// Created at first use and then kept, so a command buffer that does not stream this way
		// does not pay for a set.
		if (!m_core_streaming_set)
			m_core_streaming_set = std::make_unique<gfx_descriptor_set_streaming>(get_vk_device(), get_queue());
		if (!core_template->can_reuse_descriptor_set(m_core_streaming_set.get(), &data))
			core_template->write_descriptor_set(m_core_streaming_set.get(), &data);
		// When the set was reused and is already noted, this returns at once; when it was
		// rewritten, the generation check does the rest.
		bind_descriptor_set(m_core_streaming_set.get());
	}
	m_descriptors_dirty = false;
}

// Fills the shader's texture set from m_textures, in the same way as the streamed core set.
// Nothing is bound when the module has no such set, its index falls outside 0 to 3, or the layout
// has no template for it.
void gfx_vk_command_buffer::stream_textures()
{
	auto* module = m_shader ? static_cast<gfx_shader_module*>(m_shader->m_module) : nullptr;
	if (!module || module->m_kind3_set < 0 || module->m_kind3_set >= 4)
		return;
	auto* texture_template = m_templates[module->m_kind3_set];
	if (!texture_template)
		return;
	if (!m_texture_streaming_set)
		m_texture_streaming_set = std::make_unique<gfx_descriptor_set_streaming>(get_vk_device(), get_queue());
	if (!texture_template->can_reuse_descriptor_set(m_texture_streaming_set.get(), m_textures.data()))
		texture_template->write_descriptor_set(m_texture_streaming_set.get(), m_textures.data());
	bind_descriptor_set(m_texture_streaming_set.get());
}

void gfx_vk_command_buffer::record_bound_sets(gfx_vk_draw_or_dispatch_checkpoint* checkpoint) const
{
	// A set still at -1 was not sent for this work and is recorded as null, so this has to run
	// after the sets are bound.
	for (uint32_t i = m_first_set; i < m_set_count && i < 4; ++i)
		checkpoint->set_descriptor_wrapper(m_bound_generations[i] == -1 ? nullptr : m_bound_sets[i], i,
			dynamic_offset_count(m_current_layout, i));
	if (m_core_set >= 0)
		checkpoint->set_push_descriptor_data(m_push_slots.data(), uint32_t(m_core_set));
}

// Brings the command buffer up to date for one draw, in order of dependence: the vertex format
// picks the layout and templates, these and the tracked state pick the pipeline, the streamed sets
// need the templates, and the dynamic states come last. checkpoint may be null.
void gfx_vk_command_buffer::prep_drawing(uint32_t primitive, gfx_vk_draw_checkpoint* checkpoint)
{
	typedef gfx_graphics_pipeline_desc D;
	flush_barriers();
	if (m_pipeline_desc.get(D::f_primitive_type) != primitive)
	{
		m_pipeline_desc.set(D::f_primitive_type, primitive);
		// The topology is part of the pipeline key and also a dynamic state, so both have to be
		// looked at again.
		m_dynamic_dirty |= dirty_topology;
		m_pipeline_dirty = true;
	}

	// The cast result is cached against the shader it came from, so draws that keep their shader
	// skip the dynamic_cast.
	if (m_shader != m_graphics_shader_of)
	{
		m_graphics_shader_of = m_shader;
		m_graphics_shader = dynamic_cast<gfx_vk_graphics_shader*>(m_shader);
	}
	gfx_vk_graphics_shader* shader = m_graphics_shader;
	GFX_ASSERT_MSG(shader, "Drawing needs a graphics shader");
	gfx_shader_module* module = shader->m_module;
	// A negative marker means that the variant for this shader and vertex format must be looked
	// up. Everything taken from the variant below stays valid until the marker is reset, as
	// dispatch does.
	const bool index_known = m_vertex_layout_marker >= 0;
	if (!index_known)
	{
		const int32_t index = shader->get_vertex_format_id(m_vertex_format.layout());
		if (index < 0)
		{
			// The module's callback gets the command buffer while its state is still intact,
			// before the abort.
			if (module->m_on_draw_failure)
				module->m_on_draw_failure(module, this);
			GFX_ABORT("Unsupported vertex format for shader");
		}
		m_vertex_layout_marker = index;
		const gfx_descriptor_set_pipeline_layout* layout = shader->get_pipeline_layout_desc(uint32_t(index));
		for (int i = 0; i < 4; ++i)
			m_templates[i] = static_cast<gfx_vk_descriptor_update_template*>(layout->m_templates[i].get());
		m_set_count = module->m_num_descriptor_sets;
		m_core_set = module->m_kind1_set;
		auto* vk_layout = dynamic_cast<gfx_vk_descriptor_layout*>(layout->m_layout.get());
		// A pushed core set is left out of the ordinary binds: with three sets in the module, only
		// sets 1 and 2 go through bind_descriptor_sets.
		m_first_set = m_core_set >= 0 && vk_layout && vk_layout->is_push_descriptor_set(uint32_t(m_core_set)) ? 1 : 0;
		m_core_streaming = m_core_set >= 0 && m_templates[m_core_set] != nullptr;
		if (vk_layout != m_current_layout)
		{
			// Sets sent under another pipeline layout cannot be counted on under this one, so they
			// are marked for sending again.
			invalidate_descriptor_bindings();
			m_current_layout = vk_layout;
		}
		m_current_pipeline_layout = layout;
		m_pipeline_dirty = true;
	}

	// A null m_bound_pipeline forces the lookup even when the tracked state has not changed.
	if (!index_known || m_pipeline_dirty || !m_bound_pipeline)
	{
		// Blending, culling and the vertex components are tracked outside m_pipeline_desc and are
		// merged in here, so a change to one of them needs m_pipeline_dirty as well.
		const gfx_graphics_pipeline_desc key = GFX_vk_draw_pipeline_key(m_pipeline_desc, m_blend_enabled,
			m_cull_enabled, m_vertex_format.components().value);
		gfx_vk_graphics_pipeline_set* set = shader->get_mappings()[size_t(m_vertex_layout_marker)].pipeline_set;
		VkPipeline pipeline = set->get_pipeline(key, m_rendering_pipeline_info);
		if (!pipeline)
		{
			if (module->m_on_draw_failure)
				module->m_on_draw_failure(module, this);
			GFX_ABORT("Pipeline must not be nullptr");
		}
		// Different tracked states may end in the same pipeline; then neither the pipeline nor the
		// sets are sent again.
		if (pipeline != m_bound_pipeline)
		{
			vkCmdBindPipeline(m_command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
			m_bound_pipeline = pipeline;
			invalidate_descriptor_bindings();
		}
		m_pipeline_dirty = false;
	}

	stream_core();
	// Cleared only now, because stream_core reads these flags to decide whether the transform
	// block must be rebuilt.
	if (gfx_draw_state* ctx = GFX_get_draw_state())
		ctx->flags &= ~(gfx_draw_state::k_initial | gfx_draw_state::k_transform_changed | gfx_draw_state::k_immediates_changed);
	stream_textures();
	bind_descriptor_sets(VK_PIPELINE_BIND_POINT_GRAPHICS);

	if (m_dynamic_dirty & dirty_viewport)
		sync_viewport();
	// Without extended dynamic state none of these commands is recorded and their dirty bits stay
	// set.
	if (get_vk_device()->m_extended_dynamic_state)
	{
		if (m_dynamic_dirty & dirty_topology)
		{
			vkCmdSetPrimitiveTopology(m_command_buffer, GFX_vk_primitive_topology(primitive));
			m_dynamic_dirty &= ~dirty_topology;
		}
		if (m_dynamic_dirty & dirty_depth)
			sync_depth_state();
		if (m_dynamic_dirty & dirty_stencil_op)
			sync_stencil_state();
	}
	if (m_dynamic_dirty & dirty_stencil_values)
	{
		// With the stencil test off the three values have no effect, so no commands are spent on
		// them.
		if (m_pipeline_desc.get(D::f_stencil_op) != gfx_stencil_none)
		{
			vkCmdSetStencilReference(m_command_buffer, VK_STENCIL_FACE_FRONT_AND_BACK, m_stencil_ref);
			vkCmdSetStencilCompareMask(m_command_buffer, VK_STENCIL_FACE_FRONT_AND_BACK, m_stencil_compare_mask);
			vkCmdSetStencilWriteMask(m_command_buffer, VK_STENCIL_FACE_FRONT_AND_BACK, m_stencil_write_mask);
		}
		m_dynamic_dirty &= ~dirty_stencil_values;
	}

	if (checkpoint)
	{
		// Taken after the binds above, so the checkpoint shows the sets this draw will use.
		record_bound_sets(checkpoint);
		checkpoint->set_shader(shader, uint32_t(m_vertex_layout_marker));
		checkpoint->set_pipeline_desc(GFX_vk_draw_pipeline_key(m_pipeline_desc, m_blend_enabled, m_cull_enabled,
			m_vertex_format.components().value));
		const auto ref = [](const gfx_vk_buffer_binding& b) {
			return gfx_memory_ref{reinterpret_cast<uint64_t>(b.buffer), b.size, b.offset, b.address};
		};
		checkpoint->set_mesh_data(ref(m_vertex_binding), ref(m_index_binding));
	}
}

// Converts the tracked viewports and scissors to plain values, lets GFX_vk_viewport_state apply
// the flip, the scissor switch and the device's viewport-index support, and sends the resulting
// lists.
void gfx_vk_command_buffer::sync_viewport()
{
	// Scratch lists keep their capacity: this runs before every draw that moved the viewport.
	thread_local std::vector<gfx_vk_tracked_viewport> viewports;
	thread_local std::vector<gfx_vk_tracked_scissor> scissors;
	viewports.clear();
	scissors.clear();
	for (const gfx_viewport& v : m_viewports)
		viewports.push_back({float(v.x), float(v.y), float(v.width), float(v.height), v.min_depth, v.max_depth});
	for (const gfx_rect& r : m_scissors)
		scissors.push_back({r.x, r.y, int32_t(r.width), int32_t(r.height)});
	const gfx_vk_viewport_state state = GFX_vk_viewport_state(viewports, scissors, m_scissor_enabled, m_flip_y,
		viewport_index_output(get_vk_device()));
	// Vulkan does not accept a count of zero, so an empty list sends nothing.
	if (!state.viewports.empty())
		vkCmdSetViewport(m_command_buffer, 0, uint32_t(state.viewports.size()), state.viewports.data());
	if (!state.scissors.empty())
		vkCmdSetScissor(m_command_buffer, 0, uint32_t(state.scissors.size()), state.scissors.data());
	m_dynamic_dirty &= ~dirty_viewport;
}

// The switch wins over the tracked face: with culling off, 0 is passed, while m_pipeline_desc
// keeps its face for when culling is turned on again.
void gfx_vk_command_buffer::sync_cull_face()
{
	m_dynamic_dirty &= ~dirty_cull;
	const uint32_t face = m_cull_enabled ? m_pipeline_desc.get(gfx_graphics_pipeline_desc::f_cull_face) : 0;
	vkCmdSetCullMode(m_command_buffer, GFX_vk_cull_mode_flags(face));
}

void gfx_vk_command_buffer::sync_depth_state()
{
	const uint32_t mode = m_pipeline_desc.get(gfx_graphics_pipeline_desc::f_depth_mode);
	vkCmdSetDepthTestEnable(m_command_buffer, mode != gfx_depth_none);
	// A read-only depth attachment turns off writes but not the test: test-and-write mode with
	// m_depth_read_only set gives test on, write off.
	vkCmdSetDepthWriteEnable(m_command_buffer, mode == gfx_depth_test_and_write && !m_depth_read_only);
	m_dynamic_dirty &= ~dirty_depth;
}

void gfx_vk_command_buffer::sync_stencil_state()
{
	m_dynamic_dirty &= ~dirty_stencil_op;
	const uint32_t op = m_pipeline_desc.get(gfx_graphics_pipeline_desc::f_stencil_op);
	vkCmdSetStencilTestEnable(m_command_buffer, op != gfx_stencil_none);
	// Each call names the faces it applies to, so front and back can get different operations.
	for (const gfx_vk_stencil_op_call& call : GFX_vk_dynamic_stencil_calls(op))
		vkCmdSetStencilOp(m_command_buffer, call.faces, call.fail, call.pass, call.depth_fail, call.compare);
}

// The buffer is bound at offset 0 and the reference's offset becomes an index bias instead, so
// ranges of one buffer share a single bind. With 4-byte indices, offset 256 gives a bias of 64.
// The offset must be a multiple of 4, since the division drops any remainder.
void gfx_vk_command_buffer::bind_index_buffer(const gfx_memory_ref& ref)
{
	const VkBuffer buffer = reinterpret_cast<VkBuffer>(ref.buffer);
	m_first_index_bias = uint32_t(ref.offset / 4);
	// Has to be worked out before the fields below are overwritten, or the buffer would always
	// look bound already. An index type of 0 stands for 32-bit indices here.
	const bool bound = m_index_binding.buffer == buffer && m_index_type == 0;
	// The reference is the binding, as for bound indices: a restored state finds its bias in it.
	m_index_binding.buffer = buffer;
	m_index_binding.offset = ref.offset;
	m_index_binding.size = ref.size;
	m_index_binding.address = ref.address;
	m_index_binding.index_type = VK_INDEX_TYPE_UINT32;
	m_index_type = 0;
	if (!bound)
		vkCmdBindIndexBuffer(m_command_buffer, buffer, 0, VK_INDEX_TYPE_UINT32);
}

// Prepares and records one compute dispatch. Unlike prep_drawing it streams neither the core set
// nor the textures, so the sets the shader uses must have been given to bind_descriptor_set
// beforehand.
void gfx_vk_command_buffer::dispatch(uint32_t x, uint32_t y, uint32_t z)
{
	flush_barriers();
	auto* vk_shader = dynamic_cast<gfx_vk_shader*>(m_shader);
	if (!vk_shader || vk_shader->get_type() != gfx_compute_pipeline)
		__gfx_assert_handler("vk_shader->get_type() == gfx_pipeline_type::compute_pipeline", __FILE__, __LINE__,
			"Can't dispatch with a non compute pipeline shader!");
	auto* shader = static_cast<gfx_vk_compute_shader*>(vk_shader);
	// A compute shader has no vertex format to choose by, so layout 0 is used.
	const gfx_descriptor_set_pipeline_layout* layout = shader->get_pipeline_layout_desc(0);
	auto* vk_layout = dynamic_cast<gfx_vk_descriptor_layout*>(layout->m_layout.get());
	if (vk_layout != m_current_layout)
	{
		invalidate_descriptor_bindings();
		m_current_layout = vk_layout;
		m_current_pipeline_layout = layout;
		// Forces the block below to run, so that the templates and set counts are reloaded even if
		// the pipeline handle is the one already bound.
		m_pipeline_dirty = true;
	}
	VkPipeline pipeline = shader->get_pipeline();
	GFX_ASSERT_MSG(pipeline, "Pipeline must not be nullptr");
	if (pipeline != m_bound_pipeline || m_pipeline_dirty)
	{
		vkCmdBindPipeline(m_command_buffer, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
		m_bound_pipeline = pipeline;
		// Clearing the flag loses nothing for graphics: the marker reset below makes the next draw
		// look up its pipeline, and m_bound_pipeline now names the compute one.
		m_pipeline_dirty = false;
		for (int i = 0; i < 4; ++i)
			m_templates[i] = static_cast<gfx_vk_descriptor_update_template*>(layout->m_templates[i].get());
		gfx_shader_module* module = shader->m_module;
		m_set_count = module->m_num_descriptor_sets;
		m_core_set = module->m_kind1_set;
		// Nothing is pushed for a dispatch, so the range starts at set 0 even if the preceding
		// draw had started at 1.
		m_first_set = 0;
		m_core_streaming = m_core_set >= 0 && m_templates[m_core_set] != nullptr;
		// The next draw looks its variant up again.
		m_vertex_layout_marker = -1;
		// Vulkan keeps descriptor bindings per bind point, so sets sent for graphics do not reach
		// compute and must be sent again.
		invalidate_descriptor_bindings();
	}
	bind_descriptor_sets(VK_PIPELINE_BIND_POINT_COMPUTE);
	if (m_detailed_checkpoints)
	{
		// Encoded ahead of the dispatch command, with the sets that were just bound.
		auto* checkpoint = m_checkpoint_allocator->encode_checkpoint<gfx_vk_dispatch_checkpoint>(x, y, z);
		record_bound_sets(checkpoint);
		checkpoint->set_shader(shader);
	}
	vkCmdDispatch(m_command_buffer, x, y, z);
	offer_dispatch_capture();
}

// The descriptor-buffer counterpart of bind_descriptor_sets: the plan decides which buffers to
// bind and which runs of sets need new offsets, and its results are copied back into the tracked
// state.
void gfx_vk_command_buffer::bind_descriptor_buffers(VkPipelineBindPoint bind_point)
{
	thread_local std::vector<gfx_vk_buffer_set_slot> slots;
	slots.clear();
	slots.resize(m_set_count);
	for (uint32_t i = m_first_set; i < m_set_count && i < 4; ++i)
	{
		gfx_vk_buffer_set_slot& slot = slots[i];
		const gfx_vk_descriptor_buffer_wrapper* record = m_bound_buffer_sets[i];
		slot.bound = record != nullptr;
		slot.used = m_templates[i] != nullptr;
		// Records have no generation to compare, so -1 alone says that a set must be sent.
		slot.stale = m_bound_generations[i] == -1;
		if (record)
		{
			slot.address = record->ref.address;
			slot.offset = record->ref.offset;
		}
	}
	uint64_t addresses[4];
	for (int i = 0; i < 4; ++i)
		addresses[i] = m_descriptor_buffer_bindings[i].address;
	const gfx_vk_descriptor_buffer_plan plan = GFX_vk_plan_descriptor_buffers(slots, m_first_set, addresses);
	// The plan works on a copy of the addresses. They have to be stored back before the bind
	// below, which reads m_descriptor_buffer_bindings directly.
	for (int i = 0; i < 4; ++i)
		m_descriptor_buffer_bindings[i].address = addresses[i];
	if (plan.bind_buffers)
		vkCmdBindDescriptorBuffersEXT(m_command_buffer, plan.buffer_count, m_descriptor_buffer_bindings);
	for (const gfx_vk_descriptor_offsets& run : plan.offsets)
	{
		// One call covers consecutive sets: a run with first_set 1 and two offsets sets the
		// offsets of sets 1 and 2.
		vkCmdSetDescriptorBufferOffsetsEXT(m_command_buffer, bind_point, m_current_layout->get_pipeline_layout(),
			run.first_set, uint32_t(run.offsets.size()), run.buffer_indices.data(), run.offsets.data());
		s_bind_buffers.m_value += 1.0f;
	}
	for (uint32_t i = m_first_set; i < m_set_count && i < 4; ++i)
	{
		m_descriptor_buffer_indices[i] = slots[i].buffer_index;
		m_descriptor_buffer_offsets[i] = slots[i].offset;
		// In this mode the value is only a flag: 0 for sent, -1 for still to be sent.
		m_bound_generations[i] = slots[i].stale ? -1 : 0;
	}
}
