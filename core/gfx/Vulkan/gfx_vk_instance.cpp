/*
 * Loads the Vulkan loader through volk, creates the instance, ranks the physical devices and makes
 * the logical device. GFX_VK_init starts with GFX_VK_probe_support, which runs GFX_vk_volk_init
 * before the gfx_vk_instance constructor, because the constructor calls through the function
 * pointers volk fills in. The constructor gathers extensions and layers, takes out overlay layers,
 * creates the VkInstance and ends in enumerate_devices, add_devices and finalize_devices, which
 * leave the verdict in m_report. g_vk_instance and s_vk_device are kept once made, so later calls
 * reuse them. Validation messages come back through __GFX_vk_debug_callback.
 */
#include "core/gfx/Vulkan/gfx_vk_instance.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/types/program_info.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device_x11.h"
#include "core/files/translate.h"
#include "core/gfx/Vulkan/gfx_vk_error.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_physical_device.h"
#include "core/gfx/Vulkan/gfx_vk_surface_probe.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_window_system.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/assert.h"
#include "core/types/log.h"
#include "core/types/alert.h"

gfx_vk_instance* g_vk_instance = nullptr;
// Null selects the default allocator. Vulkan wants matching callbacks at creation and destruction,
// so this must not change while objects made with it are alive.
VkAllocationCallbacks* g_vk_allocation_callbacks = nullptr;

namespace {

const char* const k_not_our_bug = "This is NOT a Skyvane bug but an issue with your hardware/driver set up!";
const char* const k_failed_to_initialize =
	"Failed to initialize Vulkan. Make sure you have an up to date and Vulkan capable graphics driver.";

// Keeps the loader library mapped. volk's function pointers lead into it, so closing this handle
// would leave them dangling.
void* s_loader = nullptr;
std::vector<std::string> s_loader_names;

// Returns a reference to the built-in list or to s_loader_names, so a caller must not hold it
// across GFX_vk_set_loader_names, which assigns over that vector.
const std::vector<std::string>& loader_names()
{
	static const std::vector<std::string> k_defaults = {"libvulkan.so.1", "libvulkan.so"};
	return s_loader_names.empty() ? k_defaults : s_loader_names;
}

// Messages that are known noise and never reach the log.
const char* const k_dropped_messages[] = {
	"VUID-VkShaderModuleCreateInfo-pCode-01091",
	"VUID-vkCmdBindDescriptorSets-pDescriptorSets-00358",
	"VUID-vkCmdBindPipeline-pipeline-06194",
	"VUID-vkCmdBindPipeline-pipeline-06195",
	"VUID-vkCmdBindPipeline-pipeline-06196",
	"VUID-vkCmdBindPipeline-pipeline-06197",
	"VUID-vkCmdDrawIndexed-None-07848",
	"vkCmdSetCheckpointNV",
	"Resources/bitmaps/world/water/",
};

// bits_to_string compares the bit for equality, so an entry with two bits set would never match.
struct bit_name
{
	uint32_t bit;
	const char* name;
};

// Walks the 32 bits from low to high and joins the text of each set bit with '|'. A set bit
// without a table entry yields the unhandled text instead of vanishing. With the severity table,
// 0x1100 gives the WARNING name, '|', then the ERROR name.
std::string bits_to_string(uint32_t flags, const bit_name* names, size_t count, const char* unhandled, const char* none)
{
	if (flags == 0)
		return none;
	std::string out;
	for (unsigned i = 0; i < 32; ++i)
	{
		const uint32_t b = 1u << i;
		if (!(flags & b))
			continue;
		const char* name = unhandled;
		for (size_t n = 0; n < count; ++n)
			if (names[n].bit == b)
				name = names[n].name;
		if (!out.empty())
			out += '|';
		out += name;
	}
	return out;
}

// One line into the log and the same on standard output.
void log_and_echo(const char* format, const char* a, const char* b = nullptr, const char* c = nullptr)
{
	// snprintf cuts a longer message to the buffer and still terminates it, so the tail is lost in
	// the log and on standard output alike. The format must hold no more %s than the caller passes
	// strings, since the remaining arguments are null.
	char line[k_log_entry_max];
	std::snprintf(line, sizeof(line), format, a, b, c);
	// The finished line is passed through "%s" because a driver message may contain percent signs,
	// which would be taken for conversions if the line were the format.
	skyvane_log_write(LOG_ERROR, "GFX/VK", "%s", line);
	std::printf("E/%s: %s\n", "GFX/VK", line);
}

}  // namespace

