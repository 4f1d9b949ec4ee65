#pragma once
// The immediate drawing API. Each call works on the calling thread's current device and its
// active command buffer, and turns into one command record. State setters do not filter
// repeated values (the backend compares with what it tracks); only the cache of constant
// vertex attributes skips unchanged values.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/gfx/gfx_command.h"
#include "core/gfx/gfx_framebuffer.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_pipeline_desc.h"
#include "core/gfx/gfx_vertex_format.h"

class gfx_constant_buffer_streaming;
class gfx_descriptor_set;
class gfx_descriptor_set_pipeline_layout;
class gfx_vertex_buffer_streaming;

// What a render pass ends with; nothing is used yet.
struct gfx_render_pass_end_desc
{
};

// Passes.
void GFX_begin_render_pass(gfx_render_pass* render_pass, gfx_framebuffer* framebuffer,
	const gfx_render_pass_begin_desc& desc, std::string_view name);
void GFX_end_render_pass(const gfx_render_pass_end_desc& desc = {});
void GFX_begin_compute_pass(std::string_view name);
void GFX_end_compute_pass();
void GFX_interrupt_render_pass();
void GFX_resume_render_pass();
void GFX_execute_barriers(gfx_barrier_data&& data);

// Binding.
void GFX_bind_vertices(gfx_vertex_format format, const gfx_memory_ref& ref);
void GFX_bind_vertices(gfx_vertex_buffer_streaming* buffer);
void GFX_bind_indices(const gfx_memory_ref& ref);
// An index range of size 0 binds the vertices alone.
void GFX_bind_mesh(gfx_vertex_format format, const gfx_memory_ref& vertices, const gfx_memory_ref& indices);
void GFX_bind_mesh(gfx_vertex_format format, gfx_index_type type, const gfx_memory_ref& vertices,
	const gfx_memory_ref& indices);
void GFX_bind_instances(const gfx_memory_ref& ref);
void GFX_bind_descriptor_set(gfx_descriptor_set* set, const gfx_descriptor_set_pipeline_layout* layout);
void GFX_bind_shader(gfx_shader* shader, std::string_view name);
void GFX_bind_texture(gfx_bindable_image* image, uint32_t slot);
void GFX_transition_layout(gfx_bindable_image* image, gfx_texture_layout layout);

// Fixed-function state.
void __GFX_set_cull_enabled(bool enabled, const char* file, int line);
void __GFX_set_cull_face(gfx_cull_face face, const char* file, int line);
#define GFX_set_cull_enabled(enabled) __GFX_set_cull_enabled((enabled), __FILE__, __LINE__)
#define GFX_set_cull_face(face) __GFX_set_cull_face((face), __FILE__, __LINE__)
void GFX_set_alpha_mask(gfx_alpha_mask mask);
void GFX_set_depth_mode(gfx_depth_mode mode);
void GFX_set_depth_bias(float constant_factor, float slope_factor);
void GFX_set_blend_mode(gfx_blend_mode mode);
void GFX_set_blend_enabled(bool enabled);
void GFX_set_blend_constants(float r, float g, float b, float a);
void GFX_set_polygon_mode(gfx_polygon_mode mode);
void GFX_set_stencil_op(gfx_stencil_op op, uint32_t reference, uint32_t compare_mask);
void GFX_set_stencil_write_mask(uint32_t mask);
void GFX_set_color_mask(gfx_color_mask mask);

// Viewports and scissors; each must leave everything inside the open pass's render area.
void GFX_set_viewport(int32_t x, int32_t y, uint32_t width, uint32_t height);
void GFX_set_viewport(const gfx_viewport& viewport);
// At most four.
void GFX_set_multi_viewport(const std::vector<gfx_viewport>& viewports);
// The current viewports with their depth range replaced.
void GFX_set_depth_range(float min_depth, float max_depth);
// Clamped to the render area.
void GFX_set_scissor(int32_t x, int32_t y, int32_t width, int32_t height);
void GFX_set_scissor_enabled(bool enabled);

// Drawing.
void GFX_clear_stencil();
void GFX_clear_depth();
void GFX_draw(gfx_primitive_type primitive, uint32_t first_vertex, uint32_t vertex_count, uint32_t instance_count);
void GFX_draw_indexed(gfx_primitive_type primitive, uint32_t first_index, uint32_t index_count, int32_t vertex_offset,
	uint32_t instance_count, uint32_t first_instance);
void GFX_draw_indirect(gfx_primitive_type primitive, const gfx_memory_ref& ref, uint32_t first_record,
	uint32_t record_count);
void GFX_draw_indexed_indirect(gfx_primitive_type primitive, const gfx_memory_ref& ref, uint32_t first_record,
	uint32_t record_count);
void GFX_dispatch(uint32_t x, uint32_t y, uint32_t z);
void GFX_dispatch_threads(uint32_t x, uint32_t y, uint32_t z);

// Queries of the active command buffer's tracked state.
gfx_shader* GFX_get_bound_shader();
gfx_framebuffer* GFX_get_framebuffer();
gfx_rect GFX_get_render_area();
bool GFX_in_render_pass();
bool GFX_in_compute_pass();
gfx_rendering_pipeline_info GFX_get_render_pipeline_info();
// 1 without an active command buffer.
uint32_t GFX_get_viewport_count();
// All zeros without a device, an active command buffer or a viewport.
const gfx_viewport& GFX_get_viewport();
const std::vector<gfx_viewport>& GFX_get_viewports();
void GFX_debug_get_last_cull_mod_n_shader(const char*& cull_enabled_file, int& cull_enabled_line,
	const char*& cull_face_file, int& cull_face_line, std::string& shader_name);

// Markers go to the active command buffer, if any.
void GFX_push_marker(std::string_view name);
void GFX_pop_marker();

// Constant vertex attributes, numbered 1 to 13; the point size is the first value of 11.
constexpr int k_gfx_immediate_slots = 13;
constexpr int k_gfx_point_size_slot = 11;
void GFX_immediate_mode_init();
// Drops the streaming buffer made by GFX_immediate_mode_init.
void GFX_immediate_mode_shutdown();
void GFX_set_immediate_attribute(int component_count, int index, float x, float y, float z, float w);
// As above without telling the device; returns whether anything changed.
bool __GFX_immediate_set_attribute(int index, float x, float y, float z, float w);
void GFX_set_point_size(float size);
bool __GFX_immediate_set_point_size(float size);
// Slots 1 to 8 become NaN so that their next setting counts as a change.
void GFX_immediate_blast_cache();
// The buffer shaders read the cache through, synchronised first when needed.
gfx_constant_buffer_streaming* GFX_get_immediate_attributes();
void GFX_sync_immediates();
const float (*GFX_get_immediate_attribute_data())[4];
// True while the cache holds changes the streaming buffer does not.
bool GFX_immediates_dirty();
