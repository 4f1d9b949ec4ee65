/*
 * Puts a render target's interface over a gfx_vk_image: layout changes, clears and transitions are
 * forwarded to the image, and the attachment mirrors the resulting layout for code that sees only
 * the base class. Constructing an image attachment reserves no memory. allocate_storage creates
 * the image and then fill_in_object publishes its handle, view, size and layout, so those are
 * meaningful only afterwards. Anything the GPU may still use is destroyed through a callback that
 * waits for the queues.
 */
#include "core/gfx/Vulkan/gfx_vk_framebuffer_attachment.h"

#include <cstdlib>

#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_deferred.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_format_table.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_texture.h"
#include "core/gfx/Vulkan/gfx_vk_transfer.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_sampler.h"
#include "core/types/log.h"

gfx_vk_framebuffer_attachment::gfx_vk_framebuffer_attachment(gfx_vk_logical_device* device, std::string_view name,
	type_t type, const gfx_texture_desc& desc, const gfx_sampler_desc& sampler_desc)
	: gfx_framebuffer_attachment(device, name, desc, sampler_desc, gfx_memory_region_device), m_vk_device(device),
	  m_type(type), m_mip_count(GFX_vk_texture_mip_count(desc))
{
}

gfx_vk_framebuffer_attachment::~gfx_vk_framebuffer_attachment()
{
	// The handles are captured by value because the attachment no longer exists when the callback
	// runs.
	if (m_depth_view)
		GFX_perform_after_queue_idle(m_vk_device, [device = m_vk_device->get_device(), view = m_depth_view] {
			vkDestroyImageView(device, view, g_vk_allocation_callbacks);
		});
}

VkImageLayout gfx_vk_framebuffer_attachment::get_layout() const { return get_image_object()->get_layout(); }
VkImageView gfx_vk_framebuffer_attachment::get_image_view() const { return get_image_object()->get_view(); }

// Called through the image delegate interface, so that m_layout follows transitions made directly
// on the image.
void gfx_vk_framebuffer_attachment::image_did_change_layout(VkImageLayout layout) { m_layout = layout; }

void gfx_vk_framebuffer_attachment::perform_transition(gfx_vk_command_buffer* cb, const gfx_vk_layout_transition& t,
	gfx_vk_transition_discard discard)
{
	get_image_object()->perform_transition(cb, t, discard);
}

void gfx_vk_framebuffer_attachment::perform_subresource_transition(gfx_vk_command_buffer* cb,
	const gfx_vk_layout_subresource_transition& t, gfx_vk_transition_discard discard)
{
	get_image_object()->perform_subresource_transition(cb, t, discard);
}

void gfx_vk_framebuffer_attachment::assume_transition(VkImageLayout layout)
{
	get_image_object()->assume_transition(layout);
}

void gfx_vk_framebuffer_attachment::reset_to_undefined_layout() { get_image_object()->reset_to_undefined_layout(); }

void gfx_vk_framebuffer_attachment::transfer_layout(gfx_command_buffer* cb, gfx_texture_layout layout,
	bool keep_contents)
{
	gfx_vk_image* image = get_image_object();
	// Layout 7 is a request to forget the contents: the image is marked undefined, and neither the
	// command buffer nor keep_contents plays a part.
	if (layout == 7)
	{
		image->reset_to_undefined_layout();
		return;
	}
	gfx_vk_layout_transition t;
	// The same neutral layout maps to different Vulkan layouts for colour and depth, and the
	// current layout is passed along as an input to that choice.
	t.new_layout = GFX_vk_layout_for_texture_layout(layout, GFX_vk_is_depth_or_stencil_format(m_desc.format),
		image->get_layout());
	image->perform_transition(static_cast<gfx_vk_command_buffer*>(cb), t,
		keep_contents ? gfx_vk_transition_keep : gfx_vk_transition_discard_contents);
}

// The new layout equals the current one, so only the owning queue changes. Contents must be kept,
// as a discarding transition would make the transfer pointless.
void gfx_vk_framebuffer_attachment::transfer_queues(gfx_command_buffer* cb, gfx_vk_queue* source,
	gfx_vk_queue* destination)
{
	gfx_vk_image* image = get_image_object();
	gfx_vk_layout_transition t;
	t.new_layout = image->get_layout();
	t.source_queue = source;
	t.destination_queue = destination;
	image->perform_transition(static_cast<gfx_vk_command_buffer*>(cb), t, gfx_vk_transition_keep);
}

