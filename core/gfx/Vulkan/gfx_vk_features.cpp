/*
 * Walks one table of required features over the four Vulkan feature structs, either testing or
 * setting each flag. A table row holds the struct a flag lives in and its byte offset there, so a
 * single loop serves both uses and a new requirement needs only a new row. Whether a report is
 * passed selects the mode, and rows whose struct is too new for the API version are skipped in
 * both.
 */
#include "core/gfx/Vulkan/gfx_vk_features.h"

#include <string>

#include "core/files/translate.h"
#include "core/gfx/gfx_capabilities.h"

namespace {

// Both headers are stored untranslated and go through translation when a message is added. This
// one suggests a driver update; the other blames the card alone.
const char* const k_header_a =
	"Your graphics card or drivers cannot run Skyvane, because they don't support one or more required features. "
	"Please try updating your graphics drivers.";
const char* const k_header_b =
	"Your graphics card cannot run Skyvane, because it doesn't support one or more required features.";

// The blocks a feature may live in, and the API version from which a block is consulted.
enum feature_block
{
	block_10,
	block_11,
	block_12,
	block_13
};

struct feature_entry
{
	feature_block block;
	size_t offset;  // of the VkBool32 inside its block
	const char* name;
	const char* header;
};

#define SKV_F10(m, h) {block_10, offsetof(VkPhysicalDeviceFeatures, m), #m, h}
#define SKV_F11(m, h) {block_11, offsetof(VkPhysicalDeviceVulkan11Features, m), #m, h}
#define SKV_F12(m, h) {block_12, offsetof(VkPhysicalDeviceVulkan12Features, m), #m, h}
#define SKV_F13(m, h) {block_13, offsetof(VkPhysicalDeviceVulkan13Features, m), #m, h}

const feature_entry k_features[] = {
	SKV_F10(imageCubeArray, k_header_a),
	SKV_F10(independentBlend, k_header_a),
	SKV_F10(sampleRateShading, k_header_a),
	SKV_F10(multiDrawIndirect, k_header_a),
	SKV_F10(drawIndirectFirstInstance, k_header_a),
	SKV_F10(depthClamp, k_header_a),
	SKV_F10(depthBiasClamp, k_header_a),
	SKV_F10(fillModeNonSolid, k_header_a),
	SKV_F10(largePoints, k_header_a),
	// The legacy drawing shaders clip through gl_ClipDistance, which needs this feature enabled.
	SKV_F10(shaderClipDistance, k_header_a),
	SKV_F10(multiViewport, k_header_a),
	SKV_F10(shaderImageGatherExtended, k_header_a),
	SKV_F10(samplerAnisotropy, k_header_a),
	SKV_F10(textureCompressionBC, k_header_a),
	SKV_F10(occlusionQueryPrecise, k_header_a),
	SKV_F10(vertexPipelineStoresAndAtomics, k_header_a),
	SKV_F10(fragmentStoresAndAtomics, k_header_a),
	SKV_F10(shaderUniformBufferArrayDynamicIndexing, k_header_a),
	SKV_F10(shaderSampledImageArrayDynamicIndexing, k_header_a),
	SKV_F11(shaderDrawParameters, k_header_a),
	SKV_F11(storageBuffer16BitAccess, k_header_a),
	SKV_F12(timelineSemaphore, k_header_a),
	SKV_F12(shaderOutputLayer, k_header_b),
	SKV_F12(shaderOutputViewportIndex, k_header_b),
	SKV_F13(dynamicRendering, k_header_a),
	SKV_F13(synchronization2, k_header_a),
};

#undef SKV_F10
#undef SKV_F11
#undef SKV_F12
#undef SKV_F13

bool block_applies(feature_block block, unsigned api_version)
{
	switch (block)
	{
	case block_12:
		// Versions pack the major number from bit 22 and the minor from bit 12, with the patch
		// below. 0x401FFF is thus the highest possible 1.1 patch, and 1.2.0, which is 0x402000, is
		// the first to pass. The 1.3 test works the same way.
		return api_version > 0x401FFF;
	case block_13:
		return api_version > 0x402FFF;
	default:
		return true;
	}
}

}  // namespace

bool GFX_vk_check_or_enable_features(unsigned api_version, VkPhysicalDeviceFeatures& features,
	VkPhysicalDeviceVulkan11Features& features11, VkPhysicalDeviceVulkan12Features& features12,
	VkPhysicalDeviceVulkan13Features& features13, gfx_capability_report* report)
{
	// Indexed by feature_block, so the order here must match the enumerators.
	char* const blocks[] = {reinterpret_cast<char*>(&features), reinterpret_cast<char*>(&features11),
		reinterpret_cast<char*>(&features12), reinterpret_cast<char*>(&features13)};
	bool all_present = true;
	for (const feature_entry& f : k_features)
	{
		if (!block_applies(f.block, api_version))
			continue;
		VkBool32* value = reinterpret_cast<VkBool32*>(blocks[f.block] + f.offset);
		// Enabling does not look at what the device supports. vkCreateDevice fails if an
		// unsupported feature is requested, so the checking mode has to have passed for this
		// device first.
		if (!report)
		{
			*value = VK_TRUE;
			continue;
		}
		if (*value != VK_FALSE)
			continue;
		// Only the first missing feature lowers the rating and picks the header. If
		// shaderOutputLayer and dynamicRendering are both missing on a 1.3 device, the report gets
		// the header of shaderOutputLayer, which comes earlier in the table, then both names.
		if (all_present)
		{
			report->set_device_support(gfx_device_below_requirements);
			report->add_message(UTL_translate_string(f.header));
		}
		report->add_message(f.name);
		all_present = false;
	}
	return all_present;
}

void GFX_enable_features(unsigned api_version, VkPhysicalDeviceFeatures& features,
	VkPhysicalDeviceVulkan11Features& features11, VkPhysicalDeviceVulkan12Features& features12,
	VkPhysicalDeviceVulkan13Features& features13)
{
	GFX_vk_check_or_enable_features(api_version, features, features11, features12, features13, nullptr);
}
