// A screen-like 2D frame at 1024 x 768 (200 rounded boxes and 100 strings, a third of them
// Chinese) recorded through g_draw_context, beside the same drawing done unbatched: each box drawn
// at once through g_vbo and each string drawn on its own. The time is the whole frame: recording,
// submission and execution by the driver. Needs an X display and a Vulkan driver (lavapipe on the
// test machine: run it as tools/test.sh runs the gpu tests).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_vk.h"
#include "core/GUI/gui_fonts.h"
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_environment.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_legacy_shader.h"
#include "core/OGL/OGL_offscreen.h"
#include "core/OGL/OGL_rounded_box.h"
#include "core/OGL/OGL_transform.h"
#include "core/TEX/tman.h"
#include "core/gfx/gfx_immediate.h"
#include "core/thread/UTL_runloop.h"
#include "core/thread/UTL_threadpool.h"
#include "kit/pool_build.h"

namespace {

constexpr int k_width = 1024, k_height = 768;

gfx_render_pass* s_bench_pass = nullptr;

// The one pass of the benchmark is every category's pass.
void bench_subscriber(OGL_offscreen_category mask, OGL_offscreen_watcher watcher, const char*, UTL_continuation_group* group)
{
	watcher(mask, OGL_offscreen_pass_list{s_bench_pass}, group);
}

struct draw_rig
{
	gfx_vk_logical_device* device = nullptr;
	skv_bench::target out;
	std::vector<std::string> texts;

	draw_rig()
	{
		device = skv_bench::start_device();
		if (!device)
			return;
		if (!UTL_runloop_is_inited())
			UTL_runloop_init();
		if (!g_threadpool)
			g_threadpool = new UTL_threadpool(2, 1, 1);
		GFX_immediate_mode_init();
		if (!OGL_get_context())
			__g_gl = OGL_setup_ctx_for_thread();
		OGL_environment_ubo_init();
		out.make(device, k_width, k_height);
		s_bench_pass = out.pass.get();

		// The drawing layer's start-up, as the program runs it.
		OGL_set_offscreen_subscriber(&bench_subscriber);
		skv_test::build_on_pool([](UTL_continuation_group* group) {
			OGL_legacy_shader_init(group);
			OGL_font::init_once(group);
		});
		tman.TEX_init();
		g_draw_context.init(1048576, 16384);

		const char* samples[3] = {"Downloading scenery 42 of 180", "\xd0\x97\xd0\xb0\xd0\xb3\xd1\x80\xd1\x83\xd0\xb7\xd0\xba\xd0\xb0",
			"\xe6\xad\xa3\xe5\x9c\xa8\xe4\xb8\x8b\xe8\xbd\xbd\xe5\x9c\xb0\xe6\x99\xaf"};
		for (int i = 0; i < 100; ++i)
			texts.push_back(std::string(samples[i % 3]) + " " + std::to_string(i));
		device->wait_idle();
		UTL_runloop_drain();
	}

	void begin_frame(gfx_object_handle<gfx_vk_command_buffer>& cb)
	{
		cb = out.begin(device);
		glAllPushMatrix();
		glProjOrthof(0, float(k_width), 0, float(k_height), -1, 1);
		OGL_LoadIdentity();
	}

	void end_frame(gfx_vk_command_buffer* cb)
	{
		glAllPopMatrix();
		skv_bench::target::finish(device, cb, true);
	}

	// Widget i's box: a grid of 20 x 10 cells.
	static void box_of(int i, int* box)
	{
		const int x = (i % 20) * 51, y = (i / 20) * 76;
		box[0] = x + 2;
		box[1] = y + 2;
		box[2] = x + 49;
		box[3] = y + 40;
	}
};

draw_rig& the_draw_rig()
{
	static draw_rig* r = new draw_rig;
	return *r;
}

void BM_FrameThroughDrawContext(benchmark::State& state)
{
	draw_rig& r = the_draw_rig();
	if (!r.device)
	{
		state.SkipWithError("no Vulkan device");
		return;
	}
	for (auto _ : state)
	{
		gfx_object_handle<gfx_vk_command_buffer> cb;
		r.begin_frame(cb);
		OGL_draw_context* dc = &g_draw_context;
		dc->change_context(OGL_get_context());
		dc->start_using_ctx();
		for (int i = 0; i < 200; ++i)
		{
			int box[4];
			draw_rig::box_of(i, box);
			OGL_draw_rounded_box(dc, box, 6, colr_enum(26 + i % 3), 1.0f);
			if (i % 2 == 0)
				dc->draw_string(0, font_from_enum(i % 4 == 0 ? 5 : 3), 51, 51, float(box[0]), float(box[3] + 8),
					r.texts[size_t(i / 2)], 0, 9999, 0, 1);
		}
		dc->set_scissors_none();
		dc->stop_using_ctx();
		r.end_frame(cb.get());
	}
	state.SetItemsProcessed(state.iterations() * 300);
}
BENCHMARK(BM_FrameThroughDrawContext)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameUnbatched(benchmark::State& state)
{
	draw_rig& r = the_draw_rig();
	if (!r.device)
	{
		state.SkipWithError("no Vulkan device");
		return;
	}
	for (auto _ : state)
	{
		gfx_object_handle<gfx_vk_command_buffer> cb;
		r.begin_frame(cb);
		for (int i = 0; i < 200; ++i)
		{
			int box[4];
			draw_rig::box_of(i, box);
			OGL_draw_rounded_box(box, 6, colr_enum(26 + i % 3), 1.0f);
			if (i % 2 == 0)
			{
				const std::string& t = r.texts[size_t(i / 2)];
				const auto* b = reinterpret_cast<const char8_t*>(t.data());
				font_from_enum(i % 4 == 0 ? 5 : 3)->draw_range(51, float(box[0]), float(box[3] + 8), b, b + t.size(),
					0, 9999, 0, 1);
			}
		}
		r.end_frame(cb.get());
	}
	state.SetItemsProcessed(state.iterations() * 300);
}
BENCHMARK(BM_FrameUnbatched)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
