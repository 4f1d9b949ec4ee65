#pragma once
// A VkEvent the GPU sets from a command buffer and the host polls and resets.
#include "core/gfx/Vulkan/gfx_vk.h"
#include "core/gfx/gfx_sync.h"

class gfx_vk_logical_device;

class gfx_vk_event : public gfx_event
{
public:
	gfx_vk_event(gfx_vk_logical_device* device, std::string_view name);
	// The handle goes once every queue has passed this point.
	~gfx_vk_event() override;

	void set() override;
	void reset() override;
	bool is_set() override;

	VkEvent get_event() const { return m_event; }

private:
	VkDevice m_vk_device;
	VkEvent m_event = VK_NULL_HANDLE;
};
