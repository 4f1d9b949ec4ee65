/*
 * Collects the colour, resolve and depth attachments of a pass into one fixed slot array, then
 * prepares the image views with which each layer and mip step is rendered. The constructor only
 * fills the slots and derives size, layer count and mip count; no view exists until
 * build_framebuffer_chain runs, which needs the attachments' images to be created by then. Each
 * chain entry borrows its views, while m_owned_views holds them for destruction. Attachments are
 * reference counted, and the destructor drops one reference per filled slot.
 */
#include "core/gfx/Vulkan/gfx_vk_framebuffer.h"

#include <unistd.h>

#include "core/gfx/Vulkan/gfx_vk_deferred.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/gfx_assert.h"
#include "core/types/log.h"

// Order matters here: colour attachments are read first, then resolve, then depth, and the first
// one to give a size, layer count or mip count decides it.
gfx_vk_framebuffer::gfx_vk_framebuffer(gfx_vk_logical_device* device, std::string_view name,
	const gfx_framebuffer_desc& desc)
	: gfx_framebuffer(device, name), m_vk_device(device), m_desc(desc)
{
	// Colour slots must be filled from 0 without gaps, since the first empty one ends the loop:
	// with slots 0, 1 and 3 described, slot 3 is ignored. The view building loops stop at the
	// first null in the same way.
	for (int i = 0; i < gfx_framebuffer_desc::k_color_slots; ++i)
	{
		gfx_vk_framebuffer_attachment* a = attachment_from_desc(device, name, desc.color(i));
		if (!a)
			break;
		if (a->get_type() == gfx_vk_framebuffer_attachment::type_shared)
			m_exported = true;
		if (a->get_desc().samples > 1)
			m_multisampled = true;
		m_attachments[i] = a;
		take_size(a, a->get_desc());
	}
	// Resolve slot i belongs to colour slot i and is stored at index 7 + i, which is how
	// get_color_target finds it.
	for (int i = 0; i < gfx_framebuffer_desc::k_color_slots; ++i)
	{
		gfx_vk_framebuffer_attachment* a = attachment_from_desc(device, name, desc.resolve(i));
		if (!a)
			break;
		m_attachments[k_resolve_index + i] = a;
		take_size(a, a->get_desc());
	}
	if (gfx_vk_framebuffer_attachment* a = attachment_from_desc(device, name, desc.depth()))
	{
		m_attachments[k_depth_index] = a;
		const gfx_texture_desc& d = a->get_desc();
		// Takes effect for a depth-only framebuffer; otherwise a colour attachment has already set
		// the size.
		if (m_width == 0 && m_height == 0)
		{
			m_width = uint32_t(d.width);
			m_height = uint32_t(d.height);
		}
		if (m_layer_count == 0)
			m_layer_count = GFX_vk_array_layers(d.type, d.layers);
		// Depth counts as a single mip because its views are made at mip 0 whatever mip step is
		// being rendered.
		if (m_mip_count == 0)
			m_mip_count = 1;
		if (a->get_type() == gfx_vk_framebuffer_attachment::type_shared)
			m_exported = true;
	}
	if (m_exported)
		create_export_semaphores();
}

gfx_vk_framebuffer::~gfx_vk_framebuffer()
{
	for (gfx_vk_framebuffer_attachment*& a : m_attachments)
		if (a)
			std::exchange(a, nullptr)->release();
	// Descriptors never handed to the importing side would leak otherwise.
	if (m_shared_data.release_handle >= 0)
		close(m_shared_data.release_handle);
	if (m_shared_data.acquire_handle >= 0)
		close(m_shared_data.acquire_handle);
	if (m_owned_views.empty() && !m_release_semaphore && !m_acquire_semaphore)
		return;
	// The framebuffer is gone by the time the callback runs, so it captures the device handle, the
	// semaphores and the moved view list by value and never touches this.
	GFX_perform_after_queue_idle(m_vk_device, [device = m_vk_device->get_device(), views = std::move(m_owned_views),
												  release = m_release_semaphore, acquire = m_acquire_semaphore] {
		for (VkImageView view : views)
			vkDestroyImageView(device, view, g_vk_allocation_callbacks);
		if (release)
			vkDestroySemaphore(device, release, g_vk_allocation_callbacks);
		if (acquire)
			vkDestroySemaphore(device, acquire, g_vk_allocation_callbacks);
	});
}

// Fills in only what is still zero, so later attachments cannot change what an earlier one set. A
// 3d texture 16 deep gives at least 16 layers, because its slices are rendered as array layers.
void gfx_vk_framebuffer::take_size(gfx_vk_framebuffer_attachment* attachment, const gfx_texture_desc& desc)
{
	if (m_width == 0 && m_height == 0)
	{
		m_width = uint32_t(desc.width);
		m_height = uint32_t(desc.height);
	}
	if (m_layer_count == 0)
		m_layer_count = std::max(uint32_t(desc.depth), GFX_vk_array_layers(desc.type, desc.layers));
	if (m_mip_count == 0)
		m_mip_count = attachment->get_mip_count();
}

