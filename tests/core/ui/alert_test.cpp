/*
 * Exercises where an alert ends up: in the plain box, in a sink that records it, in a queue that
 * carries it from a worker to the main thread, or in the framed output and log of a scripted run.
 * Worker threads start through one small helper, and their alerts surface when the main thread
 * calls THREAD_check_exception. Cases that end the process run in a death-test child, which tells
 * the parent its outcome through stderr and its exit status. The last tests cover shutdown, where
 * a child reports whether preferences and pipeline caches were written.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/types/UTL_thread.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/profiler.h"
#include "core/ui/alert.h"
#include "core/thread/app_threads.h"
#include "core/ui/app_shutdown.h"
#include "core/types/log.h"
#include "kit/alerts.h"
#include "kit/frame_loop.h"
#include "kit/gfx_fake.h"
#include "kit/temp_dir.h"
#include "shaders/in_place_blur_digest.h"

namespace {

using skv_test::recorded_alerts;

// Installs a sink that writes one line per alert, so the parent of a death test can match it on
// the child's stderr. Empty texts leave their semicolons side by side: mode 4 with one text gives
// "alert 4;quit now;;;;q.cpp:9".
void ui_alerts_to_stderr()
{
	MACIBM_set_alert_sink([](const MACIBM_alert_record& r) {
		std::fprintf(stderr, "alert %d;%s;%s;%s;%s;%s:%d\n", r.mode, r.text[0].c_str(), r.text[1].c_str(),
			r.text[2].c_str(), r.text[3].c_str(), r.file.c_str(), r.line);
	});
}

// The returned id is what UTL_thread_join needs. The death tests drop it, because there the
// process ends before a join could happen.
unsigned long start(void* (*fn)(void*), void* arg = nullptr)
{
	unsigned long thread = 0;
	THREAD_create(fn, arg, &thread, nullptr, nullptr, 0);
	return thread;
}

}  // namespace

// Until the alert dialog exists an interactive alert goes to the plain box, which test runs
// print to standard error.
TEST(Alert, InteractiveWithoutDialogUsesThePlainBox)
{
	// The capture has to exist before the alert is raised, since the counts below are taken from
	// it.
	skv_test::log_capture log;
	testing::internal::CaptureStdout();
	testing::internal::CaptureStderr();
	// The empty second text still takes a line of its own in the box, which is why the expected
	// output has a blank line after "first".
	MACIBM_alert("first", "", "third", "fourth", 1);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "Skyvane System\nfirst\n\nthird\nfourth\n");
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
	EXPECT_EQ(log.count("MACIBM_alert: first"), 1);
	EXPECT_EQ(log.count("MACIBM_alert: alert_test.cpp:"), 0);  // the full path is logged
	// The "| " prefix belongs to the framed form that scripted runs write to the log, so it must
	// be absent here.
	EXPECT_EQ(log.count("| first"), 0);
}

TEST(Alert, SinkReplacesDisplayAndNonFatalModesReturn)
{
	recorded_alerts alerts;
	testing::internal::CaptureStdout();
	// Mode 4 is left out because it ends the process; the death tests cover it. The line number 40
	// + mode ties each record to its call, so a swapped or repeated record shows up.
	for (int mode : {0, 1, 2, 3})
		__MACIBM_alert("a", "b", "c", "d", mode, "dir/file.cpp", 40 + mode);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
	ASSERT_EQ(alerts.seen.size(), 4u);
	for (int mode = 0; mode < 4; ++mode)
	{
		const MACIBM_alert_record& r = alerts.seen[mode];
		EXPECT_EQ(r.mode, mode);
		EXPECT_EQ(r.text[0], "a");
		EXPECT_EQ(r.text[3], "d");
		EXPECT_EQ(r.file, "dir/file.cpp");
		EXPECT_EQ(r.line, 40 + mode);
	}
}

// The worker raises three things: a mode 2 alert, a mode 0 alert and a thrown exception. Two of
// them must arrive on the main thread, in the order they were raised; the mode 0 one is not passed
// on.
TEST(AlertThreads, WorkerAlertsReachMainThreadByQueue)
{
	THREAD_init();
	ASSERT_TRUE(THREAD_is_main_thread());
	recorded_alerts alerts;

	unsigned long t = start(+[](void*) -> void* {
		EXPECT_FALSE(THREAD_is_main_thread());
		MACIBM_alert("warn 1", "warn 2", "", "", 2);
		__MACIBM_alert("dropped", "", "", "", 0, "w.cpp", 1);
		// An exception that left a bare thread function would terminate the process, so this
		// relies on the code around the worker to catch it and queue it. The last argument, 3,
		// comes back as the mode of the record.
		throw exce_class("thrown", "", "", "", "t.cpp", 5, 3);
	});
	// Joining first means everything the worker sent is queued before the checks start, and the
	// empty list then proves the worker displayed nothing itself.
	UTL_thread_join(&t, nullptr);
	EXPECT_TRUE(alerts.seen.empty());

	// Neither queued alert has mode 4, so this call must show nothing and also leave both in the
	// queue for the next call.
	THREAD_check_exception(0);  // quitting alerts only
	EXPECT_TRUE(alerts.seen.empty());

	THREAD_check_exception(1);
	ASSERT_EQ(alerts.seen.size(), 2u);
	EXPECT_EQ(alerts.seen[0].mode, 2);
	EXPECT_EQ(alerts.seen[0].text[0], "warn 1");
	EXPECT_EQ(alerts.seen[0].text[1], "warn 2");
	EXPECT_EQ(alerts.seen[1].mode, 3);
	EXPECT_EQ(alerts.seen[1].text[0], "thrown");
	EXPECT_EQ(alerts.seen[1].file, "t.cpp");
	EXPECT_EQ(alerts.seen[1].line, 5);

	// The queue was drained by the call before, so a second check adds no repeats.
	THREAD_check_exception(1);
	EXPECT_EQ(alerts.seen.size(), 2u);
}

// Counts the profiler's recording buffers before and after the start. There must be one more as
// soon as the create call returns, without waiting for the worker to run.
TEST(AlertThreads, CreateReturnsAfterThreadIsRegistered)
{
	// Static storage lets the lambda use the flag without capturing it; a lambda with a capture
	// could not be turned into a plain function pointer by the unary plus.
	static std::atomic<bool> release{false};
	std::vector<pfx_record_buffer*> before, after;
	pfx_get_recording(before);
	int arg = 7;
	unsigned long t = start(
		+[](void* p) -> void* {
			// Keeps the worker alive until the second count has been taken.
			while (!release.load())
				usleep(100);
			return p;
		},
		&arg);
	pfx_get_recording(after);
	EXPECT_EQ(after.size(), before.size() + 1);
	release = true;
	// The worker returns its own argument, so the join result shows that both the argument and the
	// return value get through unchanged.
	EXPECT_EQ(UTL_thread_join(&t, nullptr), &arg);
}

TEST(AlertThreadsDeathTest, WorkerQuitAlertEndsProcessFromMainThread)
{
	// The threadsafe style starts the test program afresh for the child instead of continuing in a
	// plain fork, which matters because the child creates threads of its own.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
		{
			THREAD_init();
			ui_alerts_to_stderr();
			start(+[](void*) -> void* {
				__MACIBM_alert("quit now", "", "", "", 4, "q.cpp", 9);
				std::fprintf(stderr, "worker went on\n");
				return nullptr;
			});
			for (int i = 0; i < 5000; ++i)
			{
				// Zero is enough here because mode 4 is a quitting alert. The loop polls for about
				// five seconds (5000 rounds of 1 ms) and then leaves with code 3, so a lost alert
				// fails the test instead of hanging it.
				THREAD_check_exception(0);
				usleep(1000);
			}
			std::fprintf(stderr, "never reported\n");
			std::_Exit(3);
		},
		testing::ExitedWithCode(1), "alert 4;quit now;;;;q.cpp:9");
}

// A worker's failed assertion aborts there; the main thread never gets to show it.
TEST(AlertThreadsDeathTest, WorkerAssertionAbortsAtOnce)
{
	// The sink leaves with code 7 if the main thread ever displays the assertion, so dying by
	// SIGABRT shows that the worker aborted first. The endless loop in the child relies on that
	// abort to stop.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
		{
			THREAD_init();
			MACIBM_set_alert_sink([](const MACIBM_alert_record&) { std::_Exit(7); });
			start(+[](void*) -> void* { __yq_assert_handler("ptr != nullptr", "w.cpp", 3); });
			for (;;)
				THREAD_check_exception(1);
		},
		testing::KilledBySignal(SIGABRT), "");
}

// Muting has to discard what is already queued and also refuse what comes later, even a mode 4
// alert. The pattern is anchored at both ends, so any alert line on stderr would break the match.
TEST(AlertThreadsDeathTest, MutedQueuesReportNothing)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
		{
			THREAD_init();
			ui_alerts_to_stderr();
			THREAD_send_exception(exce_class("before mute", "", "", "", "m.cpp", 1, 2));
			THREAD_kill_exceptions();
			THREAD_send_exception(exce_class("quit", "", "", "", "m.cpp", 2, 4));
			THREAD_check_exception(1);
			std::fprintf(stderr, "nothing shown\n");
			std::_Exit(0);
		},
		testing::ExitedWithCode(0), "^nothing shown\n$");
}

// Puts a --script option on the global command line, so that alerts raised afterwards take the
// framed form. It is called in the child, which keeps the change out of the other tests.
static void scripted_run()
{
	const char* argv[] = {"installer", "--script=run.txt"};
	cmdline.init_unix(2, argv);
}

namespace {

std::string framed(const std::vector<std::string>& lines)
{
	return skv_test::framed_alert(lines);
}

}  // namespace

// A scripted run prints each alert as a framed block, logs it, and a fatal one ends the run as a
// failure without writing preferences.
TEST(AlertDeathTest, ScriptedAlertsPrintFramedBlocksAndAFatalOneExitsWithFailure)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The child runs this body again: it finds the parent's folder by the parent's pid.
	const std::string home = testing::TempDir() + "skv_alert_" +
		std::to_string(testing::internal::InDeathTestChild() ? getppid() : getpid());
	// The parent creates the folder and removes it at the end. The child exits inside EXPECT_EXIT
	// and does not get as far as the clean-up.
	if (!testing::internal::InDeathTestChild())
		std::filesystem::create_directories(home);
	// The two alerts stand nine and ten lines below this one and report their own source lines.
	// Adding or removing a line in between means changing the 9.
	const int line = __LINE__ + 9;
	const std::string want = framed({"careful", "a warning", "", "", "alert_test.cpp:" + std::to_string(line)}) +
		framed({"quitting", "because", "", "", "alert_test.cpp:" + std::to_string(line + 1)});
	// A death test matches stderr alone, so the child points stdout at it with dup2. EndsWith
	// tolerates earlier output but requires the two blocks to come last and to start on a fresh
	// line.
	EXPECT_EXIT(
		{
			setenv("HOME", home.c_str(), 1);
			skyvane_log_start(home + "/", 0);
			dup2(2, 1);
			scripted_run();
			MACIBM_alert("careful", "a warning", "", "", 3);
			MACIBM_alert("quitting", "because", "", "", 4);
			std::_Exit(3);
		},
		testing::ExitedWithCode(1), testing::EndsWith("\n" + want));
	// The log is read in the parent after the child has exited, through the folder name both of
	// them worked out.
	std::ifstream in(home + "/Skyvane Installer Log.txt");
	const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	EXPECT_NE(log.find("| careful"), std::string::npos);
	EXPECT_NE(log.find("| quitting"), std::string::npos);
	EXPECT_FALSE(std::filesystem::exists(home + "/.sky-vane/Skyvane Installer.prf"));
	std::filesystem::remove_all(home);
}

namespace {

// A normal shutdown in a child: prints whether preferences were written and how many pipeline
// caches were saved.
void finish_normally(const std::string& home, const char* option)
{
	// HOME and the current folder both point at the case's own folder before shutdown, so the
	// files looked for below are the ones this child wrote.
	setenv("HOME", home.c_str(), 1);
	std::filesystem::current_path(home);
	// Without an option the count passed on is 1, so the null second entry is not part of the
	// command line.
	const char* argv[] = {"installer", option};
	cmdline.init_unix(option ? 2 : 1, argv);
	skv_test::fake_device device;
	device.parse_device_capabilities();
	// The device and a shader module on it must exist before MACIBM_finishup, as the module's
	// cache_writes is what shows that its pipeline cache was saved.
	gfx_logical_device::set_tls_device(&device);
	gfx_shader_module_desc desc;
	desc.name = "in_place_blur";
	desc.expected_mapping_digest = k_in_place_blur_mapping_digest;
	desc.stages = {4};
	desc.specializations = {{"DIRECTION", 2}};
	skv_test::fake_shader_module module(&device, desc);
	MACIBM_finishup(1);
	MACIBM_finishup(1);	 // shuts down once: the caches are not saved again
	const bool prefs = std::filesystem::exists(home + "/.sky-vane/Skyvane Installer.prf");
	std::fprintf(stderr, "prefs %d caches %d\n", prefs ? 1 : 0, (int)module.cache_writes.size());
	// Leaves at once, without running the destructors of the fake device and module after
	// shutdown.
	std::_Exit(0);
}

}  // namespace

// Both options suppress the preferences file, but neither stops the pipeline cache from being
// saved. Each child calls shutdown twice, so "caches 1" also checks that the second call does
// nothing more.
TEST(AlertDeathTest, NormalShutdownSavesCachesAndPreferencesUnlessTold)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	const struct
	{
		const char* option;
		const char* want;
	} cases[] = {
		{nullptr, "prefs 1 caches 1"},
		{"--no_save_prefs", "prefs 0 caches 1"},
		{"--no_prefs", "prefs 0 caches 1"},
	};
	for (const auto& c : cases)
	{
		// A new folder for each case keeps a preferences file written by one from being found by
		// the next.
		skv_test::temp_dir home;
		EXPECT_EXIT(finish_normally(home.path(), c.option), testing::ExitedWithCode(0), c.want)
			<< (c.option ? c.option : "no option");
	}
}

// The argument picks the way out: 1 raises SIGABRT, while 2 exits normally with status 1.
TEST(AlertDeathTest, FieryDeathAbortsOrEndsAsAFailure)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(__die_a_fiery_death(1), testing::KilledBySignal(SIGABRT), "");
	EXPECT_EXIT(__die_a_fiery_death(2), testing::ExitedWithCode(1), "");
}
