// Cost of the thread pool and of continuations, beside the same work done with std::async.
#include <benchmark/benchmark.h>

#include <atomic>
#include <future>
#include <sched.h>
#include <vector>

#include "core/thread/UTL_continuation.h"
#include "core/thread/UTL_threadpool.h"
#include "core/ui/thread_workers.h"

namespace {

// The pool sized as the program sizes it for this machine; made once, never destroyed.
UTL_threadpool& pool()
{
	static UTL_threadpool* p = [] {
		int background = 0, realtime = 0;
		THREAD_worker_counts(UTL_count_processors(), 0, &background, &realtime);
		g_threadpool = new UTL_threadpool(background, realtime, 1);
		return g_threadpool;
	}();
	return *p;
}

void wait_for(const std::atomic<int>& counter, int value)
{
	while (counter.load(std::memory_order_acquire) < value)
		sched_yield();
}

// Posting empty tasks and having them run, a batch in flight at once.
constexpr int k_batch = 256;

void BM_pool_post_and_run(benchmark::State& state)
{
	const execution_context ctx = execution_context(state.range(0));
	pool();
	std::atomic<int> done{0};
	int posted = 0;
	for (auto _ : state)
	{
		for (int i = 0; i < k_batch; ++i)
			UTL_run_continuation(ctx, [&done] { done.fetch_add(1, std::memory_order_release); });
		posted += k_batch;
		wait_for(done, posted);
	}
	state.SetItemsProcessed(posted);
}
BENCHMARK(BM_pool_post_and_run)->Arg(ctx_pool_background)->Arg(ctx_pool_realtime)->UseRealTime();

// The same with std::async.
void BM_std_async_post_and_run(benchmark::State& state)
{
	std::vector<std::future<void>> batch;
	batch.reserve(k_batch);
	for (auto _ : state)
	{
		for (int i = 0; i < k_batch; ++i)
			batch.push_back(std::async(std::launch::async, [] {}));
		for (auto& f : batch)
			f.get();
		batch.clear();
	}
	state.SetItemsProcessed(state.iterations() * k_batch);
}
BENCHMARK(BM_std_async_post_and_run)->UseRealTime();

// One task at a time: post, run on a worker, see it done.
void BM_pool_round_trip(benchmark::State& state)
{
	const execution_context ctx = execution_context(state.range(0));
	pool();
	std::atomic<int> done{0};
	int posted = 0;
	for (auto _ : state)
	{
		UTL_run_continuation(ctx, [&done] { done.fetch_add(1, std::memory_order_release); });
		wait_for(done, ++posted);
	}
}
BENCHMARK(BM_pool_round_trip)->Arg(ctx_pool_background)->Arg(ctx_pool_realtime)->UseRealTime();

// A worker signals a completion event; a continuation waiting on it tells the caller.
void BM_continuation_round_trip(benchmark::State& state)
{
	pool();
	std::atomic<int> done{0};
	int rounds = 0;
	for (auto _ : state)
	{
		UTL_continuable event;
		event.add_continuation(
			UTL_make_continuation(ctx_inline, [&done] { done.fetch_add(1, std::memory_order_release); }));
		UTL_run_continuation(ctx_pool_realtime, [&event] { event.signal(); });
		wait_for(done, ++rounds);
	}
}
BENCHMARK(BM_continuation_round_trip)->UseRealTime();

// A group of pool work items completing into one continuation.
void BM_group_of_8_round_trip(benchmark::State& state)
{
	pool();
	std::atomic<int> done{0};
	int rounds = 0;
	for (auto _ : state)
	{
		auto group = UTL_continuation_group::create();
		group->add_continuation(
			UTL_make_continuation(ctx_inline, [&done] { done.fetch_add(1, std::memory_order_release); }));
		for (int i = 0; i < 8; ++i)
			UTL_run_continuation(ctx_pool_background, [c = UTL_continuation(group)]() mutable { c.call(); });
		group.reset();
		wait_for(done, ++rounds);
	}
}
BENCHMARK(BM_group_of_8_round_trip)->UseRealTime();

void BM_std_async_round_trip(benchmark::State& state)
{
	for (auto _ : state)
		std::async(std::launch::async, [] {}).get();
}
BENCHMARK(BM_std_async_round_trip)->UseRealTime();

void BM_std_async_group_of_8_round_trip(benchmark::State& state)
{
	std::vector<std::future<void>> futures;
	for (auto _ : state)
	{
		for (int i = 0; i < 8; ++i)
			futures.push_back(std::async(std::launch::async, [] {}));
		for (auto& f : futures)
			f.get();
		futures.clear();
	}
}
BENCHMARK(BM_std_async_group_of_8_round_trip)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
