/*
 * Keeps a texture's Vulkan images and publishes the handle, view and layout of the current one in
 * plain fields. Storage comes from allocate_storage or from an upload, where begin_image_transfer,
 * set_image and end_image_transfer must follow in that order; the upload fills an image that isn't
 * current, and the texture switches to it once the copy is visible. m_busy marks an upload or
 * clear in flight and holds off streaming updates and defragmentation. Texture views share the
 * viewed image and build a new VkImageView when its handle has changed. Work that finishes later
 * holds a reference to its texture.
 */
#include "core/gfx/Vulkan/gfx_vk_texture.h"

#include <algorithm>

#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_deferred.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_format_table.h"
#include "core/gfx/Vulkan/gfx_vk_framebuffer_attachment.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_memory_defragmenter.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/gfx/Vulkan/gfx_vk_transfer.h"
#include "core/gfx/gfx_assert.h"
#include "core/thread/UTL_runloop.h"
#include "core/types/log.h"

// The current layout matters just for layout 1, where an image already in GENERAL stays there
// instead of moving to the read layout. transfer_layout deals with layout 7 before it calls this;
// here it would fall to UNDEFINED like other unlisted values.
VkImageLayout GFX_vk_layout_for_texture_layout(gfx_texture_layout layout, bool depth_or_stencil, VkImageLayout current)
{
	const VkImageLayout read =
		depth_or_stencil ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
	switch (layout)
	{
	case 0:
		return read;
	case 1:
		return current == VK_IMAGE_LAYOUT_GENERAL ? VK_IMAGE_LAYOUT_GENERAL : read;
	case 2:
		return depth_or_stencil ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL
								: VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
	case 3:
		return VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
	case 4:
		return VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
	case 5:
		return VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
	case 6:
		return VK_IMAGE_LAYOUT_GENERAL;
	default:
		return VK_IMAGE_LAYOUT_UNDEFINED;
	}
}

namespace {

// Takes one byte of a channel mapping. 0 falls to identity, so a mapping of 0 leaves the channels
// alone. Mind the order: 1 selects one and 2 selects zero.
VkComponentSwizzle swizzle(uint32_t selector)
{
	switch (selector)
	{
	case 1:
		return VK_COMPONENT_SWIZZLE_ONE;
	case 2:
		return VK_COMPONENT_SWIZZLE_ZERO;
	case 3:
		return VK_COMPONENT_SWIZZLE_R;
	case 4:
		return VK_COMPONENT_SWIZZLE_G;
	case 5:
		return VK_COMPONENT_SWIZZLE_B;
	case 6:
		return VK_COMPONENT_SWIZZLE_A;
	default:
		return VK_COMPONENT_SWIZZLE_IDENTITY;
	}
}

// The texture's published layout word: an image is published only once it has a layout.
void check_published_layout(uint32_t layout)
{
	if (layout == VK_IMAGE_LAYOUT_UNDEFINED) [[unlikely]]
		__gfx_assert_handler("m_extra != VK_IMAGE_LAYOUT_UNDEFINED", __FILE__, __LINE__,
			"Image must not be in the undefiend layout");
}

}  // namespace

// Follows a view down to what it views, through views of views too. The result is null for a
// texture without an image yet, for an object of another class than its type suggests and for
// unlisted types, so callers have to check it.
gfx_vk_image* GFX_vk_resolve_bindable_image(gfx_bindable_image* image)
{
	switch (image->get_image_type())
	{
	case gfx_image_type_texture:
		if (auto* texture = dynamic_cast<gfx_vk_texture*>(image))
			return texture->get_current_image();
		return nullptr;
	case gfx_image_type_texture_view:
		return GFX_vk_resolve_bindable_image(static_cast<gfx_texture_view*>(image)->get_viewed_image());
	case gfx_image_type_framebuffer_attachment:
		if (auto* attachment = dynamic_cast<gfx_vk_framebuffer_attachment*>(image))
			return attachment->get_image_object();
		return nullptr;
	}
	return nullptr;
}

