/*
 * Checks how the program holds off the screensaver along two routes, X11 and D-Bus. The planning
 * rules get invented settings, the X11 route runs its real thread, and the D-Bus route talks to a
 * private bus daemon on which the tests play the desktop services. Much of the outcome is visible
 * only as printed lines, so calls run inside a stdout capture. GFX_enable_screensaver ends an
 * inhibition: it stops the thread and lets go of the D-Bus library, so a test that inhibits calls
 * it before finishing.
 */
#include <gtest/gtest.h>

#include <dbus/dbus.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/ui/gfx_screensaver.h"
#include "kit/environment.h"
#include "kit/temp_dir.h"
#include "x11_test_util.h"

namespace {

// Flushes first so that older buffered text stays out of the capture, and again so that the last
// text gets in. Captures cannot be nested, so the function passed in must not start one.
std::string captured(const std::function<void()>& f)
{
	std::fflush(stdout);
	testing::internal::CaptureStdout();
	f();
	std::fflush(stdout);
	return testing::internal::GetCapturedStdout();
}

// Matches a whole line, not a part of one. The newline put in front lets the first line match too;
// the last line must end with its own newline.
bool has_line(const std::string& out, const std::string& line)
{
	return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

struct interval_case
{
	const char* name;
	xscr_settings found;
	// The value 0xffffffff means that there is no interval, and it goes with no thread in the
	// cases below.
	uint32_t interval;
	bool thread;
	// Whether the plan keeps the display; a thread can be planned without one, as when
	// XScreenSaver alone is found.
	bool display;
};

// Starts from a display whose queries all succeeded, so a case states only what differs. A time of
// 0 means that this step is off.
xscr_settings settings(bool xscreensaver, int timeout, bool dpms_on, int standby = 0, int suspend = 0, int off = 0,
	bool dpms_timeouts_ok = true)
{
	xscr_settings s;
	s.xscreensaver = xscreensaver;
	s.have_display = true;
	s.saver_query_ok = true;
	s.timeout = timeout;
	s.dpms_query_ok = true;
	s.dpms_on = dpms_on;
	s.dpms_timeouts_ok = dpms_timeouts_ok;
	s.standby = standby;
	s.suspend = suspend;
	s.off = off;
	return s;
}

TEST(Screensaver, IntervalRules)
{
	xscr_settings no_display = settings(true, 600, false);
	no_display.have_display = false;
	// The interval is half of the shortest time in effect: 600 gives 300, and 1000 with DPMS times
	// 0, 900 and 1200 gives 450, the 0 being passed over. With XScreenSaver running, or DPMS times
	// that cannot be read, it is 30 in these cases. Without a display the other settings do not
	// count.
	const interval_case cases[] = {
		{"timeout 600", settings(false, 600, false), 300, true, true},
		{"dpms with xscreensaver", settings(true, 0, true, 600, 900, 1200), 30, true, true},
		{"dpms alone", settings(false, 1000, true, 0, 900, 1200), 450, true, true},
		{"timeout 2", settings(false, 2, false), 1, true, true},
		{"dpms timeouts unreadable", settings(false, 0, true, 0, 0, 0, false), 30, true, true},
		{"xscreensaver alone", settings(true, 0, false), 30, true, false},
		{"nothing", settings(false, 0, false), 0xffffffffu, false, false},
		{"no display", no_display, 0xffffffffu, false, false},
	};
	Display* display = reinterpret_cast<Display*>(0x1000); // only recorded, never used
	for (const interval_case& c : cases)
	{
		xscr_data_t plan;
		// The capture only keeps the plan's printed report out of the test output.
		captured([&] { plan = xscr_plan(c.found, display); });
		EXPECT_EQ(plan.interval, c.interval) << c.name;
		EXPECT_EQ(xscr_starts_thread(plan), c.thread) << c.name;
		EXPECT_EQ(plan.display != nullptr, c.display) << c.name;
	}
}

TEST(Screensaver, DpmsStepsArePrinted)
{
	const std::string out = captured([] { xscr_plan(settings(true, 600, true, 600, 900, 1200), nullptr); });
	// The timeout line is expected twice, before and after the DPMS report.
	EXPECT_EQ(out, "XscreenSaver found!\n"
				   "Xorg screensaver active with timeout 600 seconds.\n"
				   "DPMS active.\n"
				   "DPMS timeouts: 600 standby, 900 suspend, 1200 off.\n"
				   "Xorg screensaver active with timeout 600 seconds.\n");
}

// The XScreenSaver check is the shell command itself: what it prints is shown, and its exit
// status tells whether the daemon runs.
TEST(Screensaver, XScreenSaverCheckShowsTheCommandsOutput)
{
	skv_test::temp_dir dir;
	dir.write("xscreensaver-command", "#!/bin/sh\necho \"fake xscreensaver $1\"\nexit 0\n");
	chmod((dir / "xscreensaver-command").c_str(), 0755);
	// Copied into a string because setenv may invalidate the pointer that getenv returned.
	const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
	const std::string out = captured([&] {
		// The folder goes in front, so the script is found before an installed command while the
		// other tools stay reachable.
		setenv("PATH", (dir.path() + ":" + old_path).c_str(), 1);
		xscr_inhibit_x();
		GFX_enable_screensaver();
		setenv("PATH", old_path.c_str(), 1);
	});
	EXPECT_TRUE(has_line(out, "fake xscreensaver -version")) << out;
	EXPECT_TRUE(has_line(out, "XscreenSaver found!")) << out;
	// The inhibiting command's own output goes to /dev/null.
	EXPECT_FALSE(has_line(out, "fake xscreensaver -deactivate")) << out;
}

class X11Screensaver : public skv_test::x11_test
{
};

TEST_F(X11Screensaver, RealQueryStartsAThreadThatStopsWhenAsked)
{
	// No XScreenSaver daemon may answer: an empty PATH finds no xscreensaver-command.
	skv_test::temp_dir empty;
	const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
	// Set inside the capture and asserted after it, since an ASSERT within the lambda would leave
	// only the lambda.
	bool started = false;
	uint32_t interval_while_running = 0;
	// One capture from start to stop: the thread prints on its own schedule, and a line flushed
	// between two captures would be lost.
	const std::string out = captured([&] {
		setenv("PATH", empty.path().c_str(), 1);
		started = xscr_inhibit_x();
		// Restored before the early return below, so a failed start does not leave the process
		// with an empty search path.
		setenv("PATH", old_path.c_str(), 1);
		if (!started)
			return;
		// Has to be read while the thread runs, because stopping sets the interval back to
		// 0xffffffff.
		interval_while_running = xscr_current_interval();
		// The thread sleeps for 300 s between resets: stopping must wake it.
		xscr_set_dbus_loader(nullptr);
		GFX_enable_screensaver();
	});

	ASSERT_TRUE(started) << out;
	// Half of the display's 600-second timeout.
	EXPECT_EQ(interval_while_running, 300u);
	EXPECT_TRUE(has_line(out, "Xorg screensaver active with timeout 600 seconds.")) << out;
	EXPECT_TRUE(has_line(out, "Can't query DPMS info.")) << out;
	EXPECT_TRUE(has_line(out, "XS inhibitor thread (timeout 300 seconds).")) << out;
	EXPECT_TRUE(has_line(out, "Signaled the inhibitor thread to stop.")) << out;
	EXPECT_TRUE(has_line(out, "Finishing the inhibitor thread.")) << out;
	EXPECT_TRUE(has_line(out, "Inhibitor thread finished.")) << out;
	EXPECT_EQ(xscr_current_interval(), 0xffffffffu);
}

// A session service of the test's own on a private bus.
class session_service
{
public:
	session_service(const std::vector<const char*>& names)
	{
		DBusError error;
		dbus_error_init(&error);
		// A private connection may be closed by its owner, which libdbus forbids for a shared one.
		m_connection = dbus_connection_open_private(std::getenv("DBUS_SESSION_BUS_ADDRESS"), &error);
		// The bus accepts name requests only from a registered connection, so registering comes
		// first.
		if (m_connection && dbus_bus_register(m_connection, &error))
			for (const char* n : names)
				dbus_bus_request_name(m_connection, n, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error);
		dbus_error_free(&error);
		// Started once the names have been requested, so the constructor and the thread do not use
		// the connection at the same time.
		m_thread = std::thread([this] { serve(); });
	}
	~session_service()
	{
		m_stop = true;
		// The thread must have ended before the connection it reads from is closed.
		m_thread.join();
		if (m_connection)
		{
			dbus_connection_close(m_connection);
			dbus_connection_unref(m_connection);
		}
	}
	bool ok() const { return m_connection != nullptr; }

	std::vector<std::string> calls; // "interface.method" with string arguments after blanks

private:
	void serve()
	{
		while (!m_stop && m_connection)
		{
			// Waits at most 20 ms, which bounds how long the destructor waits for the stop flag to
			// be noticed.
			dbus_connection_read_write(m_connection, 20);
			// One read can bring in several messages, so the queue is emptied before the next
			// wait.
			while (DBusMessage* m = dbus_connection_pop_message(m_connection))
			{
				answer(m);
				dbus_message_unref(m);
			}
		}
	}

	void answer(DBusMessage* m)
	{
		// The bus also sends signals, such as the one for an acquired name, and these expect no
		// answer.
		if (dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_METHOD_CALL)
			return;
		std::string call = std::string(dbus_message_get_interface(m)) + "." + dbus_message_get_member(m);
		DBusMessageIter it;
		// Initialising fails for a message without arguments, which is why the loop may handle its
		// first argument before testing for another.
		if (dbus_message_iter_init(m, &it))
			do
			{
				if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_STRING)
				{
					const char* s = nullptr;
					dbus_message_iter_get_basic(&it, &s);
					call += std::string(" ") + s;
				}
				else if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_UINT32)
				{
					dbus_uint32_t u = 0;
					dbus_message_iter_get_basic(&it, &u);
					call += " " + std::to_string(u);
				}
			} while (dbus_message_iter_next(&it));
		// Recorded before the reply is sent: once the caller has its answer, the entry is already
		// there for the test to compare.
		calls.push_back(call);
		DBusMessage* reply = dbus_message_new_method_return(m);
		// IsInhibited expects a boolean, while the Inhibit calls expect a number that identifies
		// the inhibition.
		if (call.rfind("org.gnome.SessionManager.IsInhibited", 0) == 0)
		{
			dbus_bool_t yes = true;
			dbus_message_append_args(reply, DBUS_TYPE_BOOLEAN, &yes, DBUS_TYPE_INVALID);
		}
		else
		{
			dbus_uint32_t cookie = 7;
			dbus_message_append_args(reply, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
		}
		dbus_connection_send(m_connection, reply, nullptr);
		dbus_connection_flush(m_connection);
		dbus_message_unref(reply);
	}

	DBusConnection* m_connection = nullptr;
	std::atomic<bool> m_stop{false};
	std::thread m_thread;
};

// Counts how often libdbus is opened and closed, then does it for real.
std::atomic<int> s_opened{0}, s_closed{0};
// Forwards to the system loader while counting, so a test can see whether an open was matched by a
// close.
const xscr_dbus_loader k_counting_loader = {
	[](const char* name) -> void* {
		++s_opened;
		return dlopen(name, RTLD_LAZY);
	},
	[](void* library, const char* name) { return dlsym(library, name); },
	[](void* library) {
		++s_closed;
		dlclose(library);
	},
	[]() -> const char* { return ""; },
};

class ScreensaverDBus : public testing::Test
{
protected:
	// Starts one daemon for the whole suite. Its configuration lets a client own any name, so the
	// tests can pose as the desktop services.
	static void SetUpTestSuite()
	{
		s_dir = new skv_test::temp_dir();
		const std::string socket = *s_dir / "bus";
		s_dir->write("bus.conf",
			"<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
			" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
			"<busconfig><type>session</type><listen>unix:path=" +
				socket +
				"</listen><auth>EXTERNAL</auth>"
				"<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
				"<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
		// The slash binds tighter than the plus, so the path is joined first and the option text
		// is put in front of it.
		const std::string config = "--config-file=" + *s_dir / "bus.conf";
		s_daemon = fork();
		if (s_daemon == 0)
		{
			const int null_fd = open("/dev/null", O_WRONLY);
			dup2(null_fd, STDOUT_FILENO);
			dup2(null_fd, STDERR_FILENO);
			// With --nofork the daemon keeps the process id that fork returned, so the later kill
			// reaches it.
			execlp("dbus-daemon", "dbus-daemon", config.c_str(), "--nofork", "--nopidfile", (char*)nullptr);
			// Reached only if the program could not be started; _exit skips the exit handlers and
			// buffered output inherited from the parent.
			_exit(127);
		}
		// The socket file shows that the daemon is listening. It is awaited for up to 500 rounds
		// of 10 ms, about five seconds.
		for (int i = 0; i < 500 && access(socket.c_str(), F_OK) != 0; ++i)
			::poll(nullptr, 0, 10);
		// Never the user's bus: libdbus reads this once, before its first connection.
		setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket).c_str(), 1);
	}
	static void TearDownTestSuite()
	{
		if (s_daemon > 0)
		{
			kill(s_daemon, SIGTERM);
			// Collects the ended process, so no zombie remains and the folder with its socket is
			// deleted only afterwards.
			waitpid(s_daemon, nullptr, 0);
		}
		delete s_dir;
		s_dir = nullptr;
	}
	void SetUp() override
	{
		if (s_daemon <= 0 || access((*s_dir / "bus").c_str(), F_OK) != 0)
			SKV_SKIP_WITHOUT("dbus-daemon did not start (tools/setup.sh installs it)");
		xscr_set_dbus_loader(&k_counting_loader);
		// The counters are shared by the suite, so each test starts them from zero.
		s_opened = 0;
		s_closed = 0;
	}
	void TearDown() override { xscr_set_dbus_loader(nullptr); }

