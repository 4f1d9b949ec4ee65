// Bounded races between the pieces of the thread model. They also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "core/thread/UTL_continuation.h"
#include "core/thread/UTL_runloop.h"
#include "core/thread/UTL_threadpool.h"
#include "kit/frame_loop.h"

using skv_test::frame_loop;

namespace {

// The order matters, because the tests pick by index: rng() % 6 covers every context, 1 + rng() %
// 5 leaves out ctx_inline, and 1 + rng() % 4 gives pool contexts only.
const execution_context k_contexts[] = {ctx_inline, ctx_pool_background, ctx_pool_background_first,
	ctx_pool_realtime, ctx_pool_realtime_first, ctx_main_runloop};

} // namespace

TEST(Stress, EveryContinuationRunsExactlyOnceAcrossAddAndSignalRaces)
{
	frame_loop loop(2, 2);
	const int events = 150;
	const int adders = 3;
	const int per_adder = 4;
	std::vector<std::unique_ptr<UTL_continuable>> continuables;
	for (int i = 0; i < events; ++i)
		continuables.push_back(std::make_unique<UTL_continuable>());
	std::vector<std::atomic<int>> runs(events * adders * per_adder);

	// Start gate: the adders and the signaller spin on it, so no thread can work through its
	// events before the others exist.
	std::atomic<bool> go{false};
	std::vector<std::thread> threads;
	for (int a = 0; a < adders; ++a)
		threads.emplace_back([&, a] {
			std::mt19937 rng(a);
			while (!go)
				std::this_thread::yield();
			for (int e = 0; e < events; ++e)
				for (int k = 0; k < per_adder; ++k)
				{
					// Each addition has a counter of its own: event 2, adder 1, k 3 gives (2 * 3 +
					// 1) * 4 + 3 = 31. The continuation captures the pointer by value because it
					// may run after e and k have moved on.
					std::atomic<int>* slot = &runs[(e * adders + a) * per_adder + k];
					continuables[e]->add_continuation(
						UTL_make_continuation(k_contexts[rng() % 6], [slot] { slot->fetch_add(1); }));
				}
		});
	threads.emplace_back([&] {
		while (!go)
			std::this_thread::yield();
		for (int e = 0; e < events; ++e)
			continuables[e]->signal();
	});
	go = true;
	for (auto& t : threads)
		t.join();

	// Shows only that nothing was lost. A second run is caught by the exact comparison further
	// down, after the pool has gone idle and one more frame has passed.
	auto all_ran = [&] {
		for (auto& r : runs)
			if (r.load() == 0)
				return false;
		return true;
	};
	ASSERT_TRUE(loop.frames_until(all_ran, 5000));
	ASSERT_TRUE(frame_loop::wait_pool_idle());
	loop.frame();
	for (size_t i = 0; i < runs.size(); ++i)
		ASSERT_EQ(runs[i].load(), 1) << "continuation " << i;
}

TEST(Stress, GroupsCompleteExactlyOnceWhateverThreadDropsTheLastReference)
{
	frame_loop loop(2, 2);
	const int groups = 200;
	const int members = 6;
	std::vector<std::atomic<int>> completions(groups);
	std::atomic<int> member_runs{0};
	std::mt19937 rng(7);
	for (int g = 0; g < groups; ++g)
	{
		auto group = UTL_continuation_group::create();
		// Added before any member gets a handle, so each group has its counter in place when the
		// last reference goes.
		group->add_continuation(UTL_make_continuation(ctx_inline, [&completions, g] { completions[g]++; }));
		// Each member owns a handle to the group, made here on the creating thread. The lambda is
		// mutable because call() acts on that captured handle.
		for (int m = 0; m < members; ++m)
			UTL_run_continuation(k_contexts[1 + rng() % 5], [c = UTL_continuation(group), &member_runs]() mutable {
				member_runs++;
				c.call();
			});
		// The creator's handle goes here, racing with the members already running.
	}
	auto all_done = [&] {
		for (auto& c : completions)
			if (c.load() == 0)
				return false;
		return true;
	};
	ASSERT_TRUE(loop.frames_until(all_done, 5000));
	ASSERT_TRUE(frame_loop::wait_pool_idle());
	EXPECT_EQ(member_runs.load(), groups * members);
	for (int g = 0; g < groups; ++g)
		ASSERT_EQ(completions[g].load(), 1) << "group " << g;
}

TEST(Stress, SerialQueueEntriesNeverOverlapAndKeepEachProducersOrder)
{
	frame_loop loop(3, 2);
	auto q = UTL_serial_queue::create();
	const int producers = 3;
	const int per_producer = 300;
	std::atomic<int> inside{0};
	std::atomic<int> overlaps{0};
	std::atomic<int> out_of_order{0};
	std::atomic<int> ran{0};
	// Plain ints on purpose: only the queue's serialisation protects them, so overlapping entries
	// would also be a data race for ThreadSanitizer. Starting at -1 lets entry 0 pass the i - 1
	// check.
	std::vector<int> last_seen(producers, -1);  // touched only inside queue entries

	std::vector<std::thread> threads;
	for (int p = 0; p < producers; ++p)
		threads.emplace_back([&, p] {
			std::mt19937 rng(100 + p);
			for (int i = 0; i < per_producer; ++i)
			{
				// Inline and run-loop entries are left to the main thread's frames below.
				const execution_context ctx = k_contexts[1 + rng() % 4];
				q->queue(UTL_make_continuation(ctx, [&, p, i] {
					// exchange returns the previous value, so a 1 means that another entry had not
					// yet left.
					if (inside.exchange(1) != 0)
						overlaps++;
					if (last_seen[p] != i - 1)
						out_of_order++;
					last_seen[p] = i;
					inside.store(0);
					ran++;
				}));
			}
		});
	// The main thread adds its own entries, some run by the run loop.
	for (int i = 0; i < 100; ++i)
		q->queue(UTL_make_continuation(i % 2 ? ctx_main_runloop : ctx_inline, [&] {
			if (inside.exchange(1) != 0)
				overlaps++;
			inside.store(0);
			ran++;
		}));
	for (auto& t : threads)
		t.join();
	// 3 * 300 + 100 = 1000 entries. Each raises ran as its last step, so both error counters are
	// final once the total is reached.
	ASSERT_TRUE(loop.frames_until([&] { return ran.load() == producers * per_producer + 100; }, 20000));
	EXPECT_EQ(overlaps.load(), 0);
	EXPECT_EQ(out_of_order.load(), 0);
}