std::string GFX_vk_severity_to_string(VkDebugUtilsMessageSeverityFlagsEXT severity)
{
	static const bit_name k_names[] = {
		{VK_DEBUG_UTILS_MESSAGE_SEVERITY_VERBOSE_BIT_EXT, "VK_DEBUG_UTILS_MESSAGE_SEVERITY_VERBOSE_BIT_EXT"},
		{VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT, "VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT"},
		{VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT, "VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT"},
		{VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT, "VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT"},
	};
	return bits_to_string(severity, k_names, std::size(k_names), "Unhandled VkDebugUtilsMessageSeverityFlagBitsEXT",
		"VkDebugUtilsMessageSeverityFlagsEXT(0)");
}

std::string GFX_vk_message_types_to_string(VkDebugUtilsMessageTypeFlagsEXT types)
{
	static const bit_name k_names[] = {
		{VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT, "VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT"},
		{VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT, "VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT"},
		{VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT, "VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT"},
		{VK_DEBUG_UTILS_MESSAGE_TYPE_DEVICE_ADDRESS_BINDING_BIT_EXT,
			"VK_DEBUG_UTILS_MESSAGE_TYPE_DEVICE_ADDRESS_BINDING_BIT_EXT"},
	};
	return bits_to_string(types, k_names, std::size(k_names), "Unhandled VkDebugUtilsMessageTypeFlagBitsEXT",
		"VkDebugUtilsMessageTypeFlagsEXT(0)");
}

// Logs a message with the objects it names, then narrows down which ones may stop the program:
// only error severity without the performance bit gets as far as the break and the alert. The
// result is VK_FALSE on every path, since VK_TRUE asks the layer to abort the Vulkan call that
// raised the message.
VKAPI_ATTR VkBool32 VKAPI_CALL __GFX_vk_debug_callback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
	VkDebugUtilsMessageTypeFlagsEXT types, const VkDebugUtilsMessengerCallbackDataEXT* data, void*)
{
	// Missing data or text becomes an empty string, so strstr and the format below get a valid
	// pointer. The object loop tests data again for the same reason.
	const char* message = data && data->pMessage ? data->pMessage : "";
	for (const char* dropped : k_dropped_messages)
		if (std::strstr(message, dropped))
			return VK_FALSE;

	const std::string severity_text = GFX_vk_severity_to_string(severity);
	const std::string type_text = GFX_vk_message_types_to_string(types);
	log_and_echo("Vulkan (%s, %s): %s", type_text.c_str(), severity_text.c_str(), message);
	for (uint32_t i = 0; data && i < data->objectCount; ++i)
	{
		const VkDebugUtilsObjectNameInfoEXT& object = data->pObjects[i];
		char handle[32];
		std::snprintf(handle, sizeof(handle), "%p", reinterpret_cast<void*>(object.objectHandle));
		log_and_echo("\t%s: %s", handle, object.pObjectName ? object.pObjectName : "(null)");
	}

	// The message is already logged at this point. With errors disabled, the flush, the break and
	// the alert are what is skipped.
	if (GFX_vk_errors_disabled())
		return VK_FALSE;
	// Flushed before the steps that can halt the process, so the message is not left in a buffer.
	skyvane_log_flush();
	// The performance bit ends the handling even when it comes together with error severity.
	if (types & VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT)
		return VK_FALSE;
	if (!(severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT))
		return VK_FALSE;
	// The two options work in opposite directions: breaking has to be asked for, while the alert
	// appears unless it is switched off.
	if (cmdline.has_option("--gfx_break_on_validation_error"))
		UTL_debug_break();
	if (!cmdline.has_option("--gfx_failure_is_an_option"))
		__MACIBM_alert("Encountered Vulkan validation layer error!", type_text, severity_text, message, 5, "", 0);
	return VK_FALSE;
}

