/*
 * Turns free-function drawing calls into command records for the calling thread's active command
 * buffer, and keeps a process-wide cache of constant vertex attributes. A typical call zeroes a
 * record, fills its fields and encodes it; calls that also change pass flags, markers or saved
 * state work on the command buffer directly. Recording calls assert that a command buffer is
 * active, while the viewport queries and the markers tolerate having none. Attribute setters write
 * the cache and mark it dirty, and the streaming buffer catches up when it is next fetched.
 * GFX_immediate_mode_init must run before that buffer is fetched or synchronised.
 */
#include "core/gfx/gfx_immediate.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "core/gfx/gfx_draw_state.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_buffer_streaming.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_descriptor_set.h"

namespace {


// Source position of the latest cull calls, kept for GFX_debug_get_last_cull_mod_n_shader. The
// pointers are stored without copying the text, so a file name must stay alive after the call; the
// __FILE__ literals passed by the macros do.
const char* s_cull_enabled_file = nullptr;
int s_cull_enabled_line = 0;
const char* s_cull_face_file = nullptr;
int s_cull_face_line = 0;
std::string s_last_shader;

// Row i holds attribute i + 1, four floats each. It belongs to the whole process, not to a thread
// or a command buffer.
float s_immediate_cache[k_gfx_immediate_slots][4];
bool s_streaming_dirty = false;
// Created by GFX_immediate_mode_init and owned here; callers only get a plain pointer.
std::unique_ptr<gfx_constant_buffer_streaming> s_streaming_immediates;

// Null when the thread has no current device, and also when the device has no active command
// buffer. Callers choose whether that is an error.
gfx_command_buffer* find_command_buffer()
{
	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	return device ? device->get_active_command_buffer() : nullptr;
}

gfx_command_buffer* active_command_buffer()
{
	gfx_command_buffer* cb = find_command_buffer();
	GFX_ASSERT_MSG(cb, "%s", "No active command buffer on this thread");
	return cb;
}

// Records are compared byte for byte, so their padding is zeroed too; the opcode is the type's.
template <class R>
void zero_record(R& r)
{
	std::memset(static_cast<void*>(&r), 0, sizeof(r));
	r.opcode = R::k_opcode;
}

// Looks the command buffer up on each call, so a function that also needs it for other work
// fetches it separately and gets the same one as long as the active buffer does not change in
// between.
template <class R>
void encode(const R& record)
{
	active_command_buffer()->encode_command(record, sizeof(record));
}

template <class R>
void encode_opcode()
{
	R r;
	zero_record(r);
	encode(r);
}

template <class R>
void encode_value(uint32_t value)
{
	R r;
	zero_record(r);
	r.value = value;
	encode(r);
}

template <class R>
void encode_flag(bool enabled)
{
	R r;
	zero_record(r);
	r.enabled = enabled;
	encode(r);
}

// Two parties have to learn of a change: the streaming buffer through the dirty flag, and the draw
// state, if there is one, through its own flag bit.
void mark_immediates_changed()
{
	s_streaming_dirty = true;
	if (gfx_draw_state* gl = GFX_get_draw_state())
		gl->flags |= gfx_draw_state::k_immediates_changed;
}

// Attribute numbers start at 1 and rows at 0, so index 1 gives row 0 and index 13 gives row 12,
// the last.
float* immediate_slot(int index)
{
	GFX_ASSERT_MSG(index >= 1 && index <= k_gfx_immediate_slots, "Immediate attribute index %d out of range", index);
	return s_immediate_cache[index - 1];
}

// Shared by the plain and the indexed indirect draw, whose record types have the same fields and
// differ in their opcode.
template <class R>
void encode_draw_indirect(gfx_primitive_type primitive, const gfx_memory_ref& ref, uint32_t first_record,
	uint32_t record_count)
{
	R r;
	zero_record(r);
	r.primitive = primitive;
	r.records = ref;
	r.first_record = first_record;
	r.record_count = record_count;
	encode(r);
}

}  // namespace

