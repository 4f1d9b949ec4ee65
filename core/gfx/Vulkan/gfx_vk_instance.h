#pragma once
// The process's one Vulkan instance and the backend's entry points: load the loader, create the
// instance, rate and order the physical devices, and give the verdict as a capability report.
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/gfx/Vulkan/UTL_environment_guard.h"
#include "core/gfx/Vulkan/gfx_vk.h"
#include "core/gfx/gfx_capabilities.h"

class gfx_physical_device;
class gfx_vk_logical_device;
class gfx_vk_physical_device;

class gfx_vk_instance
{
public:
	// The whole start-up; a failure leaves no VkInstance, no devices and the reason in the report.
	gfx_vk_instance();
	// The process's instance is never destroyed; tests destroy their own.
	~gfx_vk_instance();
	gfx_vk_instance(const gfx_vk_instance&) = delete;
	gfx_vk_instance& operator=(const gfx_vk_instance&) = delete;

	bool enumerate_extensions();
	bool enumerate_layers();
	std::vector<std::string> get_debug_layers() const;
	bool supports_layer(const char* name) const;
	bool supports_extension(const char* name) const;
	bool has_extension_enabled(const char* name) const;
	// A layer of that name whose implementationVersion is at most version (0xFFFFFFFF: any).
	bool has_layer(const char* name, unsigned version) const;
	void remove_layer(const char* name);

	VkResult enumerate_devices(std::vector<gfx_vk_physical_device*>& devices);
	void enumerate_devices();
	// Takes over rated devices (numbered after those it has, in the given order) and orders all.
	void add_devices(std::vector<gfx_vk_physical_device*>&& devices);
	void finalize_devices();
	gfx_vk_physical_device* get_preferred_device() const;
	void log_found_devices() const;

	VkInstance get_instance() const { return m_instance; }
	const gfx_capability_report& get_report() const { return m_report; }
	const std::vector<gfx_vk_physical_device*>& get_devices() const { return m_devices; }
	const std::vector<VkLayerProperties>& get_layers() const { return m_layers; }
	const std::vector<std::string>& get_enabled_extensions() const { return m_enabled_extensions; }
	const std::vector<std::string>& get_enabled_layers() const { return m_enabled_layers; }
	bool has_surface_capabilities2() const { return m_surface_capabilities2; }
	bool has_debug_utils() const { return m_debug_utils; }
	VkDebugUtilsMessengerEXT get_messenger() const { return m_messenger; }

private:
	gfx_capability_report m_report;
	VkInstance m_instance = VK_NULL_HANDLE;
	std::vector<gfx_vk_physical_device*> m_devices;
	std::vector<VkExtensionProperties> m_extensions;
	std::vector<std::string> m_enabled_extensions;
	std::unordered_set<std::string> m_layer_names;
	std::vector<VkLayerProperties> m_layers;
	bool m_surface_capabilities2 = false;
	bool m_debug_utils = false;
	VkDebugUtilsMessengerEXT m_messenger = VK_NULL_HANDLE;
	std::vector<std::string> m_enabled_layers;
	// Keeps overlay layers switched off for the rest of the process (the device is created later).
	std::unique_ptr<UTL_environment_guard> m_layers_disable;
};

extern gfx_vk_instance* g_vk_instance;
extern VkAllocationCallbacks* g_vk_allocation_callbacks;

gfx_capability_report GFX_VK_init();
gfx_capability_report GFX_VK_probe_support();
void GFX_VK_shutdown();
std::vector<gfx_physical_device*> GFX_VK_get_devices();

// Loads the loader: the first library of the list that opens (by default "libvulkan.so.1", then
// "libvulkan.so"); VK_ERROR_INITIALIZATION_FAILED when none does.
VkResult GFX_vk_volk_init();
void GFX_vk_volk_instance(gfx_vk_instance* instance);
void GFX_vk_volk_device(gfx_vk_logical_device* device);
// Replaces the loader library names; an empty list restores the defaults.
void GFX_vk_set_loader_names(const std::vector<std::string>& names);

VKAPI_ATTR VkBool32 VKAPI_CALL __GFX_vk_debug_callback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
	VkDebugUtilsMessageTypeFlagsEXT types, const VkDebugUtilsMessengerCallbackDataEXT* data, void* user_data);
VKAPI_ATTR VkBool32 VKAPI_CALL __GFX_vk_report_callback(VkDebugReportFlagsEXT flags,
	VkDebugReportObjectTypeEXT object_type, uint64_t object, size_t location, int32_t message_code,
	const char* layer_prefix, const char* message, void* user_data);

// "VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT|..." from the lowest bit up.
std::string GFX_vk_severity_to_string(VkDebugUtilsMessageSeverityFlagsEXT severity);
std::string GFX_vk_message_types_to_string(VkDebugUtilsMessageTypeFlagsEXT types);
