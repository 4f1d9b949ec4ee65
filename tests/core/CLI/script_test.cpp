/*
 * Runs whole scripts and single lines through the console and checks what they leave behind. The
 * fixture starts the console and adds two commands: one records the file, line and label in force
 * when it runs, the other reports a failed check. Tests write a script into a temporary folder,
 * queue it and serve frames until the session is idle, then compare the records, the printed text
 * and the alerts. Cases that end the program run in a child process and are judged by exit code
 * and standard error. Current test, label and source position are globals, so they reflect the
 * command run last.
 */
#include "cli_test_util.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <unistd.h>

#include "core/CLI/CLI_builtins.h"
#include "core/CLI/CLI_framework.h"
#include "core/CLI/CLI_session.h"
#include "core/CLI/CLI_testing.h"
#include "core/files/FILE_ops.h"
#include "core/thread/UTL_continuation.h"
#include "core/types/hl_string.h"
#include "core/ui/app_quit.h"
#include "core/ui/qtim.h"
#include "kit/capture_window.h"
#include "kit/frame_loop.h"
#include "kit/temp_dir.h"

namespace {

using words_t = std::vector<std::string>;
using command_fn = std::function<void(CLI_output_pipe*, const words_t&)>;

// Keeps everything printed, the start line of every command included.
struct record_pipe : CLI_output_pipe
{
	// Returns the length of the formatted text; the other three overrides do nothing, so text
	// holds printed output alone.
	int vprint(const char* format, va_list args) override
	{
		std::string s = stl_vprintf(format, args);
		text += s;
		return (int)s.size();
	}
	void replace_line(const char*, const char*) override {}
	void ding() override {}
	void flush() override {}
	std::string text;
};

const std::string k_header = "I\n1000 Version\nCLI_SCRIPT\n";

class CLIScript : public cli_test::Console
{
protected:
	void SetUp() override
	{
		cli_test::Console::SetUp();
		start_console();
	}
	// Kept apart from SetUp because a kill empties the command table, and a test that restarts the
	// console needs both commands again.
	void start_console()
	{
		CLI_init();
		// The globals are read when the command runs, not when it is queued, so each record shows
		// the position the session had set for that line.
		CLI_register_command("probe <string>", new CLI_callable_command_factory<command_fn>([this](CLI_output_pipe*,
																								const words_t& w) {
			probes.push_back(w[1] + "@" + g_current_test_src_file + ":" + std::to_string(g_current_test_src_line) +
				" [" + s_current_label + "]");
		}));
		CLI_register_command("fail_check", new CLI_callable_command_factory<command_fn>(
											   [](CLI_output_pipe* pipe, const words_t& w) {
												   CLI_report_test_result(pipe, w, "A/B", "C", false, 0.0);
											   }));
	}
	// Serves the console until the script session has run everything.
	void run_scripts()
	{
		// The frame limit turns a script that never finishes into a failure below instead of a
		// hang.
		for (int i = 0; i < 200 && s_script_session && s_script_session->busy(); ++i)
			CLI_per_frame();
		ASSERT_TRUE(s_script_session && !s_script_session->busy());
	}

