/*
 * Turns tracked state into the values and call lists for the command buffer to send; no Vulkan
 * command is recorded here. The two descriptor planners also write into the slots and addresses
 * passed to them, so that the next plan holds only what changed since. Their caller must therefore
 * send the whole plan, or those records no longer match what is bound.
 */
#include "core/gfx/Vulkan/gfx_vk_draw_state.h"

#include <algorithm>

#include "core/gfx/gfx_assert.h"

gfx_graphics_pipeline_desc GFX_vk_draw_pipeline_key(gfx_graphics_pipeline_desc desc, bool blend_enabled,
	bool cull_enabled, uint32_t component_word)
{
	if (!blend_enabled)
		desc.set(gfx_graphics_pipeline_desc::f_blend_mode, 0);
	if (!cull_enabled)
		desc.set(gfx_graphics_pipeline_desc::f_cull_face, 0);
	// The low half keeps the state fields and the component word replaces whatever the high half
	// held.
	desc.value = (desc.value & 0xFFFFFFFFull) | (uint64_t(component_word) << 32);
	return desc;
}

gfx_vk_viewport_state GFX_vk_viewport_state(const std::vector<gfx_vk_tracked_viewport>& viewports,
	const std::vector<gfx_vk_tracked_scissor>& scissors, bool scissor_enabled, bool flip_y,
	bool viewport_index_output)
{
	gfx_vk_viewport_state out;
	for (const gfx_vk_tracked_viewport& v : viewports)
	{
		// The origin moves to the opposite edge along with the negative height: y 0 and height 720
		// become y 720 and height -720.
		out.viewports.push_back({v.x, v.y + v.h, v.w, -v.h, v.min_depth, v.max_depth});
		// Vulkan has no switch for the scissor test, so a disabled scissor becomes a rectangle as
		// large as the viewport, unflipped.
		if (!scissor_enabled)
			out.scissors.push_back({{int32_t(v.x), int32_t(v.y)}, {uint32_t(v.w), uint32_t(v.h)}});
	}
	if (scissor_enabled)
		for (size_t i = 0; i < scissors.size(); ++i)
		{
			const gfx_vk_tracked_scissor& s = scissors[i];
			const float height = i < viewports.size() ? viewports[i].h : 0.0f;
			// Counts y from the other edge: in a viewport 720 high, y 100 and height 200 give 720
			// - 100 - 200 = 420.
			const int32_t y = flip_y ? s.y : int32_t(height) - s.y - s.h;
			out.scissors.push_back({{s.x, y}, {uint32_t(s.w), uint32_t(s.h)}});
		}
	if (out.viewports.size() == 1 && viewport_index_output)
	{
		out.viewports.push_back(out.viewports[0]);
		// One scissor is copied to make two, and a longer list is cut to two.
		if (!out.scissors.empty())
			out.scissors.resize(2, out.scissors[0]);
	}
	return out;
}

std::vector<gfx_vk_descriptor_bind> GFX_vk_plan_descriptor_binds(std::vector<gfx_vk_set_slot>& slots,
	uint32_t first_set, VkDescriptorSet empty_set)
{
	std::vector<gfx_vk_descriptor_bind> calls;
	bool open = false;
	bool open_has_offsets = false;
	gfx_vk_descriptor_bind run;
	std::vector<VkDescriptorSet> pending;  // sets between the run's last changed set and now
	auto close = [&] {
		if (open)
			calls.push_back(run);
		open = false;
		open_has_offsets = false;
		run = gfx_vk_descriptor_bind();
		pending.clear();
	};
	for (uint32_t i = first_set; i < slots.size(); ++i)
	{
		gfx_vk_set_slot& slot = slots[i];
		if (!slot.has_template)
		{
			// Forgets what was bound, so the set is planned again once a layout uses this slot.
			slot.bound_generation = -1;
			if (open)
				pending.push_back(empty_set);
			continue;
		}
		const bool has_offsets = !slot.dynamic_offsets.empty();
		// A second set with offsets ends the run, whether it changed or not.
		if (has_offsets && open_has_offsets)
			close();
		if (slot.generation == slot.bound_generation)
		{
			if (open)
				pending.push_back(slot.set);
			continue;
		}
		if (!open)
		{
			open = true;
			run.first_set = i;
		}
		// Unchanged sets join only when a changed one follows. With sets 0 and 2 changed and 1 and
		// 3 not, one call binds 0 to 2 and set 3 is left out.
		run.sets.insert(run.sets.end(), pending.begin(), pending.end());
		pending.clear();
		run.sets.push_back(slot.set);
		slot.bound_generation = slot.generation;
		if (has_offsets)
		{
			run.dynamic_offsets = slot.dynamic_offsets;
			open_has_offsets = true;
		}
	}
	close();
	return calls;
}

