/*
 * Maps the engine's surface formats to Vulkan formats and records what the device can do with
 * each. The table starts with sizes and native formats only; the init function asks the physical
 * device about every row and fills in the capabilities, so it has to run before those are read.
 * Lookups in both directions scan the table and hand out its own rows, not copies, so a row
 * obtained before init shows the capabilities afterwards.
 */
#include "core/gfx/Vulkan/gfx_vk_format_table.h"

#include "core/gfx/Vulkan/gfx_vk_physical_device.h"
#include "core/gfx/gfx_assert.h"

gfx_vk_texture_format_info::gfx_vk_texture_format_info(gfx_render_surface_format f, VkFormat vk, uint32_t channels,
	uint32_t block_w, uint32_t block_h, uint64_t bytes)
{
	format = f;
	// Left empty until GFX_vk_format_init has queried the device.
	capabilities = 0;
	channel_count = channels;
	block_width = block_w;
	block_height = block_h;
	// Counts bytes for a whole block, not a pixel: a 4 by 4 BC1 block takes 8 bytes, which is half
	// a byte per pixel.
	bytes_per_block = bytes;
	native_format = static_cast<uint32_t>(vk);
}

namespace {
using F = gfx_render_surface_format;
}

// Several formats share a Vulkan format; the reverse lookup takes the first row, so the order
// matters.
gfx_vk_texture_format_info k_gfx_vk_format_table[k_gfx_vk_format_count] = {
	{F::r8, VK_FORMAT_R8_UNORM, 1, 1},
	{F::rg8, VK_FORMAT_R8G8_UNORM, 2, 2},
	{F::rgb8, VK_FORMAT_R8G8B8_UNORM, 3, 3},
	{F::rgba8, VK_FORMAT_R8G8B8A8_UNORM, 4, 4},
	{F::rgba8s, VK_FORMAT_R8G8B8A8_SNORM, 4, 4},
	{F::srgba8, VK_FORMAT_R8G8B8A8_SRGB, 4, 4},
	{F::srgb8, VK_FORMAT_R8G8B8_SRGB, 3, 3},
	{F::alpha8, VK_FORMAT_R8_UNORM, 1, 1},
	{F::bgr8, VK_FORMAT_B8G8R8_UNORM, 3, 3},
	{F::bgra8, VK_FORMAT_B8G8R8A8_UNORM, 4, 4},
	{F::sbgr8, VK_FORMAT_B8G8R8_SRGB, 3, 3},
	{F::sbgra8, VK_FORMAT_B8G8R8A8_SRGB, 4, 4},
	{F::rgb10a2, VK_FORMAT_A2B10G10R10_UNORM_PACK32, 4, 4},
	{F::rg11b10f, VK_FORMAT_B10G11R11_UFLOAT_PACK32, 3, 4},
	{F::r16f, VK_FORMAT_R16_SFLOAT, 1, 2},
	{F::rg16f, VK_FORMAT_R16G16_SFLOAT, 2, 4},
	{F::rgba16f, VK_FORMAT_R16G16B16A16_SFLOAT, 4, 8},
	{F::r32f, VK_FORMAT_R32_SFLOAT, 1, 4},
	{F::rg32f, VK_FORMAT_R32G32_SFLOAT, 2, 8},
	{F::rgba32f, VK_FORMAT_R32G32B32A32_SFLOAT, 4, 16},
	{F::r16, VK_FORMAT_R16_UNORM, 1, 2},
	{F::r16s, VK_FORMAT_R16_SNORM, 1, 2},
	{F::r16ui, VK_FORMAT_R16_UINT, 1, 2},
	{F::r32ui, VK_FORMAT_R32_UINT, 1, 4},
	{F::rg16, VK_FORMAT_R16G16_UNORM, 2, 4},
	{F::bridge_rgba, VK_FORMAT_R8G8B8A8_UNORM, 4, 4},
	{F::bridge_srgba, VK_FORMAT_R8G8B8A8_SRGB, 4, 4},
	{F::depth16, VK_FORMAT_D16_UNORM, 0, 0},
	{F::depth24, VK_FORMAT_D24_UNORM_S8_UINT, 0, 0},
	{F::depth32f, VK_FORMAT_D32_SFLOAT, 0, 0},
	{F::depth24_stencil8, VK_FORMAT_D24_UNORM_S8_UINT, 0, 0},
	{F::depth32f_stencil8, VK_FORMAT_D32_SFLOAT_S8_UINT, 0, 0},
	{F::depth32f_x8, VK_FORMAT_D32_SFLOAT_S8_UINT, 0, 0},
	{F::x24_stencil8, VK_FORMAT_D24_UNORM_S8_UINT, 0, 0},
	{F::x32_stencil8, VK_FORMAT_D32_SFLOAT_S8_UINT, 0, 0},
	{F::stencil8, VK_FORMAT_S8_UINT, 0, 0},
	{F::r_comp, VK_FORMAT_BC4_UNORM_BLOCK, 1, 4, 8},
	{F::rg_comp, VK_FORMAT_BC5_UNORM_BLOCK, 2, 4, 16},
	{F::rgb_comp, VK_FORMAT_BC1_RGB_UNORM_BLOCK, 3, 4, 8},
	{F::srgb_comp, VK_FORMAT_BC1_RGB_SRGB_BLOCK, 3, 4, 8},
	{F::rgba_comp, VK_FORMAT_BC3_UNORM_BLOCK, 4, 4, 16},
	{F::srgba_comp, VK_FORMAT_BC3_SRGB_BLOCK, 4, 4, 16},
	{F::rgb_etc2, VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK, 3, 4, 8},
	{F::rgba_etc2, VK_FORMAT_ETC2_R8G8B8A8_UNORM_BLOCK, 4, 4, 16},
	{F::rgba1_etc2, VK_FORMAT_ETC2_R8G8B8A1_UNORM_BLOCK, 4, 4, 8},
	{F::srgb_etc2, VK_FORMAT_ETC2_R8G8B8_SRGB_BLOCK, 3, 4, 8},
	{F::srgba_etc2, VK_FORMAT_ETC2_R8G8B8A8_SRGB_BLOCK, 4, 4, 16},
	{F::srgba1_etc2, VK_FORMAT_ETC2_R8G8B8A1_SRGB_BLOCK, 4, 4, 8},
	{F::rgb_bc1, VK_FORMAT_BC1_RGB_UNORM_BLOCK, 3, 4, 8},
	{F::srgb_bc1, VK_FORMAT_BC1_RGB_SRGB_BLOCK, 3, 4, 8},
	{F::rgba_bc1, VK_FORMAT_BC1_RGBA_UNORM_BLOCK, 4, 4, 8},
	{F::srgba_bc1, VK_FORMAT_BC1_RGBA_SRGB_BLOCK, 4, 4, 8},
	{F::rgba_bc2, VK_FORMAT_BC2_UNORM_BLOCK, 4, 4, 16},
	{F::srgba_bc2, VK_FORMAT_BC2_SRGB_BLOCK, 4, 4, 16},
	{F::rgba_bc3, VK_FORMAT_BC3_UNORM_BLOCK, 4, 4, 16},
	{F::srgba_bc3, VK_FORMAT_BC3_SRGB_BLOCK, 4, 4, 16},
	{F::r_bc4, VK_FORMAT_BC4_UNORM_BLOCK, 1, 4, 8},
	{F::rg_bc5, VK_FORMAT_BC5_UNORM_BLOCK, 2, 4, 16},
};

