// Starting and stopping the real installer: many starts in a row that quit at the first menu or
// before it, SIGTERM at different moments ending the program and everything it started, and a
// start without an X display ending with the plain error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "installer_script_util.h"
#include "kit/environment.h"
#include "kit/http_server.h"
#include "kit/install_release.h"
#include "kit/ui_script_run.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// Starts that wait for the first menu and quit at once; each is a fresh run in an empty home.
constexpr int k_menu_quit_starts = 20;
// After every this many of them, one more start quits before the menu is up.
constexpr int k_early_quit_interval = 7;
// How long a program asked to end by SIGTERM may take to be gone with all it started.
constexpr auto k_signal_patience = 5s;

const std::string k_first_menu_text = "Install a Free Demo of Skyvane";
const std::string k_clean_exit_line = "Clean exit from threads.\n";

bool ends_with(const std::string& text, const std::string& end)
{
	return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A run against services, with a short time limit: start-up is all these runs are about.
skv_test::ui_script_options start_stop_options(const std::string& name, const std::string& body,
	const skv_test::http_test_server& services)
{
	skv_test::ui_script_options o = installer_script::options(name, body, services.base_url());
	o.time_limit = 180s;
	return o;
}

// Waits while the run lives until ready() holds; false when the run ended first.
bool wait_until(skv_test::ui_script_run& run, const std::function<bool()>& ready)
{
	const auto until = std::chrono::steady_clock::now() + 150s;
	while (std::chrono::steady_clock::now() < until && !run.group_members().empty())
	{
		if (ready())
			return true;
		std::this_thread::sleep_for(50ms);
	}
	return false;
}

// An X server of the test's own that runs as X servers do by default: it resets whenever its
// last client leaves, so a program that is its only client meets the reset its own short
// connections cause.
class resetting_display
{
public:
	resetting_display()
	{
		for (m_number = 150; m_number < 400; ++m_number)
			if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(m_number)) &&
				!std::filesystem::exists("/tmp/.X" + std::to_string(m_number) + "-lock"))
				break;
		const std::string name = ":" + std::to_string(m_number);
		const char* argv[] = {"Xvfb", name.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", nullptr};
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
		posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
		if (posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ) != 0)
			m_pid = -1;
		posix_spawn_file_actions_destroy(&actions);
		for (int i = 0; i < 100 && m_pid > 0 && !ready(); ++i)
			std::this_thread::sleep_for(100ms);
	}
	~resetting_display()
	{
		if (m_pid > 0)
		{
			kill(m_pid, SIGTERM);
			waitpid(m_pid, nullptr, 0);
		}
	}
	resetting_display(const resetting_display&) = delete;
	resetting_display& operator=(const resetting_display&) = delete;

	bool ready() const { return std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(m_number)); }
	std::string name() const { return ":" + std::to_string(m_number); }

private:
	int m_number = 0;
	pid_t m_pid = -1;
};

// The real binary started again and again, each time in an empty home, as the only client of a
// display that resets: every start ends with status 0 and the log's clean-exit line, whether it
// quits at its first menu (which it must have shown) or before the menu is up.
TEST(X11StartAndQuit, EveryStartEndsWithTheCleanExit)
{
	SKV_NEED_DISPLAY();
	const resetting_display display;
	ASSERT_TRUE(display.ready()) << "Xvfb did not start";
	// Every lookup is answered at once ("not found"), so no start waits on the network.
	skv_test::http_test_server services;
	std::string failures;
	int runs = 0, failed_runs = 0;
	for (int menu_quits = 0; menu_quits < k_menu_quit_starts;)
	{
		const bool early = runs % (k_early_quit_interval + 1) == k_early_quit_interval;
		menu_quits += early ? 0 : 1;
		++runs;
		const std::string body = early ? "echo UI_SCRIPT_END\nquit\n"
									   : "wait text \"" + k_first_menu_text + "\" 60\nexpect text \"" +
				k_first_menu_text + "\" visible\necho UI_SCRIPT_END\nquit\n";
		skv_test::ui_script_options o =
			start_stop_options("start-quit-" + std::to_string(runs), body, services);
		// One worker of each kind keeps the many starts cheap; validation stays on as in every run.
		o.args.push_back("--num_workers=1");
		o.env.push_back("DISPLAY=" + display.name());
		skv_test::ui_script_run run(o);
		const skv_test::ui_script_outcome outcome = run.run();
		// A run that ends with any status but 0 fails its outcome.
		std::string why;
		if (!outcome.ok())
			why += outcome.report();
		if (!early && outcome.passed != 1)
			why += "the first menu was not shown\n";
		if (!ends_with(run.log(), k_clean_exit_line))
			why += "the log does not end with the clean exit\n";
		if (!why.empty())
		{
			++failed_runs;
			failures += "run " + std::to_string(runs) + (early ? " (quit before the menu)" : "") + ", kept in " +
				run.kept_folder() + ":\n" + why;
		}
	}
	EXPECT_EQ(failed_runs, 0) << failed_runs << " of " << runs << " runs failed\n" << failures;
}

