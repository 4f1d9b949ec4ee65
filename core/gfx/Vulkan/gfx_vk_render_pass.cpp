/*
 * Records Vulkan dynamic rendering for a pass description and moves the images it touches between
 * layouts. The constructor turns the description into attachment templates; begin_render_pass
 * copies them, fills in the views and clear values of the current layer and mip, batches the
 * layout barriers and starts rendering. A pass may be interrupted and begun again with the resume
 * phase, which loads what was stored and skips the image transitions. end_render_pass then
 * resolves, builds mipmaps, copies the depth probe and moves stored targets to their read layouts.
 * The image's tracked layout links these steps, so work that bypasses it must update it
 * afterwards.
 */
#include "core/gfx/Vulkan/gfx_vk_render_pass.h"

#include <algorithm>
#include <cstring>

#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_depth_probe.h"
#include "core/gfx/Vulkan/gfx_vk_framebuffer.h"
#include "core/gfx/Vulkan/gfx_vk_image.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_texture.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_texture.h"

namespace {

VkClearValue color_clear(const float (&rgba)[4])
{
	VkClearValue v{};
	std::memcpy(v.color.float32, rgba, sizeof(rgba));
	return v;
}

// Array layers as barriers count them: six per cube, and one for a 3d image whatever its depth.
uint32_t image_layers(const gfx_vk_image* image)
{
	const gfx_texture_desc& d = image->get_desc();
	return d.type == gfx_texture_type_3d ? 1 : GFX_vk_array_layers(d.type, d.layers);
}

uint32_t image_levels(const gfx_vk_image* image) { return GFX_vk_mip_levels(image->get_desc()); }

VkImageSubresourceRange whole(const gfx_vk_image* image)
{
	return {image->get_aspect(), 0, image_levels(image), 0, image_layers(image)};
}

// A barrier into cb's batch from the image's tracked layout; with discard the contents may go.
void transition(gfx_vk_command_buffer* cb, gfx_vk_image* image, const VkImageSubresourceRange& range,
	VkImageLayout layout, bool discard)
{
	// The old layout is a single value for the image, whatever part the range names, so that part
	// has to be in the tracked layout when the barrier runs.
	gfx_vk_layout_subresource_transition t;
	t.old_layout = image->get_layout();
	t.new_layout = layout;
	t.base_mip = range.baseMipLevel;
	t.mip_count = range.levelCount;
	t.base_layer = range.baseArrayLayer;
	t.layer_count = range.layerCount;
	image->perform_subresource_transition(cb, t,
		discard ? gfx_vk_transition_discard_contents : gfx_vk_transition_keep);
}

// Null when the framebuffer has no attachment at this index; begin_render_pass uses that to drop a
// resolve that has no target.
gfx_vk_image* attachment_image(gfx_vk_framebuffer* fb, int index)
{
	gfx_vk_framebuffer_attachment* a = fb->get_attachment(index);
	return a ? a->get_image_object() : nullptr;
}

// A negative layer counts as layer 0.
uint32_t begin_layer(const gfx_render_pass_begin_desc& begin) { return begin.layer < 0 ? 0u : uint32_t(begin.layer); }

// The views of the layer and mip level this use renders.
const gfx_vk_framebuffer::chain_entry& chain_entry_for(gfx_vk_framebuffer* fb,
	const gfx_render_pass_begin_desc& begin)
{
	// Chain entries are ordered by layer first, then by mip. With 4 mips rendered one at a time,
	// layer 2 and mip 1 give entry 2 * 4 + 1 = 9; when mips are not split the step is 1 and the
	// layer alone is the index. A framebuffer that splits neither uses entry 0.
	const bool one_mip = fb->renders_one_mip_at_a_time();
	const uint32_t mip_steps = one_mip ? fb->get_mip_count() : 1;
	const uint32_t layer_step = fb->renders_one_layer_at_a_time() ? begin_layer(begin) : 0;
	const uint32_t mip_step = one_mip ? begin.mip_level : 0;
	return fb->get_framebuffer_chain(layer_step * mip_steps + mip_step);
}

// How many levels and layers an image has, or a view sees.
struct image_extent
{
	uint32_t levels;
	uint32_t layers;
};

image_extent extent_of(gfx_bindable_image* image)
{
	// A view answers with its own counts, so for nested views the outer one is measured against
	// the view it looks at, not against the texture at the bottom.
	if (image->get_image_type() == gfx_image_type_texture_view)
	{
		auto* view = static_cast<gfx_texture_view*>(image);
		return {view->m_mip_count, view->m_layer_count};
	}
	const gfx_texture_desc& d = image->get_desc();
	return {GFX_vk_mip_levels(d), GFX_vk_array_layers(d.type, d.layers)};
}

// Discarding moves every level and layer of the viewed image: only a view that sees all of
// them, of an image with its whole mip chain, keeps that permission.
// The transition covers the whole texture, so a view that misses some of its levels must not let
// their contents be discarded.
bool view_covers_viewed(gfx_texture_view* view)
{
	// A view that starts at mip 1 or layer 1 fails at once, and so does a full view of a 256x256
	// image created with 5 levels, since its whole chain has 9.
	gfx_bindable_image* viewed = view->get_viewed_image();
	const image_extent full = extent_of(viewed);
	const gfx_texture_desc& d = viewed->get_desc();
	const uint32_t chain = gfx_texture_mip_count(d.width, d.height, d.depth);
	return view->m_base_mip == 0 && view->m_base_layer == 0 && view->m_layer_count >= full.layers &&
		view->m_mip_count >= full.levels && full.levels == chain;
}

}  // namespace

