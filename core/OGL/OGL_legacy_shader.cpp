/*
 * Keeps the fixed-function style draw states of the 2D and 3D layers, each a global object that
 * selects a shader specialization, blending and depth when called. The constructors link the
 * objects into two lists at static initialization; OGL_legacy_shader_init then creates the two
 * shader modules and walks the lists to subscribe pipeline builds for each state's pass
 * categories. Applying a state classifies the current target the same way as those builds do, so
 * both arrive at the same specialization. The 2D states also bind a shared clip-plane block, which
 * is created on first use. Init has to run before any state is applied.
 */
#include "core/OGL/OGL_legacy_shader.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_immediate.h"
#include "core/gfx/OGL_matrix.h"
#include "core/OGL/OGL_registrations.h"
#include "core/gfx/gfx_shader_module_helpers.h"
#include "core/OGL/OGL_streams.h"
#include "core/OGL/kz_draw.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_buffer_streaming.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_descriptor_set.h"
#include "core/gfx/gfx_immediate.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/types/UTL_stat.h"
#include "shaders/legacy_depth_digest.h"
#include "shaders/legacy_flat_digest.h"

// Constant-initialized, so both heads are already null when the constructors at the end of this
// unit start linking objects.
OGL_legacy_shader_2d* OGL_legacy_shader_2d::s_shaders = nullptr;
OGL_legacy_shader_3d* OGL_legacy_shader_3d::s_shaders = nullptr;

