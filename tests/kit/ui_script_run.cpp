/*
 * Runs a copy of a program in a scratch home folder and judges it by its standard output, its exit
 * status and a time limit. The constructor lays out the folders, the script and the copy; start()
 * spawns the copy as leader of its own process group, and finish() waits for it, adds up the
 * failures and keeps the files of a run that was not ok. start() must come before finish(), as it
 * sets the process, the group and the deadline. The final-page helper works between the two,
 * because it reads a window of the live process.
 */
#include "kit/ui_script_run.h"
#include "kit/loopback_port.h"

#include "kit/image_compare.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <thread>

extern char** environ;

namespace skv_test {

namespace fs = std::filesystem;

namespace {

// A /proc file; empty when the process went away meanwhile (a stream would throw then).
std::string read_proc_file(const fs::path& path)
{
	std::string out;
	const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return out;
	char buf[1024];
	ssize_t n;
	// Reads until the end instead of asking for a size, which /proc files report as 0. An error
	// ends the loop as well and leaves what was read so far.
	while ((n = read(fd, buf, sizeof(buf))) > 0)
		out.append(buf, (size_t)n);
	close(fd);
	return out;
}

} // namespace

std::string ui_script_outcome::summary() const
{
	return std::to_string(passed) + " passed, " + std::to_string(failed) + " failed";
}

std::string ui_script_outcome::report() const
{
	std::string out = summary() + "\n";
	for (const std::string& f : failures)
		out += f + "\n";
	return out;
}

// Goes through the output once, and the first rule that fits a line decides it, so no line counts
// twice. For example, one "Test succeeded: found" line, one "Test failed: expected" line and no
// marker give 1 passed and 2 failed.
ui_script_outcome ui_script_read_output(const std::string& out, const std::string& end_marker)
{
	ui_script_outcome o;
	bool parse_box = false;
	std::istringstream lines(out);
	std::string line;
	while (std::getline(lines, line))
	{
		// Output with CRLF ends would otherwise never equal the end marker.
		if (!line.empty() && line.back() == '\r')
			line.pop_back();
		if (line.starts_with("Test succeeded: found"))
			++o.passed;
		else if (line.starts_with("Test failed: expected") || line.starts_with("Test failed: during"))
		{
			// Other "Test failed:" lines, such as the "In file" line that follows a failed check,
			// are left out here so that one check is not counted twice.
			++o.failed;
			o.failures.push_back(line);
		}
		else if (line.find("Couldn't parse the line:") != std::string::npos && !parse_box)
		{
			// The box's next line is the refused script line.
			parse_box = true;
			// Takes the next line out of the stream, so the refused text is not judged by the
			// other rules. If the output ends here the name is just empty.
			std::string refused;
			std::getline(lines, refused);
			++o.failed;
			o.failures.push_back("the script was refused at: " + refused);
		}
		else if (line.find("Validation") != std::string::npos)
		{
			++o.failed;
			o.failures.push_back("validation: " + line);
		}
		else if (!end_marker.empty() && line == end_marker)
			o.end_marker_seen = true;
	}
	if (!o.end_marker_seen)
	{
		++o.failed;
		o.failures.push_back("the end marker \"" + end_marker + "\" never came");
	}
	return o;
}

std::string ui_script_keep_root()
{
	// An empty variable counts as unset, which falls back to a folder below the current one.
	const char* env = std::getenv("SKV_UI_SCRIPT_KEEP");
	if (env && *env)
		return env;
	std::error_code ec;
	return (fs::current_path(ec) / "ui_script_failures").string();
}

ui_script_run::ui_script_run(ui_script_options options) : m_options(std::move(options))
{
	// mkdir makes one level only, so each parent stands before its children. Mode 0700 matters for
	// "run", since XDG_RUNTIME_DIR is expected to be open to its owner alone.
	for (const char* folder : {"home", "home/Desktop", "home/.config", "home/.local", "home/.local/share",
			 "home/.cache", "run", "program", "tmp"})
		mkdir((m_dir / folder).c_str(), 0700);
	m_dir.write("home/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n");
	m_dir.write("script.txt", m_options.script);
	std::error_code ec;
	// A failed copy is not reported here; it shows up when start() has no program to spawn.
	fs::copy_file(m_options.installer, program_folder() + "/" + fs::path(m_options.installer).filename().string(),
		fs::copy_options::overwrite_existing, ec);
	m_port = unused_loopback_port();
}

// The kill comes before the wait, or waiting for a process that is still running could block
// without end. Once the copy has been collected, the group is signalled only if /proc still shows
// a living member.
ui_script_run::~ui_script_run()
{
	// The whole group: the copy and whatever it started that is still there.
	if (m_group > 0 && (m_pid > 0 || !group_members().empty()))
		kill(-m_group, SIGKILL);
	if (m_pid > 0)
		waitpid(m_pid, nullptr, 0);
}

std::string ui_script_run::log() const
{
	const std::string name = "Skyvane Installer Log.txt";
	// The desktop comes first and the home folder second; a missing file and an empty one both
	// read as "".
	const std::string on_desktop = m_dir.read("home/Desktop/" + name);
	return on_desktop.empty() ? m_dir.read("home/" + name) : on_desktop;
}

ui_script_outcome ui_script_run::run()
{
	start();
	return finish();
}

bool ui_script_run::wait_for_output(const std::string& text)
{
	while (std::chrono::steady_clock::now() < m_until)
	{
		int status = 0;
		const bool alive = m_pid > 0 && waitpid(m_pid, &status, WNOHANG) == 0;
		if (standard_output().find(text) != std::string::npos)
			return true;
		if (!alive)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	return false;
}

// Builds the environment and arguments, spawns the copy and starts the clock. It returns false
// when the spawn fails, and finish() may still be called then to get that as a failure.
bool ui_script_run::start()
{
	const std::string exe = program_folder() + "/" + fs::path(m_options.installer).filename().string();
	std::vector<std::string> standard = {
		"HOME=" + home(),
		"XDG_CONFIG_HOME=" + path("home/.config"),
		"XDG_DATA_HOME=" + path("home/.local/share"),
		"XDG_CACHE_HOME=" + path("home/.cache"),
		"XDG_RUNTIME_DIR=" + path("run"),
		// What the installer downloads to its temporary folder goes with the run.
		"TMPDIR=" + path("tmp"),
		"LANG=en_US.UTF-8",
		"NO_AT_BRIDGE=1",
		// Validation through the loader: its messages go to standard output and fail the run.
		"VK_LOADER_LAYERS_ENABLE=*validation",
		// The process ends with its device and windows alive; the system takes them back.
		"ASAN_OPTIONS=detect_leaks=0",
	};
	if (!m_options.startup_id.empty())
		standard.push_back("DESKTOP_STARTUP_ID=" + m_options.startup_id);
	standard.insert(standard.end(), m_options.env.begin(), m_options.env.end());
	// Keeps the "=" with the name: "LANG=en_US.UTF-8" gives "LANG=".
	auto name_of = [](const std::string& v) { return v.substr(0, v.find('=') + 1); };
	std::vector<std::string> env;
	for (char** e = environ; *e; ++e)
	{
		const std::string v = *e;
		// LC_ALL would override the LANG set above, and an inherited startup id would belong to
		// another launch. Both are dropped even when nothing replaces them.
		bool replaced = v.starts_with("LC_ALL=") || v.starts_with("DESKTOP_STARTUP_ID=");
		for (const std::string& s : standard)
			replaced = replaced || name_of(v) == name_of(s);
		if (!replaced)
			env.push_back(v);
	}
	// Later entries of the same name win: the options' own after the standard ones.
	for (const std::string& s : standard)
	{
		// Removing the earlier entry first leaves one per name. Had the options asked for
		// LANG=de_DE.UTF-8, it would push out the standard LANG entry added a few rounds before.
		std::erase_if(env, [&](const std::string& v) { return name_of(v) == name_of(s); });
		env.push_back(s);
	}
	// These pointers lead into the strings of `env`, so it must not change or go away before the
	// spawn; the same holds for `args` and `argv` below.
	std::vector<char*> envp;
	for (std::string& v : env)
		envp.push_back(v.data());
	envp.push_back(nullptr);

	std::vector<std::string> args = {exe, "--lang=en", "--force_run", "--web_server_port=" + std::to_string(m_port)};
	// Position 3 is just after "--force_run", which puts the script ahead of the port option.
	if (m_options.scripted)
		args.insert(args.begin() + 3, "--ui_script=" + path("script.txt"));
	args.insert(args.end(), m_options.args.begin(), m_options.args.end());
	std::vector<char*> argv;
	for (std::string& a : args)
		argv.push_back(a.data());
	argv.push_back(nullptr);

	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawnattr_t attr;
	posix_spawnattr_init(&attr);
	// Group 0 means a new group whose number is the child's own pid, so one signal to the negative
	// pid reaches the copy and the children that stay in its group.
	posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
	posix_spawnattr_setpgroup(&attr, 0);
	posix_spawn_file_actions_addopen(&actions, 1, path("stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	posix_spawn_file_actions_addopen(&actions, 2, path("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	// The copy starts in its own folder.
	std::error_code ec;
	// The child inherits the current folder of this process, so it is changed just around the
	// spawn and put back at once. It is shared by all threads: another one using relative paths
	// meanwhile would look in the wrong place.
	const fs::path here = fs::current_path(ec);
	fs::current_path(program_folder(), ec);
	const int spawned = posix_spawn(&m_pid, exe.c_str(), &actions, &attr, argv.data(), envp.data());
	fs::current_path(here, ec);
	posix_spawn_file_actions_destroy(&actions);
	posix_spawnattr_destroy(&attr);

	// posix_spawn returns its error number directly, with 0 for success. On failure the pid
	// becomes -1, which the waits take as nothing to wait for.
	m_spawned = spawned == 0;
	if (!m_spawned)
		m_pid = -1;
	m_group = m_pid;
	// The time limit counts from the spawn, so time spent between start() and finish() uses it up.
	m_until = std::chrono::steady_clock::now() + m_options.time_limit;
	return m_spawned;
}

// Polls until the copy has ended or `within` is over; true means it has been collected, or that
// there was none. The process is asked before the clock, so even a negative time gives one look.
bool ui_script_run::wait_for_end(std::chrono::milliseconds within)
{
	const auto until = std::chrono::steady_clock::now() + within;
	while (m_pid > 0)
	{
		int status = 0;
		if (waitpid(m_pid, &status, WNOHANG) == m_pid)
		{
			// A signal is recorded the way a shell does it: ended by SIGKILL, which is 9, gives
			// 137. Clearing the pid keeps later calls from waiting for it again.
			m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
			m_pid = -1;
			break;
		}
		if (std::chrono::steady_clock::now() >= until)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	}
	return true;
}

// Lists the living processes of the copy's group from /proc. Processes can come and go during the
// walk, so an entry that cannot be read is passed over.
std::vector<pid_t> ui_script_run::group_members() const
{
	std::vector<pid_t> out;
	std::error_code ec;
	for (const auto& entry : fs::directory_iterator("/proc", ec))
	{
		const std::string name = entry.path().filename();
		if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
			continue;
		// "pid (comm) state ppid pgrp ...": the name may hold spaces and brackets, so read after
		// its last ')'.
		const std::string stat = read_proc_file(entry.path() / "stat");
		// For "4321 (my (odd) tool) S 1 4320 ..." the fields after the last bracket are state S,
		// parent 1 and group 4320.
		const size_t close = stat.rfind(')');
		if (close == std::string::npos)
			continue;
		std::istringstream fields(stat.substr(close + 1));
		char state = 0;
		pid_t parent = 0, group = 0;
		// Zombies have ended; they only wait to be collected.
		if (fields >> state >> parent >> group && group == m_group && m_group > 0 && state != 'Z')
			out.push_back(std::stoi(name));
	}
	return out;
}

// Waits out the rest of the time limit, then adds the failures that the output cannot show: a
// failed start, the time limit or a bad exit status. They come on top of those from the output, so
// a copy that never started counts twice, once for the missing marker.
ui_script_outcome ui_script_run::finish()
{
	const std::string exe = program_folder() + "/" + fs::path(m_options.installer).filename().string();
	bool timed_out = false;
	if (!wait_for_end(std::chrono::duration_cast<std::chrono::milliseconds>(m_until - std::chrono::steady_clock::now())))
	{
		// The whole group is killed, as a child left behind could go on running. Collecting the
		// copy before the output is read means it can write no more by then.
		kill(-m_pid, SIGKILL);
		waitpid(m_pid, nullptr, 0);
		m_pid = -1;
		timed_out = true;
	}

	ui_script_outcome outcome = ui_script_read_output(standard_output(), m_options.end_marker);
	if (!m_spawned)
	{
		++outcome.failed;
		outcome.failures.push_back("could not start " + exe);
	}
	if (timed_out)
	{
		++outcome.failed;
		outcome.failures.push_back("still running after " + std::to_string(m_options.time_limit.count()) +
			" seconds; ended");
	}
	else if (m_spawned && m_status != 0)
	{
		// A run that was ended for its time is not counted here again; its exit status was never
		// recorded.
		++outcome.failed;
		outcome.failures.push_back("exit status " + std::to_string(m_status));
	}
	std::printf("UI script %s: %s\n", m_options.name.c_str(), outcome.summary().c_str());
	if (!outcome.ok())
	{
		keep_failed_run();
		std::printf("UI script %s: the failed run is kept in %s\n", m_options.name.c_str(), m_kept.c_str());
	}
	std::fflush(stdout);
	return outcome;
}

// Copies what helps to explain a failure out of the scratch folder into a folder of its own. Copy
// errors are passed over, so one missing file does not cost the others, and the path is set in any
// case.
void ui_script_run::keep_failed_run()
{
	char stamp[32];
	const std::time_t now = std::time(nullptr);
	std::strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", std::gmtime(&now));
	// Runs of one test program in the same second keep apart by their number.
	static int s_kept_runs = 0;
	const fs::path dest = fs::path(ui_script_keep_root()) /
		(m_options.name + "-" + stamp + "-" + std::to_string(getpid()) + "-" + std::to_string(++s_kept_runs));
	std::error_code ec;
	fs::create_directories(dest, ec);
	for (const char* file : {"stdout.txt", "stderr.txt", "script.txt"})
		fs::copy_file(path(file), dest / file, fs::copy_options::overwrite_existing, ec);
	const std::string log_text = log();
	if (!log_text.empty())
	{
		FILE* f = std::fopen((dest / "Skyvane Installer Log.txt").c_str(), "wb");
		if (f)
		{
			std::fwrite(log_text.data(), 1, log_text.size(), f);
			std::fclose(f);
		}
	}
	// Every picture the run wrote, under its place relative to the scratch folder.
	for (auto it = fs::recursive_directory_iterator(m_dir.path(), ec); !ec && it != fs::recursive_directory_iterator();
		 it.increment(ec))
	{
		// Incrementing the iterator sets the error code anew, so a picture that fails to copy does
		// not end the walk.
		if (!it->is_regular_file(ec) || it->path().extension() != ".png")
			continue;
		const fs::path to = dest / "pictures" / fs::relative(it->path(), m_dir.path(), ec);
		fs::create_directories(to.parent_path(), ec);
		fs::copy_file(it->path(), to, fs::copy_options::overwrite_existing, ec);
	}
	m_kept = dest.string();
}

namespace {

// Errors about windows that vanish while the tree is read are no test failures.
int ui_script_ignore_x_error(Display*, XErrorEvent*) { return 0; }

// Reads a text property of a window; "" when it is missing, unreadable or not made of 8-bit items.
// The length 1024 counts 32-bit units, so up to 4096 bytes are read.
std::string ui_script_x_property(Display* d, Window w, Atom atom)
{
	Atom type = 0;
	int format = 0;
	unsigned long items = 0, after = 0;
	unsigned char* data = nullptr;
	std::string out;
	if (XGetWindowProperty(d, w, atom, 0, 1024, False, AnyPropertyType, &type, &format, &items, &after, &data) ==
			Success &&
		data)
	{
		if (format == 8)
			out.assign((const char*)data, items);
		XFree(data);
	}
	return out;
}

} // namespace

// Finds a direct child of the root window by its startup id and reads its pixels as RGBA. The id
// must not be empty, because a window without the property also reads as "" and would match. When
// a step fails, the picture is returned without `ok` being set.
ui_test::png_pixels ui_script_grab_window(const std::string& startup_id)
{
	ui_test::png_pixels out;
	Display* d = XOpenDisplay(nullptr);
	if (!d)
		return out;
	// Xlib's default handler ends the process on an error, which would take the test program with
	// it.
	auto* old_handler = XSetErrorHandler(ui_script_ignore_x_error);
	const Atom startup = XInternAtom(d, "_NET_STARTUP_ID", False);
	Window root_return = 0, parent = 0, *children = nullptr, found = 0;
	unsigned count = 0;
	if (XQueryTree(d, DefaultRootWindow(d), &root_return, &parent, &children, &count))
	{
		for (unsigned i = 0; i < count && !found; ++i)
			if (ui_script_x_property(d, children[i], startup) == startup_id)
				found = children[i];
		XFree(children);
	}
	XWindowAttributes a{};
	if (found && XGetWindowAttributes(d, found, &a))
	{
		XImage* image = XGetImage(d, found, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
		if (image)
		{
			// Brings one colour channel to 0..255 whatever its width. Mask 0xF800 gives shift 11
			// and mask 31, so a channel value of 31 becomes 255 and 16 becomes 131; an empty mask
			// gives 0.
			auto channel = [](unsigned long pixel, unsigned long mask) {
				int shift = 0;
				while (mask && !(mask & 1))
				{
					mask >>= 1;
					++shift;
				}
				return uint8_t(mask ? ((pixel >> shift) & mask) * 255 / mask : 0);
			};
			out.width = a.width;
			out.height = a.height;
			out.rgba.resize(size_t(a.width) * a.height * 4);
			for (int y = 0; y < a.height; ++y)
				for (int x = 0; x < a.width; ++x)
				{
					const unsigned long p = XGetPixel(image, x, y);
					uint8_t* o = &out.rgba[(size_t(y) * a.width + x) * 4];
					o[0] = channel(p, image->red_mask);
					o[1] = channel(p, image->green_mask);
					o[2] = channel(p, image->blue_mask);
					// The window's pixels are taken as opaque, so alpha is set instead of read.
					o[3] = 255;
				}
			out.ok = true;
			XDestroyImage(image);
		}
	}
	// Waits until the server has dealt with every request, so late errors still meet the ignoring
	// handler before the old one returns.
	XSync(d, False);
	XSetErrorHandler(old_handler);
	XCloseDisplay(d);
	return out;
}

// Names the first thing that went wrong, in the order of the run, and compares pixels only when
// both pictures exist. An empty string means they match within the default tolerances.
std::string ui_script_final_page::mismatch() const
{
	if (!shot_written)
		return "the run never reached the line after its screenshot";
	if (!shot.ok)
		return "no final-page screenshot";
	if (!shown.ok)
		return "the window could not be read back";
	const image_compare_result same = image_compare(shot, shown, {});
	return same.ok ? std::string() : same.message;
}

// Starts the run, waits for the line that follows the screenshot, and compares nothing itself: it
// gathers both pictures and the outcome for mismatch().
ui_script_final_page ui_script_run_to_final_page(ui_script_run& run, const std::string& startup_id,
	const std::string& shot_file, const std::string& line_after)
{
	ui_script_final_page out;
	if (!run.start())
	{
		out.outcome = run.finish();
		return out;
	}
	out.shot_written = run.wait_for_output(line_after);
	// The window must be read before finish(), which waits for the process to end and so for its
	// window to vanish.
	if (out.shot_written)
		out.shown = ui_script_grab_window(startup_id);
	out.outcome = run.finish();
	// Read after the end, when the program can no longer be writing the file, and before the run
	// object removes its folder.
	out.shot = ui_test::read_png(run.program_folder() + "/" + shot_file);
	return out;
}

} // namespace skv_test
