/*
 * Defines the vocabulary between code that issues graphics work and the backend that encodes it. A
 * caller fills the record type of one operation, stores its opcode and passes it to encode_command
 * as a gfx_command reference along with its size; the opcode tells the receiver which type to cast
 * back to. Passes begin with a descriptor and a copied name, while barriers travel as lists inside
 * their record. Windows, shaders, images and framebuffers are held as raw pointers that a record
 * neither retains nor releases, so they must stay alive while it is being encoded.
 */
#pragma once
// The command records: every graphics call becomes one small record whose first byte is its
// opcode, handed to the active command buffer's encode_command. Fields follow in order, each
// naturally aligned.
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include <llvm/ADT/SmallVector.h>

#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_framebuffer.h"
#include "core/gfx/gfx_timestamps.h"
#include "core/gfx/gfx_pipeline_desc.h"
#include "core/gfx/gfx_vertex_format.h"

class gfx_bindable_image;
class gfx_descriptor_set;
class gfx_query;
class gfx_shader;
class gfx_window;

// Layout codes of images; the backend interprets them.
typedef uint32_t gfx_texture_layout;

// The uint8_t base keeps the opcode to one byte, so byte-sized fields can follow at offset 1.
// Values are written out and have gaps (34, 41, 42); inserting an entry must not shift the others,
// because encoder and callers have to agree on the numbers.
enum gfx_opcode : uint8_t
{
	gfx_op_acquire_window_image = 0,
	gfx_op_present_window = 1,
	gfx_op_bind_vertices = 2,
	gfx_op_bind_indices = 3,
	gfx_op_bind_mesh = 4,
	gfx_op_bind_instances = 5,
	gfx_op_bind_descriptor_set = 6,
	gfx_op_bind_shader = 7,
	gfx_op_bind_texture = 8,
	gfx_op_transition_layout = 9,
	gfx_op_begin_compute_pass = 10,
	gfx_op_end_compute_pass = 11,
	gfx_op_execute_barriers = 12,
	gfx_op_dispatch = 13,
	gfx_op_dispatch_threads = 14,
	gfx_op_begin_render_pass = 15,
	gfx_op_end_render_pass = 16,
	gfx_op_cull_enable = 17,
	gfx_op_cull_face = 18,
	gfx_op_alpha_mask = 19,
	gfx_op_depth_mode = 20,
	gfx_op_depth_bias = 21,
	gfx_op_blend_mode = 22,
	gfx_op_blend_enable = 23,
	gfx_op_blend_constants = 24,
	gfx_op_polygon_mode = 25,
	gfx_op_stencil_op = 26,
	gfx_op_stencil_write_mask = 27,
	gfx_op_viewport = 28,
	gfx_op_multi_viewport = 29,
	gfx_op_scissor = 30,
	gfx_op_scissor_enable = 31,
	gfx_op_color_mask = 32,
	gfx_op_point_size = 33,
	gfx_op_clear_stencil = 35,
	gfx_op_clear_depth = 36,
	gfx_op_draw = 37,
	gfx_op_draw_indexed = 38,
	gfx_op_draw_indirect = 39,
	gfx_op_draw_indexed_indirect = 40,
	gfx_op_interrupt_render_pass = 43,
	gfx_op_resume_render_pass = 44,
	gfx_op_begin_debug_label = 45,
	gfx_op_end_debug_label = 46,
};

// A pass name: at most 31 characters, zero-terminated.
struct gfx_pass_name
{
	char text[32] = {};

	// Copies at most 32 bytes, then forces a zero into the last one. A 40-character name gives n =
	// 32 and byte 31 is overwritten, leaving 31 characters; a 5-character name gives n = 5 and the
	// zero goes to text[5]. The source needs no terminator of its own, and an empty name yields an
	// empty string.
	void set(std::string_view name)
	{
		const size_t n = name.size() < sizeof(text) ? name.size() : sizeof(text);
		std::memcpy(text, name.data(), n);
		text[sizeof(text) - 1] = 0;
		if (n < sizeof(text))
			text[n] = 0;
	}
};

struct gfx_compute_pass_begin_desc
{
	gfx_timestamp_entries timestamps;
};