	skv_test::temp_dir dir;
	std::vector<std::string> probes;
};

// A separate name ending in DeathTest, which GoogleTest runs ahead of the other suites.
class CLIScriptDeathTest : public CLIScript
{
};

TEST_F(CLIScript, LinesKeepTheirNumbersFilesAndScriptOrder)
{
	dir.write("one.txt", k_header +
							 "probe a\n"
							 "# comment\n"
							 "   \n"
							 "\t\n"
							 "probe b\n"
							 "_line_ 100\n"
							 "probe c\n"
							 "_file_ a.txt\n"
							 "probe d\n");
	// CR LF line ends and blanks around the command must not end up in its words.
	dir.write("two.txt", "I\r\n1000 Version\r\nCLI_SCRIPT\r\n  probe e  \r\n");
	const std::string one = dir / "one.txt", two = dir / "two.txt";

	testing::internal::CaptureStdout();
	// "&&" separates the scripts, which run in the order given.
	CLI_run_automated_tests(one + "&&" + two);
	run_scripts();
	const std::string out = testing::internal::GetCapturedStdout();

	EXPECT_EQ(probes, (std::vector<std::string>{"a@" + one + ":4 [" + one + "]", "b@" + one + ":8 [" + one + "]",
						  "c@" + one + ":100 [" + one + "]", "d@a.txt:102 [" + one + "]",
						  "e@" + two + ":4 [" + two + "]"}));
	size_t q1 = out.find("\n\nQueueing script " + one + "\n\n"), q2 = out.find("\n\nQueueing script " + two + "\n\n");
	ASSERT_NE(q1, std::string::npos);
	ASSERT_NE(q2, std::string::npos);
	EXPECT_LT(q1, q2);
	// Each script is preceded by a label command with its own path, which is where the label in
	// the records comes from.
	EXPECT_NE(out.find("Executing:     label " + one + "\n"), std::string::npos);
}

TEST_F(CLIScript, FileOutputSendsResultsNextToTheScript)
{
	dir.write("my script.txt", k_header + "echo into_results\n");
	CLI_file_output pipe;
	testing::internal::CaptureStdout();
	cli_run_script(&pipe, {"script", dir / "my script.txt"});
	run_scripts();
	// The captured text is dropped; ending the capture restores standard output for later tests.
	testing::internal::GetCapturedStdout();
	EXPECT_NE(dir.read("my script.txt.results").find("into_results\r\n"), std::string::npos);

	record_pipe plain;
	cli_set_output_file(&plain, {"set_output_file", "x"});
	EXPECT_EQ(plain.text, "ERROR: Tried to set an output file, but this session doesn't support file output.\n");
}

TEST_F(CLIScript, FailedCheckSkipsToTheNextTestBlockUnlessAsked)
{
	dir.write("s.txt", k_header +
						   "test one\n"
						   "fail_check\n"
						   "probe skipped\n"
						   "end\n"
						   "probe after\n");
	struct
	{
		bool dont_skip;
		std::vector<std::string> probes;
	} cases[] = {{false, {"after"}}, {true, {"skipped", "after"}}};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.dont_skip);
		// Each case needs a fresh console and script session. The options are replaced as a whole,
		// so both calls repeat "--testing", without which CLI_init is refused.
		CLI_kill();
		CLI_scripts_kill();
		if (c.dont_skip)
			cli_test::set_options({"--testing", "--dont_skip_tests"});
		else
			cli_test::set_options({"--testing"});
		probes.clear();
		alerts.clear();
		start_console();

		record_pipe pipe;
		cli_run_script(&pipe, {"script", dir / "s.txt"});
		run_scripts();

		std::vector<std::string> names;
		// Keeps the probe's argument and cuts off the position and label after "@".
		for (const std::string& p : probes)
			names.push_back(p.substr(0, p.find('@')));
		EXPECT_EQ(names, c.probes);
		EXPECT_NE(pipe.text.find("fail_check\nTest failed: expected A/B, but found C\n"
								 "Test failed: In file '" +
								 (dir / "s.txt") + "', line 5\n"),
			std::string::npos);
		// A screenshot is queued only when the rest of the block is skipped, and its name loses
		// the slash of "A/B".
		EXPECT_EQ(pipe.text.find("Executing:     screenshot Expected AB\n") != std::string::npos, !c.dont_skip);
		ASSERT_EQ(alerts.size(), 1u);
		EXPECT_EQ(alerts[0].text[0], "Test failed!");
		EXPECT_EQ(alerts[0].text[1], "Expected A/B");
		EXPECT_EQ(alerts[0].text[3], "In test: one");
		EXPECT_EQ(alerts[0].mode, 1);
	}
}

TEST_F(CLIScriptDeathTest, BadLineEndsTheRunWithABoxAndAlert)
{
	// This style starts the test anew in the child process, so SetUp and the writing of the script
	// happen there as well.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	dir.write("bad.txt", k_header + "probe fine\n_file_ a.txt\nbogus words\nprobe never\n");
	EXPECT_EXIT(
		{
			dup2(2, 1); // the box goes to standard output
			MACIBM_set_alert_sink([](const MACIBM_alert_record& r) {
				// EXPECT_EXIT matches standard error only, so the alert's mode and texts are
				// written there.
				std::fprintf(stderr, "ALERT %d: %s|%s|%s|%s\n", r.mode, r.text[0].c_str(), r.text[1].c_str(),
					r.text[2].c_str(), r.text[3].c_str());
			});
			CLI_run_automated_tests(dir / "bad.txt");
		},
		testing::ExitedWithCode(1),
		"Command not found: 'bogus words'.\n\n\n\n\\+-{79}\nCouldn't parse the line:\nbogus words\n\n"
		"From the file [^\n]*bad.txt\n\\(Originally line 6 in file a.txt\nCheck your syntax & try again\n\\+-{79}\n\n"
		"ALERT 4: Couldn't parse the line:\\|bogus words\\|From the file [^\n]*bad.txt\\|Check your syntax & try again");
}

