// Creating the instance against a scripted loader: failures and their texts, layers, overlay
// layers, the extensions asked for, the order of devices and their listing; the validation
// callbacks; loading the loader; the environment guard.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/gfx/Vulkan/UTL_environment_guard.h"
#include "core/gfx/Vulkan/gfx_vk_error.h"
#include "core/gfx/Vulkan/gfx_vk_features.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_physical_device.h"
#include "kit/death.h"
#include "kit/environment.h"
#include "kit/frame_loop.h"
#include "kit/vulkan_fixture.h"

namespace {

using skv_test::set_command_line;

// The report text of every failure scenario below except the one for the loader version, so the
// log lines are what tells those cases apart.
const std::string k_failed_to_initialize =
	"Failed to initialize Vulkan. Make sure you have an up to date and Vulkan capable graphics driver.";
const char* const k_not_our_bug = "This is NOT a Skyvane bug but an issue with your hardware/driver set up!";

// The structure starts zeroed and the copy stops one character short of the array, so an overlong
// name is cut but still ends in a null.
VkExtensionProperties extension(const char* name)
{
	VkExtensionProperties e{};
	std::strncpy(e.extensionName, name, sizeof(e.extensionName) - 1);
	return e;
}

// Ends the name the same way as extension(). The version goes into implementationVersion, the
// number that has_layer() and the overlay checks are tested against.
VkLayerProperties layer(const char* name, uint32_t version)
{
	VkLayerProperties l{};
	std::strncpy(l.layerName, name, sizeof(l.layerName) - 1);
	l.implementationVersion = version;
	return l;
}

// Stands in for the Vulkan loader through volk's entry points while it lives; the real loader
// (and the process's instance, if any) is loaded again afterwards.
class scripted_loader
{
public:
	// The current script is set before volk is pointed at the fake, so a scripted function called
	// from then on finds it.
	scripted_loader()
	{
		s_current = this;
		volkInitializeCustom(get_instance_proc_addr);
	}
	// Clears the script first, then has volk load the real loader again. The instance-level
	// functions are reloaded just when the process has an instance, as there is nothing to load
	// them from otherwise. An instance made against the script has to be gone by now, because
	// destroy_instance uses s_current.
	~scripted_loader()
	{
		s_current = nullptr;
		if (GFX_vk_volk_init() == VK_SUCCESS && g_vk_instance && g_vk_instance->get_instance())
			GFX_vk_volk_instance(g_vk_instance);
	}

	// The fields down to create_leaves_null are the script, set by a test before it creates an
	// instance. Left alone they describe a working 1.3 loader with two surface extensions and no
	// layers.
	uint32_t version = VK_API_VERSION_1_3;
	VkResult extension_count_result = VK_SUCCESS;
	VkResult extension_fill_result = VK_SUCCESS;
	std::vector<VkExtensionProperties> extensions = {extension("VK_KHR_surface"), extension("VK_KHR_xlib_surface")};
	VkResult layer_count_result = VK_SUCCESS;
	VkResult layer_fill_result = VK_SUCCESS;
	std::vector<VkLayerProperties> layers;
	std::map<std::string, std::vector<VkExtensionProperties>> layer_extensions;
	VkResult create_result = VK_SUCCESS;
	// Makes creation report success without writing the handle, which tests that the result code
	// alone is not trusted.
	bool create_leaves_null = false;

	// From here on are the records of what the code under test did. The two lists grow with each
	// creation, so a test that creates several instances clears them in between, while the strings
	// and the version are overwritten.
	std::vector<std::string> created_layers;
	std::vector<std::string> created_extensions;
	std::string application;
	std::string engine;
	uint32_t api_version = 0;
	int destroyed = 0;
	// The messengers made, each create call's information as given.
	std::vector<VkDebugUtilsMessengerCreateInfoEXT> messengers;
	// Stays true once a messenger was created with an allocator, however many follow without one.
	bool messenger_allocator = false;
	int messengers_destroyed = 0;

private:
	// Vulkan entry points are plain functions without a user pointer, so they reach their script
	// through this. The loader constructed last is the one in effect.
	static scripted_loader* s_current;

	static VKAPI_ATTR VkResult VKAPI_CALL enumerate_version(uint32_t* version)
	{
		*version = s_current->version;
		return VK_SUCCESS;
	}

	// Plays Vulkan's two-step enumeration: without an output array it gives the count, with one it
	// copies as many items as fit. With three items and room for two, it copies two and sets the
	// count to 2. Count and fill have separate results so that a test can fail either step, and a
	// short array does not give VK_INCOMPLETE here.
	template <class T>
	static VkResult two_calls(VkResult count_result, VkResult fill_result, const std::vector<T>& items,
		uint32_t* count, T* out)
	{
		if (!out)
		{
			*count = static_cast<uint32_t>(items.size());
			return count_result;
		}
		const uint32_t n = std::min<uint32_t>(*count, static_cast<uint32_t>(items.size()));
		for (uint32_t i = 0; i < n; ++i)
			out[i] = items[i];
		*count = n;
		return fill_result;
	}

	static VKAPI_ATTR VkResult VKAPI_CALL enumerate_extensions(const char* layer_name, uint32_t* count,
		VkExtensionProperties* out)
	{
		scripted_loader* l = s_current;
		// Layer queries succeed in every script. Indexing the map adds an empty list for an
		// unknown layer, which then reports zero extensions.
		if (layer_name)
			return two_calls(VK_SUCCESS, VK_SUCCESS, l->layer_extensions[layer_name], count, out);
		return two_calls(l->extension_count_result, l->extension_fill_result, l->extensions, count, out);
	}

	static VKAPI_ATTR VkResult VKAPI_CALL enumerate_layers(uint32_t* count, VkLayerProperties* out)
	{
		scripted_loader* l = s_current;
		return two_calls(l->layer_count_result, l->layer_fill_result, l->layers, count, out);
	}