struct gfx_render_pass_begin_desc
{
	// Signed so that -1 can mean "no layer chosen", which is distinct from an explicit 0 although
	// both address layer 0.
	int32_t layer = -1;		// -1 stands for layer 0
	uint32_t mip_level = 0;
	uint32_t one = 1;		// every caller sets 1
	float clear_colors[6][4] = {};
	// The default of 1 therefore clears the attachment to 0, and 0.25 would clear it to 0.75.
	// Callers give the unreversed value.
	float clear_depth = 1.0f;  // the depth attachment is cleared to 1 minus this
	uint32_t clear_stencil = 0;
	// One zero is enough to replace both: 1280 x 0 becomes the framebuffer's full width and
	// height, not 1280 by its height. gfx_command_buffer::begin_render_pass makes the replacement
	// in the record's copy, so the caller's descriptor keeps its zeros.
	uint32_t width = 0;		// 0 in either: the framebuffer's whole rectangle
	uint32_t height = 0;
	uint64_t zero = 0;		// every caller sets 0
	gfx_timestamp_entries timestamps;
	// begin_render_pass copies this into the record's own mode as well, and only the value 2 marks
	// the command buffer as resumable.
	int32_t mode = 0;		// 0 plain, 2 resumable
};

// Eight entries of a barrier list fit without a heap allocation.
typedef llvm::SmallVector<std::pair<gfx_bindable_image*, gfx_texture_layout>, 8> gfx_barrier_transition_list;
typedef llvm::SmallVector<gfx_bindable_image*, 8> gfx_barrier_image_list;

// The argument of execute_barriers; the backend performs the lists in order.
struct gfx_barrier_data
{
	gfx_barrier_transition_list transitions;
	gfx_barrier_image_list compute_reads;	// 6 on the async compute queue, else 1
	gfx_barrier_image_list storage_writes;
	gfx_barrier_image_list storage_read_writes;
	gfx_barrier_image_list shader_reads;
	llvm::SmallVector<gfx_buffer*, 8> buffers;  // not empty: one full memory barrier
};

// Has no virtual functions on purpose of layout: a vtable pointer would take offset 0 and the
// opcode would no longer be the first byte. The record does not store its length either, which is
// why encode_command takes the size separately. Copying through this base type would keep the
// opcode and drop the fields.
struct gfx_command
{
	gfx_opcode opcode;
};

