/*
 * Decides which of five cumulative feature levels a Vulkan device meets and applies a chosen level
 * to a device-creation request. Two tables, one of features and one of extensions, give each entry
 * the lowest level that requires it or mark it optional. check queries the device and walks both
 * tables, giving a verdict and a mask of absent optional items. enable walks the same tables with
 * that mask, setting feature flags in the caller's chain and collecting extension names, so check
 * has to run first. copy works apart from them and moves feature structures between two chains.
 * The public functions are thin wrappers that turn a profile into a level from 1 to 5.
 */
#include "core/gfx/Vulkan/gfx_vk_zink_profiles.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "core/gfx/Vulkan/gfx_vk_physical_device.h"
#include "core/gfx/gfx_assert.h"

namespace {

// The feature structures the profiles read, in chain order after the head.
enum kind : int
{
	// These values index both k_structures and the rows of the scratch storage in check, so a new
	// kind needs a table row at the same position.
	k_core,  // VkPhysicalDeviceFeatures inside the head
	k_v11,
	k_v12,
	k_v13,
	k_transform_feedback,
	k_image_2d_view_of_3d,
	k_divisor,
	k_depth_clip_enable,
	k_conditional_rendering,
	k_depth_clip_control,
	k_border_swizzle,
	k_custom_border,
	k_line_raster,
	// Not a structure: it gives the number of rows in the table and in check's storage.
	k_kind_count,
};

// What is needed to handle a feature structure without knowing its C++ type: the tag to find it by
// and the bytes to allocate or copy.
struct structure
{
	VkStructureType type;
	size_t size;
	// Lets copy leave the destination alone when the source chain lacks this structure; for the
	// others that is a fatal error.
	bool optional;  // belongs to an optional extension
};

// Row size of the storage in check, which must hold the biggest structure of the table.
// VkPhysicalDeviceFeatures2, for example, takes 240 bytes on a 64-bit build: a 16-byte header, 55
// flags of 4 bytes, and padding. Add an assertion when a larger structure joins the table.
constexpr size_t k_largest_structure = 512;
static_assert(sizeof(VkPhysicalDeviceVulkan12Features) <= k_largest_structure);
static_assert(sizeof(VkPhysicalDeviceFeatures2) <= k_largest_structure);

// Rows stand in the order of kind and are looked up by its value; swapping two would give a
// structure the wrong tag and size.
const structure k_structures[k_kind_count] = {
	{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, sizeof(VkPhysicalDeviceFeatures2), false},
	{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES, sizeof(VkPhysicalDeviceVulkan11Features), false},
	{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES, sizeof(VkPhysicalDeviceVulkan12Features), false},
	{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES, sizeof(VkPhysicalDeviceVulkan13Features), false},
	{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_TRANSFORM_FEEDBACK_FEATURES_EXT,
		sizeof(VkPhysicalDeviceTransformFeedbackFeaturesEXT), false},
	{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_IMAGE_2D_VIEW_OF_3D_FEATURES_EXT,
		sizeof(VkPhysicalDeviceImage2DViewOf3DFeaturesEXT), true},
	{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VERTEX_ATTRIBUTE_DIVISOR_FEATURES_EXT,
		sizeof(VkPhysicalDeviceVertexAttributeDivisorFeaturesEXT), false},
	{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DEPTH_CLIP_ENABLE_FEATURES_EXT,
		sizeof(VkPhysicalDeviceDepthClipEnableFeaturesEXT), false},
	{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_CONDITIONAL_RENDERING_FEATURES_EXT,
		sizeof(VkPhysicalDeviceConditionalRenderingFeaturesEXT), false},
	{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DEPTH_CLIP_CONTROL_FEATURES_EXT,
		sizeof(VkPhysicalDeviceDepthClipControlFeaturesEXT), false},
	{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BORDER_COLOR_SWIZZLE_FEATURES_EXT,
		sizeof(VkPhysicalDeviceBorderColorSwizzleFeaturesEXT), true},
	{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_CUSTOM_BORDER_COLOR_FEATURES_EXT,
		sizeof(VkPhysicalDeviceCustomBorderColorFeaturesEXT), false},
	{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_LINE_RASTERIZATION_FEATURES_EXT,
		sizeof(VkPhysicalDeviceLineRasterizationFeaturesEXT), true},
};

// One feature: its structure, the offset of its VkBool32 there, and either the first profile
// that requires it or its optional bit.
struct feature
{
	kind where;
	// Counted from the start of the whole structure, its sType and pNext included, so that at can
	// apply it to the base pointer directly.
	size_t offset;
	// A requirement holds from this level upwards. As 0 is below every level, the test "profile
	// greater than the level" never skips an optional feature.
	int profile;	 // 0: optional
	// Reported by check when an optional feature is absent; required features carry 0 here because
	// their absence fails the check instead.
	uint32_t bit;
};

// Core features are nested inside the head, so two offsets are added. robustBufferAccess is the
// first member of the inner structure, which makes its offset on a 64-bit build 16 + 0 = 16.
#define CORE(f, p) {k_core, offsetof(VkPhysicalDeviceFeatures2, features) + offsetof(VkPhysicalDeviceFeatures, f), p, 0}
#define IN(k, type, f, p) {k, offsetof(type, f), p, 0}

// Levels build on each other: multiDrawIndirect, with level 2, is not looked at for gl42 but is
// required for gl43 to gl46. Optional entries are written out in full because the macros set the
// bit to 0.
const feature k_features[] = {
	CORE(robustBufferAccess, 1),
	CORE(logicOp, 1),
	CORE(fillModeNonSolid, 1),
	CORE(shaderClipDistance, 1),
	CORE(independentBlend, 1),
	CORE(depthClamp, 1),
	CORE(geometryShader, 1),
	CORE(shaderTessellationAndGeometryPointSize, 1),
	CORE(dualSrcBlend, 1),
	CORE(sampleRateShading, 1),
	CORE(tessellationShader, 1),
	CORE(imageCubeArray, 1),
	CORE(multiViewport, 1),
	CORE(shaderStorageImageExtendedFormats, 1),
	CORE(shaderStorageImageWriteWithoutFormat, 1),
	CORE(vertexPipelineStoresAndAtomics, 1),
	CORE(fragmentStoresAndAtomics, 1),
	CORE(multiDrawIndirect, 2),
	CORE(shaderCullDistance, 4),
	CORE(samplerAnisotropy, 5),
	CORE(depthBiasClamp, 5),
	{k_core, offsetof(VkPhysicalDeviceFeatures2, features) + offsetof(VkPhysicalDeviceFeatures, alphaToOne), 0,
		GFX_zink_optional_alpha_to_one},
	IN(k_v11, VkPhysicalDeviceVulkan11Features, shaderDrawParameters, 1),
	IN(k_v12, VkPhysicalDeviceVulkan12Features, scalarBlockLayout, 1),
	IN(k_v12, VkPhysicalDeviceVulkan12Features, drawIndirectCount, 1),
	IN(k_v12, VkPhysicalDeviceVulkan12Features, imagelessFramebuffer, 1),
	IN(k_v12, VkPhysicalDeviceVulkan12Features, timelineSemaphore, 1),
	IN(k_v12, VkPhysicalDeviceVulkan12Features, samplerMirrorClampToEdge, 3),
	IN(k_v13, VkPhysicalDeviceVulkan13Features, robustImageAccess, 2),
	IN(k_custom_border, VkPhysicalDeviceCustomBorderColorFeaturesEXT, customBorderColorWithoutFormat, 1),
	IN(k_depth_clip_control, VkPhysicalDeviceDepthClipControlFeaturesEXT, depthClipControl, 1),
	IN(k_transform_feedback, VkPhysicalDeviceTransformFeedbackFeaturesEXT, transformFeedback, 1),
	IN(k_transform_feedback, VkPhysicalDeviceTransformFeedbackFeaturesEXT, geometryStreams, 1),
	IN(k_conditional_rendering, VkPhysicalDeviceConditionalRenderingFeaturesEXT, conditionalRendering, 1),
	IN(k_depth_clip_enable, VkPhysicalDeviceDepthClipEnableFeaturesEXT, depthClipEnable, 1),
	IN(k_divisor, VkPhysicalDeviceVertexAttributeDivisorFeaturesEXT, vertexAttributeInstanceRateDivisor, 1),
	{k_line_raster, offsetof(VkPhysicalDeviceLineRasterizationFeaturesEXT, rectangularLines), 0,
		GFX_zink_optional_rectangular_lines},
	{k_line_raster, offsetof(VkPhysicalDeviceLineRasterizationFeaturesEXT, bresenhamLines), 0,
		GFX_zink_optional_bresenham_lines},
	{k_image_2d_view_of_3d, offsetof(VkPhysicalDeviceImage2DViewOf3DFeaturesEXT, image2DViewOf3D), 0,
		GFX_zink_optional_image_2d_view_of_3d_feature},
	{k_border_swizzle, offsetof(VkPhysicalDeviceBorderColorSwizzleFeaturesEXT, borderColorSwizzleFromImage), 0,
		GFX_zink_optional_border_color_swizzle_from_image},
};

#undef CORE
#undef IN

// An extension by name, with the same level rule as a feature.
struct extension
{
	const char* name;
	int profile;	 // 0: optional
	// An absent extension takes its features down with it. Without VK_EXT_line_rasterization the
	// mask gains 0x2 | 0x4 | 0x8 = 0xE, so enable leaves both line features alone too.
	uint32_t bits;	 // an optional extension's own bit with its features'
};

// The pointers to these literals are what enable puts into the caller's set, so enabling a second
// profile does not add the same entry twice.
const extension k_extensions[] = {
	{"VK_EXT_conditional_rendering", 1, 0},
	{"VK_EXT_custom_border_color", 1, 0},
	{"VK_EXT_depth_clip_control", 1, 0},
	{"VK_EXT_depth_clip_enable", 1, 0},
	{"VK_EXT_transform_feedback", 1, 0},
	{"VK_EXT_vertex_attribute_divisor", 1, 0},
	{"VK_KHR_create_renderpass2", 1, 0},
	{"VK_KHR_descriptor_update_template", 1, 0},
	{"VK_KHR_imageless_framebuffer", 1, 0},
	{"VK_KHR_maintenance1", 1, 0},
	{"VK_KHR_maintenance2", 1, 0},
	{"VK_KHR_swapchain_mutable_format", 1, 0},
	{"VK_KHR_timeline_semaphore", 1, 0},
	{"VK_KHR_draw_indirect_count", 5, 0},
	{"VK_EXT_line_rasterization", 0,
		GFX_zink_optional_line_rasterization | GFX_zink_optional_rectangular_lines | GFX_zink_optional_bresenham_lines},
	{"VK_EXT_image_2d_view_of_3d", 0,
		GFX_zink_optional_image_2d_view_of_3d | GFX_zink_optional_image_2d_view_of_3d_feature},
	{"VK_EXT_border_color_swizzle", 0,
		GFX_zink_optional_border_color_swizzle | GFX_zink_optional_border_color_swizzle_from_image},
};

// The structures a profile reads: 1.3 only from gl43 on.
bool uses(int profile, kind k) { return k != k_v13 || profile >= 2; }

// Turns a table offset into the flag's address; the offset must come from the same structure type
// as the base.
VkBool32* at(void* structure_base, size_t offset)
{
	return reinterpret_cast<VkBool32*>(static_cast<uint8_t*>(structure_base) + offset);
}

// Walks the pNext links from the head, which is itself a candidate, and returns the first
// structure with the tag, or null. The const is cast away because enable writes through the
// result, while copy just reads it.
void* find(const VkPhysicalDeviceFeatures2* chain, VkStructureType type)
{
	for (auto* s = reinterpret_cast<const VkBaseOutStructure*>(chain); s; s = s->pNext)
		if (s->sType == type)
			return const_cast<VkBaseOutStructure*>(s);
	return nullptr;
}

// Tests one level against the device. The mask is cleared on entry, so flags must not be null and
// nothing carries over from an earlier call. A false result leaves the mask incomplete, since the
// walk stops at the first required item that is missing.
bool check(int profile, gfx_vk_physical_device* device, uint32_t* flags)
{
	*flags = 0;
	// Zeroed so that a flag nobody fills in reads as unsupported. The row size is a multiple of
	// 16, so the alignment of the first row holds for the others; 13 rows of 512 bytes put 6656
	// bytes on the stack.
	alignas(16) uint8_t storage[k_kind_count][k_largest_structure] = {};
	VkBaseOutStructure* previous = nullptr;
	// Built from the back, so each structure can point to the one made before it and the head,
	// k_core, comes last with the full chain behind it.
	for (int k = k_kind_count - 1; k >= 0; --k)
	{
		// A structure the level does not read is kept out of the query; the previous link simply
		// passes over it.
		if (!uses(profile, kind(k)))
			continue;
		auto* s = reinterpret_cast<VkBaseOutStructure*>(storage[k]);
		s->sType = k_structures[k].type;
		s->pNext = previous;
		previous = s;
	}
	// A single call fills the whole chain. A driver skips structures it does not know, and their
	// flags then stay zero.
	vkGetPhysicalDeviceFeatures2(device->get_device(), reinterpret_cast<VkPhysicalDeviceFeatures2*>(storage[k_core]));
	for (const feature& f : k_features)
	{
		// The second test matters for features whose structure was not queried: their zeroed flags
		// would look like missing support.
		if (f.profile > profile || !uses(profile, f.where))
			continue;
		if (*at(storage[f.where], f.offset) == VK_TRUE)
			continue;
		// A missing required feature settles the matter, while a missing optional one is just
		// noted. Without alphaToOne, for example, the mask gains 0x1 and the walk goes on.
		if (f.profile != 0)
			return false;
		*flags |= f.bit;
	}
	for (const extension& e : k_extensions)
	{
		// Optional extensions have level 0 and so are asked for at every level; one required from
		// level 5 is passed over at level 4.
		if (e.profile > profile || device->supports_extension(e.name))
			continue;
		if (e.profile != 0)
			return false;
		*flags |= e.bits;
	}
	// Success does not mean an empty mask: optional items may still be absent.
	return true;
}

// Adds a level to a request without asking the device, relying on flags from a check of the same
// level. Flags are only ever switched on here: whatever the caller had already set in the chain
// stays set.
void enable(int profile, GFX_zink_extension_set& extensions, VkPhysicalDeviceFeatures2* chain, uint32_t flags)
{
	for (const feature& f : k_features)
	{
		if (f.profile > profile || !uses(profile, f.where) || (f.profile == 0 && (flags & f.bit)))
			continue;
		// The core features live in the head, which the caller always supplies; other structures
		// may have to be added.
		void* s = f.where == k_core ? chain : find(chain, k_structures[f.where].type);
		if (!s)
		{
			// Linked in right after the head; the caller owns it from now on.
			auto* added = static_cast<VkBaseOutStructure*>(std::calloc(1, k_structures[f.where].size));
			// calloc has zeroed the structure, so features not named by the table stay off in the
			// request.
			added->sType = k_structures[f.where].type;
			added->pNext = static_cast<VkBaseOutStructure*>(chain->pNext);
			// The old first link was saved in the new structure just before; in the other order
			// the rest of the chain would be lost. The next feature of the same structure finds
			// this one, so it is added once.
			chain->pNext = added;
			s = added;
		}
		*at(s, f.offset) = VK_TRUE;
	}
	for (const extension& e : k_extensions)
		if (e.profile <= profile && !(e.profile == 0 && (flags & e.bits)))
			extensions.insert(e.name);
}

// The destination decides what is copied: just the structures already linked behind its head are
// filled, and none are added. The walk starts after the head, so the destination's core features
// keep their values.
void copy(int profile, const VkPhysicalDeviceFeatures2* source, VkPhysicalDeviceFeatures2* destination)
{
	for (auto* d = static_cast<VkBaseOutStructure*>(destination->pNext); d; d = d->pNext)
	{
		for (int k = k_v11; k < k_kind_count; ++k)
		{
			// Structures the table does not know, or that the level does not read, are left as
			// they are.
			if (d->sType != k_structures[k].type || !uses(profile, kind(k)))
				continue;
			const void* found = find(source, d->sType);
			if (!found && k_structures[k].optional)
				break;
			// The handler does not return, so the copy below always has a source.
			if (!found)
				__gfx_assert_handler("source", __FILE__, __LINE__);
			// The memcpy also overwrites pNext with the source's link. Without putting the old one
			// back, the destination would be joined to the source chain and the loop would wander
			// into it.
			VkBaseOutStructure* keep = d->pNext;
			std::memcpy(d, found, k_structures[k].size);
			d->pNext = keep;
			break;
		}
	}
}

} // namespace

