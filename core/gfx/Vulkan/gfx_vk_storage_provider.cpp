#include "core/gfx/Vulkan/gfx_vk_storage_provider.h"

#include "core/gfx/Vulkan/gfx_vk_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_framebuffer.h"
#include "core/gfx/Vulkan/gfx_vk_framebuffer_attachment.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_physical_device.h"
#include "core/gfx/Vulkan/gfx_vk_texture.h"
#include "core/thread/UTL_runloop.h"

gfx_vk_storage_provider::gfx_vk_storage_provider(gfx_vk_logical_device* device) : gfx_storage_provider(device) {}

bool gfx_vk_storage_provider::need_attachment(gfx_framebuffer_attachment* attachment) const
{
	return !attachment->has_storage();
}

bool gfx_vk_storage_provider::need_texture(gfx_texture* texture) const
{
	return !texture->has_storage();
}

void gfx_vk_storage_provider::build_objects(UTL_continuation_group* group)
{
	for (gfx_framebuffer_attachment* attachment : m_attachments)
		if (!attachment->has_storage())
			static_cast<gfx_vk_framebuffer_attachment*>(attachment)->allocate_storage(group);
	// Emptied with the other lists: an attachment destroyed after this commit must not be asked
	// again by a later one.
	m_attachments.clear();
	for (auto& [texture, flag] : m_textures)
		if (!texture->has_storage())
			static_cast<gfx_vk_texture*>(texture.get())->allocate_storage(flag, group);
	m_textures.clear();
	for (auto& view : m_aliasing_storage)
		static_cast<gfx_vk_aliasing_storage_view*>(view.get())->allocate_storage(group);
	m_aliasing_storage.clear();
}

void gfx_vk_storage_provider::build_framebuffers()
{
	// build_framebuffer_chain builds a swapchain framebuffer once per image; with no image it
	// records no view sets.
	for (auto& framebuffer : m_framebuffers)
		static_cast<gfx_vk_framebuffer*>(framebuffer.get())->build_framebuffer_chain();
	m_framebuffers.clear();
}

void gfx_vk_storage_provider::commit()
{
	if (empty())
	{
		signal();
		return;
	}
	retain();
	UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
	build_objects(group.get());
	group->add_continuation(UTL_make_continuation(UTL_runloop_is_inited() ? ctx_main_runloop : ctx_inline, [this] {
		build_framebuffers();
		signal();
		release();
	}));
	group.reset();
}

void gfx_vk_storage_provider::commit_now_or_fail()
{
	build_objects(nullptr);
	build_framebuffers();
	signal();
}

// ---------------------------------------------------------------------------------------------

gfx_vk_aliasing_storage_view::gfx_vk_aliasing_storage_view(gfx_vk_logical_device* device, std::string_view name,
	const gfx_aliasing_storage_view_desc& desc)
	: gfx_aliasing_storage_view(device, name, desc), m_vk_device(device)
{
}

void gfx_vk_aliasing_storage_view::allocate_storage(UTL_continuation_group* group)
{
	const uint64_t max_size = m_vk_device->get_vk_physical_device()->m_properties11.maxMemoryAllocationSize;
	calculate_object_placement(m_desc, max_size,
		[this, group](const std::vector<placed_object>& objects, unsigned, uint64_t, uint64_t,
			UTL_counted_handle<UTL_continuation_group>) {
			// Each object gets memory of its own for now: correct, but nothing is shared.
			for (const placed_object& object : objects)
			{
				object_descriptor& d = m_descriptors[object.tag];
				d.range = object.range;
				d.offset = object.offset;
				d.size = object.requirements.size;
				if (object.is_texture)
				{
					auto texture = gfx_object_handle<gfx_vk_texture>::adopt(new gfx_vk_texture(m_vk_device,
						object.name, this, object.texture_desc, object.sampler_desc));
					texture->allocate_storage(false, group);
					d.texture = texture;
				}
				else
				{
					auto buffer = gfx_object_handle<gfx_vk_buffer_static>::adopt(new gfx_vk_buffer_static(m_vk_device,
						object.name, this, object.buffer_size, object.buffer_usage, VMA_MEMORY_USAGE_GPU_ONLY,
						gfx_memory_pool_main));
					buffer->provide_storage();
					d.buffer = buffer;
				}
			}
		});
}

bool gfx_vk_aliasing_storage_view::activate_phase(unsigned phase, gfx_command_buffer* cb)
{
	const bool changed = gfx_aliasing_storage_view::activate_phase(phase, cb);
	if (changed && cb)
	{
		VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
		barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
		barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
		static_cast<gfx_vk_command_buffer*>(cb)->encode_pipeline_barrier(VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT,
			VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT, barrier);
	}
	return changed;
}
