// The scripted-run harness: its verdict from standard output, and a run of a stand-in program
// that shows the copy, its folder, options and environment, the time limit and the kept files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "kit/temp_dir.h"
#include "kit/ui_script_run.h"

namespace {

// Each case is one whole standard output with the counts it must give. A missing end marker counts
// as a failure of its own, so a run that stops early cannot pass on its successful checks alone.
TEST(UiScriptOutput, VerdictFromStandardOutput)
{
	const std::string end = "UI_SCRIPT_END";
	struct
	{
		const char* name;
		std::string out;
		int passed, failed;
		bool ok;
	} cases[] = {
		{"passes", "Executing:     expect text \"A\"\nTest succeeded: found A\nTest succeeded: found B\n"
				   "Executing:     echo UI_SCRIPT_END\nUI_SCRIPT_END\n",
			2, 0, true},
		{"failed checks, one line each",
			"Test succeeded: found A\nTest failed: expected X, but found Y\nTest failed: In file 's.txt', line 4\n"
			"Test failed: during \"step\", expected Z, but found W after 2.0 seconds.\nUI_SCRIPT_END\n",
			1, 2, false},
		// The echo command's own line holds the marker too: that is no end.
		{"no end marker", "Test succeeded: found A\nExecuting:     echo UI_SCRIPT_END\n", 1, 1, false},
		{"marker inside a line", "xUI_SCRIPT_END\n", 0, 1, false},
		{"refused line", "E/SYS: +----\nCouldn't parse the line:\nbogus words\n\nUI_SCRIPT_END\n", 0, 1, false},
		{"validation message", "Validation Error: [ VUID-x ]\nUI_SCRIPT_END\r\n", 0, 1, false},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		const skv_test::ui_script_outcome o = skv_test::ui_script_read_output(c.out, end);
		EXPECT_EQ(o.passed, c.passed);
		EXPECT_EQ(o.failed, c.failed);
		EXPECT_EQ(o.ok(), c.ok);
		// Every counted failure must bring exactly one message, or the report would hide some of
		// them.
		EXPECT_EQ((int)o.failures.size(), c.failed);
		EXPECT_EQ(o.summary(), std::to_string(c.passed) + " passed, " + std::to_string(c.failed) + " failed");
	}
	// This output lacks the end marker too, so there are two failures; the refused line comes
	// first because the marker is judged after the last line.
	EXPECT_EQ(skv_test::ui_script_read_output("Couldn't parse the line:\nbogus words\n", end).failures[0],
		"the script was refused at: bogus words");
}

// A shell script in place of the installer: it prints what it was given and writes a picture.
const char* k_stand_in = R"sh(#!/bin/sh
echo "cwd=$(pwd)"
echo "home=$HOME lang=$LANG extra=$UI_RUN_EXTRA"
echo "args=$*"
printf 'PNG' > shot.png
printf 'log line\n' > "$HOME/Desktop/Skyvane Installer Log.txt"
case "$*" in
*--slow*) sleep 60 ;;
*--fail*) echo "Test failed: expected the screen, but found nothing" ;;
*) echo "Test succeeded: found the screen" ;;
esac
echo END_MARK
)sh";

class UiScriptRun : public ::testing::Test
{
protected:
	void SetUp() override
	{
		stand_in.write("fake-installer", k_stand_in);
		// The file is written as plain data; without the execute bit the copy could not be
		// spawned.
		chmod((stand_in / "fake-installer").c_str(), 0755);
		// Names a folder that does not exist yet, so a kept run also has to create its root.
		setenv("SKV_UI_SCRIPT_KEEP", (kept / "kept").c_str(), 1);
	}
	void TearDown() override { unsetenv("SKV_UI_SCRIPT_KEEP"); }

	skv_test::ui_script_options options(const std::vector<std::string>& args)
	{
		skv_test::ui_script_options o;
		o.name = "stand-in";
		o.installer = stand_in / "fake-installer";
		o.script = "I\n1000 Version\nCLI_SCRIPT\necho END_MARK\nquit\n";
		o.end_marker = "END_MARK";
		o.args = args;
		// UI_RUN_EXTRA shows that added variables arrive, and LANG repeats a name that the harness
		// sets itself.
		o.env = {"UI_RUN_EXTRA=yes", "LANG=en_US.UTF-8"};
		o.time_limit = std::chrono::seconds(20);
		return o;
	}

	skv_test::temp_dir stand_in;
	skv_test::temp_dir kept;
};

TEST_F(UiScriptRun, PassingRunOfTheCopyInItsFolder)
{
	skv_test::ui_script_run run(options({"--extra"}));
	const skv_test::ui_script_outcome o = run.run();
	EXPECT_TRUE(o.ok()) << o.report();
	EXPECT_EQ(o.summary(), "1 passed, 0 failed");
	EXPECT_EQ(run.exit_status(), 0);
	// Only a run that was not ok is kept, so the path stays empty here.
	EXPECT_EQ(run.kept_folder(), "");
	const std::string out = run.standard_output();
	EXPECT_NE(out.find("cwd=" + run.program_folder() + "\n"), std::string::npos) << out;
	EXPECT_NE(out.find("home=" + run.home() + " lang=en_US.UTF-8 extra=yes\n"), std::string::npos) << out;
	// The whole argument line is compared, order included: the harness's own options first, the
	// test's "--extra" last.
	EXPECT_NE(out.find("args=--lang=en --force_run --ui_script=" + run.path("script.txt") +
						  " --web_server_port=" + std::to_string(run.web_server_port()) + " --extra\n"),
		std::string::npos)
		<< out;
	EXPECT_GT(run.web_server_port(), 0);
	EXPECT_EQ(run.read("script.txt"), "I\n1000 Version\nCLI_SCRIPT\necho END_MARK\nquit\n");
	EXPECT_TRUE(std::filesystem::exists(run.program_folder() + "/shot.png"));
	EXPECT_EQ(run.log(), "log line\n");
}

// With "--fail" the program still prints the marker and exits with 0, so the failed check is the
// only failure. With "--slow" it is killed during its 60 second sleep, before the marker, which
// gives two: the missing marker and the time limit.
TEST_F(UiScriptRun, FailedAndTimedOutRunsAreKept)
{
	struct
	{
		const char* arg;
		int failed;
		std::string failure;
	} cases[] = {
		{"--fail", 1, "Test failed: expected the screen, but found nothing"},
		{"--slow", 2, "still running after 1 seconds; ended"},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.arg);
		skv_test::ui_script_options o = options({c.arg});
		o.time_limit = std::chrono::seconds(1);
		skv_test::ui_script_run run(o);
		const skv_test::ui_script_outcome outcome = run.run();
		EXPECT_FALSE(outcome.ok());
		EXPECT_EQ(outcome.failed, c.failed) << outcome.report();
		EXPECT_NE(std::find(outcome.failures.begin(), outcome.failures.end(), c.failure), outcome.failures.end())
			<< outcome.report();
		// The checks below need a real path, so the test stops here without one.
		ASSERT_FALSE(run.kept_folder().empty());
		const std::filesystem::path k = run.kept_folder();
		EXPECT_EQ(k.parent_path(), std::filesystem::path(kept / "kept"));
		// The log is found on the scratch desktop but kept at the top level, while the picture
		// keeps its place below "pictures": program/shot.png becomes pictures/program/shot.png.
		for (const char* f : {"stdout.txt", "stderr.txt", "script.txt", "Skyvane Installer Log.txt",
				 "pictures/program/shot.png"})
			EXPECT_TRUE(std::filesystem::exists(k / f)) << f;
	}
}

} // namespace
