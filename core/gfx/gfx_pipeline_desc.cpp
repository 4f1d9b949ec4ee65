/*
 * Works on packed pipeline keys in two directions. canonical() clears the fields that the
 * attachments or the primitive type make irrelevant, so that different requests meet at one key.
 * The allowed-state class goes the other way and expands its per-field masks into full keys, with
 * one recursive walk, expand(), feeding each of the list builders. to_string() prints a key field
 * by field through name tables that follow the order of the field enum.
 */
#include "core/gfx/gfx_pipeline_desc.h"

#include <bit>

namespace {

using desc = gfx_graphics_pipeline_desc;

// Stencil-only formats and the x24 and x32 stencil views are absent here but accepted by
// has_stencil(), so one format can keep the stencil state and lose the depth state, or the
// reverse.
bool has_depth(gfx_render_surface_format f)
{
	using F = gfx_render_surface_format;
	return f == F::depth16 || f == F::depth24 || f == F::depth32f || f == F::depth24_stencil8 ||
		   f == F::depth32f_stencil8 || f == F::depth32f_x8;
}

bool has_stencil(gfx_render_surface_format f)
{
	using F = gfx_render_surface_format;
	return f == F::depth24_stencil8 || f == F::depth32f_stencil8 || f == F::stencil8 || f == F::x24_stencil8 ||
		   f == F::x32_stencil8;
}

const char* name_of(desc::field f, uint32_t v)
{
	static const char* const k_prim[] = {"points", "lines", "line_strip", "triangles", "triangle_strip",
		"triangle_fan", "quads", "quad_strip"};
	static const char* const k_cull[] = {"none", "front", "back"};
	// Blend value 4 has no enumerator; the "?" holds its place so that the later names stay at
	// their own values.
	static const char* const k_blend[] = {"none", "blend", "premultiply", "additive", "?", "add",
		"constant_color_nightvision", "replace_alpha"};
	static const char* const k_depth[] = {"none", "test", "test_and_write"};
	static const char* const k_stencil[] = {"none", "always", "write_zpass", "write_zfail", "clear_zfail",
		"zfail_inc_dec", "test_ref_is_less", "test_ref_is_eq", "test_ref_is_neq"};
	static const char* const k_polygon[] = {"fill", "line"};
	static const char* const k_color[] = {"none", "red", "green", "rg", "blue", "rb", "gb", "rgb", "alpha", "ra",
		"ga", "rga", "ba", "rba", "gba", "rgba"};
	static const char* const k_alpha[] = {"none", "alpha_to_coverage"};
	struct table
	{
		const char* const* names;
		uint32_t count;
	};
	static const table k_tables[desc::f_count] = {{k_prim, 8}, {k_cull, 3}, {k_blend, 8}, {k_depth, 3},
		{k_stencil, 9}, {k_polygon, 2}, {k_color, 16}, {k_alpha, 2}};
	const table& t = k_tables[f];
	// A field can hold more than its table lists: the two bits of cull_face allow 3, which has no
	// name and prints "?".
	return v < t.count ? t.names[v] : "?";
}

}  // namespace

gfx_graphics_pipeline_desc gfx_graphics_pipeline_desc::canonical(gfx_render_surface_format color_format,
	gfx_render_surface_format depth_format, bool depth_read_only, bool keep_alpha_mask, bool drop_components) const
{
	// Starts from the low word alone, so the vertex components are gone until they are merged back
	// at the end.
	desc d(state());
	// Values 0 to 2 are points and lines, which have no faces to cull or fill.
	if (d.get(f_primitive_type) <= gfx_prim_line_strip)
	{
		d.set(f_cull_face, 0);
		d.set(f_polygon_mode, 0);
	}
	if (color_format == gfx_render_surface_format::none)
	{
		d.set(f_blend_mode, 0);
		d.set(f_color_mask, 0);
	}
	if (!keep_alpha_mask)
		d.set(f_alpha_mask, 0);
	// With a read-only depth attachment, test_and_write (2) becomes test (1), so both requests
	// share a key. Without depth the mode becomes none.
	if (!has_depth(depth_format))
		d.set(f_depth_mode, 0);
	else if (depth_read_only && d.get(f_depth_mode) == gfx_depth_test_and_write)
		d.set(f_depth_mode, gfx_depth_test);
	if (!has_stencil(depth_format))
		d.set(f_stencil_op, 0);
	if (!drop_components)
		d.value |= value & 0xFFFFFFFF00000000ull;
	return d;
}

std::string gfx_graphics_pipeline_desc::to_string() const
{
	static const char* const k_labels[f_count] = {"primitive_type: ", "cull_face: ", "blend_mode: ", "depth_mode: ",
		"stencil_op: ", "polygon_mode: ", "color_mask: ", "alpha_mask: "};
	std::string out;
	for (unsigned f = 0; f < f_count; ++f)
	{
		out += k_labels[f];
		out += name_of(field(f), get(field(f)));
		out += '\n';
	}
	out += "vertex_components: ";
	out += components().to_string();
	out += '\n';
	return out;
}

size_t gfx_graphics_pipeline_allowed_state::product() const
{
	// Multiplies the number of allowed values per field: two cull modes, three blend modes and one
	// value for each other field give 6. A field with no allowed value makes the product 0, and
	// expand() then emits nothing.
	size_t n = 1;
	for (uint32_t m : m_masks)
		n *= static_cast<size_t>(std::popcount(m));
	return n;
}

void gfx_graphics_pipeline_allowed_state::expand(const std::function<void(gfx_graphics_pipeline_desc)>& emit) const
{
	const uint64_t high = uint64_t(m_components.value) << 32;
	// One level per field, outermost first; each walks its mask's set bits upwards.
	auto level = [&](auto& self, unsigned f, desc d) -> void {
		if (f == desc::f_count)
		{
			emit(desc(high + d.state()));
			return;
		}
		// m &= m - 1 clears the lowest set bit, so the mask 0b101 yields value 0 and then 2. Each
		// deeper level gets its own copy of d, and set() replaces the value of the previous turn.
		for (uint32_t m = m_masks[f]; m; m &= m - 1)
		{
			d.set(desc::field(f), uint32_t(std::countr_zero(m)));
			self(self, f + 1, d);
		}
	};
	// The lambda receives itself as an argument because it cannot name itself in its own body.
	level(level, 0, desc());
}

void gfx_graphics_pipeline_allowed_state::append_all_descriptors(std::vector<gfx_graphics_pipeline_desc>& out) const
{
	// Adds behind what out already holds, so several allowed states can be gathered in one list.
	expand([&](gfx_graphics_pipeline_desc d) { out.push_back(d); });
}

void gfx_graphics_pipeline_allowed_state::build_all_descriptors(std::vector<gfx_graphics_pipeline_desc>& out) const
{
	out.clear();
	out.reserve(product());
	append_all_descriptors(out);
}

void gfx_graphics_pipeline_allowed_state::build_all_descriptors(std::vector<gfx_graphics_pipeline_desc>& out,
	const std::function<bool(gfx_graphics_pipeline_desc)>& filter) const
{
	out.clear();
	// Reserves for the unfiltered count, an upper bound, so accepted keys never force a
	// reallocation.
	out.reserve(product());
	expand([&](gfx_graphics_pipeline_desc d) {
		if (filter(d))
			out.push_back(d);
	});
}
