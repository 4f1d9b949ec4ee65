// UI scripts driving a copy of the real installer on the test command's display: labels,
// screenshots and the end marker of a passing run under a German locale, and a failed check that
// the harness reports and keeps with its picture.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <locale.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/environment.h"
#include "kit/image_compare.h"
#include "kit/png_pixels.h"
#include "kit/temp_dir.h"
#include "kit/ui_script_run.h"
#include "kit/quiet_env.h"

namespace {

namespace fs = std::filesystem;

const std::string k_script_header = "I\n1000 Version\nCLI_SCRIPT\n";

skv_test::ui_script_options x11_script_options(const std::string& name, const std::string& body)
{
	skv_test::ui_script_options o;
	o.name = name;
	o.installer = SKV_INSTALLER_EXE;
	o.script = k_script_header + body;
	o.end_marker = "UI_SCRIPT_END";
	// Start-up under the sanitizers and the software driver takes a few seconds.
	o.time_limit = std::chrono::seconds(180);
	return o;
}

// The WM_LOCALE_NAME of every top-level window of process pid that has one. GTK's windows carry
// the character-type locale the process had when GTK started; the program's own windows have none.
std::vector<std::string> window_locales_of(pid_t pid)
{
	std::vector<std::string> out;
	Display* d = XOpenDisplay(nullptr);
	if (!d)
		return out;
	const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
	const Atom locale_atom = XInternAtom(d, "WM_LOCALE_NAME", False);
	Window root = 0, parent = 0, *children = nullptr;
	unsigned count = 0;
	if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count))
	{
		for (unsigned i = 0; i < count; ++i)
		{
			auto property = [&](Atom name, Atom type) {
				Atom actual = 0;
				int format = 0;
				unsigned long n = 0, after = 0;
				unsigned char* value = nullptr;
				std::string bytes;
				if (XGetWindowProperty(d, children[i], name, 0, 256, False, type, &actual, &format, &n, &after,
						&value) == Success &&
					value)
				{
					bytes.assign(reinterpret_cast<const char*>(value), format == 32 ? n * sizeof(long) : n);
					XFree(value);
				}
				return bytes;
			};
			const std::string owner = property(pid_atom, XA_CARDINAL);
			long owner_pid = -1;
			if (owner.size() >= sizeof owner_pid)
				std::memcpy(&owner_pid, owner.data(), sizeof owner_pid);
			if (owner_pid != pid)
				continue;
			const std::string locale = property(locale_atom, AnyPropertyType);
			if (!locale.empty())
				out.push_back(locale);
		}
		XFree(children);
	}
	XCloseDisplay(d);
	return out;
}

// Under a German locale: numbers read with its decimal comma would leave "wait 0.5" unparsed.
TEST(X11UiScript, LabelsScreenshotsAndTheEndMarker)
{
	SKV_NEED_DISPLAY();
	locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", (locale_t)0);
	if (!german)
		SKV_SKIP_WITHOUT("the de_DE.UTF-8 locale (tools/setup.sh generates it)");
	freelocale(german);
	skv_test::ui_script_options options = x11_script_options("label-and-screenshots",
		"label \"first look\" 30\n"
		"wait ui \"Banner Overlay Window\" 10\n"
		"expect ui \"Banner Overlay Window\" visible\n"
		"wait 0.5\n"
		"screenshot first_look\n"
		"wait 2\n"
		"screenshot shots/again.png\n"
		"label second\n"
		"wait 0.5\n"
		"screenshot after_labels\n"
		"expect ui \"Banner Overlay Window\" hidden\n"
		"echo UI_SCRIPT_END\n"
		"quit\n");
	options.startup_id = "skv-ui-script-" + std::to_string(getpid());
	// The screens stay English ("--lang=en"); texts of the system follow the locale.
	options.env = {"LC_ALL=de_DE.UTF-8"};
	skv_test::ui_script_run run(options);
	ASSERT_TRUE(run.start());
	// The first screenshot is written once the wait after it starts: the window still shows the
	// same picture then.
	ASSERT_TRUE(run.wait_for_output("Executing:     wait 2\n")) << run.standard_output();
	const ui_test::png_pixels shown = skv_test::ui_script_grab_window(options.startup_id);
	// The program took its locale from the environment before GTK started, which GTK's windows
	// show.
	const std::vector<std::string> locales = window_locales_of(run.pid());
	EXPECT_FALSE(locales.empty()) << "no window of GTK's";
	for (const std::string& l : locales)
		EXPECT_EQ(l, "de_DE.UTF-8");
	const skv_test::ui_script_outcome outcome = run.finish();
	ASSERT_TRUE(outcome.ok()) << outcome.report() << run.standard_output();
	// The banner's screen shows after the first label; the second label, with no display time,
	// took it down and its own went at the next timer check.
	EXPECT_EQ(outcome.passed, 2) << run.standard_output();
	EXPECT_EQ(run.exit_status(), 0);
	const std::string out = run.standard_output();
	EXPECT_NE(out.find("LABEL: first look\n"), std::string::npos) << out;

	// Relative names land in the program's folder, with one extension and their own folder.
	const ui_test::png_pixels first = ui_test::read_png(run.program_folder() + "/first_look.png");
	ASSERT_TRUE(first.ok);
	EXPECT_EQ(std::make_pair(first.width, first.height), std::make_pair(800, 700));
	EXPECT_TRUE(ui_test::read_png(run.program_folder() + "/shots/again.png").ok);
	EXPECT_FALSE(fs::exists(run.program_folder() + "/shots/again.png.png"));
	EXPECT_TRUE(ui_test::read_png(run.program_folder() + "/after_labels.png").ok);
	// The picture is what the window showed.
	ASSERT_TRUE(shown.ok);
	const skv_test::image_compare_result same = skv_test::image_compare(first, shown, {});
	EXPECT_TRUE(same.ok) << same.message;
}

TEST(X11UiScript, FailedCheckIsCountedAndKeptWithItsPicture)
{
	SKV_NEED_DISPLAY();
	skv_test::temp_dir keep;
	skv_test::set_env_quietly("SKV_UI_SCRIPT_KEEP", keep.path().c_str());
	skv_test::ui_script_run run(x11_script_options("failed-check",
		"test missing_screen\n"
		"wait ui \"No Such Screen\" 0.5\n"
		"echo never_here\n"
		"end\n"
		"echo UI_SCRIPT_END\n"
		"quit\n"));
	const skv_test::ui_script_outcome outcome = run.run();
	skv_test::unset_env_quietly("SKV_UI_SCRIPT_KEEP");
	EXPECT_EQ(outcome.summary(), "0 passed, 1 failed") << outcome.report();
	EXPECT_TRUE(outcome.end_marker_seen);
	EXPECT_EQ(run.exit_status(), 0);
	EXPECT_EQ(run.standard_output().find("\nnever_here\n"), std::string::npos);

	// The failure's own screenshot is kept with the output and the log.
	ASSERT_FALSE(run.kept_folder().empty());
	const fs::path kept = run.kept_folder();
	EXPECT_TRUE(fs::exists(kept / "stdout.txt"));
	EXPECT_TRUE(fs::exists(kept / "Skyvane Installer Log.txt"));
	int pictures = 0;
	std::error_code ec;
	for (const auto& entry : fs::directory_iterator(kept / "pictures" / "program", ec))
		pictures += entry.path().filename().string().starts_with("Expected ") && entry.path().extension() == ".png";
	EXPECT_EQ(pictures, 1);
}

} // namespace
