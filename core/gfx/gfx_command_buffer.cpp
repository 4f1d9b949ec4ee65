/*
 * Tracks the recording, render and pass state of a command buffer, and builds the records whose
 * encoding is left to the virtual encode_command. Recording starts with begin, which registers
 * with the queue and resets the render state, and stops with end. A pass is announced to the
 * device by a will_begin call, which may alter its descriptor, and becomes current through
 * reset_render_pass or begin_rendering; these set the render area that validate_render_area checks
 * against. Interrupted passes are restored newest first from a stack of snapshots.
 */
#include "core/gfx/gfx_command_buffer.h"

#include "core/gfx/gfx_draw_state.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_queue.h"
#include "core/gfx/gfx_transfer.h"
#include "core/types/UTL_stat.h"
#include "core/types/log.h"

namespace {

// Counts classic and dynamic passes together: will_begin_render_pass and will_begin_rendering both
// add to it.
UTL_stat s_num_render_passes("gfx/stat/num_render_passes", UTL_stat_per_frame, 0.0f);
UTL_stat s_num_compute_passes("gfx/stat/num_compute_passes", UTL_stat_per_frame, 0.0f);

}  // namespace

// The device may be null, and the methods below test for that; the queue is used unchecked by
// begin, so it must be set by then.
gfx_command_buffer::gfx_command_buffer(gfx_queue* queue, gfx_logical_device* device, std::string_view name)
	: gfx_object(name), m_queue(queue), m_device(device)
{
}

void gfx_command_buffer::begin()
{
	m_state.store(gfx_cb_recording);
	m_in_compute_pass = false;
	m_in_render_pass = false;
	m_render_pass = nullptr;
	m_framebuffer = nullptr;
	// Each begin asks the queue for a new generation, so a value read before it belongs to an
	// earlier recording.
	m_generation = m_queue->track_command_buffer(this);
	apply_render_state_defaults();
	// Comes last so that the backend sees the defaults just set and not the state of the previous
	// recording.
	sync_state();
}

// The exchange stores the new state and fetches the old one in a single atomic step, so a caller
// can tell whether the buffer was really recording.
int32_t gfx_command_buffer::end() { return m_state.exchange(gfx_cb_ended); }

// Changes only the tracked values; callers follow it with sync_state to bring the GPU side along.
// Pass, viewports, scissors and render area are left alone.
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

// The mirror of apply_command_buffer_state. A field added to the snapshot has to appear in both,
// or a resumed pass would continue with a default or with whatever was set in between.
void gfx_command_buffer::fill_command_buffer_state(gfx_command_buffer_state* state) const
{
	state->vertex_format = m_vertex_format;
	state->shader = m_shader;
	state->pipeline = m_pipeline;
	state->pipeline_desc = m_pipeline_desc;
	state->blend_enabled = m_blend_enabled;
	state->cull_enabled = m_cull_enabled;
	state->scissor_enabled = m_scissor_enabled;
	state->stencil_ref = m_stencil_ref;
	state->stencil_compare_mask = m_stencil_compare_mask;
	state->stencil_write_mask = m_stencil_write_mask;
	state->depth_bias_constant = m_depth_bias_constant;
	state->depth_bias_slope = m_depth_bias_slope;
	state->framebuffer = m_framebuffer;
	state->render_pass = m_render_pass;
	state->resumable = m_resumable;
	state->viewports = m_viewports;
	state->scissors = m_scissors;
	state->render_area = m_render_area;
}

