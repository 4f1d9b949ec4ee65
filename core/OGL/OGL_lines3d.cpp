/*
 * Collects 3D points into runs of equal width and tint and draws each run as indexed triangles.
 * Every vertex carries its position, a side sign and two reference points, and the widening into a
 * visible line is left to the line3d programs. plot binds the state and constant block for a run,
 * then streams that run's vertices and indices and draws them. The shader module and the constant
 * stream are static and shared by all instances, and init has to create the module before plot
 * draws anything.
 */
#include "core/OGL/OGL_lines3d.h"

#include <cstddef>
#include <cstring>

#include "core/OGL/OGL_offscreen.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_buffer_streaming.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_descriptor_set.h"
#include "core/gfx/gfx_immediate.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_render_pass.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/gfx/gfx_shader_module_helpers.h"
#include "shaders/line3d_digest.h"

gfx_shader_module* OGL_lines3d::s_3d_line_shader_module = nullptr;
std::unique_ptr<gfx_constant_buffer_streaming> OGL_lines3d::stream;

namespace {

// Position with the side sign in w, then the two reference points.
constexpr gfx_vertex_format k_line3d_format{0x33004};
constexpr uint32_t k_line3d_block_bytes = 128;
constexpr uint32_t k_line3d_set = 1;

// The line block as both stages read it (std140).
struct line3d_block
{
	float tint[4];
	float viewport[2][4];  // width, height, width / height, 1
	float width;
};
// The block is written field by field at these offsets: 16 bytes of tint and two 16-byte viewport
// entries put width at 48. A field moved here has to move in the programs too.
static_assert(offsetof(line3d_block, viewport) == 16 && offsetof(line3d_block, width) == 48);
static_assert(sizeof(line3d_block) <= k_line3d_block_bytes);

// CLOUD_OPACITY is part of the module's option list but the programs ignore it: one value.
gfx_shader_specialization_info line3d_specialization()
{
	gfx_shader_specialization_info info;
	info.specializations = {0};
	return info;
}

// Covers the states bind_for_draw and draw_mesh set. Only the depth mode varies between instances,
// so a new value for m_depth needs an entry here as well.
gfx_graphics_pipeline_allowed_state line3d_allowed_state()
{
	gfx_graphics_pipeline_allowed_state s;
	s.add_primitive_type(gfx_prim_triangles);
	s.add_cull_face(gfx_cull_none);
	s.add_blend_mode(gfx_blend_blend);
	s.add_depth_mode(gfx_depth_test);
	s.add_depth_mode(gfx_depth_test_and_write);
	s.add_depth_mode(gfx_depth_none);
	s.add_stencil_op(gfx_stencil_none);
	s.add_polygon_mode(0);
	s.add_color_mask(gfx_color_mask_rgba);
	s.add_alpha_mask(0);
	return s;
}

// Writes ten floats and advances v past them, so consecutive calls fill the mapped buffer in
// order. The layout has to stay in step with k_line3d_format.
void write_vertex(float volatile*& v, const std::array<float, 3>& p, float side, const std::array<float, 3>& r0,
	const std::array<float, 3>& r1)
{
	v[0] = p[0];
	v[1] = p[1];
	v[2] = p[2];
	v[3] = side;
	for (int k = 0; k < 3; ++k)
	{
		v[4 + k] = r0[k];
		v[7 + k] = r1[k];
	}
	v += 10;
}

// Binds the streams as the mesh and draws index_count indices as triangles.
void draw_mesh(gfx_vertex_buffer_streaming& vertices, gfx_index_buffer_streaming& indices, uint32_t index_count)
{
	GFX_bind_mesh(k_line3d_format, vertices.fetch_ref(), indices.fetch_ref());
	GFX_draw_indexed(gfx_prim_triangles, 0, index_count, 0, 1, 0);
}

} // namespace

OGL_lines3d::OGL_lines3d(line_mode mode, gfx_depth_mode depth) : m_mode(mode), m_depth(depth) { reset(); }

void OGL_lines3d::reset()
{
	// One empty run is kept at all times, because the setters, add_point and bind_for_draw use
	// m_runs.back() unchecked.
	m_runs.clear();
	m_runs.emplace_back();
}

void OGL_lines3d::set_line_width(float w)
{
	// Points already added keep their old width, so a new run starts and takes over the tint. A
	// run without points is simply changed, so repeated calls pile up no empty runs. Runs are
	// drawn separately: in a strip A, B, width change, C, D there is no segment from B to C.
	if (!m_runs.back().points.empty())
	{
		draw_range next;
		std::memcpy(next.tint, m_runs.back().tint, sizeof(next.tint));
		m_runs.push_back(std::move(next));
	}
	m_runs.back().width = w;
}