	static skv_test::temp_dir* s_dir;
	static pid_t s_daemon;
};

skv_test::temp_dir* ScreensaverDBus::s_dir = nullptr;
pid_t ScreensaverDBus::s_daemon = -1;

TEST_F(ScreensaverDBus, GnomeSessionManagerIsAskedFirst)
{
	// Owns both names, so the result depends on which service the code asks first.
	session_service service({"org.gnome.SessionManager", "org.freedesktop.ScreenSaver"});
	ASSERT_TRUE(service.ok());
	bool inhibited = false;
	std::string out = captured([&] { inhibited = xscr_inhibit_dbus(); });
	EXPECT_TRUE(inhibited) << out;
	EXPECT_TRUE(has_line(out, "Gnome Screensaver inhibited.")) << out;
	EXPECT_FALSE(has_line(out, "Freedesktop screensaver inhibited.")) << out;
	EXPECT_EQ(service.calls,
		(std::vector<std::string>{
			"org.gnome.SessionManager.Inhibit Screensaver Inhibitor 0 Disable screensaver when Skyvane runs. 12",
			"org.gnome.SessionManager.IsInhibited 12"}));
	EXPECT_EQ(s_closed, 0); // held until the screensaver may run again
	// Ending the inhibition is what closes the library, giving one open and one close in all.
	captured([] { GFX_enable_screensaver(); });
	EXPECT_EQ(s_opened, 1);
	EXPECT_EQ(s_closed, 1);
}