// Restores the tracked values without issuing commands or calling sync_state. The framebuffer and
// render pass are plain pointers here, so they must have outlived the interruption.
void gfx_command_buffer::apply_command_buffer_state(const gfx_command_buffer_state* state)
{
	m_vertex_format = state->vertex_format;
	m_shader = state->shader;
	m_pipeline = state->pipeline;
	m_pipeline_desc = state->pipeline_desc;
	m_blend_enabled = state->blend_enabled;
	m_cull_enabled = state->cull_enabled;
	m_scissor_enabled = state->scissor_enabled;
	m_stencil_ref = state->stencil_ref;
	m_stencil_compare_mask = state->stencil_compare_mask;
	m_stencil_write_mask = state->stencil_write_mask;
	m_depth_bias_constant = state->depth_bias_constant;
	m_depth_bias_slope = state->depth_bias_slope;
	m_framebuffer = state->framebuffer;
	m_render_pass = state->render_pass;
	m_resumable = state->resumable;
	m_viewports = state->viewports;
	m_scissors = state->scissors;
	m_render_area = state->render_area;
}

void gfx_command_buffer::reset_state()
{
	GFX_ASSERT(m_in_render_pass == false);
	GFX_ASSERT(m_in_compute_pass == false);
	reset_state_internal();
}

// The same reset without the checks for an open pass, for callers that cannot meet them.
void gfx_command_buffer::reset_state_internal()
{
	apply_render_state_defaults();
	sync_state();
}

// Only emits the record: the pass becomes current in reset_render_pass, not here. The marker is
// pushed first so that the label encloses the pass.
void gfx_command_buffer::begin_render_pass(gfx_render_pass* render_pass, gfx_framebuffer* framebuffer,
	const gfx_render_pass_begin_desc& desc, std::string_view name)
{
	push_marker(name);
	gfx_command_begin_render_pass record{};
	record.opcode = gfx_op_begin_render_pass;
	record.render_pass = render_pass;
	record.framebuffer = framebuffer;
	record.desc = desc;
	record.mode = desc.mode;
	m_resumable = desc.mode == 2;
	if (desc.width == 0 || desc.height == 0)
	{
		const gfx_rect r = framebuffer->get_rect();
		record.desc.width = r.width;
		record.desc.height = r.height;
	}
	record.name.set(name);
	encode_command(record, sizeof(record));
}

// Takes the size as given and does not look at the framebuffer, so desc must be the record's copy,
// in which begin_render_pass has already replaced zeros. A zero size would leave an empty render
// area, and any viewport larger than that would then fail validate_render_area.
void gfx_command_buffer::reset_render_pass(gfx_render_pass* render_pass, gfx_framebuffer* framebuffer,
	const gfx_render_pass_begin_desc& desc)
{
	m_render_pass = render_pass;
	m_framebuffer = framebuffer;
	m_in_render_pass = true;
	if (render_pass)
		m_rendering_pipeline_info = render_pass->get_rendering_pipeline_info();
	m_viewports.assign(1, gfx_viewport{0, 0, desc.width, desc.height, 0.0f, 1.0f});
	m_scissors.assign(1, gfx_rect{0, 0, desc.width, desc.height});
	m_render_area = gfx_rect{0, 0, desc.width, desc.height};
	// The viewport and scissor were replaced behind the draw state's back, so what it remembers of
	// the scissor no longer holds.
	if (gfx_draw_state* gl = GFX_get_draw_state())
		gl->invalidate_scissor();
}

// Runs before the pass is encoded: desc is passed by mutable reference, so the device can still
// change it. The name is kept for the messages of log_pass_description.
void gfx_command_buffer::will_begin_render_pass(std::string_view name, gfx_render_pass_begin_desc& desc)
{
	s_num_render_passes.m_value += 1.0f;
	if (m_device)
		m_device->command_buffer_will_begin_render_pass(this, name, desc);
	m_pass_name = name;
}

void gfx_command_buffer::will_begin_rendering(std::string_view name, gfx_rendering_info& info)
{
	s_num_render_passes.m_value += 1.0f;
	if (m_device)
		m_device->command_buffer_will_begin_rendering(this, name, info);
	m_pass_name = name;
}