	static VKAPI_ATTR VkResult VKAPI_CALL create_instance(const VkInstanceCreateInfo* info,
		const VkAllocationCallbacks*, VkInstance* instance)
	{
		// Copies names and texts into strings, because the pointers in the create information need
		// not outlive the call. The application information and its two names are read without a
		// null check, so the code under test has to supply them.
		scripted_loader* l = s_current;
		for (uint32_t i = 0; i < info->enabledLayerCount; ++i)
			l->created_layers.push_back(info->ppEnabledLayerNames[i]);
		for (uint32_t i = 0; i < info->enabledExtensionCount; ++i)
			l->created_extensions.push_back(info->ppEnabledExtensionNames[i]);
		l->application = info->pApplicationInfo->pApplicationName;
		l->engine = info->pApplicationInfo->pEngineName;
		l->api_version = info->pApplicationInfo->apiVersion;
		// The handle is merely a non-null address for the scripted functions to receive and
		// ignore. Passing it to a real Vulkan function would not work.
		if (l->create_result == VK_SUCCESS && !l->create_leaves_null)
			*instance = reinterpret_cast<VkInstance>(&s_current);
		return l->create_result;
	}

	static VKAPI_ATTR void VKAPI_CALL destroy_instance(VkInstance, const VkAllocationCallbacks*)
	{
		++s_current->destroyed;
	}

	// Succeeds with zero devices. Tests that need devices hand them to add_devices() instead.
	static VKAPI_ATTR VkResult VKAPI_CALL enumerate_physical_devices(VkInstance, uint32_t* count, VkPhysicalDevice*)
	{
		*count = 0;
		return VK_SUCCESS;
	}

	static VKAPI_ATTR VkResult VKAPI_CALL create_messenger(VkInstance, const VkDebugUtilsMessengerCreateInfoEXT* info,
		const VkAllocationCallbacks* allocator, VkDebugUtilsMessengerEXT* messenger)
	{
		// Keeps a copy of the structure, so the tests can inspect it after the caller's own is
		// gone. What its pointers refer to is not copied.
		s_current->messengers.push_back(*info);
		s_current->messenger_allocator |= allocator != nullptr;
		*messenger = reinterpret_cast<VkDebugUtilsMessengerEXT>(&s_current->messengers);
		return VK_SUCCESS;
	}

	static VKAPI_ATTR void VKAPI_CALL destroy_messenger(VkInstance, VkDebugUtilsMessengerEXT,
		const VkAllocationCallbacks*)
	{
		++s_current->messengers_destroyed;
	}

	// Whether the instance or one of its layers offers the debug-utilities extension.
	bool offers_debug_utils() const
	{
		// Compares as strings, since comparing the arrays directly would compare addresses.
		auto named = [](const VkExtensionProperties& e) {
			return std::string(e.extensionName) == VK_EXT_DEBUG_UTILS_EXTENSION_NAME;
		};
		if (std::any_of(extensions.begin(), extensions.end(), named))
			return true;
		for (const auto& [layer_name, offered] : layer_extensions)
			if (std::any_of(offered.begin(), offered.end(), named))
				return true;
		return false;
	}

	static VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL get_instance_proc_addr(VkInstance, const char* name)
	{
		// As a loader does, the messenger calls exist where the extension is offered.
		if (s_current && s_current->offers_debug_utils())
		{
			if (std::string(name) == "vkCreateDebugUtilsMessengerEXT")
				return reinterpret_cast<PFN_vkVoidFunction>(create_messenger);
			if (std::string(name) == "vkDestroyDebugUtilsMessengerEXT")
				return reinterpret_cast<PFN_vkVoidFunction>(destroy_messenger);
		}
		// A name not listed here gives null, and so does its volk pointer. When the instance code
		// starts to call another loader function during creation, that function has to be added
		// here first.
		const std::map<std::string, PFN_vkVoidFunction> k_functions = {
			{"vkEnumerateInstanceVersion", reinterpret_cast<PFN_vkVoidFunction>(enumerate_version)},
			{"vkEnumerateInstanceExtensionProperties", reinterpret_cast<PFN_vkVoidFunction>(enumerate_extensions)},
			{"vkEnumerateInstanceLayerProperties", reinterpret_cast<PFN_vkVoidFunction>(enumerate_layers)},
			{"vkCreateInstance", reinterpret_cast<PFN_vkVoidFunction>(create_instance)},
			{"vkDestroyInstance", reinterpret_cast<PFN_vkVoidFunction>(destroy_instance)},
			{"vkEnumeratePhysicalDevices", reinterpret_cast<PFN_vkVoidFunction>(enumerate_physical_devices)},
		};
		const auto it = k_functions.find(name);
		return it == k_functions.end() ? nullptr : it->second;
	}
};

scripted_loader* scripted_loader::s_current = nullptr;

// Gives each test an empty command line, cleared overlay variables, a log capture and a scripted
// loader. Tests adjust the loader's fields before they construct an instance, and an instance
// local to the test is destroyed before the loader member.
class VkInstance_ : public testing::Test
{
protected:
	VkInstance_()
	{
		set_command_line({});
		for (const char* v : k_variables)
			unsetenv(v);
	}
	// The command line and the environment belong to the process, so what a test sets is undone
	// here before the next one runs.
	~VkInstance_() override
	{
		set_command_line({});
		for (const char* v : k_variables)
			unsetenv(v);
	}

	// The variables that instance creation may set or the tests preset. A new overlay rule with
	// its own variable needs an entry here, or its value leaks into later tests.
	static constexpr const char* k_variables[] = {"DISABLE_RTSS_LAYER", "DISABLE_VK_LAYER_reshade_1",
		"VK_LAYER_bandicam_helper_DEBUG_1", "VK_LOADER_LAYERS_DISABLE"};

