// 10,000 small triangle chunks written through g_vbo, which merges them into few draws, beside
// the same chunks each mapped from the streaming allocator and drawn with a bind and a draw of
// its own. CPU time of writing and recording; submission and execution are outside the timing.
// Needs an X display and a Vulkan driver (lavapipe on the test machine: run it as tools/test.sh
// runs the gpu tests).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_environment.h"
#include "core/OGL/OGL_sub_vbo.h"
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_framebuffer.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/Vulkan/gfx_vk_render_pass.h"
#include "core/gfx/Vulkan/gfx_vk_shader_module.h"
#include "core/gfx/gfx_buffer_streaming.h"
#include "core/gfx/gfx_framebuffer_desc.h"
#include "core/gfx/gfx_immediate.h"
#include "core/thread/UTL_runloop.h"
#include "kit/command_line.h"
#include "shaders/vk_record_digest.h"

namespace {

constexpr int k_chunks = 10000;

template <class R>
void encode(gfx_vk_command_buffer* cb, gfx_opcode op, R record)
{
	record.opcode = op;
	cb->encode_command(record, sizeof(record));
}

struct rig
{
	gfx_vk_logical_device* device = nullptr;
	gfx_object_handle<gfx_render_pass> pass;
	gfx_object_handle<gfx_framebuffer> fb;
	gfx_shader* shader = nullptr;
	gfx_object_handle<gfx_buffer_static> vertices;
	gfx_viewport viewports[2] = {{0, 0, 64, 64, 0, 1}, {8, 8, 32, 32, 0, 1}};

	rig()
	{
		if (GFX_vk_volk_init() != VK_SUCCESS)
			return;
		skv_test::set_command_line({"--force_run", "--gfx_failure_is_an_option"});
		GFX_VK_init();
		device = GFX_vk_get_device();
		if (!device)
			return;
		if (!device->get_transfer_coordinator())
			device->come_to_life();
		if (!UTL_runloop_is_inited())
			UTL_runloop_init();
		GFX_immediate_mode_init();
		// The main thread draws with its own drawing state (identity matrices), as the program does.
		if (!OGL_get_context())
			__g_gl = OGL_setup_ctx_for_thread();
		OGL_environment_ubo_init();

		gfx_render_pass_desc desc;
		desc.color[0] = {gfx_render_surface_format::rgba8, 1, 2, 0, 0};
		pass = device->create_render_pass(desc, "bench pass");
		gfx_texture_desc target;
		target.format = gfx_render_surface_format::rgba8;
		target.width = target.height = 64;
		target.usage = gfx_texusage_render_target;
		gfx_framebuffer_desc fb_desc;
		fb_desc.color(0).texture_desc = target;
		fb = device->create_committed_framebuffer(fb_desc, "bench fb");

		gfx_shader_module_desc module_desc;
		module_desc.name = "vk_record";
		module_desc.expected_mapping_digest = k_vk_record_mapping_digest;
		module_desc.stages = {1, 2};
		// Kept for the life of the process, as the program keeps its modules.
		auto* module = GFX_vk_create_shader_module(device, module_desc, nullptr).detach();
		gfx_graphics_pipeline_desc state;
		state.set(gfx_graphics_pipeline_desc::f_primitive_type, gfx_prim_triangles);
		state.set(gfx_graphics_pipeline_desc::f_color_mask, gfx_color_mask_rgba);
		state.value |= uint64_t(gfx_v3_c4.components().value) << 32;
		static_cast<gfx_vk_shader_module*>(module)->build_pipelines_SYNC(state, pass.get(),
			gfx_shader_specialization_info{});
		shader = module->get_shader(gfx_shader_specialization_info{}, pass.get());

		const float triangle[3][7] = {{-1, -1, 0, 1, 0, 0, 1}, {1, -1, 0, 0, 1, 0, 1}, {0, 1, 0, 0, 0, 1, 1}};
		vertices = device->create_buffer(sizeof(triangle), gfx_buffer_usage_vertex, 0, "bench vertices",
			gfx_allocation_device);
		std::memcpy(vertices->begin_specify(), triangle, sizeof(triangle));
		vertices->end_specify();
		device->wait_idle();
		UTL_runloop_drain();
	}

	// A command buffer inside the pass with the shader, vertices and pipeline state in place and
	// one draw made, so that both variants start from bound pipeline and descriptors.
	gfx_object_handle<gfx_vk_command_buffer> begin()
	{
		auto cb = gfx_object_handle<gfx_vk_command_buffer>::adopt(static_cast<gfx_vk_command_buffer*>(
			device->create_command_buffer(gfx_queue_type_graphics, "bench").detach()));
		cb->begin();
		device->push_command_buffer(cb.get());
		cb->begin_render_pass(pass.get(), fb.get(), gfx_render_pass_begin_desc{}, "bench pass");
		encode(cb.get(), gfx_op_blend_enable, gfx_cmd_flag{});
		encode(cb.get(), gfx_op_cull_enable, gfx_cmd_flag{});
		gfx_cmd_bind_shader bind{};
		bind.shader = shader;
		encode(cb.get(), gfx_op_bind_shader, bind);
		gfx_cmd_bind_vertices v{};
		v.format = gfx_v3_c4;
		v.vertices = vertices->fetch_ref();
		encode(cb.get(), gfx_op_bind_vertices, v);
		draw(cb.get());
		return cb;
	}

	static void draw(gfx_vk_command_buffer* cb)
	{
		gfx_cmd_draw d{};
		d.primitive = gfx_prim_triangles;
		d.vertex_count = 3;
		d.instance_count = 1;
		encode(cb, gfx_op_draw, d);
	}

	void finish(gfx_vk_command_buffer* cb)
	{
		gfx_cmd_end_render_pass end{};
		encode(cb, gfx_op_end_render_pass, end);
		cb->pop_marker();
		device->pop_command_buffer();
		cb->end();
		cb->submit();
		device->get_generic_queue()->wait_idle();
		device->get_generic_queue()->complete_inflight_buffers();
		device->mark_end_of_frame();
		device->mark_start_of_frame(nullptr);
		UTL_runloop_drain();
	}
};

rig& the_rig()
{
	static rig* r = new rig;
	return *r;
}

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
	rig& r = the_rig();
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
		r.finish(cb.get());
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * k_chunks);
}
BENCHMARK(BM_ChunksThroughSubVbo)->Unit(benchmark::kMillisecond);

void BM_ChunkPerDraw(benchmark::State& state)
{
	rig& r = the_rig();
	if (!r.shader)
	{
		state.SkipWithError("no Vulkan device with the test shader");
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
		r.finish(cb.get());
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * k_chunks);
}
BENCHMARK(BM_ChunkPerDraw)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
