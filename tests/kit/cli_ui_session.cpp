/*
 * Drives the UI test commands by matching, splitting and queueing a typed line, then running it
 * frame by frame. The constructor resets the global command line and the registered commands; the
 * destructor also clears the current test, subtest and label, which are process-wide and would
 * otherwise carry over into the next session. A line only runs once step is called, and take then
 * drains what was printed.
 */
#include "kit/cli_ui_session.h"

#include <vector>

#include "core/CLI/CLI_base.h"
#include "core/CLI/CLI_builtins.h"
#include "core/CLI/CLI_parser.h"
#include "core/CLI/CLI_telnet.h"
#include "core/CLI/CLI_testing.h"
#include "core/types/UTL_cmdline.h"

namespace skv_test {

cli_ui_session::cli_ui_session()
{
	const char* argv[] = {"skyvane-installer", "--testing"};
	cmdline = UTL_cmdline();
	cmdline.init_unix(2, argv);
	CLI_set_telnet_port(0);
	CLI_unregister_builtins();
	CLI_parser_init();
	CLI_register_ui_commands();
}

cli_ui_session::~cli_ui_session()
{
	CLI_kill();
	// The console only forgets its objects; the next session starts without them.
	CLI_scripts_kill();
	CLI_telnet_destroy_connections();
	g_current_test.clear();
	g_current_subtest.clear();
	s_current_label.clear();
	cmdline = UTL_cmdline();
}

bool cli_ui_session::line(const std::string& text, const char* file, int number)
{
	std::vector<std::string> completions, words;
	CLI_command_factory* factory = CLI_find_completions(text, completions, true);
	if (!factory)
		return false;
	CLI_tokenize_line(text, words);
	m_context.queue_command(factory, &m_out, words, file, number);
	return true;
}

void cli_ui_session::step() { m_context.per_frame(); }

std::string cli_ui_session::take()
{
	std::string s = m_out.str();
	m_out.clear();
	return s;
}

} // namespace skv_test
