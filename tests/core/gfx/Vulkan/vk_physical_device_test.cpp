// Rating a physical device from what it reports: driver minimums, video memory, extensions,
// features, subgroups and queue families, and the texts the user is shown.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk_features.h"
#include "core/gfx/Vulkan/gfx_vk_physical_device.h"
#include "kit/frame_loop.h"
#include "kit/vulkan_fixture.h"

namespace {

using skv_test::set_command_line;

// Opening shared by the minimum-version messages; each scenario appends the vendor's minimum and,
// where it is shown, the installed version.
const std::string k_requires = "Your graphics drivers cannot support Vulkan Skyvane. Skyvane requires at least ";
// Ends in a newline because the rating lists missing extensions below it, one per line with a
// two-space indent. add_required_extensions appends its name without that indent, as the last test
// shows.
const std::string k_missing_extension = "Your graphics drivers cannot support Vulkan Skyvane. The graphics card or "
										"driver lacks support for a required extension:\n";

// Each test starts from good_facts(), spoils one or a few facts, builds a rated from them and
// checks the level and the message. The levels seen here run from 0 (usable, no message) over 1 (a
// warning) to 2 and 3 (cannot be used as it is). Switches must be on the command line before the
// rated is built.
class VkDeviceRating : public testing::Test
{
protected:
	// Cleared before and after, so a switch set in one test does not reach the next.
	VkDeviceRating() { set_command_line({}); }
	~VkDeviceRating() override { set_command_line({}); }
};

VkExtensionProperties extension_props(const char* name)
{
	VkExtensionProperties e{};
	// Copies at most one byte less than the array holds; the zeroed struct supplies the terminator
	// even for a name that fills it.
	std::strncpy(e.extensionName, name, sizeof(e.extensionName) - 1);
	return e;
}

VkQueueFamilyProperties queue_family(VkQueueFlags flags, uint32_t count = 1)
{
	VkQueueFamilyProperties f{};
	f.queueFlags = flags;
	f.queueCount = count;
	return f;
}

// A discrete NVIDIA card on driver 525.60 with 8 GB, every extension and feature, and one
// family that does everything and can present.
gfx_vk_device_facts good_facts()
{
	gfx_vk_device_facts f;
	f.properties.apiVersion = VK_MAKE_API_VERSION(0, 1, 3, 250);
	f.properties.vendorID = 0x10DE;
	// NVIDIA packs the major version from bit 22 and the minor from bit 14, so this reads back as
	// 525.60.0.
	f.properties.driverVersion = (525u << 22) | (60u << 14);
	f.properties.deviceType = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
	std::strcpy(f.properties.deviceName, "Test GPU 9000");
	f.properties12.driverID = VK_DRIVER_ID_NVIDIA_PROPRIETARY;
	// The low eight subgroup operation bits, from basic to quad; the subgroup test clears one bit
	// at a time from this value.
	f.properties11.subgroupSupportedOperations = 0xFF;
	f.memory.memoryHeapCount = 2;
	f.memory.memoryHeaps[0] = {512ull << 20, 0};
	// The device-local heap is the one that counts as video memory. The video memory test shrinks
	// this entry by its index, so the order of the two heaps matters.
	f.memory.memoryHeaps[1] = {8ull << 30, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
	for (const char* e : {"VK_KHR_swapchain", "VK_KHR_external_semaphore", "VK_KHR_external_memory",
			 "VK_EXT_memory_budget", "VK_KHR_timeline_semaphore", "VK_KHR_maintenance4"})
		f.extensions.push_back(extension_props(e));
	// Switches on the features in all four structs for this API version, so a test can take a
	// single one away.
	GFX_enable_features(f.properties.apiVersion, f.features, f.features11, f.features12, f.features13);
	f.queue_families = {queue_family(VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT, 16)};
	// Runs parallel to queue_families by index; a test that changes the number of families must
	// change both.
	f.can_present = {true};
	return f;
}

// The low 14 bits stay zero, which is why messages show a third part of 0, as in 525.59.0.
uint32_t nvidia_version(uint32_t major, uint32_t minor) { return (major << 22) | (minor << 14); }
// Intel's Windows drivers keep the minor version in the low 14 bits, so it must stay below 16384;
// 5186 fits.
uint32_t intel_version(uint32_t major, uint32_t minor) { return (major << 14) | minor; }

// Rates a device from facts alone: the null handle leaves no real device to ask.
struct rated
{
	explicit rated(const gfx_vk_device_facts& facts) : device(VK_NULL_HANDLE, facts) {}
	// The report is generated anew on each call, so findings added after construction, as by
	// add_required_extensions, show up too.
	int level() const { return device.generate_capability_report().get_device_support(); }
	std::string message() const { return device.generate_capability_report().get_message(); }

	gfx_vk_physical_device device;
};

} // namespace

TEST_F(VkDeviceRating, AGoodDeviceIsSupportedAndDescribed)
{
	rated r(good_facts());
	EXPECT_EQ(r.level(), 0) << r.message();
	EXPECT_EQ(r.message(), "");
	EXPECT_EQ(r.device.get_name(), "Test GPU 9000");
	EXPECT_EQ(r.device.get_renderer(), "Vulkan: 1.3.250, driver: 525.60.0");
	EXPECT_EQ(r.device.m_device_class, 4);
	EXPECT_EQ(r.device.m_vendor, 1);
	// 0xE is bits 1, 2 and 3, the same value that remains on Vulkan 1.3 when the driver lists no
	// extensions at all.
	EXPECT_EQ(r.device.get_optional_extensions(), 0xEu);
	const std::vector<const char*> expected = {"VK_KHR_swapchain", "VK_KHR_external_semaphore",
		"VK_KHR_external_memory", "VK_EXT_memory_budget", "VK_KHR_timeline_semaphore", "VK_KHR_maintenance4"};
	// Stops here on a wrong size, since the loop below indexes both lists by the expected count.
	ASSERT_EQ(r.device.get_extensions_to_enable().size(), expected.size());
	for (size_t i = 0; i < expected.size(); ++i)
		EXPECT_STREQ(r.device.get_extensions_to_enable()[i], expected[i]);
	ASSERT_EQ(r.device.get_queue_families().size(), 1u);
	EXPECT_EQ(r.device.get_queue_family_count(), 1u);
	EXPECT_EQ(r.device.get_bridge_distance(), 0xFFFFFFFFu);
}

// Facts not named in a scenario stay those of the good device, so a difference in level comes from
// the vendor, the driver version or the driver id.
TEST_F(VkDeviceRating, DriverMinimumsByVendor)
{
	struct scenario
	{
		const char* what;
		uint32_t vendor;
		uint32_t driver;
		VkDriverId driver_id;
		int level;
		std::string message;
	};
	// Neighbouring rows bracket the limits: 525.59 fails where 525.60 passes, and 524.99 shows
	// that a high minor does not make up for a lower major. For AMD the driver id decides first:
	// 22.0.0 passes as RADV but fails as the other driver, with a message that names no version.
	// An unknown vendor gets level 1, a warning and not a refusal.
	const scenario cases[] = {
		{"nvidia 525.60", 0x10DE, nvidia_version(525, 60), VK_DRIVER_ID_NVIDIA_PROPRIETARY, 0, ""},
		{"nvidia 525.59", 0x10DE, nvidia_version(525, 59), VK_DRIVER_ID_NVIDIA_PROPRIETARY, 2,
			k_requires + "Nvidia GeForce 525.60\nInstalled driver version: 525.59.0"},
		{"nvidia 524.99", 0x10DE, nvidia_version(524, 99), VK_DRIVER_ID_NVIDIA_PROPRIETARY, 2,
			k_requires + "Nvidia GeForce 525.60\nInstalled driver version: 524.99.0"},
		{"intel 101.5186", 0x8086, intel_version(101, 5186), VK_DRIVER_ID_INTEL_PROPRIETARY_WINDOWS, 0, ""},
		{"intel 101.5185", 0x8086, intel_version(101, 5185), VK_DRIVER_ID_INTEL_PROPRIETARY_WINDOWS, 2,
			k_requires + "Intel 101.5186"},
		{"amd proprietary", 0x1002, VK_MAKE_VERSION(22, 0, 0), VK_DRIVER_ID_AMD_OPEN_SOURCE, 2,
			"Your graphics drivers cannot support Vulkan Skyvane. Skyvane requires the Mesa RADV driver for AMD "
			"hardware"},
		{"radv 21.3", 0x1002, VK_MAKE_VERSION(21, 3, 0), VK_DRIVER_ID_MESA_RADV, 2,
			k_requires + "Mesa 22.0.0\nInstalled driver version: 21.3.0"},
		{"radv 22.0", 0x1002, VK_MAKE_VERSION(22, 0, 0), VK_DRIVER_ID_MESA_RADV, 0, ""},
		{"qualcomm", 0x5143, VK_MAKE_VERSION(1, 0, 0), VK_DRIVER_ID_QUALCOMM_PROPRIETARY, 0, ""},
		{"unknown vendor", 0x1234, VK_MAKE_VERSION(1, 0, 0), VK_DRIVER_ID_MESA_LLVMPIPE, 1,
			"Your graphics card is not known to Skyvane and might not be properly supported."},
	};
	for (const scenario& c : cases)
	{
		gfx_vk_device_facts f = good_facts();
		f.properties.vendorID = c.vendor;
		f.properties.driverVersion = c.driver;
		f.properties12.driverID = c.driver_id;
		rated r(f);
		EXPECT_EQ(r.level(), c.level) << c.what;
		EXPECT_EQ(r.message(), c.message) << c.what;
	}

	// The same 525.59 driver that fails in the table passes once the driver check is bypassed.
	set_command_line({"--gfx_bypass_driver"});
	gfx_vk_device_facts old = good_facts();
	old.properties.driverVersion = nvidia_version(525, 59);
	EXPECT_EQ(rated(old).level(), 0);
}

TEST_F(VkDeviceRating, QualcommIsLoggedNotReported)
{
	// Must exist before the device is rated, or the line would be written before anything captures
	// it.
	skv_test::log_capture log;
	gfx_vk_device_facts f = good_facts();
	f.properties.vendorID = 0x5143;
	rated r(f);
	EXPECT_EQ(r.level(), 0);
	EXPECT_EQ(log.count("I/GFX/VK: 0x5143 (Qualcomm) Test GPU 9000"), 1) << log.text();
}

TEST_F(VkDeviceRating, TooLittleVideoMemoryUnlessForced)
{
	const std::string shortage = "Your graphics card does not have enough VRAM.\nSkyvane needs a graphics card with "
								 "at least 2 gb of VRAM, your card reports 1.68 gb";
	gfx_vk_device_facts f = good_facts();
	// One byte below the limit of 1,800,000,000 bytes. The message divides by 2^30: 1799999999 /
	// 1073741824 is about 1.676, shown as 1.68.
	f.memory.memoryHeaps[1].size = 1799999999ull;
	EXPECT_EQ(rated(f).level(), 2);
	EXPECT_EQ(rated(f).message(), shortage);

	gfx_vk_device_facts enough = good_facts();
	// Exactly at the limit passes, so the comparison is inclusive.
	enough.memory.memoryHeaps[1].size = 1800000000ull;
	EXPECT_EQ(rated(enough).level(), 0);

	// Forcing drops the finding altogether: the same facts now give level 0 and an empty message.
	set_command_line({"--force_run"});
	EXPECT_EQ(rated(f).level(), 0);
	EXPECT_EQ(rated(f).message(), "");
}

TEST_F(VkDeviceRating, BelowVulkan13StopsAtOnce)
{
	gfx_vk_device_facts f = good_facts();
	// The large patch number shows that 1.2 stays below 1.3 whatever follows the minor version.
	f.properties.apiVersion = VK_MAKE_API_VERSION(0, 1, 2, 999);
	rated r(f);
	EXPECT_EQ(r.level(), 3);
	EXPECT_EQ(r.message(),
		"Your graphics drivers cannot support Vulkan Skyvane. Skyvane requires Vulkan 1.3 support or newer");
	// The rating ends before the name, the renderer text and the queue families are filled in, so
	// callers find them empty on such a device.
	EXPECT_EQ(r.device.get_name(), "");
	EXPECT_EQ(r.device.get_renderer(), "");
	EXPECT_TRUE(r.device.get_queue_families().empty());
}

TEST_F(VkDeviceRating, SwitchedOffExtensions)
{
	// An extension that the driver reports but a switch turns off is treated as missing. The
	// required swapchain then costs level 2 and is named in the message; the optional timeline
	// semaphore is not mentioned.
	set_command_line({"--gfx_no_VK_KHR_swapchain", "--gfx_no_VK_KHR_timeline_semaphore"});
	rated r(good_facts());
	EXPECT_EQ(r.level(), 2);
	EXPECT_EQ(r.message(), k_missing_extension + "  VK_KHR_swapchain\n");
	// Core on 1.3: the bit stays, the extension is not enabled.
	EXPECT_EQ(r.device.get_optional_extensions() & 0x2u, 0x2u);
	for (const char* e : r.device.get_extensions_to_enable())
	{
		EXPECT_STRNE(e, "VK_KHR_timeline_semaphore");
		EXPECT_STRNE(e, "VK_KHR_swapchain");
	}
}

TEST_F(VkDeviceRating, MissingRequiredExtensionsAreListedTogether)
{
	gfx_vk_device_facts f = good_facts();
	// All three required extensions must appear in one message, so that the user need not find
	// them one run at a time.
	f.extensions.clear();
	rated r(f);
	EXPECT_EQ(r.level(), 2);
	EXPECT_EQ(r.message(), k_missing_extension + "  VK_KHR_swapchain\n  VK_KHR_external_semaphore\n"
												 "  VK_KHR_external_memory\n");
	// On Vulkan 1.3 the optional bits come from the core API.
	EXPECT_EQ(r.device.get_optional_extensions(), 0xEu);
	EXPECT_TRUE(r.device.get_extensions_to_enable().empty());
}

TEST_F(VkDeviceRating, SubgroupOperationsExceptArithmeticAreRequired)
{
	gfx_vk_device_facts f = good_facts();
	// Clearing bit 0x04 leaves 0xFB, which still passes; clearing the clustered bit 0x40 below
	// leaves 0xBF, which does not.
	f.properties11.subgroupSupportedOperations = 0xFF & ~VK_SUBGROUP_FEATURE_ARITHMETIC_BIT;
	EXPECT_EQ(rated(f).level(), 0);

	f.properties11.subgroupSupportedOperations = 0xFF & ~VK_SUBGROUP_FEATURE_CLUSTERED_BIT;
	rated r(f);
	EXPECT_EQ(r.level(), 3);
	EXPECT_EQ(r.message(), "Your graphics card doesn't support required Vulkan features (subgroup operations)");
	// A subgroup failure ends the rating before the queue families are looked at.
	EXPECT_TRUE(r.device.get_queue_families().empty());
}

TEST_F(VkDeviceRating, MissingFeaturesSkipTheQueuesUnlessForced)
{
	gfx_vk_device_facts f = good_facts();
	f.features.shaderSampledImageArrayDynamicIndexing = VK_FALSE;
	// Both checks would fail here. Level 2 instead of 3 shows that the missing feature is found
	// first and ends the rating before the subgroup check.
	f.properties11.subgroupSupportedOperations = 0;
	{
		rated r(f);
		EXPECT_EQ(r.level(), 2);
		EXPECT_TRUE(r.device.get_queue_families().empty());
		EXPECT_EQ(r.device.get_queue_family_count(), 0u);
	}
	// Forced, the rating goes on to the queues despite the missing feature. The compute-only
	// family then adds level 3 for the missing generic queue, and the worse level is the one
	// reported.
	set_command_line({"--force_run"});
	f.queue_families = {queue_family(VK_QUEUE_COMPUTE_BIT)};
	rated r(f);
	// The queue findings are added; the subgroup check stays skipped.
	EXPECT_EQ(r.level(), 3);
	ASSERT_EQ(r.device.get_queue_families().size(), 1u);
	EXPECT_EQ(r.device.get_queue_families()[0].queue_class, 1u);
	// message() returns by value; binding the temporary to a const reference keeps it alive to the
	// end of the test.
	const std::string& m = r.message();
	// The search text spans the join, so it checks both the order of the findings and the newline
	// between them.
	EXPECT_NE(m.find("\nshaderSampledImageArrayDynamicIndexing\nCannot run with the device, no generic queue present"),
		std::string::npos)
		<< m;
	EXPECT_EQ(m.find("subgroup"), std::string::npos) << m;
}

TEST_F(VkDeviceRating, QueueFamiliesAndTheirClasses)
{
	const std::string no_present = "Cannot run with the device, no present queue present";
	const std::string no_generic = "Cannot run with the device, no generic queue present";
	const std::string no_transfer = "Cannot run with the device, no transfer queue present";
	struct scenario
	{
		const char* what;
		std::vector<VkQueueFamilyProperties> families;
		std::vector<bool> present;
		// Classes of the families the device keeps, in order; a skipped family has no entry, so
		// this can be shorter than families.
		std::vector<uint32_t> stored_classes;
		int level;
		std::string message;
	};
	const VkQueueFlags G = VK_QUEUE_GRAPHICS_BIT, C = VK_QUEUE_COMPUTE_BIT, T = VK_QUEUE_TRANSFER_BIT;
	// Class 0 is graphics with transfer, 1 is compute without graphics, 2 is transfer alone. A
	// class 0 family also meets the need for transfer, but a compute family with the transfer bit
	// does not. Graphics without transfer is not kept, and then its ability to present does not
	// count either, so all three queues are reported missing. A missing present queue alone gives
	// level 2; with the generic queue missing too it is 3.
	const scenario cases[] = {
		{"graphics, compute-only, transfer-only", {queue_family(G | C | T), queue_family(C | T), queue_family(T)}, {true, false, false},
			{0, 1, 2}, 0, ""},
		{"graphics that cannot present", {queue_family(G | T)}, {false}, {0}, 2, no_present},
		{"compute only", {queue_family(C), queue_family(C | T)}, {false, false}, {1, 1}, 3,
			no_present + "\n" + no_generic + "\n" + no_transfer},
		{"graphics and compute without transfer", {queue_family(G | C)}, {true}, {}, 3,
			no_present + "\n" + no_generic + "\n" + no_transfer},
		{"sparse only is skipped", {queue_family(VK_QUEUE_SPARSE_BINDING_BIT), queue_family(G | T)}, {true, true}, {0}, 0, ""},
		{"no families", {}, {}, {}, 3, no_present + "\n" + no_generic + "\n" + no_transfer},
	};
	for (const scenario& c : cases)
	{
		gfx_vk_device_facts f = good_facts();
		f.queue_families = c.families;
		f.can_present = c.present;
		rated r(f);
		EXPECT_EQ(r.level(), c.level) << c.what;
		EXPECT_EQ(r.message(), c.message) << c.what;
		// Guards the loop below from indexing past the stored families.
		ASSERT_EQ(r.device.get_queue_families().size(), c.stored_classes.size()) << c.what;
		for (size_t i = 0; i < c.stored_classes.size(); ++i)
			EXPECT_EQ(r.device.get_queue_families()[i].queue_class, c.stored_classes[i]) << c.what;
	}
}

TEST_F(VkDeviceRating, QueueLogNamesFlagsAndPresentation)
{
	skv_test::log_capture log;
	// Both the capture and the switch have to be in place before the device is built for the queue
	// listing to be caught.
	set_command_line({"--gfx_log_devices"});
	gfx_vk_device_facts f = good_facts();
	// The second family carries a flag without a name of its own, to reach the fallback text.
	f.queue_families = {queue_family(VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_TRANSFER_BIT, 4), queue_family(0x200, 1)};
	f.can_present = {true, false};
	rated r(f);
	const std::string text = log.text();
	EXPECT_NE(text.find("Queue info for device Test GPU 9000\n"), std::string::npos) << text;
	EXPECT_NE(text.find("Device queue 0:\n\tQueue count: 4\tQueue flags: VK_QUEUE_GRAPHICS_BIT|VK_QUEUE_TRANSFER_BIT\n"
						"\tCan present\n"),
		std::string::npos)
		<< text;
	EXPECT_NE(text.find("Device queue 1:\n\tQueue count: 1\tQueue flags: Unhandled VkQueueFlagBits\n"),
		std::string::npos)
		<< text;
	// No flags at all gives a text of its own instead of an empty string.
	EXPECT_EQ(GFX_vk_queue_flags_to_string(0), "VkQueueFlags(0)");
}

TEST_F(VkDeviceRating, IdentifiersAndClasses)
{
	gfx_vk_device_facts f = good_facts();
	f.id.deviceLUIDValid = VK_TRUE;
	// Bytes below 0x10 tell the two formats apart. The LUID text drops leading zeros, so 0A 00 ff
	// 10 1 2 3 4 becomes a0ff101234, while the unique identifier pads each byte to two digits:
	// 0a00ff1001020304.
	const uint8_t luid[8] = {0x0A, 0x00, 0xff, 0x10, 1, 2, 3, 4};
	std::memcpy(f.id.deviceLUID, luid, 8);
	f.id.deviceUUID[0] = 0x0b;
	f.properties.deviceType = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
	rated r(f);
	EXPECT_EQ(r.device.get_luid_text(), "a0ff101234");
	EXPECT_EQ(r.device.get_uuid_text(), "b000000000000000");
	EXPECT_TRUE(r.device.m_luid_valid);
	EXPECT_EQ(r.device.m_device_class, 2);
	// UUID, LUID and device name joined by hyphens, with the spaces taken out of the name.
	EXPECT_EQ(r.device.get_unique_identifier(), "0b000000000000000000000000000000-0a00ff1001020304-TestGPU9000");
	EXPECT_TRUE(r.device.is_preferred_device("Test GPU 9000"));
	EXPECT_TRUE(r.device.is_preferred_device("a0ff101234"));
	// A preferred device is matched by its whole name or LUID text; a prefix is not enough.
	EXPECT_FALSE(r.device.is_preferred_device("Test GPU"));

	f.properties.deviceType = VK_PHYSICAL_DEVICE_TYPE_CPU;
	EXPECT_EQ(rated(f).device.m_device_class, 1);
	f.properties.deviceType = VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU;
	// A virtual GPU ranks with discrete cards at 4, until the external GPU switch below turns the
	// same facts into 3.
	EXPECT_EQ(rated(f).device.m_device_class, 4);
	set_command_line({"--gfx_external_gpu"});
	EXPECT_EQ(rated(f).device.m_device_class, 3);
}

TEST_F(VkDeviceRating, DriverVersionComparisonsAndAddedExtensions)
{
	rated r(good_facts());
	// The installed version is 525.60.0; equal counts as enough, and one patch higher does not.
	EXPECT_TRUE(r.device.version_greater_equal({525, 60, 0}));
	EXPECT_TRUE(r.device.version_greater_equal({524, 99, 99}));
	EXPECT_FALSE(r.device.version_greater_equal({525, 60, 1}));
	// With the same major version the minor decides before the patch.
	EXPECT_TRUE(r.device.version_greater_equal({525, 59, 99}));
	EXPECT_FALSE(r.device.version_greater_equal({525, 61, 0}));
	EXPECT_TRUE(r.device.version_equal({525, 60, 0}));
	// An empty list is met by any device, while a single absent name fails the whole list.
	EXPECT_TRUE(r.device.supports_extensions({}));
	EXPECT_FALSE(r.device.supports_extensions({"VK_KHR_swapchain", "VK_EXT_nothing"}));

	static const char* const k_missing = "VK_EXT_nothing";
	// One name is already enabled and one is unknown to the driver. The first is not added twice
	// and the second is added although it is reported as missing, so six extensions become seven.
	r.device.add_required_extensions({r.device.get_extensions_to_enable()[0], k_missing});
	EXPECT_EQ(r.level(), 2);
	EXPECT_EQ(r.message(), k_missing_extension + "VK_EXT_nothing");
	EXPECT_EQ(r.device.get_extensions_to_enable().size(), 7u);
}