void gfx_command_buffer::will_begin_compute_pass(std::string_view name, gfx_compute_pass_begin_desc& desc)
{
	s_num_compute_passes.m_value += 1.0f;
	if (m_device)
		m_device->command_buffer_will_begin_compute_pass(this, name, desc);
}

namespace {

// Checks the framebuffer first, then the dynamic rendering info; the latter has no framebuffer or
// render pass object to name, so only the pass name is logged.
void log_pass_description(const gfx_command_buffer& cb)
{
	if (gfx_framebuffer* fb = cb.get_framebuffer())
	{
		const gfx_rect r = fb->get_rect();
		skyvane_log_write(LOG_ERROR, "GFX", "FBO=%s\n", fb->get_name().c_str());
		skyvane_log_write(LOG_ERROR, "GFX", "FBO x=%d y=%d width=%u height=%u\n", r.x, r.y, r.width, r.height);
		skyvane_log_write(LOG_ERROR, "GFX", "RP=%s\n", cb.get_render_pass() ? cb.get_render_pass()->get_name().c_str() : "");
		skyvane_log_write(LOG_ERROR, "GFX", "Rendering=%s\n", cb.get_pass_name().c_str());
	}
	else if (cb.get_rendering_info())
		skyvane_log_write(LOG_ERROR, "GFX", "Dynamic rendering. Pass = %s\n", cb.get_pass_name().c_str());
	else
		skyvane_log_write(LOG_ERROR, "GFX", "(no framebuffer available.)\n");
}

// Logs the rectangle, the render area and the pass, then fails the assertion.
[[noreturn]] void outside(const gfx_command_buffer& cb, const char* kind, const gfx_rect& r, const char* condition,
	const char* message)
{
	skyvane_log_write(LOG_ERROR, "GFX", "%s: x=%d y=%d width=%u height=%u\n", kind, r.x, r.y, r.width, r.height);
	skyvane_log_write(LOG_ERROR, "GFX", "Rendering area: %d x %d\n", int(cb.get_render_area().width),
		int(cb.get_render_area().height));
	log_pass_description(cb);
	// Flushed before the handler runs, so the details are written out even if the process stops
	// there.
	skyvane_log_flush();
	__gfx_assert_handler(condition, __FILE__, __LINE__, "%s", message);
}

}  // namespace

// Touching the edge is allowed: in an area 1920 wide, x = 100 with width 1820 ends at 1920 and
// passes, while width 1821 fails. The first offender ends the check, since outside does not
// return.
void gfx_command_buffer::validate_render_area()
{
	GFX_ASSERT(m_in_render_pass);
	// Compared in 64 bits so that a large offset cannot wrap around.
	auto past_width = [&](int32_t x, uint32_t w) { return int64_t(x) + int64_t(w) > int64_t(m_render_area.width); };
	auto past_height = [&](int32_t y, uint32_t h) { return int64_t(y) + int64_t(h) > int64_t(m_render_area.height); };
	for (const gfx_viewport& v : m_viewports)
	{
		const gfx_rect r{v.x, v.y, v.width, v.height};
		if (past_width(v.x, v.width))
			outside(*this, "Viewport", r, "viewport.x + viewport.width <= m_render_area.width",
				"Viewport outside of render area!");
		if (past_height(v.y, v.height))
			outside(*this, "Viewport", r, "viewport.y + viewport.height <= m_render_area.height",
				"Viewport outside of render area!");
	}
	// The stored scissors have no effect while scissoring is off, so they may be out of range
	// until it is enabled.
	if (!m_scissor_enabled)
		return;
	for (const gfx_rect& s : m_scissors)
	{
		if (past_width(s.x, s.width))
			outside(*this, "Scissors", s, "scissor.x + scissor.width <= m_render_area.width",
				"Scissor outside of render area!");
		if (past_height(s.y, s.height))
			outside(*this, "Scissors", s, "scissor.y + scissor.height <= m_render_area.height",
				"Scissor outside of render area!");
	}
}