void GFX_begin_render_pass(gfx_render_pass* render_pass, gfx_framebuffer* framebuffer,
	const gfx_render_pass_begin_desc& desc, std::string_view name)
{
	active_command_buffer()->begin_render_pass(render_pass, framebuffer, desc, name);
}

void GFX_end_render_pass(const gfx_render_pass_end_desc&)
{
	gfx_command_buffer* cb = active_command_buffer();
	// The flag is set by GFX_resume_render_pass when the pass could not be resumed, so no end
	// record may follow. Clearing it here lets the next pass encode its end normally; the marker
	// is popped on both paths.
	if (cb->is_resumed())
		cb->set_resumed(false);
	else
	{
		gfx_command_end_render_pass r;
		zero_record(r);
		cb->encode_command(r, sizeof(r));
	}
	cb->pop_marker();
}

void GFX_begin_compute_pass(std::string_view name)
{
	gfx_command_buffer* cb = active_command_buffer();
	cb->set_in_compute_pass(true);
	cb->push_marker(name);
	gfx_command_begin_compute_pass r;
	zero_record(r);
	r.name.set(name);
	cb->encode_command(r, sizeof(r));
}

// Undoes GFX_begin_compute_pass in reverse: the end record goes in while the marker is still open,
// and the in-pass flag drops last.
void GFX_end_compute_pass()
{
	gfx_command_buffer* cb = active_command_buffer();
	gfx_command_end_compute_pass r;
	zero_record(r);
	cb->encode_command(r, sizeof(r));
	cb->pop_marker();
	cb->set_in_compute_pass(false);
}

// The record is encoded before the state is saved; GFX_resume_render_pass mirrors this by
// restoring the state before it encodes its own record.
void GFX_interrupt_render_pass()
{
	gfx_command_buffer* cb = active_command_buffer();
	encode_opcode<gfx_command_interrupt_render_pass>();
	cb->save_state_for_interrupt();
}

void GFX_resume_render_pass()
{
	gfx_command_buffer* cb = active_command_buffer();
	const bool resumable = cb->restore_state_after_interrupt();
	encode_opcode<gfx_command_resume_render_pass>();
	// The backend ends a pass that cannot resume for good; its end then only pops the marker.
	if (!resumable)
		cb->set_resumed(true);
}

void GFX_execute_barriers(gfx_barrier_data&& data) { active_command_buffer()->execute_barriers(std::move(data)); }

void GFX_bind_vertices(gfx_vertex_format format, const gfx_memory_ref& ref)
{
	gfx_command_bind_vertices r;
	zero_record(r);
	r.format = format;
	r.vertices = ref;
	encode(r);
}

// Format and memory both come from the streaming buffer, and the reference is fetched again at
// each bind rather than remembered.
void GFX_bind_vertices(gfx_vertex_buffer_streaming* buffer) { GFX_bind_vertices(buffer->m_format, buffer->fetch_ref()); }

// Indices bound this way are taken as 32-bit. Another index type has to go through the
// GFX_bind_mesh overload that takes one.
void GFX_bind_indices(const gfx_memory_ref& ref)
{
	gfx_command_bind_indices r;
	zero_record(r);
	r.indices = ref;
	r.index_type = gfx_index_32;
	encode(r);
}

void GFX_bind_mesh(gfx_vertex_format format, const gfx_memory_ref& vertices, const gfx_memory_ref& indices)
{
	GFX_bind_mesh(format, gfx_index_32, vertices, indices);
}

void GFX_bind_mesh(gfx_vertex_format format, gfx_index_type type, const gfx_memory_ref& vertices,
	const gfx_memory_ref& indices)
{
	// Only a vertex record is encoded here, so the index type passed in has no effect.
	if (indices.size == 0)
	{
		GFX_bind_vertices(format, vertices);
		return;
	}
	gfx_command_bind_mesh r;
	zero_record(r);
	r.format = format;
	r.index_type = type;
	r.vertices = vertices;
	r.indices = indices;
	encode(r);
}

