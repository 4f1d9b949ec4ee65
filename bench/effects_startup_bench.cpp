// What the GPU effects add to start-up: the 207 compute pipelines that the minify and blur
// initialisations queue (120 minify, 84 Gaussian-stack, 2 in-place and 1 single-pass blur), built
// on a pool of 8 or 2 workers until the start-up group completes. Cold: new modules, nothing in
// their pipeline caches; warm: the same modules rebuilt after a shader reload, their in-memory
// pipeline caches filled by the cold build. Needs an X display and a Vulkan driver (lavapipe on
// the test machine: run it as tools/test.sh runs the gpu tests).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_vk.h"
#include "core/OGL/OGL_minify.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/thread/UTL_runloop.h"
#include "core/thread/UTL_threadpool.h"
#include "engine/effects/ogl_blur.h"
#include "kit/pool_build.h"

namespace {

using skv_bench::start_device;
using skv_test::build_on_pool;

std::vector<gfx_shader_module*> modules()
{
	return {s_minify_module, s_gstack_shader, s_in_place_blur_shader, s_single_pass_blur_shader};
}

void BM_EffectPipelines(benchmark::State& state)
{
	gfx_vk_logical_device* device = start_device();
	if (!device)
	{
		state.SkipWithError("no Vulkan device");
		return;
	}
	UTL_threadpool* pool = new UTL_threadpool(int(state.range(0)), 1, 1);
	g_threadpool = pool;
	const bool warm = state.range(1) != 0;
	if (warm)
		build_on_pool([](UTL_continuation_group* g) {
			OGL_minify_init(g);
			ogl_blur_init(g);
		});
	for (auto _ : state)
	{
		if (warm)
		{
			state.PauseTiming();
			for (gfx_shader_module* m : modules())
				m->recreate_shaders();
			state.ResumeTiming();
			build_on_pool([](UTL_continuation_group*) {
				for (gfx_shader_module* m : modules())
					m->run_reload_hooks();
			});
		}
		else
			build_on_pool([](UTL_continuation_group* g) {
				OGL_minify_init(g);
				ogl_blur_init(g);
			});
	}
	state.counters["pipelines"] = 207;
	g_threadpool = nullptr;
	delete pool;
}
BENCHMARK(BM_EffectPipelines)
	->ArgNames({"workers", "warm"})
	->Args({8, 0})
	->Args({2, 0})
	->Args({8, 1})
	->Args({2, 1})
	->Unit(benchmark::kMillisecond)
	->Iterations(2)
	->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
