// The job graph and run_job_list.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/time.h>
#include <vector>

#include "core/thread/UTL_job.h"
#include "core/thread/UTL_threadpool.h"
#include "core/types/hl_string.h"
#include "kit/frame_loop.h"

using skv_test::frame_loop;

namespace {

// Counts runs of each job and remembers when (in a global sequence) each started and finished.
struct tracer
{
	std::atomic<int> clock{0};
	struct mark
	{
		std::atomic<int> runs{0};
		std::atomic<int> started{0};
		std::atomic<int> finished{0};
		std::atomic<unsigned long> thread{0};
		std::atomic<job*> current{nullptr};
	};
	mark marks[8];

	std::function<void()> fn(int i, int spin = 0)
	{
		return [this, i, spin] {
			mark& m = marks[i];
			m.started = ++clock;
			m.thread = UTL_get_current_thread();
			m.current = job::m_current_job;
			for (int k = 0; k < spin; ++k)
				sched_yield();
			m.runs++;
			m.finished = ++clock;
		};
	}
};

} // namespace

TEST(JobGraph, ContinuationWaitsForAllPrerequisitesAndRunReturnsAfterIt)
{
	frame_loop loop(2, 2);
	tracer t;
	job_system sys;
	job* a = sys.create_job(t.fn(0, 200), job_system::job_pool_realtime, "A");
	job* b = sys.create_job(t.fn(1, 50), job_system::job_pool_realtime_first, "B");
	job* c = sys.create_job(t.fn(2), job_system::job_on_run_thread, "C");
	sys.set_root_job(a);
	sys.set_root_job(b);
	sys.set_root_job(c);
	sys.set_continuation(a, c);
	sys.set_continuation(b, c);

	for (int round = 1; round <= 3; ++round)
	{
		sys.run();
		// Everything of this round is finished when run() returns.
		EXPECT_EQ(t.marks[0].runs, round);
		EXPECT_EQ(t.marks[1].runs, round);
		EXPECT_EQ(t.marks[2].runs, round);
		EXPECT_GT(t.marks[2].started, t.marks[0].finished);
		EXPECT_GT(t.marks[2].started, t.marks[1].finished);
		// A pool thread released C, but C runs on the thread inside run().
		EXPECT_EQ(t.marks[2].thread, UTL_get_current_thread());
		EXPECT_EQ(t.marks[2].current, c);
		EXPECT_EQ(t.marks[0].current, a);
	}
}

TEST(JobGraph, ParentFinishesOnlyAfterItsChildren)
{
	frame_loop loop(1, 2);
	tracer t;
	job_system sys;
	job* parent = sys.create_job(t.fn(0), job_system::job_inline, "parent");
	job* child1 = sys.create_job(t.fn(1, 300), job_system::job_pool_realtime, "child1");
	job* child2 = sys.create_job(t.fn(2, 100), job_system::job_pool_realtime, "child2");
	job* grandchild = sys.create_job(t.fn(3, 100), job_system::job_pool_realtime, "grandchild");
	job* after = sys.create_job(t.fn(4), job_system::job_inline, "after");
	sys.set_root_job(parent);
	sys.set_root_job(after);
	sys.set_child_job(parent, child1);
	sys.set_child_job(parent, child2);
	sys.set_child_job(child2, grandchild);
	sys.set_continuation(parent, after);

	sys.run();
	for (int i = 0; i < 5; ++i)
		EXPECT_EQ(t.marks[i].runs, 1) << i;
	// "after" waits for the whole subtree, not just the parent's own function.
	for (int i = 0; i < 4; ++i)
		EXPECT_GT(t.marks[4].started, t.marks[i].finished) << i;
	EXPECT_GT(t.marks[3].started, 0);
}

TEST(JobGraph, InlineGraphRunsWithoutAPool)
{
	tracer t;
	job_system sys;
	job* group = sys.create_container_job();
	job* x = sys.create_job(t.fn(0), job_system::job_inline);
	job* y = sys.create_job(t.fn(1), job_system::job_on_run_thread);
	sys.set_root_job(group);
	sys.set_child_job(group, x);
	sys.set_child_job(group, y);
	sys.set_continuation(y, x);	// x waits for y although it comes first among the children
	sys.run();
	EXPECT_GT(t.marks[0].started, t.marks[1].finished);

	// Dropping a root child takes it out of the next run.
	sys.destroy_job(group);
	EXPECT_EQ(sys.jobs().size(), 2u);
	sys.clear();
	EXPECT_TRUE(sys.empty());

	// A job started by hand, outside the graph: each start runs it and arms it again.
	job* alone = sys.create_job(t.fn(2), job_system::job_inline);
	alone->invoke();
	alone->invoke();
	EXPECT_EQ(t.marks[2].runs, 2);

	sys.run();
	EXPECT_EQ(t.marks[0].runs, 1);
}

