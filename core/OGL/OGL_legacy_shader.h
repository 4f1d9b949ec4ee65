#pragma once
// The fixed-function combinations the drawing layer still thinks in (textured and blended,
// untextured and depth-tested, ...), each a callable state object: calling one sets the device's
// blend and depth state and binds the matching variant of "legacy_flat" (2D) or "legacy_depth"
// (3D). OGL_legacy_shader_init creates both modules and, for every object, builds its variants for
// every render pass of the object's offscreen categories, so they exist before first use.
#include <cstdint>

#include "core/OGL/OGL_frame.h"
#include "core/OGL/OGL_offscreen.h"
#include "core/gfx/gfx_pipeline_desc.h"

class gfx_shader_module;
struct gfx_descriptor_set_pipeline_layout_desc;
struct gfx_shader_specialization_info;
class UTL_continuation_group;

// 0 no blending (al_none), 1 blending with the current blend function (al_blend), 2 alpha
// test, 3 blending and alpha test, 4/5/6 blending with the fixed modes
// constant_color_nightvision, replace_alpha and add. The first two are the blit's modes.
typedef uint32_t ogl_al_mode;
constexpr ogl_al_mode al_test = 2;
constexpr ogl_al_mode al_blend_test = 3;
constexpr ogl_al_mode al_nightvision = 4;
constexpr ogl_al_mode al_replace_alpha = 5;
constexpr ogl_al_mode al_add = 6;

// 0 points; 1 lines and line strips; 2 triangles and strips; 3 lines and triangles.
enum ogl_primitive_set : uint32_t
{
	ogl_prims_points = 0,
	ogl_prims_lines = 1,
	ogl_prims_triangles = 2,
	ogl_prims_lines_and_triangles = 3,
};

// Option values of both modules, in the modules' order.
struct ogl_legacy_options
{
	uint32_t gamma = 1;
	uint32_t photometric = 0;
};
// GAMMA and PHOTOMETRIC_AWARE for a render target's first attachment format.
ogl_legacy_options OGL_legacy_classify_target(uint8_t format);

// What a state object chooses: its variants and the pipeline states they may be built with.
struct OGL_legacy_shader_config
{
	OGL_legacy_shader_config(int texture_units, ogl_al_mode alpha, gfx_depth_mode depth, ogl_primitive_set prims,
		OGL_offscreen_category categories);

	// The variant for a target (the points flag included).
	gfx_shader_specialization_info specialization(ogl_legacy_options options) const;
	gfx_graphics_pipeline_allowed_state allowed_state() const;

	uint32_t texture_units;
	ogl_al_mode alpha_mode;
	gfx_depth_mode depth_mode;
	ogl_primitive_set primitive_set;
	OGL_offscreen_category categories;
};

class OGL_legacy_shader_2d : public OGL_legacy_shader_config
{
public:
	OGL_legacy_shader_2d(int texture_units, ogl_al_mode alpha, gfx_depth_mode depth, ogl_primitive_set prims,
		OGL_offscreen_category categories);

	void operator()() const;
	void queue_build(UTL_continuation_group* group) const;

	OGL_legacy_shader_2d* next;
	static OGL_legacy_shader_2d* s_shaders;
};

class OGL_legacy_shader_3d : public OGL_legacy_shader_config
{
public:
	OGL_legacy_shader_3d(int texture_units, ogl_al_mode alpha, gfx_depth_mode depth, ogl_primitive_set prims,
		OGL_offscreen_category categories);

	void operator()() const;
	void queue_build(UTL_continuation_group* group) const;

	OGL_legacy_shader_3d* next;
	static OGL_legacy_shader_3d* s_shaders;
};

extern const OGL_legacy_shader_2d OGL_setstate_2d_points;
extern const OGL_legacy_shader_2d OGL_setstate_2d_multitex;
extern const OGL_legacy_shader_2d OGL_setstate_2d_notex_ztest;
extern const OGL_legacy_shader_2d OGL_setstate_2d_tex_ztest;
extern const OGL_legacy_shader_2d OGL_setstate_2d_notex_noblend;
extern const OGL_legacy_shader_2d OGL_setstate_2d_notex;
extern const OGL_legacy_shader_2d OGL_setstate_2d_tex_noblend;
extern const OGL_legacy_shader_2d OGL_setstate_2d_tex;
extern const OGL_legacy_shader_3d OGL_setstate_3d_points;
extern const OGL_legacy_shader_3d OGL_setstate_3d_tex_depthmasked;
extern const OGL_legacy_shader_3d OGL_setstate_3d_notex_writemask_blend;
extern const OGL_legacy_shader_3d OGL_setstate_3d_notex_writemask_noblend;
extern const OGL_legacy_shader_3d OGL_setstate_3d_notex_ztest;
extern const OGL_legacy_shader_3d OGL_setstate_3d_tex_ztest;
extern const OGL_legacy_shader_3d OGL_setstate_3d_notex_noblend;
extern const OGL_legacy_shader_3d OGL_setstate_3d_notex;
extern const OGL_legacy_shader_3d OGL_setstate_3d_tex;
extern const OGL_legacy_shader_3d OGL_setstate_3d_tex_noblend;

// Creates both modules on the calling thread's device and subscribes every object's builds.
void OGL_legacy_shader_init(UTL_continuation_group* group);
// While set, photometric targets get immediate attribute 12 = (0, 1): colours are not rescaled.
void OGL_legacy_shader_inhibit_photometric(bool inhibit);
// planes: four pointers to (a, b, c, d) in object space of the current modelview, or null to
// turn clipping off. Binds the 2D descriptor set.
void OGL_set_legacy2d_clip_planes(float** planes);
void OGL_bind_legacy2d_descriptor_set();

gfx_shader_module* OGL_legacy_2d_module();
gfx_shader_module* OGL_legacy_3d_module();
// Test access: drops the modules, the clip-plane buffer and descriptor set, the inhibit flag.
void OGL_legacy_shader_reset_for_tests();