// The lowest byte drives red and the highest alpha: 0x06050403 gives R, G, B, A, and 0x01030303
// spreads red over the three colours with alpha one. For alpha8 the mapping is ignored in favour
// of the format's default.
VkComponentMapping GFX_vk_component_mapping(gfx_channel_mapping mapping, gfx_render_surface_format format)
{
	if (format == gfx_render_surface_format::alpha8)
		return GFX_vk_default_component_mapping(format);
	return {swizzle(mapping & 0xFF), swizzle((mapping >> 8) & 0xFF), swizzle((mapping >> 16) & 0xFF),
		swizzle((mapping >> 24) & 0xFF)};
}

// Counts the halvings of the longer side down to 1: 256 by 64 gives 9 levels, and 1000 gives 10,
// as odd sizes round down. A size of 0 counts as 1, so the result is at least 1.
uint32_t GFX_vk_texture_mip_count(const gfx_texture_desc& desc)
{
	if (!desc.mipmapped)
		return 1;
	uint32_t side = uint32_t(std::max(std::max(desc.width, desc.height), 1));
	uint32_t count = 1;
	while (side > 1)
	{
		side >>= 1;
		++count;
	}
	return count;
}

// ---- gfx_vk_texture ----

gfx_vk_texture::gfx_vk_texture(gfx_vk_logical_device* device, std::string_view name, gfx_memory_resource* parent,
	const gfx_texture_desc& desc, const gfx_sampler_desc& sampler_desc)
	: gfx_texture(device, name, parent, desc, sampler_desc, gfx_memory_region_device), m_vk_device(device)
{
	m_vk_format = GFX_vk_get_fmt_info(m_desc.format).get_vk_format();
	m_mip_count = GFX_vk_texture_mip_count(m_desc);
	if (m_desc.usage & gfx_texusage_sampler)
	{
		if (gfx_object_handle<gfx_sampler> sampler = device->create_sampler(sampler_desc))
			m_sampler = std::move(sampler);
	}
	// Decided once here and read by register_with_pool: streaming textures, those from a pool
	// other than 0 and those on a device with sparse bindings stay out of the resource pool.
	m_may_register = !(m_desc.usage & gfx_texusage_streaming) && m_desc.pool == 0 && !device->has_sparse_bindings();
}

gfx_vk_texture::gfx_vk_texture(gfx_vk_logical_device* device, std::string_view name, gfx_memory_resource* parent,
	const gfx_texture_desc& desc, const gfx_sampler_desc& sampler_desc, VkDeviceMemory memory, uint64_t offset)
	: gfx_vk_texture(device, name, parent, desc, sampler_desc)
{
	// The image sits in memory that the caller provides, so registration is ruled out before
	// fill_in_object would do it.
	m_may_register = false;
	const VkImageCreateInfo info = gfx_vk_image::build_image_create_info(m_desc, device);
	VkImage image = VK_NULL_HANDLE;
	GFX_VK_CHECK(vkCreateImage(device->get_device(), &info, g_vk_allocation_callbacks, &image));
	GFX_VK_CHECK(vkBindImageMemory(device->get_device(), image, memory, offset));
	auto* wrapped = new gfx_vk_image(device, get_name(), m_desc, this, image, VK_NULL_HANDLE,
		VK_IMAGE_LAYOUT_UNDEFINED, true);
	// fill_in_object copies the view handle into the texture, so the view has to exist first.
	wrapped->create_image_view();
	fill_in_object(wrapped, false);
}

gfx_vk_texture::~gfx_vk_texture()
{
	for (gfx_vk_image* image : m_images)
	{
		// release drops just this reference. An image still held elsewhere lives on and must not
		// call back into a destroyed texture.
		image->set_delegate(nullptr);
		image->release();
	}
	m_images.clear();
	m_transfer_buffer.reset();
	m_sampler.reset();
}

// A registered texture is handed to the resource pool, and false stops the deletion for now. With
// m_registered cleared, the next attempt gets past this step, so the pool is given the texture
// just once.
bool gfx_vk_texture::will_delete()
{
	if (!gfx_texture::will_delete())
		return false;
	if (!m_registered)
		return true;
	m_registered = false;
	m_vk_device->get_resource_pool()->register_texture_for_deletion(this);
	return false;
}

