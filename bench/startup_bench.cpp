// Start-up of the installer as a user sees it: a fresh process in a temporary home, from spawn to
// the first usable screen, the first menu with its text drawn and presented. A UI script tells
// when the menu's text ("Install a Free Demo of Skyvane") is in the widget tree; the window is read
// back from the X server every few milliseconds meanwhile, and the figure is the moment the window
// first showed the picture it still shows once the menu is there and the picture has held still
// for a while. The earlier figure, spawn to the log line of the main window's swapchain (made
// when its first frame, still empty, is acquired), is reported beside it as
// "first_swapchain_ms". The program keeps no pipeline cache of its own; the driver's disk cache
// lives under XDG_CACHE_HOME, so cold runs start with an empty one and warm runs find what the
// previous run left there. Each run also reports the pipelines the shader modules compiled, asked
// through the console when its port is free, and the process's peak resident memory at the first
// menu ("peak_rss_mb", from /proc). Needs an X display and a Vulkan driver; build it in Release
// and run it as tools/test.sh runs the gpu tests, under "taskset -c 0,1" for two cores.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;
constexpr auto k_patience = std::chrono::seconds(120);
constexpr int k_console_port = 49000;
// The first menu's first button.
constexpr const char* k_menu_text = "Install a Free Demo of Skyvane";
// What the script prints once the menu is there.
constexpr const char* k_menu_marker = "SKV_STARTUP_BENCH_MENU";

std::string read_file(const fs::path& p)
{
	std::ifstream in(p, std::ios::binary);
	std::stringstream ss;
	ss << in.rdbuf();
	return ss.str();
}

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

