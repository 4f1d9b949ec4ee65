#pragma once
// A fixture for tests that start the Vulkan backend on a real driver (lavapipe on the test
// machine's private X display). It sets the command line, records alerts, starts through
// GFX_VK_init and adds a second validation messenger that fails the test on any validation
// warning or error, naming it. Without a display or a Vulkan loader the test is skipped, or under
// the test command fails (kit/environment.h); a subclass's SetUp returns then.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/gfx_capabilities.h"
#include "core/ui/alert.h"
#include "kit/command_line.h"

namespace skv_test {

class vulkan_test : public testing::Test
{
protected:
	// The options every start uses unless a test passes its own.
	static std::vector<const char*> default_options()
	{
		return {"--gfx_validation", "--force_run", "--gfx_failure_is_an_option"};
	}

	void SetUp() override;
	void TearDown() override;

	// Sets the command line and starts the process's backend. The process's instance is made
	// once; later starts return its verdict again.
	gfx_capability_report start(const std::vector<const char*>& options = default_options());

	// A fresh instance of its own, made with the command line as it is now (the loader must be
	// loaded); destroyed with the fixture.
	gfx_vk_instance* make_instance();

	// Every alert shown while the test ran (fatal ones still end the process).
	std::vector<MACIBM_alert_record> alerts;

private:
	void watch(gfx_vk_instance* instance);

	MACIBM_alert_sink m_old_sink;
	std::vector<std::unique_ptr<gfx_vk_instance>> m_instances;
	std::vector<std::pair<VkInstance, VkDebugUtilsMessengerEXT>> m_messengers;
};

} // namespace skv_test