// The engine's numbering runs opposite to Vulkan's: 0 becomes DONT_CARE (2), 1 becomes CLEAR (1)
// and 2 becomes LOAD (0). The range check has to come first, because the unsigned subtraction
// would wrap for 3 and above.
VkAttachmentLoadOp GFX_vk_load_action_from_gfx(uint32_t action)
{
	if (action > 2)
		__gfx_abort_handler(__FILE__, __LINE__, "Unknown attachment load up");
	return VkAttachmentLoadOp(2 - action);
}

// Both 1 and 2 store the attachment. The difference matters in end_render_pass, where just the
// colour targets with store action 1 get mipmaps and the move to their read layout.
VkAttachmentStoreOp GFX_vk_store_action_from_gfx(uint32_t action)
{
	if (action > 2)
		__gfx_abort_handler(__FILE__, __LINE__, "Unknown attachment store op");
	return action == 0 ? VK_ATTACHMENT_STORE_OP_DONT_CARE : VK_ATTACHMENT_STORE_OP_STORE;
}

// Depth and stencil share one image but may differ in access, so the mixed cases need the layouts
// that keep one aspect writable while the other is read-only.
VkImageLayout GFX_vk_image_layout_for_depth_stencil_attachment(bool depth_read_only, bool stencil_read_only)
{
	if (depth_read_only && stencil_read_only)
		return VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
	if (depth_read_only)
		return VK_IMAGE_LAYOUT_DEPTH_READ_ONLY_STENCIL_ATTACHMENT_OPTIMAL;
	if (stencil_read_only)
		return VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_STENCIL_READ_ONLY_OPTIMAL;
	return VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
}

VkImageLayout GFX_vk_image_layout_from_load_action(uint32_t action, bool is_depth, bool depth_read_only,
	bool stencil_read_only)
{
	// Action 2 is load, the one case with contents to preserve. For clear and don't-care,
	// UNDEFINED lets the driver drop the old pixels.
	if (action != 2)
		return VK_IMAGE_LAYOUT_UNDEFINED;
	return is_depth ? GFX_vk_image_layout_for_depth_stencil_attachment(depth_read_only, stencil_read_only)
					: VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
}

