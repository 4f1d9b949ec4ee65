#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/thread/UTL_runloop.h"
#include "core/thread/UTL_threadpool.h"
#include "core/types/UTL_stat.h"
#include "core/thread/app_threads.h"
#include "kit/frame_loop.h"

using skv_test::frame_loop;

namespace {

float stat(const char* name) { return UTL_stat::find(name)->m_value; }

// Posts n run-loop entries that each take usec of the fake clock and count their runs.
void post_tasks(int n, int64_t usec, int& ran)
{
	for (int i = 0; i < n; ++i)
		UTL_run_continuation(ctx_main_runloop, [usec, &ran] {
			frame_loop::advance_usec(usec);
			++ran;
		});
}

} // namespace

// A null entry is queued like any other; taking it ends that run without counting it.
TEST(RunLoop, NullEntryEndsTheRunUncounted)
{
	frame_loop loop(0, 0);
	int ran = 0;
	post_tasks(1, 10, ran);
	UTL_runloop_queue(static_cast<resume_base*>(nullptr));
	post_tasks(1, 10, ran);
	EXPECT_EQ(UTL_runloop_run(15, 5000), 1);
	EXPECT_EQ(ran, 1);
	EXPECT_EQ(UTL_runloop_run(15, 5000), 1);
	EXPECT_EQ(ran, 2);
	UTL_runloop_drain(); // the null entry's backlog count
}

// Once the threads are shut down nothing runs queued work any more: late posts from threads that
// are still about are dropped like the entries left at the close, not fatal.
TEST(RunLoop, WorkPostedAfterTheCloseIsDropped)
{
	static int runs;
	runs = 0;
	static resume_base counter{[](resume_base*) { ++runs; }};
	{
		frame_loop loop(0, 0);
		UTL_threadpool* const pool = g_threadpool;
		g_threadpool = nullptr;
		UTL_runloop_close();
		EXPECT_TRUE(UTL_runloop_is_closed());
		EXPECT_FALSE(UTL_runloop_is_inited());
		EXPECT_TRUE(UTL_runloop_tasks_empty());
		dispatch_resume_base_with_context(&counter, ctx_main_runloop);
		dispatch_resume_base_with_context(&counter, ctx_pool_background);
		UTL_runloop_queue(&counter);
		g_threadpool = pool;
		UTL_runloop_init();  // a new start opens it again
		EXPECT_FALSE(UTL_runloop_is_closed());
		EXPECT_EQ(UTL_runloop_run(15, 5000), 0);
	}
	EXPECT_EQ(runs, 0);
}

TEST(RunLoop, FrameBudgetOfTasksAndMicroseconds)
{
	struct
	{
		const char* what;
		int queued;
		int64_t usec_each;
		std::vector<int> per_frame;
	} cases[] = {
		{"count limit", 20, 10, {15, 5, 0}},
		{"a long task runs alone", 3, 8000, {1, 1, 1, 0}},
		{"the task crossing the budget still finishes", 7, 2000, {3, 3, 1}},
		{"exactly at the budget goes on", 4, 2500, {3, 1}},
		{"empty", 0, 0, {0}},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		frame_loop loop(0, 0);
		int ran = 0;
		post_tasks(c.queued, c.usec_each, ran);
		int total = 0;
		for (int expected : c.per_frame)
		{
			EXPECT_EQ(loop.frame(), expected);
			total += expected;
			EXPECT_EQ(stat("runloop/tasks"), float(c.queued - total));
		}
		EXPECT_EQ(ran, c.queued);
	}
}

TEST(RunLoop, ZeroTaskBudgetStillRunsOneTaskPerFrame)
{
	frame_loop loop(0, 0);
	loop.set_budget(0.0f, 5000.0f);
	int ran = 0;
	post_tasks(3, 10, ran);
	EXPECT_EQ(loop.frame(0.5), 1);
	EXPECT_EQ(stat("runloop/run_time"), 1.0f);  // 2 left / 1 per frame * 0.5 s
	EXPECT_EQ(loop.frame(), 1);
	EXPECT_EQ(loop.frame(), 1);
	EXPECT_EQ(ran, 3);
}