// Passes only shader printf output on to standard output and drops every other report. The text
// wanted is what follows the second " | ": "[ UNASSIGNED-DEBUG-PRINTF ] | id | x = 4" prints "x =
// 4".
VKAPI_ATTR VkBool32 VKAPI_CALL __GFX_vk_report_callback(VkDebugReportFlagsEXT, VkDebugReportObjectTypeEXT, uint64_t,
	size_t, int32_t, const char*, const char* message, void*)
{
	if (!message || !std::strstr(message, "[ UNASSIGNED-DEBUG-PRINTF ]"))
		return VK_FALSE;
	const char* first = std::strstr(message, " | ");
	if (!first)
		return VK_FALSE;
	// The search resumes three characters on, past the first separator. A message with a single
	// separator prints nothing.
	const char* second = std::strstr(first + 3, " | ");
	if (second)
		std::puts(second + 3);
	return VK_FALSE;
}

void GFX_vk_set_loader_names(const std::vector<std::string>& names) { s_loader_names = names; }

// Looks up vkGetInstanceProcAddr by hand and gives it to volk, which then fills its global
// pointers such as vkCreateInstance. This has to succeed before a gfx_vk_instance is built. Both
// failure paths leave s_loader as it was.
VkResult GFX_vk_volk_init()
{
	void* library = nullptr;
	for (const std::string& name : loader_names())
		if ((library = dlopen(name.c_str(), RTLD_NOW)))
			break;
	if (!library)
		return VK_ERROR_INITIALIZATION_FAILED;
	auto get_instance_proc_addr =
		reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(library, "vkGetInstanceProcAddr"));
	if (!get_instance_proc_addr)
	{
		dlclose(library);
		return VK_ERROR_INITIALIZATION_FAILED;
	}
	// Every probe opens the library again; the first handle is kept for the process.
	if (s_loader)
		dlclose(library);
	else
		s_loader = library;
	// dlopen counts references, so after a repeated probe of the same library the lookup function
	// stays valid through s_loader although the newer handle was closed.
	volkInitializeCustom(get_instance_proc_addr);
	return VK_SUCCESS;
}

// Fills the instance-level pointers, extension functions included. Those of extensions that were
// not enabled can stay null, which is why callers test them.
void GFX_vk_volk_instance(gfx_vk_instance* instance) { volkLoadInstance(instance->get_instance()); }

// Rebinds volk's global device-level pointers to this one device, so calls skip the loader's
// dispatch. A second device loaded this way would take the pointers over from the first.
void GFX_vk_volk_device(gfx_vk_logical_device* device) { volkLoadDevice(device->get_device()); }

