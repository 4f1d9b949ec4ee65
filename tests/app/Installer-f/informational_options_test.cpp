/*
 * Starts the built installer as a child process with options that print something and quit, and
 * compares its standard output and exit status with the expected text. The output travels through
 * a pipe that the parent drains before it waits for the child. The expected usage text and build
 * hash come from the code linked into this test, so those cases show that the program prints them
 * unchanged. Further tests call that code directly to check the text and the version strings
 * themselves.
 */
#include "app/Installer-f/app_info.h"
#include "core/types/UTL_cmdline.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

extern char** environ;

namespace {

struct run_result
{
	// Stays -1 when the pipe or the spawn fails, so a program that never ran cannot pass for one
	// that exited with 0.
	int status = -1;
	std::string out;
};

// Runs the built installer with the arguments and collects its standard output.
run_result run_installer(const std::vector<std::string>& args)
{
	run_result r;
	int fds[2];
	if (pipe(fds) != 0)
		return r;
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
	posix_spawn_file_actions_addclose(&actions, fds[0]);
	// The array borrows the characters of the arguments, which outlive the spawn call; the casts
	// only satisfy its non-const signature.
	std::vector<char*> argv{const_cast<char*>(SKV_INSTALLER_EXE)};
	for (const std::string& a : args)
		argv.push_back(const_cast<char*>(a.c_str()));
	argv.push_back(nullptr);
	pid_t pid = 0;
	int rc = posix_spawn(&pid, SKV_INSTALLER_EXE, &actions, nullptr, argv.data(), environ);
	posix_spawn_file_actions_destroy(&actions);
	// The parent's write end must be closed before the loop below: while it is open, read never
	// reports the end of the output and the test hangs.
	close(fds[1]);
	if (rc == 0)
	{
		char buf[4096];
		ssize_t n;
		// Read to the end before waitpid, since a child with more output than the pipe holds would
		// block in its write and never exit.
		while ((n = read(fds[0], buf, sizeof(buf))) > 0)
			r.out.append(buf, static_cast<size_t>(n));
		int status = 0;
		waitpid(pid, &status, 0);
		// A death by signal becomes 128 plus its number, so SIGSEGV (11) gives 139 and not a clean
		// 0.
		r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	}
	close(fds[0]);
	return r;
}

const std::string k_fps =
	"FRAMERATE TEST\n"
	"A stationary framerate test is not meaningful. Therefore, an fps test must\n"
	"be done while using a replay file.\n"
	"Specify a replay the --load_smo=X option, where X is usually a file in\n"
	"Output/replays/ or Output/movies/\n";

} // namespace

TEST(InformationalOptions, PrintExactTextAndExitZero)
{
	const std::string usage = std::string(UTL_cmdline::usage_text()) + "\n";
	const std::string hash = app_info::instance().build_hash + "\n";
	struct Case { std::vector<std::string> args; std::string out; } cases[] = {
		{{"--version"}, "Skyvane Installer 5.3.0-b1\n"},
		{{"--version_semantic"}, "5.3.0-b1\n"},
		{{"--version_numeric"}, "53000\n"},
		{{"--version_sha"}, hash},
		{{"--help"}, usage},
		{{"-h"}, usage},
		{{"--help", "--version"}, "Skyvane Installer 5.3.0-b1\n"},  // the order of the checks decides
		{{"--version_numeric", "--version_semantic"}, "5.3.0-b1\n"},
		{{"--fps_test=2"}, k_fps},
		{{"--fps_test", "--load_smo=replay.smo", "--help"}, usage},
		{{"--cmnds"}, "sim/\n"},
		{{"--cmnds=sim/"}, "none/\noperation/\n"},
		{{"--cmnds=sim/operation/"},
			"make_current_aircraft_icons\nmake_missing_icons\nmake_single_icon\nquit\nscreenshot\nshow_menu\n"},
		{{"--cmnds=nothing/"}, ""},
	};
	for (const Case& c : cases)
	{
		std::string label;
		for (const std::string& a : c.args)
			label += a + " ";
		run_result r = run_installer(c.args);
		EXPECT_EQ(r.status, 0) << label;
		EXPECT_EQ(r.out, c.out) << label;
	}
}