void GFX_bind_instances(const gfx_memory_ref& ref)
{
	gfx_command_bind_instances r;
	zero_record(r);
	r.instances = ref;
	encode(r);
}

void GFX_bind_descriptor_set(gfx_descriptor_set* set, const gfx_descriptor_set_pipeline_layout*)
{
	gfx_command_bind_descriptor_set r;
	zero_record(r);
	r.set = set;
	encode(r);
}

void GFX_bind_shader(gfx_shader* shader, std::string_view name)
{
	// Copied into a string, so the caller's view need not outlive the call. The name serves the
	// debug query alone and is not part of the record.
	s_last_shader = name;
	gfx_command_bind_shader r;
	zero_record(r);
	r.shader = shader;
	encode(r);
}

void GFX_bind_texture(gfx_bindable_image* image, uint32_t slot)
{
	gfx_command_bind_texture r;
	zero_record(r);
	r.image = image;
	r.slot = slot;
	encode(r);
}

void GFX_transition_layout(gfx_bindable_image* image, gfx_texture_layout layout)
{
	gfx_command_transition_layout r;
	zero_record(r);
	r.image = image;
	r.layout = layout;
	encode(r);
}

void __GFX_set_cull_enabled(bool enabled, const char* file, int line)
{
	s_cull_enabled_file = file;
	s_cull_enabled_line = line;
	encode_flag<gfx_command_set_cull_enabled>(enabled);
}

void __GFX_set_cull_face(gfx_cull_face face, const char* file, int line)
{
	s_cull_face_file = file;
	s_cull_face_line = line;
	encode_value<gfx_command_set_cull_face>(face);
}

void GFX_set_alpha_mask(gfx_alpha_mask mask) { encode_value<gfx_command_set_alpha_mask>(mask); }
void GFX_set_depth_mode(gfx_depth_mode mode) { encode_value<gfx_command_set_depth_mode>(mode); }

void GFX_set_depth_bias(float constant_factor, float slope_factor)
{
	gfx_command_set_depth_bias r;
	zero_record(r);
	r.constant_factor = constant_factor;
	r.slope_factor = slope_factor;
	encode(r);
}

void GFX_set_blend_mode(gfx_blend_mode mode) { encode_value<gfx_command_set_blend_mode>(mode); }
void GFX_set_blend_enabled(bool enabled) { encode_flag<gfx_command_set_blend_enabled>(enabled); }

void GFX_set_blend_constants(float red, float green, float blue, float alpha)
{
	gfx_command_set_blend_constants r;
	zero_record(r);
	r.red = red;
	r.green = green;
	r.blue = blue;
	r.alpha = alpha;
	encode(r);
}

void GFX_set_polygon_mode(gfx_polygon_mode mode) { encode_value<gfx_command_set_polygon_mode>(mode); }

void GFX_set_stencil_op(gfx_stencil_op op, uint32_t reference, uint32_t compare_mask)
{
	gfx_command_set_stencil_op r;
	zero_record(r);
	r.op = op;
	r.reference = reference;
	r.compare_mask = compare_mask;
	encode(r);
}

void GFX_set_stencil_write_mask(uint32_t mask) { encode_value<gfx_command_set_stencil_write_mask>(mask); }
void GFX_set_color_mask(gfx_color_mask mask) { encode_value<gfx_command_set_color_mask>(mask); }

void GFX_set_viewport(int32_t x, int32_t y, uint32_t width, uint32_t height)
{
	// The integer overload uses the full depth range, 0 to 1.
	GFX_set_viewport(gfx_viewport{x, y, width, height, 0.0f, 1.0f});
}

void GFX_set_viewport(const gfx_viewport& viewport)
{
	gfx_command_buffer* cb = active_command_buffer();
	gfx_command_set_viewport r;
	zero_record(r);
	r.viewport = viewport;
	cb->encode_command(r, sizeof(r));
	// Checked only after the new viewport has been encoded.
	cb->validate_render_area();
}