// A format without a row ends in GFX_ABORT, so callers get a valid reference and need no check. A
// new format needs its row before it is looked up here.
const gfx_vk_texture_format_info& GFX_vk_get_fmt_info(gfx_render_surface_format format)
{
	for (const gfx_vk_texture_format_info& row : k_gfx_vk_format_table)
		if (row.format == format)
			return row;
	GFX_ABORT("Unknown texture format %s", gfx_render_surface_format_to_str(format));
}

// Not an exact inverse of the lookup above: alpha8 maps to VK_FORMAT_R8_UNORM, but that comes back
// as r8. Unlike the other direction, a format without a row gives null, which callers must handle.
const gfx_vk_texture_format_info* GFX_vk_get_fmt_info_from_vulkan(VkFormat format)
{
	for (const gfx_vk_texture_format_info& row : k_gfx_vk_format_table)
		if (row.native_format == static_cast<uint32_t>(format))
			return &row;
	return nullptr;
}

gfx_texture_capability GFX_vk_capabilities_from_features(gfx_render_surface_format format,
	VkFormatFeatureFlags features)
{
	const unsigned v = static_cast<unsigned>(format);
	// Tests the numeric values of the surface format enum, so inserting or reordering enumerators
	// means updating these ranges. Values 6 and 37 count as depth or stencil, 7 and 36 as colour.
	const bool depth_or_stencil = (v >= 1 && v <= 6) || (v >= 37 && v <= 39);
	gfx_texture_capability caps = 0;
	if (depth_or_stencil)
	{
		// Render target means a different Vulkan bit for each kind: depth and stencil formats need
		// the depth-stencil attachment bit, colour formats the colour attachment bit. Blending is
		// reported for colour only.
		if (features & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT)
			caps |= gfx_texcap_render_target;
	}
	else
	{
		if (features & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT)
			caps |= gfx_texcap_render_target;
		if (features & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT)
			caps |= gfx_texcap_blending;
	}
	if (features & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT)
	{
		caps |= gfx_texcap_sampling;
		// Linear filtering is reported only together with plain sampling, so a caller that tests
		// the linear flag need not test the other.
		if (features & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT)
			caps |= gfx_texcap_sampling_linear;
	}
	if (features & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT)
		caps |= gfx_texcap_storage_image;
	if (features & VK_FORMAT_FEATURE_TRANSFER_SRC_BIT)
		caps |= gfx_texcap_copy_source;
	if (features & VK_FORMAT_FEATURE_TRANSFER_DST_BIT)
		caps |= gfx_texcap_copy_destination;
	if (features & VK_FORMAT_FEATURE_BLIT_SRC_BIT)
		caps |= gfx_texcap_blit_source;
	if (features & VK_FORMAT_FEATURE_BLIT_DST_BIT)
		caps |= gfx_texcap_blit_destination;
	return caps;
}

void GFX_vk_format_init(const gfx_vk_physical_device* device)
{
	for (gfx_vk_texture_format_info& row : k_gfx_vk_format_table)
	{
		VkFormatProperties properties{};
		vkGetPhysicalDeviceFormatProperties(device->get_device(), row.get_vk_format(), &properties);
		// Only optimal tiling is considered; what a format can do in linearly tiled images is not
		// recorded. The bits are added to those already there, so running this for a second device
		// would leave the union of both, not the second device's own set.
		row.capabilities |= GFX_vk_capabilities_from_features(row.format, properties.optimalTilingFeatures);
	}
}