// Fills levels 1 and up of layer 0 by blitting each level from the one before, then leaves the
// image in the shader-read layout. It works on the raw VkImage and cannot update the tracked
// layout, so the caller has to do that.
void GFX_vk_generate_mipmaps(VkImage image, gfx_vk_command_buffer* cb, uint32_t width, uint32_t height,
	uint32_t levels, VkImageLayout current_layout, uint32_t layers)
{
	VkCommandBuffer vk_cb = cb->get_command_buffer();
	auto barrier = [&](VkPipelineStageFlags src_stage, uint32_t base, uint32_t count, uint32_t layers,
					   VkImageLayout from, VkImageLayout to, VkAccessFlags src, VkAccessFlags dst) {
		VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
		b.srcAccessMask = src;
		b.dstAccessMask = dst;
		b.oldLayout = from;
		b.newLayout = to;
		b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
		b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
		b.image = image;
		b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, base, count, 0, layers};
		vkCmdPipelineBarrier(vk_cb, src_stage, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &b);
	};
	const VkAccessFlags rw = VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
	// The barriers here are recorded directly, so batched ones must go out first; otherwise a
	// pending transition of this image would land after the blits.
	cb->flush_barriers();
	// The first moves wait for every stage: level 0 was last written by whatever made it (a
	// render pass's colour output, say), and the other levels may still be sampled by earlier work.
	if (levels > 1)
		barrier(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 1, levels - 1, VK_REMAINING_ARRAY_LAYERS,
			VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, rw);
	// The blit loop expects level 0 in the transfer-destination layout, like the other levels, so
	// that one barrier shape fits each step. Unlike those levels its contents are kept, as
	// current_layout is given as the old layout.
	if (current_layout != VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL)
		barrier(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, VK_REMAINING_ARRAY_LAYERS, current_layout,
			VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_ACCESS_MEMORY_WRITE_BIT, rw);

	int32_t w = int32_t(width), h = int32_t(height);
	for (uint32_t i = 1; i < levels; ++i)
	{
		// Level i - 1 has just been written and becomes the source, while level i is still a
		// destination. The barrier also makes the previous blit's writes visible to this one.
		barrier(VK_PIPELINE_STAGE_TRANSFER_BIT, i - 1, 1, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
			VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, rw, rw);
		// Halving rounds down and stops at 1, so a 5x1 level is followed by 2x1 and then 1x1. A
		// zero extent would make the blit region empty.
		const int32_t nw = w >= 2 ? w / 2 : w;
		const int32_t nh = h >= 2 ? h / 2 : h;
		VkImageBlit blit{};
		blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, i - 1, 0, 1};
		blit.srcOffsets[1] = {w, h, 1};
		blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, i, 0, 1};
		blit.dstOffsets[1] = {nw, nh, 1};
		vkCmdBlitImage(vk_cb, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
			1, &blit, VK_FILTER_LINEAR);
		w = nw;
		h = nh;
	}
	// The last level was written but never read from, so it is still a destination. Moving it here
	// puts the whole chain of layer 0 in the source layout, which the single barrier b[0] below
	// names as its old layout.
	barrier(VK_PIPELINE_STAGE_TRANSFER_BIT, levels - 1, 1, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
		VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, rw, 0);
	if (levels > 0)
	{
		VkImageMemoryBarrier b[2] = {{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER}, {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER}};
		for (VkImageMemoryBarrier& one : b)
		{
			one.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
			one.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
			one.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
			one.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
			one.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
			one.image = image;
		}
		b[0].oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
		b[0].subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, levels, 0, 1};
		// Layers above 0 got no generated levels and are still where the first step put them; they
		// end where the tracked layout of the whole image says, as layer 0 does.
		b[1].oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
		b[1].subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, levels, 1, VK_REMAINING_ARRAY_LAYERS};
		// The second barrier is passed only when there are layers above 0; for a single-layer
		// image its range would start past the last layer.
		vkCmdPipelineBarrier(vk_cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr,
			0, nullptr, layers > 1 ? 2 : 1, b);
	}
}