void GFX_set_multi_viewport(const std::vector<gfx_viewport>& viewports)
{
	gfx_command_buffer* cb = active_command_buffer();
	// The record has room for four.
	GFX_ASSERT_MSG(viewports.size() <= 4, "%zu viewports, at most 4", viewports.size());
	gfx_command_set_multi_viewport r;
	zero_record(r);
	// Entries past the count stay zero from zero_record. The size check above must come first,
	// because the copy itself has no bound.
	std::copy(viewports.begin(), viewports.end(), r.viewports);
	r.count = uint32_t(viewports.size());
	cb->encode_command(r, sizeof(r));
	cb->validate_render_area();
}

void GFX_set_depth_range(float min_depth, float max_depth)
{
	gfx_command_buffer* cb = active_command_buffer();
	// A copy, so the edited depths reach the command buffer only through the encoded record. With
	// two viewports of depth 0 to 1, a call with 0 and 0.5 encodes one multi-viewport record in
	// which both span 0 to 0.5.
	std::vector<gfx_viewport> viewports = cb->get_viewports();
	for (gfx_viewport& v : viewports)
	{
		v.min_depth = min_depth;
		v.max_depth = max_depth;
	}
	// Exactly one viewport uses the single record; any other number, zero included, goes through
	// the multi-viewport one.
	if (viewports.size() == 1)
		GFX_set_viewport(viewports[0]);
	else
		GFX_set_multi_viewport(viewports);
}

void GFX_set_scissor(int32_t x, int32_t y, int32_t width, int32_t height)
{
	gfx_command_buffer* cb = active_command_buffer();
	const int64_t area_w = int32_t(cb->get_render_area().width);
	const int64_t area_h = int32_t(cb->get_render_area().height);
	// The far edges in 64 bits: a rectangle reaching past the 32-bit range must not wrap.
	const int64_t right = int64_t(x) + width;
	const int64_t top = int64_t(y) + height;
	// Both edges are clamped, not the size, so cutting off the left side also shortens the width.
	// In an area 1280 wide, x = -10 with width 100 gives edges 0 and 90, hence a width of 90.
	const int32_t cx = int32_t(std::clamp<int64_t>(x, 0, area_w));
	const int32_t cy = int32_t(std::clamp<int64_t>(y, 0, area_h));
	const int32_t cright = int32_t(std::clamp<int64_t>(right, 0, area_w));
	const int32_t ctop = int32_t(std::clamp<int64_t>(top, 0, area_h));
	gfx_command_set_scissor r;
	zero_record(r);
	// A rectangle wholly outside collapses to zero size: x = 1300 with width 50 in a 1280 area
	// puts both edges at 1280. A negative width puts the right edge left of x, and the max turns
	// that into 0 before the unsigned conversion.
	r.rect = gfx_rect{cx, cy, uint32_t(std::max(cright - cx, 0)), uint32_t(std::max(ctop - cy, 0))};
	cb->encode_command(r, sizeof(r));
	cb->validate_render_area();
}

void GFX_set_scissor_enabled(bool enabled) { encode_flag<gfx_command_set_scissor_enabled>(enabled); }

void GFX_clear_stencil() { encode_opcode<gfx_command_clear_stencil>(); }
void GFX_clear_depth() { encode_opcode<gfx_command_clear_depth>(); }

void GFX_draw(gfx_primitive_type primitive, uint32_t first_vertex, uint32_t vertex_count, uint32_t instance_count)
{
	gfx_command_draw r;
	zero_record(r);
	r.primitive = primitive;
	r.first_vertex = first_vertex;
	r.vertex_count = vertex_count;
	r.instance_count = instance_count;
	// This call offers no instance offset; GFX_draw_indexed does.
	r.first_instance = 0;
	encode(r);
}

