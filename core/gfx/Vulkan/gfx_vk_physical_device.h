#pragma once
// One Vulkan physical device: what it offers, read once, and how well it can run the program,
// kept as its own capability report. The rating is a function of the facts read, so a test can
// rate a device that does not exist.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/gfx_capabilities.h"
#include "core/gfx/gfx_physical_device.h"

class gfx_vk_surface_probe;

// Bits 2 timeline semaphores, 4 buffer device addresses, 8 VK_KHR_maintenance4.
typedef uint32_t gfx_vk_optional_extensions;
enum : gfx_vk_optional_extensions
{
	gfx_vk_optional_timeline_semaphores = 0x2,
	gfx_vk_optional_buffer_device_address = 0x4,
	gfx_vk_optional_maintenance4 = 0x8,
};

struct gfx_vk_extension_spec
{
	const char* name;
	uint32_t core_version;  // 0xFFFFFFFF: never core
	std::function<void(gfx_vk_optional_extensions&)> action;
};

struct gfx_vk_driver_version
{
	uint32_t major = 0;
	uint32_t minor = 0;
	uint32_t patch = 0;
};

// Everything the rating reads of a device. Below Vulkan 1.3 only the properties are read.
struct gfx_vk_device_facts
{
	VkPhysicalDeviceProperties properties{};
	VkPhysicalDeviceIDProperties id{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES};
	VkPhysicalDeviceVulkan11Properties properties11{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_PROPERTIES};
	VkPhysicalDeviceVulkan12Properties properties12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_PROPERTIES};
	VkPhysicalDeviceMemoryProperties memory{};
	std::vector<VkExtensionProperties> extensions;
	VkPhysicalDeviceFeatures features{};
	VkPhysicalDeviceVulkan11Features features11{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES};
	VkPhysicalDeviceVulkan12Features features12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
	VkPhysicalDeviceVulkan13Features features13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
	bool extended_dynamic_state = false;
	VkPhysicalDeviceDescriptorBufferFeaturesEXT descriptor_buffer_features{};
	VkPhysicalDeviceDescriptorBufferPropertiesEXT descriptor_buffer_properties{};
	VkPhysicalDevicePageableDeviceLocalMemoryFeaturesEXT pageable_memory_features{};
	std::vector<VkQueueFamilyProperties> queue_families;
	std::vector<bool> can_present;  // per family: the Xlib test and the surface probe agree
};

class gfx_vk_physical_device : public gfx_physical_device
{
public:
	// Reads the device through Vulkan, then rates it.
	gfx_vk_physical_device(VkPhysicalDevice device, gfx_vk_surface_probe* probe);
	// Rates the given facts.
	gfx_vk_physical_device(VkPhysicalDevice device, const gfx_vk_device_facts& facts);

	std::string get_name() const override { return m_name; }
	std::string get_renderer() const override { return m_renderer; }
	gfx_capability_report generate_capability_report() const override { return m_report; }

	// Whether this device goes before the other: smaller bridge distance, then the one that can
	// run, then the greater class, then the one enumerated later.
	bool compare(const gfx_vk_physical_device* other) const;

	bool supports_extension(const char* name) const;
	bool supports_extensions(const std::vector<const char*>& names) const;
	void add_required_extensions(const std::vector<const char*>& names);
	bool version_greater_equal(gfx_vk_driver_version version) const;
	bool version_equal(gfx_vk_driver_version version) const;
	bool is_preferred_device(const std::string& text) const;
	void set_is_vr_adapter(bool vr) { m_vr_adapter = vr; }
	void finish_setup() {}

	VkPhysicalDevice get_device() const { return m_device; }
	uint32_t get_api_version() const { return m_properties.apiVersion; }
	const std::string& get_luid_text() const { return m_luid_text; }
	const std::string& get_uuid_text() const { return m_uuid_text; }
	const std::vector<const char*>& get_extensions_to_enable() const { return m_extensions_to_enable; }
	const std::vector<gfx_vk_queue_descriptor>& get_queue_families() const { return m_queue_families; }
	gfx_vk_optional_extensions get_optional_extensions() const { return m_optional_extensions; }
	uint32_t get_bridge_distance() const { return m_bridge_distance; }
	uint32_t get_queue_family_count() const { return m_queue_family_count; }
	const gfx_vk_driver_version& get_driver_version() const { return m_driver_version; }
	// The memory-budget diagnostic when VK_EXT_memory_budget is there, else none.
	gfx_diagnostic get_supported_diagnostics() const;
	// The surface's formats (count, then the list).
	void get_surface_formats(VkSurfaceKHR surface, std::vector<VkSurfaceFormatKHR>& formats) const;

	// Position in the loader's list; the last key of the order.
	uint32_t m_enumeration_index = 0;

	VkPhysicalDevice m_device;
	VkPhysicalDeviceFeatures m_features{};
	VkPhysicalDeviceProperties m_properties{};
	VkPhysicalDeviceVulkan11Features m_features11{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES};
	VkPhysicalDeviceVulkan11Properties m_properties11{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_PROPERTIES};
	VkPhysicalDeviceVulkan12Features m_features12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
	VkPhysicalDeviceVulkan12Properties m_properties12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_PROPERTIES};
	VkPhysicalDeviceVulkan13Features m_features13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
	std::unordered_set<std::string> m_extension_names;
	std::vector<VkExtensionProperties> m_raw_extensions;
	std::vector<const char*> m_extensions_to_enable;
	std::vector<gfx_vk_queue_descriptor> m_queue_families;
	gfx_vk_optional_extensions m_optional_extensions = 0;
	std::string m_name;
	std::string m_renderer;
	std::string m_luid_text;
	std::string m_uuid_text;
	bool m_extended_dynamic_state = false;
	VkPhysicalDeviceDescriptorBufferFeaturesEXT m_descriptor_buffer_features{};
	VkPhysicalDeviceDescriptorBufferPropertiesEXT m_descriptor_buffer_properties{};
	VkPhysicalDevicePageableDeviceLocalMemoryFeaturesEXT m_pageable_memory_features{};
	uint32_t m_bridge_distance = 0xFFFFFFFF;
	uint32_t m_queue_family_count = 0;
	gfx_vk_driver_version m_driver_version;
	gfx_capability_report m_report;

private:
	void read_facts(gfx_vk_surface_probe* probe, gfx_vk_device_facts& facts);
	void rate(const gfx_vk_device_facts& facts);
	void parse_queues(const gfx_vk_device_facts& facts);
};

// "VK_QUEUE_GRAPHICS_BIT|VK_QUEUE_TRANSFER_BIT"; "VkQueueFlags(0)" for none.
std::string GFX_vk_queue_flags_to_string(VkQueueFlags flags);
