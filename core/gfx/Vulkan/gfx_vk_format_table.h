#pragma once
// The backend's one table from device-neutral surface formats to Vulkan formats, with their
// texel layout and, once the device exists, what the device can do with each.
#include <cstddef>

#include "core/gfx/Vulkan/gfx_vk.h"
#include "core/gfx/gfx_texture_format.h"

class gfx_vk_physical_device;

// A device-neutral format record whose native format is the Vulkan format.
struct gfx_vk_texture_format_info : gfx_texture_format_info
{
	gfx_vk_texture_format_info(gfx_render_surface_format f, VkFormat vk, uint32_t channels, uint64_t bytes)
		: gfx_vk_texture_format_info(f, vk, channels, 1, 1, bytes)
	{
	}
	gfx_vk_texture_format_info(gfx_render_surface_format f, VkFormat vk, uint32_t channels, uint32_t block,
		uint64_t bytes)
		: gfx_vk_texture_format_info(f, vk, channels, block, block, bytes)
	{
	}
	gfx_vk_texture_format_info(gfx_render_surface_format f, VkFormat vk, uint32_t channels, uint32_t block_w,
		uint32_t block_h, uint64_t bytes);

	VkFormat get_vk_format() const { return static_cast<VkFormat>(native_format); }
};

inline constexpr size_t k_gfx_vk_format_count = 58;
extern gfx_vk_texture_format_info k_gfx_vk_format_table[k_gfx_vk_format_count];

// The format's row; a format without one ends the program.
const gfx_vk_texture_format_info& GFX_vk_get_fmt_info(gfx_render_surface_format format);
// The first row with that Vulkan format, or null.
const gfx_vk_texture_format_info* GFX_vk_get_fmt_info_from_vulkan(VkFormat format);

// The format's registry name ("VK_FORMAT_B8G8R8A8_SRGB"), or "Unhandled VkFormat".
const char* string_VkFormat(VkFormat format);

// Capability bits for a format whose optimal-tiling features are these.
gfx_texture_capability GFX_vk_capabilities_from_features(gfx_render_surface_format format,
	VkFormatFeatureFlags features);
// Adds every row's capability bits from the device's optimal-tiling features; once per device.
void GFX_vk_format_init(const gfx_vk_physical_device* device);
