#pragma once
// The Vulkan logical device as far as error handling reaches it: its queues, whether it
// records GPU-crash checkpoints, and its memory report.
#include <vector>

#include "core/gfx/Vulkan/gfx_vk.h"
#include "core/gfx/gfx_logical_device.h"

class gfx_vk_queue;

class gfx_vk_logical_device : public gfx_logical_device
{
public:
	VkDevice get_device() const { return m_device; }
	bool records_checkpoints() const { return m_diagnostic_checkpoints || m_buffer_markers; }
	const std::vector<gfx_vk_queue*>& get_vk_queues() const { return m_all_queues; }

	// The memory controller's diagnostics into the log.
	virtual void dump_memory_stats() {}

	VkDevice m_device = VK_NULL_HANDLE;
	bool m_diagnostic_checkpoints = false;
	bool m_buffer_markers = false;
	// Distinct queues in the device's order.
	std::vector<gfx_vk_queue*> m_all_queues;
};
