#pragma once
// The Vulkan features the renderer relies on: checked against a device's blocks while it is
// rated, and switched on in the blocks handed to vkCreateDevice, from one list.
#include "core/gfx/Vulkan/gfx_vk.h"

class gfx_capability_report;

// With a report: records what is missing there and returns whether nothing was; the blocks are
// left alone. Without one: enables every listed feature that applies to api_version; true.
bool GFX_vk_check_or_enable_features(unsigned api_version, VkPhysicalDeviceFeatures& features,
	VkPhysicalDeviceVulkan11Features& features11, VkPhysicalDeviceVulkan12Features& features12,
	VkPhysicalDeviceVulkan13Features& features13, gfx_capability_report* report);

void GFX_enable_features(unsigned api_version, VkPhysicalDeviceFeatures& features,
	VkPhysicalDeviceVulkan11Features& features11, VkPhysicalDeviceVulkan12Features& features12,
	VkPhysicalDeviceVulkan13Features& features13);
