// The console's own commands, console scripts and the scripted test run. The static
// registrations are walked last, so commands declared at namespace scope follow the
// built-in table.
#include "core/CLI/CLI_builtins.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/CLI/CLI_base.h"
#include "core/CLI/CLI_framework.h"
#include "core/CLI/CLI_session.h"
#include "core/CLI/CLI_telnet.h"
#include "core/CLI/CLI_testing.h"
#include "core/CLI/CLI_ui_commands.h"
#include "core/files/ymap.h"
#include "core/thread/UTL_drain.h"
#include "core/types/hl_string.h"
#include "core/types/log.h"
#include "core/types/alert.h"

// One session serves every script. The first cli_run_script creates it around its own pipe, later
// scripts reuse it, and CLI_scripts_kill deletes it.
CLI_session* s_script_session = nullptr;

namespace {
using command_fn = void (*)(CLI_output_pipe*, const std::vector<std::string>&);

// The pipes of "--ui_script"; the script session prints to the first one.
std::vector<std::unique_ptr<CLI_stdout_pipe>> s_script_pipes;

// The factory comes from new because the command registry takes ownership of it.
CLI_command_factory* fn_factory(command_fn fn) { return new CLI_callable_command_factory<command_fn>(fn); }

// A missing word reads as an empty string, so handlers can treat optional arguments without
// checking the count.
std::string word(const std::vector<std::string>& words, size_t i) { return i < words.size() ? words[i] : std::string(); }

// Only prints the failure; the recording itself goes on.
void warn_if_movie_running(CLI_output_pipe* pipe)
{
	if (CLI_is_recording_movie())
		pipe->print("Test failed: Movie was not stopped at the end of the test in file '%s', line %d\n",
			g_current_test_src_file.c_str(), g_current_test_src_line);
}

// One script line: up to a line end; a NUL also ends it. The line end is consumed.
std::string read_script_line(ymap_class& file)
{
	file.skip_blanks();
	const unsigned char* start = file.cursor;
	file.skip_to_line_end();
	std::string text((const char*)start, (size_t)(file.cursor - start));
	// NUL, CR and LF are each taken at most once and in this order, so CR LF counts as a single
	// line end. Every test checks against file.end first, since the last line may have no line
	// end.
	if (file.cursor < file.end && *file.cursor == 0)
		++file.cursor;
	if (file.cursor < file.end && *file.cursor == '\r')
		++file.cursor;
	if (file.cursor < file.end && *file.cursor == '\n')
		++file.cursor;
	return text;
}

[[noreturn]] void refuse_line(const std::string& line, const std::string& path, const std::string& current_file,
	int line_number)
{
	const std::string rule = "+" + std::string(79, '-');
	std::printf("\n\n\n");
	std::printf("%s\n", rule.c_str());
	std::printf("Couldn't parse the line:\n%s\n\n", line.c_str());
	std::printf("From the file %s\n", path.c_str());
	// The two differ after a "_file_" line in the script; the place the line originally came from
	// is then printed too.
	if (current_file != path)
		std::printf("(Originally line %d in file %s\n", line_number, current_file.c_str());
	std::printf("Check your syntax & try again\n");
	std::printf("%s\n\n", rule.c_str());
	// Needed before the alert and the abort, because abort need not flush stdio and the message
	// could be lost.
	std::fflush(stdout);
	MACIBM_alert("Couldn't parse the line:", line, stl_printf("From the file %s", path.c_str()),
		"Check your syntax & try again", 4);
	std::abort(); // mode 4 does not return
}
} // namespace

// The flag stays on until CLI_kill or CLI_unregister_builtins clears it.
void cli_timing_on::per_frame() { s_time_cli_commands = true; }

void cli_stop_video_recording::per_frame()
{
	if (!CLI_is_recording_movie())
	{
		pipe->print("Movie recording not running, ignoring stop command");
		return;
	}
	CLI_stop_movie();
	// Works through queued work until the recording is reported as over, so that a following
	// command does not find it still running.
	UTL_completely_drain_work_until([] { return !CLI_is_recording_movie(); });
}

void cli_start_video_recording(CLI_output_pipe* pipe, const std::vector<std::string>& words)
{
	if (CLI_is_recording_movie())
	{
		// Recorded as a failed test result, and the recording already running is left alone.
		CLI_report_test_result(pipe, words, "No movie recording", "movie recording already running", false, 0.0);
		return;
	}
	// Three words mean "video_recording start <name>", with the name at index 2. The two-word form
	// passes an empty name.
	CLI_start_movie(words.size() == 3 ? words[2] : std::string());
}

