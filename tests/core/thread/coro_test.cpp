#include <gtest/gtest.h>

#include <atomic>
#include <coroutine>
#include <exception>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

#include "core/thread/UTL_coro.h"
#include "core/thread/UTL_threadpool.h"
#include "core/thread/app_threads.h"
#include "kit/frame_loop.h"

using skv_test::frame_loop;

namespace {

// A coroutine that starts at once and frees its frame when it ends.
struct detached
{
	struct promise_type
	{
		detached get_return_object() { return {}; }
		std::suspend_never initial_suspend() noexcept { return {}; }
		std::suspend_never final_suspend() noexcept { return {}; }
		void return_void() {}
		void unhandled_exception() { std::terminate(); }
	};
};

// The OS keeps 15 bytes of a thread's name: enough to tell the two kinds of worker apart.
std::string thread_name()
{
	char name[16] = {};
	pthread_getname_np(pthread_self(), name, sizeof(name));
	return name;
}

detached hop(execution_context ctx, std::atomic<int>& stage, std::string& where)
{
	stage = 1;
	co_await goto_threadpool{ctx};
	where = THREAD_is_main_thread() ? "main" : thread_name();
	stage = 2;
}

} // namespace

TEST(Coroutines, GotoThreadpoolPicksTheQueue)
{
	frame_loop loop(1, 1);
	struct
	{
		execution_context ctx;
		const char* where;
	} cases[] = {
		{ctx_pool_background, "Pool worker (ba"},
		{ctx_pool_background_first, "Pool worker (ba"},
		{ctx_pool_realtime_first, "Pool worker (ba"},  // realtime contexts still go to the background queue
		{ctx_main_runloop, "main"},
	};
	for (const auto& c : cases)
	{
		std::atomic<int> stage{0};
		std::string where;
		hop(c.ctx, stage, where);
		EXPECT_EQ(stage.load() >= 1, true);
		EXPECT_TRUE(loop.frames_until([&] { return stage.load() == 2; }));
		EXPECT_EQ(where, c.where) << int(c.ctx);
	}
}

namespace {
// Completes on whichever thread signals the continuable.
async_func<int> value_when(UTL_continuable& c, int v)
{
	co_await await_continuable{ctx_inline, &c};
	co_return v;
}

detached switch_after(execution_context ctx, UTL_continuable& c, std::atomic<int>& got, std::string& where)
{
	const int v = co_await call_then_switch(ctx, value_when(c, 41));
	where = THREAD_is_main_thread() ? "main" : thread_name();
	got = v + 1;
}
} // namespace

// The result is handed on only after the move: a task completed on a worker delivers on the main
// run loop, and one completed on the main thread delivers on a worker.
TEST(Coroutines, CallThenSwitchDeliversInTheNamedContext)
{
	frame_loop loop(1, 1);
	struct
	{
		execution_context ctx;
		bool signal_on_worker;
		const char* where;
	} cases[] = {
		{ctx_main_runloop, true, "main"},
		{ctx_pool_background, false, "Pool worker (ba"},
	};
	for (const auto& c : cases)
	{
		UTL_continuable done;
		std::atomic<int> got{0};
		std::string where;
		switch_after(c.ctx, done, got, where);
		EXPECT_EQ(got.load(), 0);
		if (c.signal_on_worker)
			std::thread([&done] { done.signal(); }).join();
		else
			done.signal();
		// Posted to the run loop, never delivered inside the signalling call.
		if (c.ctx == ctx_main_runloop)
		{
			EXPECT_EQ(got.load(), 0);
		}
		EXPECT_TRUE(loop.frames_until([&] { return got.load() == 42; }));
		EXPECT_EQ(where, c.where) << int(c.ctx);
	}
}

namespace {
detached wait_event(UTL_continuable& c, execution_context ctx, std::vector<int>& log, int tag)
{
	co_await await_continuable{ctx, &c};
	log.push_back(tag);
}

detached wait_group(UTL_counted_handle<UTL_continuation_group> g, std::vector<int>& log)
{
	co_await await_group{ctx_inline, std::move(g)};
	log.push_back(99);
}
} // namespace

TEST(Coroutines, AwaitContinuableAndGroup)
{
	std::vector<int> log;
	UTL_continuable signalled;
	signalled.signal();
	wait_event(signalled, ctx_inline, log, 1);
	EXPECT_EQ(log, (std::vector<int>{1}));  // resumed before the call returned

	UTL_continuable later;
	wait_event(later, ctx_inline, log, 2);
	wait_event(later, ctx_inline, log, 3);
	EXPECT_EQ(log.size(), 1u);
	later.signal();
	EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));

	auto group = UTL_continuation_group::create();
	UTL_continuation pending(group);
	wait_group(group, log);
	group.reset();
	EXPECT_EQ(log.size(), 3u);
	pending.call();  // the last reference: the coroutine resumes here
	EXPECT_EQ(log.back(), 99);

	// A group nobody else holds completes inside the await.
	wait_group(UTL_continuation_group::create(), log);
	EXPECT_EQ(log.size(), 5u);
}

namespace {
detached take_turn(UTL_serial_queue* q, std::vector<int>& log, int tag, UTL_continuable& hold)
{
	auto turn = co_await await_serial_queue{ctx_inline, q};
	log.push_back(tag);
	co_await await_continuable{ctx_inline, &hold};  // keeps the turn across the wait
	log.push_back(-tag);
}  // the releaser lets the queue move on
} // namespace

