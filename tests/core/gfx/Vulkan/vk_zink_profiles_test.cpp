// The OpenGL feature-level profiles: over made-up devices whose feature query says yes to all but
// chosen features, and what the software driver reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_physical_device.h"
#include "core/gfx/Vulkan/gfx_vk_zink_profiles.h"
#include "vk_device_test.h"

namespace {

// (structure type, byte offset of the feature) the made-up device lacks.
std::vector<std::pair<VkStructureType, size_t>> g_missing;

// Answers the feature query without a driver: it walks the pNext chain, sets the features to true
// and then clears the ones listed in g_missing. The device handle is ignored, which lets the
// made-up devices use a null one.
VKAPI_ATTR void VKAPI_CALL all_but_missing(VkPhysicalDevice, VkPhysicalDeviceFeatures2* chain)
{
	for (auto* s = reinterpret_cast<VkBaseOutStructure*>(chain); s; s = s->pNext)
	{
		size_t size = 0;
		switch (s->sType)
		{
		case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2: size = sizeof(VkPhysicalDeviceFeatures2); break;
		case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES: size = sizeof(VkPhysicalDeviceVulkan11Features); break;
		case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES: size = sizeof(VkPhysicalDeviceVulkan12Features); break;
		case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES: size = sizeof(VkPhysicalDeviceVulkan13Features); break;
		default: size = sizeof(VkBaseOutStructure) + 4 * sizeof(VkBool32); break;  // every extension structure used
		}
		// Starts behind sType and pNext. Overwriting those would break both the type comparison
		// below and the walk to the next structure.
		auto* words = reinterpret_cast<VkBool32*>(reinterpret_cast<uint8_t*>(s) + sizeof(VkBaseOutStructure));
		for (size_t i = 0; i < (size - sizeof(VkBaseOutStructure)) / sizeof(VkBool32); ++i)
			words[i] = VK_TRUE;
		// Runs after the fill, which would otherwise set the cleared features again. The offset
		// counts from the start of the structure, not from its first feature.
		for (const auto& [type, offset] : g_missing)
			if (type == s->sType)
				*reinterpret_cast<VkBool32*>(reinterpret_cast<uint8_t*>(s) + offset) = VK_FALSE;
	}
}

// Holds 17 names. Leaving one out gives the 16 that the enabling test expects.
const char* const k_all_extensions[] = {"VK_EXT_conditional_rendering", "VK_EXT_custom_border_color",
	"VK_EXT_depth_clip_control", "VK_EXT_depth_clip_enable", "VK_EXT_transform_feedback",
	"VK_EXT_vertex_attribute_divisor", "VK_KHR_create_renderpass2", "VK_KHR_descriptor_update_template",
	"VK_KHR_imageless_framebuffer", "VK_KHR_maintenance1", "VK_KHR_maintenance2", "VK_KHR_swapchain_mutable_format",
	"VK_KHR_timeline_semaphore", "VK_KHR_draw_indirect_count", "VK_EXT_line_rasterization",
	"VK_EXT_image_2d_view_of_3d", "VK_EXT_border_color_swizzle"};

// Builds a discrete Vulkan 1.3 device that offers every listed extension except those in
// `without`. Features are not part of these facts; they come from the replaced query.
std::unique_ptr<gfx_vk_physical_device> make_device(const std::vector<std::string>& without)
{
	gfx_vk_device_facts facts;
	facts.properties.apiVersion = VK_API_VERSION_1_3;
	facts.properties.deviceType = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
	for (const char* name : k_all_extensions)
	{
		if (std::find(without.begin(), without.end(), name) != without.end())
			continue;
		VkExtensionProperties e{};
		std::strcpy(e.extensionName, name);
		facts.extensions.push_back(e);
	}
	return std::make_unique<gfx_vk_physical_device>(VK_NULL_HANDLE, facts);
}

// Turns an offset inside VkPhysicalDeviceFeatures into one inside VkPhysicalDeviceFeatures2, which
// g_missing needs. On a 64-bit build the inner structure starts at byte 16, so logicOp at 32
// becomes 48.
constexpr size_t core(size_t offset) { return offsetof(VkPhysicalDeviceFeatures2, features) + offset; }

class VkZinkProfiles : public testing::Test
{
protected:
	// Swaps the global query function and empties the missing list, so no test inherits gaps from
	// the one before. TearDown must restore the pointer, since the software driver test later in
	// the same program needs the real query.
	void SetUp() override
	{
		saved = vkGetPhysicalDeviceFeatures2;
		vkGetPhysicalDeviceFeatures2 = all_but_missing;
		g_missing.clear();
	}
	void TearDown() override { vkGetPhysicalDeviceFeatures2 = saved; }