// Stamps out the check, enable and copy functions of one profile, each tied to a fixed level.
#define GFX_ZINK_PROFILE_FUNCTIONS(name, level)                                                                   \
	bool GFX_zink_check_##name(gfx_vk_physical_device* device, uint32_t* flags)                                   \
	{                                                                                                              \
		return check(level, device, flags);                                                                        \
	}                                                                                                              \
	void GFX_zink_enable_##name(GFX_zink_extension_set& extensions, VkPhysicalDeviceFeatures2* features,          \
		uint32_t flags)                                                                                            \
	{                                                                                                              \
		enable(level, extensions, features, flags);                                                                \
	}                                                                                                              \
	void GFX_zink_get_physical_device_features_##name(const VkPhysicalDeviceFeatures2* source,                    \
		VkPhysicalDeviceFeatures2* destination)                                                                    \
	{                                                                                                              \
		copy(level, source, destination);                                                                          \
	}
// The numbers must equal the GFX_zink_profile values, since the functions below pass the enum
// straight on as a level.
GFX_ZINK_PROFILE_FUNCTIONS(VP_ZINK_gl42_baseline, 1)
GFX_ZINK_PROFILE_FUNCTIONS(VP_ZINK_gl43_baseline, 2)
GFX_ZINK_PROFILE_FUNCTIONS(VP_ZINK_gl44_baseline, 3)
GFX_ZINK_PROFILE_FUNCTIONS(VP_ZINK_gl45_baseline, 4)
GFX_ZINK_PROFILE_FUNCTIONS(VP_ZINK_gl46_baseline, 5)
#undef GFX_ZINK_PROFILE_FUNCTIONS