	// Declared before the loader, so it is destroyed after it and still captures while the loader
	// is being put back.
	skv_test::log_capture log;
	scripted_loader loader;
};

using VkInstanceCreation = VkInstance_;

// A device that can run unless told otherwise.
gfx_vk_physical_device* device(const char* name, VkPhysicalDeviceType type, bool can_run = true,
	const char* extra_message = nullptr)
{
	gfx_vk_device_facts f;
	f.properties.apiVersion = VK_API_VERSION_1_3;
	f.properties.vendorID = 0x10DE;
	// The major number starts at bit 22, which the listing test reads back as 535.0.0.
	f.properties.driverVersion = (535u << 22);
	f.properties.deviceType = type;
	std::strcpy(f.properties.deviceName, name);
	f.properties11.subgroupSupportedOperations = 0xFF;
	f.memory.memoryHeapCount = 1;
	// One device-local heap of 4 GiB. A device without any heap gets a finding about VRAM, as the
	// test of two findings shows.
	f.memory.memoryHeaps[0] = {4ull << 30, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
	for (const char* e : {"VK_KHR_swapchain", "VK_KHR_external_semaphore", "VK_KHR_external_memory"})
		f.extensions.push_back(extension(e));
	// Takes the API version as input, so it has to run after that is set and before can_run lowers
	// it.
	GFX_enable_features(f.properties.apiVersion, f.features, f.features11, f.features12, f.features13);
	f.queue_families.push_back({VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_TRANSFER_BIT, 1, 0, {}});
	f.can_present = {true};
	// Lowers the version to 1.2 after everything else is filled in, so the version is what rules
	// the device out. Such a device ends up with an empty name.
	if (!can_run)
		f.properties.apiVersion = VK_MAKE_API_VERSION(0, 1, 2, 0);
	// The text itself is not used: any non-null pointer switches to an unknown vendor, which makes
	// the device usable but not officially supported.
	if (extra_message)
		f.properties.vendorID = 0x1234;
	return new gfx_vk_physical_device(VK_NULL_HANDLE, f);
}

std::vector<std::string> names(const gfx_vk_instance& instance)
{
	std::vector<std::string> out;
	// A device that cannot run has no name, so "(old)" stands for it in the expected orders.
	for (const gfx_vk_physical_device* d : instance.get_devices())
		out.push_back(d->get_name().empty() ? "(old)" : d->get_name());
	return out;
}

} // namespace

// Each scenario breaks one step of creation and lists the report message and the log lines
// expected. Whatever the step, the object ends up with a null instance, no devices and a support
// value of 3.
TEST_F(VkInstanceCreation, FailuresLeaveNoInstanceAndSayWhy)
{
	struct scenario
	{
		const char* what;
		// A plain function pointer is enough because the lambdas capture nothing and get the
		// loader as an argument.
		void (*script)(scripted_loader&);
		std::string message;
		std::vector<std::string> log_lines;
	};
	// The first case uses 1.0.4095, the highest patch number of 1.0, to sit just below the 1.1
	// limit. In the missing extension case the default script offers surface and xlib but not xcb,
	// so the log marks one as supported and the other as not.
	const scenario cases[] = {
		{"loader below 1.1", [](scripted_loader& l) { l.version = VK_MAKE_API_VERSION(0, 1, 0, 4095); },
			"No Vulkan 1.1 capable instance found\nThis is most likely because of a bad graphics driver install. "
			"Please re-install your graphics driver and try again.",
			{}},
		{"extension count", [](scripted_loader& l) { l.extension_count_result = VK_ERROR_INITIALIZATION_FAILED; },
			k_failed_to_initialize, {"E/GFX/VK: Failed to enumerate instance extensions", k_not_our_bug}},
		{"extension list", [](scripted_loader& l) { l.extension_fill_result = VK_ERROR_OUT_OF_HOST_MEMORY; },
			k_failed_to_initialize, {"E/GFX/VK: Failed to enumerate instance extensions", k_not_our_bug}},
		{"layer count", [](scripted_loader& l) { l.layer_count_result = VK_ERROR_INITIALIZATION_FAILED; },
			k_failed_to_initialize, {"E/GFX/VK: Failed to enumerate layers", k_not_our_bug}},
		{"layers",
			[](scripted_loader& l) {
				// One layer gives the second call something to fetch, and that call is the one
				// that fails.
				l.layers = {layer("VK_LAYER_one", 1)};
				l.layer_fill_result = VK_ERROR_OUT_OF_HOST_MEMORY;
			},
			k_failed_to_initialize, {"E/GFX/VK: Failed to enumerate layers", k_not_our_bug}},
		{"missing extension", [](scripted_loader& l) { l.create_result = VK_ERROR_EXTENSION_NOT_PRESENT; },
			k_failed_to_initialize,
			{"E/GFX/VK: Failed to create Vulkan instance, vkCreateInstance() reported VK_ERROR_EXTENSION_NOT_PRESENT",
				k_not_our_bug, "E/GFX/VK: List of requested extensions:", "E/GFX/VK: \tVK_KHR_surface (supported)",
				"E/GFX/VK: \tVK_KHR_xcb_surface (not supported)"}},
		{"incompatible driver", [](scripted_loader& l) { l.create_result = VK_ERROR_INCOMPATIBLE_DRIVER; },
			k_failed_to_initialize,
			{"E/GFX/VK: Failed to create Vulkan instance, vkCreateInstance() reported VK_ERROR_INCOMPATIBLE_DRIVER"}},
		{"null handle", [](scripted_loader& l) { l.create_leaves_null = true; }, k_failed_to_initialize,
			{"Failed to create Vulkan instance, vkCreateInstance() reported VK_SUCCESS"}},
	};
	for (const scenario& c : cases)
	{
		// Takes over from the fixture's loader, and its destructor leaves no script set, so the
		// fixture's loader is out of use for the rest of this test. The instance is declared after
		// it and is therefore destroyed first.
		scripted_loader l;
		c.script(l);
		// A fresh capture for each scenario, so that the counts below are not mixed with lines
		// from earlier ones.
		skv_test::log_capture case_log;
		gfx_vk_instance instance;
		EXPECT_EQ(instance.get_instance(), VK_NULL_HANDLE) << c.what;
		EXPECT_TRUE(instance.get_devices().empty()) << c.what;
		// The same value comes back when there is no device and when the chosen device cannot run,
		// so the message is needed to tell the reasons apart.
		EXPECT_EQ(instance.get_report().get_device_support(), 3) << c.what;
		EXPECT_EQ(instance.get_report().get_message(), c.message) << c.what;
		for (const std::string& line : c.log_lines)
			EXPECT_EQ(case_log.count(line), 1) << c.what << ": " << line << "\n" << case_log.text();
		// An empty list means that no error line is expected at all: a loader that is too old is
		// told through the report and not through the log.
		if (c.log_lines.empty())
		{
			EXPECT_EQ(case_log.count("E/"), 0) << c.what << "\n" << case_log.text();
		}
		// The list of extensions is meant for the missing extension error and would mislead for a
		// driver problem.
		if (std::string(c.what) == "incompatible driver")
		{
			EXPECT_EQ(case_log.count("List of requested extensions"), 0);
		}
	}
}

// Creation itself succeeds here, so this also checks what was passed to vkCreateInstance. The
// verdict comes afterwards, from the empty device list.
TEST_F(VkInstanceCreation, WithoutDevicesTheVerdictIsNoDevice)
{
	loader.layers = {layer("VK_LAYER_one", 1), layer("VK_LAYER_two", 2)};
	loader.extensions.push_back(extension("VK_EXT_debug_report"));
	loader.extensions.push_back(extension("VK_KHR_get_surface_capabilities2"));
	{
		// The inner scope destroys the instance while the loader is still there to count it.
		gfx_vk_instance instance;
		EXPECT_NE(instance.get_instance(), VK_NULL_HANDLE);
		EXPECT_EQ(instance.get_report().get_device_support(), 3);
		EXPECT_EQ(instance.get_report().get_message(), "No Vulkan capable device found");
		// The scripted call returns success with a count of 0, so this code is the instance's own
		// way of reporting an empty list.
		EXPECT_EQ(log.count("E/GFX/VK: Vulkan call (enumerate_devices(devices)) signaled: 1 (VK_NOT_READY)"), 1)
			<< log.text();
		EXPECT_EQ(log.count("I/GFX/VK: Vulkan Layers: VK_LAYER_one (1), VK_LAYER_two (2)"), 1) << log.text();

		// xcb is asked for although the loader does not offer it. The two extensions added above
		// come last, in the instance's order and not in the order the loader lists them.
		const std::vector<std::string> requested = {"VK_KHR_surface", "VK_KHR_get_physical_device_properties2",
			"VK_KHR_xlib_surface", "VK_KHR_xcb_surface", "VK_KHR_external_memory_capabilities",
			"VK_KHR_external_semaphore_capabilities", "VK_KHR_get_surface_capabilities2", "VK_EXT_debug_report"};
		EXPECT_EQ(loader.created_extensions, requested);
		EXPECT_EQ(instance.get_enabled_extensions(), requested);
		EXPECT_TRUE(instance.has_surface_capabilities2());
		EXPECT_FALSE(instance.has_debug_utils());
		EXPECT_TRUE(loader.created_layers.empty());
		EXPECT_EQ(loader.application, "Skyvane");
		EXPECT_EQ(loader.engine, "Skyvane System");
		// Version 1.3.0 packed: 1 << 22 is 0x400000 and 3 << 12 is 0x3000.
		EXPECT_EQ(loader.api_version, 0x403000u);
		// The number is an upper bound on the installed version. The layer has version 2, so a
		// limit of 2 or the largest value accepts it and a limit of 1 does not.
		EXPECT_TRUE(instance.has_layer("VK_LAYER_two", 0xFFFFFFFF));
		EXPECT_TRUE(instance.has_layer("VK_LAYER_two", 2));
		EXPECT_FALSE(instance.has_layer("VK_LAYER_two", 1));
	}
	EXPECT_EQ(loader.destroyed, 1);
}

// Maps command line options to the layers enabled, the debug utilities state and the text printed.
// The extension is offered by the validation layer here and not by the instance.
TEST_F(VkInstanceCreation, LayersToEnable)
{
	loader.layers = {layer("VK_LAYER_KHRONOS_validation", 1), layer("VK_LAYER_two", 1),
		layer("VK_LAYER_LUNARG_gfxreconstruct", 1)};
	loader.layer_extensions["VK_LAYER_KHRONOS_validation"] = {extension("VK_EXT_debug_utils")};
	struct scenario
	{
		std::vector<const char*> options;
		std::vector<std::string> layers;
		bool debug_utils;
	};
	// The printf option enables the validation layer without debug utilities. In a list of names,
	// a layer that is not installed is dropped and the others are kept.
	const scenario cases[] = {
		{{}, {}, false},
		{{"--gfx_validation"}, {"VK_LAYER_KHRONOS_validation"}, true},
		{{"--gfx_printf"}, {"VK_LAYER_KHRONOS_validation"}, false},
		{{"--gfx_validation=VK_LAYER_missing,VK_LAYER_two"}, {"VK_LAYER_two"}, true},
		{{"--gfx_reconstruct"}, {"VK_LAYER_LUNARG_gfxreconstruct"}, false},
		{{"--gfx_validation", "--gfx_reconstruct"}, {"VK_LAYER_KHRONOS_validation", "VK_LAYER_LUNARG_gfxreconstruct"},
			true},
	};
	for (const scenario& c : cases)
	{
		set_command_line(c.options);
		// create_instance appends, so without this the layers of earlier cases would be compared
		// too.
		loader.created_layers.clear();
		// The names of enabled layers go to standard output, so the capture has to surround the
		// constructor.
		testing::internal::CaptureStdout();
		gfx_vk_instance instance;
		const std::string out = testing::internal::GetCapturedStdout();
		EXPECT_EQ(loader.created_layers, c.layers) << (c.options.empty() ? "" : c.options[0]);
		EXPECT_EQ(instance.has_debug_utils(), c.debug_utils) << (c.options.empty() ? "" : c.options[0]);
		// The layer offers the messenger calls in every case: a messenger is made only with debug
		// utilities on and a layer enabled.
		EXPECT_EQ(instance.get_messenger() != VK_NULL_HANDLE, c.debug_utils && !c.layers.empty())
			<< (c.options.empty() ? "" : c.options[0]);
		std::string expected_out;
		// With no layer to enable, not even the heading is printed.
		if (!c.layers.empty())
		{
			expected_out = "Enabling Vulkan layers:\n";
			for (const std::string& l : c.layers)
				expected_out += "\t" + l + "\n";
		}
		EXPECT_EQ(out, expected_out);
	}
}

// With the extension offered by the instance itself debug utilities are on without any option; the
// messenger still waits for a layer to report through it.
TEST_F(VkInstanceCreation, TheValidationMessengerIsMadeWhenALayerIsEnabled)
{
	loader.extensions.push_back(extension("VK_EXT_debug_utils"));
	loader.layers = {layer("VK_LAYER_KHRONOS_validation", 1)};
	{
		gfx_vk_instance instance;
		EXPECT_TRUE(instance.has_debug_utils());
		EXPECT_TRUE(loader.created_layers.empty());
		EXPECT_EQ(instance.get_messenger(), VK_NULL_HANDLE);
		EXPECT_TRUE(loader.messengers.empty());
	}

	// Options are read when an instance is constructed, so this affects the second one and not the
	// one above.
	set_command_line({"--gfx_validation"});
	// The capture just keeps the printed layer list out of the test's output, and its text is
	// dropped.
	testing::internal::CaptureStdout();
	gfx_vk_instance instance;
	testing::internal::GetCapturedStdout();
	EXPECT_EQ(loader.created_layers, std::vector<std::string>{"VK_LAYER_KHRONOS_validation"});
	EXPECT_NE(instance.get_messenger(), VK_NULL_HANDLE);
	// An assertion that stops the test, because the next line takes the first element.
	ASSERT_EQ(loader.messengers.size(), 1u);
	const VkDebugUtilsMessengerCreateInfoEXT& made = loader.messengers[0];
	EXPECT_EQ(made.sType, VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT);
	EXPECT_EQ(made.pNext, nullptr);
	// Warnings, 0x100, and errors, 0x1000, are subscribed to, but not verbose or info messages.
	// The type mask below is 0x1 + 0x2 + 0x4: general, validation and performance.
	EXPECT_EQ(made.messageSeverity, 0x1100u);
	EXPECT_EQ(made.messageType, 0x7u);
	EXPECT_EQ(made.pfnUserCallback, &__GFX_vk_debug_callback);
	EXPECT_EQ(made.pUserData, nullptr);
	EXPECT_FALSE(loader.messenger_allocator);
}

// Whether a layer is dropped depends on its name and version: RTSS is dropped at 1 and kept at 2,
// reshade is kept at 2, and a name without a rule is kept. A dropped layer disappears from the
// instance's own list and also gets a variable that tells the layer or the Vulkan loader to stay
// out.
TEST_F(VkInstanceCreation, OldOverlayLayersAreSwitchedOff)
{
	loader.layers = {layer("VK_LAYER_RTSS", 1), layer("VK_LAYER_reshade", 2), layer("VK_LAYER_bandicam_helper", 0),
		layer("VK_LAYER_GAMEPP", 7), layer("VK_LAYER_other", 1)};
	// A value that is already set must survive. The check below finds "0" unchanged, although the
	// layer is still dropped from the list.
	setenv("VK_LAYER_bandicam_helper_DEBUG_1", "0", 1);
	{
		gfx_vk_instance instance;
		EXPECT_FALSE(instance.supports_layer("VK_LAYER_RTSS"));
		EXPECT_FALSE(instance.has_layer("VK_LAYER_RTSS", 0xFFFFFFFF));
		EXPECT_TRUE(instance.supports_layer("VK_LAYER_reshade"));
		EXPECT_FALSE(instance.supports_layer("VK_LAYER_bandicam_helper"));
		EXPECT_FALSE(instance.supports_layer("VK_LAYER_GAMEPP"));
		EXPECT_TRUE(instance.supports_layer("VK_LAYER_other"));
		// Of the five scripted layers, reshade and the unrelated one remain.
		EXPECT_EQ(instance.get_layers().size(), 2u);
		EXPECT_STREQ(std::getenv("DISABLE_RTSS_LAYER"), "1");
		EXPECT_EQ(std::getenv("DISABLE_VK_LAYER_reshade_1"), nullptr);
		EXPECT_STREQ(std::getenv("VK_LAYER_bandicam_helper_DEBUG_1"), "0");
		// This layer is switched off by name through the loader's own variable, while the others
		// have a variable of their own.
		EXPECT_STREQ(std::getenv("VK_LOADER_LAYERS_DISABLE"), "VK_LAYER_GAMEPP");
	}

	loader.layers = {layer("VK_LAYER_RTSS", 2)};
	// Cleared so that the null check below speaks for the second instance alone.
	unsetenv("DISABLE_RTSS_LAYER");
	// No layer in this script needs the variable, so its preset text has to come through
	// unchanged.
	setenv("VK_LOADER_LAYERS_DISABLE", "kept", 1);
	gfx_vk_instance instance;
	EXPECT_TRUE(instance.supports_layer("VK_LAYER_RTSS"));
	EXPECT_EQ(std::getenv("DISABLE_RTSS_LAYER"), nullptr);
	EXPECT_STREQ(std::getenv("VK_LOADER_LAYERS_DISABLE"), "kept");
}

// Separates two results: the order of the list, which comes from rating the devices, and the
// preferred device, which the command line can pick from anywhere in the list.
TEST_F(VkInstanceCreation, DeviceOrderPreferenceAndListing)
{
	const auto I = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
	const auto D = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
	struct scenario
	{
		const char* what;
		std::vector<const char*> options;
		std::vector<std::string> order;
		const char* preferred;
	};
	// Devices are rated after the command line is set, in this enumeration order.
	const std::map<std::string, std::vector<gfx_vk_physical_device*> (*)()> enumerated = {
		{"same class", [] { return std::vector{device("first", D), device("second", D)}; }},
		{"discrete before integrated", [] { return std::vector{device("dgpu", D), device("igpu", I)}; }},
		{"external gpus", [] { return std::vector{device("dgpu", D), device("igpu", I)}; }},
		{"running beats class", [] { return std::vector{device("old", D, false), device("igpu", I)}; }},
		{"unknown --device", [] { return std::vector{device("a", I), device("b", D)}; }},
		{"--device by name", [] { return std::vector{device("a", I), device("b", D)}; }},
	};
	// Within a class the device enumerated later comes first. The external option puts the
	// integrated device ahead of the discrete one, and a device that cannot run goes behind one
	// that can. An unknown name falls back to the head of the list, while a matching name changes
	// the preference and leaves the order alone: "a" is preferred but stays second.
	const scenario cases[] = {
		{"same class", {}, {"second", "first"}, "second"},
		{"discrete before integrated", {}, {"dgpu", "igpu"}, "dgpu"},
		{"external gpus", {"--gfx_external_gpu"}, {"igpu", "dgpu"}, "igpu"},
		{"running beats class", {}, {"igpu", "(old)"}, "igpu"},
		{"unknown --device", {"--device=nothing"}, {"b", "a"}, "b"},
		{"--device by name", {"--device=a"}, {"b", "a"}, "a"},
	};
	for (const scenario& c : cases)
	{
		set_command_line(c.options);
		gfx_vk_instance instance;
		// The scenario's text is the key, so both tables need the same wording; at() throws when
		// one is missing. The call makes the devices now, after the options are set.
		instance.add_devices(enumerated.at(c.what)());
		EXPECT_EQ(names(instance), c.order) << c.what;
		ASSERT_NE(instance.get_preferred_device(), nullptr);
		EXPECT_EQ(instance.get_preferred_device()->get_name(), c.preferred) << c.what;
		// The fixture's log runs on through all scenarios, so this also covers the ones before.
		EXPECT_EQ(log.count("Failed to find a suitable Vulkan device."), 0) << c.what;
	}

	// A chosen device that cannot run is the verdict, and the listing explains every device, a usable
	// one in a line.
	gfx_vk_physical_device* old = device("old", D, false);
	// The constructor leaves the name of such a device empty, so it is set by hand for
	// --device=old to match.
	old->m_name = "old";
	set_command_line({"--device=old"});
	gfx_vk_instance chosen;
	// Enumerated as igpu, old, dgpu and listed as dgpu, igpu, old. The text argument gives the
	// igpu its unknown vendor.
	chosen.add_devices({device("igpu", I, true, "unknown vendor"), old, device("dgpu", D)});
	EXPECT_EQ(chosen.get_preferred_device(), old);
	EXPECT_EQ(chosen.get_report().get_device_support(), 3);
	EXPECT_EQ(chosen.get_report().get_message(),
		"Your graphics drivers cannot support Vulkan Skyvane. Skyvane requires Vulkan 1.3 support or newer");
	EXPECT_EQ(log.count("E/GFX/VK: Failed to find a suitable Vulkan device."), 1) << log.text();
	const std::string text = log.text();
	// The device that cannot run has an empty line where the others show their versions. The
	// bridge distance is the largest 32-bit value, which these devices show as they are built from
	// facts without a real Vulkan handle.
	const std::string listing = "\nDiscovered Vulkan devices, in order of preference:\n"
								"\t (0) dgpu\n\t\tVulkan: 1.3.0, driver: 535.0.0\n\t\tLUID: <none>\n"
								"\t\tBridge distance: 4294967295\n"
								"\t\tThis device is usable\n"
								"\t (1) igpu\n\t\tVulkan: 1.3.0, driver: 535.0.0\n\t\tLUID: <none>\n"
								"\t\tBridge distance: 4294967295\n"
								"\t\tThis device is not officially supported but might run:\n"
								"\t\t\tYour graphics card is not known to Skyvane and might not be properly supported.\n"
								"\t (2) old\n\t\t\n\t\tLUID: <none>\n\t\tBridge distance: 4294967295\n"
								"\t\tThis device is unusable because:\n"
								"\t\t\tYour graphics drivers cannot support Vulkan Skyvane. Skyvane requires Vulkan 1.3 "
								"support or newer\n\n";
	EXPECT_NE(text.find(listing), std::string::npos) << text;
}

// A device can have several findings, and one finding can span two lines. Every line has to be
// indented by three tabs, including the second line of the driver finding.
TEST_F(VkInstanceCreation, ListingPutsEveryMessageLineOnItsOwnLine)
{
	gfx_vk_device_facts f;
	f.properties.apiVersion = VK_API_VERSION_1_3;
	f.properties.vendorID = 0x10DE;
	// The minor number starts at bit 14, so this is 525.10, below the required 525.60. No memory
	// heap is filled in, which brings the VRAM finding.
	f.properties.driverVersion = (525u << 22) | (10u << 14);
	std::strcpy(f.properties.deviceName, "two findings");
	f.properties11.subgroupSupportedOperations = 0xFF;
	gfx_vk_instance instance;
	instance.add_devices({new gfx_vk_physical_device(VK_NULL_HANDLE, f)});
	const std::string text = log.text();
	EXPECT_NE(text.find("\t\tThis device is unusable because:\n\t\t\tYour graphics drivers cannot support Vulkan "
						"Skyvane. Skyvane requires at least Nvidia GeForce 525.60\n\t\t\tInstalled driver version: "
						"525.10.0\n\t\t\tYour graphics card does not have enough VRAM.\n"),
		std::string::npos)
		<< text;
}

// Calls the callback directly, without an instance or a layer. It covers the text and where it
// goes, the filter for known noise, and the errors that are logged without an alert.
TEST(VkValidationCallback, TextsFiltersAndAlerts)
{
	skv_test::log_capture log;
	set_command_line({});
	VkDebugUtilsObjectNameInfoEXT objects[3] = {};
	const char* object_names[3] = {"terrain buffer", "sky pipeline", "main window"};
	for (int i = 0; i < 3; ++i)
	{
		// Gives handles 0x1000, 0x2000 and 0x3000, so each expected line can be told from the
		// others.
		objects[i].objectHandle = 0x1000u * (i + 1);
		objects[i].pObjectName = object_names[i];
	}
	VkDebugUtilsMessengerCallbackDataEXT data{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CALLBACK_DATA_EXT};
	data.pMessage = "Validation Warning: [ VUID-x ] something odd";
	data.objectCount = 3;
	data.pObjects = objects;

	testing::internal::CaptureStdout();
	// VK_FALSE tells the layer to let the Vulkan call that triggered the message go ahead.
	EXPECT_EQ(__GFX_vk_debug_callback(VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT,
				  VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT, &data, nullptr),
		VK_FALSE);
	const std::string out = testing::internal::GetCapturedStdout();
	const std::string line = "Vulkan (VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT, "
							 "VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT): Validation Warning: [ VUID-x ] "
							 "something odd";
	// Even a warning is written as an error line, with one indented line for each named object
	// after it.
	EXPECT_EQ(log.count("E/GFX/VK: " + line), 1) << log.text();
	EXPECT_EQ(log.count("E/GFX/VK: \t0x2000: sky pipeline"), 1) << log.text();
	EXPECT_EQ(log.count("E/GFX/VK: \t0x"), 3) << log.text();
	// Searching backwards from position 0 can match at the very start or not at all, so this tests
	// that the output begins with the message and its first object.
	EXPECT_EQ(out.rfind("E/GFX/VK: " + line + "\nE/GFX/VK: \t0x1000: terrain buffer\n", 0), 0u) << out;

	// Known noise leaves no trace.
	data.pMessage = "Validation Error: [ VUID-vkCmdDrawIndexed-None-07848 ] whatever";
	__GFX_vk_debug_callback(VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
		VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT, &data, nullptr);
	EXPECT_EQ(log.count("07848"), 0);

	// Errors that raise no alert: performance ones, silenced threads and the test option.
	data.objectCount = 0;
	data.pMessage = "slow path";
	// An alert would end the process, as the death test below shows, so getting past these calls
	// is itself part of the check. The counts at the end show that the messages are still logged.
	__GFX_vk_debug_callback(VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
		VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT, &data, nullptr);
	// Has to be paired with the enabling call below, or later errors on this thread would raise no
	// alert either.
	GFX_vk_disable_errors();
	data.pMessage = "silenced";
	__GFX_vk_debug_callback(VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
		VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT, &data, nullptr);
	GFX_vk_enable_errors();
	set_command_line({"--gfx_failure_is_an_option"});
	data.pMessage = "tolerated";
	__GFX_vk_debug_callback(VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
		VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT, &data, nullptr);
	// There is no fixture to reset the command line here, so the option is taken back before later
	// tests see it.
	set_command_line({});
	EXPECT_EQ(log.count("slow path"), 1);
	EXPECT_EQ(log.count("silenced"), 1);
	EXPECT_EQ(log.count("tolerated"), 1);
}

TEST(VkValidationCallbackDeathTest, AValidationErrorIsFatal)
{
	// The alert ends the child process, and its standard error is matched against the pattern. The
	// [^\n]* parts allow for whatever precedes the alert on a line, and the bar between the two
	// type names is escaped because it is a regex operator.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			set_command_line({});
			VkDebugUtilsMessengerCallbackDataEXT data{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CALLBACK_DATA_EXT};
			data.pMessage = "bad barrier";
			__GFX_vk_debug_callback(VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
				VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT, &data,
				nullptr);
		},
		"MACIBM_alert: Encountered Vulkan validation layer error!\n[^\n]*MACIBM_alert: "
		"VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT\\|VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT\n[^\n]*"
		"MACIBM_alert: VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT\n[^\n]*MACIBM_alert: bad barrier\n[^\n]*"
		"MACIBM_alert: :0");
}

