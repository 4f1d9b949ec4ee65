// Cost of one allocation in a frame-like pattern (many small allocations, then all released
// at once) for the slab pool, the linear arena and allocation scopes, beside malloc and free.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "core/types/UTL_memory_pool.h"

namespace {

constexpr int k_per_frame = 1000;

void BM_malloc_free(benchmark::State& state)
{
	const size_t size = (size_t)state.range(0);
	std::vector<void*> blocks(k_per_frame);
	for (auto _ : state)
	{
		for (int i = 0; i < k_per_frame; ++i)
		{
			blocks[i] = std::malloc(size);
			benchmark::DoNotOptimize(blocks[i]);
		}
		for (int i = 0; i < k_per_frame; ++i)
			std::free(blocks[i]);
	}
	state.SetItemsProcessed(state.iterations() * k_per_frame);
}

// A pool per frame: its slabs come from and go back to the shared free lists.
void BM_lazy_mempool(benchmark::State& state)
{
	const size_t size = (size_t)state.range(0);
	for (auto _ : state)
	{
		UTL_lazy_mempool pool("bench", 65536);
		for (int i = 0; i < k_per_frame; ++i)
			benchmark::DoNotOptimize(pool.allocate(size));
	}
	state.SetItemsProcessed(state.iterations() * k_per_frame);
}

void BM_linear_alloc(benchmark::State& state)
{
	const size_t size = (size_t)state.range(0);
	UTL_linear_alloc arena(4096);
	for (auto _ : state)
	{
		for (int i = 0; i < k_per_frame; ++i)
			benchmark::DoNotOptimize(arena.alloc(size));
		arena.reset();
	}
	state.SetItemsProcessed(state.iterations() * k_per_frame);
}

void BM_scope_alloc(benchmark::State& state)
{
	const size_t size = (size_t)state.range(0);
	UTL_linear_alloc arena(356000);
	for (auto _ : state)
	{
		UTL_scope_alloc scope(arena);
		for (int i = 0; i < k_per_frame; ++i)
			benchmark::DoNotOptimize(scope.alloc(size, 16));
	}
	state.SetItemsProcessed(state.iterations() * k_per_frame);
}

void noop_destructor(void* p) { benchmark::DoNotOptimize(p); }

void BM_scope_alloc_with_destructor(benchmark::State& state)
{
	const size_t size = (size_t)state.range(0);
	UTL_linear_alloc arena(356000);
	for (auto _ : state)
	{
		UTL_scope_alloc scope(arena);
		for (int i = 0; i < k_per_frame; ++i)
			benchmark::DoNotOptimize(scope.alloc_with_destructor(size, 16, noop_destructor));
	}
	state.SetItemsProcessed(state.iterations() * k_per_frame);
}

// Slabs alone: one bucket-sized slab out and back through the free list.
void BM_slab_cycle(benchmark::State& state)
{
	for (auto _ : state)
	{
		void* p = UTL_lazy_mempool::allocate_slab(65536);
		benchmark::DoNotOptimize(p);
		UTL_lazy_mempool::free_slab(p);
	}
	state.SetItemsProcessed(state.iterations());
}

void BM_malloc_free_64k(benchmark::State& state)
{
	for (auto _ : state)
	{
		void* p = std::malloc(65536);
		benchmark::DoNotOptimize(p);
		std::free(p);
	}
	state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_malloc_free)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK(BM_lazy_mempool)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK(BM_linear_alloc)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK(BM_scope_alloc)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK(BM_scope_alloc_with_destructor)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK(BM_slab_cycle);
BENCHMARK(BM_malloc_free_64k);

BENCHMARK_MAIN();
