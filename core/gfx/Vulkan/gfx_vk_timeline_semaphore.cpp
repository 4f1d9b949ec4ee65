/*
 * Creates a Vulkan timeline semaphore whose counter starts at 0, and lets the host signal it,
 * block on it and read it. A signal goes to the base class first and then to the device, while
 * waits and reads ask the device directly. The handle outlives the object until queued work has
 * passed.
 */
#include "core/gfx/Vulkan/gfx_vk_timeline_semaphore.h"

#include <cstdint>

#include "core/gfx/Vulkan/gfx_vk_deferred.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"

gfx_vk_timeline_semaphore::gfx_vk_timeline_semaphore(gfx_vk_logical_device* device, std::string_view name)
	: gfx_timeline_semaphore(device, name), m_vk_device(device->get_device())
{
	VkSemaphoreTypeCreateInfo type_info{VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO};
	type_info.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
	type_info.initialValue = 0;
	VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
	// Without this chained struct Vulkan would create a binary semaphore, which has no counter.
	info.pNext = &type_info;
	__GFX_vk_error_check(vkCreateSemaphore(device->get_device(), &info, g_vk_allocation_callbacks, &m_semaphore),
		"vkCreateSemaphore(device->get_device(), &info, g_vk_allocation_callbacks, &m_semaphore)", __FILE__,
		__LINE__);
	if (!get_name().empty())
		device->set_object_name(m_semaphore, VK_OBJECT_TYPE_SEMAPHORE, get_name().c_str());
}

gfx_vk_timeline_semaphore::~gfx_vk_timeline_semaphore()
{
	// The lambda copies both handles, since the object itself is gone by the time it runs.
	GFX_perform_after_queue_idle(m_device, [device = m_vk_device, semaphore = m_semaphore] {
		vkDestroySemaphore(device, semaphore, g_vk_allocation_callbacks);
	});
}

void gfx_vk_timeline_semaphore::signal(uint64_t value)
{
	gfx_timeline_semaphore::signal(value);
	VkSemaphoreSignalInfo signal_info{VK_STRUCTURE_TYPE_SEMAPHORE_SIGNAL_INFO};
	signal_info.semaphore = m_semaphore;
	// Vulkan requires a value above the current counter: at 5, signalling 5 again is invalid.
	signal_info.value = value;
	__GFX_vk_error_check(vkSignalSemaphore(m_vk_device, &signal_info),
		"vkSignalSemaphore(get_device<gfx_vk_logical_device>()->get_device(), &signal_info)", __FILE__, __LINE__);
}

void gfx_vk_timeline_semaphore::wait(uint64_t value)
{
	VkSemaphoreWaitInfo wait_info{VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO};
	wait_info.semaphoreCount = 1;
	wait_info.pSemaphores = &m_semaphore;
	wait_info.pValues = &value;
	// Returns at once if the counter has reached the value (7 satisfies a wait for 5); otherwise
	// blocks with no timeout.
	__GFX_vk_error_check(vkWaitSemaphores(m_vk_device, &wait_info, UINT64_MAX),
		"vkWaitSemaphores(get_device<gfx_vk_logical_device>()->get_device(), &wait_info, UINT64_MAX)", __FILE__,
		__LINE__);
}

uint64_t gfx_vk_timeline_semaphore::get_value()
{
	uint64_t value = 0;
	__GFX_vk_error_check(vkGetSemaphoreCounterValue(m_vk_device, m_semaphore, &value),
		"vkGetSemaphoreCounterValue(get_device<gfx_vk_logical_device>()->get_device(), m_semaphore, &value)",
		__FILE__, __LINE__);
	return value;
}
