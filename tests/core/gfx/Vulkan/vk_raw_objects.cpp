// gtest first: the Xlib headers behind Vulkan define names it uses.
#include <gtest/gtest.h>

#include "vk_raw_objects.h"

#include "core/gfx/Vulkan/gfx_vk_logical_device.h"

namespace skv_test {

vk_raw_objects::~vk_raw_objects()
{
	VkDevice d = m_device->get_device();
	for (VkImageView v : m_views)
		vkDestroyImageView(d, v, nullptr);
	for (VkImage i : m_images)
		vkDestroyImage(d, i, nullptr);
	for (VkBuffer b : m_buffers)
		vkDestroyBuffer(d, b, nullptr);
	for (VkDeviceMemory m : m_memory)
		vkFreeMemory(d, m, nullptr);
}

VkDeviceMemory vk_raw_objects::bind(VkMemoryRequirements req, unsigned properties)
{
	VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
	info.allocationSize = req.size;
	info.memoryTypeIndex = m_device->get_memory_with_type(req, properties);
	VkDeviceMemory memory = VK_NULL_HANDLE;
	EXPECT_EQ(vkAllocateMemory(m_device->get_device(), &info, nullptr, &memory), VK_SUCCESS);
	m_memory.push_back(memory);
	return memory;
}

VkBuffer vk_raw_objects::make_buffer(VkDeviceSize size, VkBufferUsageFlags usage, void** mapped)
{
	VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
	info.size = size;
	info.usage = usage;
	VkBuffer buffer = VK_NULL_HANDLE;
	EXPECT_EQ(vkCreateBuffer(m_device->get_device(), &info, nullptr, &buffer), VK_SUCCESS);
	m_buffers.push_back(buffer);
	VkMemoryRequirements req;
	vkGetBufferMemoryRequirements(m_device->get_device(), buffer, &req);
	VkDeviceMemory memory =
		bind(req, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
	vkBindBufferMemory(m_device->get_device(), buffer, memory, 0);
	if (mapped)
		vkMapMemory(m_device->get_device(), memory, 0, VK_WHOLE_SIZE, 0, mapped);
	return buffer;
}

vk_raw_image vk_raw_objects::make_image(VkFormat format, uint32_t width, uint32_t height, uint32_t levels,
	VkSampleCountFlagBits samples, VkImageUsageFlags usage, VkImageAspectFlags aspect)
{
	vk_raw_image out;
	out.format = format;
	out.width = width;
	out.height = height;
	out.levels = levels;
	VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
	info.imageType = VK_IMAGE_TYPE_2D;
	info.format = format;
	info.extent = {width, height, 1};
	info.mipLevels = levels;
	info.arrayLayers = 1;
	info.samples = samples;
	info.tiling = VK_IMAGE_TILING_OPTIMAL;
	info.usage = usage;
	EXPECT_EQ(vkCreateImage(m_device->get_device(), &info, nullptr, &out.image), VK_SUCCESS);
	m_images.push_back(out.image);
	VkMemoryRequirements req;
	vkGetImageMemoryRequirements(m_device->get_device(), out.image, &req);
	vkBindImageMemory(m_device->get_device(), out.image, bind(req, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT), 0);
	VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
	view.image = out.image;
	view.viewType = VK_IMAGE_VIEW_TYPE_2D;
	view.format = format;
	view.subresourceRange = {aspect, 0, levels, 0, 1};
	EXPECT_EQ(vkCreateImageView(m_device->get_device(), &view, nullptr, &out.view), VK_SUCCESS);
	m_views.push_back(out.view);
	return out;
}

} // namespace skv_test
