/*
 * Turns one Vulkan device into a rated candidate: its identity, driver version, extensions,
 * features, queue families and a report of whether it can run. A constructor either queries the
 * driver through read_facts or takes ready-made facts, and both ways end in rate, which fills the
 * members and calls parse_queues once the feature checks allow it. Failed checks go into m_report
 * rather than being returned, so the report has to be consulted before the device is used. Later
 * calls answer from the stored members; only the surface format query goes back to Vulkan.
 */
#include "core/gfx/Vulkan/gfx_vk_physical_device.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>

#include "core/files/translate.h"
#include "core/gfx/Vulkan/gfx_vk_features.h"
#include "core/gfx/Vulkan/gfx_vk_surface_probe.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/log.h"
#include "core/gfx/gfx_window_system.h"

namespace {

enum : int32_t
{
	vendor_other = 0,
	vendor_nvidia = 1,
	vendor_amd = 2,
	vendor_intel = 3,
	vendor_qualcomm = 5,
};

// Maps the PCI vendor ID to the small code kept in m_vendor. That code selects both the driver
// version layout and the driver minimum in rate, so a new vendor needs a look at both switches.
int32_t vendor_code(uint32_t vendor_id)
{
	switch (vendor_id)
	{
	case 0x10DE:
		return vendor_nvidia;
	case 0x1002:
		return vendor_amd;
	case 0x8086:
		return vendor_intel;
	case 0x5143:
		return vendor_qualcomm;
	default:
		return vendor_other;
	}
}

// Vendors pack driverVersion differently, so the vendor must be known first. For Nvidia the fields
// are 10, 8 and 8 bits wide with the lowest 6 bits dropped: (525 << 22) | (60 << 14) | (11 << 6)
// gives 525.60.11. The default is Vulkan's own 10.10.12 layout, which would read the same number
// as 525.240.704.
gfx_vk_driver_version decode_driver_version(int32_t vendor, uint32_t v)
{
	switch (vendor)
	{
	case vendor_nvidia:
		return {v >> 22, (v >> 14) & 0xFF, (v >> 6) & 0xFF};
	case vendor_intel:
		return {v >> 14, v & 0x3FFF, 0};
	default:
		return {v >> 22, (v >> 12) & 0x3FF, v & 0xFFF};
	}
}

std::string hex_bytes(const uint8_t* bytes, size_t count)
{
	std::string out;
	// Room for the two digits a byte can need plus the terminator.
	char buf[4];
	for (size_t i = 0; i < count; ++i)
	{
		std::snprintf(buf, sizeof(buf), "%x", bytes[i]);
		out += buf;
	}
	return out;
}

std::string version_text(uint32_t major, uint32_t minor, uint32_t patch)
{
	return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

// Each entry holds a name, the API version that made it core, and an optional action that sets a
// bit in m_optional_extensions. 0xFFFFFFFF stands for never core, because no device's apiVersion
// reaches it, so such an extension must be offered by the device. Entries marked 1.2 are always
// core by the time rate reads them, since it has already turned away anything below 1.3; they run
// their action but are not added to the enable list.
const std::vector<gfx_vk_extension_spec>& required_extensions()
{
	static const std::vector<gfx_vk_extension_spec> k_list = {
		{"VK_KHR_swapchain", 0xFFFFFFFF, nullptr},
		{"VK_KHR_external_semaphore", 0xFFFFFFFF, nullptr},
		{"VK_KHR_external_memory", 0xFFFFFFFF, nullptr},
		{"VK_KHR_buffer_device_address", VK_API_VERSION_1_2,
			[](gfx_vk_optional_extensions& o) { o |= gfx_vk_optional_buffer_device_address; }},
		{"VK_KHR_spirv_1_4", VK_API_VERSION_1_2, nullptr},
		{"VK_KHR_shader_float_controls", VK_API_VERSION_1_2, nullptr},
	};
	return k_list;
}

// Same layout as the required list, but a missing entry is simply left out. A usable extension is
// enabled by name even when it is already core.
const std::vector<gfx_vk_extension_spec>& optional_extensions()
{
	static const std::vector<gfx_vk_extension_spec> k_list = {
		{"VK_EXT_memory_budget", 0xFFFFFFFF, nullptr},
		{"VK_KHR_get_memory_requirements2", VK_API_VERSION_1_1, nullptr},
		{"VK_KHR_dedicated_allocation", VK_API_VERSION_1_1, nullptr},
		{"VK_KHR_timeline_semaphore", VK_API_VERSION_1_2,
			[](gfx_vk_optional_extensions& o) { o |= gfx_vk_optional_timeline_semaphores; }},
		{"VK_KHR_maintenance4", VK_API_VERSION_1_3,
			[](gfx_vk_optional_extensions& o) { o |= gfx_vk_optional_maintenance4; }},
	};
	return k_list;
}

// Descriptor buffers are opt-in: the device must offer the extension and the command line must ask
// for it. Otherwise read_facts leaves both descriptor buffer structures out of its queries.
bool wants_descriptor_buffers(const std::unordered_set<std::string>& offered)
{
	return offered.count("VK_EXT_descriptor_buffer") && cmdline.has_option("--gfx_descriptor_buffers");
}

}  // namespace

std::string GFX_vk_queue_flags_to_string(VkQueueFlags flags)
{
	static const struct
	{
		VkQueueFlags bit;
		const char* name;
	} k_names[] = {
		{0x1, "VK_QUEUE_GRAPHICS_BIT"},
		{0x2, "VK_QUEUE_COMPUTE_BIT"},
		{0x4, "VK_QUEUE_TRANSFER_BIT"},
		{0x8, "VK_QUEUE_SPARSE_BINDING_BIT"},
		{0x10, "VK_QUEUE_PROTECTED_BIT"},
		{0x20, "VK_QUEUE_VIDEO_DECODE_BIT_KHR"},
		{0x40, "VK_QUEUE_VIDEO_ENCODE_BIT_KHR"},
		{0x100, "VK_QUEUE_OPTICAL_FLOW_BIT_NV"},
		{0x400, "VK_QUEUE_DATA_GRAPH_BIT_ARM"},
	};
	if (flags == 0)
		return "VkQueueFlags(0)";
	std::string out;
	// Walking the bits rather than the table keeps unknown bits visible. 0x81 gives
	// "VK_QUEUE_GRAPHICS_BIT|Unhandled VkQueueFlagBits", as 0x80 has no table entry.
	for (unsigned bit = 0; bit < 32; ++bit)
	{
		const VkQueueFlags b = 1u << bit;
		if (!(flags & b))
			continue;
		const char* name = "Unhandled VkQueueFlagBits";
		for (const auto& n : k_names)
			if (n.bit == b)
				name = n.name;
		if (!out.empty())
			out += '|';
		out += name;
	}
	return out;
}

gfx_vk_physical_device::gfx_vk_physical_device(VkPhysicalDevice device, gfx_vk_surface_probe* probe)
	: m_device(device)
{
	gfx_vk_device_facts facts;
	read_facts(probe, facts);
	rate(facts);
}

// Rates facts supplied by the caller without querying the driver, so the outcome depends on those
// facts and the command line.
gfx_vk_physical_device::gfx_vk_physical_device(VkPhysicalDevice device, const gfx_vk_device_facts& facts)
	: m_device(device)
{
	rate(facts);
}

void gfx_vk_physical_device::read_facts(gfx_vk_surface_probe* probe, gfx_vk_device_facts& facts)
{
	vkGetPhysicalDeviceProperties(m_device, &facts.properties);
	// 0x402FFF is 1.2.4095, the highest 1.2 version, so 1.3.0 (0x403000) is the first to pass. For
	// an older device only the basic properties are filled in; rate makes the same test and
	// returns before it reads anything else.
	if (facts.properties.apiVersion <= 0x402FFF)
		return;

	// Exists only to complete the chain id, 1.1, 1.2, 1.3; its contents are not kept. As it is a
	// local, the links must be cleared before the function returns, or facts would hold a pointer
	// to a dead object.
	VkPhysicalDeviceVulkan13Properties properties13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_PROPERTIES};
	facts.id.pNext = &facts.properties11;
	facts.properties11.pNext = &facts.properties12;
	facts.properties12.pNext = &properties13;
	VkPhysicalDeviceProperties2 properties2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
	properties2.pNext = &facts.id;
	vkGetPhysicalDeviceProperties2(m_device, &properties2);
	facts.properties = properties2.properties;
	facts.id.pNext = facts.properties11.pNext = facts.properties12.pNext = nullptr;

