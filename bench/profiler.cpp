// Recorder cost: idle it is one atomic read; recording it is a clock read and a slot store.
#include <benchmark/benchmark.h>

#include "core/types/profiler.h"

static void BM_RecordIdle(benchmark::State& state)
{
	static bool registered = (pfx_init_thread(1 << 20), true);
	(void)registered;
	for (auto _ : state)
		benchmark::DoNotOptimize(pfx_record_start(pfx_type_task, nullptr, "task"));
}
BENCHMARK(BM_RecordIdle);

static void BM_RecordPair(benchmark::State& state)
{
	static bool registered = (pfx_init_thread(1 << 20), true);
	(void)registered;
	pfx_start_recording(nullptr, nullptr);
	int n = 0;
	for (auto _ : state)
	{
		pfx_record_end(pfx_record_start(pfx_type_task, &n, "task"));
		if (++n == 1 << 18)
		{
			state.PauseTiming();
			pfx_clear_recording();
			n = 0;
			state.ResumeTiming();
		}
	}
	pfx_stop_recording();
	pfx_clear_recording();
}
BENCHMARK(BM_RecordPair);

BENCHMARK_MAIN();