// The order matters: the extension and layer lists come first, then overlay removal, then the
// choice of layers, which consults the reduced list, and only then vkCreateInstance. Each early
// return has already put its reason into m_report, so callers learn of a failure through
// get_report().
gfx_vk_instance::gfx_vk_instance()
{
	// The major version starts at bit 22 and the minor at bit 12, so 0x400FFF is the highest 1.0
	// version and 1.1.0, 0x401000, passes. volk reports 0 when no loader was initialised, which is
	// refused here as well.
	if (volkGetInstanceVersion() <= 0x400FFF)
	{
		m_report.set_device_support(gfx_device_cannot_run);
		m_report.add_message(UTL_translate_string("No Vulkan 1.1 capable instance found"));
		m_report.add_message(UTL_translate_string("This is most likely because of a bad graphics driver install. "
												  "Please re-install your graphics driver and try again."));
		return;
	}

	if (!enumerate_extensions())
	{
		m_report.set_device_support(gfx_device_cannot_run);
		m_report.add_message(UTL_translate_string(k_failed_to_initialize));
		skyvane_log_write(LOG_ERROR, "GFX/VK", "Failed to enumerate instance extensions");
		skyvane_log_write(LOG_ERROR, "GFX/VK", "%s", k_not_our_bug);
		return;
	}

	if (!enumerate_layers())
	{
		m_report.set_device_support(gfx_device_cannot_run);
		m_report.add_message(UTL_translate_string(k_failed_to_initialize));
		skyvane_log_write(LOG_ERROR, "GFX/VK", "Failed to enumerate layers");
		skyvane_log_write(LOG_ERROR, "GFX/VK", "%s", k_not_our_bug);
		return;
	}

	// An explicit layer can bring instance extensions that the query with a null layer name does
	// not list, so each layer is asked in turn. A layer whose query fails is passed over and does
	// not stop start-up.
	bool layer_offers_debug_utils = false;
	for (const VkLayerProperties& layer : m_layers)
	{
		uint32_t count = 0;
		if (vkEnumerateInstanceExtensionProperties(layer.layerName, &count, nullptr) < 0)
			continue;
		std::vector<VkExtensionProperties> offered(count);
		if (vkEnumerateInstanceExtensionProperties(layer.layerName, &count, offered.data()) < 0)
			continue;
		offered.resize(std::min<size_t>(count, offered.size()));
		for (const VkExtensionProperties& e : offered)
			if (std::strcmp(e.extensionName, VK_EXT_DEBUG_UTILS_EXTENSION_NAME) == 0)
				layer_offers_debug_utils = true;
	}

	// Overlay layers of old versions break the device; switch them off for the whole process.
	m_layers_disable = std::make_unique<UTL_environment_guard>("VK_LOADER_LAYERS_DISABLE", nullptr, false);
	// Two layer names share one variable. That does no harm, because the setenv below does not
	// replace a value that exists.
	static const struct
	{
		const char* layer;
		const char* variable;
	} k_overlays[] = {
		{"VK_LAYER_reshade", "DISABLE_VK_LAYER_reshade_1"},
		{"VK_LAYER_CROSSIRE_reshade", "DISABLE_VK_LAYER_reshade_1"},
		{"VK_LAYER_bandicam_helper", "VK_LAYER_bandicam_helper_DEBUG_1"},
		{"VK_LAYER_RTSS", "DISABLE_RTSS_LAYER"},
	};
	for (const auto& o : k_overlays)
	{
		// Matches an implementationVersion of 1 or lower. Version 2 stays loaded and keeps its
		// name in m_layer_names, where the logical device later looks for it.
		if (!has_layer(o.layer, 1))
			continue;
		// The last argument, 0, keeps a value the user has already set.
		setenv(o.variable, "1", 0);
		remove_layer(o.layer);
	}
	if (has_layer("VK_LAYER_GAMEPP", 0xFFFFFFFF))
	{
		// Appends to the list the guard holds, with a comma only when there is something before
		// it: "a" becomes "a,VK_LAYER_GAMEPP".
		std::string value = m_layers_disable->get_value();
		if (!value.empty())
			value += ',';
		m_layers_disable->set_value(value + "VK_LAYER_GAMEPP");
		remove_layer("VK_LAYER_GAMEPP");
	}
	// Has to happen before vkCreateInstance, because the loader reads the variable when it decides
	// which layers to insert.
	m_layers_disable->apply();

	m_enabled_layers = get_debug_layers();

	// These six are requested without a check. If one is missing, vkCreateInstance fails with
	// VK_ERROR_EXTENSION_NOT_PRESENT and the list is logged below.
	std::vector<const char*> requested = {
		"VK_KHR_surface",
		"VK_KHR_get_physical_device_properties2",
		"VK_KHR_xlib_surface",
		"VK_KHR_xcb_surface",
		"VK_KHR_external_memory_capabilities",
		"VK_KHR_external_semaphore_capabilities",
	};
	if (supports_extension("VK_KHR_get_surface_capabilities2"))
	{
		requested.push_back("VK_KHR_get_surface_capabilities2");
		m_surface_capabilities2 = true;
	}
	// An extension that only a layer provides can be enabled only together with that layer, so the
	// layer's offer counts only when validation is wanted.
	if (supports_extension(VK_EXT_DEBUG_UTILS_EXTENSION_NAME) || (layer_offers_debug_utils && GFX_want_validation()))
	{
		requested.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
		m_debug_utils = true;
	}
	if (supports_extension("VK_EXT_debug_report"))
		requested.push_back("VK_EXT_debug_report");

	VkApplicationInfo application{VK_STRUCTURE_TYPE_APPLICATION_INFO};
	application.pApplicationName = UTL_program_info::product_name;
	application.applicationVersion = static_cast<uint32_t>(UTL_program_info::build_number);
	application.pEngineName = "Skyvane System";
	application.engineVersion = static_cast<uint32_t>(UTL_program_info::build_number);
	// This is the highest version the program means to use, not a minimum. A 1.1 instance accepts
	// it, and each device still reports its own version.
	application.apiVersion = VK_API_VERSION_1_3;

	// The pointers borrow from m_enabled_layers, which must not change until vkCreateInstance has
	// returned.
	std::vector<const char*> layers;
	for (const std::string& l : m_enabled_layers)
		layers.push_back(l.c_str());
	VkInstanceCreateInfo create{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
	create.pApplicationInfo = &application;
	create.enabledLayerCount = static_cast<uint32_t>(layers.size());
	create.ppEnabledLayerNames = layers.data();
	create.enabledExtensionCount = static_cast<uint32_t>(requested.size());
	create.ppEnabledExtensionNames = requested.data();
	if (!layers.empty())
	{
		std::printf("Enabling Vulkan layers:\n");
		for (const char* l : layers)
			std::printf("\t%s\n", l);
	}

	const VkResult created = vkCreateInstance(&create, g_vk_allocation_callbacks, &m_instance);
	if (created < 0 || m_instance == VK_NULL_HANDLE)
	{
		// A failed call need not leave the handle null. The destructor relies on null to skip the
		// destroy calls.
		m_instance = VK_NULL_HANDLE;
		m_report.set_device_support(gfx_device_cannot_run);
		m_report.add_message(UTL_translate_string(k_failed_to_initialize));
		skyvane_log_write(LOG_ERROR, "GFX/VK", "Failed to create Vulkan instance, vkCreateInstance() reported %s",
			string_VkResult(created));
		skyvane_log_write(LOG_ERROR, "GFX/VK", "%s", k_not_our_bug);
		// supports_extension knows only the list queried without a layer name, so an extension
		// offered by a layer alone is printed as not supported.
		if (created == VK_ERROR_EXTENSION_NOT_PRESENT)
		{
			skyvane_log_write(LOG_ERROR, "GFX/VK", "List of requested extensions:");
			for (const char* e : requested)
				skyvane_log_write(LOG_ERROR, "GFX/VK", supports_extension(e) ? "\t%s (supported)" : "\t%s (not supported)",
					e);
		}
		return;
	}

	// Must come before the messenger and the device enumeration, both of which call instance-level
	// functions.
	GFX_vk_volk_instance(this);
	if (m_debug_utils && vkCreateDebugUtilsMessengerEXT && !layers.empty())
	{
		VkDebugUtilsMessengerCreateInfoEXT messenger{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
		messenger.messageSeverity =
			VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
		messenger.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
			VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
		messenger.pfnUserCallback = __GFX_vk_debug_callback;
		vkCreateDebugUtilsMessengerEXT(m_instance, &messenger, nullptr, &m_messenger);
	}
	// Recorded only after creation succeeded, so has_extension_enabled answers false for
	// everything on a failed instance.
	for (const char* e : requested)
		m_enabled_extensions.push_back(e);
	enumerate_devices();
}

// The messenger is a child of the instance and has to go first. It was created with null callbacks
// and is destroyed the same way, while the instance uses g_vk_allocation_callbacks at both ends.
gfx_vk_instance::~gfx_vk_instance()
{
	for (gfx_vk_physical_device* d : m_devices)
		delete d;
	if (m_instance)
	{
		if (m_messenger && vkDestroyDebugUtilsMessengerEXT)
			vkDestroyDebugUtilsMessengerEXT(m_instance, m_messenger, nullptr);
		vkDestroyInstance(m_instance, g_vk_allocation_callbacks);
	}
}

// Asks for the count, then for the data. Only negative results are errors: VK_INCOMPLETE is
// positive, so a list that grew between the calls is accepted as far as it fits, and one that
// shrank is cut to the new count.
bool gfx_vk_instance::enumerate_extensions()
{
	uint32_t count = 0;
	if (vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr) < 0)
		return false;
	m_extensions.resize(count);
	if (vkEnumerateInstanceExtensionProperties(nullptr, &count, m_extensions.data()) < 0)
		return false;
	m_extensions.resize(std::min<size_t>(count, m_extensions.size()));
	return true;
}

bool gfx_vk_instance::enumerate_layers()
{
	uint32_t count = 0;
	if (vkEnumerateInstanceLayerProperties(&count, nullptr) < 0)
		return false;
	m_layers.resize(count);
	if (vkEnumerateInstanceLayerProperties(&count, m_layers.data()) < 0)
		return false;
	m_layers.resize(std::min<size_t>(count, m_layers.size()));
	std::string text;
	for (const VkLayerProperties& layer : m_layers)
	{
		// The name set is empty only before the first layer, so it doubles as the separator test:
		// two layers read "A (1), B (2)".
		if (!m_layer_names.empty())
			text += ", ";
		m_layer_names.insert(layer.layerName);
		text += std::string(layer.layerName) + " (" + std::to_string(layer.implementationVersion) + ")";
	}
	skyvane_log_write(LOG_INFO, "GFX/VK", "Vulkan Layers: %s", text.c_str());
	skyvane_log_flush();
	return true;
}

// A list given with "--gfx_validation" replaces the default validation layer, while the capture
// layer is added in either case. Names that are not present are left out, since requesting an
// unknown layer makes vkCreateInstance fail.
std::vector<std::string> gfx_vk_instance::get_debug_layers() const
{
	std::vector<std::string> layers;
	const std::string chosen = cmdline.get_option("--gfx_validation");
	if (!chosen.empty())
	{
		size_t start = 0;
		while (start <= chosen.size())
		{
			// A missing comma is clamped to the end of the text. For "a,b" the first round takes
			// "a" and moves start to 2, the second takes "b" and moves it to 4, past the size of
			// 3, which ends the loop.
			const size_t comma = std::min(chosen.find(',', start), chosen.size());
			const std::string piece = chosen.substr(start, comma - start);
			if (supports_layer(piece.c_str()))
				layers.push_back(piece);
			start = comma + 1;
		}
	}
	else if ((GFX_want_validation() || GFX_want_printf()) && supports_layer("VK_LAYER_KHRONOS_validation"))
		layers.push_back("VK_LAYER_KHRONOS_validation");
	if (cmdline.has_option("--gfx_reconstruct") && supports_layer("VK_LAYER_LUNARG_gfxreconstruct"))
		layers.push_back("VK_LAYER_LUNARG_gfxreconstruct");
	return layers;
}

bool gfx_vk_instance::supports_layer(const char* name) const { return m_layer_names.count(name) != 0; }

bool gfx_vk_instance::supports_extension(const char* name) const
{
	for (const VkExtensionProperties& e : m_extensions)
		if (std::strcmp(e.extensionName, name) == 0)
			return true;
	return false;
}

bool gfx_vk_instance::has_extension_enabled(const char* name) const
{
	return std::find(m_enabled_extensions.begin(), m_enabled_extensions.end(), name) != m_enabled_extensions.end();
}

bool gfx_vk_instance::has_layer(const char* name, unsigned version) const
{
	for (const VkLayerProperties& l : m_layers)
		if (std::strcmp(l.layerName, name) == 0 && (version == 0xFFFFFFFF || version >= l.implementationVersion))
			return true;
	return false;
}

// Both containers must change together: has_layer reads m_layers, while supports_layer reads
// m_layer_names.
void gfx_vk_instance::remove_layer(const char* name)
{
	m_layers.erase(std::remove_if(m_layers.begin(), m_layers.end(),
					   [name](const VkLayerProperties& l) { return std::strcmp(l.layerName, name) == 0; }),
		m_layers.end());
	m_layer_names.erase(name);
}

// Appends new devices that the caller then owns. No device gives VK_NOT_READY, and anything but
// VK_SUCCESS, VK_INCOMPLETE included, returns before one is made.
VkResult gfx_vk_instance::enumerate_devices(std::vector<gfx_vk_physical_device*>& devices)
{
	uint32_t count = 0;
	vkEnumeratePhysicalDevices(m_instance, &count, nullptr);
	if (count == 0)
		return VK_NOT_READY;
	std::vector<VkPhysicalDevice> handles(count);
	const VkResult fetched = vkEnumeratePhysicalDevices(m_instance, &count, handles.data());
	if (fetched != VK_SUCCESS)
		return fetched;
	// One probe serves all constructors and is deleted right after, so a device must not keep the
	// pointer.
	gfx_vk_surface_probe* probe = gfx_vk_surface_probe::create_surface_probe(m_instance);
	for (uint32_t i = 0; i < count; ++i)
		devices.push_back(new gfx_vk_physical_device(handles[i], probe));
	delete probe;
	return VK_SUCCESS;
}

// After an error the empty list still goes to add_devices, so that finalize_devices can put the
// missing device into the report.
void gfx_vk_instance::enumerate_devices()
{
	std::vector<gfx_vk_physical_device*> devices;
	const VkResult result = enumerate_devices(devices);
	if (result != VK_SUCCESS)
		GFX_vk_handle_error(result, "enumerate_devices(devices)", __FILE__, __LINE__);
	add_devices(std::move(devices));
}

void gfx_vk_instance::add_devices(std::vector<gfx_vk_physical_device*>&& devices)
{
	for (gfx_vk_physical_device* d : devices)
	{
		// Numbered before sorting, so the index keeps the order of discovery: with two devices
		// present, the next gets 2 wherever it ends up.
		d->m_enumeration_index = static_cast<uint32_t>(m_devices.size());
		m_devices.push_back(d);
	}
	devices.clear();
	finalize_devices();
}

void gfx_vk_instance::finalize_devices()
{
	// compare answers whether a goes before b and must be a strict ordering. Devices it ranks
	// equal keep their previous order.
	std::stable_sort(m_devices.begin(), m_devices.end(),
		[](const gfx_vk_physical_device* a, const gfx_vk_physical_device* b) { return a->compare(b); });
	if (m_devices.empty())
	{
		m_report.set_device_support(gfx_device_cannot_run);
		m_report.add_message(UTL_translate_string("No Vulkan capable device found"));
		return;
	}
	// The verdict is that of the preferred device, which "--device" can make another than the
	// first in the list.
	m_report = get_preferred_device()->generate_capability_report();
	if (!m_report.can_run())
	{
		skyvane_log_write(LOG_ERROR, "GFX/VK", "Failed to find a suitable Vulkan device.");
		log_found_devices();
	}
}

// A "--device" value that matches nothing is no error: the best-ranked device is used. Null comes
// back only when there are no devices.
gfx_vk_physical_device* gfx_vk_instance::get_preferred_device() const
{
	if (m_devices.empty())
		return nullptr;
	const std::string wanted = cmdline.get_option("--device");
	if (!wanted.empty())
		for (gfx_vk_physical_device* d : m_devices)
			if (d->is_preferred_device(wanted))
				return d;
	return m_devices.front();
}

void gfx_vk_instance::log_found_devices() const
{
	std::string text = "\nDiscovered Vulkan devices, in order of preference:\n";
	for (size_t i = 0; i < m_devices.size(); ++i)
	{
		const gfx_vk_physical_device* d = m_devices[i];
		text += "\t (" + std::to_string(i) + ") " + d->get_name() + "\n";
		text += "\t\t" + d->get_renderer() + "\n";
		text += "\t\tLUID: " + (d->m_luid_valid ? d->get_luid_text() : std::string("<none>")) + "\n";
		text += "\t\tBridge distance: " + std::to_string(d->get_bridge_distance()) + "\n";
		const gfx_capability_report report = d->generate_capability_report();
		switch (report.get_device_support())
		{
		case gfx_device_supported:
			text += "\t\tThis device is usable\n";
			// Continues the device loop, so a usable device gets no message lines.
			continue;
		case gfx_device_with_problems:
			text += "\t\tThis device is not officially supported but might run:\n";
			break;
		default:
			text += "\t\tThis device is unusable because:\n";
			break;
		}
		std::string message = report.get_message();
		// Each line break becomes a break plus three tabs to keep the message indented. Stepping
		// on by four characters passes the inserted text, whose own line break would otherwise be
		// found again for ever.
		for (size_t at = message.find('\n'); at != std::string::npos; at = message.find('\n', at + 4))
			message.replace(at, 1, "\n\t\t\t");
		text += "\t\t\t" + message + "\n";
	}
	text += "\n";
	skyvane_log_write(LOG_INFO, "GFX/VK", "%s", text.c_str());
	skyvane_log_flush();
}

// Without a loader no instance is made, so the next call tries again. Once an instance exists, its
// stored report is returned without listing the devices anew.
gfx_capability_report GFX_VK_probe_support()
{
	if (GFX_vk_volk_init() != VK_SUCCESS)
	{
		skyvane_log_write(LOG_ERROR, "GFX/VK", "Failed to find Vulkan runtime.");
		gfx_capability_report report;
		report.set_device_support(gfx_device_below_requirements);
		report.add_message(UTL_translate_string(
			"Failed to find Vulkan runtime. Make sure that the vulkan-utils package is installed on your system"));
		return report;
	}
	if (!g_vk_instance)
	{
		// The program's own X connection comes first and stays. Listing the devices, the driver's
		// device-selection layer connects and disconnects; were that the display's only client, a
		// server that resets when its last client leaves (the X server's default, and Xvfb's
		// without "-noreset") would refuse the connection made right after.
		gfx_logical_device::initialize_window();
		g_vk_instance = new gfx_vk_instance();
	}
	return g_vk_instance->get_report();
}

namespace {

gfx_vk_logical_device* s_vk_device = nullptr;

}  // namespace

gfx_vk_logical_device* GFX_vk_get_device() { return s_vk_device; }

gfx_capability_report GFX_VK_init()
{
	const gfx_capability_report report = GFX_VK_probe_support();
	// A second init keeps the device the first one made: a new device would become the current and
	// root device while everything made so far, and every thread that uses it, stays with the old.
	if (s_vk_device || !report.can_run() || !g_vk_instance || !g_vk_instance->get_preferred_device())
		return report;
	auto* device = new gfx_vk_logical_device_x11(g_vk_instance->get_preferred_device());
	// A device whose queue choice failed is not usable: let through by "--force_run" without a
	// queue that presents (no display open, or none that shows its pictures), it has nothing to
	// draw on. Start-up ends with the reason, as for a refused device.
	if (!device->get_device())
	{
		delete device;
		gfx_capability_report refused;
		refused.set_device_support(gfx_device_cannot_run);
		// The display's failure in the words the window system already wrote to standard error.
		refused.add_message(g_gfx_display ? UTL_translate_string("Cannot run with the device, no present queue present")
										  : std::string("Could not open the X display."));
		return refused;
	}
	// Published before initialize(), so code reached from there can already use
	// GFX_vk_get_device().
	s_vk_device = device;
	device->initialize();
	return report;
}

void GFX_VK_shutdown() {}

// The list is in order of preference and empty before an instance exists. The pointers still
// belong to the instance.
std::vector<gfx_physical_device*> GFX_VK_get_devices()
{
	std::vector<gfx_physical_device*> devices;
	if (g_vk_instance)
		devices.assign(g_vk_instance->get_devices().begin(), g_vk_instance->get_devices().end());
	return devices;
}
