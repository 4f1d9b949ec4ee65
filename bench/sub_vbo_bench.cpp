// 10,000 small triangle chunks written through g_vbo, which merges them into few draws, beside
// the same chunks each mapped from the streaming allocator and drawn with a bind and a draw of
// its own. CPU time of writing and recording; submission and execution are outside the timing.
// Needs an X display and a Vulkan driver (lavapipe on the test machine: run it as tools/test.sh
// runs the gpu tests).
#include <benchmark/benchmark.h>

#include "bench_record_rig.h"
#include "core/OGL/OGL_sub_vbo.h"
#include "core/gfx/gfx_buffer_streaming.h"

namespace {

constexpr int k_chunks = 10000;

using rig = skv_bench::record_rig;

// One triangle of position and colour, slightly moved per chunk.
void write_triangle(float volatile* v, int i)
{
	const float d = float(i % 64) / 256.0f;
	const float t[21] = {-1 + d, -1, 0, 1, 0, 0, 1, 1 - d, -1, 0, 0, 1, 0, 1, 0, 1 - d, 0, 0, 0, 1, 1};
	for (int k = 0; k < 21; ++k)
		v[k] = t[k];
}

void BM_ChunksThroughSubVbo(benchmark::State& state)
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
		g_vbo.set_format(gfx_v3_c4);
		for (int i = 0; i < k_chunks; ++i)
		{
			float volatile* v = nullptr;
			g_vbo.get_chunk(gfx_prim_triangles, 3, &v);
			write_triangle(v, i);
			g_vbo.end_chunk(0);
		}
		g_vbo.flush();
		state.PauseTiming();
		r.finish(cb.get(), true);
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * k_chunks);
}
BENCHMARK(BM_ChunksThroughSubVbo)->Unit(benchmark::kMillisecond);

void BM_ChunkPerDraw(benchmark::State& state)
{
	rig& r = rig::get();
	if (!r.shader)
	{
		state.SkipWithError(r.failure);
		return;
	}
	gfx_vertex_buffer_streaming stream(gfx_v3_c4, r.device, gfx_buffer_usage_vertex | gfx_buffer_usage_storage);
	for (auto _ : state)
	{
		state.PauseTiming();
		auto cb = r.begin();
		state.ResumeTiming();
		for (int i = 0; i < k_chunks; ++i)
		{
			auto* v = static_cast<float volatile*>(stream.map_internal(3));
			write_triangle(v, i);
			stream.unmap();
			GFX_bind_vertices(gfx_v3_c4, stream.fetch_ref());
			GFX_draw(gfx_prim_triangles, 0, 3, 1);
		}
		state.PauseTiming();
		r.finish(cb.get(), true);
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * k_chunks);
}
BENCHMARK(BM_ChunkPerDraw)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