void OGL_lines3d::set_tint(float r, float g, float b, float a)
{
	// Splits the run as set_line_width does, carrying over the width instead of the tint.
	if (!m_runs.back().points.empty())
	{
		draw_range next;
		next.width = m_runs.back().width;
		m_runs.push_back(std::move(next));
	}
	float* t = m_runs.back().tint;
	t[0] = r;
	t[1] = g;
	t[2] = b;
	t[3] = a;
}

// Repeated points are kept. In segment mode they are paired within their own run, so a width or
// tint change after an odd point leaves that point without a partner.
void OGL_lines3d::add_point(float x, float y, float z) { m_runs.back().points.push_back({x, y, z}); }

void OGL_lines3d::add_point(const float* xyz) { add_point(xyz[0], xyz[1], xyz[2]); }

void OGL_lines3d::plot()
{
	// Without the module there is nothing to bind: draw nothing rather than dereference a null
	// module mid-frame.
	if (!s_3d_line_shader_module)
		return;
	// Culling is switched back on after the loop whatever it was before, so a caller that wants it
	// off must set that again. The runs themselves are kept, and plotting again redraws them until
	// reset.
	GFX_set_cull_enabled(false);
	for (const draw_range& run : m_runs)
	{
		if (run.points.empty())
			continue;
		bind_for_draw(run);
		if (m_mode == k_strip)
			plot_line_strip(run);
		else if (m_mode == k_segments)
			plot_lines(run);
	}
	GFX_set_cull_enabled(true);
}

// Binds with the width and tint of the newest run, which are the values the setters touched last.
void OGL_lines3d::bind_for_draw() { bind_for_draw(m_runs.back()); }

void OGL_lines3d::bind_for_draw(const draw_range& run)
{
	if (!s_3d_line_shader_module)
		return;
	const std::vector<gfx_viewport>& viewports = GFX_get_viewports();
	// The block has room for two viewport entries; a third would start at byte 48, on top of
	// width.
	GFX_ASSERT_MSG(viewports.size() <= 2, "Viewport count out of range for line drawing! (%zu)", viewports.size());

	// The same specialization is used for the builds requested in init, so the variant bound here
	// is the one whose pipelines were built.
	const gfx_shader_specialization_info info = line3d_specialization();
	GFX_bind_shader(s_3d_line_shader_module->get_shader(info, nullptr), "");
	GFX_set_blend_mode(gfx_blend_blend);
	GFX_set_blend_enabled(true);
	GFX_set_depth_mode(m_depth);

	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	// Created on first use with the calling thread's device, then reused by every later bind of
	// any instance.
	if (!stream)
		stream = std::make_unique<gfx_constant_buffer_streaming>(device, gfx_buffer_usage_constant);
	auto* bytes = static_cast<uint8_t*>(stream->map_internal(k_line3d_block_bytes));
	GFX_ASSERT_MSG(bytes, "The line block could not be mapped");
	// Only the active viewports' entries are written: the programs read the first one alone, and
	// the rest of the block is never read.
	std::memcpy(bytes + offsetof(line3d_block, tint), run.tint, sizeof(run.tint));
	for (size_t i = 0; i < viewports.size(); ++i)
	{
		const float w = float(viewports[i].width), h = float(viewports[i].height);
		const float entry[4] = {w, h, w / h, 1.0f};
		std::memcpy(bytes + offsetof(line3d_block, viewport) + i * sizeof(entry), entry, sizeof(entry));
	}
	std::memcpy(bytes + offsetof(line3d_block, width), &run.width, sizeof(run.width));
	stream->unmap();

	gfx_line3d_descriptor_set record;
	record.constants = stream.get();
	const gfx_descriptor_set_pipeline_layout_desc& layout = s_3d_line_shader_module->get_pipeline_layout(info, nullptr);
	gfx_command_buffer* cb = device ? device->get_active_command_buffer() : nullptr;
	if (gfx_descriptor_set_update_template* update = layout.templates[k_line3d_set].get(); update && cb)
	{
		// The set is made for the command buffer's own device, with the thread's device as the
		// fallback.
		gfx_descriptor_set_streaming set(cb->get_device() ? cb->get_device() : device, cb->get_queue());
		update->write_descriptor_set(&set, &record);
		set.bind(cb, nullptr);
	}
}

