#pragma once
// Crash checkpoints on a driver that has neither marker extension: while one of these lives, the
// device claims buffer markers and the marker command only writes down what it was given, so
// command buffers made meanwhile get the breadcrumb allocator, with detailed checkpoints
// ("--aftermath") when asked.
#include <cstdint>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/gfx_transfer.h"
#include "kit/command_line.h"

namespace skv_test {

class vk_breadcrumbs
{
public:
	struct write
	{
		VkCommandBuffer command_buffer;
		VkPipelineStageFlagBits stage;
		VkDeviceSize offset;
		uint32_t value;
	};

	vk_breadcrumbs(gfx_vk_logical_device* device, bool detailed) : m_device(device)
	{
		writes().clear();
		m_saved = vkCmdWriteBufferMarkerAMD;
		vkCmdWriteBufferMarkerAMD = record;
		m_device->m_buffer_markers = true;
		if (detailed)
			set_command_line({"--aftermath"});
	}
	~vk_breadcrumbs()
	{
		// Transfer command buffers opened meanwhile still write markers when they are flushed.
		if (gfx_transfer_coordinator* transfers = m_device->get_transfer_coordinator())
			transfers->flush();
		m_device->m_buffer_markers = false;
		vkCmdWriteBufferMarkerAMD = m_saved;
		set_command_line({});
	}
	vk_breadcrumbs(const vk_breadcrumbs&) = delete;
	vk_breadcrumbs& operator=(const vk_breadcrumbs&) = delete;

	static std::vector<write>& writes()
	{
		static std::vector<write> list;
		return list;
	}

private:
	static VKAPI_ATTR void VKAPI_CALL record(VkCommandBuffer cb, VkPipelineStageFlagBits stage, VkBuffer,
		VkDeviceSize offset, uint32_t value)
	{
		writes().push_back({cb, stage, offset, value});
	}

	gfx_vk_logical_device* m_device;
	PFN_vkCmdWriteBufferMarkerAMD m_saved = nullptr;
};

} // namespace skv_test
