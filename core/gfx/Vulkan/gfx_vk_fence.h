#pragma once
// A VkFence that is also a continuable: work waits for a submission like for any other signal.
#include <string_view>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk.h"
#include "core/gfx/gfx_object.h"
#include "core/thread/UTL_continuation.h"

class gfx_vk_logical_device;

class gfx_vk_fence : public gfx_resource, public UTL_continuable
{
public:
	gfx_vk_fence(gfx_vk_logical_device* device, std::string_view name);
	~gfx_vk_fence() override;

	// True once the GPU signalled it; false while pending or after a reported error.
	bool check() const;
	// Runs the waiting continuations and re-arms at once; the VkFence is left alone.
	void signal_and_reset();
	// One vkResetFences for all, then each fence's continuable in list order.
	static void signal_and_reset_fences(gfx_vk_logical_device* device, const std::vector<gfx_vk_fence*>& fences);

	VkFence get_fence() const { return m_fence; }

private:
	VkDevice m_vk_device;
	VkFence m_fence = VK_NULL_HANDLE;
};
