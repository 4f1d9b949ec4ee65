// 10,000 draws with state changes between them (viewport, depth bias, blend constants) recorded
// through the command records, beside the same Vulkan calls recorded directly into the same
// pass with the same pipeline and descriptors bound. Recording only: submission and execution
// are outside the timing. Needs an X display and a Vulkan driver (lavapipe on the test machine:
// run it as tools/test.sh runs the gpu tests).
#include <benchmark/benchmark.h>

#include "bench_record_rig.h"

namespace {

constexpr int k_draws = 10000;

using skv_bench::encode;
using rig = skv_bench::record_rig;

void BM_DrawsThroughRecords(benchmark::State& state)
{
	rig& r = rig::get();
	if (!r.shader)
	{
		state.SkipWithError("no Vulkan device with the test shader");
		return;
	}
	for (auto _ : state)
	{
		state.PauseTiming();
		auto cb = r.begin();
		state.ResumeTiming();
		for (int i = 0; i < k_draws; ++i)
		{
			gfx_cmd_viewport vp{};
			vp.viewport = r.viewports[i & 1];
			encode(cb.get(), gfx_op_viewport, vp);
			gfx_cmd_depth_bias bias{};
			bias.constant_factor = float(i & 1);
			bias.slope_factor = 0.5f;
			encode(cb.get(), gfx_op_depth_bias, bias);
			gfx_cmd_blend_constants constants{};
			constants.red = float(i & 3) * 0.25f;
			encode(cb.get(), gfx_op_blend_constants, constants);
			rig::draw(cb.get());
		}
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
		state.SkipWithError("no Vulkan device with the test shader");
		return;
	}
	// The viewports and scissors the records send: flipped, scissors equal to the viewport.
	VkViewport viewports[2];
	VkRect2D scissors[2];
	for (int i = 0; i < 2; ++i)
	{
		const gfx_viewport& v = r.viewports[i];
		viewports[i] = {float(v.x), float(v.y) + float(v.height), float(v.width), -float(v.height), 0.0f, 1.0f};
		scissors[i] = {{v.x, v.y}, {v.width, v.height}};
	}
	for (auto _ : state)
	{
		state.PauseTiming();
		auto cb = r.begin();
		VkCommandBuffer vk = cb->get_command_buffer();
		state.ResumeTiming();
		for (int i = 0; i < k_draws; ++i)
		{
			vkCmdSetViewport(vk, 0, 1, &viewports[i & 1]);
			vkCmdSetScissor(vk, 0, 1, &scissors[i & 1]);
			vkCmdSetDepthBias(vk, float(i & 1), 0.0f, 0.5f);
			const float constants[4] = {float(i & 3) * 0.25f, 0, 0, 0};
			vkCmdSetBlendConstants(vk, constants);
			vkCmdDraw(vk, 3, 1, 0, 0);
		}
		state.PauseTiming();
		r.finish(cb.get());
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * k_draws);
}
BENCHMARK(BM_DrawsDirect)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
