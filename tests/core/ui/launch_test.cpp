#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>

#include "core/ui/launch_app.h"
#include "core/ui/open_url.h"
#include "kit/frame_loop.h"
#include "kit/temp_dir.h"

namespace {

bool poll_until(const std::function<bool()>& done)
{
	for (int i = 0; i < 5000; ++i)
	{
		if (done())
			return true;
		::poll(nullptr, 0, 1);
	}
	return false;
}

// A program that writes $0 and then each argument on a line of its own into `record`, and
// marks the end with a line "end".
void write_recorder(const skv_test::temp_dir& dir, const std::string& name, const std::string& record)
{
	dir.write(name, "#!/bin/sh\n{ printf '%s\\n' \"$0\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo end; } > '" +
			record + ".tmp'\nmv '" + record + ".tmp' '" + record + "'\n");
	chmod((dir / name).c_str(), 0755);
}

// Puts a folder first on PATH for the lifetime of the object.
class path_first
{
public:
	explicit path_first(const std::string& folder) : m_old(std::getenv("PATH") ? std::getenv("PATH") : "")
	{
		setenv("PATH", (folder + ":" + m_old).c_str(), 1);
	}
	~path_first() { setenv("PATH", m_old.c_str(), 1); }

private:
	std::string m_old;
};

TEST(DesktopOpenUrl, UrlReachesTheOpenerAsOneArgumentWithoutAShell)
{
	skv_test::temp_dir dir;
	write_recorder(dir, "xdg-open", dir / "args");
	path_first path(dir.path());

	const std::string url = "https://127.0.0.1/a?q=\"x\";touch '" + dir / "semi" + "';$(touch '" + dir / "sub" +
		"')&`touch '" + dir / "tick" + "'`";
	ASSERT_TRUE(WIN_open_url(url));
	ASSERT_TRUE(poll_until([&] { return !dir.read("args").empty(); }));
	EXPECT_EQ(dir.read("args"), dir / "xdg-open" + "\n" + url + "\nend\n");
	for (const char* name : {"semi", "sub", "tick"})
		EXPECT_EQ(access((dir / name).c_str(), F_OK), -1) << name;

	ASSERT_TRUE(WIN_open_url("file:///usr/share/doc/"));
	ASSERT_TRUE(poll_until([&] { return dir.read("args") == dir / "xdg-open" + "\nfile:///usr/share/doc/\nend\n"; }));

}

TEST(DesktopOpenUrl, OtherSchemesAndAMissingOpenerAreRefused)
{
	skv_test::temp_dir dir;
	write_recorder(dir, "xdg-open", dir / "args");
	{
		path_first path(dir.path());
		for (const char* url : {"ftp://127.0.0.1/x", "javascript:alert(1)", "-h", "mailto:someone@example.invalid"})
			EXPECT_FALSE(WIN_open_url(url)) << url;
	}
	::poll(nullptr, 0, 50);
	EXPECT_EQ(dir.read("args"), "");

	const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
	setenv("PATH", dir.path().c_str(), 1); // restored below
	dir.write("xdg-open", "");
	chmod((dir / "xdg-open").c_str(), 0644); // not runnable
	testing::internal::CaptureStdout();
	const bool opened = WIN_open_url("https://127.0.0.1/");
	const std::string out = testing::internal::GetCapturedStdout();
	setenv("PATH", old_path.c_str(), 1);
	EXPECT_FALSE(opened);
	EXPECT_EQ(out.rfind("Open URL https://127.0.0.1/ failed: ", 0), 0u) << out;
}

// An address that cannot be opened leaves a log line with the reason: no opener on PATH, or one
// that is found but cannot be run (the failure happens in the child, after the fork).
TEST(DesktopOpenUrl, AnOpenerThatCannotBeRunIsLoggedWithTheReason)
{
	const struct
	{
		const char* name;
		const char* opener; // the file "xdg-open" on PATH; nullptr: none
		mode_t mode;
		int error;
	} cases[] = {
		{"missing", nullptr, 0, ENOENT},
		{"not runnable", "#!/bin/sh\n", 0644, EACCES},
		{"no such interpreter", "#!/nonexistent/interpreter\n", 0755, ENOENT},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		skv_test::temp_dir dir;
		if (c.opener)
		{
			dir.write("xdg-open", c.opener);
			chmod((dir / "xdg-open").c_str(), c.mode);
		}
		const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
		setenv("PATH", dir.path().c_str(), 1); // restored below
		skv_test::log_capture log;
		testing::internal::CaptureStdout();
		const bool opened = WIN_open_url("https://127.0.0.1/help page");
		testing::internal::GetCapturedStdout();
		setenv("PATH", old_path.c_str(), 1);
		EXPECT_FALSE(opened);
		EXPECT_EQ(log.count(std::string("Could not open https://127.0.0.1/help page: xdg-open could not be run: ") +
					  std::strerror(c.error)),
			1)
			<< log.text();
	}
}

// The opener is waited for, and how it ends is not examined: no line, whatever its status.
TEST(DesktopOpenUrl, TheOpenerIsWaitedForWhateverItsStatus)
{
	const char* endings[] = {"exit 3", "kill -9 $$", "exit 0"};
	for (const char* ending : endings)
	{
		SCOPED_TRACE(ending);
		skv_test::temp_dir dir;
		dir.write("xdg-open", "#!/bin/sh\necho $$ > '" + dir / "pid" + "'\nsleep 0.1\ntouch '" + dir / "ended" + "'\n" +
								  ending + "\n");
		chmod((dir / "xdg-open").c_str(), 0755);
		path_first path(dir.path());
		skv_test::log_capture log;
		ASSERT_TRUE(WIN_open_url("https://127.0.0.1/help"));
		EXPECT_EQ(access((dir / "ended").c_str(), F_OK), 0);
		// Collected, not left a zombie for the launched programs' reaping (which does not know it).
		const int pid = std::atoi(dir.read("pid").c_str());
		ASSERT_GT(pid, 0);
		EXPECT_EQ(kill(pid, 0), -1);
		EXPECT_EQ(errno, ESRCH);
		EXPECT_EQ(log.count("Could not open"), 0) << log.text();
	}
}

TEST(DesktopLaunchApp, ProgramGetsItsPathAloneAndLeavesNoZombie)
{
	skv_test::temp_dir dir;
	write_recorder(dir, "tool", dir / "args");

	testing::internal::CaptureStdout();
	ASSERT_TRUE(WIN_launch_app((dir / "tool").c_str(), nullptr));
	const std::string out = testing::internal::GetCapturedStdout();
	int pid = 0;
	ASSERT_EQ(std::sscanf(out.c_str(), "Launched PID: %d\n", &pid), 1) << out;
	ASSERT_TRUE(poll_until([&] { return !dir.read("args").empty(); }));
	EXPECT_EQ(dir.read("args"), dir / "tool" + "\nend\n");

	// Ended but not collected: a zombie until the next frame's reaping.
	ASSERT_TRUE(poll_until([&] {
		std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
		std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		return stat.find(") Z ") != std::string::npos;
	}));
	WIN_reap_launched_apps();
	EXPECT_EQ(kill(pid, 0), -1);
	EXPECT_EQ(WIN_launched_app_count(), 0u);
}

TEST(DesktopLaunchApp, ReapingLeavesOtherChildrenAlone)
{
	const pid_t other = fork();
	ASSERT_GE(other, 0);
	if (other == 0)
		_exit(3);
	const char* args[] = {"-c", "exit 0", nullptr};
	ASSERT_TRUE(WIN_launch_app("/bin/sh", args));
	ASSERT_TRUE(poll_until([] {
		WIN_reap_launched_apps();
		return WIN_launched_app_count() == 0;
	}));
	int status = 0;
	ASSERT_EQ(waitpid(other, &status, 0), other); // still ours to collect
	EXPECT_EQ(WEXITSTATUS(status), 3);
}

} // namespace