bool gfx_vk_texture::has_storage() const { return !m_images.empty() && m_image != nullptr; }

gfx_vk_image* gfx_vk_texture::get_current_image() const
{
	return m_current_image < m_images.size() ? m_images[m_current_image] : nullptr;
}

gfx_vk_image* gfx_vk_texture::make_image() { return new gfx_vk_image(m_vk_device, get_name(), m_desc, this); }

// Images are only appended until the destructor, so a returned slot stays valid for lambdas that
// run later.
unsigned gfx_vk_texture::add_image(gfx_vk_image* image)
{
	m_images.push_back(image);
	set_size(m_size + image->get_memory_size());
	return unsigned(m_images.size() - 1);
}

// These fields are plain copies, so this must run again whenever the image's handle or view
// changes, or users would bind the old ones.
void gfx_vk_texture::publish(const gfx_vk_image* image)
{
	m_image = reinterpret_cast<void*>(image->get_image());
	m_image_view = reinterpret_cast<void*>(image->get_view());
	m_layout = image->get_layout();
}

void gfx_vk_texture::allocate_storage(bool clear, UTL_continuation_group* group)
{
	gfx_vk_image* image = make_image();
	if (group)
	{
		// Creation may end after this call returns, so the texture is retained and done keeps the
		// group waiting. done is called after release and needs nothing from the texture, which
		// may be gone by then.
		retain();
		UTL_continuation done(group);
		image->create_image(m_desc.pool,
			UTL_make_continuation(ctx_inline, [this, image, clear, done = std::move(done)]() mutable {
				fill_in_object(image, clear);
				release();
				done.call();
			}));
		return;
	}
	if (image->create_image(m_desc.pool) != VK_SUCCESS)
	{
		// The memory controller's own failure path normally ends the program first.
		skyvane_log_write(LOG_ERROR, "GFX/VK", "Texture %s got no memory\n", get_name().c_str());
		image->release();
		return;
	}
	fill_in_object(image, clear);
}

void gfx_vk_texture::fill_in_object(gfx_vk_image* image, bool clear)
{
	const unsigned slot = add_image(image);
	// A new image has no contents yet, so it is published with an undefined layout, and the check
	// made after uploads is left out here.
	image->reset_to_undefined_layout();
	publish(image);
	// Set before the clear is encoded, as clear_image works on the current image.
	m_current_image = slot;
	if (clear && (m_desc.usage & gfx_texusage_sampler))
	{
		retain();
		m_device->get_transfer_coordinator()->encode_transfers(gfx_transfer_execution_root,
			[this](gfx_transfer_encoder* encoder) {
				clear_image(static_cast<gfx_vk_transfer_encoder*>(encoder)->get_command_buffer(), 0, 0, 0, 0);
				release();
			});
	}
	if (is_signalled())
		return;
	signal();
	register_with_pool();
}

void gfx_vk_texture::register_with_pool()
{
	if (!m_may_register || m_registered)
		return;
	m_registered = true;
	m_vk_device->get_resource_pool()->register_texture(this);
}

void gfx_vk_texture::transfer_layout(gfx_command_buffer* cb, gfx_texture_layout layout, bool keep_contents)
{
	// Layout 7 gives the contents up: no barrier is recorded, and the next transition starts from
	// an undefined layout.
	if (layout == 7)
	{
		// Nothing to abandon before the first image exists.
		if (gfx_vk_image* image = get_current_image())
			image->reset_to_undefined_layout();
		return;
	}
	if (m_images.empty())
	{
		skyvane_log_write(LOG_ERROR, "GFX/VK", "Texture %s has no storage but got asked for a layout transition\n",
			get_name().c_str());
		GFX_ASSERT(!m_images.empty());
	}
	GFX_ASSERT(m_current_image < m_images.size());
	gfx_vk_image* image = m_images[m_current_image];
	GFX_ASSERT(image);
	gfx_vk_layout_subresource_transition t;
	t.old_layout = image->get_layout();
	t.new_layout = GFX_vk_layout_for_texture_layout(layout, GFX_vk_is_depth_or_stencil_format(m_desc.format),
		image->get_layout());
	image->perform_subresource_transition(static_cast<gfx_vk_command_buffer*>(cb), t,
		keep_contents ? gfx_vk_transition_keep : gfx_vk_transition_discard_contents);
	m_layout = image->get_layout();
}

