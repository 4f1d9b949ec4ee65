/*
 * Wraps a VkEvent so the host can set, reset and poll it, with failures going through the shared
 * Vulkan error check. Destruction is deferred until the queues no longer use the handle.
 */
#include "core/gfx/Vulkan/gfx_vk_event.h"

#include "core/gfx/Vulkan/gfx_vk_deferred.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"

gfx_vk_event::gfx_vk_event(gfx_vk_logical_device* device, std::string_view name)
	: gfx_event(device, name), m_vk_device(device->get_device())
{
	VkEventCreateInfo info{VK_STRUCTURE_TYPE_EVENT_CREATE_INFO};
	__GFX_vk_error_check(vkCreateEvent(device->get_device(), &info, g_vk_allocation_callbacks, &m_event),
		"vkCreateEvent(device->get_device(), &info, g_vk_allocation_callbacks, &m_event)", __FILE__, __LINE__);
	if (!get_name().empty())
		device->set_object_name(m_event, VK_OBJECT_TYPE_EVENT, get_name().c_str());
}

gfx_vk_event::~gfx_vk_event()
{
	// The lambda copies the two handles instead of capturing this, since the object is gone by the
	// time it runs.
	GFX_perform_after_queue_idle(m_device, [device = m_vk_device, event = m_event] {
		vkDestroyEvent(device, event, g_vk_allocation_callbacks);
	});
}

void gfx_vk_event::set()
{
	__GFX_vk_error_check(vkSetEvent(m_vk_device, m_event), "vkSetEvent(device->get_device(), m_event)", __FILE__,
		__LINE__);
}

void gfx_vk_event::reset()
{
	__GFX_vk_error_check(vkResetEvent(m_vk_device, m_event), "vkResetEvent(device->get_device(), m_event)",
		__FILE__, __LINE__);
}

bool gfx_vk_event::is_set()
{
	const VkResult result = vkGetEventStatus(m_vk_device, m_event);
	// Only negative results go to the check: VK_EVENT_SET and VK_EVENT_RESET are both non-zero, so
	// normal polling would otherwise be logged as an error.
	if (result < 0)
	{
		__GFX_vk_error_check(result, "result", __FILE__, __LINE__);
		return false;
	}
	return result == VK_EVENT_SET;
}
