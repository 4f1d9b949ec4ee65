#pragma once
// Shared set-up for console tests: command-line options, a clean registry and clock.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "core/CLI/CLI_base.h"
#include "core/CLI/CLI_builtins.h"
#include "core/CLI/CLI_command.h"
#include "core/CLI/CLI_parser.h"
#include "core/CLI/CLI_telnet.h"
#include "core/types/UTL_cmdline.h"
#include "core/ui/alert.h"
#include "core/ui/ytim.h"

namespace cli_test {

inline void set_options(std::initializer_list<const char*> options)
{
	std::vector<const char*> argv{"skyvane-installer"};
	argv.insert(argv.end(), options.begin(), options.end());
	cmdline = UTL_cmdline();
	cmdline.init_unix((int)argv.size(), argv.data());
}

// Every test starts with the console allowed, an empty registry with the built-in slot
// types, a clock at 0 and alerts captured instead of shown.
class Console : public ::testing::Test
{
protected:
	void SetUp() override
	{
		set_options({"--testing"});
		// The real port may be taken by another program or test; let the system pick one.
		CLI_set_telnet_port(0);
		CLI_unregister_builtins();
		CLI_parser_init();
		ytim.real_time = 0.0;
		ytim.sim_time = 0.0;
		ytim.sim_rate = 1.0;
		m_saved_sink = MACIBM_set_alert_sink([this](const MACIBM_alert_record& r) { alerts.push_back(r); });
	}
	void TearDown() override
	{
		CLI_kill();
		// The console only forgets its objects; the next test starts without them.
		CLI_scripts_kill();
		CLI_telnet_destroy_connections();
		MACIBM_set_alert_sink(m_saved_sink);
		g_current_test.clear();
		g_current_subtest.clear();
		s_current_label.clear();
		cmdline = UTL_cmdline();
	}

	std::vector<MACIBM_alert_record> alerts;

private:
	MACIBM_alert_sink m_saved_sink;
};

} // namespace cli_test