namespace {

constexpr int k_photometric_slot = 12;

gfx_shader_module* s_leg2d_shader_module = nullptr;
gfx_shader_module* s_leg3d_shader_module = nullptr;
// Points at the layout of the 2D specialization applied last and is not owned here. Until a 2D
// state has been applied it is null and clip-plane binding does nothing.
const gfx_descriptor_set_pipeline_layout_desc* s_legacy_layout = nullptr;
std::unique_ptr<gfx_constant_buffer_streaming> s_legacy_stream_ubo;
std::unique_ptr<gfx_descriptor_set_streaming> s_legacy_descriptor_set;
// Affects only the vertex attribute, never the specialization, so toggling it needs no other
// pipeline.
bool s_legacy_not_photometric = false;

// The clip-plane block as the 2D vertex stage reads it (std140).
struct clip_plane_block
{
	// Four planes of four floats each; a row is 16 bytes, which is the std140 array stride, so no
	// padding is needed between them.
	float planes[4][4];
	int32_t enabled;
	// Fills the block up to a multiple of 16 bytes: 64 for the planes, 4 for the flag and 12 here
	// make the 80 asserted below.
	int32_t pad[3];
};
static_assert(sizeof(clip_plane_block) == 80);

// The record the clip-plane set's template reads: one buffer.
struct clip_plane_record
{
	gfx_buffer* u_clip_planes;
};

// Index into the layout's templates; the bind function looks up the update template of this set.
constexpr uint32_t k_clip_plane_set = 1;

gfx_shader_module* create_module(const char* name, const std::array<uint8_t, 16>& digest)
{
	gfx_shader_module_desc desc;
	desc.name = name;
	desc.expected_mapping_digest = digest;
	desc.stages = {1, 2};
	// The order here is the order of the values in make_specialization(), so the two must change
	// together. Texture units run from 0 to 2, which fits the 3 given for NUM_TU.
	desc.specializations = {{"NUM_TU", 3}, {"GAMMA", 2}, {"ALPHA_TEST", 3}, {"PHOTOMETRIC_AWARE", 2}};
	desc.immediate_groups = {{"IMM_GROUP0", {"a_color"}}};
	return GFX_create_process_shader_module(desc);
}

void apply_blend(ogl_al_mode mode)
{
	// al_none and al_test both draw unblended; the second differs only in the shader's alpha test.
	GFX_set_blend_enabled(mode != al_none && mode != al_test);
	switch (mode)
	{
	case al_nightvision: GFX_set_blend_mode(gfx_blend_constant_color_nightvision); break;
	case al_replace_alpha: GFX_set_blend_mode(gfx_blend_replace_alpha); break;
	case al_add: GFX_set_blend_mode(gfx_blend_add); break;
	// al_blend and al_blend_test turn blending on but leave the blend mode as the caller set it,
	// which is why make_allowed_state() admits both normal and additive blending for them.
	default: break;
	}
}

gfx_shader_specialization_info make_specialization(uint32_t units, ogl_al_mode alpha, ogl_primitive_set prims,
	ogl_legacy_options options)
{
	gfx_shader_specialization_info info;
	// The alpha test is a shader choice, independent of blending: al_blend_test gets both, al_test
	// only this one.
	const uint32_t alpha_test = alpha == al_test || alpha == al_blend_test ? 1 : 0;
	// Positional: units, gamma, alpha test, photometric, as declared in create_module(). A
	// textured blending state on an sRGB target gives {1, 1, 0, 0}.
	info.specializations = {units, options.gamma, alpha_test, options.photometric};
	// Points take the other shader variant; lines and triangles share the default one.
	info.variant = prims == ogl_prims_points;
	return info;
}

// Lists the fixed-function settings that pipelines are built for. A state's draws should stay
// within this set, so a new primitive, blend or stencil use has to be added here as well.
gfx_graphics_pipeline_allowed_state make_allowed_state(ogl_al_mode alpha, gfx_depth_mode depth,
	ogl_primitive_set prims)
{
	gfx_graphics_pipeline_allowed_state s;
	switch (prims)
	{
	case ogl_prims_points: s.add_primitive_type(gfx_prim_points); break;
	case ogl_prims_lines:
		s.add_primitive_type(gfx_prim_lines);
		s.add_primitive_type(gfx_prim_line_strip);
		break;
	case ogl_prims_triangles:
		s.add_primitive_type(gfx_prim_triangles);
		s.add_primitive_type(gfx_prim_triangle_strip);
		break;
	case ogl_prims_lines_and_triangles:
		s.add_primitive_type(gfx_prim_triangles);
		s.add_primitive_type(gfx_prim_triangle_strip);
		s.add_primitive_type(gfx_prim_lines);
		s.add_primitive_type(gfx_prim_line_strip);
		break;
	}
	// Culling, stencil, polygon and colour-mask choices are the same for all states, because
	// callers may change them after applying one.
	s.add_cull_face(gfx_cull_back);
	s.add_cull_face(gfx_cull_none);
	switch (alpha)
	{
	case al_none:
	case al_test: s.add_blend_mode(gfx_blend_none); break;
	case al_blend:
	case al_blend_test:
		s.add_blend_mode(gfx_blend_blend);
		s.add_blend_mode(gfx_blend_additive);
		break;
	case al_nightvision: s.add_blend_mode(gfx_blend_constant_color_nightvision); break;
	case al_replace_alpha: s.add_blend_mode(gfx_blend_replace_alpha); break;
	case al_add: s.add_blend_mode(gfx_blend_add); break;
	}
	s.add_depth_mode(depth);
	s.add_stencil_op(gfx_stencil_none);
	s.add_stencil_op(gfx_stencil_test_ref_is_eq);
	s.add_stencil_op(gfx_stencil_test_ref_is_neq);
	s.add_stencil_op(gfx_stencil_write_zpass);
	s.add_polygon_mode(gfx_polygon_fill);
	s.add_color_mask(gfx_color_mask_rgba);
	// A mask of 0 admits draws that write no colour at all, for example ones that only mark the
	// stencil.
	s.add_color_mask(0);
	// Depth frames draw their depth image over colour alone, keeping the target's alpha.
	if (alpha == al_blend_test && depth == gfx_depth_test_and_write)
		s.add_color_mask(gfx_color_mask_rgb);
	s.add_alpha_mask(gfx_alpha_mask_none);
	return s;
}

// One build per offered pass, each for the variant that pass's target needs.
template <class T>
void subscribe(const T* object, gfx_shader_module* const* module, const char* name, UTL_continuation_group* group)
{
	// The callback keeps the raw object pointer, so the object must outlive the subscription; the
	// states are globals. It takes the module by address and therefore reads the pointer when it
	// runs, not when it is subscribed.
	OGL_subscribe_to_offscreen_category(object->categories,
		[object, module](OGL_offscreen_category, const OGL_offscreen_pass_list& passes, UTL_continuation_group* g) {
			GFX_ASSERT_MSG(*module, "The legacy shader module does not exist");
			const gfx_graphics_pipeline_allowed_state allowed = object->allowed_state();
			for (gfx_render_pass* pass : passes)
			{
				gfx_shader_pipeline_build_info request(nullptr, gfx_shader_pipeline_pass_list{pass});
				// Colour format 0 goes through the same classification that begin_apply() uses at
				// draw time. If the two differed, a draw would ask for a specialization that was
				// not built for its pass.
				const uint8_t format = pass->get_rendering_pipeline_info().format(0);
				request.specialization = object->specialization(OGL_legacy_classify_target(format));
				(*module)->build_pipelines(allowed, request, UTL_continuation(g));
			}
		},
		name, group);
}

// What both kinds of state do before binding: blending, depth, the target's options.
ogl_legacy_options begin_apply(ogl_al_mode alpha, gfx_depth_mode depth, uint32_t photometric_outside)
{
	apply_blend(alpha);
	GFX_set_depth_mode(depth);
	// Inside a pass the target's format decides. Outside one there is no format to look at, so
	// gamma is assumed on and the caller supplies the photometric value: 0 for 2D, 1 for 3D.
	if (GFX_in_render_pass())
		return OGL_legacy_classify_target(GFX_get_render_pipeline_info().format(0));
	ogl_legacy_options outside;
	outside.gamma = 1;
	outside.photometric = photometric_outside;
	return outside;
}

void set_photometric_attribute(ogl_legacy_options options)
{
	// The pair sums to 1: (1, 0) on a photometric target, (0, 1) on other targets or while
	// photometric output is inhibited.
	const float x = options.photometric == 1 && !s_legacy_not_photometric ? 1.0f : 0.0f;
	OGL_VertexAttrib2f(k_photometric_slot, x, 1.0f - x);
}

}  // namespace

