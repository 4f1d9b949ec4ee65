// Framebuffers that get their memory at once and clears of their depth, for images the engine
// builds once at start-up and keeps.
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_framebuffer.h"
#include "core/gfx/Vulkan/gfx_vk_framebuffer_attachment.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/gfx_framebuffer_desc.h"
#include "core/gfx/gfx_queue.h"

gfx_object_handle<gfx_framebuffer> gfx_vk_logical_device::create_committed_framebuffer(
	const gfx_framebuffer_desc& desc, std::string_view name)
{
	auto framebuffer = gfx_object_handle<gfx_vk_framebuffer>::adopt(new gfx_vk_framebuffer(this, name, desc));
	for (int i = 0; i < gfx_vk_framebuffer::k_attachment_count; ++i)
		if (gfx_vk_framebuffer_attachment* attachment = framebuffer->get_attachment(i))
			attachment->allocate_storage(nullptr);
	framebuffer->build_framebuffer_chain();
	return framebuffer;
}

void gfx_vk_logical_device::clear_framebuffer_depth(gfx_framebuffer* framebuffer, float depth,
	std::string_view name)
{
	auto* vk_framebuffer = static_cast<gfx_vk_framebuffer*>(framebuffer);
	gfx_vk_framebuffer_attachment* attachment =
		vk_framebuffer ? vk_framebuffer->get_attachment(gfx_vk_framebuffer::k_depth_index) : nullptr;
	if (!attachment)
		return;
	gfx_object_handle<gfx_command_buffer> cb = create_command_buffer(gfx_queue_type_graphics, name);
	auto* vk_cb = static_cast<gfx_vk_command_buffer*>(cb.get());
	vk_cb->begin();
	// Ends in the layout the attachment is sampled in.
	attachment->clear_image(vk_cb, depth, 0, 0, 0);
	vk_cb->end();
	vk_cb->submit(false);
}