void cli_start_test(CLI_output_pipe*, const std::vector<std::string>& words)
{
	// Serves both "test" and "subtest", told apart by "sub" in the first word. Starting a subtest
	// leaves the name of the current test in place.
	if (word(words, 0).find("sub") != std::string::npos)
		g_current_subtest = word(words, 1);
	else
		g_current_test = word(words, 1);
	s_current_label.clear();
}

void cli_end_test(CLI_output_pipe* pipe, const std::vector<std::string>&)
{
	warn_if_movie_running(pipe);
	// Closes the innermost block first. After "test A" and "subtest B", one "end" clears B and
	// leaves A current; the next one clears A. There is only one subtest level, so a second
	// "subtest" replaces the first.
	if (!g_current_subtest.empty())
		g_current_subtest.clear();
	else
	{
		g_current_test.clear();
		g_current_subtest.clear();
	}
	s_current_label.clear();
}

void cli_quit(CLI_output_pipe* pipe, const std::vector<std::string>&)
{
	warn_if_movie_running(pipe);
	CLI_quit_app();
}

void cli_set_output_file(CLI_output_pipe* pipe, const std::vector<std::string>& words)
{
	// The file interface is looked for at run time, since not every pipe has it.
	if (auto* file = dynamic_cast<CLI_file_output*>(pipe))
		file->set_output_file(word(words, 1));
	else
		pipe->print("ERROR: Tried to set an output file, but this session doesn't support file output.\n");
}

void cli_print_help(CLI_output_pipe* pipe, const std::vector<std::string>& words)
{
	const std::string filter = word(words, 1);
	std::vector<std::string> lines;
	for (const CLI_registered_command& c : CLI_get_registered_commands())
	{
		std::string text;
		for (const std::string& w : c.words)
			text += w + " ";
		// Leaves out the comment templates, which CLI_register_test_setup_commands adds in 15
		// lengths.
		if (text.find('#') != std::string::npos)
			continue;
		// A plain, case-sensitive substring search over the template words joined by spaces; the
		// help text is not searched.
		if (!filter.empty() && text.find(filter) == std::string::npos)
			continue;
		lines.push_back(c.help.empty() ? text + " - UNDOCUMENTED" : text + "- " + c.help);
	}
	std::sort(lines.begin(), lines.end());
	for (const std::string& l : lines)
		pipe->print("%s\n", l.c_str());
}

// Lets a comment line count as a valid command that does nothing.
void cli_ignore(CLI_output_pipe*, const std::vector<std::string>&) {}

void cli_run_script(CLI_output_pipe* pipe, const std::vector<std::string>& words)
{
	// A telnet client may leave before the script is done; its output then goes to
	// standard output, where the session would otherwise print into the deleted connection.
	if (!s_script_session)
		s_script_session = new CLI_session(CLI_lasting_pipe(pipe));

	const std::string path = word(words, 1);
	skyvane_log_write(LOG_INFO, "TEST", "Starting CLI script at path: %s", path.c_str());

	ymap_class file(path, 0, 0);
	// An empty file is treated like a missing one.
	if (!file.exists() || file.begin >= file.end)
	{
		MACIBM_alert("ERROR: unable to read command line script.", path, "", "", 4);
		return;
	}
	// A header that does not fit is not refused: the body is read from wherever the header
	// reader left the cursor.
	const int versions[] = {k_cli_script_version, 0};
	file.check_file(ymap_header_text, versions, "CLI_SCRIPT", nullptr);

	// The quotes keep a path with spaces together as the single <string> of the label template.
	s_script_session->input_line("label \"" + path + "\"", "", 0);
	if (dynamic_cast<CLI_file_output*>(pipe))
		s_script_session->input_line("set_output_file " + str_replace(path, " ", "\\ "), "", 0);

	// One less than the current line, because the loop counts up before it reads.
	int line_number = file.TXT_line_num() - 1;
	std::string current_file = path;
	while (file.cursor < file.end)
	{
		++line_number;
		const std::string raw = read_script_line(file);
		const std::string text = trim_whitespace(raw);
		// Skipped lines have already been counted, so the numbers of later lines stay right.
		if (text.empty() || text[0] == '#')
			continue;
		if (str_has_prefix(raw, "_line_ "))
		{
			// The number belongs to the next line.
			line_number = (int)std::strtol(raw.c_str() + 7, nullptr, 10) - 1;
			continue;
		}
		// Changes only the reported file name; the line count runs on unless a "_line_" line
		// resets it.
		if (str_has_prefix(raw, "_file_ "))
		{
			current_file = raw.substr(7);
			continue;
		}
		// A line the session does not accept ends the whole process, so no later line of the
		// script is read.
		if (!s_script_session->input_line(text, current_file.c_str(), line_number))
			refuse_line(text, path, current_file, line_number);
	}
}