// Sorts colour formats into three groups: floating-point targets get gamma and photometric, sRGB
// targets gamma only, and the rest neither. Both the pipeline builds and the draws depend on it,
// so a format moved here changes both.
ogl_legacy_options OGL_legacy_classify_target(uint8_t format)
{
	ogl_legacy_options o;
	switch (format)
	{
	case 18:  // r16f
	case 19:  // rg16f
	case 20:  // rgba16f
		o.gamma = 1;
		o.photometric = 1;
		break;
	case 12:  // srgb8
	case 13:  // srgba8
	case 31:  // bridge_srgba
	case 35:  // sbgr8
	case 36:  // sbgra8
		o.gamma = 1;
		o.photometric = 0;
		break;
	default:
		o.gamma = 0;
		o.photometric = 0;
		break;
	}
	return o;
}

OGL_legacy_shader_config::OGL_legacy_shader_config(int units, ogl_al_mode alpha, gfx_depth_mode depth,
	ogl_primitive_set prims, OGL_offscreen_category cats)
	: texture_units(uint32_t(units)), alpha_mode(alpha), depth_mode(depth), primitive_set(prims), categories(cats)
{
}

gfx_shader_specialization_info OGL_legacy_shader_config::specialization(ogl_legacy_options options) const
{
	return make_specialization(texture_units, alpha_mode, primitive_set, options);
}

gfx_graphics_pipeline_allowed_state OGL_legacy_shader_config::allowed_state() const
{
	return make_allowed_state(alpha_mode, depth_mode, primitive_set);
}

// ---- 2D

OGL_legacy_shader_2d::OGL_legacy_shader_2d(int units, ogl_al_mode alpha, gfx_depth_mode depth,
	ogl_primitive_set prims, OGL_offscreen_category cats)
	: OGL_legacy_shader_config(units, alpha, depth, prims, cats), next(s_shaders)
{
	// Pushes onto the head after next has taken the old one, so the list runs in reverse order of
	// construction.
	s_shaders = this;
}