// For example, a sampled colour target reads in SHADER_READ_ONLY_OPTIMAL, while one without
// sampler or depth readback usage answers COLOR_ATTACHMENT_OPTIMAL.
VkImageLayout gfx_vk_framebuffer_attachment::get_read_layout() const
{
	const bool depth = GFX_vk_is_depth_or_stencil_format(m_desc.format);
	// Render targets without sampled usage (swapchain images among them) cannot take the
	// read-only shader layouts.
	if (!(m_desc.usage & (gfx_texusage_sampler | gfx_texusage_depth_readback)))
		return depth ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
	return depth ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
}

void gfx_vk_framebuffer_attachment::clear_image(gfx_vk_command_buffer* cb, float r, float g, float b, float a)
{
	gfx_vk_image* image = get_image_object();
	image->clear_image(cb, r, g, b, a, get_read_layout());
	// Taken from the image after the clear, so the mirrored layout is the one the image really
	// ended in.
	m_layout = image->get_layout();
}

gfx_object_handle<gfx_texture_view> gfx_vk_framebuffer_attachment::create_texture_view(gfx_render_surface_format format,
	gfx_channel_mapping mapping, uint32_t base_mip, uint32_t mip_count, uint32_t base_layer, uint32_t layer_count,
	bool array, gfx_texture_usage usage)
{
	// adopt takes over the reference the new view starts with, so no extra one is left behind.
	return gfx_object_handle<gfx_texture_view>::adopt(new gfx_vk_texture_view(m_vk_device, this, format, mapping,
		base_mip, mip_count, base_layer, layer_count, array, usage));
}

// Covers the whole image: all mips, all array layers and each aspect the format has.
VkImageSubresourceRange gfx_vk_framebuffer_attachment::get_subresource_range() const
{
	VkImageSubresourceRange range{};
	range.aspectMask = GFX_vk_aspect_for_format(m_desc.format);
	range.baseMipLevel = 0;
	range.levelCount = m_mip_count;
	range.baseArrayLayer = 0;
	range.layerCount = GFX_vk_array_layers(m_desc.type, m_desc.layers);
	return range;
}

void gfx_vk_framebuffer_attachment::build_sampler(const gfx_sampler_desc& sampler_desc)
{
	// A nonzero filter in either direction asks for more than nearest sampling, so the format must
	// support linear filtering. The assert handler is called directly in order to put the format's
	// name in the message.
	if (sampler_desc.min_filter != 0 || sampler_desc.mag_filter != 0)
	{
		const gfx_texture_format_info& format_info = GFX_vk_get_fmt_info(m_desc.format);
		if (!(format_info.capabilities & gfx_texcap_sampling_linear))
			__gfx_assert_handler("format_info.capabilities & gfx_texture_capability::sampling_linear", __FILE__,
				__LINE__, "Texture created with format %s and a linear sampler, but format doesn't support linear sampling",
				gfx_render_surface_format_to_str(m_desc.format));
	}
	m_sampler = m_vk_device->create_sampler(sampler_desc);
}

// Makes a view with the depth aspect alone, since a shader cannot sample depth and stencil through
// one combined view. Formats without depth get none, and a repeated call keeps the existing view
// instead of leaking it.
void gfx_vk_framebuffer_attachment::build_depth_view()
{
	if (!GFX_vk_is_depth_format(m_desc.format) || m_depth_view)
		return;
	gfx_vk_image* image = get_image_object();
	// The zero-initialised component mapping is Vulkan's identity swizzle.
	m_depth_view = GFX_vk_create_image_view(m_vk_device->get_device(), image->get_image(), VK_IMAGE_ASPECT_DEPTH_BIT,
		m_desc, VkComponentMapping{}, 0, GFX_vk_array_layers(m_desc.type, m_desc.layers), 0, m_mip_count);
	m_vk_device->set_object_name(m_depth_view, VK_OBJECT_TYPE_IMAGE_VIEW, (get_name() + "-depth-view").c_str());
}

void gfx_vk_framebuffer_attachment::make_available_for_consumption()
{
	// Swapchain images and targets that are not sampled are left as they are, so calling this on
	// any attachment is allowed.
	if (m_type == type_swapchain || !(m_desc.usage & gfx_texusage_sampler))
		return;
	// The encoding callback uses this, so a reference is held from here until the clear has been
	// recorded.
	retain();
	m_device->get_transfer_coordinator()->encode_transfers(gfx_transfer_execution_root,
		[this](gfx_transfer_encoder* encoder) {
			// The clear also moves the image into its read layout, which is what makes a later
			// sample valid.
			clear_image(static_cast<gfx_vk_transfer_encoder*>(encoder)->get_command_buffer(), 0, 0, 0, 0);
			release();
		});
}

// ---- gfx_vk_image_attachment ----

