#include "core/gfx/gfx_command_buffer.h"

#include "core/gfx/gfx_queue.h"

gfx_command_buffer::gfx_command_buffer(gfx_queue* queue, gfx_logical_device* device, std::string_view name)
	: gfx_object(name), m_queue(queue), m_device(device)
{
}

void gfx_command_buffer::begin()
{
	m_state.store(gfx_cb_recording);
	m_in_compute_pass = false;
	m_in_render_pass = false;
	m_generation = m_queue->track_command_buffer(this);
	apply_render_state_defaults();
	sync_state();
}

int32_t gfx_command_buffer::end() { return m_state.exchange(gfx_cb_ended); }

void gfx_command_buffer::apply_render_state_defaults()
{
	m_vertex_format = gfx_vertex_format();
	m_vertex_layout_marker = -1;
	m_shader = nullptr;
	m_pipeline = 0;
	// Triangles, back faces culled, blending, no depth or stencil, filled, every colour channel.
	m_pipeline_desc = gfx_graphics_pipeline_desc(0x1E0033);
	m_blend_enabled = true;
	m_cull_enabled = true;
	m_scissor_enabled = false;
	m_stencil_ref = 0;
	m_stencil_compare_mask = 0;
	m_stencil_write_mask = 0;
	m_depth_bias_constant = 0.0f;
	m_depth_bias_slope = 0.0f;
}
