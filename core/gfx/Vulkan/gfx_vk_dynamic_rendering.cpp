// Rendering into the images of a gfx_rendering_info with dynamic rendering: the images move into
// attachment layouts before and into the shader-read layout after, with mip chains filled where
// asked. Also the interruption of a pass and its resumption.
#include "core/gfx/Vulkan/gfx_vk_dynamic_rendering.h"

#include <algorithm>
#include <limits>

#include "core/gfx/gfx_draw_state.h"
#include "core/gfx/Vulkan/gfx_vk_checkpoint.h"
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_depth_probe.h"
#include "core/gfx/Vulkan/gfx_vk_draw_state.h"
#include "core/gfx/Vulkan/gfx_vk_framebuffer.h"
#include "core/gfx/Vulkan/gfx_vk_framebuffer_attachment.h"
#include "core/gfx/Vulkan/gfx_vk_image.h"
#include "core/gfx/Vulkan/gfx_vk_query.h"
#include "core/gfx/Vulkan/gfx_vk_render_pass.h"
#include "core/gfx/Vulkan/gfx_vk_texture.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_framebuffer_attachment.h"
#include "core/gfx/gfx_texture.h"

namespace {

// Wraps Vulkan's dynamic rendering in two layers. The free functions work out the render area,
// describe the attachments and move the images between layouts; layout changes are batched and
// flushed outside the pass. The command buffer's methods add viewport and scissor state,
// timestamps, captures and depth probes around them, and drop the descriptor bindings at both
// ends. An interrupted pass either begins again through its render pass object or is closed early,
// with everything marked for sending again.
struct image_size
{
	uint32_t width, height, layers;
};

image_size size_of(gfx_bindable_image* image)
{
	const gfx_texture_desc& d = image->get_desc();
	// The depth slices of a 3D texture are not array layers, so it counts as one.
	uint32_t layers = d.type == gfx_texture_type_3d ? 1 : GFX_vk_array_layers(d.type, d.layers);
	// A view may cover only some of the layers, so its own count replaces the one from the
	// description.
	if (image->get_image_type() == gfx_image_type_texture_view)
		layers = static_cast<gfx_texture_view*>(image)->m_layer_count;
	return {uint32_t(d.width), uint32_t(d.height), layers};
}

// A texture without a current image, or an object that fails its cast, falls out of the switch and
// aborts, so neither reaches Vulkan as a null view.
VkImageView view_of(gfx_bindable_image* image)
{
	switch (image->get_image_type())
	{
	case gfx_image_type_texture:
		if (auto* texture = dynamic_cast<gfx_vk_texture*>(image))
			if (gfx_vk_image* current = texture->get_current_image())
				return current->get_view();
		break;
	case gfx_image_type_texture_view:
		if (auto* view = dynamic_cast<gfx_vk_texture_view*>(image))
			return view->get_view();
		break;
	case gfx_image_type_framebuffer_attachment:
		if (auto* attachment = dynamic_cast<gfx_vk_framebuffer_attachment*>(image))
			return attachment->get_image_view();
		break;
	}
	GFX_ABORT("Unknown image type");
}

VkClearValue color_clear(const gfx_clear_value& value)
{
	VkClearValue v{};
	for (int i = 0; i < 4; ++i)
		v.color.float32[i] = value.color[i];
	return v;
}

} // namespace

