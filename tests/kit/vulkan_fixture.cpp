/*
 * Runs a test against the Vulkan backend and turns validation warnings and errors into test
 * failures. SetUp checks for a display and a loader, then swaps in a sink that collects alerts.
 * The start and make_instance methods both hand their instance to watch, which attaches a
 * messenger to it. TearDown removes the messengers before the instances they belong to, then
 * restores the sink and clears the command line.
 */
#include "kit/vulkan_fixture.h"

#include "kit/environment.h"

namespace skv_test {

namespace {

VKAPI_ATTR VkBool32 VKAPI_CALL fail_on_validation(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
	VkDebugUtilsMessageTypeFlagsEXT, const VkDebugUtilsMessengerCallbackDataEXT* data, void*)
{
	ADD_FAILURE() << "Vulkan validation "
				  << (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT ? "error" : "warning") << " "
				  << (data && data->pMessageIdName ? data->pMessageIdName : "(no id)") << ": "
				  << (data && data->pMessage ? data->pMessage : "");
	// VK_FALSE lets the Vulkan call that raised the message carry on, so one test can report
	// several problems.
	return VK_FALSE;
}

} // namespace

void vulkan_test::SetUp()
{
	SKV_NEED_DISPLAY();
	if (GFX_vk_volk_init() != VK_SUCCESS)
		SKV_SKIP_WITHOUT("no Vulkan loader");
	// The sink captures this fixture, so it must be replaced again before the fixture is
	// destroyed.
	m_old_sink = MACIBM_set_alert_sink([this](const MACIBM_alert_record& r) { alerts.push_back(r); });
}

void vulkan_test::TearDown()
{
	for (const auto& [instance, messenger] : m_messengers)
		vkDestroyDebugUtilsMessengerEXT(instance, messenger, nullptr);
	m_messengers.clear();
	m_instances.clear();
	MACIBM_set_alert_sink(std::move(m_old_sink));
	set_command_line({});
}

gfx_capability_report vulkan_test::start(const std::vector<const char*>& options)
{
	// The options must be in place before the backend starts.
	set_command_line(options);
	gfx_capability_report report = GFX_VK_init();
	// Every test watches the process's instance: TearDown removed the previous test's messenger.
	if (g_vk_instance)
		watch(g_vk_instance);
	return report;
}

gfx_vk_instance* vulkan_test::make_instance()
{
	m_instances.push_back(std::make_unique<gfx_vk_instance>());
	watch(m_instances.back().get());
	return m_instances.back().get();
}

void vulkan_test::watch(gfx_vk_instance* instance)
{
	// The extension's function pointer stays null when the loader did not find it, and an instance
	// without layers has no validation to listen to.
	if (!instance->get_instance() || !instance->has_debug_utils() || !vkCreateDebugUtilsMessengerEXT ||
		instance->get_enabled_layers().empty())
		return;
	VkDebugUtilsMessengerCreateInfoEXT info{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
	info.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
	info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
		VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
	info.pfnUserCallback = fail_on_validation;
	VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
	if (vkCreateDebugUtilsMessengerEXT(instance->get_instance(), &info, nullptr, &messenger) == VK_SUCCESS)
		m_messengers.push_back({instance->get_instance(), messenger});
}

} // namespace skv_test