TEST_F(CLIScriptDeathTest, MissingScriptIsRefused)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The _exit(3) is reached only if the command returns, and its status then fails the expected
	// 1.
	EXPECT_EXIT(
		{
			MACIBM_set_alert_sink([](const MACIBM_alert_record& r) {
				std::fprintf(stderr, "ALERT %d: %s|%s\n", r.mode, r.text[0].c_str(), r.text[1].c_str());
			});
			cli_run_script(new record_pipe, {"script", dir / "missing.txt"});
			_exit(3);
		},
		testing::ExitedWithCode(1), "ALERT 4: ERROR: unable to read command line script.\\|[^\n]*missing.txt");
}

// A NUL ends the line that holds it; the script goes on after it.
TEST_F(CLIScript, NulByteEndsItsLine)
{
	// The explicit length of 16 is needed because a plain literal would stop at the NUL: 7
	// characters, the NUL, 7 more and the newline.
	dir.write("nul.txt", k_header + std::string("probe x\0probe y\n", 16));
	const std::string path = dir / "nul.txt";
	record_pipe pipe;
	cli_run_script(&pipe, {"script", path});
	run_scripts();
	EXPECT_EQ(probes, (std::vector<std::string>{"x@" + path + ":4 [" + path + "]", "y@" + path + ":5 [" + path + "]"}));
}

// A header that does not fit is not acted upon: the body is read from where the header reader
// stopped, which for a file without a header is after its first line.
TEST_F(CLIScript, BodyIsReadWhereTheHeaderReaderStopped)
{
	dir.write("plain.txt", "probe one\nprobe two\n");
	const std::string path = dir / "plain.txt";
	record_pipe pipe;
	cli_run_script(&pipe, {"script", path});
	run_scripts();
	EXPECT_EQ(probes, (std::vector<std::string>{"two@" + path + ":2 [" + path + "]"}));
}

TEST_F(CLIScript, HelpListsEveryCommandSortedWithoutComments)
{
	record_pipe all, waits;
	cli_print_help(&all, {"help"});
	cli_print_help(&waits, {"help", "wait"});
	std::vector<std::string> lines = str_split_lines(all.text);
	ASSERT_FALSE(lines.empty());
	EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));
	// The comment command "# <string>" is registered but left out of the listing.
	EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find('#') != l.npos; }), 0);
	// The key table has 13 names, and each gives two commands, one plain and one with a repeat
	// count.
	EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("press ", 0) == 0; }),
		26);
	for (const char* expected : {"echo <string>  - UNDOCUMENTED",
			 "mash keyboard - Simulates typing a random string of ASCII characters, between 4 and 50 characters long "
			 "(inclusive)",
			 "press backspace - Simulates pressing the backspace key/shortcut",
			 "press up <int> - Simulates pressing the up key/shortcut a number of times",
			 "wait <float:seconds> sim_time - Wait a number of seconds of sim-time"})
		EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;

	std::vector<std::string> wait_lines = str_split_lines(waits.text);
	EXPECT_EQ(wait_lines.size(), 6u);
	for (const std::string& l : wait_lines)
		EXPECT_NE(l.find("wait"), std::string::npos);
	record_pipe empty_filter;
	cli_print_help(&empty_filter, {"help", ""});
	// An empty filter word hides nothing.
	EXPECT_EQ(empty_filter.text, all.text);

	// The UI commands sit between the built-ins and the test-setup commands, the key
	// commands just before the dumps.
	std::vector<std::string> t;
	for (const CLI_registered_command& c : CLI_get_registered_commands())
		t.push_back(join_strings(c.words.begin(), c.words.end(), " "));
	// Gives the list size for a missing template, so a misspelt name shifts the comparisons below.
	auto at = [&](const char* s) { return std::find(t.begin(), t.end(), s) - t.begin(); };
	EXPECT_LT(at("timing on"), at("wait ui <string>"));
	EXPECT_EQ(at("press backspace"), at("pop_out <string>") + 1);
	EXPECT_EQ(at("dump text_boxes"), at("press up <int>") + 1);
	EXPECT_LT(at("dump buttons"), at("video_recording start"));
	// Puts exactly fourteen commands between the comment command and "mempool state"; adding one
	// there changes this number.
	EXPECT_EQ(at("# <string>") + 14, at("mempool state") - 1);
}