void CLI_run_automated_tests(const std::string& paths)
{
	// "a.txt&&b.txt" gives two scripts, handed in order to the same session.
	for (const std::string& piece : str_split(paths, "&&"))
	{
		std::printf("\n\nQueueing script %s\n\n", piece.c_str());
		std::fflush(stdout);
		// Each pipe is kept in the vector because the session goes on printing to the first one
		// after this function returns.
		s_script_pipes.push_back(std::make_unique<CLI_stdout_pipe>());
		cli_run_script(s_script_pipes.back().get(), {"script", piece});
	}
}

void CLI_scripts_kill()
{
	// The session must go before the pipes, since it may still hold the first of them. Clearing
	// the pointer lets a later script create a new session.
	delete s_script_session;
	s_script_session = nullptr;
	s_script_pipes.clear();
}

void CLI_register_builtins()
{
	CLI_register_command("echo <string>", fn_factory(&cli_echo));
	// Both forms of "wait" create the same cli_wait object type but have separate entries, because
	// their templates differ in word count.
	CLI_register_command("wait <float:seconds>", new CLI_simple_factory<cli_wait>(),
		"Wait a number of seconds real-time, ignoring sim rate");
	CLI_register_command("wait <float:seconds> sim_time", new CLI_simple_factory<cli_wait>(),
		"Wait a number of seconds of sim-time");
	CLI_register_command("timing on", new CLI_simple_factory<cli_timing_on>(), "Enables timing of CLI commands");
	CLI_register_base::do_global_registered_commands();
}

void CLI_register_test_setup_commands()
{
	CLI_register_command("video_recording start", fn_factory(&cli_start_video_recording),
		"Start a video recording with the default filename");
	CLI_register_command("video_recording start <string>", fn_factory(&cli_start_video_recording),
		"Start a video recording with the specified filename");
	CLI_register_command("video_recording stop", new CLI_simple_factory<cli_stop_video_recording>(),
		"Stop a previously started video recording");
	CLI_register_command("screenshot", new CLI_simple_factory<cli_take_screenshot>(), "ALIAS screenshot <filename>");
	CLI_register_command("screenshot <string:file_path>", new CLI_simple_factory<cli_take_screenshot>(),
		"Take a screenshot and save it with the filename specified (no file extension needed)");
	// cli_run_script sends "label" and "set_output_file" lines of its own, so these two templates
	// must be registered before a script runs.
	CLI_register_command("label <string>", new CLI_simple_factory<cli_label>(),
		"Applies a label in the output to all future expect statements for the remainder of the (sub)test or "
		"until the next label");
	CLI_register_command("label <string> <float>", new CLI_simple_factory<cli_label>(),
		"Applies a label in the output, and also shows a big text version of the label onscreen for the number of "
		"seconds you specify");
	CLI_register_command("test <string>", fn_factory(&cli_start_test), "Start a 'test' block");
	CLI_register_command("subtest <string>", fn_factory(&cli_start_test), "Start a subtest with a test");
	CLI_register_command("end", fn_factory(&cli_end_test), "End a test or subtest");
	CLI_register_command("quit", fn_factory(&cli_quit), "Exit the app");
	CLI_register_command("script <string>", fn_factory(&cli_run_script));
	CLI_register_command("set_output_file <string>", fn_factory(&cli_set_output_file));
	CLI_register_command("help", fn_factory(&cli_print_help), "Prints a list of all registered commands");
	CLI_register_command("help <string>", fn_factory(&cli_print_help),
		"Prints a list of all registered commands matching <string>");
	// A template has a fixed number of words, so each comment length needs its own: "# <string>",
	// then "# <string> <string>", up to 15 words after the sign. cli_run_script drops such lines
	// itself, so these entries serve input that reaches a session another way.
	std::string comment = "#";
	for (int k = 1; k <= 15; ++k)
	{
		comment += " <string>";
		CLI_register_command(comment, fn_factory(&cli_ignore));
	}
}