void gfx_vk_texture::perform_subresource_transition(gfx_vk_command_buffer* cb,
	const gfx_vk_layout_subresource_transition& t, gfx_vk_transition_discard discard)
{
	gfx_vk_image* image = get_current_image();
	GFX_ASSERT(image);
	image->perform_subresource_transition(cb, t, discard);
}

void gfx_vk_texture::assume_transition(VkImageLayout layout)
{
	gfx_vk_image* image = get_current_image();
	GFX_ASSERT(image);
	image->assume_transition(layout);
}

// Old and new layout are the same, so only queue ownership moves. For exclusive images Vulkan
// needs a release on the source queue and a matching acquire on the destination, while one call
// records into one command buffer.
void gfx_vk_texture::transfer_queues(gfx_command_buffer* cb, gfx_vk_queue* source, gfx_vk_queue* destination)
{
	gfx_vk_image* image = get_current_image();
	GFX_ASSERT(image);
	gfx_vk_layout_subresource_transition t;
	t.old_layout = image->get_layout();
	t.new_layout = image->get_layout();
	t.source_queue = source;
	t.destination_queue = destination;
	image->perform_subresource_transition(static_cast<gfx_vk_command_buffer*>(cb), t, gfx_vk_transition_keep);
}

void gfx_vk_texture::clear_image(gfx_vk_command_buffer* cb, float r, float g, float b, float a)
{
	gfx_vk_image* image = get_current_image();
	GFX_ASSERT(image);
	// A layout already published is kept, so users find the same one after the clear; an image
	// still undefined goes to its optimal layout.
	const VkImageLayout final_layout =
		m_layout != VK_IMAGE_LAYOUT_UNDEFINED ? VkImageLayout(m_layout) : image->get_optimal_image_layout();
	// Recording the clear doesn't end it: the flag and the reference are held until the queue has
	// passed this command buffer's generation.
	m_busy.store(true, std::memory_order_release);
	retain();
	image->clear_image(cb, r, g, b, a, final_layout);
	m_layout = image->get_layout();
	// The clear-done step belongs to the main thread's run loop. Start-up makes the device and the
	// drawing state before the worker threads and that loop, and work posted to a loop that does not
	// exist yet stops the program: until then the step runs where the clear completes.
	cb->get_queue()->add_generation_callback(cb->get_generation(),
		UTL_make_continuation(UTL_runloop_is_inited() ? ctx_main_runloop : ctx_inline, [this] {
			m_busy.store(false, std::memory_order_release);
			release();
		}));
}

gfx_object_handle<gfx_texture_view> gfx_vk_texture::create_texture_view(gfx_render_surface_format format,
	gfx_channel_mapping mapping, uint32_t base_mip, uint32_t mip_count, uint32_t base_layer, uint32_t layer_count,
	bool array, gfx_texture_usage usage)
{
	return gfx_object_handle<gfx_texture_view>::adopt(new gfx_vk_texture_view(m_vk_device, this, format, mapping,
		base_mip, mip_count, base_layer, layer_count, array, usage));
}

void gfx_vk_texture::begin_image_transfer(bool immediate)
{
	gfx_texture::begin_image_transfer(immediate);
	m_pending_transfer = std::make_unique<texture_transfer>();
}

void gfx_vk_texture::set_image(const unsigned char* pixels, uint32_t layer, uint32_t mip,
	gfx_render_surface_format format)
{
	GFX_ASSERT(m_pending_transfer);
	gfx_buffer_image_copy region;
	copy_image_data(pixels, layer, mip, format, region);
	// The last call for a mip and layer wins: its region replaces the earlier one, so the copy
	// list names each target once.
	for (gfx_buffer_image_copy& copy : m_pending_transfer->copies)
	{
		if (copy.mip_level == region.mip_level && copy.array_layer == region.array_layer)
		{
			copy = region;
			return;
		}
	}
	m_pending_transfer->copies.push_back(region);
}