gfx_vk_render_pass::gfx_vk_render_pass(gfx_vk_logical_device* device, std::string_view name,
	const gfx_render_pass_desc& desc)
	: gfx_render_pass(device, name, desc), m_sample_count(desc.sample_count)
{
	// Unused slots are squeezed out, and m_color_slot remembers where each attachment came from.
	// With formats in slots 0 and 2, attachments 0 and 1 are filled and m_color_slot[1] is 2.
	// Views and framebuffer attachments go by the packed index, clear colours and description
	// entries by the slot.
	for (uint32_t i = 0; i < gfx_max_color_attachments; ++i)
	{
		const gfx_render_pass_color_attachment& c = desc.color[i];
		if (c.format == gfx_render_surface_format::none)
			continue;
		VkRenderingAttachmentInfo& a = m_color_attachments[m_color_count];
		a = VkRenderingAttachmentInfo{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
		a.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
		a.loadOp = GFX_vk_load_action_from_gfx(c.load_action);
		a.storeOp = GFX_vk_store_action_from_gfx(uint32_t(c.store_action));
		if (m_sample_count >= 2 && c.resolve)
		{
			a.resolveMode = VK_RESOLVE_MODE_AVERAGE_BIT;
			a.resolveImageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
		}
		m_color_slot[m_color_count++] = uint8_t(i);
	}
	auto depth_like = [](uint32_t load, uint32_t store, bool read_only) {
		VkRenderingAttachmentInfo a{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
		a.imageLayout = read_only ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL
								  : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
		a.loadOp = GFX_vk_load_action_from_gfx(load);
		// STORE_OP_NONE tells the driver that the pass does not write the attachment, so its
		// contents stay valid; DONT_CARE would allow them to be lost.
		a.storeOp = read_only ? VK_ATTACHMENT_STORE_OP_NONE : GFX_vk_store_action_from_gfx(store);
		return a;
	};
	m_has_depth = GFX_vk_is_depth_format(desc.depth.format);
	m_has_stencil = GFX_vk_is_stencil_format(desc.depth.format);
	if (m_has_depth)
		m_depth_attachment = depth_like(desc.depth.load_action, desc.depth.store_action, desc.depth_read_only);
	if (m_has_stencil)
		m_stencil_attachment = depth_like(uint32_t(desc.depth.stencil_load_action),
			uint32_t(desc.depth.stencil_store_action), desc.stencil_read_only);
}

// The part of an image this use touches, for barriers. Without per-mip or per-layer rendering it
// runs from the begin level and layer to the end: level 2 of 5 gives 3 levels, layer 2 of 6 gives
// 4 layers. The counts are unsigned, so a begin level or layer past the end would wrap to a huge
// number.
VkImageSubresourceRange gfx_vk_render_pass::use_range(gfx_vk_framebuffer* fb,
	const gfx_render_pass_begin_desc& begin, const gfx_vk_image* image) const
{
	VkImageSubresourceRange r{};
	r.aspectMask = image->get_aspect();
	r.baseMipLevel = begin.mip_level;
	r.levelCount = fb->renders_one_mip_at_a_time() ? 1 : image_levels(image) - begin.mip_level;
	if (image->get_desc().type == gfx_texture_type_3d)
	{
		// Slices are not layers of their own to a barrier.
		r.baseArrayLayer = 0;
		r.layerCount = 1;
		return r;
	}
	const uint32_t layer = begin_layer(begin);
	r.baseArrayLayer = layer;
	r.layerCount = fb->renders_one_layer_at_a_time() ? 1 : image_layers(image) - layer;
	return r;
}

// Starts rendering, or restarts it after an interruption. Barriers are batched while the
// attachments are filled in and flushed before vkCmdBeginRendering, since layout transitions may
// not be recorded inside rendering.
void gfx_vk_render_pass::begin_render_pass(gfx_vk_command_buffer* cb, gfx_vk_framebuffer* fb,
	gfx_vk_render_pass_phase phase, const gfx_render_pass_begin_desc& begin)
{
	const bool resume = phase == gfx_vk_render_pass_resume;
	const uint32_t layer = begin_layer(begin);
	const gfx_vk_framebuffer::chain_entry& views = chain_entry_for(fb, begin);
	// Copies on this stack: two threads may begin the same pass at once.
	VkRenderingAttachmentInfo colors[gfx_max_color_attachments];
	std::copy(m_color_attachments, m_color_attachments + m_color_count, colors);
	VkRenderingAttachmentInfo depth = m_depth_attachment;
	VkRenderingAttachmentInfo stencil = m_stencil_attachment;

	GFX_ASSERT_MSG(views.color_views.size() >= m_color_count, "Framebuffer has fewer colour attachments than the pass");
	for (uint32_t k = 0; k < m_color_count; ++k)
	{
		VkRenderingAttachmentInfo& a = colors[k];
		const uint32_t slot = m_color_slot[k];
		a.clearValue = color_clear(begin.clear_colors[slot]);
		a.imageView = views.color_views[k];
		if (a.resolveMode != VK_RESOLVE_MODE_NONE)
		{
			// Resolve targets are looked up by packed index, offset by k_resolve_index. When the
			// rendering resolve is dropped here for a resumable pass, end_render_pass does the job
			// with vkCmdResolveImage.
			gfx_vk_image* target = attachment_image(fb, gfx_vk_framebuffer::k_resolve_index + int(k));
			// A resumable pass may be interrupted, and nothing resolves into a missing target.
			if ((m_sample_count > 1 && begin.mode != 0) || !target || k >= views.resolve_views.size())
			{
				a.resolveMode = VK_RESOLVE_MODE_NONE;
				a.resolveImageView = VK_NULL_HANDLE;
			}
			else
			{
				a.resolveImageView = views.resolve_views[k];
				// The rendering resolve writes the target whole, in the attachment layout.
				if (!resume)
					transition(cb, target, use_range(fb, begin, target), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
						true);
			}
		}
		if (resume)
		{
			// An interruption ends rendering, so the pixels drawn before it survive only if they
			// were stored. Loading them back below is pointless with any other store operation.
			if (a.storeOp != VK_ATTACHMENT_STORE_OP_STORE)
				__gfx_assert_handler("m_color_attachments[i].storeOp == VK_ATTACHMENT_STORE_OP_STORE", __FILE__,
					__LINE__, "Attachment store operation must be STORE for bridge support");
			a.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
			continue;
		}
		gfx_vk_image* image = attachment_image(fb, int(k));
		// Contents may go unless the attachment is loaded, since a clear or don't-care pass never
		// looks at them.
		transition(cb, image, use_range(fb, begin, image), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
			a.loadOp != VK_ATTACHMENT_LOAD_OP_LOAD);
	}

	gfx_vk_image* ds = nullptr;
	if (m_has_depth || m_has_stencil)
	{
		ds = attachment_image(fb, gfx_vk_framebuffer::k_depth_index);
		GFX_ASSERT_MSG(ds, "Framebuffer has no depth-stencil attachment for the pass");
	}
	auto depth_range = [&] {
		VkImageSubresourceRange r = whole(ds);
		// A depth image with several layers follows the layer being rendered, but a single-layer
		// one is shared by the layers and keeps its base at 0. Rendering layer 3 with it would
		// otherwise name a layer it does not have.
		if (fb->renders_one_layer_at_a_time() && r.layerCount > 1)
		{
			r.baseArrayLayer = layer;
			r.layerCount = 1;
		}
		return r;
	};
	if (m_has_depth)
	{
		// The clear depth is flipped, so a caller's 1.0 clears to 0.0 and 0.0 clears to 1.0. The
		// stencil attachment below gets the same pair.
		depth.clearValue.depthStencil = {1.0f - begin.clear_depth, begin.clear_stencil};
		depth.imageView = views.depth_view;
		if (resume)
			depth.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
		else
			transition(cb, ds, depth_range(), depth.imageLayout, depth.loadOp != VK_ATTACHMENT_LOAD_OP_LOAD);
	}
	if (m_has_stencil)
	{
		stencil.clearValue.depthStencil = {1.0f - begin.clear_depth, begin.clear_stencil};
		stencil.imageView = views.depth_view;
		// With depth present the branch above has already moved the image, both aspects being in
		// one range; a second transition is needed only for a stencil-only format.
		if (resume)
			stencil.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
		else if (!m_has_depth)
			transition(cb, ds, depth_range(), stencil.imageLayout, stencil.loadOp != VK_ATTACHMENT_LOAD_OP_LOAD);
	}
	if (resume)
	{
		VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
		barrier.srcAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
		barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
		cb->encode_pipeline_barrier(VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, barrier);
	}
	cb->flush_barriers();

	VkRenderingInfo info{VK_STRUCTURE_TYPE_RENDERING_INFO};
	info.renderArea.extent = {begin.width, begin.height};
	// One layer when the framebuffer has a view per layer, since the chosen view already selects
	// it; otherwise the views span the layers and rendering covers them together.
	info.layerCount = fb->renders_one_layer_at_a_time() ? 1 : fb->get_layer_count();
	info.colorAttachmentCount = m_color_count;
	info.pColorAttachments = colors;
	info.pDepthAttachment = m_has_depth ? &depth : nullptr;
	info.pStencilAttachment = m_has_stencil ? &stencil : nullptr;
	vkCmdBeginRendering(cb->get_command_buffer(), &info);
}

// Ends rendering without resolving or changing a layout. A later resume records no image
// transitions, so work done in between has to leave the attachments in their attachment layouts.
void gfx_vk_render_pass::interrupt_render_pass(gfx_vk_command_buffer* cb)
{
	vkCmdEndRendering(cb->get_command_buffer());
}

void gfx_vk_render_pass::end_render_pass(gfx_vk_command_buffer* cb, gfx_vk_framebuffer* fb,
	const gfx_render_pass_begin_desc& begin, bool end_rendering, gfx_depth_probe* probe, int32_t probe_x,
	int32_t probe_y, uint32_t probe_slot)
{
	VkCommandBuffer vk_cb = cb->get_command_buffer();
	// The resolves, blits and image barriers below must be recorded outside rendering, so a caller
	// that passes false must already have ended it, as interrupt_render_pass does.
	if (end_rendering)
		vkCmdEndRendering(vk_cb);

	// Targets are collected first and their mipmaps built after the flush below, when the resolves
	// that write level 0 have been recorded.
	gfx_vk_image* mip_targets[gfx_max_color_attachments];
	uint32_t mip_count = 0;
	for (uint32_t i = 0; i < m_color_count; ++i)
	{
		const gfx_render_pass_color_attachment& entry = m_desc.color[m_color_slot[i]];
		gfx_vk_image* color = attachment_image(fb, int(i));
		gfx_vk_image* target = fb->get_color_target(int(i))->get_image_object();
		// Without a resolve attachment there is nothing to resolve into.
		if (m_sample_count > 1 && entry.resolve && target != color)
		{
			transition(cb, color, whole(color), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, false);
			// Forgetting the layout makes the next barrier start from UNDEFINED, so the old
			// contents are not preserved although the transition itself asks to keep them.
			target->reset_to_undefined_layout();
			transition(cb, target, whole(target), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, false);
			// The resolve is recorded directly, so both layout changes have to reach the command
			// buffer before it.
			cb->flush_barriers();
			VkImageResolve region{};
			region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
			region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
			region.extent = {uint32_t(target->get_desc().width), uint32_t(target->get_desc().height), 1};
			vkCmdResolveImage(vk_cb, color->get_image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target->get_image(),
				VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
		}
		if (entry.store_action == 1 && entry.mipmap)
			mip_targets[mip_count++] = target;
	}

	if (m_has_depth && m_desc.depth.store_action != 0)
	{
		gfx_vk_image* ds = attachment_image(fb, gfx_vk_framebuffer::k_depth_index);
		VkImageSubresourceRange r = use_range(fb, begin, ds);
		// A single-layer depth image may serve a pass on a higher layer. For layer 3, use_range
		// would start at layer 3, so the range is set to level 0 and layer 0 instead.
		if (image_layers(ds) == 1)
			r = {ds->get_aspect(), 0, 1, 0, 1};
		transition(cb, ds, r, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, false);
	}
	cb->flush_barriers();

	for (uint32_t i = 0; i < mip_count; ++i)
	{
		gfx_vk_image* t = mip_targets[i];
		// Rendering or the resolve left level 0 where the tracked layout says.
		GFX_vk_generate_mipmaps(t->get_image(), cb, uint32_t(t->get_desc().width), uint32_t(t->get_desc().height),
			image_levels(t), t->get_layout(), image_layers(t));
		// The mipmap code recorded its own barriers, so the tracked layout is brought up to date
		// here. Otherwise the final transition below would start from a layout the image has
		// already left.
		t->assume_transition(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
	}

	// A single-sample depth attachment is copied directly, a multisampled one resolved first; the
	// grab leaves the image in the layout it found.
	if (probe && m_has_depth)
		if (gfx_vk_framebuffer_attachment* depth = fb->get_attachment(gfx_vk_framebuffer::k_depth_index))
			static_cast<gfx_vk_depth_probe*>(probe)->copy_at_end_of_pass(cb, probe_x, probe_y, depth, probe_slot);

	// The move to the read layouts comes last, after the resolve and mipmap steps have left each
	// target in a layout the tracker knows. Targets with another store action stay where they are.
	for (uint32_t i = 0; i < m_color_count; ++i)
	{
		const gfx_render_pass_color_attachment& entry = m_desc.color[m_color_slot[i]];
		if (entry.store_action != 1)
			continue;
		gfx_vk_framebuffer_attachment* attachment = fb->get_color_target(int(i));
		gfx_vk_image* target = attachment->get_image_object();
		// A target that cannot be sampled stays in its attachment layout: the shader-read layout
		// needs sampled usage.
		transition(cb, target, use_range(fb, begin, target), attachment->get_read_layout(), false);
	}
	cb->flush_barriers();
}

// Follows views down to the texture or framebuffer attachment that owns the storage, then batches
// a transition of the whole image; the barrier takes effect once the command buffer's batch is
// flushed. A null image, at the start or behind a view, ends in the abort below.
void GFX_vk_transition_bindable_image_for_rendering(gfx_vk_command_buffer* cb, gfx_bindable_image* image,
	bool may_discard, VkImageLayout layout)
{
	while (image && image->get_image_type() == gfx_image_type_texture_view)
	{
		auto* view = static_cast<gfx_texture_view*>(image);
		// Permission to discard, once lost, is not regained: one partial view anywhere in the
		// chain is enough to keep the contents.
		if (!view_covers_viewed(view))
			may_discard = false;
		image = view->get_viewed_image();
	}
	gfx_vk_image* target = nullptr;
	if (image && image->get_image_type() == gfx_image_type_texture)
	{
		auto* texture = dynamic_cast<gfx_vk_texture*>(image);
		if (!texture)
			GFX_ABORT("Unsupported image type");
		target = texture->get_current_image();
	}
	else if (image && image->get_image_type() == gfx_image_type_framebuffer_attachment)
	{
		auto* attachment = dynamic_cast<gfx_vk_framebuffer_attachment*>(image);
		if (!attachment)
			GFX_ABORT("Unsupported image type");
		target = attachment->get_image_object();
	}
	else
		GFX_ABORT("Unsupported image type");
	GFX_ASSERT_MSG(target, "Image has no storage to render into");
	transition(cb, target, whole(target), layout, may_discard);
}
