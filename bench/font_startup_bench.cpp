// What the font shader adds to the drawing layer's start-up: the legacy drawing states' builds
// alone, then with the font's 48 pipeline descriptions (four specialisations of twelve states)
// for one ui pass like the window's (sbgra8 colour, no depth). New modules every run, built on a
// pool of 8 or 2 workers until the start-up group completes. Needs an X display and a Vulkan
// driver (lavapipe on the test machine: run it as tools/test.sh runs the gpu tests).
#include <benchmark/benchmark.h>


#include "bench_vk.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_legacy_shader.h"
#include "core/OGL/OGL_offscreen.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/gfx_render_pass.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/thread/UTL_threadpool.h"
#include "kit/pool_build.h"

namespace {

using skv_bench::start_device;

gfx_render_pass* s_ui_pass = nullptr;

// The registry of a process with one ui pass: every subscriber of the ui category hears of it.
void one_ui_pass(OGL_offscreen_category mask, OGL_offscreen_watcher watcher, const char*, UTL_continuation_group* group)
{
	if (mask & 1)
		watcher(1, {s_ui_pass}, group);
}

using skv_test::build_on_pool;

void BM_DrawingStartUp(benchmark::State& state)
{
	gfx_vk_logical_device* device = start_device();
	if (!device)
	{
		state.SkipWithError("no Vulkan device");
		return;
	}
	if (!s_ui_pass)
	{
		gfx_render_pass_desc desc;
		desc.color[0].format = gfx_render_surface_format::sbgra8;
		s_ui_pass = device->create_render_pass(desc, "ui").detach();
	}
	OGL_set_offscreen_subscriber(&one_ui_pass);
	UTL_threadpool* pool = new UTL_threadpool(int(state.range(0)), 1, 1);
	g_threadpool = pool;
	// fonts: 0 the legacy states alone, 1 with the font shader, 2 the font shader alone.
	const bool with_fonts = state.range(1) != 0;
	const bool with_legacy = state.range(1) != 2;
	uint32_t font_pipelines = 0;
	// The driver's first compilations (its own caches, the pool's threads) are not start-up's.
	build_on_pool([&](UTL_continuation_group* g) {
		if (with_legacy)
			OGL_legacy_shader_init(g);
		if (with_fonts)
			OGL_font::init_once(g);
	});
	for (auto _ : state)
		build_on_pool([&](UTL_continuation_group* g) {
			if (with_legacy)
				OGL_legacy_shader_init(g);
			if (with_fonts)
				OGL_font::init_once(g);
		});
	if (with_fonts && OGL_font::get_shader_module())
		font_pipelines = OGL_font::get_shader_module()->get_pipeline_count(nullptr);
	state.counters["font_driver_pipelines"] = float(font_pipelines);
	g_threadpool = nullptr;
	delete pool;
	OGL_set_offscreen_subscriber(nullptr);
}
BENCHMARK(BM_DrawingStartUp)
	->ArgNames({"workers", "fonts"})
	->Args({8, 0})
	->Args({8, 1})
	->Args({8, 2})
	->Args({2, 0})
	->Args({2, 1})
	->Args({2, 2})
	->Unit(benchmark::kMillisecond)
	->Iterations(3)
	->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