TEST_F(ScreensaverDBus, FreedesktopServiceWithoutGnome)
{
	session_service service({"org.freedesktop.ScreenSaver"});
	ASSERT_TRUE(service.ok());
	bool inhibited = false;
	std::string out = captured([&] { inhibited = xscr_inhibit_dbus(); });
	EXPECT_TRUE(inhibited) << out;
	EXPECT_TRUE(has_line(out, "Freedesktop screensaver inhibited.")) << out;
	ASSERT_FALSE(service.calls.empty());
	// Looks at the last call only, so requests made before the Freedesktop one do not matter.
	EXPECT_EQ(service.calls.back(),
		"org.freedesktop.ScreenSaver.Inhibit Screensaver Inhibitor Disable screensaver while Skyvane runs.");
	captured([] { GFX_enable_screensaver(); });
	EXPECT_EQ(s_closed, 1);
}

// The program's own entry point and library loader: without a display only D-Bus inhibits.
TEST_F(ScreensaverDBus, DisableThroughTheProgramsOwnLoader)
{
	session_service service({"org.freedesktop.ScreenSaver"});
	ASSERT_TRUE(service.ok());
	xscr_set_dbus_loader(nullptr);
	Display* display = g_gfx_display;
	// Makes the X11 route give up early, leaving D-Bus as the one that can succeed. The real
	// display is put back right after the call.
	g_gfx_display = nullptr;
	const std::string out = captured([] { GFX_disable_screensaver(); });
	g_gfx_display = display;
	EXPECT_TRUE(has_line(out, "Can't open display!")) << out;
	EXPECT_FALSE(has_line(out, "Xorg screensaver inhibited")) << out;
	EXPECT_TRUE(has_line(out, "Freedesktop screensaver inhibited.")) << out;
	captured([] { GFX_enable_screensaver(); });
	EXPECT_EQ(s_opened, 0) << "not the test's loader";
}

