// What the GPU effects add to start-up: the 207 compute pipelines that the minify and blur
// initialisations queue (120 minify, 84 Gaussian-stack, 2 in-place and 1 single-pass blur), built
// on a pool of 8 or 2 workers until the start-up group completes. Cold: new modules, nothing in
// their pipeline caches; warm: the same modules rebuilt after a shader reload, their in-memory
// pipeline caches filled by the cold build. Needs an X display and a Vulkan driver (lavapipe on
// the test machine: run it as tools/test.sh runs the gpu tests).
#include <benchmark/benchmark.h>

#include <atomic>
#include <vector>

#include "core/OGL/OGL_minify.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/thread/UTL_drain.h"
#include "core/thread/UTL_runloop.h"
#include "core/thread/UTL_threadpool.h"
#include "engine/effects/ogl_blur.h"
#include "kit/command_line.h"

namespace {

gfx_vk_logical_device* start_device()
{
	static gfx_vk_logical_device* device = [] {
		if (GFX_vk_volk_init() != VK_SUCCESS)
			return static_cast<gfx_vk_logical_device*>(nullptr);
		skv_test::set_command_line({"--force_run", "--gfx_failure_is_an_option"});
		GFX_VK_init();
		gfx_vk_logical_device* d = GFX_vk_get_device();
		if (d && !d->get_transfer_coordinator())
			d->come_to_life();
		return d;
	}();
	return device;
}

// Runs fn with a fresh group and waits on the pool until every build it queued is done.
template <class F>
void build_and_wait(F fn)
{
	UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
	fn(group.get());
	std::atomic<bool> done{false};
	group->add_continuation(UTL_make_continuation(ctx_inline, [&done] { done = true; }));
	group.reset();
	UTL_drain_threadpool_until([&done] { return done.load(); });
}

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
		build_and_wait([](UTL_continuation_group* g) {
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
			build_and_wait([](UTL_continuation_group*) {
				for (gfx_shader_module* m : modules())
					m->run_reload_hooks();
			});
		}
		else
			build_and_wait([](UTL_continuation_group* g) {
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