GFX_zink_profile GFX_zink_check_profile(gfx_vk_physical_device* device)
{
	uint32_t flags = 0;
	// Going from the top makes the first level that passes the highest one. The mask is dropped
	// here, which is why GFX_zink_enable_profile runs the check again.
	for (int level = 5; level >= 1; --level)
		if (check(level, device, &flags))
			return GFX_zink_profile(level);
	return GFX_zink_profile_none;
}

void GFX_zink_enable_profile(gfx_vk_physical_device* device, GFX_zink_extension_set& extensions,
	VkPhysicalDeviceFeatures2* features, GFX_zink_profile profile)
{
	// GFX_zink_profile_none and values out of range leave the request untouched.
	if (profile < GFX_zink_profile_gl42 || profile > GFX_zink_profile_gl46)
		return;
	uint32_t flags = 0;
	// Run for its mask. Pass a profile the device is known to meet, because a failed check stops
	// early and its mask is incomplete.
	check(profile, device, &flags);
	enable(profile, extensions, features, flags);
}

void GFX_zink_get_physical_device_features(const VkPhysicalDeviceFeatures2* source,
	VkPhysicalDeviceFeatures2* destination, GFX_zink_profile profile)
{
	// Values outside the five levels copy nothing.
	if (profile < GFX_zink_profile_gl42 || profile > GFX_zink_profile_gl46)
		return;
	copy(profile, source, destination);
}

// Returns a string literal, never null, which the caller must not free. Values without a profile
// share the name of none.
const char* GFX_zink_get_profile_name(GFX_zink_profile profile)
{
	switch (profile)
	{
	case GFX_zink_profile_gl42: return "VP_ZINK_gl42_baseline";
	case GFX_zink_profile_gl43: return "VP_ZINK_gl43_baseline";
	case GFX_zink_profile_gl44: return "VP_ZINK_gl44_baseline";
	case GFX_zink_profile_gl45: return "VP_ZINK_gl45_baseline";
	case GFX_zink_profile_gl46: return "VP_ZINK_gl46_baseline";
	default: return "VP_ZINK_none";
	}
}