TEST(RunLoop, BackedUpWarningAtEachFurtherTenSeconds)
{
	skv_test::log_capture log;
	frame_loop loop(0, 0);
	struct
	{
		double frame_seconds;
		int remaining;
		float estimate;
		int warnings;
	} steps[] = {
		{0.6, 300, 12.0f, 1},  // crosses 10 s
		{0.6, 450, 18.0f, 1},  // same 10-second step
		{0.7, 450, 21.0f, 2},  // the next step
		{0.6, 500, 19.8f, 2},  // falling back within the steps reported says nothing
		{0.1, 0, 0.0f, 2},     // below 1 s: reporting starts over
		{0.5, 300, 10.0f, 3},
	};
	int ran = 0;
	for (const auto& s : steps)
	{
		post_tasks(15, 0, ran);
		// The backlog counter is advisory: set it to what would be left after these 15.
		s_runloop_depth.store(15 + s.remaining);
		EXPECT_EQ(loop.frame(s.frame_seconds), 15);
		EXPECT_EQ(stat("runloop/tasks"), float(s.remaining));
		EXPECT_NEAR(stat("runloop/run_time"), s.estimate, 1e-4);
		EXPECT_EQ(log.count("W/RLP: Runloop is backed up."), s.warnings) << s.remaining;
	}
	EXPECT_EQ(log.count("Runloop is backed up. Current task count: 300, estimated runtime: 12.000s"), 1)
		<< log.text();
}

namespace {
struct counting_runloop_task : UTL_runloop_task
{
	void do_runloop_work() override
	{
		++runs;
		on_main = THREAD_is_main_thread();
	}
	const char* get_runloop_name() override { return "counting_runloop_task"; }
	int runs = 0;
	bool on_main = false;
};
} // namespace

TEST(RunLoop, WorkPostedFromWorkersRunsOnTheMainThread)
{
	frame_loop loop(2, 1);
	counting_runloop_task task;  // never deleted by the run loop
	std::atomic<int> on_main{0};
	for (int i = 0; i < 10; ++i)
		UTL_run_continuation(ctx_pool_background, [&] {
			UTL_run_continuation(ctx_main_runloop, [&] { on_main += THREAD_is_main_thread() ? 1 : 100; });
		});
	std::thread poster([&] { UTL_runloop_queue(&task); });
	poster.join();
	EXPECT_TRUE(loop.frames_until([&] { return on_main.load() >= 10 && task.runs == 1; }));
	EXPECT_EQ(on_main.load(), 10);
	EXPECT_TRUE(task.on_main);
}

TEST(SerialQueue, InlineEntriesRunInsideTheCallInOrder)
{
	std::vector<int> order;
	auto q = UTL_serial_queue::create();
	q->queue(UTL_make_continuation(ctx_inline, [&] {
		order.push_back(1);
		q->queue(UTL_make_continuation(ctx_inline, [&] { order.push_back(3); }));
		order.push_back(2);  // the nested one waits for this body to end
	}));
	EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
	EXPECT_FALSE(q->is_busy());
}

TEST(SerialQueue, HeldTurnBlocksUntilResumeAndKeepsTheQueueAlive)
{
	std::vector<int> order;
	UTL_serial_queue* raw = nullptr;
	{
		auto q = UTL_serial_queue::create();
		raw = q.get();
		q->queue_and_wait(UTL_make_continuation(ctx_inline, [&] { order.push_back(1); }));
		q->queue(UTL_make_continuation(ctx_inline, [&] { order.push_back(2); }));
		q->queue_and_wait(UTL_make_continuation(ctx_inline, [&] { order.push_back(3); }));
		EXPECT_EQ(order, (std::vector<int>{1}));
	}  // the creator's handle goes; the busy queue lives on
	raw->resume();  // releases the first turn: 2 runs and moves on, 3 takes the queue
	EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
	raw->resume();  // idle now: the last reference goes and the queue is freed
}

TEST(SerialQueue, EntriesInEveryContextRunInOrder)
{
	frame_loop loop(3, 1);
	auto q = UTL_serial_queue::create();
	std::vector<int> order;  // only touched by queue entries, which never overlap
	const execution_context contexts[] = {ctx_pool_background, ctx_pool_realtime, ctx_main_runloop, ctx_inline,
		ctx_pool_background_first, ctx_pool_realtime_first};
	const int n = 60;
	for (int i = 0; i < n; ++i)
		q->queue(UTL_make_continuation(contexts[i % 6], [&order, i] { order.push_back(i); }));
	std::atomic<bool> done{false};
	q->queue(UTL_make_continuation(ctx_pool_background, [&] { done = true; }));
	EXPECT_TRUE(loop.frames_until([&] { return done.load(); }));
	ASSERT_EQ((int)order.size(), n);
	for (int i = 0; i < n; ++i)
		EXPECT_EQ(order[i], i);
}
