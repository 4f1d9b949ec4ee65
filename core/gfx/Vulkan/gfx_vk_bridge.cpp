/*
 * Shares a Vulkan semaphore with an OpenGL context through a file descriptor, and holds back the
 * destruction of Vulkan objects until the queues are idle. Constructing the fence for such a
 * context runs the export at once: a semaphore is created, its descriptor fetched, and the
 * context's import result kept as m_fence. Destructors copy their handles into a deferred
 * callback, while references to other objects are dropped right away.
 */
#include "core/gfx/Vulkan/gfx_vk_bridge.h"

#include <unistd.h>

#include "core/gfx/Vulkan/gfx_vk_deferred.h"
#include "core/gfx/Vulkan/gfx_vk_error.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/gfx_assert.h"
#include "core/types/log.h"

namespace {

// A semaphore the queues may still signal goes once they are past it.
void destroy_semaphore_after_idle(gfx_vk_logical_device* owner, VkSemaphore semaphore)
{
	VkDevice device = owner->get_device();
	// The lambda holds copies of the handles and not the fence, which may be gone by the time it
	// runs. A null semaphore makes it do nothing.
	GFX_perform_after_queue_idle(owner, [device, semaphore] {
		if (semaphore)
			vkDestroySemaphore(device, semaphore, g_vk_allocation_callbacks);
	});
}

} // namespace

gfx_vk_bridge_fence::gfx_vk_bridge_fence(gfx_vk_logical_device* device, gfx_bridge_context* context)
	: gfx_object(""), m_device(device)
{
	if (context && context->m_api_kind == gfx_bridge_context::api_opengl)
		export_ogl_semaphore(static_cast<gfx_ogl_bridge_context*>(context));
}

gfx_vk_bridge_fence::~gfx_vk_bridge_fence()
{
	destroy_semaphore_after_idle(m_device, m_semaphore);
	m_fence.reset();
}

void gfx_vk_bridge_fence::export_ogl_semaphore(gfx_ogl_bridge_context* context)
{
	// Without the extension there is no descriptor to hand over.
	if (!m_device->has_extension_enabled("VK_KHR_external_semaphore_fd"))
	{
		skyvane_log_write(LOG_ERROR, "GFX/VK", "Cannot share a semaphore: VK_KHR_external_semaphore_fd is not enabled");
		return;
	}
	VkExportSemaphoreCreateInfo export_info{VK_STRUCTURE_TYPE_EXPORT_SEMAPHORE_CREATE_INFO};
	export_info.handleTypes = VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_FD_BIT;
	// Chaining export_info is what permits a descriptor to be fetched from this semaphore later;
	// its handle type has to match the one asked for below.
	VkSemaphoreCreateInfo semaphore_create_info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO, &export_info};
	VkSemaphore semaphore = VK_NULL_HANDLE;
	__GFX_vk_error_check(vkCreateSemaphore(m_device->get_device(), &semaphore_create_info, g_vk_allocation_callbacks,
							 &semaphore),
		"vkCreateSemaphore(m_device->get_device(), &semaphore_create_info, g_vk_allocation_callbacks, &m_semaphore)",
		"gfx_vk_bridge_utilities", __LINE__);
	// An earlier export goes the same deferred way as at destruction.
	if (m_semaphore)
		destroy_semaphore_after_idle(m_device, m_semaphore);
	m_semaphore = semaphore;

	VkSemaphoreGetFdInfoKHR semaphore_handle_info{VK_STRUCTURE_TYPE_SEMAPHORE_GET_FD_INFO_KHR};
	semaphore_handle_info.semaphore = m_semaphore;
	semaphore_handle_info.handleType = VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_FD_BIT;
	// Stays -1 if no descriptor is written, so the test before close() can tell that there is
	// nothing to close.
	int handle = -1;
	__GFX_vk_error_check(vkGetSemaphoreFdKHR(m_device->get_device(), &semaphore_handle_info, &handle),
		"vkGetSemaphoreFdKHR(m_device->get_device(), &semaphore_handle_info, &handle)", "gfx_vk_bridge_utilities", __LINE__);
	gfx_object_handle<gfx_bridge_fence> fence = context->import_semaphore_fd(handle);
	// A descriptor the context did not take would stay open for ever.
	if (!fence && handle >= 0)
		close(handle);
	m_fence = std::move(fence);
}

gfx_vk_bridge_texture::gfx_vk_bridge_texture(gfx_vk_logical_device* device, gfx_bridge_context* context,
	const gfx_texture_desc&)
	: gfx_object(""), m_device(device)
{
	if (context && context->m_api_kind == gfx_bridge_context::api_opengl)
		GFX_ABORT("Not implemented!");
}

gfx_vk_bridge_texture::~gfx_vk_bridge_texture()
{
	if (m_image)
	{
		VkDevice device = m_device->get_device();
		VkImage image = m_image;
		gfx_vk_allocation* allocation = m_allocation;
		gfx_vk_logical_device* owner = m_device;
		// The image goes before the memory it is bound to. The callback reaches the memory
		// controller through owner, so the device must outlive the queued work.
		GFX_perform_after_queue_idle(m_device, [device, image, allocation, owner] {
			vkDestroyImage(device, image, g_vk_allocation_callbacks);
			if (allocation)
				owner->get_vk_memory_controller()->free_memory(allocation);
		});
	}
	m_object.reset();
}
