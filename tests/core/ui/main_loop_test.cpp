/*
 * Runs the main loop's hooks, the event pass and the graphics threads, and checks what each step
 * does and in which order. Recorders note one word per step in g_steps, and the tests compare the
 * joined words. The loop's state is global, so the fixtures put back what they change; a test that
 * needs a fresh process runs in a death test child, which reports through stderr and leaves with
 * _Exit. The event pass tests redirect the watches to files in a temporary folder and count the
 * delegate calls made by one pass.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <cstring>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtk/gtk.h>

#include "core/CLI/CLI_base.h"
#include "core/GUI/gui_event_dispatcher.h"
#include "core/GUI/gui_widget.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_frame.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/thread/UTL_runloop.h"
#include "core/types/UTL_stat.h"
#include "core/types/UTL_thread.h"
#include "core/types/UTL_cmdline.h"
#include "core/ui/app_delegate.h"
#include "core/ui/app_events.h"
#include "core/ui/app_quit.h"
#include "core/thread/app_threads.h"
#include "core/ui/cmnd.h"
#include "core/ui/keys.h"
#include "core/ui/mnw.h"
#include "core/ui/wins.h"
#include "core/ui/ytim.h"
#include "kit/frame_loop.h"
#include "kit/gfx_fake.h"
#include "kit/temp_dir.h"

namespace {

// Global because the hooks handed to the loop are plain functions, which have no object to record
// into.
std::vector<std::string> g_steps;

// Drops a step equal to the one before it, so a step that fires several times in a row counts
// once. For example, clock, clock, hold is kept as "clock hold", while app, clock, app keeps all
// three.
void note(const char* step)
{
	if (g_steps.empty() || g_steps.back() != step)
		g_steps.push_back(step);
}

// Joins the steps with single spaces. The separator is added only once there is text before it, so
// "pre" and "post" give "pre post" and an empty record gives an empty string.
std::string joined()
{
	std::string s;
	for (const std::string& step : g_steps)
		s += (s.empty() ? "" : " ") + step;
	return s;
}

// Holds a press and hears the per-pass drags of a button held still.
struct drag_recorder : gui_widget
{
	// The widget asks for synthetic drags through its flag, since no pointer motion is fed in
	// while the button is down.
	drag_recorder() : gui_widget(nullptr, gui_wf_synthetic_drags) {}
	gui_event_result click_drag(float, float, int) override
	{
		note("drag");
		return gui_ate_it;
	}
};

struct console_recorder : CLI_object
{
	void per_frame() override { note("console"); }
};

// Set as handler of a command whose key binding is marked as held, so it notes the point in the
// frame where held commands are served.
struct hold_recorder : cmnd_handler
{
	void handle_hold(cmnd_t, float, float) override { note("hold"); }
};

// Notes the end of the frame, then passes the call on so that the fake device still does its own
// part.
struct frame_end_recorder : skv_test::fake_device
{
	void mark_end_of_frame() override
	{
		note("sbuff");
		fake_device::mark_end_of_frame();
	}
};

// A queued task runs once and is then off the queue, so a test must queue it again for each pass
// that should show it.
struct runloop_recorder : UTL_runloop_task
{
	void do_runloop_work() override { note("runloop"); }
	const char* get_runloop_name() override { return "main loop test"; }
};

// Replaces the loop's clock. Each call is 16000 microseconds after the last (16000, 32000, 48000),
// so time passes between frames without any waiting, and the note shows where the frame reads it.
int64_t clock_usec()
{
	note("clock");
	static int64_t now = 0;
	return now += 16000;
}

void app_frame() { note("app"); }
void pre_hook() { note("pre"); }
void post_hook() { note("post"); }

// Restores what a test changes of the loop's globals.
class main_loop : public ::testing::Test
{
protected:
	// The done flag is cleared here as well, because a quit left over from earlier code in the
	// process would make WIN_run_app return before its first pass.
	void SetUp() override
	{
		g_steps.clear();
		m_saved_state = wins.state;
		WIN_reset_app_done_for_test();
	}
	void TearDown() override
	{
		MACIBM_set_app_frame(nullptr);
		wins.state = m_saved_state;
		WIN_reset_app_done_for_test();
	}

private:
	int m_saved_state = 0;
};

}  // namespace

// The done flag is tested before the first pass, not only after one, so neither hook is called.
TEST_F(main_loop, QuitBeforeRunRunsNoHook)
{
	WIN_quit_app();
	WIN_run_app(pre_hook, post_hook);
	EXPECT_TRUE(g_steps.empty());
}

// The quit comes from the post hook, the last step of a pass. A loop that failed to notice it
// would start again and give "pre post pre post".
TEST_F(main_loop, PassThatQuitsIsCompleted)
{
	WIN_run_app(pre_hook, +[] {
		note("post");
		WIN_quit_app();
	});
	EXPECT_EQ(joined(), "pre post");
	EXPECT_TRUE(WIN_is_app_done());
}

// Leftover input and a tight loop value of 1 are planted first, so the checks can tell a real
// reset from values that were zero anyway.
TEST_F(main_loop, FirstPreEventHookStartsTheFirstFrame)
{
	wins.state = wins_state_before_first_frame;
	wins.win_cleared[2] = 5;
	keys.key_pressed = 1;
	gui_widget_controller::set_root_controller(nullptr, 1);
	MACIBM_pre_event_proc();
	EXPECT_EQ(wins.state, wins_state_normal);
	EXPECT_EQ(wins.win_cleared[2], 0);
	EXPECT_EQ(keys.key_pressed, 0);
	EXPECT_EQ(gui_widget_controller::get_root_controller(), g_window_mgr);
	EXPECT_EQ(gui_widget_controller::s_tight_loop, 0);
}

// Runs only in a death test child. It wires one recorder to each step of the frame, runs a single
// post event hook and prints the steps. Globals are left pointing at local objects here, which is
// why it must not return.
void run_one_recorded_frame()
{
	const char* argv[] = {"installer", "--testing"};
	cmdline.init_unix(2, argv);
	gui_widget_controller root("drags");
	auto* drags = new drag_recorder;
	root.set_this_as_my_root_widget(drags);
	gui_widget_controller::set_root_controller(&root, 0);
	gui_event_dispatcher::set_mouse_focus(0, drags);
	gui_event_dispatcher::button_down[0] = true;
	// gtk_init_check returns false when no display can be opened, instead of ending the process,
	// and then no source is queued and "gtk" is missing from the record.
	if (gtk_init_check(nullptr, nullptr))
		g_idle_add_full(G_PRIORITY_HIGH, +[](gpointer) -> gboolean {
			note("gtk");
			// Removes the source after its first run, so it cannot fire again in the same GTK
			// step.
			return G_SOURCE_REMOVE;
		}, nullptr, nullptr);
	console_recorder console;
	ytim_class::s_clock_usec = clock_usec;
	hold_recorder holder;
	const cmnd_t held = cmnd.add_cmd("test/main_loop_held", "held by the test");
	cmnd.set_cmnd_handler(held, &holder);
	keys.bindings.push_back({1, 0, held, 1});
	MACIBM_set_app_frame(app_frame);
	frame_end_recorder device;
	gfx_logical_device::set_tls_device(&device);
	UTL_runloop_init();
	runloop_recorder task;
	UTL_runloop_queue(&task);
	wins.state = wins_state_normal;
	// Anything noted during the setup is dropped, so the printed line covers the one pass below.
	g_steps.clear();
	MACIBM_post_event_proc();
	std::fprintf(stderr, "%s\n", joined().c_str());
	// _Exit runs no destructors and no exit handlers, so the recorders stay valid for the globals
	// that point at them, and nothing more is printed after the steps.
	std::_Exit(0);
}

// The whole frame in order, GTK included when a display is there.
TEST(MainLoopDeathTest, PostEventHookRunsItsStepsInOrder)
{
	// The threadsafe style starts the test program anew for the child, so the frame runs without
	// threads or state left by earlier tests.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	const bool display = std::getenv("DISPLAY") != nullptr;
	// With a display the line is "drag gtk console clock hold app sbuff runloop"; without one
	// "gtk" is left out. Only the end of stderr is compared, so libraries may print warnings
	// before it.
	const std::string want = std::string("drag ") + (display ? "gtk " : "") + "console clock hold app sbuff runloop\n";
	EXPECT_EXIT(run_one_recorded_frame(), testing::ExitedWithCode(0), testing::EndsWith(want));
}

// GLib sources queued before GTK has opened a display (a picker not shown yet) still run.
TEST(MainLoopDeathTest, GtkStepRunsBeforeAnyDisplayIsOpen)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
		{
			skv_test::frame_loop loop(0, 0);
			wins.state = wins_state_normal;
			static bool ran = false;
			g_idle_add(+[](gpointer) -> gboolean {
				// The flag is static because a lambda with captures could not be passed to GLib as
				// a plain callback.
				ran = true;
				return G_SOURCE_REMOVE;
			}, nullptr);
			const bool display = gdk_display_get_default() != nullptr;
			MACIBM_post_event_proc();
			std::fprintf(stderr, "display %d, source ran %d\n", display, ran);
			std::_Exit(0);
		},
		testing::ExitedWithCode(0), testing::EndsWith("display 0, source ran 1\n"));
}

// The click counting's window is fixed: no tunable moves it.
TEST_F(main_loop, DoubleClickTimeIsAQuarterSecond)
{
	// Every tunable that has a float is moved by 1.0 in turn and put back before the next, so a
	// dependency would show up under the name of the tunable that causes it.
	EXPECT_EQ(WIN_get_double_click_time(), 0.25);
	for (UTL_stat* stat = UTL_stat::first(UTL_stat_tunable); stat; stat = stat->next())
	{
		// Null for a tunable that is not a float; those are passed over.
		float* value = stat->float_ptr();
		if (!value)
			continue;
		const float saved = *value;
		*value = saved + 1.0f;
		EXPECT_EQ(WIN_get_double_click_time(), 0.25) << stat->name();
		*value = saved;
	}
}

// Which states run the application frame and the run loop.
TEST_F(main_loop, StatesSkipTheApplicationFrameAndTheRunLoop)
{
	skv_test::frame_loop loop(0, 0);
	MACIBM_set_app_frame(app_frame);
	// Only the modal alert holds back both the frame and the run loop. States 991 and 1007 skip
	// the application frame but still run queued tasks.
	const struct
	{
		int state;
		bool app;
		bool runloop;
	} cases[] = {
		{wins_state_normal, true, true},
		{990, true, true},
		{991, false, true},
		{wins_state_modal_alert, false, false},
		{1007, false, true},
		{1008, true, true},
	};
	for (const auto& c : cases)
	{
		// The task lives for one round only. The second pass below runs it if the first did not,
		// so it is off the queue before it is destroyed.
		runloop_recorder task;
		UTL_runloop_queue(&task);
		wins.state = c.state;
		g_steps.clear();
		MACIBM_post_event_proc();
		const std::string steps = joined();
		EXPECT_EQ(steps.find("app") != std::string::npos, c.app) << c.state << ": " << steps;
		EXPECT_EQ(steps.find("runloop") != std::string::npos, c.runloop) << c.state << ": " << steps;
		// A task held back by a modal alert runs once the alert has ended.
		wins.state = wins_state_normal;
		g_steps.clear();
		MACIBM_post_event_proc();
		// Exactly one of the two passes runs the task: if the first did, the second must not
		// repeat it, hence the negated expectation.
		EXPECT_EQ(joined().find("runloop") != std::string::npos, !c.runloop) << c.state;
	}
}

// ---- the event pass ----

namespace {

// The delegate's context points back at this struct, which is how callbacks without captures reach
// the counters. The struct must therefore outlive its registration as the delegate.
struct delegate_counts
{
	skyvane_app_delegate d{};
	int dvd = 0;
	int joy = 0;
};

// Watches a temporary mtab and input folder in place of the system's, so the counts come from the
// test's own changes.
class event_pass : public ::testing::Test
{
protected:
	void SetUp() override
	{
		dir.write("mtab", "one\n");
		ASSERT_EQ(mkdir((dir.path() + "/input").c_str(), 0700), 0);
		counts.d.context = &counts;
		counts.d.got_new_dvd = +[](void* c) { ++static_cast<delegate_counts*>(c)->dvd; };
		counts.d.got_new_joy = +[](void* c) { ++static_cast<delegate_counts*>(c)->joy; };
		WIN_set_app_deleate(&counts.d);
		WIN_watched_paths paths;
		paths.mtab = dir.path() + "/mtab";
		paths.input_dir = dir.path() + "/input";
		// A path that does not exist, so that mounts made elsewhere on the machine cannot add to
		// the dvd count. The message about the failed open is expected, and is captured and
		// checked below.
		paths.mounts = dir.path() + "/no such mounts";
		testing::internal::CaptureStdout();
		WIN_rewatch_paths(paths);
		EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unable to open /proc/mounts to monitor DVD inserts.\n");
	}
	// The delegate is taken away before the fixture's counters are destroyed, and the default
	// paths are watched again in place of the temporary ones.
	void TearDown() override
	{
		WIN_set_app_deleate(nullptr);
		WIN_rewatch_paths(WIN_watched_paths{});
	}

	// Appends in place, so the file stays the same one on disk, unlike a replacement by rename.
	void append_mtab(const char* line)
	{
		const int fd = open((dir.path() + "/mtab").c_str(), O_WRONLY | O_APPEND);
		ASSERT_GE(fd, 0);
		ASSERT_EQ(write(fd, line, strlen(line)), (ssize_t)strlen(line));
		close(fd);
	}

	// The mount table changes and an input device appears; then one pass.
	void change_mounts_and_devices()
	{
		append_mtab("two\n");
		dir.write("input/event0", "");
		WIN_event_loop(0);
	}

	skv_test::temp_dir dir;
	delegate_counts counts;
};

}  // namespace

// The last append is the real check: a watch still tied to the old file would miss a write to the
// one renamed over it. The counts are compared as "at least" and "greater" because one change may
// be reported more than once.
TEST_F(event_pass, MountTableChangesAreSeenAfterTheFileIsReplaced)
{
	WIN_event_loop(0);
	EXPECT_EQ(counts.dvd, 0);

	append_mtab("two\n");
	WIN_event_loop(0);
	EXPECT_GE(counts.dvd, 1);

	// Replaced the way mount tools do it: a new file renamed over the old one.
	dir.write("mtab.new", "three\n");
	ASSERT_EQ(rename((dir.path() + "/mtab.new").c_str(), (dir.path() + "/mtab").c_str()), 0);
	WIN_event_loop(0);
	// Taken after the replacement, so calls caused by the rename itself are not mistaken for the
	// append that follows.
	const int after_replace = counts.dvd;

	append_mtab("four\n");
	WIN_event_loop(0);
	EXPECT_GT(counts.dvd, after_replace);
	EXPECT_EQ(counts.joy, 0);
}

// Three new files waiting for one pass give three calls, not one for the batch. The second pass
// shows that the events were used up.
TEST_F(event_pass, EachInputDeviceEventCallsTheDelegateOnce)
{
	for (const char* name : {"event0", "event1", "js0"})
		dir.write(std::string("input/") + name, "");
	WIN_event_loop(0);
	EXPECT_EQ(counts.joy, 3);
	EXPECT_EQ(counts.dvd, 0);
	WIN_event_loop(0);
	EXPECT_EQ(counts.joy, 3);
}

// The process may hold thousands of descriptors (the web server raises the limit for its
// connections): watches opened past descriptor 1024 are still seen, and nothing is written past
// what the pass owns.
TEST_F(event_pass, WatchesPastDescriptor1024AreSeen)
{
	rlimit saved{};
	ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
	ASSERT_TRUE(saved.rlim_max == RLIM_INFINITY || saved.rlim_max >= 2048)
		<< "the hard descriptor limit is below 2048: the test cannot open descriptors past 1024";
	// Only the soft limit changes. The hard limit is kept, so no privilege is needed and the saved
	// value can be set again at the end.
	rlimit raised = saved;
	raised.rlim_cur = 2048;
	ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
	std::vector<int> filler;
	// open returns the lowest free number, so this uses up the free descriptors until one reaches
	// 1100. A failed open pushes -1, which also ends the loop and is then caught by the assertion.
	while (filler.empty() || (filler.back() >= 0 && filler.back() < 1100))
		filler.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
	ASSERT_GE(filler.back(), 1100);
	WIN_watched_paths paths;
	paths.mtab = dir.path() + "/mtab";
	paths.input_dir = dir.path() + "/input";
	paths.mounts = "/proc/self/mounts";
	WIN_rewatch_paths(paths);
	WIN_event_loop(0);
	// The pass above takes whatever was already pending; from zero, the joy count of 1 can only
	// come from event0.
	counts.dvd = counts.joy = 0;
	change_mounts_and_devices();
	EXPECT_GE(counts.dvd, 1);
	EXPECT_EQ(counts.joy, 1);
	for (int fd : filler)
		close(fd);
	setrlimit(RLIMIT_NOFILE, &saved);
}

// A delegate built without any setup is its own context, allows quitting, and turns the two events
// into flags in mnw. The flags are cleared at the end because mnw is global.
TEST_F(event_pass, FrameworkDelegateSetsTheMnwFlags)
{
	skyvane_app_delegate framework;
	EXPECT_EQ(framework.context, &framework);
	EXPECT_TRUE(framework.should_be_allowed_to_quit(framework.context));
	WIN_set_app_deleate(&framework);
	mnw.disc_changed = mnw.input_device_changed = 0;
	change_mounts_and_devices();
	EXPECT_EQ(mnw.disc_changed, 1);
	EXPECT_EQ(mnw.input_device_changed, 1);
	mnw.disc_changed = mnw.input_device_changed = 0;
}

// A tmpfs mounted in a mount namespace of our own shows in that namespace's mount table.
TEST(EventPassDeathTest, MountingFlagsTheMountTable)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root for a private mount namespace";
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	skv_test::temp_dir dir;
	EXPECT_EXIT(
		{
			if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
			{
				// The child also leaves with code 0 here; it is the text, which does not match
				// "dvd 1", that fails the test.
				std::fprintf(stderr, "no namespace\n");
				std::_Exit(0);
			}
			static int dvd = 0;
			static skyvane_app_delegate d{};
			d.got_new_dvd = +[](void*) { ++dvd; };
			d.got_new_joy = +[](void*) {};
			WIN_set_app_deleate(&d);
			WIN_watched_paths paths;
			paths.mtab = dir.path() + "/none";
			paths.input_dir = dir.path() + "/none";
			WIN_rewatch_paths(paths);
			WIN_event_loop(0);
			dvd = 0;
			if (mount("skvtest", dir.path().c_str(), "tmpfs", 0, "size=1m") != 0)
			{
				std::fprintf(stderr, "no mount\n");
				std::_Exit(0);
			}
			WIN_event_loop(0);
			std::fprintf(stderr, "dvd %d\n", dvd);
			std::_Exit(0);
		},
		testing::ExitedWithCode(0), "^dvd 1\n$");
}

// ---- threads ----

TEST(MainLoopThreadsDeathTest, GraphicsThreadsJoinTheRootDeviceAndLeaveIt)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
		{
			skv_test::fake_device device;
			device.initialize();
			gfx_logical_device::set_tls_device(nullptr);
			static gfx_logical_device* root = &device;
			unsigned long t = 0;
			THREAD_create(
				+[](void*) -> void* {
					// The creating thread's own device was set to null beforehand, so the new
					// thread must have been given the root device by its start code. Any complaint
					// printed here breaks the exact match on "joined".
					if (gfx_logical_device::get_tls_device() != root || !OGL_get_context())
						std::fprintf(stderr, "not set up\n");
					return nullptr;
				},
				nullptr, &t, nullptr, nullptr, 1);
			UTL_thread_join(&t, nullptr);
			std::fprintf(stderr, "joined\n");
			std::_Exit(0);
		},
		testing::ExitedWithCode(0), "^joined\n$");
}

namespace {

// Says, as a thread leaves it, whether that thread still holds a drawing context.
struct leave_recorder : skv_test::fake_device
{
	// Called on the thread that is leaving, so the context asked for is that thread's own. It must
	// already be gone at this point.
	void exit_thread() override
	{
		std::fprintf(stderr, "%s\n", OGL_get_context() ? "left holding its context" : "left without context");
		fake_device::exit_thread();
	}
};

}  // namespace

// A graphics thread ended by an alert gives back its drawing context and leaves the device:
// both are reachable only from that thread.
TEST(MainLoopThreadsDeathTest, GraphicsThreadEndedByAnAlertReleasesItsContextAndLeaves)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
		{
			leave_recorder device;
			device.initialize();
			gfx_logical_device::set_tls_device(nullptr);
			unsigned long t = 0;
			THREAD_create(
				+[](void*) -> void* {
					if (!OGL_get_context())
						std::fprintf(stderr, "no context\n");
					// Leaves the thread function as an exception, which would end the process if
					// the thread's start code did not catch it. The expected "joined" line shows
					// that it does, and that the cleanup ran before the join returned.
					throw exce_class("thrown on a graphics thread", "", "", "", "t.cpp", 1, 2);
				},
				nullptr, &t, nullptr, nullptr, 1);
			UTL_thread_join(&t, nullptr);
			std::fprintf(stderr, "joined\n");
			std::_Exit(0);
		},
		testing::ExitedWithCode(0), "^left without context\njoined\n$");
}

TEST(MainLoopThreads, ShutdownLogsACleanExit)
{
	skv_test::log_capture log;
	THREAD_init();
	// Still queued when the shutdown comes. It must neither be thrown nor keep the clean exit from
	// being logged.
	THREAD_send_exception(exce_class("dropped", "", "", "", "s.cpp", 1, 2));
	THREAD_shutdown();
	EXPECT_FALSE(THREAD_is_inited());
	EXPECT_EQ(log.count("Clean exit from threads."), 1);
	THREAD_check_exception(1);  // the queues are gone: nothing to report, nothing to crash on
}
