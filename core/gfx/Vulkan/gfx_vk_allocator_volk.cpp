// The allocator's function table filled from the run-time loader.
#include <cstring>

#include "core/gfx/Vulkan/gfx_vk.h"
#include "core/gfx/Vulkan/gfx_vk_allocator.h"

// Writes the table before any check, so pDstVulkanFunctions must not be null. A missing instance
// or device leaves the table all zero; the failure at the end leaves the entries filled so far.
VkResult vmaImportVulkanFunctionsFromVolk(const VmaAllocatorCreateInfo* pAllocatorCreateInfo,
	VmaVulkanFunctions* pDstVulkanFunctions)
{
	std::memset(pDstVulkanFunctions, 0, sizeof *pDstVulkanFunctions);
	if (!pAllocatorCreateInfo || !pAllocatorCreateInfo->instance || !pAllocatorCreateInfo->device)
		return VK_ERROR_INITIALIZATION_FAILED;
	VmaVulkanFunctions& f = *pDstVulkanFunctions;
	// Instance-level entry points: the loader's, for the instance volk was loaded with.
	f.vkGetInstanceProcAddr = vkGetInstanceProcAddr;
	f.vkGetPhysicalDeviceProperties = vkGetPhysicalDeviceProperties;
	f.vkGetPhysicalDeviceMemoryProperties = vkGetPhysicalDeviceMemoryProperties;
	// Core since Vulkan 1.1 under the name without KHR; for lower versions the extension's entry
	// is taken, which is null if it was not loaded. The last check does not ask for it.
	f.vkGetPhysicalDeviceMemoryProperties2KHR = pAllocatorCreateInfo->vulkanApiVersion >= VK_API_VERSION_1_1
		? vkGetPhysicalDeviceMemoryProperties2
		: vkGetPhysicalDeviceMemoryProperties2KHR;

	// Device-level ones straight from the driver of this device, skipping the loader's dispatch.
	VolkDeviceTable table{};
	// These entries belong to the given device, so the finished table must not be used with
	// another VkDevice.
	volkLoadDeviceTable(&table, pAllocatorCreateInfo->device);
	f.vkGetDeviceProcAddr = vkGetDeviceProcAddr;
	f.vkAllocateMemory = table.vkAllocateMemory;
	f.vkFreeMemory = table.vkFreeMemory;
	f.vkMapMemory = table.vkMapMemory;
	f.vkUnmapMemory = table.vkUnmapMemory;
	f.vkFlushMappedMemoryRanges = table.vkFlushMappedMemoryRanges;
	f.vkInvalidateMappedMemoryRanges = table.vkInvalidateMappedMemoryRanges;
	f.vkBindBufferMemory = table.vkBindBufferMemory;
	f.vkBindImageMemory = table.vkBindImageMemory;
	f.vkGetBufferMemoryRequirements = table.vkGetBufferMemoryRequirements;
	f.vkGetImageMemoryRequirements = table.vkGetImageMemoryRequirements;
	f.vkCreateBuffer = table.vkCreateBuffer;
	f.vkDestroyBuffer = table.vkDestroyBuffer;
	f.vkCreateImage = table.vkCreateImage;
	f.vkDestroyImage = table.vkDestroyImage;
	f.vkCmdCopyBuffer = table.vkCmdCopyBuffer;

	// Success promises these ten functions; a caller that needs one of the others has to test it
	// for null.
	if (!f.vkGetPhysicalDeviceProperties || !f.vkGetPhysicalDeviceMemoryProperties || !f.vkAllocateMemory ||
		!f.vkFreeMemory || !f.vkMapMemory || !f.vkUnmapMemory || !f.vkFlushMappedMemoryRanges ||
		!f.vkInvalidateMappedMemoryRanges || !f.vkBindBufferMemory || !f.vkBindImageMemory)
		return VK_ERROR_INITIALIZATION_FAILED;
	return VK_SUCCESS;
}