	PFN_vkGetPhysicalDeviceFeatures2 saved = nullptr;
};

} // namespace

TEST(VkZinkProfileNames, ByNumber)
{
	EXPECT_STREQ(GFX_zink_get_profile_name(GFX_zink_profile(0)), "VP_ZINK_none");
	// Numbers without a profile, here 6 and -1, give the same name as 0 rather than a null
	// pointer.
	EXPECT_STREQ(GFX_zink_get_profile_name(GFX_zink_profile(6)), "VP_ZINK_none");
	EXPECT_STREQ(GFX_zink_get_profile_name(GFX_zink_profile(-1)), "VP_ZINK_none");
	EXPECT_STREQ(GFX_zink_get_profile_name(GFX_zink_profile_gl42), "VP_ZINK_gl42_baseline");
	EXPECT_STREQ(GFX_zink_get_profile_name(GFX_zink_profile_gl46), "VP_ZINK_gl46_baseline");
}

TEST_F(VkZinkProfiles, HighestPassingProfileAndOptionalFlags)
{
	// One device and what it should reach: the features and extensions taken away, the highest
	// profile that still passes, and the flags the gl42 check should report.
	struct row
	{
		const char* name;
		std::vector<std::pair<VkStructureType, size_t>> missing;
		std::vector<std::string> without;
		GFX_zink_profile profile;
		uint32_t gl42_flags;
	};
	// A missing requirement drops the result to the profile just below the first one that needs
	// it: without cull distance gl45 fails and gl44 remains. A missing optional feature keeps gl46
	// and only sets flag bits. The four optional rows use bit 0, bits 1 to 3 (0xe), bits 4 and 5
	// (0x30) and bits 6 and 7 (0xc0), so none overlap.
	const std::vector<row> rows = {
		{"everything", {}, {}, GFX_zink_profile_gl46, 0},
		{"no cull distance",
			{{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, core(offsetof(VkPhysicalDeviceFeatures, shaderCullDistance))}},
			{}, GFX_zink_profile_gl44, 0},
		{"no indirect count extension", {}, {"VK_KHR_draw_indirect_count"}, GFX_zink_profile_gl45, 0},
		{"no robust image access",
			{{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES,
				offsetof(VkPhysicalDeviceVulkan13Features, robustImageAccess)}},
			{}, GFX_zink_profile_gl42, 0},
		{"no logic op", {{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, core(offsetof(VkPhysicalDeviceFeatures, logicOp))}},
			{}, GFX_zink_profile_none, 0},
		{"no line rasterization", {}, {"VK_EXT_line_rasterization"}, GFX_zink_profile_gl46, 0xe},
		{"no 2d view of 3d", {}, {"VK_EXT_image_2d_view_of_3d"}, GFX_zink_profile_gl46, 0x30},
		{"no border colour swizzle", {}, {"VK_EXT_border_color_swizzle"}, GFX_zink_profile_gl46, 0xc0},
		{"no alpha to one", {{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, core(offsetof(VkPhysicalDeviceFeatures, alphaToOne))}},
			{}, GFX_zink_profile_gl46, 0x1},
	};
	for (const row& r : rows)
	{
		SCOPED_TRACE(r.name);
		// Set before the device is built, so a feature query made at construction or during the
		// check sees the same gaps.
		g_missing = r.missing;
		auto device = make_device(r.without);
		EXPECT_EQ(GFX_zink_check_profile(device.get()), r.profile);
		// Seeded with a value no row expects, so a check that passes without writing the flags is
		// caught.
		uint32_t flags = 0xFFFF;
		// gl42 is the lowest profile, so its check passes exactly when any profile does.
		EXPECT_EQ(GFX_zink_check_VP_ZINK_gl42_baseline(device.get(), &flags), r.profile != GFX_zink_profile_none);
		if (r.profile != GFX_zink_profile_none)
		{
			EXPECT_EQ(flags, r.gl42_flags);
		}
	}
}