std::vector<gfx_vk_stencil_op_call> GFX_vk_dynamic_stencil_calls(uint32_t stencil_op)
{
	const VkStencilFaceFlags both = VK_STENCIL_FACE_FRONT_AND_BACK;
	const VkStencilOp K = VK_STENCIL_OP_KEEP, R = VK_STENCIL_OP_REPLACE;
	switch (stencil_op)
	{
	case 0: return {{both, K, K, K, VK_COMPARE_OP_NEVER}};
	case 1: return {{both, R, R, K, VK_COMPARE_OP_ALWAYS}};
	case 2: return {{both, K, R, K, VK_COMPARE_OP_ALWAYS}};
	case 3: return {{both, K, K, R, VK_COMPARE_OP_ALWAYS}};
	case 4: return {{both, K, K, VK_STENCIL_OP_ZERO, VK_COMPARE_OP_ALWAYS}};
	// Front and back faces count in opposite directions on depth failure, which takes two calls.
	case 5:
		return {{VK_STENCIL_FACE_FRONT_BIT, K, K, VK_STENCIL_OP_DECREMENT_AND_WRAP, VK_COMPARE_OP_ALWAYS},
			{VK_STENCIL_FACE_BACK_BIT, K, K, VK_STENCIL_OP_INCREMENT_AND_WRAP, VK_COMPARE_OP_ALWAYS}};
	case 6: return {{both, K, K, K, VK_COMPARE_OP_LESS}};
	case 7: return {{both, K, K, K, VK_COMPARE_OP_EQUAL}};
	case 8: return {{both, K, K, K, VK_COMPARE_OP_NOT_EQUAL}};
	default: GFX_ABORT("Unhandled stencil op");
	}
}

gfx_vk_attachment_ops GFX_vk_attachment_ops(uint32_t load_action, uint32_t store_action, bool resume)
{
	const uint32_t load = resume && load_action == 1 ? 2 : load_action;
	if (load > 2)
		GFX_ABORT("Unknown attachment load up");
	if (store_action > 2)
		GFX_ABORT("Unknown attachment store op");
	gfx_vk_attachment_ops ops;
	ops.effective_load = load;
	// Vulkan numbers these the other way round: 2 becomes LOAD (0), 1 stays CLEAR (1) and 0
	// becomes DONT_CARE (2). The range check above keeps the subtraction from wrapping.
	ops.load = VkAttachmentLoadOp(2 - load);
	ops.store = store_action == 0 ? VK_ATTACHMENT_STORE_OP_DONT_CARE : VK_ATTACHMENT_STORE_OP_STORE;
	return ops;
}

VkClearValue GFX_vk_depth_stencil_clear(float depth, uint8_t stencil)
{
	VkClearValue v{};
	v.depthStencil.depth = 1.0f - depth;
	v.depthStencil.stencil = stencil;
	return v;
}

VkExtent2D GFX_vk_rendering_extent(const std::vector<VkExtent2D>& attachments)
{
	if (attachments.empty())
		return {0, 0};
	VkExtent2D e = attachments[0];
	for (const VkExtent2D& a : attachments)
	{
		e.width = std::min(e.width, a.width);
		e.height = std::min(e.height, a.height);
	}
	return e;
}

gfx_vk_descriptor_buffer_plan GFX_vk_plan_descriptor_buffers(std::vector<gfx_vk_buffer_set_slot>& slots,
	uint32_t first_set, uint64_t (&addresses)[4])
{
	gfx_vk_descriptor_buffer_plan plan;
	for (uint32_t i = first_set; i < slots.size(); ++i)
	{
		gfx_vk_buffer_set_slot& slot = slots[i];
		if (!slot.bound)
			continue;
		uint32_t index = 0;
		while (index < plan.buffer_count && addresses[index] != slot.address)
			++index;
		if (index == plan.buffer_count)
		{
			GFX_ASSERT(index < 4);
			++plan.buffer_count;
			// Indices follow the order of first use. If A and B were bound and only B is met now,
			// B gets index 0 and the buffers are bound again.
			if (addresses[index] != slot.address)
			{
				addresses[index] = slot.address;
				plan.bind_buffers = true;
			}
		}
		slot.buffer_index = index;
	}

	// A second pass is needed because the last slot may still set bind_buffers, which makes even
	// runs without a stale set go out.
	gfx_vk_descriptor_offsets run;
	bool run_stale = false;
	auto close = [&] {
		if (!run.offsets.empty() && (run_stale || plan.bind_buffers))
			plan.offsets.push_back(run);
		run = gfx_vk_descriptor_offsets();
		run_stale = false;
	};
	for (uint32_t i = first_set; i < slots.size(); ++i)
	{
		gfx_vk_buffer_set_slot& slot = slots[i];
		if (!slot.bound || !slot.used)
		{
			// Offsets are sent for consecutive sets, so a gap ends the run.
			close();
			continue;
		}
		if (run.offsets.empty())
			run.first_set = i;
		run.buffer_indices.push_back(slot.buffer_index);
		run.offsets.push_back(slot.offset);
		run_stale |= slot.stale;
		slot.stale = false;
	}
	close();
	return plan;
}