void* gfx_vk_texture::get_transfer_buffer(const gfx_texture_format_info& info, uint32_t layer, uint32_t mip,
	uint64_t bytes_per_layer, uint64_t& offset)
{
	// The first call fixes the buffer's size, so later calls have to pass the same
	// bytes_per_layer.
	if (!m_transfer_buffer)
	{
		// Cube faces are layers of their own.
		const uint64_t layers = GFX_vk_array_layers(m_desc.type, m_desc.layers);
		m_transfer_buffer = m_device->get_transfer_coordinator()->create_transfer_buffer(gfx_buffer_usage_none, gfx_transfer_upload,
			bytes_per_layer * layers, get_name() + " transfer");
	}
	// A layer's mips lie together. With 1000 bytes per layer, layer 2 at mip 1 starts at 2000 plus
	// the size of mip 0.
	offset = uint64_t(layer) * bytes_per_layer;
	if (mip > 0)
		offset += gfx_texture_get_total_bytes_needed(info, uint32_t(m_desc.width), uint32_t(m_desc.height),
			uint32_t(m_desc.depth), mip, 1);
	// A busy streaming texture drops this upload at its end: the copy in flight keeps its bytes.
	if ((m_desc.usage & gfx_texusage_streaming) && is_busy())
	{
		m_dropped_upload.resize(std::max<size_t>(m_dropped_upload.size(), m_transfer_buffer->m_size));
		return m_dropped_upload.data() + offset;
	}
	return m_transfer_buffer->get_data_internal(offset);
}

void gfx_vk_texture::end_image_transfer()
{
	const gfx_transfer_execution execution =
		m_immediate ? gfx_transfer_execution_root : gfx_transfer_execution_transfer_queue;
	// From here a raw pointer owns the record. finish_image_transfer deletes it, or else the
	// branch that drops the update does.
	texture_transfer* transfer = m_pending_transfer.release();
	if (transfer && (m_desc.usage & gfx_texusage_streaming) && !m_images.empty())
	{
		int chosen = -1;
		if (!is_busy())
		{
			gfx_queue* root = m_device->get_root_queue();
			const uint64_t completed = root->get_committed_generation();
			// Work of the next generation may still read the current image. The stamp keeps the
			// search below from choosing it while that generation lies above the committed one.
			get_current_image()->set_generation(root->get_next_generation());
			const size_t n = m_images.size();
			// The search starts at the current slot and wraps: with 3 images and slot 2 current it
			// tries 2, 0, 1. It takes the first image whose generation is not above the committed
			// one.
			for (size_t i = 0; i < n && chosen < 0; ++i)
			{
				const size_t slot = (m_current_image + i) % n;
				if (m_images[slot]->get_generation() <= completed)
					chosen = int(slot);
			}
			if (chosen < 0 && n < 3)
			{
				gfx_vk_image* image = make_image();
				GFX_VK_CHECK(image->create_image(m_desc.pool));
				chosen = int(add_image(image));
			}
		}
		// A busy texture or three images in use: this update is lost, the next carries newer data.
		if (chosen < 0)
			delete transfer;
		else
			finish_image_transfer(unsigned(chosen), transfer, execution);
	}
	else if (transfer)
	{
		// Reached by uploads to textures that don't stream and by the first upload of one that
		// does. The copy goes to a new image, so the one in use is not overwritten.
		gfx_vk_image* image = make_image();
		if (m_immediate)
		{
			GFX_VK_CHECK(image->create_image(m_desc.pool));
			finish_image_transfer(add_image(image), transfer, execution);
		}
		else
		{
			// The image is added in the continuation, so m_images doesn't list it before its
			// creation has ended.
			retain();
			image->create_image(gfx_memory_pool_main, UTL_make_continuation(ctx_inline, [this, image, transfer, execution] {
				finish_image_transfer(add_image(image), transfer, execution);
				release();
			}));
		}
	}
	gfx_texture::end_image_transfer();
}

