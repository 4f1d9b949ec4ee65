/*
 * Tests the pool's queue order, the split between background and realtime workers, task deletion,
 * pending counts and helping, then how many workers get made. Tests that need a running program
 * build a frame_loop and reach its pool through g_threadpool, while those about exact queue
 * contents make a small UTL_threadpool of their own. Where order matters, workers are first held
 * by blocking work, more is queued behind it, and then the gate opens. Results are read once the
 * pool is idle or an atomic has reached the awaited value. The last test changes the global
 * cmdline and g_threadpool and has to put both back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <sched.h>
#include <thread>
#include <vector>

#include "core/thread/UTL_runloop.h"
#include "core/thread/UTL_threadpool.h"
#include "core/types/UTL_cmdline.h"
#include "core/ui/thread_workers.h"
#include "kit/death.h"
#include "kit/frame_loop.h"

using skv_test::frame_loop;

namespace {

// Has no time-out: a flag that is never set hangs the test instead of failing it.
void spin_until(const std::atomic<bool>& flag)
{
	while (!flag.load())
		sched_yield();
}

// Work that holds its worker until the gate opens.
struct gate
{
	std::atomic<bool> open{false};
	std::atomic<int> entered{0};

	UTL_continuation blocker(execution_context ctx)
	{
		// Captures this, so the gate has to outlive its blockers. Counting before spinning means
		// that once wait_entered(n) returns, n blockers have really started.
		return UTL_make_continuation(ctx, [this] {
			entered++;
			spin_until(open);
		});
	}
	void wait_entered(int n)
	{
		while (entered.load() < n)
			sched_yield();
	}
};

// Records the order in which tagged work runs.
struct order_log
{
	// Background and realtime workers can append at the same moment.
	std::mutex lock;
	std::vector<int> order;

	UTL_continuation tagged(execution_context ctx, int tag)
	{
		return UTL_make_continuation(ctx, [this, tag] {
			std::lock_guard<std::mutex> g(lock);
			order.push_back(tag);
		});
	}
};

} // namespace

TEST(ThreadPool, FrontPrioritiesOvertakeQueuedWork)
{
	frame_loop loop(1, 1);
	gate g;
	order_log log;
	g.blocker(ctx_pool_background).call();
	g.blocker(ctx_pool_realtime).call();
	// From here both workers are held, so the five entries below are all queued before any of them
	// can run.
	g.wait_entered(2);

	log.tagged(ctx_pool_background, 1).call();
	log.tagged(ctx_pool_background, 2).call();
	log.tagged(ctx_pool_background_first, 3).call();
	log.tagged(ctx_pool_realtime, 11).call();
	log.tagged(ctx_pool_realtime_first, 12).call();
	g.open = true;
	ASSERT_TRUE(frame_loop::wait_pool_idle());

	// The two kinds run on different workers and may interleave freely, so only the order within
	// each kind is compared. Tags below 10 are background.
	std::vector<int> background, realtime;
	for (int t : log.order)
		(t < 10 ? background : realtime).push_back(t);
	// 3 jumps ahead of 1 and 2, which keep their posting order.
	EXPECT_EQ(background, (std::vector<int>{3, 1, 2}));
	EXPECT_EQ(realtime, (std::vector<int>{12, 11}));
}

TEST(ThreadPool, RealtimeWorkersTakeBackgroundWorkOnlyWhileLoading)
{
	frame_loop loop(1, 1);
	gate g;
	// With the only background worker held, the background work posted next can run only if the
	// realtime worker takes it.
	g.blocker(ctx_pool_background).call();
	g.wait_entered(1);

	std::atomic<bool> background_ran{false};
	UTL_run_continuation(ctx_pool_background, [&] { background_ran = true; });
	// Realtime work completing proves the realtime worker went round its loop at least once.
	for (int i = 0; i < 3; ++i)
	{
		std::atomic<bool> done{false};
		UTL_run_continuation(ctx_pool_realtime, [&] { done = true; });
		// done belongs to this round and is captured by reference, so the work must finish before
		// the round ends.
		spin_until(done);
	}
	EXPECT_FALSE(background_ran.load());

	g_threadpool->begin_loading();
	spin_until(background_ran);  // while the only background worker is still held
	EXPECT_EQ(g.entered.load(), 1);
	EXPECT_EQ(g_threadpool->end_loading(), 1);
	g.open = true;
}

namespace {
struct counted_task : UTL_pool_task
{
	counted_task(int result, std::atomic<int>& runs, std::atomic<int>& deleted)
		: result(result), runs(runs), deleted(deleted)
	{
	}
	~counted_task() override { deleted++; }
	// runs rises only if the pool reports itself non-empty, so a total that comes out short means
	// the pending count dropped before the task had finished. A result of 0 leaves the task to its
	// owner, and 1 has the pool delete it.
	int do_it() override
	{
		// Still counted as pending while it runs.
		if (!g_threadpool->empty())
			runs++;
		return result;
	}
	const char* get_debug_name() override { return "counted_task"; }
	int result;
	std::atomic<int>& runs;
	std::atomic<int>& deleted;
};
} // namespace

TEST(ThreadPool, TaskResultDecidesDeletionAndPendingCoversTheRun)
{
	frame_loop loop(2, 1);
	std::atomic<int> runs{0}, deleted{0};
	auto* keeper = new counted_task(0, runs, deleted);
	g_threadpool->queue_task(keeper, UTL_threadpool::prio_background);
	ASSERT_TRUE(frame_loop::wait_pool_idle());
	EXPECT_TRUE(g_threadpool->empty());
	EXPECT_EQ(runs.load(), 1);
	EXPECT_EQ(deleted.load(), 0);

	g_threadpool->queue_task(keeper, UTL_threadpool::prio_realtime);  // lives on: post again
	ASSERT_TRUE(frame_loop::wait_pool_idle());
	EXPECT_EQ(runs.load(), 2);
	// The pool left this task alone after both runs, so the test deletes it, which accounts for
	// one of the two deletions expected below.
	delete keeper;

	g_threadpool->queue_task(new counted_task(1, runs, deleted), UTL_threadpool::prio_background);
	ASSERT_TRUE(frame_loop::wait_pool_idle());
	EXPECT_EQ(runs.load(), 3);
	EXPECT_EQ(deleted.load(), 2);

	UTL_pool_task* batch[] = {new counted_task(1, runs, deleted), new counted_task(1, runs, deleted)};
	// The end pointer is exclusive: two more tasks bring runs from 3 to 5 and deletions from 2 to
	// 4.
	g_threadpool->queue_tasks(batch, batch + 2, UTL_threadpool::prio_background_first);
	ASSERT_TRUE(frame_loop::wait_pool_idle());
	EXPECT_EQ(runs.load(), 5);
	EXPECT_EQ(deleted.load(), 4);
}

namespace {
// Every copy waits until all copies are inside, so it only finishes when they run at once.
struct rendezvous_task : UTL_pool_task
{
	explicit rendezvous_task(int n) : n(n) {}
	int do_it() override
	{
		inside++;
		while (inside.load() < n)
			sched_yield();
		// The task lives on the test's stack and is queued several times over, so the pool must
		// not delete it.
		return 0;
	}
	int n;
	std::atomic<int> inside{0};
};
} // namespace

TEST(ThreadPool, MultiPostRunsCopiesConcurrently)
{
	// Three background workers are the minimum here: with fewer, the copies inside would wait
	// forever for the missing one.
	frame_loop loop(3, 1);
	rendezvous_task task(3);
	g_threadpool->queue_task_multi(&task, 3, UTL_threadpool::prio_background);
	ASSERT_TRUE(frame_loop::wait_pool_idle());
	EXPECT_EQ(task.inside.load(), 3);
}

TEST(ThreadPool, HelpingRunsOneQueuedEntry)
{
	UTL_threadpool pool(0, 0, 1);  // nobody else takes work
	EXPECT_EQ(pool.help_a_bit_loading(), 0);
	// A plain int will do, since the pool has no workers and the entries run on this thread.
	// Adding 1 or 10 lets the sum tell which entry ran.
	int ran = 0;
	pool.queue_task_ll(UTL_make_continuation(ctx_inline, [&] { ran += 1; }).take().ptr(),
		UTL_threadpool::prio_background);
	pool.queue_task_ll(UTL_make_continuation(ctx_inline, [&] { ran += 10; }).take().ptr(),
		UTL_threadpool::prio_realtime);
	EXPECT_FALSE(pool.empty());
	pool.help_a_bit_realtime();  // realtime only
	// The background entry was queued first, yet only the realtime one has run. The second call
	// finds no realtime work and leaves the sum at 10.
	EXPECT_EQ(ran, 10);
	pool.help_a_bit_realtime();
	EXPECT_EQ(ran, 10);
	EXPECT_EQ(pool.help_a_bit_loading(), 1);
	EXPECT_EQ(ran, 11);
	EXPECT_TRUE(pool.empty());

	// The shutdown sentinel is meant for a worker: a helper leaves it queued and says so.
	pool.queue_task_ll(UTL_threadpool::k_shutdown_sentinel, UTL_threadpool::prio_background);
	EXPECT_EQ(pool.help_a_bit_loading(), -1);
	// The same answer again shows that the first call did not consume the sentinel.
	EXPECT_EQ(pool.help_a_bit_loading(), -1);
}

TEST(ThreadPoolDeath, HangedPoolRunsNothingMore)
{
	// This style starts the child by running the test binary afresh, so it does not fork from a
	// process with live threads.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The child exits with 0 only if the entry before hang_pool ran and both later ones are still
	// pending. It leaves through _exit, without trying to destroy the hanged pool.
	EXPECT_EXIT(
		{
			auto* pool = new UTL_threadpool(2, 1, 1);
			std::atomic<int> ran{0};
			pool->queue_task_ll(UTL_make_continuation(ctx_inline, [&] { ran++; }).take().ptr(),
				UTL_threadpool::prio_background);
			while (!pool->empty())
				sched_yield();
			pool->hang_pool();
			pool->queue_task_ll(UTL_make_continuation(ctx_inline, [&] { ran++; }).take().ptr(),
				UTL_threadpool::prio_realtime);
			pool->queue_task_ll(UTL_make_continuation(ctx_inline, [&] { ran++; }).take().ptr(),
				UTL_threadpool::prio_background);
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
			_exit(ran.load() == 1 && pool->pending() == 2 ? 0 : 1);
		},
		::testing::ExitedWithCode(0), "");
}

// Null work is a caller error the pool does not check: it is queued and counted, a worker
// skips it, and its pending count never comes back.
TEST(ThreadPool, NullWorkIsSkippedAndStaysPending)
{
	UTL_threadpool pool(1, 0, 1);
	UTL_pool_task* none[] = {nullptr};
	pool.queue_task_ll(nullptr, UTL_threadpool::prio_background);
	pool.queue_tasks(none, none + 1, UTL_threadpool::prio_background_first);
	std::atomic<bool> ran{false};
	// Queued behind both nulls for the single worker, so its run proves that the worker got past
	// them.
	pool.queue_task_ll(UTL_make_continuation(ctx_inline, [&] { ran = true; }).take().ptr(),
		UTL_threadpool::prio_background);
	while (!ran)
		sched_yield();
	// ran is set inside the entry, before its pending count is given back, so the drop from 3 to 2
	// has to be awaited.
	while (pool.pending() != 2)
		sched_yield();
	EXPECT_FALSE(pool.empty());
}

TEST(WorkerSizing, CountsFollowProcessorsAndRequest)
{
	struct
	{
		// requested is 0 when no count was asked for. The rows for 33, 48 and 64 processors all
		// expect 22 and 6, and no row goes below one worker of each kind.
		int processors, requested, background, realtime;
	} cases[] = {
		{1, 0, 1, 1}, {2, 0, 1, 1}, {3, 0, 1, 1}, {4, 0, 2, 1}, {5, 0, 2, 2}, {6, 0, 3, 2}, {7, 0, 4, 2},
		{8, 0, 5, 2}, {9, 0, 6, 2}, {10, 0, 7, 2}, {12, 0, 9, 2}, {16, 0, 11, 3}, {20, 0, 13, 4}, {24, 0, 17, 4},
		{32, 0, 21, 6}, {33, 0, 22, 6}, {48, 0, 22, 6}, {64, 0, 22, 6},
		// "--num_workers=N" asks for N + 1; the realtime share still follows the processors.
		{8, 3, 1, 1}, {8, 9, 6, 2}, {32, 5, 1, 1}, {4, 17, 14, 2}, {16, 9, 4, 3}, {32, 33, 22, 6},
	};
	for (const auto& c : cases)
	{
		// No row expects -1, so an output left unwritten shows up as a mismatch.
		int bg = -1, rt = -1;
		THREAD_worker_counts(c.processors, c.requested, &bg, &rt);
		EXPECT_EQ(bg, c.background) << c.processors << " processors, " << c.requested;
		EXPECT_EQ(rt, c.realtime) << c.processors << " processors, " << c.requested;
	}
}

TEST(WorkerSizing, MakeWorkersHonoursNumWorkers)
{
	UTL_cmdline saved = cmdline;
	// A count of 0 or less asks for the smallest pool too, whatever the processors.
	for (const char* option : {"--num_workers=2", "--num_workers=-4"})
	{
		SCOPED_TRACE(option);
		// Starts from an empty command line, so the previous round's option cannot carry over.
		cmdline = UTL_cmdline();
		const char* argv[] = {"installer", option};
		cmdline.init_unix(2, argv);
		ASSERT_EQ(g_threadpool, nullptr);
		THREAD_make_workers();
		ASSERT_NE(g_threadpool, nullptr);
		EXPECT_EQ(g_threadpool->get_num_background(), 1);
		EXPECT_EQ(g_threadpool->get_num_realtime(), 1);
		EXPECT_TRUE(UTL_runloop_is_inited());
		// Pool and run loop are torn down in every round, because the next one requires
		// g_threadpool to be null before it makes workers.
		delete g_threadpool;
		g_threadpool = nullptr;
		UTL_runloop_shutdown();
	}
	cmdline = saved;
}