void OGL_lines3d::plot_lines(const draw_range& run)
{
	// An odd last point has no partner and is left out.
	const size_t segments = run.points.size() / 2;
	if (segments == 0)
		return;
	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	gfx_vertex_buffer_streaming vertices(k_line3d_format, device, gfx_buffer_usage_vertex | gfx_buffer_usage_storage);
	gfx_index_buffer_streaming indices(device, gfx_buffer_usage_index | gfx_buffer_usage_storage);

	// Sized in vertices, not floats: four per segment, of ten floats each.
	auto* v = static_cast<float volatile*>(vertices.map_internal(4 * segments));
	for (size_t k = 0; k < segments; ++k)
	{
		const std::array<float, 3>& a = run.points[2 * k];
		const std::array<float, 3>& b = run.points[2 * k + 1];
		// Both copies of an end share its position and differ only in side. All four vertices
		// carry the same pair a, b, so the segment has one direction along its whole length.
		write_vertex(v, a, 1.0f, a, b);
		write_vertex(v, a, -1.0f, a, b);
		write_vertex(v, b, 1.0f, a, b);
		write_vertex(v, b, -1.0f, a, b);
	}
	vertices.unmap();

	auto* i = static_cast<uint32_t volatile*>(indices.map_internal(6 * segments));
	// Two triangles per segment over its own four vertices: segment 1 uses 4, 6, 5 and 5, 6, 7.
	for (uint32_t k = 0; k < uint32_t(segments); ++k)
		for (uint32_t o : {0u, 2u, 1u, 1u, 2u, 3u})
			*i++ = 4 * k + o;
	indices.unmap();
	draw_mesh(vertices, indices, uint32_t(6 * segments));
}

void OGL_lines3d::plot_line_strip(const draw_range& run)
{
	const size_t n = run.points.size();
	// Fewer than two points make no segment, and the early return also keeps n - 1 from wrapping
	// when the run is empty.
	if (n < 2)
		return;
	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	gfx_vertex_buffer_streaming vertices(k_line3d_format, device, gfx_buffer_usage_vertex | gfx_buffer_usage_storage);
	gfx_index_buffer_streaming indices(device, gfx_buffer_usage_index | gfx_buffer_usage_storage);

	// Neighbouring segments share the two vertices of their common point, so four points need 8
	// vertices and 18 indices, against 12 vertices for three separate segments.
	auto* v = static_cast<float volatile*>(vertices.map_internal(2 * n));
	for (size_t k = 0; k < n; ++k)
	{
		// The ends are their own outer neighbours: the end segment's direction holds there.
		const std::array<float, 3>& prev = run.points[k == 0 ? 0 : k - 1];
		// An inner point refers to the points on both sides of it, so both segments meeting there
		// use the same vertices and the strip has no gap at the joint.
		const std::array<float, 3>& next = run.points[k + 1 == n ? k : k + 1];
		write_vertex(v, run.points[k], 1.0f, prev, next);
		write_vertex(v, run.points[k], -1.0f, prev, next);
	}
	vertices.unmap();

	auto* i = static_cast<uint32_t volatile*>(indices.map_internal(6 * (n - 1)));
	// The quads advance by two vertices, not four: segment 1 uses 2, 4, 3 and 3, 4, 5, starting on
	// the pair that ended segment 0.
	for (uint32_t k = 0; k + 1 < uint32_t(n); ++k)
		for (uint32_t o : {0u, 2u, 1u, 1u, 2u, 3u})
			*i++ = 2 * k + o;
	indices.unmap();
	draw_mesh(vertices, indices, uint32_t(6 * (n - 1)));
}

void OGL_lines3d::init(UTL_continuation_group* group)
{
	gfx_shader_module_desc desc;
	desc.name = "line3d";
	desc.expected_mapping_digest = k_line3d_mapping_digest;
	desc.stages = {1, 2};
	desc.specializations = {{"CLOUD_OPACITY", 3}};
	desc.immediate_groups = {{"IMM_GROUP0", {"a_color"}}};
	s_3d_line_shader_module = GFX_create_process_shader_module(desc);
	OGL_subscribe_to_offscreen_category(0x301,
		[](OGL_offscreen_category, const OGL_offscreen_pass_list& passes, UTL_continuation_group* g) {
			// The callback reads the static pointer when it runs, and reset_for_tests may have
			// cleared it since the subscription was made.
			if (!s_3d_line_shader_module)
				return;
			gfx_shader_pipeline_build_info request(nullptr, gfx_shader_pipeline_pass_list(passes.begin(), passes.end()));
			request.specialization = line3d_specialization();
			s_3d_line_shader_module->build_pipelines(line3d_allowed_state(), request, UTL_continuation(g));
		},
		"3d line shader", group);
}

void OGL_lines3d::reset_for_tests()
{
	// With the module gone plot draws nothing until init runs again; the next bind then creates a
	// new stream on its own thread's device.
	s_3d_line_shader_module = nullptr;
	stream.reset();
}