gfx_vk_image_attachment::gfx_vk_image_attachment(gfx_vk_logical_device* device, std::string_view name,
	VkImageLayout layout, const gfx_texture_desc& desc, const gfx_sampler_desc& sampler_desc)
	: gfx_vk_image_attachment(device, name, type_image, desc, sampler_desc)
{
	(void)layout;
}

// The image gets this attachment as its delegate, which the destructor has to undo. It has no
// memory until allocate_storage.
gfx_vk_image_attachment::gfx_vk_image_attachment(gfx_vk_logical_device* device, std::string_view name, type_t type,
	const gfx_texture_desc& desc, const gfx_sampler_desc& sampler_desc)
	: gfx_vk_framebuffer_attachment(device, name, type, desc, sampler_desc),
	  m_image_object(new gfx_vk_image(device, name, desc, this))
{
}

gfx_vk_image_attachment::~gfx_vk_image_attachment()
{
	// The image outlives the attachment until the queues are done, so the back pointer must be cut
	// first or a late layout change would call a destroyed object.
	m_image_object->set_delegate(nullptr);
	GFX_perform_after_queue_idle(m_vk_device, [image = m_image_object] { image->release(); });
}

bool gfx_vk_image_attachment::has_storage() const { return m_image_object->get_allocation() != nullptr; }

void* gfx_vk_image_attachment::get_shared_data()
{
	skyvane_log_write(LOG_ERROR, "GFX/VK", "Attachment %s has no shared data\n", get_name().c_str());
	abort();
}

uint64_t gfx_vk_image_attachment::get_size_requirement() const { return m_image_object->get_memory_size(); }

// With a group, the work may finish after this returns and the group is told through a
// continuation; without one, the attachment is ready on return unless creation failed.
void gfx_vk_image_attachment::allocate_storage(UTL_continuation_group* group)
{
	if (group)
	{
		// Keeps the attachment alive until the completion callback has run, in case its last owner
		// lets go meanwhile.
		retain();
		UTL_continuation done(group);
		m_image_object->create_image(m_desc.pool, UTL_make_continuation(ctx_inline, [this, done = std::move(done)]() mutable {
			// The image is published before the group is signalled, so whoever waits on the group
			// finds it filled in. After release the attachment may be gone, which is why done
			// lives in the callback and not in a member.
			fill_in_object();
			release();
			done.call();
		}));
		return;
	}
	if (m_image_object->create_image(m_desc.pool) != VK_SUCCESS)
	{
		// The memory controller's own failure path normally ends the program first.
		skyvane_log_write(LOG_ERROR, "GFX/VK", "Attachment %s got no memory\n", get_name().c_str());
		return;
	}
	fill_in_object();
}

// Needs a created image. The order counts at the end: the image's own view is stored first and
// then replaced when a depth view exists.
void gfx_vk_image_attachment::fill_in_object()
{
	set_size(m_image_object->get_memory_size());
	m_image_view = reinterpret_cast<void*>(m_image_object->get_view());
	m_layout = m_image_object->get_layout();
	gfx_bindable_image::m_image = reinterpret_cast<void*>(m_image_object->get_image());
	build_depth_view();
	// Sampling a depth-stencil attachment reads depth only.
	if (m_depth_view)
		m_image_view = reinterpret_cast<void*>(m_depth_view);
}

// A 64x64x16 3d texture becomes a 64x64 2d array of 16 layers with depth 1. A cube viewed one
// layer at a time becomes plain 2d, while a view of all 6 faces stays a cube.
gfx_texture_desc gfx_vk_image_attachment::render_view_desc(const gfx_texture_desc& desc, uint32_t layer_count)
{
	gfx_texture_desc view = desc;
	if (desc.type == gfx_texture_type_3d)
	{
		view.type = gfx_texture_type_2d_array;
		view.layers = uint32_t(desc.depth);
		view.depth = 1;
	}
	else if ((desc.type == gfx_texture_type_cube || desc.type == gfx_texture_type_cube_array) && layer_count == 1)
		view.type = gfx_texture_type_2d;
	return view;
}

// After that conversion, base_layer and layer_count select depth slices of a 3d image. Vulkan
// permits this only for images created as 2d-array compatible. The caller owns the view and must
// destroy it.
VkImageView gfx_vk_image_attachment::create_image_view(uint32_t base_layer, uint32_t layer_count, uint32_t base_mip,
	uint32_t mip_count)
{
	const gfx_texture_desc view = render_view_desc(m_desc, layer_count);
	return GFX_vk_create_image_view(m_vk_device->get_device(), m_image_object->get_image(), view, VkComponentMapping{},
		base_layer, layer_count, base_mip, mip_count);
}