// Names are joined with a bar from the lowest bit up: 0x1101 is 0x1, 0x100 and 0x1000. Zero gives
// the type's name with (0), and an unknown bit gives the "Unhandled" text without hiding the known
// ones: 0x18 is the known 0x8 and the unknown 0x10.
TEST(VkValidationCallback, FlagNames)
{
	EXPECT_EQ(GFX_vk_severity_to_string(0), "VkDebugUtilsMessageSeverityFlagsEXT(0)");
	EXPECT_EQ(GFX_vk_severity_to_string(0x1101), "VK_DEBUG_UTILS_MESSAGE_SEVERITY_VERBOSE_BIT_EXT|"
												 "VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT|"
												 "VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT");
	EXPECT_EQ(GFX_vk_severity_to_string(0x2), "Unhandled VkDebugUtilsMessageSeverityFlagBitsEXT");
	EXPECT_EQ(GFX_vk_message_types_to_string(0), "VkDebugUtilsMessageTypeFlagsEXT(0)");
	EXPECT_EQ(GFX_vk_message_types_to_string(0x18),
		"VK_DEBUG_UTILS_MESSAGE_TYPE_DEVICE_ADDRESS_BINDING_BIT_EXT|Unhandled VkDebugUtilsMessageTypeFlagBitsEXT");
}

