/*
 * Pairs a VkFence with a continuable: the GPU signals the handle, the host polls it, then resets
 * it and runs whatever was waiting.
 */
#include "core/gfx/Vulkan/gfx_vk_fence.h"

#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"

gfx_vk_fence::gfx_vk_fence(gfx_vk_logical_device* device, std::string_view name)
	: gfx_resource(device, name), m_vk_device(device->get_device())
{
	// No flags are set, so the fence starts unsignalled and check() stays false until a submission
	// signals it.
	VkFenceCreateInfo fence_info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
	__GFX_vk_error_check(vkCreateFence(device->get_device(), &fence_info, g_vk_allocation_callbacks, &m_fence),
		"vkCreateFence(device->get_device(), &fence_info, g_vk_allocation_callbacks, &m_fence)", __FILE__, __LINE__);
	if (!get_name().empty())
		device->set_object_name(m_fence, VK_OBJECT_TYPE_FENCE, get_name().c_str());
}

gfx_vk_fence::~gfx_vk_fence()
{
	// Owners drop only fences that are not in flight.
	if (m_fence)
		vkDestroyFence(m_vk_device, m_fence, g_vk_allocation_callbacks);
}

bool gfx_vk_fence::check() const
{
	const VkResult result = vkGetFenceStatus(m_vk_device, m_fence);
	// VK_NOT_READY is positive and simply means pending, so only negative results are reported.
	if (result < 0)
	{
		__GFX_vk_error_check(result, "result", __FILE__, __LINE__);
		return false;
	}
	return result == VK_SUCCESS;
}

void gfx_vk_fence::signal_and_reset()
{
	signal();
	unsignal();
}

void gfx_vk_fence::signal_and_reset_fences(gfx_vk_logical_device* device, const std::vector<gfx_vk_fence*>& fences)
{
	const VkDevice real_device = device->get_device();
	// A single fence needs no heap-allocated handle array.
	if (fences.size() == 1)
	{
		VkFence fence = fences[0]->get_fence();
		GFX_VK_CHECK(vkResetFences(real_device, 1, &fence));
	}
	else
	{
		std::vector<VkFence> real_fences;
		real_fences.reserve(fences.size());
		for (gfx_vk_fence* f : fences)
			real_fences.push_back(f->get_fence());
		GFX_VK_CHECK(vkResetFences(real_device, real_fences.size(), real_fences.data()));
	}
	// Continuations run only after the handles are reset, so none of them sees a fence from this
	// list still signalled. Vulkan requires that no fence being reset is still in use by a pending
	// submission.
	for (gfx_vk_fence* f : fences)
		f->signal_and_reset();
}
