// The world map's region covering search on a checkerboard of the map's rows beside a plain loop
// over every set of the 21 regions that scores each set with the same waste code. The ratio
// counter is the plain loop's time over the search's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "app/Installer-f/ins_ui_world_map.h"

namespace {

void checkerboard(wrl_sel_t& g)
{
	std::memset(g, 0, sizeof(wrl_sel_t));
	for (int x = 0; x < 36; ++x)
		for (int y = 3; y < 18; ++y)
			g[x][y] = (x + y) % 2;
}

wrl_tile_set selected(const wrl_sel_t& g)
{
	wrl_tile_set s;
	for (int x = 0; x < 36; ++x)
		for (int y = 3; y < 18; ++y)
			if (g[x][y])
				s.set(size_t(wrl_bit(x, y)));
	return s;
}

int search_once(const ins_ui_world_map& map, const wrl_sel_t& g)
{
	return int(map.find_optimal_covering_set(g, 21).size());
}

// Every region set in turn: a complete cover that wastes less than the best so far wins.
int plain_loop_once(const ins_ui_world_map& map, const wrl_sel_t& g)
{
	const wrl_tile_set sel = selected(g);
	std::pair<int, int> best{0, 541};
	for (int set = 1; set < (1 << 21); ++set)
		if (ins_ui_world_map::get_blocks_unaccounted_for(set, g).none())
			map.score_covering_set(set, sel, best);
	return best.first;
}

std::unique_ptr<ins_ui_world_map> make_map()
{
	return ins_ui_world_map::make_without_widgets();
}

void BM_covering_search_checkerboard(benchmark::State& state)
{
	auto map = make_map();
	wrl_sel_t g;
	checkerboard(g);
	for (auto _ : state)
		benchmark::DoNotOptimize(search_once(*map, g));
}
BENCHMARK(BM_covering_search_checkerboard)->Unit(benchmark::kMillisecond);

void BM_covering_plain_loop_checkerboard(benchmark::State& state)
{
	auto map = make_map();
	wrl_sel_t g;
	checkerboard(g);
	for (auto _ : state)
		benchmark::DoNotOptimize(plain_loop_once(*map, g));
}
BENCHMARK(BM_covering_plain_loop_checkerboard)->Unit(benchmark::kMillisecond)->Iterations(1);

// Both once, timed side by side: "ratio" is how many times faster the search is.
void BM_covering_ratio(benchmark::State& state)
{
	auto map = make_map();
	wrl_sel_t g;
	checkerboard(g);
	double search_s = 0, loop_s = 0;
	for (auto _ : state)
	{
		const auto t0 = std::chrono::steady_clock::now();
		benchmark::DoNotOptimize(search_once(*map, g));
		const auto t1 = std::chrono::steady_clock::now();
		benchmark::DoNotOptimize(plain_loop_once(*map, g));
		const auto t2 = std::chrono::steady_clock::now();
		search_s += std::chrono::duration<double>(t1 - t0).count();
		loop_s += std::chrono::duration<double>(t2 - t1).count();
	}
	state.counters["search_ms"] = search_s * 1000.0 / double(state.iterations());
	state.counters["plain_loop_ms"] = loop_s * 1000.0 / double(state.iterations());
	state.counters["ratio"] = search_s > 0 ? loop_s / search_s : 0.0;
}
BENCHMARK(BM_covering_ratio)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