TEST(Coroutines, SerialQueueTurnIsHeldAcrossAwaits)
{
	std::vector<int> log;
	auto q = UTL_serial_queue::create();
	UTL_continuable first_hold, second_hold;
	take_turn(q.get(), log, 1, first_hold);
	take_turn(q.get(), log, 2, second_hold);
	EXPECT_EQ(log, (std::vector<int>{1}));
	first_hold.signal();
	EXPECT_EQ(log, (std::vector<int>{1, -1, 2}));
	second_hold.signal();
	EXPECT_EQ(log, (std::vector<int>{1, -1, 2, -2}));
	EXPECT_FALSE(q->is_busy());
}

namespace {
detached throttled(await_throttle& t, std::vector<int>& log, int tag, std::thread::id& resumed_on)
{
	co_await t.wait();
	log.push_back(tag);
	resumed_on = std::this_thread::get_id();
}
} // namespace

TEST(Coroutines, ThrottleLetsUnitsThroughAndHandsOnOnRelease)
{
	await_throttle t(2);
	std::vector<int> log;
	std::thread::id where[3];
	for (int i = 0; i < 3; ++i)
		throttled(t, log, i, where[i]);
	EXPECT_EQ(log, (std::vector<int>{0, 1}));
	std::thread releaser([&] { t.release(); });
	releaser.join();
	EXPECT_EQ(log, (std::vector<int>{0, 1, 2}));
	EXPECT_NE(where[2], std::this_thread::get_id());  // resumed on the releasing thread
	t.release();
	t.release();
	t.release();
	// Three units free now: three acquirers go straight through.
	for (int i = 0; i < 3; ++i)
		throttled(t, log, 10 + i, where[0]);
	EXPECT_EQ(log.size(), 6u);
}

namespace {
UTL_continuation tagged(std::vector<int>& log, int tag)
{
	return UTL_make_continuation(ctx_inline, [&log, tag] { log.push_back(tag); });
}
} // namespace

TEST(Schedule, InsertionsOrderByTimeAndTicksDispatchWhatIsDue)
{
	frame_loop loop(2, 1);
	std::vector<int> log;  // ctx-0 targets run inside the schedule's operations, one at a time
	UTL_schedule s(10.0f);

	s.schedule(10.0f, tagged(log, 0));  // not in the future: dispatched without waiting
	ASSERT_TRUE(frame_loop::wait_pool_idle());
	EXPECT_EQ(log, (std::vector<int>{0}));
	EXPECT_EQ(s.size(), 0u);

	s.schedule(12.0f, tagged(log, 1));
	s.schedule(11.0f, tagged(log, 2));
	s.schedule(12.0f, tagged(log, 3));
	s.schedule(12.0f, tagged(log, 4));
	s.schedule(20.0f, tagged(log, 5));
	ASSERT_TRUE(frame_loop::wait_pool_idle());
	EXPECT_EQ(s.size(), 5u);

	s.tick(11.5f);
	EXPECT_EQ(log, (std::vector<int>{0, 2}));
	s.tick(12.0f);  // equal times in the order scheduled
	EXPECT_EQ(log, (std::vector<int>{0, 2, 1, 3, 4}));

	s.tick(5.0f);  // backwards: the clock moves, nothing later runs
	EXPECT_EQ(s.current_time(), 5.0f);
	EXPECT_EQ(log.size(), 5u);
	s.schedule(8.0f, tagged(log, 6));
	ASSERT_TRUE(frame_loop::wait_pool_idle());
	s.tick(25.0f);
	EXPECT_EQ(log, (std::vector<int>{0, 2, 1, 3, 4, 6, 5}));
	EXPECT_EQ(s.size(), 0u);

	s.tick(30.0f);  // nothing waiting: only the clock moves
	EXPECT_EQ(s.current_time(), 30.0f);
}

TEST(Schedule, DestroyedWithWaitingTargetsDropsThemQuietly)
{
	frame_loop loop(1, 1);
	skv_test::log_capture log;
	static int runs = 0;
	alignas(8) static resume_base target{[](resume_base*) { ++runs; }};
	{
		UTL_schedule s(0.0f);
		s.schedule(5.0f, &target, ctx_inline);
		ASSERT_TRUE(frame_loop::wait_pool_idle());
		EXPECT_EQ(s.size(), 1u);
	}
	EXPECT_EQ(runs, 0);
	EXPECT_EQ(log.text(), "");
}

namespace {
detached sleep_until(UTL_schedule& s, float time, std::atomic<int>& woke, bool& on_main)
{
	co_await s.schedule(time, ctx_main_runloop);
	on_main = THREAD_is_main_thread();
	woke = 1;
}
} // namespace

TEST(Schedule, AwaitableResumesInItsContextWhenTheClockArrives)
{
	frame_loop loop(1, 1);
	UTL_schedule s(0.0f);
	std::atomic<int> woke{0};
	bool on_main = false;
	sleep_until(s, 2.0f, woke, on_main);
	ASSERT_TRUE(frame_loop::wait_pool_idle());
	s.tick(1.0f);
	loop.frame();
	EXPECT_EQ(woke.load(), 0);
	s.tick(2.0f);
	EXPECT_EQ(woke.load(), 0);  // posted to the run loop, not run inline
	loop.frame();
	EXPECT_EQ(woke.load(), 1);
	EXPECT_TRUE(on_main);
}