// What is printed is the text after the second separator, and just for messages with the printf
// tag. Of the four calls the first alone qualifies: the next two have too few separators, and the
// last has two but no tag.
TEST(VkValidationCallback, ReportCallbackPrintsShaderPrintfText)
{
	testing::internal::CaptureStdout();
	__GFX_vk_report_callback(0, VK_DEBUG_REPORT_OBJECT_TYPE_UNKNOWN_EXT, 0, 0, 0, "layer",
		"[ UNASSIGNED-DEBUG-PRINTF ] Object 0: handle | MessageID = 0x4fe1fef9 | x = 3", nullptr);
	__GFX_vk_report_callback(0, VK_DEBUG_REPORT_OBJECT_TYPE_UNKNOWN_EXT, 0, 0, 0, "layer",
		"[ UNASSIGNED-DEBUG-PRINTF ] only one | separator", nullptr);
	__GFX_vk_report_callback(0, VK_DEBUG_REPORT_OBJECT_TYPE_UNKNOWN_EXT, 0, 0, 0, "layer",
		"[ UNASSIGNED-DEBUG-PRINTF ] no separator", nullptr);
	__GFX_vk_report_callback(0, VK_DEBUG_REPORT_OBJECT_TYPE_UNKNOWN_EXT, 0, 0, 0, "layer", "a | b | c", nullptr);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "x = 3\n");
}