TEST_F(CLIScript, TestBlocksAndMovieChecks)
{
	// A main window to record, and a working folder of the test's own for the movie file.
	skv_test::frame_loop loop(2, 0);
	skv_test::capture_window window(320, 200);
	// The working folder belongs to the whole process, so it is saved here and restored at the end
	// of the test.
	char cwd[4096];
	ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
	ASSERT_EQ(chdir(dir.path().c_str()), 0);
	record_pipe pipe;
	CLI_session session(&pipe);
	auto run = [&](const char* line) {
		ASSERT_TRUE(session.input_line(line, "t.txt", 9)) << line;
		for (int i = 0; i < 5 && session.busy(); ++i)
			CLI_per_frame();
	};
	run("test A");
	run("subtest B");
	run("label L");
	EXPECT_EQ(s_current_label, "L");
	run("end");
	// The first "end" closes the subtest and clears the label; the test itself stays open until
	// the second.
	EXPECT_EQ(g_current_test, "A");
	EXPECT_EQ(g_current_subtest, "");
	EXPECT_EQ(s_current_label, "");
	run("end");
	EXPECT_EQ(g_current_test, "");

	run("video_recording start clip");
	EXPECT_TRUE(qtim.is_recording_movie());
	EXPECT_EQ(qtim.movie_name(), "clip");
	pipe.text.clear();
	// The movie is still running, so a second start counts as a failed check and raises an alert.
	run("video_recording start");
	EXPECT_EQ(pipe.text, "Executing:     video_recording start\nvideo_recording start\n"
						 "Test failed: expected No movie recording, but found movie recording already running\n"
						 "Test failed: In file 't.txt', line 9\n");
	EXPECT_EQ(alerts.size(), 1u);
	pipe.text.clear();
	run("end");
	// "end" reports the running movie but does not stop it, so the stop below still has a
	// recording to finish.
	EXPECT_EQ(pipe.text, "Executing:     end\n"
						 "Test failed: Movie was not stopped at the end of the test in file 't.txt', line 9\n");
	run("video_recording stop");
	EXPECT_FALSE(qtim.is_recording_movie());
	EXPECT_TRUE(file_exists("clip.avi"));
	pipe.text.clear();
	run("video_recording stop");
	// Stopping when nothing records prints a notice, without the "Test failed" text and without a
	// newline.
	EXPECT_EQ(pipe.text, "Executing:     video_recording stop\nMovie recording not running, ignoring stop command");
	EXPECT_EQ(chdir(cwd), 0);
}

// The stop command finishes in the frame it runs, once the recorder is done: this recorder ends
// from a main-thread run-loop entry, which only the command's own wait runs.
TEST_F(CLIScript, StopWaitsForTheRecorderWithinItsFrame)
{
	skv_test::frame_loop loop(2, 0);
	// Static, so the lambdas below can use it without a capture. It is assigned separately because
	// an initializer would run only once in a repeated test.
	static bool s_recording;
	s_recording = true;
	CLI_framework_services fake;
	fake.is_recording_movie = [] { return s_recording; };
	// The flag falls only when the queued entry runs, not when the stop is requested, so a command
	// that did not wait would leave it true.
	fake.stop_movie = [] { UTL_run_continuation(ctx_main_runloop, [] { s_recording = false; }); };
	const CLI_framework_services saved = CLI_set_framework_services(fake);
	record_pipe pipe;
	CLI_session session(&pipe);
	EXPECT_TRUE(session.input_line("video_recording stop", "t.txt", 3));
	CLI_per_frame();
	EXPECT_FALSE(s_recording);
	EXPECT_FALSE(session.busy());
	EXPECT_EQ(pipe.text, "Executing:     video_recording stop\n");
	// The services are shared by the whole program, so the real ones go back before the next test.
	CLI_set_framework_services(saved);
}

TEST_F(CLIScriptDeathTest, QuitAsksTheMainLoopToEnd)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The exit code carries the answer out of the child: 7 when the quit command has marked the
	// program as done, 1 when it has not.
	EXPECT_EXIT(
		{
			record_pipe pipe;
			CLI_session session(&pipe);
			session.input_line("quit", "", 0);
			CLI_per_frame();
			_exit(WIN_is_app_done() ? 7 : 1);
		},
		testing::ExitedWithCode(7), "");
}

} // namespace
