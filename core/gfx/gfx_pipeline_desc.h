#pragma once
// Fixed-function state that selects a graphics pipeline, packed into one 64-bit key (state in
// the low word, the vertex element types in the high word), and sets of allowed values that
// expand into every key to build in advance.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/gfx/gfx_texture_format.h"
#include "core/gfx/gfx_vertex_format.h"

// 0 to 6: the stage an event is set or reset at.
typedef uint32_t gfx_pipeline_stage;

enum gfx_primitive_type : uint32_t
{
	gfx_prim_points = 0,
	gfx_prim_lines = 1,
	gfx_prim_line_strip = 2,
	gfx_prim_triangles = 3,
	gfx_prim_triangle_strip = 4,
	gfx_prim_triangle_fan = 5,
	gfx_prim_quads = 6,
	gfx_prim_quad_strip = 7,
};

enum gfx_cull_face : uint32_t
{
	gfx_cull_none = 0,
	gfx_cull_front = 1,
	gfx_cull_back = 2,
};

enum gfx_blend_mode : uint32_t
{
	gfx_blend_none = 0,
	gfx_blend_blend = 1,
	gfx_blend_premultiply = 2,
	gfx_blend_additive = 3,
	gfx_blend_add = 5,
	gfx_blend_constant_color_nightvision = 6,
	gfx_blend_replace_alpha = 7,
};

enum gfx_depth_mode : uint32_t
{
	gfx_depth_none = 0,
	gfx_depth_test = 1,
	gfx_depth_test_and_write = 2,
};

enum gfx_stencil_op : uint32_t
{
	gfx_stencil_none = 0,
	gfx_stencil_always = 1,
	gfx_stencil_write_zpass = 2,
	gfx_stencil_write_zfail = 3,
	gfx_stencil_clear_zfail = 4,
	gfx_stencil_zfail_inc_dec = 5,
	gfx_stencil_test_ref_is_less = 6,
	gfx_stencil_test_ref_is_eq = 7,
	gfx_stencil_test_ref_is_neq = 8,
};

enum gfx_polygon_mode : uint32_t
{
	gfx_polygon_fill = 0,
	gfx_polygon_line = 1,
};

// Bit 0 red, 1 green, 2 blue, 3 alpha.
typedef uint32_t gfx_color_mask;
constexpr gfx_color_mask gfx_color_mask_rgb = 0x7;
constexpr gfx_color_mask gfx_color_mask_rgba = 0xF;

enum gfx_alpha_mask : uint32_t
{
	gfx_alpha_mask_none = 0,
	gfx_alpha_mask_alpha_to_coverage = 1,
};

struct gfx_graphics_pipeline_desc
{
	// Fields of the packed low word, in order.
	enum field : unsigned
	{
		f_primitive_type,
		f_cull_face,
		f_blend_mode,
		f_depth_mode,
		f_stencil_op,
		f_polygon_mode,
		f_color_mask,
		f_alpha_mask,
		f_count,
	};
	static constexpr unsigned k_shift[f_count] = {0, 3, 5, 10, 12, 16, 17, 21};
	static constexpr unsigned k_width[f_count] = {3, 2, 5, 2, 4, 1, 4, 1};

	uint64_t value = 0;

	constexpr gfx_graphics_pipeline_desc() = default;
	constexpr explicit gfx_graphics_pipeline_desc(uint64_t v) : value(v) {}
	constexpr bool operator==(const gfx_graphics_pipeline_desc& o) const { return value == o.value; }

	static constexpr uint32_t mask(field f) { return (1u << k_width[f]) - 1; }
	constexpr uint32_t get(field f) const { return uint32_t(value >> k_shift[f]) & mask(f); }
	constexpr void set(field f, uint32_t v)
	{
		value = (value & ~(uint64_t(mask(f)) << k_shift[f])) | (uint64_t(v & mask(f)) << k_shift[f]);
	}
	constexpr uint32_t state() const { return uint32_t(value); }
	constexpr gfx_vertex_components components() const { return gfx_vertex_components(uint32_t(value >> 32)); }

	// The key reduced to what matters with these attachments: equivalent states share a pipeline.
	gfx_graphics_pipeline_desc canonical(gfx_render_surface_format color_format,
		gfx_render_surface_format depth_format, bool depth_read_only, bool keep_alpha_mask,
		bool drop_components) const;

	std::string to_string() const;
};

// Per field of the packed state a mask of allowed values (bit v: value v), plus the vertex
// components every expanded key carries.
class gfx_graphics_pipeline_allowed_state
{
public:
	void add_primitive_type(uint32_t v) { add(gfx_graphics_pipeline_desc::f_primitive_type, v); }
	void add_cull_face(uint32_t v) { add(gfx_graphics_pipeline_desc::f_cull_face, v); }
	void add_blend_mode(uint32_t v) { add(gfx_graphics_pipeline_desc::f_blend_mode, v); }
	void add_depth_mode(uint32_t v) { add(gfx_graphics_pipeline_desc::f_depth_mode, v); }
	void add_stencil_op(uint32_t v) { add(gfx_graphics_pipeline_desc::f_stencil_op, v); }
	void add_polygon_mode(uint32_t v) { add(gfx_graphics_pipeline_desc::f_polygon_mode, v); }
	void add_color_mask(uint32_t v) { add(gfx_graphics_pipeline_desc::f_color_mask, v); }
	void add_alpha_mask(uint32_t v) { add(gfx_graphics_pipeline_desc::f_alpha_mask, v); }
	void set_vertex_components(gfx_vertex_components c) { m_components = c; }
	void clear() { *this = gfx_graphics_pipeline_allowed_state(); }

	uint32_t get_mask(gfx_graphics_pipeline_desc::field f) const { return m_masks[f]; }

	// The cross product of the allowed values, primitive type outermost, alpha mask innermost,
	// each in ascending order.
	void build_all_descriptors(std::vector<gfx_graphics_pipeline_desc>& out) const;
	void append_all_descriptors(std::vector<gfx_graphics_pipeline_desc>& out) const;
	void build_all_descriptors(std::vector<gfx_graphics_pipeline_desc>& out,
		const std::function<bool(gfx_graphics_pipeline_desc)>& filter) const;

private:
	void add(gfx_graphics_pipeline_desc::field f, uint32_t v) { m_masks[f] |= 1u << (v % 32); }
	size_t product() const;
	void expand(const std::function<void(gfx_graphics_pipeline_desc)>& emit) const;

	uint32_t m_masks[gfx_graphics_pipeline_desc::f_count] = {};
	gfx_vertex_components m_components;
};