// One installer process in its own home and working folder.
class startup_run
{
public:
	startup_run(const fs::path& dir, const fs::path& cache) : m_dir(dir), m_cache(cache)
	{
		for (const char* sub : {"home/Desktop", "home/.config", "run", "work"})
			fs::create_directories(m_dir / sub);
		std::ofstream(m_dir / "home/.config/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n";
		std::ofstream(m_dir / "stats.txt") << "I\n1000 Version\nCLI_SCRIPT\nshader_module stats\n";
		std::ofstream(m_dir / "menu.txt") << "I\n1000 Version\nCLI_SCRIPT\nwait text \"" << k_menu_text << "\" 120\necho "
										  << k_menu_marker << "\n";
	}
	~startup_run()
	{
		if (m_pid > 0)
		{
			kill(-m_pid, SIGKILL);
			waitpid(m_pid, nullptr, 0);
		}
	}

	void start(const std::string& startup_id)
	{
		std::vector<std::string> env;
		for (char** e = environ; *e; ++e)
		{
			const std::string v = *e;
			bool replaced = false;
			for (const char* name : {"HOME=", "XDG_CONFIG_HOME=", "XDG_RUNTIME_DIR=", "XDG_CACHE_HOME=",
					 "DESKTOP_STARTUP_ID=", "NO_AT_BRIDGE=", "LANG=", "LC_ALL=", "MESA_SHADER_CACHE_DIR="})
				replaced = replaced || v.rfind(name, 0) == 0;
			if (!replaced)
				env.push_back(v);
		}
		env.push_back("HOME=" + (m_dir / "home").string());
		env.push_back("XDG_CONFIG_HOME=" + (m_dir / "home/.config").string());
		env.push_back("XDG_RUNTIME_DIR=" + (m_dir / "run").string());
		env.push_back("XDG_CACHE_HOME=" + m_cache.string());
		env.push_back("DESKTOP_STARTUP_ID=" + startup_id);
		env.push_back("NO_AT_BRIDGE=1");
		env.push_back("LANG=C");
		std::vector<char*> envp;
		for (std::string& v : env)
			envp.push_back(v.data());
		envp.push_back(nullptr);
		// "--script": the forced run's warning is printed, not shown in a box waiting for a click.
		std::vector<std::string> args{SKV_INSTALLER_EXE, "--force_run", "--script", "--ignore_webkit_error", "--lang=en",
			"--ui_script=" + (m_dir / "menu.txt").string()};
		std::vector<char*> argv;
		for (std::string& a : args)
			argv.push_back(a.data());
		argv.push_back(nullptr);

		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawnattr_t attr;
		posix_spawnattr_init(&attr);
		posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
		posix_spawnattr_setpgroup(&attr, 0);
		posix_spawn_file_actions_addopen(&actions, 1, (m_dir / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		posix_spawn_file_actions_addopen(&actions, 2, (m_dir / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		const fs::path here = fs::current_path();
		fs::current_path(m_dir / "work");
		posix_spawn(&m_pid, SKV_INSTALLER_EXE, &actions, &attr, argv.data(), envp.data());
		fs::current_path(here);
		posix_spawn_file_actions_destroy(&actions);
		posix_spawnattr_destroy(&attr);
	}

	pid_t pid() const { return m_pid; }

	bool running() const
	{
		int status = 0;
		return m_pid > 0 && waitpid(m_pid, &status, WNOHANG) == 0;
	}

	// Runs the stats script through the console; its output goes to the run's standard output.
	void ask_stats()
	{
		const int fd = connect_console();
		if (fd < 0)
			return;
		const std::string line = "script " + (m_dir / "stats.txt").string() + "\r\n";
		if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == ssize_t(line.size()))
		{
			const auto until = clock_type::now() + std::chrono::seconds(10);
			while (clock_type::now() < until && stdout_text().find("Total pipelines:") == std::string::npos)
				std::this_thread::sleep_for(std::chrono::milliseconds(20));
		}
		close(fd);
	}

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
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
		}
		return -1;
	}

	std::string stdout_text() const { return read_file(m_dir / "stdout.txt"); }
	std::string log_text() const { return read_file(m_dir / "home/Desktop/Skyvane Installer Log.txt"); }

private:
	fs::path m_dir;
	fs::path m_cache;
	pid_t m_pid = -1;
};

class x_connection
{
public:
	x_connection() : m_display(XOpenDisplay(nullptr)) {}
	~x_connection()
	{
		if (m_display)
			XCloseDisplay(m_display);
	}
	Display* get() const { return m_display; }

	Window find_window(const std::string& startup_id)
	{
		const Atom startup = XInternAtom(m_display, "_NET_STARTUP_ID", False);
		Window root = 0, parent = 0, *children = nullptr;
		unsigned count = 0;
		Window found = 0;
		if (XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
		{
			for (unsigned i = 0; i < count && !found; ++i)
			{
				Atom type = 0;
				int format = 0;
				unsigned long n = 0, after = 0;
				unsigned char* data = nullptr;
				if (XGetWindowProperty(m_display, children[i], startup, 0, 256, False, AnyPropertyType, &type, &format,
						&n, &after, &data) == Success &&
					data)
				{
					if (std::string(reinterpret_cast<char*>(data), n) == startup_id)
						found = children[i];
					XFree(data);
				}
			}
			XFree(children);
		}
		return found;
	}

	void close_window(Window w)
	{
		XEvent e{};
		e.xclient.type = ClientMessage;
		e.xclient.window = w;
		e.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
		e.xclient.format = 32;
		e.xclient.data.l[0] = long(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
		e.xclient.data.l[1] = CurrentTime;
		XSendEvent(m_display, w, False, NoEventMask, &e);
		XFlush(m_display);
	}

private:
	Display* m_display;
};

// The window's pixels read back through shared memory, as a fingerprint (every second row: any
// text or widget spans more).
class window_reader
{
public:
	explicit window_reader(Display* display) : m_display(display) {}
	~window_reader() { release(); }

	// 0 when the window cannot be read (not mapped yet, gone).
	uint64_t fingerprint(Window w)
	{
		XWindowAttributes a;
		if (!XGetWindowAttributes(m_display, w, &a) || a.map_state != IsViewable || a.width <= 0 || a.height <= 0)
			return 0;
		if (!m_image || m_image->width != a.width || m_image->height != a.height)
		{
			release();
			m_image = XShmCreateImage(m_display, a.visual, unsigned(a.depth), ZPixmap, nullptr, &m_shm,
				unsigned(a.width), unsigned(a.height));
			if (!m_image)
				return 0;
			m_shm.shmid = shmget(IPC_PRIVATE, size_t(m_image->bytes_per_line) * size_t(m_image->height), IPC_CREAT | 0600);
			m_shm.shmaddr = m_image->data = static_cast<char*>(shmat(m_shm.shmid, nullptr, 0));
			m_shm.readOnly = False;
			XShmAttach(m_display, &m_shm);
			XSync(m_display, False);
			shmctl(m_shm.shmid, IPC_RMID, nullptr);
		}
		if (!XShmGetImage(m_display, w, m_image, 0, 0, AllPlanes))
			return 0;
		uint64_t h = 0x84222325CBF29CE4ull;
		for (int y = 0; y < m_image->height; y += 2)
		{
			const char* row = m_image->data + size_t(y) * size_t(m_image->bytes_per_line);
			for (int x = 0; x + 8 <= m_image->bytes_per_line; x += 8)
			{
				uint64_t word;
				std::memcpy(&word, row + x, 8);
				h = (h ^ word) * 0x9E3779B97F4A7C15ull;
				h ^= h >> 32;
			}
		}
		return h ? h : 1;
	}

private:
	void release()
	{
		if (!m_image)
			return;
		XShmDetach(m_display, &m_shm);
		XDestroyImage(m_image);
		shmdt(m_shm.shmaddr);
		m_image = nullptr;
	}

	Display* m_display;
	XImage* m_image = nullptr;
	XShmSegmentInfo m_shm{};
};

// Peak resident memory of a running process, in MiB; -1 when unknown.
double peak_rss_mb(pid_t pid)
{
	std::ifstream in("/proc/" + std::to_string(pid) + "/status");
	std::string line;
	while (std::getline(in, line))
		if (line.rfind("VmHWM:", 0) == 0)
			return std::stod(line.substr(6)) / 1024.0;
	return -1;
}

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// The driver's shader cache shared by the runs of one benchmark.
fs::path cache_folder() { return fs::temp_directory_path() / ("skv_startup_bench_cache_" + std::to_string(getpid())); }

int counter_of(const std::string& text, const std::string& name)
{
	const std::regex re(name + ": (\\d+) pipelines");
	std::smatch m;
	return std::regex_search(text, m, re) ? std::stoi(m[1]) : -1;
}

// How long the picture must hold still to count as the screen the user waits for, and how often
// the window is read.
constexpr auto k_settled = std::chrono::milliseconds(1500);
constexpr auto k_poll = std::chrono::milliseconds(5);

// One run: seconds from spawn to the first usable screen, or a negative value on failure.
double run_once(benchmark::State& state, bool cold, int n)
{
	if (cold)
		fs::remove_all(cache_folder());
	const fs::path dir = fs::temp_directory_path() / ("skv_startup_bench_" + std::to_string(getpid()) + "_" +
														std::to_string(n));
	fs::remove_all(dir);
	const bool console_free = connect_console() < 0;
	double seconds = -1, swapchain = -1;
	{
		startup_run run(dir, cache_folder());
		x_connection x;
		if (!x.get())
		{
			state.SkipWithError("no X display");
			return -1;
		}
		XSetErrorHandler(ignore_x_errors);
		window_reader reader(x.get());
		const std::string id = "skv_startup_bench_" + std::to_string(getpid()) + "_" + std::to_string(n);
		const auto start = clock_type::now();
		auto since_start = [&](clock_type::time_point t) { return std::chrono::duration<double>(t - start).count(); };
		run.start(id);
		Window w = 0;
		uint64_t shown = 0;
		bool menu = false;
		clock_type::time_point shown_since{}, last_check{};
		while (clock_type::now() - start < k_patience && run.running())
		{
			const auto now = clock_type::now();
			if ((swapchain < 0 || !menu) && now - last_check > std::chrono::milliseconds(2))
			{
				last_check = now;
				if (swapchain < 0 && run.log_text().find("Created swapchain for ") != std::string::npos)
					swapchain = since_start(now);
				menu = menu || run.stdout_text().find(k_menu_marker) != std::string::npos;
			}
			if (!w)
				w = x.find_window(id);
			const uint64_t picture = w ? reader.fingerprint(w) : 0;
			if (picture != 0 && picture != shown)
			{
				shown = picture;
				shown_since = now;
			}
			if (shown != 0 && menu && now - shown_since >= k_settled)
			{
				seconds = since_start(shown_since);
				break;
			}
			std::this_thread::sleep_for(k_poll);
		}
		state.counters["peak_rss_mb"] = run.running() ? peak_rss_mb(run.pid()) : -1;
		if (seconds < 0)
		{
			state.SkipWithError(("no settled screen; stdout: " + run.stdout_text()).c_str());
			fs::remove_all(dir);
			return -1;
		}
		state.counters["first_swapchain_ms"] = swapchain * 1000.0;
		if (console_free)
			run.ask_stats();
		const std::string out = run.stdout_text();
		state.counters["legacy_flat_compiled"] = counter_of(out, "legacy_flat");
		state.counters["legacy_depth_compiled"] = counter_of(out, "legacy_depth");
		const std::regex total("Total pipelines: (\\d+)");
		std::smatch m;
		state.counters["all_compiled"] = std::regex_search(out, m, total) ? std::stoi(m[1]) : -1;
		// A clean exit, as a user's.
		x.close_window(w);
		run.wait_for_exit();
	}
	fs::remove_all(dir);
	return seconds;
}

void BM_StartupToFirstUsableScreen(benchmark::State& state)
{
	const bool cold = state.range(0) == 0;
	if (!cold)
		run_once(state, false, -1);	 // leaves a cache behind
	int n = 0;
	for (auto _ : state)
	{
		const double s = run_once(state, cold, n++);
		if (s < 0)
			break;
		state.SetIterationTime(s);
	}
	// Per ui pass the legacy 2D states ask for 640 pipeline descriptions and the 3D ones for 704.
	state.counters["legacy_requested_per_ui_pass"] = 640 + 704;
	state.SetLabel(cold ? "cold" : "warm");
	fs::remove_all(cache_folder());
}
BENCHMARK(BM_StartupToFirstUsableScreen)
	->Arg(0)
	->Arg(1)
	->UseManualTime()
	->Iterations(1)
	->Repetitions(3)
	->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
