// gtest first: the Xlib headers behind Vulkan define names it uses.
#include <gtest/gtest.h>

#include "vk_raw_objects.h"

#include <cstdlib>

#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_pipeline_cache.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/gfx_shader_module.h"

namespace skv_test {

// Nothing here waits for the GPU, so work that uses these objects must have finished before the
// owner goes. Views go before the images they show, and memory is freed last, after the buffers
// and images bound to it. Destroying a pool also frees its command buffer, and freeing mapped
// memory unmaps it.
vk_raw_objects::~vk_raw_objects()
{
	VkDevice d = m_device->get_device();
	for (VkCommandPool p : m_command_pools)
		vkDestroyCommandPool(d, p, nullptr);
	for (VkShaderModule s : m_shaders)
		vkDestroyShaderModule(d, s, nullptr);
	for (VkImageView v : m_views)
		vkDestroyImageView(d, v, nullptr);
	for (VkImage i : m_images)
		vkDestroyImage(d, i, nullptr);
	for (VkBuffer b : m_buffers)
		vkDestroyBuffer(d, b, nullptr);
	for (VkDeviceMemory m : m_memory)
		vkFreeMemory(d, m, nullptr);
}

// Makes one allocation per object, so the callers bind at offset 0. The memory type has to be one
// that req permits and that has the wanted properties.
VkDeviceMemory vk_raw_objects::bind(VkMemoryRequirements req, unsigned properties)
{
	VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
	info.allocationSize = req.size;
	info.memoryTypeIndex = m_device->get_memory_with_type(req, properties);
	VkDeviceMemory memory = VK_NULL_HANDLE;
	// A failed call marks the test as failed but does not stop it; the null handle is still
	// stored, which the destroy and free calls accept.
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
	// The mapping stays until the destructor frees the memory, so callers need not unmap. Coherent
	// memory needs no flush or invalidate calls either.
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
	// The initial layout is left at zero, which is VK_IMAGE_LAYOUT_UNDEFINED, so the user has to
	// transition the image before its first use.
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
	// Memory must be bound before the view is created below.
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

VkShaderModule vk_raw_objects::make_shader(gfx_shader_module& module, uint64_t index)
{
	unsigned char* memory = nullptr;
	const unsigned long size = module.read_file(GFX_vk_spirv_member_name(module.get_module_name(), index), &memory);
	// The size is checked before the bytes are turned into words. The words are a copy, so the
	// buffer from read_file can be freed before the module is created.
	GFX_vk_check_spirv(memory, size, index);
	const std::vector<uint32_t> code = GFX_vk_spirv_words(memory, size);
	free(memory);
	VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
	// Vulkan wants this size in bytes, although pCode points to 32-bit words.
	info.codeSize = code.size() * 4;
	info.pCode = code.data();
	VkShaderModule shader = VK_NULL_HANDLE;
	EXPECT_EQ(vkCreateShaderModule(m_device->get_device(), &info, nullptr, &shader), VK_SUCCESS);
	m_shaders.push_back(shader);
	return shader;
}

VkCommandBuffer vk_raw_objects::begin_commands(gfx_vk_queue* queue)
{
	// A new pool is made for each command buffer and is never reset; both last until the
	// destructor.
	VkCommandPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
	pool_info.queueFamilyIndex = queue->get_family_index();
	VkCommandPool pool = VK_NULL_HANDLE;
	EXPECT_EQ(vkCreateCommandPool(m_device->get_device(), &pool_info, nullptr, &pool), VK_SUCCESS);
	m_command_pools.push_back(pool);
	VkCommandBufferAllocateInfo info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
	info.commandPool = pool;
	info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
	info.commandBufferCount = 1;
	VkCommandBuffer cb = VK_NULL_HANDLE;
	EXPECT_EQ(vkAllocateCommandBuffers(m_device->get_device(), &info, &cb), VK_SUCCESS);
	VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
	// If the allocation failed there is nothing to begin, and the caller gets the null handle.
	if (cb)
		vkBeginCommandBuffer(cb, &begin);
	return cb;
}

VkResult vk_raw_objects::submit_and_wait(gfx_vk_queue* queue, VkCommandBuffer cb)
{
	vkEndCommandBuffer(cb);
	VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
	submit.commandBufferCount = 1;
	submit.pCommandBuffers = &cb;
	// The result tells whether the submission was accepted; that of the wait is dropped. Without a
	// fence, waiting for the whole device is what ensures the commands are done on return.
	const VkResult result = vkQueueSubmit(queue->get_queue(), 1, &submit, VK_NULL_HANDLE);
	vkDeviceWaitIdle(m_device->get_device());
	return result;
}

} // namespace skv_test