void GFX_draw_indexed(gfx_primitive_type primitive, uint32_t first_index, uint32_t index_count, int32_t vertex_offset,
	uint32_t instance_count, uint32_t first_instance)
{
	gfx_command_draw_indexed r;
	zero_record(r);
	r.primitive = primitive;
	r.first_index = first_index;
	r.index_count = index_count;
	r.vertex_offset = vertex_offset;
	r.instance_count = instance_count;
	r.first_instance = first_instance;
	encode(r);
}

void GFX_draw_indirect(gfx_primitive_type primitive, const gfx_memory_ref& ref, uint32_t first_record,
	uint32_t record_count)
{
	encode_draw_indirect<gfx_command_draw_indirect>(primitive, ref, first_record, record_count);
}

void GFX_draw_indexed_indirect(gfx_primitive_type primitive, const gfx_memory_ref& ref, uint32_t first_record,
	uint32_t record_count)
{
	encode_draw_indirect<gfx_command_draw_indexed_indirect>(primitive, ref, first_record, record_count);
}

void GFX_dispatch(uint32_t x, uint32_t y, uint32_t z)
{
	gfx_command_dispatch r;
	zero_record(r);
	r.x = x;
	r.y = y;
	r.z = z;
	encode(r);
}

void GFX_dispatch_threads(uint32_t x, uint32_t y, uint32_t z)
{
	gfx_command_dispatch_threads r;
	zero_record(r);
	r.x = x;
	r.y = y;
	r.z = z;
	encode(r);
}

gfx_shader* GFX_get_bound_shader() { return active_command_buffer()->get_bound_shader(); }
gfx_framebuffer* GFX_get_framebuffer() { return active_command_buffer()->get_framebuffer(); }
gfx_rect GFX_get_render_area() { return active_command_buffer()->get_render_area(); }
bool GFX_in_render_pass() { return active_command_buffer()->in_render_pass(); }
bool GFX_in_compute_pass() { return active_command_buffer()->in_compute_pass(); }

gfx_rendering_pipeline_info GFX_get_render_pipeline_info()
{
	gfx_command_buffer* cb = active_command_buffer();
	// The handler is called directly, so the reported condition reads m_in_render_pass rather than
	// the getter call.
	if (!cb->in_render_pass())
		__gfx_assert_handler("m_in_render_pass", __FILE__, __LINE__, "%s",
			"Must be in render pass to retrieve render pipeline info");
	return cb->get_rendering_pipeline_info();
}

// Without a command buffer this says 1 while GFX_get_viewports gives an empty list, so a loop over
// that list should use the list's own size.
uint32_t GFX_get_viewport_count()
{
	gfx_command_buffer* cb = find_command_buffer();
	return cb ? uint32_t(cb->get_viewports().size()) : 1;
}

// The result can refer to the command buffer's own list, so copy it if viewports may be set before
// it is used.
const gfx_viewport& GFX_get_viewport()
{
	static const gfx_viewport s_zero{0, 0, 0, 0, 0.0f, 0.0f};
	gfx_command_buffer* cb = find_command_buffer();
	// An empty list has no first viewport to read, not even a stale one: the zero one stands in.
	if (!cb || cb->get_viewports().empty())
		return s_zero;
	return cb->get_viewports().front();
}

const std::vector<gfx_viewport>& GFX_get_viewports()
{
	static const std::vector<gfx_viewport> s_none;
	gfx_command_buffer* cb = find_command_buffer();
	return cb ? cb->get_viewports() : s_none;
}

void GFX_debug_get_last_cull_mod_n_shader(const char*& cull_enabled_file, int& cull_enabled_line,
	const char*& cull_face_file, int& cull_face_line, std::string& shader_name)
{
	cull_enabled_file = s_cull_enabled_file;
	cull_enabled_line = s_cull_enabled_line;
	cull_face_file = s_cull_face_file;
	cull_face_line = s_cull_face_line;
	shader_name = s_last_shader;
}

void GFX_push_marker(std::string_view name)
{
	if (gfx_command_buffer* cb = find_command_buffer())
		cb->push_marker(name);
}

void GFX_pop_marker()
{
	if (gfx_command_buffer* cb = find_command_buffer())
		cb->pop_marker();
}