	vkGetPhysicalDeviceMemoryProperties(m_device, &facts.memory);

	uint32_t extension_count = 0;
	GFX_VK_CHECK(vkEnumerateDeviceExtensionProperties(m_device, nullptr, &extension_count, nullptr));
	m_raw_extensions.resize(extension_count);
	GFX_VK_CHECK(vkEnumerateDeviceExtensionProperties(m_device, nullptr, &extension_count, m_raw_extensions.data()));
	// The second call writes back how many entries it really filled, so the vector is trimmed in
	// case that is fewer than first announced.
	m_raw_extensions.resize(extension_count);
	facts.extensions = m_raw_extensions;
	std::unordered_set<std::string> offered;
	for (const VkExtensionProperties& e : facts.extensions)
		offered.insert(e.extensionName);

	VkPhysicalDeviceFeatures2 features2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
	VkPhysicalDeviceExtendedDynamicStateFeaturesEXT dynamic_state{
		VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTENDED_DYNAMIC_STATE_FEATURES_EXT};
	facts.features11.pNext = nullptr;
	facts.features12.pNext = &facts.features11;
	facts.features13.pNext = &facts.features12;
	// The chain is built from the tail: each extension structure points at the current head and
	// becomes the new head. Structures are linked only when their extension is offered, because a
	// driver need not know the others. With everything present the order is pageable memory,
	// descriptor buffer, dynamic state, 1.3, 1.2, 1.1.
	void* chain = &facts.features13;
	if (offered.count("VK_EXT_extended_dynamic_state"))
	{
		dynamic_state.pNext = chain;
		chain = &dynamic_state;
	}
	const bool descriptor_buffers = wants_descriptor_buffers(offered);
	if (descriptor_buffers)
	{
		facts.descriptor_buffer_features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_BUFFER_FEATURES_EXT;
		facts.descriptor_buffer_features.pNext = chain;
		chain = &facts.descriptor_buffer_features;
	}
	if (offered.count("VK_EXT_pageable_device_local_memory"))
	{
		facts.pageable_memory_features.sType =
			VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PAGEABLE_DEVICE_LOCAL_MEMORY_FEATURES_EXT;
		facts.pageable_memory_features.pNext = chain;
		chain = &facts.pageable_memory_features;
	}
	features2.pNext = chain;
	VkPhysicalDeviceProperties2 extra_properties{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
	if (descriptor_buffers)
	{
		facts.descriptor_buffer_properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_BUFFER_PROPERTIES_EXT;
		extra_properties.pNext = &facts.descriptor_buffer_properties;
	}
	vkGetPhysicalDeviceFeatures2(m_device, &features2);
	vkGetPhysicalDeviceProperties2(m_device, &extra_properties);
	facts.features = features2.features;
	// The structure starts zeroed, so this is false when the extension is not offered and the
	// structure was never linked.
	facts.extended_dynamic_state = dynamic_state.extendedDynamicState == VK_TRUE;
	// Unlinks everything, since one of these may point at the local dynamic_state and rate copies
	// the structures into members.
	facts.features11.pNext = facts.features12.pNext = facts.features13.pNext = nullptr;
	facts.descriptor_buffer_features.pNext = nullptr;
	facts.descriptor_buffer_properties.pNext = nullptr;
	facts.pageable_memory_features.pNext = nullptr;

	uint32_t family_count = 0;
	vkGetPhysicalDeviceQueueFamilyProperties(m_device, &family_count, nullptr);
	facts.queue_families.resize(family_count);
	vkGetPhysicalDeviceQueueFamilyProperties(m_device, &family_count, facts.queue_families.data());
	facts.queue_families.resize(family_count);

	// Must come before the display is read below. If there is still no display, no family counts
	// as able to present and parse_queues reports the missing present queue.
	gfx_logical_device::initialize_window();
	VisualID visual = 0;
	if (g_gfx_display)
	{
		XVisualInfo wanted{};
		wanted.screen = DefaultScreen(g_gfx_display);
		int count = 0;
		// The presentation query needs a visual, so the first one listed for the default screen is
		// used. The returned array belongs to Xlib's allocator and is released with XFree.
		if (XVisualInfo* visuals = XGetVisualInfo(g_gfx_display, VisualScreenMask, &wanted, &count))
		{
			if (count > 0)
				visual = visuals[0].visualid;
			XFree(visuals);
		}
	}
	for (uint32_t i = 0; i < family_count; ++i)
	{
		const bool xlib = g_gfx_display &&
			vkGetPhysicalDeviceXlibPresentationSupportKHR(m_device, i, g_gfx_display, visual) == VK_TRUE;
		// One entry per family, in the same order as queue_families. Without a probe the Xlib
		// answer stands alone. The probe receives this object before rate has run, so its
		// extension names, queue families and report are not filled in yet.
		facts.can_present.push_back(xlib && (!probe || probe->supports_device(this, i)));
	}
}

// Fills the members from the facts and records each shortfall. Only a too old API version ends the
// function early; after any other failure the remaining steps still run. The order matters: the
// vendor is needed to decode the driver version, and the extension names must be in place before
// the extension lists are walked.
void gfx_vk_physical_device::rate(const gfx_vk_device_facts& facts)
{
	m_properties = facts.properties;
	if (m_properties.apiVersion <= 0x402FFF)
	{
		m_report.set_device_support(gfx_device_cannot_run);
		m_report.add_message(UTL_translate_string(
			"Your graphics drivers cannot support Vulkan Skyvane. Skyvane requires Vulkan 1.3 support or newer"));
		return;
	}

	m_properties11 = facts.properties11;
	m_properties12 = facts.properties12;
	m_properties11.pNext = m_properties12.pNext = nullptr;
	std::copy(std::begin(facts.id.deviceUUID), std::end(facts.id.deviceUUID), m_device_uuid);
	std::copy(std::begin(facts.id.driverUUID), std::end(facts.id.driverUUID), m_driver_uuid);
	std::copy(std::begin(facts.id.deviceLUID), std::end(facts.id.deviceLUID), m_luid);
	m_uuid_text = hex_bytes(m_device_uuid, 16);
	if (facts.id.deviceLUIDValid)
	{
		m_luid_valid = true;
		m_luid_text = hex_bytes(m_luid, 8);
	}

	m_vendor = vendor_code(m_properties.vendorID);
	m_driver_version = decode_driver_version(m_vendor, m_properties.driverVersion);

	m_name = m_properties.deviceName;
	const uint32_t api = m_properties.apiVersion;
	// The API version always uses Vulkan's own layout, whatever the vendor: 0x4030FA reads as
	// 1.3.250.
	m_renderer = "Vulkan: " + version_text(api >> 22, (api >> 12) & 0x3FF, api & 0xFFF) + ", driver: " +
		version_text(m_driver_version.major, m_driver_version.minor, m_driver_version.patch);

	// The option skips only the vendor and driver minimums, including the warning for unknown
	// vendors. Memory, extension, feature and queue checks still apply.
	if (!cmdline.has_option("--gfx_bypass_driver"))
	{
		const std::string header =
			UTL_translate_string("Your graphics drivers cannot support Vulkan Skyvane. Skyvane requires at least ");
		const std::string installed = UTL_translate_string("Installed driver version: ") +
			version_text(m_driver_version.major, m_driver_version.minor, m_driver_version.patch);
		const gfx_vk_driver_version& v = m_driver_version;
		switch (m_vendor)
		{
		case vendor_amd:
			// The driver is checked before its version, because the minimum of 22.0.0 is a Mesa
			// number and means nothing for another AMD driver.
			if (m_properties12.driverID != VK_DRIVER_ID_MESA_RADV)
			{
				m_report.set_device_support(gfx_device_below_requirements);
				m_report.add_message(UTL_translate_string("Your graphics drivers cannot support Vulkan Skyvane. "
														  "Skyvane requires the Mesa RADV driver for AMD hardware"));
			}
			else if (v.major <= 21)
			{
				m_report.set_device_support(gfx_device_below_requirements);
				m_report.add_message(header + "Mesa 22.0.0");
				m_report.add_message(installed);
			}
			break;
		case vendor_nvidia:
			// 525.59 is refused, while 525.60 and 526.0 pass; the minor number counts only when
			// the major is exactly 525.
			if (v.major < 525 || (v.major == 525 && v.minor <= 59))
			{
				m_report.set_device_support(gfx_device_below_requirements);
				m_report.add_message(header + "Nvidia GeForce 525.60");
				m_report.add_message(installed);
			}
			break;
		case vendor_intel:
			if (v.major < 101 || (v.major == 101 && v.minor <= 5185))
			{
				m_report.set_device_support(gfx_device_below_requirements);
				m_report.add_message(header + "Intel 101.5186");
			}
			break;
		case vendor_qualcomm:
			skyvane_log_write(LOG_INFO, "GFX/VK", "0x%x (Qualcomm) %s", m_properties.vendorID, m_name.c_str());
			break;
		// Unknown vendors, software drivers among them, get a warning but no minimum version.
		default:
			m_report.set_device_support(gfx_device_with_problems);
			m_report.add_message(
				UTL_translate_string("Your graphics card is not known to Skyvane and might not be properly supported."));
			break;
		}
	}

	// Takes the largest device-local heap, not the sum: heaps of 8 GB and 256 MB count as 8 GB.
	// With no such heap the check is given 0.
	uint64_t vram = 0;
	for (uint32_t i = 0; i < facts.memory.memoryHeapCount && i < VK_MAX_MEMORY_HEAPS; ++i)
		if ((facts.memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) && facts.memory.memoryHeaps[i].size > vram)
			vram = facts.memory.memoryHeaps[i].size;
	const gfx_capability_report vram_report = verify_minimum_vram(vram);
	if (!vram_report.can_run())
	{
		m_report.set_device_support(vram_report.get_device_support());
		m_report.add_message(vram_report.get_message());
	}

	// A higher class wins in compare: discrete and virtual 4, integrated 2, anything else 1. The
	// external GPU option below replaces the result with 3 whatever the type.
	switch (m_properties.deviceType)
	{
	case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
	case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
		m_device_class = 4;
		break;
	case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
		m_device_class = 2;
		break;
	default:
		m_device_class = 1;
		break;
	}
	if (cmdline.has_option("--gfx_external_gpu"))
		m_device_class = 3;

	// read_facts has already filled this list when the driver was queried; it is copied here for a
	// device built from supplied facts.
	if (m_raw_extensions.empty())
		m_raw_extensions = facts.extensions;
	for (const VkExtensionProperties& e : m_raw_extensions)
		m_extension_names.insert(e.extensionName);

	m_features = facts.features;
	m_features11 = facts.features11;
	m_features12 = facts.features12;
	m_features13 = facts.features13;
	// The stored feature sets form a chain that starts at m_features13 and points at this object's
	// own members, so the object must stay where it is for as long as the chain is in use.
	m_features11.pNext = nullptr;
	m_features12.pNext = &m_features11;
	m_features13.pNext = &m_features12;
	m_extended_dynamic_state = facts.extended_dynamic_state;
	m_descriptor_buffer_features = facts.descriptor_buffer_features;
	m_descriptor_buffer_properties = facts.descriptor_buffer_properties;
	m_pageable_memory_features = facts.pageable_memory_features;

	std::string missing;
	// An extension the device offers can be turned off by name, for example with
	// --gfx_no_VK_EXT_memory_budget. Switching off a required one that is not core makes it count
	// as missing.
	auto usable = [this](const char* name) {
		return supports_extension(name) && !cmdline.has_option((std::string("--gfx_no_") + name).c_str());
	};
	for (const gfx_vk_extension_spec& e : required_extensions())
	{
		const bool core = api >= e.core_version;
		const bool use = usable(e.name);
		// The action also runs for a core feature, so the option above cannot clear the bit of an
		// extension that the API version already includes.
		if ((use || core) && e.action)
			e.action(m_optional_extensions);
		if (core)
			continue;
		if (use)
			m_extensions_to_enable.push_back(e.name);
		else
			missing += std::string("  ") + e.name + "\n";
	}
	if (!missing.empty())
	{
		m_report.set_device_support(gfx_device_below_requirements);
		m_report.add_message(UTL_translate_string("Your graphics drivers cannot support Vulkan Skyvane. The graphics "
												  "card or driver lacks support for a required extension:\n") +
			missing);
	}
	for (const gfx_vk_extension_spec& e : optional_extensions())
	{
		const bool core = api >= e.core_version;
		const bool use = usable(e.name);
		if ((use || core) && e.action)
			e.action(m_optional_extensions);
		if (use)
			m_extensions_to_enable.push_back(e.name);
	}

	// The check is given copies, so the member feature sets can go on holding what the facts
	// reported.
	VkPhysicalDeviceFeatures features = m_features;
	VkPhysicalDeviceVulkan11Features features11 = m_features11;
	VkPhysicalDeviceVulkan12Features features12 = m_features12;
	VkPhysicalDeviceVulkan13Features features13 = m_features13;
	if (GFX_vk_check_or_enable_features(api, features, features11, features12, features13, &m_report))
	{
		// Everything but ARITHMETIC: BASIC, VOTE, BALLOT, SHUFFLE, SHUFFLE_RELATIVE, CLUSTERED, QUAD.
		const VkSubgroupFeatureFlags k_required_subgroup_ops = 0xFB;
		// Every bit of the mask must be present: 0xFF passes, while 0xBB lacks CLUSTERED (0x40)
		// and is refused. On refusal the queues are not parsed and m_queue_families stays empty.
		if ((m_properties11.subgroupSupportedOperations & k_required_subgroup_ops) != k_required_subgroup_ops)
		{
			m_report.set_device_support(gfx_device_cannot_run);
			m_report.add_message(
				UTL_translate_string("Your graphics card doesn't support required Vulkan features") +
				" (subgroup operations)");
		}
		else
			parse_queues(facts);
	}
	else if (cmdline.has_option("--force_run"))
	{
		// Forced past missing features, the device is used: without its queues it could not run at
		// all, and software drivers (Mesa's lavapipe lacks dynamic indexing of sampled-image
		// arrays) are run only this way.
		parse_queues(facts);
	}
}

// Keeps the families that estimate_queue_class accepts, then checks what they offer together.
// m_queue_family_count still counts all of them, so a position in m_queue_families is not a Vulkan
// family index: if family 1 is rejected, family 2 sits at position 1. Use the descriptor's
// family_index instead.
void gfx_vk_physical_device::parse_queues(const gfx_vk_device_facts& facts)
{
	m_queue_family_count = static_cast<uint32_t>(facts.queue_families.size());
	const bool log_devices = cmdline.has_option("--gfx_log_devices");
	if (log_devices)
		skyvane_log_write(LOG_INFO, "GFX/VK", "Queue info for device %s\n", m_name.c_str());

	bool present = false;
	bool generic = false;
	bool transfer = false;
	for (uint32_t i = 0; i < m_queue_family_count; ++i)
	{
		const VkQueueFamilyProperties& family = facts.queue_families[i];
		// Supplied facts may hold fewer presentation entries than families; a family without an
		// entry counts as unable to present.
		const bool can_present = i < facts.can_present.size() && facts.can_present[i];
		if (log_devices)
		{
			std::string text = "Device queue " + std::to_string(i) + ":\n";
			text += "\tQueue count: " + std::to_string(family.queueCount);
			text += "\tQueue flags: " + GFX_vk_queue_flags_to_string(family.queueFlags) + "\n";
			if (can_present)
				text += "\tCan present\n";
			skyvane_log_write(LOG_INFO, "GFX/VK", "%s", text.c_str());
		}
		gfx_queue_class queue_class = gfx_queue_class_generic;
		if (!gfx_vk_queue::estimate_queue_class(family.queueFlags, queue_class))
			continue;
		gfx_vk_queue_descriptor d;
		d.queue_class = queue_class;
		d.family_index = i;
		d.properties = family;
		d.can_present = can_present;
		m_queue_families.push_back(d);
		if (can_present)
			present = true;
		// A class 0 family serves for transfers too, so it meets both needs at once. Families of
		// other classes set neither flag, and a device without class 0 therefore gets both
		// messages below.
		if (queue_class == 0)
			generic = transfer = true;
	}
	if (!present)
	{
		m_report.set_device_support(gfx_device_below_requirements);
		m_report.add_message(UTL_translate_string("Cannot run with the device, no present queue present"));
	}
	if (!generic)
	{
		m_report.set_device_support(gfx_device_cannot_run);
		m_report.add_message(UTL_translate_string("Cannot run with the device, no generic queue present"));
	}
	if (!transfer)
	{
		m_report.set_device_support(gfx_device_cannot_run);
		m_report.add_message(UTL_translate_string("Cannot run with the device, no transfer queue present"));
	}
}

// True when this device ranks ahead of the other. The smaller bridge distance decides first, even
// over whether the device can run; then come ability to run, higher class and, as the last
// tie-break, the higher enumeration index. A device never ranks ahead of itself, as a sort order
// requires.
bool gfx_vk_physical_device::compare(const gfx_vk_physical_device* other) const
{
	if (m_bridge_distance != other->m_bridge_distance)
		return m_bridge_distance < other->m_bridge_distance;
	const bool mine = m_report.can_run();
	const bool theirs = other->m_report.can_run();
	if (mine != theirs)
		return mine;
	if (m_device_class != other->m_device_class)
		return m_device_class > other->m_device_class;
	return m_enumeration_index > other->m_enumeration_index;
}

bool gfx_vk_physical_device::supports_extension(const char* name) const { return m_extension_names.count(name) != 0; }

// An empty list counts as supported.
bool gfx_vk_physical_device::supports_extensions(const std::vector<const char*>& names) const
{
	for (const char* n : names)
		if (!supports_extension(n))
			return false;
	return true;
}

// Adds names on top of those rate selected. Support here means that the device lists the
// extension; neither core versions nor the --gfx_no_ options are considered. On a device rejected
// for its API version no names were stored, so each new name is reported as missing.
void gfx_vk_physical_device::add_required_extensions(const std::vector<const char*>& names)
{
	for (const char* n : names)
	{
		bool present = false;
		for (const char* e : m_extensions_to_enable)
			present = present || e == n;
		if (present)
			continue;
		if (!supports_extension(n))
		{
			m_report.set_device_support(gfx_device_below_requirements);
			m_report.add_message(UTL_translate_string("Your graphics drivers cannot support Vulkan Skyvane. The graphics "
													  "card or driver lacks support for a required extension:\n") +
				n);
		}
		m_extensions_to_enable.push_back(n);
	}
}

bool gfx_vk_physical_device::version_greater_equal(gfx_vk_driver_version v) const
{
	const gfx_vk_driver_version& d = m_driver_version;
	if (d.major != v.major)
		return d.major > v.major;
	if (d.minor != v.minor)
		return d.minor > v.minor;
	return d.patch >= v.patch;
}

bool gfx_vk_physical_device::version_equal(gfx_vk_driver_version v) const
{
	return m_driver_version.major == v.major && m_driver_version.minor == v.minor && m_driver_version.patch == v.patch;
}

bool gfx_vk_physical_device::is_preferred_device(const std::string& text) const
{
	return text == m_name || text == m_luid_text || text == get_unique_identifier();
}

// Goes by what the device offers, not by what will be enabled, so turning the extension off on the
// command line does not change the answer.
gfx_diagnostic gfx_vk_physical_device::get_supported_diagnostics() const
{
	return supports_extension("VK_EXT_memory_budget") ? gfx_diagnostic_memory : gfx_diagnostic_none;
}

// Replaces whatever the vector held. The first call gets the count, the second fills the entries,
// and the last resize drops any that were not written.
void gfx_vk_physical_device::get_surface_formats(VkSurfaceKHR surface, std::vector<VkSurfaceFormatKHR>& formats) const
{
	uint32_t count = 0;
	GFX_VK_CHECK(vkGetPhysicalDeviceSurfaceFormatsKHR(m_device, surface, &count, nullptr));
	formats.resize(count);
	GFX_VK_CHECK(vkGetPhysicalDeviceSurfaceFormatsKHR(m_device, surface, &count, formats.data()));
	formats.resize(count);
}