gfx_vk_framebuffer_attachment* gfx_vk_framebuffer::attachment_from_desc(gfx_vk_logical_device* device,
	std::string_view name, const gfx_framebuffer_attachment_desc& desc)
{
	if (desc.attachment)
	{
		// The slot needs a reference of its own, as the caller's handle may go before the
		// framebuffer does; the destructor gives it back.
		auto* a = static_cast<gfx_vk_framebuffer_attachment*>(desc.attachment.get());
		a->retain();
		if (a->get_type() == gfx_vk_framebuffer_attachment::type_swapchain)
		{
			// get_framebuffer_chain offsets by a single active image index, so a second swapchain
			// could not be followed.
			GFX_ASSERT_MSG(!m_swapchain_attachment, "Can't have more than one swapchain attachment per framebuffer!");
			m_swapchain_attachment = a;
		}
		return a;
	}
	// A slot with neither an attachment nor a format is empty; the constructor's loops rely on the
	// null.
	if (desc.texture_desc.format == gfx_render_surface_format::none)
		return nullptr;
	gfx_texture_desc texture_desc = desc.texture_desc;
	// An attachment made here is private to the framebuffer, so the shared bit is dropped: sampler
	// | shared becomes sampler | render_target. Exporting therefore starts from an attachment of
	// the shared type passed in by the caller.
	texture_desc.usage = (texture_desc.usage & ~gfx_texusage_shared) | gfx_texusage_render_target;
	auto* a = new gfx_vk_image_attachment(device, name, VK_IMAGE_LAYOUT_UNDEFINED, texture_desc, desc.sampler_desc);
	if (texture_desc.usage & (gfx_texusage_sampler | gfx_texusage_depth_readback))
		a->build_sampler(desc.sampler_desc);
	return a;
}

void gfx_vk_framebuffer::create_export_semaphores()
{
	// Without the extension the framebuffer stays usable but unexported: is_exported turns false
	// and both descriptors remain -1.
	if (!m_vk_device->has_extension_enabled("VK_KHR_external_semaphore_fd"))
	{
		skyvane_log_write(LOG_ERROR, "GFX/VK",
			"Framebuffer %s cannot be exported: the device cannot share semaphores as file descriptors\n",
			get_name().c_str());
		m_exported = false;
		return;
	}
	gfx_vk_logical_device* device = m_vk_device;
	VkExportSemaphoreCreateInfo export_info{VK_STRUCTURE_TYPE_EXPORT_SEMAPHORE_CREATE_INFO};
	export_info.handleTypes = VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_FD_BIT;
	VkSemaphoreCreateInfo semaphore_create_info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
	// Vulkan lets a semaphore be exported only if its handle type was declared at creation, hence
	// the chained structure.
	semaphore_create_info.pNext = &export_info;
	GFX_VK_CHECK(
		vkCreateSemaphore(device->get_device(), &semaphore_create_info, g_vk_allocation_callbacks, &m_release_semaphore));
	GFX_VK_CHECK(
		vkCreateSemaphore(device->get_device(), &semaphore_create_info, g_vk_allocation_callbacks, &m_acquire_semaphore));
	VkSemaphoreGetFdInfoKHR semaphore_handle_info{VK_STRUCTURE_TYPE_SEMAPHORE_GET_FD_INFO_KHR};
	semaphore_handle_info.handleType = VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_FD_BIT;
	semaphore_handle_info.semaphore = m_release_semaphore;
	// Each call yields a new file descriptor that this object owns; the destructor closes those
	// that are still 0 or higher.
	GFX_VK_CHECK(vkGetSemaphoreFdKHR(device->get_device(), &semaphore_handle_info, &m_shared_data.release_handle));
	semaphore_handle_info.semaphore = m_acquire_semaphore;
	GFX_VK_CHECK(vkGetSemaphoreFdKHR(device->get_device(), &semaphore_handle_info, &m_shared_data.acquire_handle));
}

gfx_framebuffer_attachment* gfx_vk_framebuffer::get_texture_object_for_color_layer(int layer) const
{
	if (layer < 0 || layer >= gfx_framebuffer_desc::k_color_slots)
		return nullptr;
	return get_color_target(layer);
}

// Gives the attachment that is drawn into, even when the slot has a resolve attachment;
// get_texture_object_for_color_layer gives the resolved one.
gfx_framebuffer_attachment* gfx_vk_framebuffer::get_unresolved_object_for_color_layer(int layer) const
{
	if (layer < 0 || layer >= gfx_framebuffer_desc::k_color_slots)
		return nullptr;
	return m_attachments[layer];
}

gfx_framebuffer_attachment* gfx_vk_framebuffer::get_texture_object_for_depth_stencil() const
{
	return m_attachments[k_depth_index];
}