void gfx_vk_texture::finish_image_transfer(unsigned slot, texture_transfer* transfer, gfx_transfer_execution execution)
{
	m_busy.store(true, std::memory_order_release);
	retain();
	gfx_vk_image* image = m_images[slot];
	std::vector<gfx_buffer_image_copy> copies = std::move(transfer->copies);
	delete transfer;
	// The lambda holds its own reference to the staging buffer, so the bytes outlast a reset of
	// m_transfer_buffer.
	gfx_object_handle<gfx_transfer_buffer> staging = m_transfer_buffer;
	m_device->get_transfer_coordinator()->encode_transfers(execution,
		[this, slot, image, copies = std::move(copies), staging](gfx_transfer_encoder* base) {
			auto* encoder = static_cast<gfx_vk_transfer_encoder*>(base);
			// The image's old contents are given up, so a transfer has to carry every mip and
			// layer that will be read.
			image->reset_to_undefined_layout();
			encoder->copy_buffer_to_image(staging->fetch_ref(), image, this, copies);
			encoder->set_final_layout(image, image->get_optimal_image_layout());
			encoder->add_visibility_continuation(UTL_make_continuation(ctx_inline, [this, slot] {
				// Handles and layout come first, then the slot, then the signal, so whoever waits
				// for the texture finds the new image. Until this point the former image stays
				// current.
				publish(m_images[slot]);
				check_published_layout(m_layout);
				m_current_image = slot;
				if (!is_signalled())
					signal();
			}));
			// A streaming texture keeps its staging buffer for the next update. Registration comes
			// after m_busy is cleared, and release comes last, as it may end the texture's life.
			encoder->add_continuation(UTL_make_continuation(ctx_inline, [this] {
				if (m_layout == VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL) [[unlikely]]
					__gfx_assert_handler("m_extra != VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL", __FILE__, __LINE__);
				if (!(m_desc.usage & gfx_texusage_streaming))
					m_transfer_buffer.reset();
				m_busy.store(false, std::memory_order_release);
				register_with_pool();
				release();
			}));
		});
}

void gfx_vk_texture::image_did_update()
{
	gfx_vk_image* image = get_current_image();
	GFX_ASSERT(image);
	publish(image);
	check_published_layout(m_layout);
}

void gfx_vk_texture::image_did_change_layout(VkImageLayout layout) { m_layout = layout; }

// Only the published copies change. m_images and m_current_image stay as they are, so
// get_current_image may return a different image from the one published.
void gfx_vk_texture::apply_image(const gfx_vk_image* image)
{
	publish(image);
	check_published_layout(m_layout);
}

void gfx_vk_texture::fill_defragmenter(gfx_vk_memory_defragmenter* defragmenter)
{
	// An upload or clear in flight writes the image: a busy texture is left where it is.
	if (is_busy())
		return;
	for (gfx_vk_image* image : m_images)
	{
		if (!image)
			continue;
		defragmenter->add_image(image);
		defragmenter->add_resource(image);
	}
	defragmenter->add_resource(this);
}

// ---- gfx_vk_texture_view ----

gfx_vk_texture_view::gfx_vk_texture_view(gfx_vk_logical_device* device, gfx_bindable_image* viewed,
	gfx_render_surface_format format, gfx_channel_mapping mapping, uint32_t base_mip, uint32_t mip_count,
	uint32_t base_layer, uint32_t layer_count, bool array, gfx_texture_usage usage)
	: gfx_texture_view(device, viewed, format, base_mip, mip_count, base_layer, layer_count, array, usage),
	  m_vk_device(device), m_mapping(mapping)
{
	m_layout = viewed->m_layout;
	// A viewed image without a layout yet gives the view the read layout that suits its format, so
	// users don't bind it as undefined.
	if (m_layout == VK_IMAGE_LAYOUT_UNDEFINED)
		m_layout = GFX_vk_is_depth_or_stencil_format(m_desc.format) ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL
																	: VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
	build_view();
	m_registered = true;
	device->get_resource_pool()->register_texture_view(this);
}

gfx_vk_texture_view::~gfx_vk_texture_view()
{
	// Queued work may still use the view, so its destruction waits. The lambda takes both handles
	// by value, because this object is gone by then.
	if (m_view)
		GFX_perform_after_queue_idle(m_vk_device, [device = m_vk_device->get_device(), view = m_view] {
			vkDestroyImageView(device, view, g_vk_allocation_callbacks);
		});
}