TEST(InformationalOptions, CommandListWithDescriptions)
{
	run_result r = run_installer({"--cmnds=all"});
	EXPECT_EQ(r.status, 0);
	std::string expect;
	// The name is padded to 50 columns: 13 characters take 37 spaces, and the 18 of the next one
	// take 32.
	expect += std::string("sim/none/none") + std::string(50 - 13, ' ') + " Do nothing.\n";
	expect += std::string("sim/operation/quit") + std::string(50 - 18, ' ') + " Quit Skyvane.\n";
	EXPECT_EQ(r.out.substr(0, expect.size()), expect);
	// One line for each command: the one under sim/none/ and the six under sim/operation/.
	EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 7);
}

TEST(InformationalOptions, UsageTextShape)
{
	std::string usage = UTL_cmdline::usage_text();
	EXPECT_EQ(usage.rfind("Usage: Skyvane [options...]\n\nSkyvane can take a number of command-line flags", 0), 0u);
	size_t last = 0;
	for (const char* entry : {"\n--help\n\tPrints this message listing all command-line options, then quits.\n",
		     "\n-h\n\tPrints this message listing all command-line options, then quits.\n", "\n--missing_strings\n",
		     "\nOPTIONS TO AUTO-CONFIGURE SKYVANE\n", "\n--force_run\n", "\nWINDOWING OPTIONS\n", "\n--time_seed=<number>\n",
		     "\nFRAMERATE TEST\n", "\n--fps_test=n\n", "\n--qa_script=<file>\n"})
	{
		// The newlines around an entry pin it to whole lines, so "-h" is not found inside
		// "--help".
		size_t at = usage.find(entry);
		ASSERT_NE(at, std::string::npos) << entry;
		EXPECT_GT(at, last) << entry;
		last = at;
	}
}

TEST(AppInfo, VersionStrings)
{
	const app_info& info = app_info::instance();
	EXPECT_EQ(&info, &app_info::instance());
	ASSERT_EQ(info.build_hash.size(), 40u);
	EXPECT_EQ(info.build_hash.find_first_not_of("0123456789abcdef"), std::string::npos);
	EXPECT_EQ(info.version_string_reported(0), "Skyvane Installer 5.3.0-b1 (" + info.build_hash + ")");
	EXPECT_EQ(info.version_string_reported(2), "Skyvane Installer 5.3.0-b1");
	EXPECT_EQ(info.get_http_user_agent_product_string(), "Skyvane Installer/12.4.0-r1");
	EXPECT_TRUE(info.system_folder.empty());
}

TEST(AppInfo, UserAgentFromManyThreadsAndFolderLayout)
{
	// A fresh record, made by whichever thread asks first.
	app_info::release_instance();
	std::vector<std::thread> threads;
	// Sized before the threads start, so each one writes its own slot without a lock and nothing
	// reallocates.
	std::vector<const std::string*> seen(8, nullptr);
	for (size_t i = 0; i < seen.size(); ++i)
		threads.emplace_back([&seen, i] { seen[i] = &app_info::instance().get_http_user_agent_product_string(); });
	for (std::thread& t : threads)
		t.join();
	for (const std::string* s : seen)
	{
		// Compares addresses, not text: all threads must get the same string object.
		EXPECT_EQ(s, seen[0]);
		EXPECT_EQ(*s, "Skyvane Installer/12.4.0-r1");
	}

	const std::vector<std::string> layout = {"Aircraft/", "Weapons/", "Output/", "Output/screenshots/", "Custom Data/",
		"RESOURCE:", "RESOURCE:", "RESOURCE:", "Resources/sounds/", "Resources/default data/",
		"Resources/joystick configs/", "Resources/keyboard presets/", "Output/situations/", "Output/replays/",
		"Output/FDR files/", "Output/FMS plans/", "Output/logbooks/", "Output/preferences/", "Output/shadercache/",
		"Output/diagnostic reports/", "Output/store/", "Output/Log Archive/", "Output/interactions/"};
	EXPECT_EQ(app_info::instance().folder_layout, layout);
}