// SIGTERM at different moments ends the program within a few seconds, and nothing it started
// stays behind: at the first menu through the orderly shutdown, elsewhere (start-up, the plain
// box of "--force_run", which another process shows) at once.
TEST(X11QuitSignal, SigtermEndsTheProgramAndAllItStarted)
{
	SKV_NEED_DISPLAY();
	skv_test::http_test_server services;
	skv_test::install_release rel = installer_script::smallest_release();
	rel.serve(services);
	// The install stays in its download until the server stops.
	const std::string held = rel.package_url_path(*rel.find("Resources/a.dat"));
	services.stall(held, 600s);

	const std::string to_menu = "wait text \"" + k_first_menu_text + "\" 60\n";
	struct moment
	{
		const char* name;
		bool scripted;
		std::string body;
		std::function<bool(skv_test::ui_script_run&)> reached;
		bool orderly; // the main loop runs: the orderly shutdown ends it
	} moments[] = {
		{"during start-up", true, to_menu + "wait 120\n",
			[](skv_test::ui_script_run& run) { return run.log().find("CPU count        : ") != std::string::npos; },
			false},
		{"with the force-run box shown", false, "",
			[](skv_test::ui_script_run& run) {
				// The box's own process has been started once the warning is logged.
				return run.log().find("MACIBM_alert: You have used the force-run command inline option") !=
					std::string::npos &&
					run.group_members().size() >= 2;
			},
			false},
		{"at the first menu", true, to_menu + "echo AT_MENU\nwait 120\n",
			[](skv_test::ui_script_run& run) { return run.standard_output().find("\nAT_MENU\n") != std::string::npos; },
			true},
		{"during an install", true, to_menu + installer_script::k_demo_from_menu,
			[&](skv_test::ui_script_run&) { return services.hits(held) > 0; }, false},
	};
	for (const moment& m : moments)
	{
		SCOPED_TRACE(m.name);
		skv_test::ui_script_options o = start_stop_options("sigterm", m.body, services);
		o.scripted = m.scripted;
		skv_test::ui_script_run run(o);
		ASSERT_TRUE(run.start());
		ASSERT_TRUE(wait_until(run, [&] { return m.reached(run); })) << run.standard_output() << run.log();

		const auto deadline = std::chrono::steady_clock::now() + k_signal_patience;
		ASSERT_EQ(kill(run.pid(), SIGTERM), 0);
		const bool ended =
			run.wait_for_end(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
		std::vector<pid_t> left = run.group_members();
		while (!left.empty() && std::chrono::steady_clock::now() < deadline)
		{
			std::this_thread::sleep_for(20ms);
			left = run.group_members();
		}
		EXPECT_TRUE(ended) << "still running " << k_signal_patience.count() << " s after SIGTERM";
		EXPECT_TRUE(left.empty()) << left.size() << " of its processes still there, the first " << left.front();
		if (m.orderly)
		{
			EXPECT_EQ(run.exit_status(), 0);
			EXPECT_TRUE(ends_with(run.log(), k_clean_exit_line)) << run.log();
		}
	}
}

// A display that no server answers is a condition of the machine: the plain error and status 1,
// with or without a script, never an internal assertion.
TEST(X11StartWithoutDisplay, PlainErrorAndStatusOne)
{
	// A display number nothing listens on.
	int number = 7000 + getpid() % 1000;
	while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)))
		++number;
	skv_test::http_test_server services;
	for (const bool scripted : {true, false})
	{
		SCOPED_TRACE(scripted ? "scripted" : "interactive");
		skv_test::ui_script_options o = start_stop_options("no-display", "quit\n", services);
		o.scripted = scripted;
		o.env.push_back("DISPLAY=:" + std::to_string(number));
		skv_test::ui_script_run run(o);
		ASSERT_TRUE(run.start());
		ASSERT_TRUE(run.wait_for_end(150s)) << run.standard_output();
		EXPECT_EQ(run.exit_status(), 1);
		const std::string err = run.read("stderr.txt");
		EXPECT_NE(err.find("Could not open the X display.\n"), std::string::npos) << err;
		for (const std::string& text : {err, run.standard_output(), run.log()})
			EXPECT_EQ(text.find("Please report this"), std::string::npos) << text;
	}
}

} // namespace
