#pragma once
// The OpenGL feature levels that an OpenGL-on-Vulkan driver publishes as Vulkan profiles
// (OpenGL 4.2 to 4.6), as checks of a physical device, enable steps for a device-creation
// request and copies of the profiles' feature structures between chains. Features and
// extensions only: no limits, properties or API versions.
#include <cstdint>
#include <set>

#include "core/gfx/Vulkan/gfx_vk.h"

class gfx_vk_physical_device;

enum GFX_zink_profile : int32_t
{
	GFX_zink_profile_none = 0,
	GFX_zink_profile_gl42 = 1,
	GFX_zink_profile_gl43 = 2,
	GFX_zink_profile_gl44 = 3,
	GFX_zink_profile_gl45 = 4,
	GFX_zink_profile_gl46 = 5,
};

// Optional items: a set bit means the item is absent and is not enabled.
enum : uint32_t
{
	GFX_zink_optional_alpha_to_one = 0x1,
	GFX_zink_optional_line_rasterization = 0x2,
	GFX_zink_optional_rectangular_lines = 0x4,
	GFX_zink_optional_bresenham_lines = 0x8,
	GFX_zink_optional_image_2d_view_of_3d = 0x10,
	GFX_zink_optional_image_2d_view_of_3d_feature = 0x20,
	GFX_zink_optional_border_color_swizzle = 0x40,
	GFX_zink_optional_border_color_swizzle_from_image = 0x80,
};

// Extension names are compared as pointers: each literal is added once.
typedef std::set<const char*> GFX_zink_extension_set;

#define GFX_ZINK_PROFILE_FUNCTIONS(name)                                                                          \
	bool GFX_zink_check_##name(gfx_vk_physical_device* device, uint32_t* flags);                                  \
	void GFX_zink_enable_##name(GFX_zink_extension_set& extensions, VkPhysicalDeviceFeatures2* features,          \
		uint32_t flags);                                                                                           \
	void GFX_zink_get_physical_device_features_##name(const VkPhysicalDeviceFeatures2* source,                    \
		VkPhysicalDeviceFeatures2* destination);
GFX_ZINK_PROFILE_FUNCTIONS(VP_ZINK_gl42_baseline)
GFX_ZINK_PROFILE_FUNCTIONS(VP_ZINK_gl43_baseline)
GFX_ZINK_PROFILE_FUNCTIONS(VP_ZINK_gl44_baseline)
GFX_ZINK_PROFILE_FUNCTIONS(VP_ZINK_gl45_baseline)
GFX_ZINK_PROFILE_FUNCTIONS(VP_ZINK_gl46_baseline)
#undef GFX_ZINK_PROFILE_FUNCTIONS

// The highest profile the device passes, from gl46 down; none when none passes.
GFX_zink_profile GFX_zink_check_profile(gfx_vk_physical_device* device);
// That profile's check (for its flags), then its enable step; other values do nothing.
void GFX_zink_enable_profile(gfx_vk_physical_device* device, GFX_zink_extension_set& extensions,
	VkPhysicalDeviceFeatures2* features, GFX_zink_profile profile);
void GFX_zink_get_physical_device_features(const VkPhysicalDeviceFeatures2* source,
	VkPhysicalDeviceFeatures2* destination, GFX_zink_profile profile);
const char* GFX_zink_get_profile_name(GFX_zink_profile profile);