TEST(JobGraph, MermaidDump)
{
	job_system sys;
	job* child = sys.create_container_job();
	sys.set_root_job(child);
	const std::string header = "%%{init: {'theme': 'neutral'}}%%\nflowchart LR\n"
							   "\tclassDef mto fill:#FFDDDD,stroke:#000,stroke-width:2px,color:#000\n";
	EXPECT_EQ(sys.debug_make_mermaid(),
		header + stl_printf("\tsubgraph %p\n\t%p\n\tend\n", (void*)sys.root(), (void*)child));

	job* named = sys.create_job(nullptr, job_system::job_on_run_thread, "draw");
	job* leaf = sys.create_job(nullptr, job_system::job_inline, "leaf");
	sys.set_child_job(child, named);
	sys.set_child_job(named, leaf);
	sys.set_continuation(child, leaf);
	EXPECT_EQ(sys.debug_make_mermaid(),
		header
			+ stl_printf("\tsubgraph %p\n\tsubgraph %p\n\tsubgraph %p[draw]\n\t%p[leaf]\n\tend\n\tend\n\tend\n",
				(void*)sys.root(), (void*)child, (void*)named, (void*)leaf)
			+ stl_printf("\t%p ---> %p\n\tstyle %p fill:#FDD\n", (void*)child, (void*)leaf, (void*)named));
}

TEST(JobList, EachItemIsDispatchedOnce)
{
	frame_loop loop(5, 2);
	for (auto mode : {UTL_job_list::run_wait_helping, UTL_job_list::run_wait_spinning, UTL_job_list::run_caller_only})
	{
		SCOPED_TRACE(mode);
		std::vector<std::atomic<int>> runs(200);
		std::atomic<int> off_caller{0};
		const unsigned long caller = UTL_get_current_thread();
		std::vector<UTL_continuation> list;
		for (int i = 0; i < 200; ++i)
			list.push_back(UTL_make_continuation(ctx_inline, [&, i] {
				runs[i]++;
				if (UTL_get_current_thread() != caller)
					off_caller++;
				sched_yield();
			}));
		run_job_list(std::move(list), mode);
		EXPECT_TRUE(list.empty());
		for (int i = 0; i < 200; ++i)
			ASSERT_EQ(runs[i].load(), 1) << i;
		if (mode == UTL_job_list::run_caller_only)
		{
			EXPECT_EQ(off_caller, 0);
		}
		ASSERT_TRUE(frame_loop::wait_pool_idle());
	}
}

TEST(JobList, OneItemStaysOnTheCallerAndEmptyReturnsAtOnce)
{
	frame_loop loop(5, 2);
	std::atomic<unsigned long> ran_on{0};
	std::vector<UTL_continuation> one;
	one.push_back(UTL_make_continuation(ctx_inline, [&] { ran_on = UTL_get_current_thread(); }));
	run_job_list(std::move(one), UTL_job_list::run_wait_helping);
	EXPECT_EQ(ran_on, UTL_get_current_thread());
	EXPECT_TRUE(loop.pool()->empty());	// no co-worker was posted

	run_job_list({}, UTL_job_list::run_wait_spinning);
	EXPECT_TRUE(loop.pool()->empty());
}

TEST(JobGraph, SystemMayBeDestroyedRightAfterRun)
{
	frame_loop loop(2, 3);
	std::atomic<int> runs{0};
	for (int i = 0; i < 300; ++i)
	{
		auto sys = std::make_unique<job_system>();
		job* a = sys->create_job([&] { runs++; }, job_system::job_pool_realtime);
		job* b = sys->create_job([&] { runs++; }, job_system::job_pool_realtime_first);
		job* c = sys->create_job([&] { runs++; }, job_system::job_pool_realtime);
		sys->set_root_job(a);
		sys->set_root_job(b);
		sys->set_child_job(a, c);
		sys->run();
	}	// the last worker may still be unwinding from its job (AddressSanitizer watches)
	EXPECT_EQ(runs, 900);
}

TEST(JobHelpers, SleepSpanHoldsEveryWait)
{
	const struct
	{
		int ms;
		long long sec, nsec;
	} cases[] = {
		{-5, 0, 0}, {0, 0, 0}, {1, 0, 1000000}, {1500, 1, 500000000},
		{4294968, 4294, 968000000},	 // past 2^32 microseconds
		{5000000, 5000, 0}, {2147483647, 2147483, 647000000},
	};
	for (const auto& c : cases)
	{
		const timespec t = UTL_sleep_span(c.ms);
		EXPECT_EQ(static_cast<long long>(t.tv_sec), c.sec) << c.ms;
		EXPECT_EQ(static_cast<long long>(t.tv_nsec), c.nsec) << c.ms;
	}
}

// The sleep itself: a long one outlasts a child's short timer, which ends the child (a wait
// counted in 32-bit microseconds would wrap round past about 71 minutes and return early);
// nothing to wait returns at once.
TEST(JobHelpersDeathTest, SleepWaitsItsWholeTime)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	const auto arm_timer = [](int ms) {
		std::signal(SIGALRM, SIG_DFL);
		itimerval t{};
		t.it_value.tv_sec = ms / 1000;
		t.it_value.tv_usec = ms % 1000 * 1000;
		setitimer(ITIMER_REAL, &t, nullptr);
	};
	EXPECT_EXIT((arm_timer(300), UTL_sleep(4294968), std::_Exit(0)), testing::KilledBySignal(SIGALRM), "");
	// Here the timer only catches a hang: a busy machine may hold the child back for a while.
	EXPECT_EXIT((arm_timer(5000), UTL_sleep(0), UTL_sleep(-5), UTL_sleep(INT_MIN), std::_Exit(0)),
		testing::ExitedWithCode(0), "");

	// 1100: whole seconds and a rest, both waited.
	for (int ms : {30, 1100})
	{
		const auto start = std::chrono::steady_clock::now();
		UTL_sleep(ms);
		EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(ms)) << ms;
	}
}