// Works as for the texture: the first attempt hands the view to the pool, and the next one lets
// the deletion through.
bool gfx_vk_texture_view::will_delete()
{
	if (!m_registered)
		return true;
	m_registered = false;
	m_vk_device->get_resource_pool()->register_texture_view_for_deletion(this);
	return false;
}

std::string gfx_vk_texture_view::get_debug_name() const
{
	if (m_mapping == 0)
		return {};
	return m_viewed->get_name() + " [" + gfx_channel_mapping_desc(m_mapping) + "]";
}

// m_viewed_handle records which image the view was made for, and update_after_defragment compares
// against it. An earlier m_view is overwritten without being destroyed, so the caller must have
// put it away first.
void gfx_vk_texture_view::build_view()
{
	m_viewed_handle = reinterpret_cast<VkImage>(m_viewed->m_image);
	m_image = m_viewed->m_image;
	const VkComponentMapping mapping = GFX_vk_component_mapping(m_mapping, m_desc.format);
	m_view = GFX_vk_create_image_view(m_vk_device->get_device(), m_viewed_handle,
		GFX_vk_aspect_for_format(m_desc.format), m_desc, mapping, m_base_layer, m_layer_count, m_base_mip,
		m_mip_count);
	m_image_view = reinterpret_cast<void*>(m_view);
	const std::string name = get_debug_name();
	if (!name.empty())
		m_vk_device->set_object_name(m_view, VK_OBJECT_TYPE_IMAGE_VIEW, name.c_str());
}

// The request goes to the whole viewed image, not just to this view's mips and layers, and the
// view then copies the resulting layout.
void gfx_vk_texture_view::transfer_layout(gfx_command_buffer* cb, gfx_texture_layout layout, bool keep_contents)
{
	m_viewed->transfer_layout(cb, layout, keep_contents);
	m_layout = m_viewed->m_layout;
}

void gfx_vk_texture_view::perform_subresource_transition(gfx_vk_command_buffer* cb,
	const gfx_vk_layout_subresource_transition& t, gfx_vk_transition_discard discard)
{
	gfx_vk_image* image = GFX_vk_crack_open_bindable_image(m_viewed);
	GFX_ASSERT(image);
	image->perform_subresource_transition(cb, t, discard);
	m_layout = image->get_layout();
}

void gfx_vk_texture_view::assume_transition(VkImageLayout layout)
{
	gfx_vk_image* image = GFX_vk_crack_open_bindable_image(m_viewed);
	GFX_ASSERT(image);
	image->assume_transition(layout);
	m_layout = image->get_layout();
}

void gfx_vk_texture_view::clear_image(gfx_vk_command_buffer* cb, float r, float g, float b, float a)
{
	gfx_vk_image* image = GFX_vk_crack_open_bindable_image(m_viewed);
	GFX_ASSERT(image);
	// Only the view's mips and layers are cleared, while the layout read back afterwards is
	// published for the viewed image as well.
	const VkImageSubresourceRange range{image->get_aspect(), m_base_mip, m_mip_count, m_base_layer, m_layer_count};
	const VkImageLayout final_layout =
		image->get_layout() != VK_IMAGE_LAYOUT_UNDEFINED ? image->get_layout() : image->get_optimal_image_layout();
	// Held until the queue has passed the clear.
	retain();
	image->clear_image(cb, r, g, b, a, final_layout, &range);
	m_viewed->m_layout = image->get_layout();
	m_layout = image->get_layout();
	cb->get_queue()->add_generation_callback(cb->get_generation(),
		UTL_make_continuation(UTL_runloop_is_inited() ? ctx_main_runloop : ctx_inline, [this] { release(); }));
}

// Has to run after the viewed texture has published its moved image; an unchanged handle means
// there is nothing to do. The old view goes to retired before build_view overwrites it, and the
// caller destroys it once the GPU no longer uses it.
void gfx_vk_texture_view::update_after_defragment(std::vector<VkImageView>& retired)
{
	if (m_viewed_handle == reinterpret_cast<VkImage>(m_viewed->m_image))
		return;
	retired.push_back(m_view);
	build_view();
	m_layout = m_viewed->m_layout;
}
