#pragma once
// The device-neutral half of a command buffer: its recording state, the queue generation it was
// given and, as a continuable, the signal that it was submitted. The backend encodes the
// commands and moves it on to executing (3) and completed (4).
#include <atomic>
#include <cstdint>
#include <string_view>

#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_pipeline_desc.h"
#include "core/gfx/gfx_vertex_format.h"
#include "core/thread/UTL_continuation.h"

class gfx_queue;
class gfx_shader;

enum gfx_command_buffer_state_code : int32_t
{
	gfx_cb_initial = 0,
	gfx_cb_recording = 1,
	gfx_cb_ended = 2,
	gfx_cb_executing = 3,
	gfx_cb_completed = 4,
};

class gfx_command_buffer : public gfx_object, public UTL_continuable
{
public:
	gfx_command_buffer(gfx_queue* queue, gfx_logical_device* device, std::string_view name);

	// Starts recording: tracked on the queue (which now holds a reference until it retires),
	// render state back to its defaults.
	virtual void begin();
	// Stops recording; returns the previous state.
	virtual int32_t end();
	// The backend brings the GPU side in line with the tracked render state.
	virtual void sync_state() = 0;
	virtual void submit() = 0;
	virtual int32_t get_state() const { return m_state.load(); }

	void add_submit_continuation(UTL_continuation&& c) { add_continuation(std::move(c)); }
	void signal_submit() { signal(); }

	gfx_queue* get_queue() const { return m_queue; }
	gfx_logical_device* get_device() const { return m_device; }
	uint64_t get_generation() const { return m_generation; }
	bool in_render_pass() const { return m_in_render_pass; }
	bool in_compute_pass() const { return m_in_compute_pass; }

protected:
	void apply_render_state_defaults();

	std::atomic<int32_t> m_state{gfx_cb_initial};
	bool m_in_compute_pass = false;
	bool m_in_render_pass = false;

	// Tracked render state.
	gfx_vertex_format m_vertex_format;
	uint32_t m_index_type = 0;
	int32_t m_vertex_layout_marker = -1;
	gfx_shader* m_shader = nullptr;
	uint64_t m_pipeline = 0;
	gfx_graphics_pipeline_desc m_pipeline_desc{0x1E0000};
	bool m_blend_enabled = false;
	bool m_cull_enabled = false;
	bool m_scissor_enabled = false;
	uint32_t m_stencil_ref = 0;
	uint32_t m_stencil_compare_mask = 0;
	uint32_t m_stencil_write_mask = 0;
	float m_depth_bias_constant = 0.0f;
	float m_depth_bias_slope = 0.0f;

	gfx_queue* m_queue;
	uint64_t m_generation = ~uint64_t(0);
	gfx_logical_device* m_device;
};

class gfx_command_buffer_factory
{
public:
	virtual ~gfx_command_buffer_factory() = default;

	// type: gfx_queue_type bits (4 graphics, 2 transfer, 8 async compute).
	virtual gfx_object_handle<gfx_command_buffer> create_command_buffer(uint32_t type, std::string_view name) = 0;
	// The calling thread's stack of active command buffers; push retains, pop releases.
	virtual void push_command_buffer(gfx_command_buffer* cb) = 0;
	virtual void pop_command_buffer() = 0;
	virtual gfx_command_buffer* get_active_command_buffer() = 0;
};
