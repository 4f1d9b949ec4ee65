#pragma once
// A timeline VkSemaphore: the host records what it signals, the device reports its counter.
#include "core/gfx/Vulkan/gfx_vk.h"
#include "core/gfx/gfx_sync.h"

class gfx_vk_logical_device;

class gfx_vk_timeline_semaphore : public gfx_timeline_semaphore
{
public:
	gfx_vk_timeline_semaphore(gfx_vk_logical_device* device, std::string_view name);
	// The handle goes once every queue has passed this point.
	~gfx_vk_timeline_semaphore() override;

	void signal(uint64_t value) override;
	void wait(uint64_t value) override;
	uint64_t get_value() override;

	VkSemaphore get_semaphore() const { return m_semaphore; }

private:
	VkDevice m_vk_device;
	VkSemaphore m_semaphore = VK_NULL_HANDLE;
};
