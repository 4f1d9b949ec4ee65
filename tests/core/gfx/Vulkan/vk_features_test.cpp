// The required feature list: what a device lacking some of them is told, and what creation
// switches on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk_features.h"
#include "core/gfx/gfx_capabilities.h"

namespace {

// The two headers differ in their advice: this one suggests a driver update, while the other
// blames the card alone. A mixed list gets the header of its first missing feature.
const std::string k_header_a =
	"Your graphics card or drivers cannot run Skyvane, because they don't support one or more required features. "
	"Please try updating your graphics drivers.";
const std::string k_header_b =
	"Your graphics card cannot run Skyvane, because it doesn't support one or more required features.";

// Every listed feature on, plus the blocks' other members as the test leaves them.
struct feature_blocks
{
	feature_blocks()
	{
		// Filling the blocks with the real enabling function keeps them in step with the required
		// list. Version 1.3 is needed here so that the newest block is filled too.
		GFX_enable_features(VK_API_VERSION_1_3, features, features11, features12, features13);
	}

	// These initializers run before the constructor body, although they stand below it. Members
	// not named are zero, so features outside the list start as off.
	VkPhysicalDeviceFeatures features{};
	VkPhysicalDeviceVulkan11Features features11{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES};
	VkPhysicalDeviceVulkan12Features features12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
	VkPhysicalDeviceVulkan13Features features13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};

	bool check(gfx_capability_report& report, unsigned api = VK_API_VERSION_1_3)
	{
		return GFX_vk_check_or_enable_features(api, features, features11, features12, features13, &report);
	}
};

} // namespace

TEST(VkFeatures, MissingFeaturesAreListedUnderTheFirstOnesHeader)
{
	struct scenario
	{
		const char* what;
		void (*clear)(feature_blocks&);
		std::string message;
	};
	const scenario cases[] = {
		{"only BC compression", [](feature_blocks& b) { b.features.textureCompressionBC = VK_FALSE; },
			k_header_a + "\ntextureCompressionBC"},
		{"only layer output", [](feature_blocks& b) { b.features12.shaderOutputLayer = VK_FALSE; },
			k_header_b + "\nshaderOutputLayer"},
		{"timeline and layer output",
			[](feature_blocks& b) {
				// The two missing features call for different headers. timelineSemaphore comes
				// first in the list, so its header is used for both.
				b.features12.timelineSemaphore = VK_FALSE;
				b.features12.shaderOutputLayer = VK_FALSE;
			},
			k_header_a + "\ntimelineSemaphore\nshaderOutputLayer"},
		{"cube arrays and synchronization2",
			[](feature_blocks& b) {
				// Cleared in the opposite order to the expected message, which shows that the
				// names follow the order of the list.
				b.features13.synchronization2 = VK_FALSE;
				b.features.imageCubeArray = VK_FALSE;
			},
			k_header_a + "\nimageCubeArray\nsynchronization2"},
		{"the 1.1 block", [](feature_blocks& b) { b.features11.storageBuffer16BitAccess = VK_FALSE; },
			k_header_a + "\nstorageBuffer16BitAccess"},
	};
	for (const scenario& c : cases)
	{
		// Fresh blocks and a fresh report for each scenario keep one cleared feature from showing
		// up in the next message.
		feature_blocks blocks;
		c.clear(blocks);
		gfx_capability_report report;
		EXPECT_FALSE(blocks.check(report)) << c.what;
		// A missing required feature gives support level 2; a device that passes stays at 0 with
		// an empty message.
		EXPECT_EQ(report.get_device_support(), 2) << c.what;
		EXPECT_EQ(report.get_message(), c.message) << c.what;
	}
}

TEST(VkFeatures, AllListedFeaturesPassWhateverTheRestSays)
{
	feature_blocks blocks;
	// None of these three is on the required list, so having them off must not count against the
	// device.
	blocks.features.geometryShader = VK_FALSE;
	blocks.features.robustBufferAccess = VK_FALSE;
	blocks.features12.bufferDeviceAddress = VK_FALSE;
	gfx_capability_report report;
	EXPECT_TRUE(blocks.check(report));
	EXPECT_EQ(report.get_device_support(), 0);
	EXPECT_EQ(report.get_message(), "");
}

TEST(VkFeatures, NewerBlocksCountOnlyFromTheirVersion)
{
	feature_blocks blocks;
	blocks.features12.timelineSemaphore = VK_FALSE;
	blocks.features13.dynamicRendering = VK_FALSE;
	gfx_capability_report on_1_1;
	// All patch bits are set: 0x401000 becomes 0x401FFF, still below 1.2 at 0x402000. A high patch
	// number must not bring in the 1.2 block.
	EXPECT_TRUE(blocks.check(on_1_1, VK_API_VERSION_1_1 | 0xFFF));
	gfx_capability_report on_1_2;
	EXPECT_FALSE(blocks.check(on_1_2, VK_API_VERSION_1_2));
	// dynamicRendering is off as well, but it belongs to the 1.3 block and so stays out of the
	// message at 1.2.
	EXPECT_EQ(on_1_2.get_message(), k_header_a + "\ntimelineSemaphore");
}

TEST(VkFeatures, EnablingTouchesOnlyTheListAndTheBlocksOfTheVersion)
{
	VkPhysicalDeviceFeatures features{};
	VkPhysicalDeviceVulkan11Features features11{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES};
	VkPhysicalDeviceVulkan12Features features12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
	VkPhysicalDeviceVulkan13Features features13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
	// The blocks start at zero, so each feature found on below was set by this call. Version 1.2
	// must leave the 1.3 block untouched, and unlisted features stay off even in the blocks that
	// are filled.
	GFX_enable_features(VK_API_VERSION_1_2, features, features11, features12, features13);
	EXPECT_TRUE(features.shaderSampledImageArrayDynamicIndexing);
	EXPECT_TRUE(features.imageCubeArray);
	EXPECT_FALSE(features.geometryShader);
	EXPECT_TRUE(features11.shaderDrawParameters);
	EXPECT_TRUE(features12.shaderOutputViewportIndex);
	EXPECT_FALSE(features12.bufferDeviceAddress);
	EXPECT_FALSE(features13.dynamicRendering);
	EXPECT_FALSE(features13.synchronization2);
}