void OGL_legacy_shader_2d::queue_build(UTL_continuation_group* group) const
{
	subscribe(this, &s_leg2d_shader_module, "legacy shader2d", group);
}

// Applies the state to the current thread's drawing: fixed-function settings first, then the
// shader, then the attribute and the clip planes. The options are worked out once and used for
// both the shader and the attribute, which keeps them in agreement.
void OGL_legacy_shader_2d::operator()() const
{
	const ogl_legacy_options options = begin_apply(alpha_mode, depth_mode, 0);
	GFX_ASSERT_MSG(s_leg2d_shader_module, "OGL_legacy_shader_init has not run");
	const gfx_shader_specialization_info info = specialization(options);
	GFX_bind_shader(s_leg2d_shader_module->get_shader(info, nullptr), "");
	// Has to be stored before the clip planes are bound below, since the bind reads its update
	// template from this layout.
	s_legacy_layout = &s_leg2d_shader_module->get_pipeline_layout(info, nullptr);
	set_photometric_attribute(options);
	// With no valid block yet, a disabled one is written, and that call also binds it. Otherwise
	// the existing block is bound again for the newly chosen layout, keeping the planes set
	// earlier.
	if (!s_legacy_stream_ubo || !s_legacy_stream_ubo->is_valid())
		OGL_set_legacy2d_clip_planes(nullptr);
	else
		OGL_bind_legacy2d_descriptor_set();
}

// ---- 3D

OGL_legacy_shader_3d::OGL_legacy_shader_3d(int units, ogl_al_mode alpha, gfx_depth_mode depth,
	ogl_primitive_set prims, OGL_offscreen_category cats)
	: OGL_legacy_shader_config(units, alpha, depth, prims, cats), next(s_shaders)
{
	s_shaders = this;
}

void OGL_legacy_shader_3d::queue_build(UTL_continuation_group* group) const
{
	subscribe(this, &s_leg3d_shader_module, "legacy shader3d", group);
}

// Works like the 2D form but has no clip-plane block to bind, and outside a render pass it assumes
// a photometric target.
void OGL_legacy_shader_3d::operator()() const
{
	const ogl_legacy_options options = begin_apply(alpha_mode, depth_mode, 1);
	GFX_ASSERT_MSG(s_leg3d_shader_module, "OGL_legacy_shader_init has not run");
	GFX_bind_shader(s_leg3d_shader_module->get_shader(specialization(options), nullptr), "");
	set_photometric_attribute(options);
}

// ---- module set-up and the 2D clip planes

void OGL_legacy_shader_init(UTL_continuation_group* group)
{
	// Each module is created before its states are queued, because the build callback asserts that
	// the module exists.
	s_leg2d_shader_module = create_module("legacy_flat", k_legacy_flat_mapping_digest);
	for (const OGL_legacy_shader_2d* s = OGL_legacy_shader_2d::s_shaders; s; s = s->next)
		s->queue_build(group);
	s_leg3d_shader_module = create_module("legacy_depth", k_legacy_depth_mapping_digest);
	for (const OGL_legacy_shader_3d* s = OGL_legacy_shader_3d::s_shaders; s; s = s->next)
		s->queue_build(group);
}

// Takes effect when a state is next applied; the attribute already set is not touched.
void OGL_legacy_shader_inhibit_photometric(bool inhibit) { s_legacy_not_photometric = inhibit; }