namespace {

// What goes wrong with the loader's names in a process that has no instance yet, one line each;
// empty when nothing does.
std::string loader_name_faults()
{
	std::string faults;
	// Collects faults as text and does not use EXPECT, because this runs in a child process whose
	// test failures would not reach the parent's results.
	const auto check = [&](bool ok, const std::string& what) {
		if (!ok)
			faults += what + "\n";
	};
	skv_test::log_capture log;
	// The precondition for the rest: with an instance already made, the probe would say nothing
	// about the library names.
	check(g_vk_instance == nullptr, "the process already has its instance");
	// With a single name that cannot be found, the probe has to report the missing runtime and
	// leave neither an instance nor devices behind.
	GFX_vk_set_loader_names({"libskyvane-no-such-loader.so.1"});
	const gfx_capability_report report = GFX_VK_probe_support();
	check(report.get_device_support() == 2, "device support " + std::to_string(report.get_device_support()));
	check(report.get_message() ==
			"Failed to find Vulkan runtime. Make sure that the vulkan-utils package is installed on your system",
		"message: " + report.get_message());
	check(log.count("E/GFX/VK: Failed to find Vulkan runtime.") == 1, "log: " + log.text());
	check(g_vk_instance == nullptr, "an instance without a loader");
	check(GFX_VK_get_devices().empty(), "devices without a loader");

	// Without the versioned name the development name still loads.
	GFX_vk_set_loader_names({"libskyvane-no-such-loader.so.1", "libvulkan.so"});
	// The first name still fails here, so success means that the search went on to the second.
	check(GFX_vk_volk_init() == VK_SUCCESS, "the development name did not load");
	check(vkCreateInstance != nullptr, "no vkCreateInstance from the development name");
	GFX_vk_set_loader_names({});
	return faults;
}

} // namespace

