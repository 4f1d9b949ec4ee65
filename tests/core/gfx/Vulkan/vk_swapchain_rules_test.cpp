// The swapchain's rules that need no driver: frames in flight, present-mode preference, image
// counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk_swapchain.h"
#include "kit/vulkan_fixture.h"

namespace {

// Compares three pure decisions with tables of inputs and expected results: how many frames may be
// in flight, which present mode sorts first and how many images a swapchain gets. Each case prints
// its inputs when it fails. The first test works through shared state, the command line, which it
// replaces for each case and empties at the end; it has to start without the option, because its
// first check expects the default.
TEST(VkSwapchainRules, FramesInFlight)
{
	EXPECT_EQ(gfx_get_frames_in_flight(), 3) << "without the option";
	// Numbers are clamped to 2 to 6: "1" rises to 2 and "9" falls to 6. Text that is no number
	// gives 2, not the default of 3.
	const struct
	{
		const char* value;
		int frames;
	} cases[] = {{"1", 2}, {"2", 2}, {"3", 3}, {"6", 6}, {"9", 6}, {"garbage", 2}, {"-4", 2}};
	for (const auto& c : cases)
	{
		const std::string option = std::string("--gfx_frames_in_flight=") + c.value;
		skv_test::set_command_line({option.c_str()});
		EXPECT_EQ(gfx_get_frames_in_flight(), c.frames) << c.value;
	}
	skv_test::set_command_line({});
}

TEST(VkSwapchainRules, PresentModePreference)
{
	const struct
	{
		std::vector<VkPresentModeKHR> modes;
		bool vsync;
		std::vector<VkPresentModeKHR> accepted;
	} cases[] = {
		{{VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_FIFO_KHR}, true,
			{VK_PRESENT_MODE_FIFO_KHR}},
		{{VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_FIFO_KHR}, false,
			{VK_PRESENT_MODE_MAILBOX_KHR}},
		{{VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_FIFO_RELAXED_KHR}, true, {VK_PRESENT_MODE_FIFO_RELAXED_KHR}},
		{{VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_FIFO_KHR}, false, {VK_PRESENT_MODE_IMMEDIATE_KHR}},
		{{VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_FIFO_RELAXED_KHR}, false,
			{VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_FIFO_RELAXED_KHR}},
	};
	for (const auto& c : cases)
	{
		// The sort works in place and the table is const, so each case sorts a copy.
		std::vector<VkPresentModeKHR> modes = c.modes;
		gfx_vk_swapchain::sort_present_modes(modes, c.vsync);
		EXPECT_NE(std::find(c.accepted.begin(), c.accepted.end(), modes.front()), c.accepted.end())
			<< GFX_vk_present_mode_name(modes.front()) << " vsync " << c.vsync;
	}
	EXPECT_EQ(GFX_vk_present_mode_score(VK_PRESENT_MODE_SHARED_DEMAND_REFRESH_KHR, true), 0);
	EXPECT_STREQ(GFX_vk_present_mode_name(VkPresentModeKHR(12345)), "Unhandled VkPresentModeKHR");
}

TEST(VkSwapchainRules, ImageCount)
{
	// The maximum is already raised to the minimum when the surface reports none (0).
	const struct
	{
		uint32_t min, max;
		bool vsync;
		uint32_t count;
	} cases[] = {{2, 2, true, 2}, {2, 2, false, 2}, {3, 3, true, 3}, {3, 8, false, 3}, {2, 8, true, 3},
		{2, 8, false, 2}};
	// With a range of 2 to 8, vsync gives 3 images and no vsync gives 2; a range of 2 to 2 stays
	// at 2 even with vsync.
	for (const auto& c : cases)
		EXPECT_EQ(GFX_vk_swapchain_image_count(c.min, c.max, c.vsync), c.count)
			<< c.min << "," << c.max << " vsync " << c.vsync;
}

} // namespace
