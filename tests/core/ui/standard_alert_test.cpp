#include <gtest/gtest.h>

#include <cstring>

#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "core/files/translate.h"
#include "core/ui/win_standard_alert.h"
#include "kit/alerts.h"
#include "kit/command_line.h"
#include "kit/environment.h"
#include "kit/frame_loop.h"
#include "kit/temp_dir.h"

namespace {

// The program's own windows carry its class hint and may share the box's default title: other
// tests on the display open them while this one looks for boxes.
bool program_window(Display* display, Window w)
{
	XClassHint hint{};
	if (!XGetClassHint(display, w, &hint))
		return false;
	const bool ours = (hint.res_class && (std::strcmp(hint.res_class, "Unknown") == 0 ||
										   std::strcmp(hint.res_class, "Skyvane") == 0));
	XFree(hint.res_name);
	XFree(hint.res_class);
	return ours;
}

void find_named(Display* display, Window w, const char* name, std::vector<Window>& out)
{
	XTextProperty title{};
	if (XGetWMName(display, w, &title) && title.value)
	{
		if (std::string(reinterpret_cast<const char*>(title.value), title.nitems) == name && !program_window(display, w))
			out.push_back(w);
		XFree(title.value);
	}
	Window root = 0, parent = 0, *children = nullptr;
	unsigned count = 0;
	if (!XQueryTree(display, w, &root, &parent, &children, &count))
		return;
	for (unsigned i = 0; i < count; ++i)
		find_named(display, children[i], name, out);
	if (children)
		XFree(children);
}

// In the child: the real box, which blocks until it is closed; with a table, in its language.
void show_real_box(const std::string& table)
{
	// A box nobody closes fails the test instead of hanging it: the box runs in a process of its
	// own, so the whole group goes.
	setpgid(0, 0);
	signal(SIGALRM, [](int) { kill(0, SIGKILL); });
	alarm(30);
	if (!table.empty())
		UTL_translate_load_path(lang_german, table);
	WIN_set_standard_alert_hook(nullptr);
	WIN_standard_alert("The disk is full.");
	std::fprintf(stderr, "closed\n");
	std::_Exit(0);
}

}  // namespace

// Nobody answers a box in a scripted run: the text is printed and logged in the scripted alerts'
// frame, one line each, and what shows the box is never reached.
TEST(StandardAlert, ScriptedRunsPrintTheTextFramedInsteadOfTheBox)
{
	const std::string frame = skv_test::alert_frame_line();
	const struct
	{
		std::vector<const char*> options;
		bool scripted;
	} cases[] = {{{"--script"}, true}, {{"--ui_script=ui.txt"}, true}, {{}, false}, {{"--force_run"}, false}};
	for (const auto& c : cases)
	{
		const std::string label = c.options.empty() ? "plain" : c.options[0];
		skv_test::log_capture log;
		skv_test::set_command_line(c.options);
		testing::internal::CaptureStdout();
		testing::internal::CaptureStderr();
		WIN_standard_alert("Title\n\nlast line");
		const std::string out = testing::internal::GetCapturedStdout();
		const std::string err = testing::internal::GetCapturedStderr();
		skv_test::set_command_line({});
		if (c.scripted)
		{
			EXPECT_EQ(out, frame + "E/SYS: | Title\nE/SYS: | \nE/SYS: | last line\n" + frame) << label;
			EXPECT_EQ(err, "") << label;
			EXPECT_EQ(log.count("| Title"), 1) << label;
			EXPECT_EQ(log.count("| last line"), 1) << label;
			EXPECT_EQ(log.count("+" + std::string(79, '-')), 2) << label;
		}
		else
		{
			// Test programs replace the box by a print to standard error.
			EXPECT_EQ(out, "") << label;
			EXPECT_EQ(err, "Skyvane System\nTitle\n\nlast line\n") << label;
			EXPECT_EQ(log.count("| Title"), 0) << label;
		}
	}
}

// The box's button is translated: a long label widens the box that fits the short English one.
TEST(X11StandardAlertDeathTest, BoxAppearsOnceAndClosesOnReturn)
{
	SKV_NEED_DISPLAY();
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	Display* display = XOpenDisplay(nullptr);
	ASSERT_NE(display, nullptr);
	// Focusing the box before it is mapped fails harmlessly; the next try works.
	auto* old_handler = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });

	struct shown
	{
		int boxes = -1;
		int width = 0;
	};
	auto close_box = [&](shown& s) {
		std::vector<Window> found;
		for (int i = 0; i < 400 && found.empty(); ++i)
		{
			std::this_thread::sleep_for(std::chrono::milliseconds(50));
			find_named(display, DefaultRootWindow(display), "Skyvane System", found);
		}
		s.boxes = (int)found.size();
		if (found.empty())
			return;
		XWindowAttributes attributes{};
		if (XGetWindowAttributes(display, found[0], &attributes))
			s.width = attributes.width;
		// The box maps before it takes keys: keep pressing until it is gone.
		for (int i = 0; i < 100; ++i)
		{
			XSetInputFocus(display, found[0], RevertToPointerRoot, CurrentTime);
			const KeyCode ret = XKeysymToKeycode(display, XK_Return);
			XTestFakeKeyEvent(display, ret, True, 0);
			XTestFakeKeyEvent(display, ret, False, 0);
			XSync(display, False);
			std::this_thread::sleep_for(std::chrono::milliseconds(100));
			std::vector<Window> still;
			find_named(display, DefaultRootWindow(display), "Skyvane System", still);
			if (still.empty())
				return;
		}
	};
	skv_test::temp_dir dir;
	dir.write("table.txt", "A\n900 Version\nTRANSLATION\nSTRING OK====Falsch\n"
						   "STRING OK%%for_context::button%%====In Ordnung, diese Meldung jetzt schliessen\n");
	// The threadsafe style runs this body again in the child: only the parent presses keys, or
	// two closers fight over the box's focus.
	const bool parent = GTEST_FLAG_GET(internal_run_death_test).empty();
	shown english, german;
	std::thread closer;
	if (parent)
		closer = std::thread([&] { close_box(english); });
	EXPECT_EXIT(show_real_box(""), testing::ExitedWithCode(0), "closed");
	if (closer.joinable())
		closer.join();
	if (parent)
		closer = std::thread([&] { close_box(german); });
	EXPECT_EXIT(show_real_box(dir / "table.txt"), testing::ExitedWithCode(0), "closed");
	if (closer.joinable())
		closer.join();
	EXPECT_EQ(english.boxes, 1);
	EXPECT_EQ(german.boxes, 1);
	EXPECT_GT(german.width, english.width + 100);
	XCloseDisplay(display);
	XSetErrorHandler(old_handler);
}
