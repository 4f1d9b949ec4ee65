// The backend on Mesa's software driver: the verdict, the device listing and the format
// capabilities as lavapipe reports them.
#include <gtest/gtest.h>

#include <string>

#include "core/gfx/Vulkan/gfx_vk_format_table.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_physical_device.h"
#include "kit/frame_loop.h"
#include "kit/vulkan_fixture.h"

namespace {

using skv_test::set_command_line;

// Brings the Vulkan backend up on Mesa's lavapipe and checks its verdict on the device, the
// devices it lists and the format capabilities it derives. Two tests go through the fixture's
// start(), which leaves the running instance in g_vk_instance. The refusal test sets its own
// command line and builds an instance with make_instance() instead. Both paths give the same
// device support value, so only can_run() and the texts tell the outcomes apart.
class VkLavapipe : public skv_test::vulkan_test
{
};

const char* const k_lavapipe_header_a =
	"Your graphics card or drivers cannot run Skyvane, because they don't support one or more required features. "
	"Please try updating your graphics drivers.";

} // namespace

TEST_F(VkLavapipe, ForcedStartIsAllowedAndFindsTheGenericQueue)
{
	const gfx_capability_report report = start();
	ASSERT_NE(g_vk_instance, nullptr);
	EXPECT_TRUE(report.can_run()) << report.get_message();
	EXPECT_EQ(report.get_device_support(), 2) << report.get_message();

	gfx_vk_physical_device* device = g_vk_instance->get_preferred_device();
	ASSERT_NE(device, nullptr);
	// Only a part of the name is compared, because llvmpipe's device name also carries the LLVM
	// version.
	EXPECT_NE(device->get_name().find("llvmpipe"), std::string::npos) << device->get_name();
	// rfind with position 0 is a prefix test: it pins 1.3 and leaves the patch number open.
	EXPECT_EQ(device->get_renderer().rfind("Vulkan: 1.3.", 0), 0u) << device->get_renderer();
	ASSERT_FALSE(device->get_queue_families().empty());
	const gfx_vk_queue_descriptor& family = device->get_queue_families()[0];
	EXPECT_EQ(family.queue_class, 0u);
	EXPECT_EQ(family.family_index, 0u);
	EXPECT_TRUE(family.can_present);

	const std::vector<gfx_physical_device*> listed = GFX_VK_get_devices();
	ASSERT_EQ(listed.size(), g_vk_instance->get_devices().size());
	EXPECT_EQ(listed[0], device);
	EXPECT_TRUE(g_vk_instance->has_extension_enabled("VK_KHR_surface"));
	EXPECT_TRUE(g_vk_instance->has_debug_utils());
	EXPECT_TRUE(alerts.empty());
}

TEST_F(VkLavapipe, WithoutForceRunTheDeviceIsRefusedAndListed)
{
	skv_test::log_capture log;
	set_command_line({"--gfx_validation", "--gfx_failure_is_an_option"});
	gfx_vk_instance* instance = make_instance();
	const gfx_capability_report& report = instance->get_report();
	EXPECT_EQ(report.get_device_support(), 2);
	EXPECT_FALSE(report.can_run());
	// The message is three lines joined by newlines, with none after the last: the unknown card,
	// the header, then the one missing feature.
	const std::string expected = std::string("Your graphics card is not known to Skyvane and might not be properly "
											 "supported.\n") +
		k_lavapipe_header_a + "\nshaderSampledImageArrayDynamicIndexing";
	EXPECT_EQ(report.get_message(), expected);

	gfx_vk_physical_device* device = instance->get_preferred_device();
	ASSERT_NE(device, nullptr);
	// A refused device is still the preferred one, but it has no queue families, unlike after the
	// forced start.
	EXPECT_TRUE(device->get_queue_families().empty());

	const std::string text = log.text();
	EXPECT_EQ(log.count("Failed to find a suitable Vulkan device."), 1) << text;
	const std::string listing = "Discovered Vulkan devices, in order of preference:\n\t (0) " + device->get_name() +
		"\n\t\t" + device->get_renderer() + "\n";
	EXPECT_NE(text.find(listing), std::string::npos) << text;
	// The listing repeats each line of the message, indented by three tabs under its device.
	EXPECT_NE(text.find("\t\tThis device is unusable because:\n\t\t\tYour graphics card is not known to Skyvane and "
						"might not be properly supported.\n\t\t\t" +
				  std::string(k_lavapipe_header_a) + "\n\t\t\tshaderSampledImageArrayDynamicIndexing\n"),
		std::string::npos)
		<< text;
}

TEST_F(VkLavapipe, FormatCapabilitiesFollowTheDriver)
{
	start();
	ASSERT_NE(g_vk_instance, nullptr);
	GFX_vk_format_init(g_vk_instance->get_preferred_device());
	using F = gfx_render_surface_format;
	struct row
	{
		F format;
		gfx_texture_capability caps;
	};
	// The masks are compared whole, so an extra bit fails as much as a missing one. The sRGB rows
	// lack just bit 0x10 of the full 0x1ff, and the three-channel formats must report nothing.
	for (const row& r : {row{F::rgba8, 0x1ff}, row{F::r8, 0x1ff}, row{F::bgra8, 0x1ff}, row{F::srgba8, 0x1ef},
			 row{F::sbgra8, 0x1ef}, row{F::depth32f, 0x1e5}, row{F::depth16, 0x1e5}, row{F::rgba_bc3, 0x0ec},
			 row{F::r_comp, 0x0ec}, row{F::rgb8, 0}, row{F::srgb8, 0}})
		EXPECT_EQ(GFX_vk_get_fmt_info(r.format).capabilities, r.caps) << gfx_render_surface_format_to_str(r.format);
}