TEST_F(ScreensaverDBus, NeitherServiceClosesTheLibraryAgain)
{
	// Starts as true, so the false checked below must come from the call.
	bool inhibited = true;
	std::string out = captured([&] { inhibited = xscr_inhibit_dbus(); });
	EXPECT_FALSE(inhibited) << out;
	EXPECT_TRUE(has_line(out, "Request failed.")) << out;
	EXPECT_FALSE(has_line(out, "Gnome Screensaver inhibited.")) << out;
	// Each D-Bus error names the window layer's source as its place.
	EXPECT_NE(out.find("' (core/gfx/gfx_window_x11, line "), std::string::npos) << out;
	EXPECT_EQ(out.find("core/ui/"), std::string::npos) << out;
	// A failed attempt closes the library by itself, without GFX_enable_screensaver.
	EXPECT_EQ(s_opened, 1);
	EXPECT_EQ(s_closed, 1);
}

TEST_F(ScreensaverDBus, MissingLibraryIsPrintedAndSkipped)
{
	// Static because TearDown replaces the loader only after the locals of the test body are gone.
	static const xscr_dbus_loader missing = {
		[](const char*) -> void* { return nullptr; }, [](void*, const char*) -> void* { return nullptr; },
		[](void*) {}, []() -> const char* { return ""; }};
	xscr_set_dbus_loader(&missing);
	bool inhibited = true;
	const std::string out = captured([&] { inhibited = xscr_inhibit_dbus(); });
	EXPECT_FALSE(inhibited);
	EXPECT_EQ(out, "Trying 'libdbus-1.so.3'\nCan't load dbus functions!\n");
}

} // namespace
