#pragma once
// Plain Vulkan buffers, images, views, shader modules and command buffers for tests of code that
// only needs their handles or wants to read pixels back; everything made is destroyed with the
// owner.
#include <cstdint>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk.h"

class gfx_shader_module;
class gfx_vk_logical_device;
class gfx_vk_queue;

namespace skv_test {

struct vk_raw_image
{
	VkImage image = VK_NULL_HANDLE;
	VkImageView view = VK_NULL_HANDLE;
	VkFormat format = VK_FORMAT_UNDEFINED;
	uint32_t width = 0;
	uint32_t height = 0;
	uint32_t levels = 1;
};

class vk_raw_objects
{
public:
	explicit vk_raw_objects(gfx_vk_logical_device* device) : m_device(device) {}
	~vk_raw_objects();

	// Host-visible and coherent.
	VkBuffer make_buffer(VkDeviceSize size, VkBufferUsageFlags usage, void** mapped = nullptr);
	// A 2D image and a view over all its levels.
	vk_raw_image make_image(VkFormat format, uint32_t width, uint32_t height, uint32_t levels,
		VkSampleCountFlagBits samples, VkImageUsageFlags usage, VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT);
	// The SPIR-V of one stage of a loaded shader module.
	VkShaderModule make_shader(gfx_shader_module& module, uint64_t index);
	// A primary command buffer for the queue's family, begun.
	VkCommandBuffer begin_commands(gfx_vk_queue* queue);
	// Ends the command buffer, submits it on the queue and waits until the device is idle.
	VkResult submit_and_wait(gfx_vk_queue* queue, VkCommandBuffer cb);

private:
	VkDeviceMemory bind(VkMemoryRequirements req, unsigned properties);

	gfx_vk_logical_device* m_device;
	std::vector<VkBuffer> m_buffers;
	std::vector<VkImage> m_images;
	std::vector<VkImageView> m_views;
	std::vector<VkDeviceMemory> m_memory;
	std::vector<VkShaderModule> m_shaders;
	std::vector<VkCommandPool> m_command_pools;
};

} // namespace skv_test