gfx_viewport GFX_vk_begin_rendering(gfx_vk_command_buffer* cb, const gfx_rendering_info& info,
	gfx_vk_render_pass_phase phase)
{
	const bool resume = phase == gfx_vk_render_pass_resume;
	// Starts at the largest value so that each attachment can only lower it. If it is still there
	// after the walk, no image was given. Resolve images are not counted.
	uint32_t width = std::numeric_limits<uint32_t>::max();
	uint32_t height = width, layers = width;
	auto lower = [&](gfx_bindable_image* image) {
		if (!image)
			return;
		const image_size s = size_of(image);
		width = std::min(width, s.width);
		height = std::min(height, s.height);
		layers = std::min(layers, s.layers);
	};
	for (const gfx_rendering_attachment& a : info.color)
		lower(a.image);
	lower(info.depth.image);
	lower(info.stencil.image);

	VkRenderingAttachmentInfo colors[gfx_max_color_attachments] = {};
	uint32_t color_count = 0;
	for (const gfx_rendering_attachment& a : info.color)
	{
		// Entries without an image are skipped and later ones move down: images in entries 0 and 2
		// become attachments 0 and 1.
		if (!a.image)
			continue;
		const gfx_vk_attachment_ops ops = GFX_vk_attachment_ops(a.load_action, a.store_action, resume);
		// Old contents matter only when they are loaded. A resumed pass turns a clear into a load,
		// so its transition keeps what has been drawn.
		const bool discard = ops.effective_load < 2;
		VkRenderingAttachmentInfo& out = colors[color_count++];
		out = {VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
		GFX_vk_transition_bindable_image_for_rendering(cb, a.image, discard, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
		out.imageView = view_of(a.image);
		out.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
		if (a.resolve_image)
		{
			GFX_vk_transition_bindable_image_for_rendering(cb, a.resolve_image, discard,
				VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
			out.resolveMode = VK_RESOLVE_MODE_AVERAGE_BIT;
			out.resolveImageView = view_of(a.resolve_image);
			out.resolveImageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
		}
		out.loadOp = ops.load;
		out.storeOp = ops.store;
		out.clearValue = color_clear(a.clear_value);
	}

	VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
	VkRenderingAttachmentInfo stencil{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
	if (info.depth.image)
	{
		const gfx_vk_attachment_ops ops = GFX_vk_attachment_ops(info.depth.load_action, info.depth.store_action, resume);
		depth.imageLayout = GFX_vk_image_layout_for_depth_stencil_attachment(info.depth_read_only, info.stencil_read_only);
		depth.clearValue = GFX_vk_depth_stencil_clear(info.depth.clear_value.depth, info.depth.clear_value.stencil);
		depth.loadOp = ops.load;
		// Only when both aspects are read-only is the store left out. NONE promises no write and
		// keeps the contents, whereas DONT_CARE would let them be lost.
		depth.storeOp = info.depth_read_only && info.stencil_read_only ? VK_ATTACHMENT_STORE_OP_NONE : ops.store;
		GFX_vk_transition_bindable_image_for_rendering(cb, info.depth.image, ops.effective_load < 2, depth.imageLayout);
		depth.imageView = view_of(info.depth.image);
	}
	if (info.stencil.image)
	{
		const gfx_vk_attachment_ops ops =
			GFX_vk_attachment_ops(info.stencil.load_action, info.stencil.store_action, resume);
		stencil.imageLayout = info.stencil_read_only ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL
													  : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
		stencil.clearValue = GFX_vk_depth_stencil_clear(info.stencil.clear_value.depth, info.stencil.clear_value.stencil);
		stencil.loadOp = ops.load;
		stencil.storeOp = info.stencil_read_only ? VK_ATTACHMENT_STORE_OP_NONE : ops.store;
		// An image shared with depth was already moved above. A second transition, with the
		// stencil's own load action and layout, could discard the depth contents or disagree with
		// the layout given for depth.
		if (info.stencil.image != info.depth.image)
			GFX_vk_transition_bindable_image_for_rendering(cb, info.stencil.image, ops.effective_load < 2,
				stencil.imageLayout);
		stencil.imageView = view_of(info.stencil.image);
	}

	// Without an attachment the sizes still hold their starting value, which is no usable render
	// area, so they become zero.
	if (width == std::numeric_limits<uint32_t>::max())
		width = height = layers = 0;
	VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
	rendering.renderArea = {{0, 0}, {width, height}};
	rendering.layerCount = layers;
	rendering.colorAttachmentCount = color_count;
	rendering.pColorAttachments = colors;
	rendering.pDepthAttachment = info.depth.image ? &depth : nullptr;
	rendering.pStencilAttachment = info.stencil.image ? &stencil : nullptr;
	// The transitions above are only batched. They must be recorded before rendering begins, as
	// the images have to be in their attachment layouts by then and such barriers are invalid
	// inside.
	cb->flush_barriers();
	vkCmdBeginRendering(cb->get_command_buffer(), &rendering);
	return gfx_viewport{0, 0, width, height, 0.0f, 1.0f};
}

void GFX_vk_end_rendering(gfx_vk_command_buffer* cb, const gfx_rendering_info& info)
{
	vkCmdEndRendering(cb->get_command_buffer());
	for (const gfx_rendering_attachment& a : info.color)
	{
		if (!a.image || !GFX_vk_store_leaves_for_sampling(a.store_action))
			continue;
		if (a.generate_mipmaps)
		{
			gfx_vk_image* image = GFX_vk_crack_open_bindable_image(a.image);
			GFX_ASSERT(image);
			const gfx_texture_desc& d = image->get_desc();
			// The mip copies are recorded straight into the command buffer, so barriers still
			// batched have to go ahead of them.
			cb->flush_barriers();
			GFX_vk_generate_mipmaps(image->get_image(), cb, uint32_t(d.width), uint32_t(d.height),
				GFX_vk_mip_levels(d), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
				d.type == gfx_texture_type_3d ? 1 : GFX_vk_array_layers(d.type, d.layers));
			// Mip generation changed the layout behind the image's own tracking. This brings the
			// record up to date, so that the transition below starts from the layout the image is
			// really in.
			image->assume_transition(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
		}
		GFX_vk_transition_bindable_image_for_rendering(cb, a.image, false, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
	}
	if (info.depth.image && GFX_vk_store_leaves_for_sampling(info.depth.store_action))
		GFX_vk_transition_bindable_image_for_rendering(cb, info.depth.image, false,
			VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
	cb->flush_barriers();
}

void gfx_vk_command_buffer::begin_rendering(const gfx_rendering_info& info, const char* name)
{
	flush_barriers();
	// The base class sets m_rendering_info, which the lines below read, so this call has to come
	// before them.
	gfx_command_buffer::begin_rendering(info, name);
	will_begin_rendering(name ? name : "", *m_rendering_info);
	m_pass_name = name ? name : "";
	const gfx_viewport viewport = GFX_vk_begin_rendering(this, *m_rendering_info, gfx_vk_render_pass_begin);
	m_viewports.assign(1, viewport);
	m_scissors.assign(1, gfx_rect{0, 0, viewport.width, viewport.height});
	m_render_area = gfx_rect{0, 0, viewport.width, viewport.height};
	vkCmdSetDepthBias(m_command_buffer, m_depth_bias_constant, 0.0f, m_depth_bias_slope);
	m_depth_read_only = info.depth_read_only;
	m_resumable = true;
	// Set before sync_viewport, which reads it to decide from which edge scissors are counted. The
	// current draw state, when there is one, gets the same value.
	m_flip_y = info.y_direction == 1;
	if (gfx_draw_state* ctx = GFX_get_draw_state())
		ctx->flip_y = uint8_t(m_flip_y);
	sync_viewport();
	m_instance_binding = gfx_vk_buffer_binding();
	for (uint32_t i = 0; i < m_rendering_info->timestamps.count; ++i)
	{
		// Only the first and third slots are written here; end_rendering fills the second and
		// fourth.
		const gfx_timestamp_entry& e = m_rendering_info->timestamps.entries[i];
		auto* query = static_cast<gfx_vk_query*>(e.query);
		query->write_timestamp(this, e.first_slot, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT);
		query->write_timestamp(this, e.third_slot, VK_PIPELINE_STAGE_VERTEX_SHADER_BIT);
	}
	invalidate_descriptor_bindings();
}

void gfx_vk_command_buffer::end_rendering()
{
	GFX_ASSERT_MSG(m_rendering_info, "Ending rendering that was not begun");
	for (uint32_t i = 0; i < m_rendering_info->timestamps.count; ++i)
	{
		const gfx_timestamp_entry& e = m_rendering_info->timestamps.entries[i];
		auto* query = static_cast<gfx_vk_query*>(e.query);
		query->write_timestamp(this, e.second_slot, VK_PIPELINE_STAGE_VERTEX_SHADER_BIT);
		query->write_timestamp(this, e.fourth_slot, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
	}
	// Fetched while the rendering info is still there, since the base class's end_rendering may
	// drop it. The depth probe needs the image after that.
	gfx_bindable_image* probed_depth = m_rendering_info->depth.image;
	GFX_vk_end_rendering(this, *m_rendering_info);
	offer_rendering_capture(*m_rendering_info);
	leave_render_pass();
	m_pass_name.clear();
	gfx_command_buffer::end_rendering();
	invalidate_descriptor_bindings();
	// An armed depth probe copies its block once rendering is over.
	if (gfx_vk_depth_probe* probe = take_depth_probe())
		probe->copy_at_end_of_pass(this, m_probe_x, m_probe_y, probed_depth, m_probe_slot);
}

void gfx_vk_command_buffer::execute_interrupt_render_pass()
{
	// Batched barriers stay batched: inside rendering they would be invalid.
	vkCmdEndRendering(m_command_buffer);
}

void gfx_vk_command_buffer::execute_resume_render_pass()
{
	// Both pointers are kept in locals because either path may change the members. The first path
	// writes them back once the pass has begun; the second still needs them after
	// leave_render_pass.
	auto* render_pass = static_cast<gfx_vk_render_pass*>(m_render_pass);
	auto* framebuffer = static_cast<gfx_vk_framebuffer*>(m_framebuffer);
	if (m_resumable)
	{
		// Only a render pass object knows how to begin again; rendering begun from a bare
		// rendering info cannot be resumed.
		GFX_ASSERT_MSG(render_pass, "Resuming a pass needs its render pass object");
		// The resume phase is what separates this from a fresh start: contents drawn before the
		// cut are to be kept, not cleared.
		render_pass->begin_render_pass(this, framebuffer, gfx_vk_render_pass_resume, m_begin_desc);
		m_render_pass = render_pass;
		m_framebuffer = framebuffer;
		m_in_render_pass = true;
		// State sent before the cut is not relied on. Everything is marked dirty and the
		// descriptor bindings are dropped before the sync sends state again.
		m_pipeline_dirty = true;
		m_dynamic_dirty = dirty_all;
		invalidate_descriptor_bindings();
		sync_state_with_command_buffer();
		// Crash reports go on from where the pass was cut.
		if (gfx_vk_checkpoint_allocator* checkpoints = get_checkpoint_allocator())
			checkpoints->repeat_last_checkpoint();
		return;
	}

	// The pass cannot go on: it ends here, and its own end later only pops its marker.
	reset_state_internal();
	m_pipeline_dirty = true;
	m_dynamic_dirty = dirty_all;
	invalidate_descriptor_bindings();
	// Taken here and passed on to end_render_pass, so the armed probe is served by this early end.
	gfx_vk_depth_probe* probe = take_depth_probe();
	leave_render_pass();
	if (render_pass)
	{
		// The interruption has already recorded vkCmdEndRendering, so this call finishes what is
		// left of the pass. A pass begun from a bare rendering info has no such object and skips
		// it.
		render_pass->end_render_pass(this, framebuffer, m_begin_desc, false, probe, m_probe_x, m_probe_y, m_probe_slot);
		offer_render_pass_capture(render_pass->get_desc(), framebuffer);
	}
	set_resumed(true);
}
