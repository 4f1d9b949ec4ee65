// 10,000 draws with state changes between them (viewport, depth bias, blend constants) recorded
// through the command records, beside the same Vulkan calls recorded directly into the same
// pass with the same pipeline and descriptors bound, and the two timed in turn in one run, whose
// counter "records_over_direct" is the ratio (the goal is 2 at most). Recording only: submission
// and execution are outside the timing. Needs an X display and a Vulkan driver (lavapipe on the
// test machine: run it as tools/test.sh runs the gpu tests); without them every benchmark says
// which is missing.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench_record_rig.h"

namespace {

constexpr int k_draws = 10000;

using skv_bench::encode;
using rig = skv_bench::record_rig;
using bench_clock = std::chrono::steady_clock;

void draws_through_records(rig& r, gfx_vk_command_buffer* cb)
{
	for (int i = 0; i < k_draws; ++i)
	{
		gfx_command_set_viewport vp{};
		vp.viewport = r.viewports[i & 1];
		encode(cb, gfx_op_viewport, vp);
		gfx_command_set_depth_bias bias{};
		bias.constant_factor = float(i & 1);
		bias.slope_factor = 0.5f;
		encode(cb, gfx_op_depth_bias, bias);
		gfx_command_set_blend_constants constants{};
		constants.red = float(i & 3) * 0.25f;
		encode(cb, gfx_op_blend_constants, constants);
		rig::draw(cb);
	}
}

// The Vulkan calls the records send: viewports flipped, scissors equal to the viewport.
struct direct_calls
{
	VkViewport viewports[2];
	VkRect2D scissors[2];

	explicit direct_calls(const rig& r)
	{
		for (int i = 0; i < 2; ++i)
		{
			const gfx_viewport& v = r.viewports[i];
			viewports[i] = {float(v.x), float(v.y) + float(v.height), float(v.width), -float(v.height), 0.0f, 1.0f};
			scissors[i] = {{v.x, v.y}, {v.width, v.height}};
		}
	}

	void record(VkCommandBuffer vk) const
	{
		for (int i = 0; i < k_draws; ++i)
		{
			vkCmdSetViewport(vk, 0, 1, &viewports[i & 1]);
			vkCmdSetScissor(vk, 0, 1, &scissors[i & 1]);
			vkCmdSetDepthBias(vk, float(i & 1), 0.0f, 0.5f);
			const float constants[4] = {float(i & 3) * 0.25f, 0, 0, 0};
			vkCmdSetBlendConstants(vk, constants);
			vkCmdDraw(vk, 3, 1, 0, 0);
		}
	}
};

void BM_DrawsThroughRecords(benchmark::State& state)
{
	rig& r = rig::get();
	if (!r.shader)
	{
		state.SkipWithError(r.failure);
		return;
	}
	for (auto _ : state)
	{
		state.PauseTiming();
		auto cb = r.begin();
		state.ResumeTiming();
		draws_through_records(r, cb.get());
		state.PauseTiming();
		r.finish(cb.get());
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * k_draws);
}
BENCHMARK(BM_DrawsThroughRecords)->Unit(benchmark::kMillisecond);

void BM_DrawsDirect(benchmark::State& state)
{
	rig& r = rig::get();
	if (!r.shader)
	{
		state.SkipWithError(r.failure);
		return;
	}
	const direct_calls direct(r);
	for (auto _ : state)
	{
		state.PauseTiming();
		auto cb = r.begin();
		VkCommandBuffer vk = cb->get_command_buffer();
		state.ResumeTiming();
		direct.record(vk);
		state.PauseTiming();
		r.finish(cb.get());
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * k_draws);
}
BENCHMARK(BM_DrawsDirect)->Unit(benchmark::kMillisecond);

// Both recordings in each iteration, taking turns at going first, so that the machine's load and
// the driver's memory reuse weigh on both alike; the time is the records', the counter their
// ratio to the direct calls.
void BM_RecordsAgainstDirect(benchmark::State& state)
{
	rig& r = rig::get();
	if (!r.shader)
	{
		state.SkipWithError(r.failure);
		return;
	}
	const direct_calls direct(r);
	double records_s = 0.0, direct_s = 0.0;
	bool records_first = true;
	for (auto _ : state)
	{
		double through = 0.0;
		for (int turn = 0; turn < 2; ++turn)
		{
			const bool records = (turn == 0) == records_first;
			auto cb = r.begin();
			const auto t0 = bench_clock::now();
			if (records)
				draws_through_records(r, cb.get());
			else
				direct.record(cb->get_command_buffer());
			const double s = std::chrono::duration<double>(bench_clock::now() - t0).count();
			r.finish(cb.get());
			(records ? through : direct_s) += s;
		}
		records_first = !records_first;
		records_s += through;
		state.SetIterationTime(through);
	}
	state.counters["records_over_direct"] = direct_s > 0.0 ? records_s / direct_s : 0.0;
}
BENCHMARK(BM_RecordsAgainstDirect)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