// Leaves the caller's lists moved from. The record lives on this stack frame, so the backend has
// to use the lists, or move them out, before encode_command returns.
void gfx_command_buffer::execute_barriers(gfx_barrier_data&& data)
{
	gfx_command_execute_barriers record{};
	record.opcode = gfx_op_execute_barriers;
	record.data = std::move(data);
	encode_command(record, sizeof(record));
}

void gfx_command_buffer::produce_frame_capture_data(const std::function<gfx_frame_capture_operation_desc()>& producer)
{
	gfx_frame_capture* capture = m_device ? m_device->get_frame_capture() : nullptr;
	// The producer is not called without a capture, so building the description costs nothing in
	// normal frames.
	if (!capture)
		return;
	gfx_frame_capture_operation_desc desc = producer();
	const bool in_compute = m_in_compute_pass;
	// Copied now because desc is moved into the capture below, while the reopened pass still needs
	// the name.
	const std::string name = desc.name;
	if (in_compute)
	{
		// The capture's own commands must be recorded outside a compute pass. The end record and
		// pop_marker here are balanced by push_marker and the begin record below, which gives the
		// reopened pass the operation's name and default timestamps.
		gfx_command_end_compute_pass end{};
		end.opcode = gfx_op_end_compute_pass;
		encode_command(end, sizeof(end));
		pop_marker();
		m_in_compute_pass = false;
	}
	capture->capture_data(this, std::move(desc));
	if (in_compute)
	{
		m_in_compute_pass = true;
		push_marker(name);
		gfx_command_begin_compute_pass begin{};
		begin.opcode = gfx_op_begin_compute_pass;
		begin.name.set(name);
		encode_command(begin, sizeof(begin));
	}
}

void gfx_command_buffer::encode_transfers(std::function<void(gfx_transfer_encoder*)>&& fn)
{
	GFX_ASSERT(m_device && m_device->get_transfer_coordinator());
	m_device->get_transfer_coordinator()->encode_transfers(this, std::move(fn));
}

gfx_device_capabilities* gfx_command_buffer::get_capabilities() const
{
	// The cast works because the logical device derives from the capabilities class, so its full
	// definition is needed here.
	return m_device ? static_cast<gfx_device_capabilities*>(m_device) : nullptr;
}

bool gfx_command_buffer::restore_state_after_interrupt()
{
	GFX_ASSERT_MSG(!m_saved_states.empty(), "%s", "Resuming a render pass that was not interrupted");
	// Ownership is taken before pop_back, which would otherwise destroy the snapshot that is about
	// to be applied.
	std::unique_ptr<gfx_command_buffer_state> state = std::move(m_saved_states.back());
	m_saved_states.pop_back();
	apply_command_buffer_state(state.get());
	// Read after the snapshot is applied, so it describes the resumed pass and not the one that
	// interrupted it.
	return m_resumable;
}

void gfx_command_buffer::begin_rendering(const gfx_rendering_info& info, const char* name)
{
	// A null name becomes an empty one, since a string_view cannot be built from a null pointer.
	push_marker(name ? name : "");
	// A copy, so the caller's info may go out of scope while the pass is open; end_rendering frees
	// it, and get_rendering_info returns null from then on.
	m_rendering_info = std::make_unique<gfx_rendering_info>(info);
	m_rendering_pipeline_info = m_rendering_info->get_rendering_pipeline_info();
	m_in_render_pass = true;
	m_viewports.assign(1, gfx_viewport{0, 0, 0, 0, 0.0f, 1.0f});
	m_scissors.assign(1, gfx_rect{0, 0, 0, 0});
	m_render_area = gfx_rect{0, 0, 0, 0};
	if (gfx_draw_state* gl = GFX_get_draw_state())
		gl->invalidate_scissor();
}

void gfx_command_buffer::end_rendering()
{
	m_rendering_info.reset();
	m_in_render_pass = false;
	pop_marker();
}

