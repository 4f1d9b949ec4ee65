/*
 * Turns the outcome of one check into console output, and a failure also into an alert. Immediate
 * checks enter through the function that echoes the command and takes the current script position.
 * Commands that finish frames later call the internal one with the position they stored. The label
 * and test names are shared state that is only read here. In a script run a failure ends by making
 * the session skip ahead.
 */
#include "core/CLI/CLI_testing.h"

#include "core/CLI/CLI_base.h"
#include "core/CLI/CLI_builtins.h"
#include "core/CLI/CLI_command.h"
#include "core/CLI/CLI_framework.h"
#include "core/CLI/CLI_pipes.h"
#include "core/CLI/CLI_session.h"
#include "core/CLI/CLI_telnet.h"
#include "core/CLI/CLI_ui_commands.h"
#include "core/files/FILE_paths.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/alert.h"

void CLI_report_test_result(CLI_output_pipe* pipe, const std::vector<std::string>& words, const std::string& expected,
	const std::string& found, bool success, double seconds)
{
	pipe->print("%s\n", join_strings(words.begin(), words.end(), " ").c_str());
	CLI_report_test_result_internal(pipe, expected, found, success, seconds, g_current_test_src_file,
		g_current_test_src_line);
}

void CLI_report_test_result_internal(CLI_output_pipe* pipe, const std::string& expected, const std::string& found,
	bool success, double seconds, const std::string& file, int line)
{
	if (success)
	{
		pipe->print("Test succeeded: found %s\n", found.c_str());
		return;
	}
	const bool labelled = !s_current_label.empty();
	if (labelled)
	{
		// Zero seconds stands for a check that did not wait, so no duration is printed.
		if (seconds != 0.0)
			pipe->print("Test failed: during \"%s\", expected %s, but found %s after %.1f seconds.\n",
				s_current_label.c_str(), expected.c_str(), found.c_str(), seconds);
		else
			pipe->print("Test failed: during \"%s\", expected %s, but found %s\n", s_current_label.c_str(),
				expected.c_str(), found.c_str());
	}
	else if (seconds != 0.0)
		pipe->print("Test failed: expected %s, but found %s after %.1f seconds\n", expected.c_str(), found.c_str(),
			seconds);
	else
		pipe->print("Test failed: expected %s, but found %s\n", expected.c_str(), found.c_str());
	// A line number of 0 or below means there is no script position to name.
	if (line > 0)
		pipe->print("Test failed: In file '%s', line %d\n", file.c_str(), line);
	// The failure text is flushed before the alert is raised.
	pipe->flush();

	std::string title = labelled ? "Test failed during \"" + s_current_label + "\"!" : std::string("Test failed!");
	std::string where;
	if (!g_current_test.empty())
	{
		where = "In test: " + g_current_test;
		if (!g_current_subtest.empty())
			where += " > " + g_current_subtest;
	}
	__MACIBM_alert(title, "Expected " + expected, "But found " + found, where, 1, "core/CLI/CLI_testing", __LINE__);

	// In a script run the rest of the failed test is skipped, after a screenshot of
	// what the screen showed.
	if (s_script_session && !cmdline.has_option("--dont_skip_tests"))
	{
		// The screenshot command is handed to the session and can outlive this call, hence the
		// lasting pipe.
		auto shot = std::make_unique<cli_take_screenshot>(CLI_lasting_pipe(pipe), sanitize_file_name("Expected " + expected));
		CLI_halt_all_capture();
		s_script_session->skip_ahead_until({"test", "subtest", "end", "quit"}, std::move(shot));
	}
}