// Takes four pointers to four floats each, or null to switch clipping off. The planes are
// converted with the modelview of the moment, so later matrix changes do not move them.
void OGL_set_legacy2d_clip_planes(float** planes)
{
	if (!s_legacy_stream_ubo)
		s_legacy_stream_ubo = std::make_unique<gfx_constant_buffer_streaming>(gfx_logical_device::get_tls_device(),
			gfx_buffer_usage_constant);
	// Null planes leave the plane floats unwritten and clear only the enabled flag.
	auto* block = static_cast<clip_plane_block*>(s_legacy_stream_ubo->map_internal(sizeof(clip_plane_block)));
	GFX_ASSERT_MSG(block, "The clip-plane block could not be mapped");
	if (planes)
	{
		// Planes given in object space become eye-space planes: p' = p x inverse(modelview). A
		// singular modelview has no inverse; the planes are then taken as they are.
		const OGL_context* ctx = OGL_get_context();
		double inverse[16];
		const bool invertible = ctx && invertMatrixd(inverse, ctx->modelview);
		for (int i = 0; i < 4; ++i)
			for (int c = 0; c < 4; ++c)
			{
				if (!invertible)
				{
					block->planes[i][c] = planes[i][c];
					continue;
				}
				double sum = 0.0;
				// Element c * 4 + r is row r, column c of a column-major matrix. With a modelview
				// that moves x by 5, inverse[12] is -5, and the plane (1, 0, 0, 0) becomes (1, 0,
				// 0, -5).
				for (int r = 0; r < 4; ++r)
					sum += double(planes[i][r]) * inverse[c * 4 + r];
				block->planes[i][c] = float(sum);
			}
	}
	block->enabled = planes ? 1 : 0;
	// The block is unmapped before it is bound, so the descriptor is written only once the
	// contents are complete.
	s_legacy_stream_ubo->unmap();
	OGL_bind_legacy2d_descriptor_set();
}

// Writes the current clip-plane buffer into the streaming set and binds it. It does nothing
// without a command buffer, an applied 2D state or a block, so planes may be set before the first
// 2D state and are bound when that state is applied.
void OGL_bind_legacy2d_descriptor_set()
{
	gfx_command_buffer* cb = gfx_descriptor_set_streaming::get_command_buffer();
	if (!cb || !s_legacy_layout || !s_legacy_stream_ubo)
		return;
	gfx_descriptor_set_update_template* update = s_legacy_layout->templates[k_clip_plane_set].get();
	// A layout without this set has no template, and then there is nothing to bind.
	if (!update)
		return;
	// Created on first use, when the thread's logical device is needed for its root queue.
	if (!s_legacy_descriptor_set)
	{
		gfx_logical_device* device = gfx_logical_device::get_tls_device();
		s_legacy_descriptor_set = std::make_unique<gfx_descriptor_set_streaming>(device, device->get_root_queue());
	}
	clip_plane_record record{s_legacy_stream_ubo.get()};
	update->write_descriptor_set(s_legacy_descriptor_set.get(), &record);
	s_legacy_descriptor_set->bind(cb, nullptr);
}

gfx_shader_module* OGL_legacy_2d_module() { return s_leg2d_shader_module; }
gfx_shader_module* OGL_legacy_3d_module() { return s_leg3d_shader_module; }

// The lists of state objects are left alone: their constructors ran once at start-up, and a later
// init walks the same lists again.
void OGL_legacy_shader_reset_for_tests()
{
	s_leg2d_shader_module = nullptr;
	s_leg3d_shader_module = nullptr;
	s_legacy_layout = nullptr;
	// The descriptor set goes before the buffer that was written into it.
	s_legacy_descriptor_set.reset();
	s_legacy_stream_ubo.reset();
	s_legacy_not_photometric = false;
}

// The state objects, tail of each list first: each constructor puts its object at the head.
const OGL_legacy_shader_2d OGL_setstate_2d_tex(1, al_blend, gfx_depth_none, ogl_prims_lines_and_triangles, 0x11);
// Drawn with blending off and built for triangles only; a line drawn with this state has no
// pipeline prepared by the list in make_allowed_state().
const OGL_legacy_shader_2d OGL_setstate_2d_tex_noblend(1, al_none, gfx_depth_none, ogl_prims_triangles, 1);
const OGL_legacy_shader_2d OGL_setstate_2d_notex(0, al_blend, gfx_depth_none, ogl_prims_lines_and_triangles, 0x11);
const OGL_legacy_shader_2d OGL_setstate_2d_notex_noblend(0, al_none, gfx_depth_none, ogl_prims_lines_and_triangles, 1);
const OGL_legacy_shader_2d OGL_setstate_2d_tex_ztest(1, al_blend, gfx_depth_test, ogl_prims_triangles, 1);
const OGL_legacy_shader_2d OGL_setstate_2d_notex_ztest(0, al_blend, gfx_depth_test, ogl_prims_lines_and_triangles, 1);
// The one state with two texture units, the highest count the NUM_TU specialization provides for.
const OGL_legacy_shader_2d OGL_setstate_2d_multitex(2, al_blend, gfx_depth_none, ogl_prims_triangles, 1);
// The last 2D object constructed, so it heads the 2D list and is queued first. Its primitive set
// also selects the point variant of the shader.
const OGL_legacy_shader_2d OGL_setstate_2d_points(0, al_blend, gfx_depth_none, ogl_prims_points, 1);
const OGL_legacy_shader_3d OGL_setstate_3d_tex_noblend(1, al_none, gfx_depth_none, ogl_prims_triangles, 0x101);
const OGL_legacy_shader_3d OGL_setstate_3d_tex(1, al_blend, gfx_depth_none, ogl_prims_triangles, 0x101);
const OGL_legacy_shader_3d OGL_setstate_3d_notex(0, al_blend, gfx_depth_none, ogl_prims_lines_and_triangles, 0x101);
const OGL_legacy_shader_3d OGL_setstate_3d_notex_noblend(0, al_none, gfx_depth_none, ogl_prims_lines_and_triangles,
	0x101);