// The loader is looked for once per process, and the tests before this one in its process may
// have made the instance: the names are tried in a child of its own, which starts without one.
TEST(VkLoaderDeathTest, LoaderLibraryNames)
{
	// Tests whether the machine has a loader at all and closes it again at once, since the child
	// does its own loading.
	if (void* loader = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL))
		dlclose(loader);
	else
		SKV_SKIP_WITHOUT("no Vulkan loader");
	// In this style the child starts the test program anew and runs just this test. A plain fork
	// would inherit an instance made by earlier tests.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The child passes its result back through the exit code and standard error, so on failure the
	// parent's message shows the faults. _Exit leaves without running static destructors.
	EXPECT_EXIT(
		{
			const std::string faults = loader_name_faults();
			std::fputs(faults.empty() ? "the loader's names work\n" : faults.c_str(), stderr);
			std::_Exit(faults.empty() ? 0 : 1);
		},
		testing::ExitedWithCode(0), "the loader's names work");
}

TEST(UtlEnvironmentGuard, AppliesAndRestores)
{
	const char* name = "SKYVANE_TEST_GUARDED";
	unsetenv(name);
	{
		// The last argument applies the value at once. On destruction a variable that did not
		// exist before is removed again, not left empty.
		UTL_environment_guard guard(name, "on", true);
		EXPECT_STREQ(std::getenv(name), "on");
	}
	EXPECT_EQ(std::getenv(name), nullptr);

	// Longer than the value that replaces it, so a restore has to bring back the full text and not
	// a part of it.
	setenv(name, "a much longer old value", 1);
	{
		UTL_environment_guard guard(name, "new", false);
		EXPECT_STREQ(std::getenv(name), "a much longer old value");
		guard.apply();
		// Applying twice must not save "new" as the old value, or the unapply below would restore
		// the wrong text.
		guard.apply();
		EXPECT_STREQ(std::getenv(name), "new");
		guard.unapply();
		EXPECT_STREQ(std::getenv(name), "a much longer old value");
		// Left applied on purpose, so the check after the scope shows that the destructor restores
		// the value.
		guard.apply();
		EXPECT_STREQ(std::getenv(name), "new");
	}
	EXPECT_STREQ(std::getenv(name), "a much longer old value");

	{
		// Without a value there is nothing to apply, even when asked to at once, and the
		// destructor leaves the variable as it was.
		UTL_environment_guard empty(name, nullptr, true);
		EXPECT_FALSE(empty.is_applied());
	}
	EXPECT_STREQ(std::getenv(name), "a much longer old value");
	// The variable belongs to the process, so it is removed before other tests run.
	unsetenv(name);
}
