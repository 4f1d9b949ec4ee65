#include <gtest/gtest.h>

#include <atomic>
#include <sched.h>
#include <thread>
#include <vector>

#include "core/thread/UTL_drain.h"
#include "core/thread/UTL_runloop.h"
#include "core/thread/UTL_threadpool.h"
#include "core/ui/alert.h"
#include "core/ui/ytim.h"
#include "kit/frame_loop.h"

using skv_test::frame_loop;

TEST(Drain, TruePredicateReturnsAtOnceWithoutRaisingTheLoadingFlag)
{
	frame_loop loop(1, 1);
	UTL_completely_drain_work_until([] { return true; });
	EXPECT_FALSE(g_threadpool->is_loading());
	EXPECT_TRUE(g_threadpool->empty());  // no wake-ups were posted
	EXPECT_EQ(loop.device().flushes, 0);
}

TEST(Drain, GroupCompletedByTheReleaseNeedsNoStep)
{
	frame_loop loop(1, 1);
	auto group = UTL_continuation_group::create();
	UTL_continuation(group).call();  // every other reference is gone already
	UTL_drain_until_group_done_and_release(std::move(group));
	EXPECT_FALSE(group);
	EXPECT_EQ(loop.device().flushes, 0);
	EXPECT_FALSE(g_threadpool->is_loading());
}

TEST(Drain, MainThreadDrainRunsTheWorkItWaitsFor)
{
	frame_loop loop(1, 1);
	auto group = UTL_continuation_group::create();
	std::atomic<int> steps{0};
	// Pool work that hands the group's last reference to the main thread: only the drain
	// itself can run that run-loop entry.
	for (int i = 0; i < 3; ++i)
		UTL_run_continuation(ctx_pool_background, [c = UTL_continuation(group), &steps]() mutable {
			steps++;
			UTL_run_continuation(ctx_main_runloop, [c = std::move(c)]() mutable { c.call(); });
		});
	UTL_drain_until_group_done_and_release(std::move(group));
	EXPECT_EQ(steps.load(), 3);
	EXPECT_GT(loop.device().flushes, 0);
	EXPECT_FALSE(g_threadpool->is_loading());
}

TEST(Drain, ContinuableFormsWaitForTheSignal)
{
	frame_loop loop(2, 1);
	UTL_continuable done;
	UTL_run_continuation(ctx_pool_background, [&] { UTL_run_continuation(ctx_main_runloop, [&] { done.signal(); }); });
	UTL_completely_drain_work_until_continuable(&done);
	EXPECT_TRUE(done.is_signalled());
	UTL_completely_drain_work_until_continuable(&done);  // already signalled

	// The pool-only form, from a thread that is not the main thread.
	UTL_continuable from_pool;
	std::thread waiter([&] {
		UTL_run_continuation(ctx_pool_realtime, [&] { from_pool.signal(); });
		UTL_drain_threadpool_until_continuable(&from_pool);
	});
	waiter.join();
	EXPECT_TRUE(from_pool.is_signalled());
}

TEST(Drain, WorkerAlertIsReportedOnTheMainThreadDuringTheDrain)
{
	frame_loop loop(1, 1);
	std::vector<std::string> shown;
	MACIBM_alert_sink saved = MACIBM_set_alert_sink([&](const MACIBM_alert_record& r) { shown.push_back(r.text[0]); });
	UTL_run_continuation(ctx_pool_background, [] { MACIBM_alert("disk is full", "", "", "", 2); });
	UTL_completely_drain_work_until([&] { return !shown.empty(); });
	MACIBM_set_alert_sink(saved);
	EXPECT_EQ(shown, (std::vector<std::string>{"disk is full"}));
}

TEST(Drain, InnerDrainLowersTheLoadingFlagForTheOuterOne)
{
	frame_loop loop(1, 1);
	std::atomic<bool> outer_done{false};
	bool loading_after_inner = true;
	UTL_run_continuation(ctx_pool_background, [&] {
		UTL_run_continuation(ctx_main_runloop, [&] {
			EXPECT_TRUE(g_threadpool->is_loading());  // raised by the outer drain
			std::atomic<bool> inner_done{false};
			// Only a drain can run this, so the inner drain really starts.
			UTL_run_continuation(ctx_main_runloop, [&] { inner_done = true; });
			UTL_completely_drain_work_until([&] { return inner_done.load(); });
			loading_after_inner = g_threadpool->is_loading();
			outer_done = true;
		});
	});
	UTL_completely_drain_work_until([&] { return outer_done.load(); });
	EXPECT_FALSE(loading_after_inner);
}

TEST(Drain, CompleteDrainSettlesPoolRunLoopAndDevice)
{
	frame_loop loop(2, 1);
	// More device work than the chain gives steps: the drain goes on until the device is idle.
	loop.device().outstanding = 100;
	std::atomic<int> chain{0};
	// A chain that bounces between the pool and the run loop.
	std::function<void()> step = [&] {
		if (++chain < 10)
			UTL_run_continuation(chain % 2 ? ctx_main_runloop : ctx_pool_background, step);
	};
	UTL_run_continuation(ctx_pool_background, step);
	UTL_completely_drain_async_work();
	EXPECT_EQ(chain.load(), 10);
	EXPECT_TRUE(g_threadpool->empty());
	EXPECT_TRUE(UTL_runloop_tasks_empty());
	EXPECT_TRUE(loop.device().is_idle());
	EXPECT_FALSE(g_threadpool->is_loading());
}

TEST(Drain, AsyncFormsFireFromHalfSecondPollsOnceIdle)
{
	frame_loop loop(1, 1);
	double fired_at = -1;
	UTL_completely_drain_async_work_async(UTL_make_continuation(ctx_inline, [&] { fired_at = ytim.real_time; }));
	EXPECT_EQ(fired_at, 0.0);  // idle: dispatched before returning

	std::atomic<bool> open{false};
	UTL_run_continuation(ctx_pool_background, [&] {
		while (!open)
			sched_yield();
	});
	fired_at = -1;
	UTL_completely_drain_async_work_async(UTL_make_continuation(ctx_inline, [&] { fired_at = ytim.real_time; }));

	// A caller-held group is kept open by its own poller.
	auto group = UTL_continuation_group::create();
	double group_done_at = -1;
	group->add_continuation(UTL_make_continuation(ctx_inline, [&] { group_done_at = ytim.real_time; }));
	__UTL_completely_drain_async_work_async(std::move(group));
	group.reset();

	for (int frame = 1; frame <= 12; ++frame)
	{
		loop.frame(0.125);
		if (frame == 6)
		{
			open = true;  // the pool goes idle between the polls at 0.5 s and 1.0 s
			ASSERT_TRUE(frame_loop::wait_pool_idle());
		}
	}
	EXPECT_EQ(fired_at, 1.0);
	EXPECT_EQ(group_done_at, 1.0);
}