// The caller owns the returned view; nothing here records it for destruction. A null attachment
// gives a null view.
VkImageView gfx_vk_framebuffer::create_image_view(gfx_vk_framebuffer_attachment* attachment, unsigned swapchain_image,
	uint32_t base_layer, uint32_t layer_count, uint32_t base_mip, uint32_t mip_count)
{
	if (!attachment)
		return VK_NULL_HANDLE;
	switch (attachment->get_type())
	{
	case gfx_vk_framebuffer_attachment::type_image:
	case gfx_vk_framebuffer_attachment::type_shared:
		return static_cast<gfx_vk_image_attachment*>(attachment)->create_image_view(base_layer, layer_count,
			base_mip, mip_count);
	case gfx_vk_framebuffer_attachment::type_swapchain:
	{
		// Goes by the given index and not by the active image, because the chain is built ahead
		// for all the swapchain's images.
		gfx_vk_image* image = attachment->get_swapchain_image(swapchain_image);
		return GFX_vk_create_image_view(m_vk_device->get_device(), image->get_image(), attachment->get_desc(),
			VkComponentMapping{}, base_layer, layer_count, base_mip, mip_count);
	}
	}
	GFX_ABORT("Unknown framebuffer attachment type");
}

// Appends one entry per layer and mip step for one swapchain image. With 6 layers and 3 mips, both
// flags set give 6 x 3 = 18 entries of single-layer views; with neither set there is one entry
// whose colour views span all 6 layers at mip 0.
void gfx_vk_framebuffer::build_framebuffers(const gfx_framebuffer_desc& desc, unsigned swapchain_image)
{
	const uint32_t mip_steps = desc.one_mip_at_a_time ? m_mip_count : 1;
	const uint32_t layer_steps = desc.one_layer_at_a_time ? m_layer_count : 1;
	const uint32_t layers_per_view = desc.one_layer_at_a_time ? 1 : m_layer_count;

	gfx_vk_framebuffer_attachment* depth = m_attachments[k_depth_index];
	VkImageView shared_depth = VK_NULL_HANDLE;
	bool per_entry_depth = false;
	if (depth)
	{
		const gfx_texture_desc& d = depth->get_desc();
		// A depth attachment with one layer serves all the entries through one view; a layered one
		// needs a view starting at the entry's own layer.
		if (GFX_vk_array_layers(d.type, d.layers) < 2)
		{
			shared_depth = create_image_view(depth, swapchain_image, 0, layers_per_view, 0, 1);
			// Recorded once here and not again for the entries that copy it, or it would be
			// destroyed twice.
			m_owned_views.push_back(shared_depth);
		}
		else
			per_entry_depth = true;
	}

	auto add_view = [&](std::vector<VkImageView>& into, gfx_vk_framebuffer_attachment* a, uint32_t layer,
						uint32_t mip) {
		VkImageView view = create_image_view(a, swapchain_image, layer, layers_per_view, mip, 1);
		into.push_back(view);
		m_owned_views.push_back(view);
	};

	for (uint32_t i = 0; i < layer_steps; ++i)
	{
		// Mips vary fastest, which callers depend on when they compute a position: with 3 mip
		// steps, layer 1 mip 1 is entry 1 x 3 + 1 = 4.
		for (uint32_t j = 0; j < mip_steps; ++j)
		{
			chain_entry entry;
			for (int c = 0; c < gfx_framebuffer_desc::k_color_slots && m_attachments[c]; ++c)
				add_view(entry.color_views, m_attachments[c], i, j);
			if (m_multisampled)
				for (int r = 0; r < gfx_framebuffer_desc::k_color_slots && m_attachments[k_resolve_index + r]; ++r)
					add_view(entry.resolve_views, m_attachments[k_resolve_index + r], i, j);
			if (per_entry_depth)
			{
				entry.depth_view = create_image_view(depth, swapchain_image, i, layers_per_view, 0, 1);
				m_owned_views.push_back(entry.depth_view);
			}
			else
				entry.depth_view = shared_depth;
			m_chain.push_back(std::move(entry));
		}
	}
}

// Expects an empty chain, since entries are appended. For a swapchain, the entries of image 0 come
// first, then those of image 1 and so on, in equal runs of m_chain_length.
void gfx_vk_framebuffer::build_framebuffer_chain()
{
	if (m_swapchain_attachment)
	{
		const uint32_t count = m_swapchain_attachment->get_swapchain_image_count();
		for (uint32_t i = 0; i < count; ++i)
			build_framebuffers(m_desc, i);
		// A swapchain without images gives length 0 instead of a division by zero.
		m_chain_length = count ? m_chain.size() / count : 0;
		return;
	}
	build_framebuffers(m_desc, 0);
	m_chain_length = m_chain.size();
}

const gfx_vk_framebuffer::chain_entry& gfx_vk_framebuffer::get_framebuffer_chain(unsigned position) const
{
	size_t index = position;
	// Skips the runs of the images before the active one: with length 2 and image 1 active,
	// position 1 is entry 1 + 2 x 1 = 3.
	if (m_swapchain_attachment)
		index += m_chain_length * m_swapchain_attachment->get_active_image_index();
	GFX_ASSERT(index < m_chain.size());
	return m_chain[index];
}

void gfx_vk_framebuffer::make_available_for_consumption()
{
	for (gfx_vk_framebuffer_attachment* a : m_attachments)
		if (a)
			a->make_available_for_consumption();
}