// Needs a current device on the calling thread. Running it again zeroes the cache and replaces the
// streaming buffer, so pointers from GFX_get_immediate_attributes become invalid.
void GFX_immediate_mode_init()
{
	std::memset(s_immediate_cache, 0, sizeof(s_immediate_cache));
	s_streaming_dirty = false;
	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	GFX_ASSERT(device);
	s_streaming_immediates = std::make_unique<gfx_constant_buffer_streaming>(device, gfx_buffer_usage_constant);
}

// The cache survives and can still be set, but fetching or synchronising the buffer asserts until
// the next init.
void GFX_immediate_mode_shutdown() { s_streaming_immediates.reset(); }

bool __GFX_immediate_set_attribute(int index, float x, float y, float z, float w)
{
	float* slot = immediate_slot(index);
	const float v[4] = {x, y, z, w};
	bool changed = false;
	// The comparison is by value, so -0.0 over a stored 0.0 is no change and the stored zero keeps
	// its sign.
	for (int i = 0; i < 4; ++i)
		if (!(slot[i] == v[i]))  // NaN never equals, so it always counts as a change
			changed = true;
	if (!changed)
		return false;
	std::memcpy(slot, v, sizeof(v));
	mark_immediates_changed();
	return true;
}

void GFX_set_immediate_attribute(int component_count, int index, float x, float y, float z, float w)
{
	// The cache acts as the filter: the device hears of an attribute only when one of its four
	// values differs from the cached ones.
	if (!__GFX_immediate_set_attribute(index, x, y, z, w))
		return;
	if (gfx_logical_device* device = gfx_logical_device::get_tls_device())
		device->set_immediate_attribute(component_count, index, x, y, z, w);
}

bool __GFX_immediate_set_point_size(float size)
{
	// Slot 11 is row 10, and only its first float is used here; the other three keep their values.
	// GFX_immediate_blast_cache stops at row 7, so it never forces a point size to be sent again.
	float& cached = s_immediate_cache[k_gfx_point_size_slot - 1][0];
	if (cached == size)
		return false;
	cached = size;
	mark_immediates_changed();
	return true;
}

void GFX_set_point_size(float size)
{
	// A record is encoded only on a change, so repeating the cached size costs nothing and needs
	// no active command buffer.
	if (!__GFX_immediate_set_point_size(size))
		return;
	gfx_command_set_point_size r;
	zero_record(r);
	r.size = size;
	encode(r);
}

// Relies on NaN comparing unequal to everything, itself included: the next
// __GFX_immediate_set_attribute on these slots reports a change even for the values held before.
void GFX_immediate_blast_cache()
{
	for (int s = 0; s < 8; ++s)
		for (float& v : s_immediate_cache[s])
			v = std::numeric_limits<float>::quiet_NaN();
}

gfx_constant_buffer_streaming* GFX_get_immediate_attributes()
{
	GFX_ASSERT(s_streaming_immediates);
	// Synchronising on demand lets many attribute changes between two fetches cost a single
	// upload. A buffer that is not valid is filled even when the cache has not changed.
	if (s_streaming_dirty || !s_streaming_immediates->is_valid())
		GFX_sync_immediates();
	return s_streaming_immediates.get();
}

void GFX_sync_immediates()
{
	GFX_ASSERT(s_streaming_immediates);
	// The whole cache is uploaded whichever slot changed: 13 rows of 4 floats, 208 bytes with
	// 4-byte floats.
	void* p = s_streaming_immediates->map_internal(sizeof(s_immediate_cache));
	if (p)
		std::memcpy(p, s_immediate_cache, sizeof(s_immediate_cache));
	s_streaming_immediates->unmap();
	s_streaming_dirty = false;
}

// Points at the live cache, not a copy, so later attribute changes show through it. Row 0 is
// attribute 1.
const float (*GFX_get_immediate_attribute_data())[4] { return s_immediate_cache; }

bool GFX_immediates_dirty() { return s_streaming_dirty; }
