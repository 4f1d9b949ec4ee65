// The real installer binary on the test command's X display and Vulkan driver: start-up, the
// window it opens, the ways it quits, and what it leaves in its log and preference files.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/OGL/colr.h"
#include "kit/alerts.h"
#include "kit/environment.h"
#include "kit/temp_dir.h"
#include "kit/x11_close_request.h"

extern char** environ;

namespace {

using clock_type = std::chrono::steady_clock;
// Start-up under the sanitizers and the software driver takes a few seconds.
constexpr auto k_patience = std::chrono::seconds(120);

const std::string k_log_name = "Skyvane Installer Log.txt";

constexpr unsigned short k_console_port = 49000;

// A connection to the console's port on this machine, or -1 when nothing listens there.
int connect_console()
{
	int fd = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in addr{};
	addr.sin_family = AF_INET;
	addr.sin_port = htons(k_console_port);
	addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	if (connect(fd, (sockaddr*)&addr, sizeof(addr)) == 0)
		return fd;
	close(fd);
	return -1;
}

// The sockets listening on the console's port on this machine, as "socket:[inode]", read from the
// kernel's tables: nothing connects to whatever holds the port.
std::vector<std::string> console_port_listeners()
{
	char port[8];
	std::snprintf(port, sizeof port, ":%04X", k_console_port);
	std::vector<std::string> sockets;
	for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"})
	{
		std::ifstream in(table);
		std::string line;
		std::getline(in, line); // the header
		while (std::getline(in, line))
		{
			std::istringstream fields(line);
			std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
			fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
			const bool listening = state == "0A";
			if (listening && local.size() > 5 && local.compare(local.size() - 5, 5, port) == 0)
				sockets.push_back("socket:[" + inode + "]");
		}
	}
	return sockets;
}

// Whether the process holds a socket listening on the console's port.
bool listens_on_console_port(pid_t pid)
{
	const std::vector<std::string> sockets = console_port_listeners();
	std::error_code ec;
	for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
	{
		std::error_code unreadable;
		const std::string target = std::filesystem::read_symlink(fd.path(), unreadable).string();
		if (std::find(sockets.begin(), sockets.end(), target) != sockets.end())
			return true;
	}
	return false;
}

// One run of the installer in a private home, working folder and runtime folder.
class installer_run
{
public:
	explicit installer_run(const std::string& startup_id) : m_startup_id(startup_id)
	{
		mkdir((m_dir / "home").c_str(), 0700);
		mkdir((m_dir / "home/Desktop").c_str(), 0700);
		mkdir((m_dir / "home/.config").c_str(), 0700);
		mkdir((m_dir / "run").c_str(), 0700);
		mkdir((m_dir / "work").c_str(), 0700);
		m_dir.write("home/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n");
		m_dir.write("quit.txt", "I\n1000 Version\nCLI_SCRIPT\nquit\n");
	}
	~installer_run()
	{
		if (m_pid > 0)
		{
			// The whole group: the plain box runs in a child process of the run's own.
			kill(-m_pid, SIGKILL);
			waitpid(m_pid, nullptr, 0);
		}
	}

	std::string home() const { return m_dir / "home"; }
	std::string path(const std::string& relative) const { return m_dir / relative; }
	std::string read(const std::string& relative) const { return m_dir.read(relative); }
	void write(const std::string& relative, const std::string& bytes) const { m_dir.write(relative, bytes); }