// Each record type names its opcode; a record that only carries the opcode is the empty type.
struct gfx_command_acquire_window : gfx_command
{
	// The constant does not fill the opcode field by itself; whoever builds a record has to assign
	// it. A value-initialised record whose opcode was forgotten holds 0 and reads as this
	// operation.
	static constexpr gfx_opcode k_opcode = gfx_op_acquire_window_image;
	gfx_window* window;
};
struct gfx_command_present_window : gfx_command
{
	static constexpr gfx_opcode k_opcode = gfx_op_present_window;
	gfx_window* window;
};
struct gfx_command_bind_vertices : gfx_command
{
	static constexpr gfx_opcode k_opcode = gfx_op_bind_vertices;
	gfx_vertex_format format;
	gfx_memory_ref vertices;
};
struct gfx_command_bind_indices : gfx_command
{
	static constexpr gfx_opcode k_opcode = gfx_op_bind_indices;
	gfx_memory_ref indices;
	uint32_t index_type;
};
struct gfx_command_bind_mesh : gfx_command
{
	static constexpr gfx_opcode k_opcode = gfx_op_bind_mesh;
	gfx_vertex_format format;
	uint32_t index_type;
	gfx_memory_ref vertices;
	gfx_memory_ref indices;
};
struct gfx_command_bind_instances : gfx_command
{
	static constexpr gfx_opcode k_opcode = gfx_op_bind_instances;
	gfx_memory_ref instances;
};
struct gfx_command_bind_descriptor_set : gfx_command
{
	static constexpr gfx_opcode k_opcode = gfx_op_bind_descriptor_set;
	gfx_descriptor_set* set;
};
struct gfx_command_bind_shader : gfx_command
{
	static constexpr gfx_opcode k_opcode = gfx_op_bind_shader;
	gfx_shader* shader;
};
// Shows the alignment rule on a 64-bit target: opcode at byte 0, image at 8 after seven bytes of
// padding, slot at 16, and 24 bytes in total.
struct gfx_command_bind_texture : gfx_command
{
	static constexpr gfx_opcode k_opcode = gfx_op_bind_texture;
	gfx_bindable_image* image;
	uint32_t slot;
};
struct gfx_command_transition_layout : gfx_command
{
	static constexpr gfx_opcode k_opcode = gfx_op_transition_layout;
	gfx_bindable_image* image;
	gfx_texture_layout layout;
};
struct gfx_command_begin_compute_pass : gfx_command
{
	static constexpr gfx_opcode k_opcode = gfx_op_begin_compute_pass;
	gfx_compute_pass_begin_desc desc;
	gfx_pass_name name;
};
struct gfx_command_end_compute_pass : gfx_command
{
	static constexpr gfx_opcode k_opcode = gfx_op_end_compute_pass;
};
// Not plain bytes: the lists are owned by the record.
struct gfx_command_execute_barriers : gfx_command
{
	// Must be moved or read in place, not copied as bytes. A SmallVector with up to eight entries
	// points into its own inline storage, so a byte copy would still point into the old record; a
	// longer one would end up with two owners of one heap block.
	static constexpr gfx_opcode k_opcode = gfx_op_execute_barriers;
	gfx_barrier_data data;
};
struct gfx_command_dispatch : gfx_command
{
	static constexpr gfx_opcode k_opcode = gfx_op_dispatch;
	uint32_t x, y, z;  // group counts
};
// Thread counts; the backend turns them into group counts of the bound compute shader.
struct gfx_command_dispatch_threads : gfx_command_dispatch
{
	// Hides the inherited constant. Seen through gfx_command_dispatch, k_opcode is still 13, so
	// code holding a base reference has to look at the stored opcode to tell threads from groups.
	static constexpr gfx_opcode k_opcode = gfx_op_dispatch_threads;
};
struct gfx_command_begin_render_pass : gfx_command
{
	static constexpr gfx_opcode k_opcode = gfx_op_begin_render_pass;
	gfx_render_pass* render_pass;
	gfx_framebuffer* framebuffer;
	gfx_render_pass_begin_desc desc;
	// Filled from desc.mode by begin_render_pass; a caller building the record by hand has to keep
	// the two equal.
	int32_t mode;
	// Held by value, so the caller's string may go away once the record is built; longer names are
	// cut by gfx_pass_name::set.
	gfx_pass_name name;
};
struct gfx_command_end_render_pass : gfx_command
{
	static constexpr gfx_opcode k_opcode = gfx_op_end_render_pass;
	uint8_t reserved;
};
struct gfx_command_set_cull_enabled : gfx_command
{
	static constexpr gfx_opcode k_opcode = gfx_op_cull_enable;
	bool enabled;
};
struct gfx_command_set_cull_face : gfx_command
{
	static constexpr gfx_opcode k_opcode = gfx_op_cull_face;
	uint32_t value;  // gfx_cull_face
};
struct gfx_command_set_alpha_mask : gfx_command
{
	static constexpr gfx_opcode k_opcode = gfx_op_alpha_mask;
	uint32_t value;  // gfx_alpha_mask
};
struct gfx_command_set_depth_mode : gfx_command
{
	static constexpr gfx_opcode k_opcode = gfx_op_depth_mode;
	uint32_t value;  // gfx_depth_mode
};
struct gfx_command_set_depth_bias : gfx_command
{
	static constexpr gfx_opcode k_opcode = gfx_op_depth_bias;
	float constant_factor, slope_factor;
};
struct gfx_command_set_blend_mode : gfx_command
{
	static constexpr gfx_opcode k_opcode = gfx_op_blend_mode;
	uint32_t value;  // gfx_blend_mode
};
struct gfx_command_set_blend_enabled : gfx_command
{
	static constexpr gfx_opcode k_opcode = gfx_op_blend_enable;
	bool enabled;
};
struct gfx_command_set_blend_constants : gfx_command
{
	static constexpr gfx_opcode k_opcode = gfx_op_blend_constants;
	float red, green, blue, alpha;
};
struct gfx_command_set_polygon_mode : gfx_command
{
	static constexpr gfx_opcode k_opcode = gfx_op_polygon_mode;
	uint32_t value;  // gfx_polygon_mode
};
struct gfx_command_set_stencil_op : gfx_command
{
	static constexpr gfx_opcode k_opcode = gfx_op_stencil_op;
	uint32_t op, reference, compare_mask;
};
struct gfx_command_set_stencil_write_mask : gfx_command
{
	static constexpr gfx_opcode k_opcode = gfx_op_stencil_write_mask;
	uint32_t value;
};
struct gfx_command_set_viewport : gfx_command
{
	static constexpr gfx_opcode k_opcode = gfx_op_viewport;
	gfx_viewport viewport;
};
struct gfx_command_set_multi_viewport : gfx_command
{
	static constexpr gfx_opcode k_opcode = gfx_op_multi_viewport;
	// The array has a fixed size, so the record is equally long for one viewport or four, and
	// count must not exceed 4.
	gfx_viewport viewports[4];
	uint32_t count;
};
struct gfx_command_set_scissor : gfx_command
{
	static constexpr gfx_opcode k_opcode = gfx_op_scissor;
	gfx_rect rect;
};
struct gfx_command_set_scissor_enabled : gfx_command
{
	static constexpr gfx_opcode k_opcode = gfx_op_scissor_enable;
	bool enabled;
};
struct gfx_command_set_color_mask : gfx_command
{
	static constexpr gfx_opcode k_opcode = gfx_op_color_mask;
	uint32_t value;  // gfx_color_mask
};
struct gfx_command_set_point_size : gfx_command
{
	static constexpr gfx_opcode k_opcode = gfx_op_point_size;
	float size;
};
struct gfx_command_clear_stencil : gfx_command
{
	static constexpr gfx_opcode k_opcode = gfx_op_clear_stencil;
};
struct gfx_command_clear_depth : gfx_command
{
	static constexpr gfx_opcode k_opcode = gfx_op_clear_depth;
};
struct gfx_command_draw : gfx_command
{
	static constexpr gfx_opcode k_opcode = gfx_op_draw;
	uint32_t primitive, first_vertex, vertex_count, instance_count, first_instance;
};
struct gfx_command_draw_indexed : gfx_command
{
	static constexpr gfx_opcode k_opcode = gfx_op_draw_indexed;
	uint32_t primitive, first_index, index_count;
	// Signed, unlike the other fields, because it is added to each index and may move it down as
	// well as up: with an offset of 100, index 3 fetches vertex 103.
	int32_t vertex_offset;
	uint32_t instance_count, first_instance;
};
struct gfx_command_draw_indirect : gfx_command
{
	static constexpr gfx_opcode k_opcode = gfx_op_draw_indirect;
	uint32_t primitive;
	gfx_memory_ref records;
	uint32_t first_record, record_count;
};
// The argument records are the indexed ones (20 bytes apart instead of 16).
struct gfx_command_draw_indexed_indirect : gfx_command_draw_indirect
{
	// Same fields as the plain indirect draw, so only the opcode tells which stride applies: with
	// first_record = 3 the arguments start 48 bytes in for plain records and 60 bytes in for
	// indexed ones.
	static constexpr gfx_opcode k_opcode = gfx_op_draw_indexed_indirect;
};
struct gfx_command_interrupt_render_pass : gfx_command
{
	// Carries no pass data: what a resume needs is kept on the command buffer's stack of saved
	// states.
	static constexpr gfx_opcode k_opcode = gfx_op_interrupt_render_pass;
};
struct gfx_command_resume_render_pass : gfx_command
{
	static constexpr gfx_opcode k_opcode = gfx_op_resume_render_pass;
};
// The zero-terminated label text starts right after the opcode; the record is as long as its text.
struct gfx_command_push_marker : gfx_command
{
	static constexpr gfx_opcode k_opcode = gfx_op_begin_debug_label;
	// A placeholder for text of any length. The char needs no alignment, so it sits at offset 1.
	// sizeof gives 2, which covers only an empty label; "draw" needs 1 + 4 + 1 = 6 bytes, and that
	// is the size to allocate and to pass on.
	char label[1];
};
struct gfx_command_pop_marker : gfx_command
{
	static constexpr gfx_opcode k_opcode = gfx_op_end_debug_label;
};
