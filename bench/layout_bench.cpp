// The layout pass over a screen-sized tree of packers (about 2,000 widgets): everything stale,
// one leaf's minimum width changed, and nothing changed.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/GUI/gui_draw_loop.h"
#include "core/GUI/gui_packer.h"

namespace {

// Times gui_repack_recursive on a synthetic widget tree at three degrees of staleness. Each
// benchmark builds its own bench_tree, whose constructor already lays it out once, then repacks it
// within the same bounds in every iteration. What differs is the invalidation before the repack:
// every widget, one leaf, or none.
struct bench_leaf : gui_widget
{
	bench_leaf(gui_widget* parent, int w) : gui_widget(parent, 0), w(w) {}
	void minimum_width(int& out) override { out = w; }
	// The height depends on the width offered: w = 14 at width 10 gives 12 + 42 / 10 = 16. A width
	// of zero or less divides by 1 instead.
	void minimum_height(int width, int& out) override { out = 12 + (w * 3) / (width > 0 ? width : 1); }
	int w;
};

// 1 root + 20 rows + 200 cells + 1,800 leaves.
struct bench_tree
{
	gui_packer root{"", gui_bkgnd_flood, nullptr, "root"};
	std::vector<gui_widget*> all;
	std::vector<bench_leaf*> leaves;
	const int bounds[4] = {0, 0, 1920, 1080};

	bench_tree()
	{
		all.push_back(&root);
		root.set_padding(4, 4);
		root.set_cur_pack_position(gui_position_top);
		for (int r = 0; r < 20; ++r)
		{
			auto* row = new gui_packer("", gui_bkgnd_flood, &root, "row");
			row->set_padding(2, 0);
			row->set_cur_pack_position(gui_position_left);
			all.push_back(row);
			for (int c = 0; c < 10; ++c)
			{
				auto* cell = new gui_packer("", gui_bkgnd_flood, row, "cell");
				cell->set_cur_pack_position(c % 2 ? gui_position_top : gui_position_left);
				all.push_back(cell);
				for (int i = 0; i < 9; ++i)
				{
					// Widths run from 8 to 14, and neighbours in a cell differ.
					auto* leaf = new bench_leaf(cell, 8 + (r + c + i) % 7);
					if (i == 4)
						leaf->set_property_float(gui_width_extra_ratio, 0.5f);
					all.push_back(leaf);
					leaves.push_back(leaf);
				}
			}
		}
		gui_repack_recursive(&root, bounds);
	}
};

void BM_layout_full(benchmark::State& state)
{
	bench_tree tree;
	for (auto _ : state)
	{
		// The marking sits inside the timed loop, so its cost counts too.
		for (gui_widget* w : tree.all)
			w->inval_repack(gui_repack_all);
		benchmark::DoNotOptimize(gui_repack_recursive(&tree.root, tree.bounds));
	}
	state.counters["widgets"] = (double)tree.all.size();
}

void BM_layout_one_leaf(benchmark::State& state)
{
	bench_tree tree;
	bench_leaf* leaf = tree.leaves[tree.leaves.size() / 2];
	for (auto _ : state)
	{
		// Flipping the low bit changes the width every time, here from 11 to 10 and back, so no
		// repack meets the value it last laid out.
		leaf->w ^= 1;
		leaf->inval_repack(gui_repack_min_width | gui_repack_min_height);
		benchmark::DoNotOptimize(gui_repack_recursive(&tree.root, tree.bounds));
	}
}

void BM_layout_unchanged(benchmark::State& state)
{
	bench_tree tree;
	for (auto _ : state)
		benchmark::DoNotOptimize(gui_repack_recursive(&tree.root, tree.bounds));
}

BENCHMARK(BM_layout_full);
BENCHMARK(BM_layout_one_leaf);
BENCHMARK(BM_layout_unchanged);

} // namespace

BENCHMARK_MAIN();
