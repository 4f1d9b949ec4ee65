#pragma once
// The recording benchmarks' rig: the device and drawing state as the program has them, the test
// module's triangle pipeline for an offscreen pass, and a triangle to draw.
#include <cstdlib>
#include <cstring>

#include "bench_vk.h"
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_environment.h"
#include "core/gfx/Vulkan/gfx_vk_shader_module.h"
#include "core/gfx/gfx_immediate.h"
#include "shaders/vk_record_digest.h"

namespace skv_bench {

template <class R>
void encode(gfx_vk_command_buffer* cb, gfx_opcode op, R record)
{
	record.opcode = op;
	cb->encode_command(record, sizeof(record));
}

struct record_rig
{
	gfx_vk_logical_device* device = nullptr;
	target out;
	gfx_shader* shader = nullptr;
	gfx_object_handle<gfx_buffer_static> vertices;
	gfx_viewport viewports[2] = {{0, 0, 64, 64, 0, 1}, {8, 8, 32, 32, 0, 1}};
	// Why the rig cannot draw (no shader), for the benchmarks to report.
	const char* failure = nullptr;

	record_rig()
	{
		device = start_device();
		if (!device)
		{
			// The device starts only on an X display (the driver's window-system probe).
			failure = std::getenv("DISPLAY") ? "no Vulkan device (run it as tools/test.sh runs the gpu tests)"
											 : "no X display: set DISPLAY (run it as tools/test.sh runs the gpu tests)";
			return;
		}
		if (!UTL_runloop_is_inited())
			UTL_runloop_init();
		GFX_immediate_mode_init();
		// The main thread draws with its own drawing state (identity matrices), as the program does.
		if (!OGL_get_context())
			__g_gl = OGL_setup_ctx_for_thread();
		OGL_environment_ubo_init();
		out.make(device, 64, 64);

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
		static_cast<gfx_vk_shader_module*>(module)->build_pipelines_SYNC(state, out.pass.get(),
			gfx_shader_specialization_info{});
		shader = module->get_shader(gfx_shader_specialization_info{}, out.pass.get());
		if (!shader)
			failure = "the test shader \"vk_record\" has no pipeline for the offscreen pass";

		const float triangle[3][7] = {{-1, -1, 0, 1, 0, 0, 1}, {1, -1, 0, 0, 1, 0, 1}, {0, 1, 0, 0, 0, 1, 1}};
		vertices = device->create_buffer(sizeof(triangle), gfx_buffer_usage_vertex, 0, "bench vertices",
			gfx_allocation_device);
		std::memcpy(vertices->begin_specify(), triangle, sizeof(triangle));
		vertices->end_specify();
		device->wait_idle();
		UTL_runloop_drain();
	}

	// A command buffer inside the pass with the shader, vertices and pipeline state in place and
	// one draw made, so that every variant starts from bound pipeline and descriptors.
	gfx_object_handle<gfx_vk_command_buffer> begin()
	{
		auto cb = out.begin(device);
		encode(cb.get(), gfx_op_blend_enable, gfx_command_set_blend_enabled{});
		encode(cb.get(), gfx_op_cull_enable, gfx_command_set_cull_enabled{});
		gfx_command_bind_shader bind{};
		bind.shader = shader;
		encode(cb.get(), gfx_op_bind_shader, bind);
		gfx_command_bind_vertices v{};
		v.format = gfx_v3_c4;
		v.vertices = vertices->fetch_ref();
		encode(cb.get(), gfx_op_bind_vertices, v);
		draw(cb.get());
		return cb;
	}

	static void draw(gfx_vk_command_buffer* cb)
	{
		gfx_command_draw d{};
		d.primitive = gfx_prim_triangles;
		d.vertex_count = 3;
		d.instance_count = 1;
		encode(cb, gfx_op_draw, d);
	}

	// Ends the pass and waits for it; see target::finish for next_frame.
	void finish(gfx_vk_command_buffer* cb, bool next_frame = false) { target::finish(device, cb, next_frame); }

	// The process's rig, made on first use.
	static record_rig& get()
	{
		static record_rig* r = new record_rig;
		return *r;
	}
};

} // namespace skv_bench
