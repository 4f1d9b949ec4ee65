// What a surface reports steers the swapchain: a surface without the usage or alpha mode the
// swapchain needs, or without a format, ends the program; suboptimal results are logged once
// until a presentation succeeds. Surfaces here are made-up handles answered by stand-in queries.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk_swapchain.h"
#include "core/gfx/gfx_window_x11.h"
#include "kit/death.h"
#include "kit/frame_loop.h"
#include "vk_device_test.h"

namespace {

VkSurfaceCapabilitiesKHR g_caps{};
std::vector<VkSurfaceFormatKHR> g_formats;
VkBool32 g_supported = VK_TRUE;

VKAPI_ATTR VkResult VKAPI_CALL fake_caps(VkPhysicalDevice, VkSurfaceKHR, VkSurfaceCapabilitiesKHR* out)
{
	*out = g_caps;
	return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL fake_modes(VkPhysicalDevice, VkSurfaceKHR, uint32_t* count, VkPresentModeKHR* out)
{
	// Callers ask twice, first with a null array for the count and then for the entries, so
	// nothing is written on the first call or into an array without room.
	if (out && *count)
		out[0] = VK_PRESENT_MODE_FIFO_KHR;
	*count = 1;
	return VK_SUCCESS;
}

// Kept apart from g_supported, because a query that fails is a different case from one that
// succeeds and answers no.
VkResult g_support_result = VK_SUCCESS;

VKAPI_ATTR VkResult VKAPI_CALL fake_support(VkPhysicalDevice, uint32_t, VkSurfaceKHR, VkBool32* out)
{
	*out = g_supported;
	return g_support_result;
}

VKAPI_ATTR VkResult VKAPI_CALL fake_formats(VkPhysicalDevice, VkSurfaceKHR, uint32_t* count, VkSurfaceFormatKHR* out)
{
	// On entry *count is the room in the array, so the loop has to read it before it is
	// overwritten with the number of formats.
	if (out)
		for (uint32_t i = 0; i < *count && i < g_formats.size(); ++i)
			out[i] = g_formats[i];
	*count = uint32_t(g_formats.size());
	return VK_SUCCESS;
}

// No driver created this handle, so it is passed on only after answer_for_the_fake_surface has
// replaced the queries about it.
const VkSurfaceKHR k_fake_surface = reinterpret_cast<VkSurfaceKHR>(uintptr_t(0x5afe));

class VkSurfaceDeathTest : public skv_test::vk_device_test
{
protected:
	void SetUp() override
	{
		vk_device_test::SetUp();
		// The driver's threads exist by now: the child starts afresh instead of forking them.
		GTEST_FLAG_SET(death_test_style, "threadsafe");
		// The globals outlive a test, so each one starts again from capabilities that meet the
		// swapchain's needs. What a test then spoils is the cause of the death it expects.
		g_caps = VkSurfaceCapabilitiesKHR{};
		g_caps.minImageCount = 2;
		g_caps.maxImageCount = 8;
		g_caps.currentExtent = {64, 48};
		g_caps.minImageExtent = {1, 1};
		g_caps.maxImageExtent = {4096, 4096};
		g_caps.maxImageArrayLayers = 1;
		g_caps.supportedTransforms = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
		g_caps.currentTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
		g_caps.supportedCompositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
		g_caps.supportedUsageFlags = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
									 VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
		g_formats.clear();
		g_supported = VK_TRUE;
		g_support_result = VK_SUCCESS;
	}

	// Only inside a death statement: the stand-ins stay for the rest of the child's life.
	static void answer_for_the_fake_surface()
	{
		vkGetPhysicalDeviceSurfaceCapabilitiesKHR = fake_caps;
		vkGetPhysicalDeviceSurfacePresentModesKHR = fake_modes;
		vkGetPhysicalDeviceSurfaceSupportKHR = fake_support;
		vkGetPhysicalDeviceSurfaceFormatsKHR = fake_formats;
	}
};

TEST_F(VkSurfaceDeathTest, ASwapchainNeedsItsUsageAndOpaqueAlpha)
{
	// Each row breaks one requirement: the first lacks transfer source usage but keeps opaque
	// alpha, the second keeps the full usage but offers only inherited alpha. The second row
	// copies the usage while the array is built, before the loop overwrites g_caps.
	struct
	{
		VkImageUsageFlags usage;
		VkCompositeAlphaFlagsKHR alpha;
		const char* text;
	} cases[] = {
		{VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR,
			"Swapchain doesn't support required usage flags!"},
		{g_caps.supportedUsageFlags, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR, "Swapchain doesn't support opaque alpha mode"},
	};
	for (const auto& c : cases)
	{
		g_caps.supportedUsageFlags = c.usage;
		g_caps.supportedCompositeAlpha = c.alpha;
		EXPECT_DEATH(
			{
				skv_test::show_alerts_on_stderr();
				answer_for_the_fake_surface();
				gfx_vk_swapchain swapchain(device, gfx_window_style_resizable, k_fake_surface,
					{VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}, {64, 48}, false);
			},
			c.text);
	}
}

TEST_F(VkSurfaceDeathTest, ASurfaceWithoutFormatsRaisesTheFatalAlert)
{
	// No presentation support, no formats, and only formats the device does not pick.
	struct
	{
		// The first row offers a format that the device does pick in the next test, so missing
		// presentation support alone has to lead to the alert.
		VkBool32 supported;
		std::vector<VkSurfaceFormatKHR> formats;
	} cases[] = {
		{VK_FALSE, {{VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}}},
		{VK_TRUE, {}},
		{VK_TRUE, {{VK_FORMAT_R16G16B16A16_SFLOAT, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}}},
	};
	for (const auto& c : cases)
	{
		g_supported = c.supported;
		g_formats = c.formats;
		EXPECT_DEATH(
			{
				skv_test::show_alerts_on_stderr();
				answer_for_the_fake_surface();
				VkSurfaceFormatKHR picked{};
				device->pick_surface_format(k_fake_surface, picked);
			},
			"Failed to create Vulkan window, no surface formats found");
	}
}

// A failed expectation inside the child would not reach the parent, so the exit code carries the
// result of the pick. _Exit does not flush stdio, hence the fflush before it.
TEST_F(VkSurfaceDeathTest, SurfaceFormatsAreLoggedByTheirRegistryNames)
{
	// The picked format stands second, so taking the first entry would fail. The last value has no
	// name and must be logged as unhandled. The pattern expects the lines in this order.
	g_formats = {{VK_FORMAT_A2B10G10R10_UNORM_PACK32, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR},
		{VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}, {VkFormat(1000999000), VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}};
	// A fresh process has no common window format yet: the first surface picks it.
	EXPECT_EXIT(
		{
			skv_test::show_alerts_on_stderr();
			answer_for_the_fake_surface();
			VkSurfaceFormatKHR picked{};
			const bool found = device->pick_surface_format(k_fake_surface, picked);
			std::fflush(stdout);
			std::_Exit(found && picked.format == VK_FORMAT_B8G8R8A8_SRGB ? 0 : 1);
		},
		::testing::ExitedWithCode(0),
		"Surface formats for surface:.*\tVK_FORMAT_A2B10G10R10_UNORM_PACK32.*\tVK_FORMAT_B8G8R8A8_SRGB.*"
		"\tUnhandled VkFormat.*Picked VK_FORMAT_B8G8R8A8_SRGB as the common window surface format");
}

TEST_F(VkSurfaceDeathTest, AFailedPresentationSupportQueryIsAVulkanError)
{
	// The support flag stays true and the format is a usable one, so only the returned error can
	// end the program. The pattern quotes the failing call's source text, so renaming a variable
	// in that call breaks this test.
	g_support_result = VK_ERROR_SURFACE_LOST_KHR;
	g_formats = {{VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}};
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			answer_for_the_fake_surface();
			VkSurfaceFormatKHR picked{};
			device->pick_surface_format(k_fake_surface, picked);
		},
		"Encountered Vulkan error VK_ERROR_SURFACE_LOST_KHR\\. Expression: "
		"vkGetPhysicalDeviceSurfaceSupportKHR\\(m_physical_device->get_device\\(\\), "
		"m_presentation_queue->get_queue_family_index\\(\\), surface, &surface_supported\\)");
}

} // namespace