const OGL_legacy_shader_3d OGL_setstate_3d_tex_ztest(1, al_blend, gfx_depth_test, ogl_prims_triangles, 0x121);
const OGL_legacy_shader_3d OGL_setstate_3d_notex_ztest(0, al_blend, gfx_depth_test, ogl_prims_lines_and_triangles,
	0x101);
const OGL_legacy_shader_3d OGL_setstate_3d_notex_writemask_noblend(0, al_none, gfx_depth_test_and_write,
	ogl_prims_lines_and_triangles, 0x101);
const OGL_legacy_shader_3d OGL_setstate_3d_notex_writemask_blend(0, al_blend, gfx_depth_test_and_write,
	ogl_prims_triangles, 0x101);
// The only state that pairs al_blend_test with depth test and write, so it alone gets the extra
// colour mask that keeps the target's alpha.
const OGL_legacy_shader_3d OGL_setstate_3d_tex_depthmasked(1, al_blend_test, gfx_depth_test_and_write,
	ogl_prims_triangles, 1);
const OGL_legacy_shader_3d OGL_setstate_3d_points(0, al_blend, gfx_depth_none, ogl_prims_points, 0x101);

// ---- the rest of the drawing layer's start-up registrations, in this unit so that they are
// linked wherever the states are

kz_diag_class kz_diag;

UTL_stat g_use_mbr("vbo_stream/use_mbr", UTL_stat_type(5), 0.0f);
UTL_stat num_ydl_draw("ydl/num_ydl_draw", UTL_stat_type(2), 0.0f);
UTL_stat num_ydl_vert("ydl/num_ydl_vert", UTL_stat_type(2), 0.0f);
UTL_stat num_ydl_inst("ydl/num_ydl_inst", UTL_stat_type(2), 0.0f);
UTL_stat vb_in_vram("ydl/always_use_vram", UTL_stat_type(5), 0.0f);

const float mm_origin[4] = {0.0f, 0.0f, 0.0f, 1.0f};

// The index works as four bits, each adding a fixed part to 0x3: bit 0 adds 0x30, bit 1 0x400, bit
// 2 0x2000 and bit 3 0x20000. Index 5 is thus 0x2033, and reordering the entries would break that
// relation.
const gfx_vertex_format k_gfx_formats[16] = {
	gfx_vertex_format(0x3),
	gfx_vertex_format(0x33),
	gfx_vertex_format(0x403),
	gfx_vertex_format(0x433),
	gfx_vertex_format(0x2003),
	gfx_vertex_format(0x2033),
	gfx_vertex_format(0x2403),
	gfx_vertex_format(0x2433),
	gfx_vertex_format(0x20003),
	gfx_vertex_format(0x20033),
	gfx_vertex_format(0x20403),
	gfx_vertex_format(0x20433),
	gfx_vertex_format(0x22003),
	gfx_vertex_format(0x22033),
	gfx_vertex_format(0x22403),
	gfx_vertex_format(0x22433),
};