	// extra_env: further "NAME=value" entries of the child's environment.
	void start(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {})
	{
		std::vector<std::string> env;
		for (char** e = environ; *e; ++e)
		{
			const std::string v = *e;
			bool replaced = false;
			for (const char* name : {"HOME=", "XDG_CONFIG_HOME=", "XDG_RUNTIME_DIR=", "ASAN_OPTIONS=",
					 "DESKTOP_STARTUP_ID=", "NO_AT_BRIDGE=", "VK_LOADER_LAYERS_ENABLE=", "LANG=", "LC_ALL="})
				replaced = replaced || v.rfind(name, 0) == 0;
			if (!replaced)
				env.push_back(v);
		}
		env.push_back("HOME=" + home());
		env.push_back("XDG_CONFIG_HOME=" + (m_dir / "home/.config"));
		env.push_back("XDG_RUNTIME_DIR=" + (m_dir / "run"));
		env.push_back("DESKTOP_STARTUP_ID=" + m_startup_id);
		env.push_back("NO_AT_BRIDGE=1");
		env.push_back("LANG=C");
		// Validation through the loader: its messages are written to standard output.
		env.push_back("VK_LOADER_LAYERS_ENABLE=*validation");
		// The process ends with its device and windows still alive; the system takes them back.
		env.push_back("ASAN_OPTIONS=detect_leaks=0");
		env.insert(env.begin(), extra_env.begin(), extra_env.end());
		std::vector<char*> envp;
		for (std::string& v : env)
			envp.push_back(v.data());
		envp.push_back(nullptr);

		std::vector<std::string> argv_strings{SKV_INSTALLER_EXE};
		argv_strings.insert(argv_strings.end(), args.begin(), args.end());
		std::vector<char*> argv;
		for (std::string& a : argv_strings)
			argv.push_back(a.data());
		argv.push_back(nullptr);

		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawnattr_t attr;
		posix_spawnattr_init(&attr);
		posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
		posix_spawnattr_setpgroup(&attr, 0);
		posix_spawn_file_actions_addopen(&actions, 1, path("stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		posix_spawn_file_actions_addopen(&actions, 2, path("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		const std::string work = m_dir / "work";
		const std::string here = get_current_dir_name_string();
		// The child starts in its own working folder.
		if (chdir(work.c_str()) == 0)
		{
			posix_spawn(&m_pid, SKV_INSTALLER_EXE, &actions, &attr, argv.data(), envp.data());
			if (chdir(here.c_str()) != 0)
				ADD_FAILURE() << "cannot return to " << here;
		}
		posix_spawn_file_actions_destroy(&actions);
		posix_spawnattr_destroy(&attr);
		ASSERT_GT(m_pid, 0);
	}

	// The exit status, or -1 when the run did not end in time (it is killed then).
	int wait_for_exit()
	{
		const auto until = clock_type::now() + k_patience;
		while (clock_type::now() < until)
		{
			int status = 0;
			if (waitpid(m_pid, &status, WNOHANG) == m_pid)
			{
				m_pid = -1;
				return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(50));
		}
		return -1;
	}

	// Whether the log comes to hold needle while the run lives.
	bool wait_for_log(const std::string& needle)
	{
		const auto until = clock_type::now() + k_patience;
		while (clock_type::now() < until)
		{
			const bool alive = running();
			if (log().find(needle) != std::string::npos)
				return true;
			if (!alive)
				return false;
			std::this_thread::sleep_for(std::chrono::milliseconds(100));
		}
		return false;
	}

	bool running() const
	{
		int status = 0;
		return m_pid > 0 && waitpid(m_pid, &status, WNOHANG) == 0;
	}

	enum class console_state
	{
		listening,
		port_taken,  // another program took the port first
		gone,        // the run ended or never opened its console
	};

	// Waits until the run listens on the console's port.
	console_state wait_for_console()
	{
		const auto until = clock_type::now() + k_patience;
		while (clock_type::now() < until && running())
		{
			if (listens_on_console_port(m_pid))
				return console_state::listening;
			if (read("stdout.txt").find("Failed to bind telnet socket\n") != std::string::npos)
				return console_state::port_taken;
			std::this_thread::sleep_for(std::chrono::milliseconds(100));
		}
		return console_state::gone;
	}

	// Asks the console to run the quit script. Only the run's own console hears it: a line sent
	// to the port while another program holds it would reach that program.
	bool send_quit_script()
	{
		if (wait_for_console() != console_state::listening)
			return false;
		const int fd = connect_console();
		if (fd < 0)
			return false;
		const std::string line = "script " + path("quit.txt") + "\r\n";
		const bool sent = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == (ssize_t)line.size();
		// The console reads the line in one of its frames; the connection stays open until then.
		char buf[256];
		timeval tv{2, 0};
		setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
		while (sent && recv(fd, buf, sizeof(buf), 0) > 0 && running())
		{
		}
		close(fd);
		return sent;
	}

	std::string log() const
	{
		const std::string on_desktop = m_dir.read("home/Desktop/" + k_log_name);
		return on_desktop.empty() ? m_dir.read("home/" + k_log_name) : on_desktop;
	}

private:
	static std::string get_current_dir_name_string()
	{
		char buf[4096];
		return getcwd(buf, sizeof(buf)) ? std::string(buf) : std::string("/");
	}

	skv_test::temp_dir m_dir;
	std::string m_startup_id;
	pid_t m_pid = -1;
};

// The installer's top-level window on the display, found by the start-up id it was given.
class x_display
{
public:
	// Other tests' windows come and go while the tree is read: errors about vanished windows
	// are ignored instead of ending the test program.
	x_display() : m_display(XOpenDisplay(nullptr)), m_old_handler(XSetErrorHandler(ignore_error)) {}
	~x_display()
	{
		if (m_display)
			XCloseDisplay(m_display);
		XSetErrorHandler(m_old_handler);
	}
	Display* get() const { return m_display; }

	Window find_window(const std::string& startup_id, installer_run& run)
	{
		const Atom startup = XInternAtom(m_display, "_NET_STARTUP_ID", False);
		const auto until = clock_type::now() + k_patience;
		while (clock_type::now() < until && run.running())
		{
			Window root_return = 0, parent = 0, *children = nullptr;
			unsigned count = 0;
			Window found = 0;
			if (XQueryTree(m_display, DefaultRootWindow(m_display), &root_return, &parent, &children, &count))
			{
				for (unsigned i = 0; i < count && !found; ++i)
					if (property(children[i], startup) == startup_id)
						found = children[i];
				XFree(children);
			}
			if (found)
				return found;
			std::this_thread::sleep_for(std::chrono::milliseconds(100));
		}
		return 0;
	}

	// The plain message boxes on the display: dialog windows named "Skyvane System" (the box
	// carries no start-up id).
	std::vector<Window> plain_boxes()
	{
		const Atom type = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE", False);
		const Atom dialog = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
		const Atom startup = XInternAtom(m_display, "_NET_STARTUP_ID", False);
		std::vector<Window> out;
		Window root_return = 0, parent = 0, *children = nullptr;
		unsigned count = 0;
		if (XQueryTree(m_display, DefaultRootWindow(m_display), &root_return, &parent, &children, &count))
		{
			for (unsigned i = 0; i < count; ++i)
				if (name(children[i]) == "Skyvane System" && atom_property(children[i], type) == dialog &&
					property(children[i], startup).empty())
					out.push_back(children[i]);
			XFree(children);
		}
		return out;
	}

	// The run's plain box: one that is not among those shown before the run started (SDL shows
	// the box from a child process, which outlives a killed run); 0 when none appears while the
	// run lives.
	Window find_plain_box(installer_run& run, const std::vector<Window>& before,
		clock_type::duration patience = k_patience)
	{
		const auto until = clock_type::now() + patience;
		while (clock_type::now() < until && run.running())
		{
			for (Window w : plain_boxes())
				if (std::find(before.begin(), before.end(), w) == before.end())
					return w;
			std::this_thread::sleep_for(std::chrono::milliseconds(100));
		}
		return 0;
	}

	Atom atom_property(Window w, Atom atom)
	{
		Atom type = 0;
		int format = 0;
		unsigned long items = 0, after = 0;
		unsigned char* data = nullptr;
		Atom out = 0;
		if (XGetWindowProperty(m_display, w, atom, 0, 1, False, XA_ATOM, &type, &format, &items, &after, &data) ==
				Success &&
			data)
		{
			if (format == 32 && items == 1)
				out = *reinterpret_cast<Atom*>(data);
			XFree(data);
		}
		return out;
	}

	std::string property(Window w, Atom atom)
	{
		Atom type = 0;
		int format = 0;
		unsigned long items = 0, after = 0;
		unsigned char* data = nullptr;
		std::string out;
		if (XGetWindowProperty(m_display, w, atom, 0, 1024, False, AnyPropertyType, &type, &format, &items, &after,
				&data) == Success &&
			data)
		{
			if (format == 8)
				out.assign((const char*)data, items);
			XFree(data);
		}
		return out;
	}

	std::string name(Window w)
	{
		char* name = nullptr;
		std::string out;
		if (XFetchName(m_display, w, &name) && name)
		{
			out = name;
			XFree(name);
		}
		return out;
	}

	void send_delete(Window w)
	{
		skv_test::send_close_request(m_display, w);
	}

private:
	static int ignore_error(Display*, XErrorEvent*) { return 0; }

	Display* m_display;
	XErrorHandler m_old_handler;
};

// Waits until nothing listens on the console's port (another program's run may hold it for a
// while); false when it stays taken past the patience.
bool wait_for_free_console_port()
{
	const auto until = clock_type::now() + k_patience;
	while (!console_port_listeners().empty())
	{
		if (clock_type::now() >= until)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(200));
	}
	return true;
}

std::string unique_id(const char* what) { return std::string("skv-run-") + what + "-" + std::to_string(getpid()); }

}  // namespace

// A scripted run that saves its preferences: the window, the log and the preference file.
TEST(InstallerRun, ScriptedRunWithPreferences)
{
	SKV_NEED_DISPLAY();
	const std::string id = unique_id("prefs");
	// The run is told to quit through the console's port. Another program may hold the port, or
	// take it while this run starts: wait until it is free and start again.
	std::unique_ptr<installer_run> started;
	for (int attempt = 0; attempt < 3 && !started && wait_for_free_console_port(); ++attempt)
	{
		auto candidate = std::make_unique<installer_run>(id);
		candidate->start({"--force_run", "--script", "--prefs", "--ignore_webkit_error", "--lang=en"});
		const installer_run::console_state console = candidate->wait_for_console();
		ASSERT_NE(console, installer_run::console_state::gone)
			<< candidate->read("stdout.txt") << candidate->read("stderr.txt");
		if (console == installer_run::console_state::listening)
			started = std::move(candidate);
	}
	if (!started)
		SKV_SKIP_WITHOUT("another program kept the console port 49000");
	installer_run& run = *started;
	x_display x;
	ASSERT_NE(x.get(), nullptr);
	const Window w = x.find_window(id, run);
	ASSERT_NE(w, 0u) << run.read("stdout.txt") << run.read("stderr.txt");
	EXPECT_EQ(x.name(w), "Skyvane System");
	XWindowAttributes a{};
	ASSERT_TRUE(XGetWindowAttributes(x.get(), w, &a));
	EXPECT_EQ(a.width, 800);
	EXPECT_EQ(a.height, 700);
	EXPECT_EQ(a.x, 240);
	EXPECT_EQ(a.y, 162);

	ASSERT_TRUE(run.send_quit_script());
	EXPECT_EQ(run.wait_for_exit(), 0) << run.read("stderr.txt");

	const std::string out = run.read("stdout.txt");
	EXPECT_EQ(out.find("Validation"), std::string::npos) << out;
	EXPECT_EQ(out.find("webkit"), std::string::npos) << out;
	const std::string log = run.log();
	const std::string dashes(67, '-');
	EXPECT_NE(log.find(dashes + "\nApplication was launched with the following command line options...\n"
							   "\t'--force_run'\n\t'--ignore_webkit_error'\n\t'--lang'='en'\n\t'--prefs'\n\t'--script'\n" +
					   dashes + "\n\n"),
		std::string::npos)
		<< log;
	EXPECT_NE(log.find("CPU count        : "), std::string::npos);
	EXPECT_NE(log.find("Monitor 0: { 0, 0, 1280, 1024 }"), std::string::npos);
	const std::string last = "Clean exit from threads.\n";
	ASSERT_GE(log.size(), last.size());
	EXPECT_EQ(log.substr(log.size() - last.size()), last);
	EXPECT_EQ(run.read("home/.sky-vane/Skyvane Installer.prf"), "I\n10 Version\n_lang 0\n_get_beta 0\n");
}

// Without the webkit option the warning is printed and the run goes on; closing the window quits;
// without "--prefs" the preference file is left alone.
TEST(InstallerRun, WebkitWarningAndWindowClose)
{
	SKV_NEED_DISPLAY();
	const std::string id = unique_id("close");
	installer_run run(id);
	const std::string prefs = "I\n10 Version\n_lang 0\n_get_beta 1\n";
	run.write("home/.sky-vane/Skyvane Installer.prf", prefs);
	// A broken web view library found first makes the loading fail.
	run.write("lib/libwebkit2gtk-4.1.so.0", "not a library");
	run.start({"--force_run", "--script"}, {"LD_LIBRARY_PATH=" + run.path("lib")});
	x_display x;
	ASSERT_NE(x.get(), nullptr);
	const Window w = x.find_window(id, run);
	ASSERT_NE(w, 0u) << run.read("stdout.txt") << run.read("stderr.txt");
	x.send_delete(w);
	EXPECT_EQ(run.wait_for_exit(), 0) << run.read("stderr.txt");

	const std::string out = run.read("stdout.txt");
	const std::string frame = skv_test::alert_frame_line();
	const size_t at = out.find("E/SYS: | Failed to load webkit\n");
	ASSERT_NE(at, std::string::npos) << out;
	EXPECT_NE(out.rfind(frame, at), std::string::npos);
	EXPECT_NE(out.find("E/SYS: | hl_init:1566\n" + frame, at), std::string::npos) << out;
	EXPECT_EQ(out.find("Validation"), std::string::npos) << out;
	EXPECT_NE(run.log().find("E/SYS: Failed to load libwebkit2gtk-4.1.so.0: "), std::string::npos);
	// The warning follows the alert, once it has been closed.
	const std::string log = run.log();
	const size_t shown = log.find("| Failed to load webkit\n");
	ASSERT_NE(shown, std::string::npos) << log;
	EXPECT_NE(log.find("W/SYS: Failed to initialize webkit, Skyvane Identity Login will be disabled.", shown),
		std::string::npos)
		<< log;
	EXPECT_EQ(run.read("home/.sky-vane/Skyvane Installer.prf"), prefs);
}

TEST(InstallerRun, MonitorBoundsNeedFourNumbersEach)
{
	SKV_NEED_DISPLAY();
	const std::string id = unique_id("bounds");
	installer_run run(id);
	run.start({"--force_run", "--script", "--monitor_bounds=0,0,800"});
	EXPECT_EQ(run.wait_for_exit(), 1);
	const std::string err = run.read("stderr.txt");
	EXPECT_NE(err.find("Error: --monitor_bounds needs to define 4 arguments per monitor.\n"), std::string::npos) << err;
	// Ended before any window existed.
	EXPECT_EQ(run.log().find("Created swapchain"), std::string::npos);
}

// lavapipe is refused without "--force_run". A scripted run has nobody to close the plain box: it
// prints the box's text framed and fails at once.
TEST(InstallerRun, RefusedDeviceInAScriptedRunPrintsAndFails)
{
	SKV_NEED_DISPLAY();
	for (const char* option : {"--script", "--ui_script=ui.txt"})
	{
		installer_run run(unique_id("refused"));
		run.start({option});
		// A box waiting for a click would keep the run alive until the patience runs out.
		ASSERT_EQ(run.wait_for_exit(), 1) << option << "\n" << run.read("stdout.txt") << run.read("stderr.txt");

		const std::string log = run.log();
		EXPECT_NE(log.find("Failed to find a suitable Vulkan device.\n"), std::string::npos) << option << log;
		EXPECT_NE(log.find("MACIBM_alert: Skyvane failed to initialize Vulkan and can't run.\n"), std::string::npos)
			<< option << log;
		EXPECT_NE(log.find("| See the Log.txt file for detailed error information.\n"), std::string::npos)
			<< option << log;
		const std::string out = run.read("stdout.txt");
		const std::string frame = skv_test::alert_frame_line();
		const size_t at = out.find(frame + "E/SYS: | Skyvane failed to initialize Vulkan and can't run.\n"
										   "E/SYS: | Your graphics card is not known to Skyvane and might not be "
										   "properly supported.\n");
		ASSERT_NE(at, std::string::npos) << option << out;
		EXPECT_NE(out.find("E/SYS: | See the Log.txt file for detailed error information.\n" + frame, at),
			std::string::npos)
			<< option << out;
	}
}

// An interactive run still shows the plain box and ends, failed, once it is closed.
TEST(InstallerRun, RefusedDeviceInAnInteractiveRunShowsThePlainBox)
{
	SKV_NEED_DISPLAY();
	x_display x;
	ASSERT_NE(x.get(), nullptr);
	const std::vector<Window> before = x.plain_boxes();
	installer_run run(unique_id("box"));
	run.start({});
	// The box follows the logged refusal.
	ASSERT_TRUE(run.wait_for_log("MACIBM_alert: Skyvane failed to initialize Vulkan and can't run.\n"))
		<< run.read("stdout.txt") << run.read("stderr.txt");
	const Window box = x.find_plain_box(run, before);
	ASSERT_NE(box, 0u) << run.read("stdout.txt") << run.read("stderr.txt");
	x.send_delete(box);
	EXPECT_EQ(run.wait_for_exit(), 1) << run.read("stderr.txt");
	EXPECT_EQ(run.read("stdout.txt").find("E/SYS: | Skyvane failed"), std::string::npos);
}

// An interactive run whose preference file holds a key twice: the start-up language read meets it
// before any window and shows a plain box; the full read later shows the alert in the program's
// own dialog on its window; Return closes it, the close button ends the run.
TEST(InstallerRun, TwiceReadPreferenceShowsTheBuiltInDialog)
{
	SKV_NEED_DISPLAY();
	x_display x;
	ASSERT_NE(x.get(), nullptr);
	const std::vector<Window> before = x.plain_boxes();
	const std::string id = unique_id("twice");
	installer_run run(id);
	run.write("home/.sky-vane/Skyvane Installer.prf", "I\n10 Version\n_lang 0\n_get_beta 0\n_get_beta 1\n");
	run.start({"--force_run", "--ignore_webkit_error", "--lang=en"});
	// lavapipe runs only forced, and the warning about that comes before any window: the plain box.
	std::vector<Window> seen = before;
	const Window forced = x.find_plain_box(run, seen);
	ASSERT_NE(forced, 0u) << run.read("stdout.txt") << run.read("stderr.txt");
	seen.push_back(forced);
	x.send_delete(forced);
	ASSERT_TRUE(run.wait_for_log("MACIBM_alert: ERROR: A prefs tag is being read twice!\n"))
		<< run.read("stdout.txt") << run.read("stderr.txt");
	const Window early = x.find_plain_box(run, seen);
	ASSERT_NE(early, 0u) << run.read("stdout.txt") << run.read("stderr.txt");
	seen.push_back(early);
	x.send_delete(early);
	const Window w = x.find_window(id, run);
	ASSERT_NE(w, 0u) << run.read("stdout.txt") << run.read("stderr.txt");

	// The dialog on the window: the backdrop at the left edge, the panel in the middle.
	const auto colour = [](colr_enum c) {
		const colr_class::rgb v = colr.get(c);
		const auto byte = [](float f) { return (unsigned long)(f * 255.0f + 0.5f); };
		return (byte(v.r) << 16) | (byte(v.g) << 8) | byte(v.b);
	};
	const auto near = [](unsigned long a, unsigned long b) {
		for (int shift : {0, 8, 16})
			if (std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > 12)
				return false;
		return true;
	};
	bool shown = false;
	const auto until = clock_type::now() + k_patience;
	while (!shown && clock_type::now() < until && run.running())
	{
		XWindowAttributes a{};
		if (XGetWindowAttributes(x.get(), w, &a) && a.map_state == IsViewable)
			if (XImage* image = XGetImage(x.get(), w, 0, 0, a.width, a.height, AllPlanes, ZPixmap))
			{
				shown = near(XGetPixel(image, 10, a.height / 2), colour(30)) &&
					near(XGetPixel(image, a.width * 15 / 100 + 6, a.height / 2), colour(33)) &&
					near(XGetPixel(image, a.width * 85 / 100 - 6, a.height / 2), colour(33));
				XDestroyImage(image);
			}
		if (!shown)
			std::this_thread::sleep_for(std::chrono::milliseconds(100));
	}
	ASSERT_TRUE(shown) << run.read("stdout.txt") << run.read("stderr.txt");
	EXPECT_EQ(x.find_plain_box(run, seen, std::chrono::seconds(1)), 0u) << "a second Skyvane System window";

	XSetInputFocus(x.get(), w, RevertToParent, CurrentTime);
	const KeyCode enter = XKeysymToKeycode(x.get(), XK_Return);
	XTestFakeKeyEvent(x.get(), enter, True, 0);
	XTestFakeKeyEvent(x.get(), enter, False, 0);
	XSync(x.get(), False);
	ASSERT_TRUE(run.wait_for_log("| ERROR: A prefs tag is being read twice!\n")) << run.read("stderr.txt");

	x.send_delete(w);
	EXPECT_EQ(run.wait_for_exit(), 0) << run.read("stderr.txt");
	const std::string log = run.log();
	const std::string frame = "+" + std::string(79, '-') + "\n";
	const size_t at = log.find("| ERROR: A prefs tag is being read twice!\n");
	ASSERT_NE(at, std::string::npos) << log;
	EXPECT_NE(log.rfind(frame, at), std::string::npos);
	EXPECT_NE(log.find("| _get_beta\n", at), std::string::npos) << log;
	EXPECT_NE(log.find("| (scan_class.cpp:", at), std::string::npos) << log;
	EXPECT_NE(log.find(frame, at), std::string::npos);
	EXPECT_EQ(run.read("stdout.txt").find("Validation"), std::string::npos) << run.read("stdout.txt");
}