TEST_F(VkZinkProfiles, EnablingLinksOneStructurePerFeatureType)
{
	// Lacks one optional extension, so enabling must leave out both its name and its feature
	// structure and still succeed for gl46.
	auto device = make_device({"VK_EXT_line_rasterization"});
	VkPhysicalDeviceFeatures2 head{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
	GFX_zink_extension_set extensions;
	GFX_zink_enable_profile(device.get(), extensions, &head, GFX_zink_profile_gl46);

	// A multiset keeps duplicates, so a structure type linked twice makes the comparison fail
	// where a set would hide it.
	std::multiset<VkStructureType> types;
	std::vector<void*> owned;
	for (auto* s = static_cast<VkBaseOutStructure*>(head.pNext); s; s = s->pNext)
	{
		types.insert(s->sType);
		// Linked structures belong to the caller afterwards. Their addresses are gathered now
		// because pNext can't be read once a structure has been freed.
		owned.push_back(s);
	}
	const std::multiset<VkStructureType> expected = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES,
		VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES,
		VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_TRANSFORM_FEEDBACK_FEATURES_EXT,
		VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_IMAGE_2D_VIEW_OF_3D_FEATURES_EXT,
		VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VERTEX_ATTRIBUTE_DIVISOR_FEATURES_EXT,
		VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DEPTH_CLIP_ENABLE_FEATURES_EXT,
		VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_CONDITIONAL_RENDERING_FEATURES_EXT,
		VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DEPTH_CLIP_CONTROL_FEATURES_EXT,
		VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BORDER_COLOR_SWIZZLE_FEATURES_EXT,
		VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_CUSTOM_BORDER_COLOR_FEATURES_EXT};
	EXPECT_EQ(types, expected) << "no line-rasterization structure: its features are all flagged absent";
	// The core features have no structure of their own in the chain; they are switched on in the
	// head passed by the caller.
	EXPECT_EQ(head.features.samplerAnisotropy, VK_TRUE);
	EXPECT_EQ(head.features.alphaToOne, VK_TRUE);
	EXPECT_EQ(extensions.size(), 16u);
	// Entries are C strings, so they are compared by content; comparing pointers would depend on
	// where each literal is stored.
	EXPECT_EQ(std::count_if(extensions.begin(), extensions.end(),
				  [](const char* e) { return std::string(e) == "VK_EXT_line_rasterization"; }),
		0);

	// Copying takes the profile's structures from the source, keeping the destination's links.
	VkPhysicalDeviceVulkan12Features source12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
	// The one feature set in the source. The target starts with it false, so finding it true
	// afterwards proves that the copy took place.
	source12.scalarBlockLayout = VK_TRUE;
	VkPhysicalDeviceFeatures2 source{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, &source12};
	VkPhysicalDeviceVulkan12Features target12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
	VkPhysicalDeviceFeatures2 target{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, &target12};
	GFX_zink_get_physical_device_features(&source, &target, GFX_zink_profile_gl42);
	EXPECT_EQ(target12.scalarBlockLayout, VK_TRUE);
	EXPECT_EQ(target12.pNext, nullptr);

	for (void* s : owned)
		std::free(s);
}

namespace {
// Does not replace the feature query, so the results come from the real driver.
class VkZinkLavapipe : public skv_test::vk_device_test
{
};
} // namespace

TEST_F(VkZinkLavapipe, TheSoftwareDriverPassesEveryProfile)
{
	gfx_vk_physical_device* physical = device->get_vk_physical_device();
	EXPECT_EQ(GFX_zink_check_profile(physical), GFX_zink_profile_gl46);
	// Seeded with set bits, so the zero expected below must have been written by the check: no
	// optional feature is reported absent.
	uint32_t flags = 0xFFFF;
	EXPECT_TRUE(GFX_zink_check_VP_ZINK_gl46_baseline(physical, &flags));
	EXPECT_EQ(flags, 0u);
}
