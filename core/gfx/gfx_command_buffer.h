#pragma once
// The device-neutral half of a command buffer: its recording state, the queue generation it was
// given and, as a continuable, the signal that it was submitted. The backend encodes the
// commands and moves it on to executing (3) and completed (4).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/gfx/gfx_command.h"
#include "core/gfx/gfx_framebuffer.h"
#include "core/gfx/gfx_frame_capture.h"
#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_pipeline_desc.h"
#include "core/gfx/gfx_vertex_format.h"
#include "core/thread/UTL_continuation.h"

class gfx_bindable_image;
class gfx_device_capabilities;
class gfx_queue;
class gfx_shader;
class gfx_timeline_semaphore;
class gfx_transfer_encoder;
struct gfx_rendering_info;

// A snapshot of a command buffer's pass and render state, taken when a pass is interrupted and
// put back when it resumes. The backend derives its own with what it tracks besides.
struct gfx_command_buffer_state
{
	virtual ~gfx_command_buffer_state() = default;

	gfx_vertex_format vertex_format;
	gfx_shader* shader = nullptr;
	uint64_t pipeline = 0;
	gfx_graphics_pipeline_desc pipeline_desc{0x1E0000};
	bool blend_enabled = false;
	bool cull_enabled = false;
	bool scissor_enabled = false;
	uint32_t stencil_ref = 0;
	uint32_t stencil_compare_mask = 0;
	uint32_t stencil_write_mask = 0;
	float depth_bias_constant = 0.0f;
	float depth_bias_slope = 0.0f;
	gfx_framebuffer* framebuffer = nullptr;
	gfx_render_pass* render_pass = nullptr;
	bool resumable = false;
	std::vector<gfx_viewport> viewports;
	std::vector<gfx_rect> scissors;
	gfx_rect render_area;
};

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
	// Backend: an owned snapshot of the current state.
	virtual std::unique_ptr<gfx_command_buffer_state> get_command_buffer_state() = 0;
	virtual void apply_command_buffer_state(const gfx_command_buffer_state* state);
	virtual void flush_depth_read() {}
	virtual void push_marker(std::string_view) {}
	virtual void pop_marker() {}
	// Backend: turns one record into GPU commands.
	virtual void encode_command(const gfx_command& record, size_t size) = 0;
	// Backend: queue ownership transfers of an image, from or to the other queue.
	virtual void image_acquire(gfx_bindable_image* image, gfx_queue* from) = 0;
	virtual void image_release(gfx_bindable_image* image, gfx_queue* to) = 0;
	// Backend: waits on or signals a timeline semaphore; signal returns the value it signals.
	virtual void semaphore_wait(gfx_timeline_semaphore* semaphore, uint64_t value) = 0;
	virtual uint64_t semaphore_signal(gfx_timeline_semaphore* semaphore) = 0;
	// Backend: clears the whole image to a colour.
	virtual void clear_image(gfx_bindable_image* image, float red, float green, float blue, float alpha)
	{
		(void)image;
		(void)red;
		(void)green;
		(void)blue;
		(void)alpha;
	}

	void fill_command_buffer_state(gfx_command_buffer_state* state) const;
	// Back to the default render state; no pass may be open.
	void reset_state();
	void reset_state_internal();

	void begin_render_pass(gfx_render_pass* render_pass, gfx_framebuffer* framebuffer,
		const gfx_render_pass_begin_desc& desc, std::string_view name);
	// The backend's resume of a pass: current again, full viewport and scissor.
	void reset_render_pass(gfx_render_pass* render_pass, gfx_framebuffer* framebuffer,
		const gfx_render_pass_begin_desc& desc);
	void will_begin_render_pass(std::string_view name, gfx_render_pass_begin_desc& desc);
	void will_begin_compute_pass(std::string_view name, gfx_compute_pass_begin_desc& desc);
	void will_begin_rendering(std::string_view name, gfx_rendering_info& info);
	// Every viewport, and every scissor while scissoring is on, must lie inside the render area.
	void validate_render_area();
	void execute_barriers(gfx_barrier_data&& data);
	// With a frame capture armed: the producer's operation goes to the capture, an open compute
	// pass ended around it and begun again after it.
	void produce_frame_capture_data(const std::function<gfx_frame_capture_operation_desc()>& producer);
	void encode_transfers(std::function<void(gfx_transfer_encoder*)>&& fn);
	gfx_device_capabilities* get_capabilities() const;

	void add_submit_continuation(UTL_continuation&& c) { add_continuation(std::move(c)); }
	void signal_submit() { signal(); }

	gfx_queue* get_queue() const { return m_queue; }
	gfx_logical_device* get_device() const { return m_device; }
	uint64_t get_generation() const { return m_generation; }
	bool in_render_pass() const { return m_in_render_pass; }
	bool in_compute_pass() const { return m_in_compute_pass; }
	gfx_render_pass* get_render_pass() const { return m_render_pass; }
	gfx_framebuffer* get_framebuffer() const { return m_framebuffer; }
	const std::string& get_pass_name() const { return m_pass_name; }
	const std::vector<gfx_viewport>& get_viewports() const { return m_viewports; }
	const std::vector<gfx_rect>& get_scissors() const { return m_scissors; }
	const gfx_rect& get_render_area() const { return m_render_area; }
	gfx_rendering_pipeline_info get_rendering_pipeline_info() const { return m_rendering_pipeline_info; }
	bool is_resumable() const { return m_resumable; }
	void set_in_compute_pass(bool on) { m_in_compute_pass = on; }

	// Pass bookkeeping of the immediate API.
	gfx_shader* get_bound_shader() const { return m_shader; }
	bool is_resumed() const { return m_resumed; }
	void set_resumed(bool on) { m_resumed = on; }
	// Interrupting a pass: its state is kept aside and the pass targets cleared.
	void save_state_for_interrupt()
	{
		m_saved_states.push_back(get_command_buffer_state());
		m_render_pass = nullptr;
		m_framebuffer = nullptr;
	}
	// Puts the newest kept state back; returns whether that pass is resumable.
	bool restore_state_after_interrupt();

	// Dynamic rendering: the backend calls these around its own commands. The info is kept until
	// the pass ends; viewports, scissors and render area start empty for the backend to set.
	virtual void begin_rendering(const gfx_rendering_info& info, const char* name);
	virtual void end_rendering();
	const gfx_rendering_info* get_rendering_info() const { return m_rendering_info.get(); }

protected:
	void apply_render_state_defaults();

	std::atomic<int32_t> m_state{gfx_cb_initial};
	bool m_in_compute_pass = false;
	bool m_in_render_pass = false;
	gfx_render_pass* m_render_pass = nullptr;
	gfx_framebuffer* m_framebuffer = nullptr;
	gfx_rendering_pipeline_info m_rendering_pipeline_info = 0x0300000000000000ull;
	std::string m_pass_name;
	std::vector<std::unique_ptr<gfx_command_buffer_state>> m_saved_states;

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

	std::vector<gfx_viewport> m_viewports;
	std::vector<gfx_rect> m_scissors;
	gfx_rect m_render_area;
	bool m_resumable = false;
	bool m_resumed = false;

	gfx_queue* m_queue;
	uint64_t m_generation = ~uint64_t(0);
	gfx_logical_device* m_device;
	std::unique_ptr<gfx_rendering_info> m_rendering_info;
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
