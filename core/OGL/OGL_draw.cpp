/*
 * Draws simple 2D shapes and a blurred shadow through immediate mode. Each PNL_ shape reads the
 * window offset, sets the 2D state and colour, then emits its vertices between OGL_glBegin and
 * OGL_glEnd; PNL_grayrect goes through PNL_fillrect. The shadow takes a longer path: bind the
 * shader, fill a constant block, write it into a descriptor set, then draw a quad. It shares a
 * module and a constant buffer held in file statics, and OGL_drop_shadow_init_shader must have
 * made the module before a shadow appears.
 */
#include "core/OGL/OGL_draw.h"

#include <cmath>
#include <memory>

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_viewport.h"
#include "core/gfx/gfx_shader_module_helpers.h"
#include "core/TEX/tman.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_buffer_streaming.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_descriptor_set.h"
#include "core/gfx/gfx_immediate.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/types/assert.h"
#include "shaders/shadow_rect_digest.h"

namespace {

// Fatal misuse is reported under the unit's name, without the build's path.
const char* const k_src = "core/OGL/OGL_draw";
// The condition's text is passed to the handler, and the do-while lets the macro stand as a single
// statement, even in an unbraced if.
#define PNL_ASSERT(cond) \
	do { if (!(cond)) [[unlikely]] __yq_assert_handler(#cond, k_src, __LINE__); } while (0)

// Null until the shader is initialised and again after a reset; a null module makes
// OGL_drop_shadow return without drawing.
gfx_shader_module* s_drop_shadow_module = nullptr;
// Created by the first shadow drawn, when a device is at hand, and reused by later ones.
std::unique_ptr<gfx_constant_buffer_streaming> s_shadow_constants;

constexpr colr_enum k_black = 75;
// Triangles, cull back faces, blend, no depth, no stencil, filled, colour mask rgba.
constexpr uint64_t k_shadow_pipeline = 0x1E0033;
// Index into the pipeline layout's templates, and so the set that carries the shadow block.
constexpr uint32_t k_shadow_set = 1;

// The shadow's constant block: 32 bytes mapped, 24 written.
struct shadow_block
{
	float left, bottom, right, top;
	float blur;
	float angle;
	float unused[2];
};
// Six floats take 24 bytes and the two unused ones bring the block to 32; changing the fields
// without keeping that size stops the build.
static_assert(sizeof(shadow_block) == 32);

// Source record for the descriptor update template. It borrows the buffer, which
// s_shadow_constants owns.
struct shadow_record
{
	gfx_buffer* u_shadow;
};

// Whole-degree sines and cosines, as the rest of the program tabulates them.
constexpr float k_deg = 0.017453294f;
float deg_sin(int d) { return sinf(float(d) * k_deg); }
float deg_cos(int d) { return cosf(float(d) * k_deg); }

}  // namespace

namespace {

// The panel origin is the window's offset.
struct panel_origin
{
	// The initialisers run at each construction, so a shape picks up the offset in force when it
	// is drawn.
	float x = OGL_window_x_offset();
	float y = OGL_window_y_offset();
};

}  // namespace

void PNL_line(colr_enum c, float alpha, float x1, float y1, float x2, float y2)
{
	const panel_origin o;
	OGL_setstate_2d_notex();
	OGL_Color(c, alpha);
	OGL_glBegin(OGL_LINES);
	OGL_Vertex2f(x1 + o.x + 0.5f, y1 + o.y + 0.5f);
	OGL_Vertex2f(x2 + o.x + 0.5f, y2 + o.y + 0.5f);
	OGL_glEnd();
}

void PNL_framerect(colr_enum c, float alpha, float x, float y, float w, float h)
{
	const panel_origin o;
	OGL_setstate_2d_notex();
	OGL_Color(c, alpha);
	const float X = x + o.x + 0.5f, Y = y + o.y + 0.5f;
	// The loop closes itself, so four corners are enough. With x = 10 and w = 5 the sides run at
	// 10.5 and 15.5, one unit column beyond the last one PNL_fillrect covers for the same
	// arguments.
	OGL_glBegin(OGL_LINE_LOOP);
	OGL_Vertex2f(X, Y);
	OGL_Vertex2f(X, Y + h);
	OGL_Vertex2f(X + w, Y + h);
	OGL_Vertex2f(X + w, Y);
	OGL_glEnd();
}

void PNL_fillrect(colr_enum c, float alpha, float x, float y, float w, float h)
{
	const panel_origin o;
	OGL_setstate_2d_notex();
	OGL_Color(c, alpha);
	// There is no half-unit shift here: a fill covers whole units when its edges lie on their
	// boundaries.
	const float X = x + o.x, Y = y + o.y;
	OGL_glBegin(OGL_QUADS);
	OGL_Vertex2f(X, Y);
	OGL_Vertex2f(X, Y + h);
	OGL_Vertex2f(X + w, Y + h);
	OGL_Vertex2f(X + w, Y);
	OGL_glEnd();
}

void PNL_grayrect(float x1, float y1, float x2, float y2) { PNL_fillrect(k_black, 0.75f, x1, y1, x2 - x1, y2 - y1); }

void PNL_framecircle(colr_enum c, float alpha, float cx, float cy, float r)
{
	const panel_origin o;
	OGL_setstate_2d_notex();
	OGL_Color(c, alpha);
	OGL_glBegin(OGL_LINE_STRIP);
	// 360 is included, so the last vertex falls back on the first and closes the strip. Sine
	// drives x and cosine y, which starts the circle at (cx, cy + r).
	for (int d = 0; d <= 360; d += 5)
		OGL_Vertex2f(cx + o.x + r * deg_sin(d) + 0.5f, cy + o.y + r * deg_cos(d) + 0.5f);
	OGL_glEnd();
}

void PNL_2dquad(int tex, colr_enum c, float alpha, float x1, float y1, float s1, float t1, float x2, float y2, float s2,
	float t2, float x3, float y3, float s3, float t3, float x4, float y4, float s4, float t4, int, ogl_al_mode blend)
{
	const panel_origin o;
	PNL_ASSERT(tex);
	const ogl_al_mode alB = blend;
	PNL_ASSERT(alB == al_none || alB == al_blend);
	if (alB == al_blend)
		OGL_setstate_2d_tex();
	else
		OGL_setstate_2d_tex_noblend();
	if (tex > 0)
		tman.bind_ref(tex, 0);
	OGL_Color(c, alpha);
	OGL_glBegin(OGL_QUADS);
	// A vertex takes the texture coordinate current when it is issued, so each coordinate must
	// precede its vertex. The window offset moves positions only.
	OGL_TexCoord2f(s1, t1);
	OGL_Vertex2f(x1 + o.x, y1 + o.y);
	OGL_TexCoord2f(s2, t2);
	OGL_Vertex2f(x2 + o.x, y2 + o.y);
	OGL_TexCoord2f(s3, t3);
	OGL_Vertex2f(x3 + o.x, y3 + o.y);
	OGL_TexCoord2f(s4, t4);
	OGL_Vertex2f(x4 + o.x, y4 + o.y);
	OGL_glEnd();
}

// ---- drop shadow

void OGL_drop_shadow_init_shader(UTL_continuation_group* group)
{
	gfx_shader_module_desc desc;
	desc.name = "shadow_rect";
	desc.expected_mapping_digest = k_shadow_rect_mapping_digest;
	desc.stages = {1, 2};
	desc.immediate_groups = {{"IMM_GROUP0", {"a_color"}}};
	s_drop_shadow_module = GFX_create_process_shader_module(desc);
	// The module is stored before subscribing, so the callback finds it whenever it is called. The
	// callback tests it again because OGL_draw_reset_for_tests can clear it while the subscription
	// remains.
	OGL_subscribe_to_offscreen_category(1,
		[](OGL_offscreen_category, const OGL_offscreen_pass_list& passes, UTL_continuation_group* g) {
			if (!s_drop_shadow_module)
				return;
			gfx_shader_pipeline_build_info request(nullptr, gfx_shader_pipeline_pass_list(passes.begin(), passes.end()),
				{gfx_graphics_pipeline_desc(k_shadow_pipeline)});
			s_drop_shadow_module->build_pipelines(request, UTL_continuation(g));
		},
		"drop shadow", group);
}

void OGL_drop_shadow(float x, float y, float w, float h, float angle, float blur)
{
	if (!s_drop_shadow_module)
		return;
	const gfx_shader_specialization_info info;
	GFX_bind_shader(s_drop_shadow_module->get_shader(info, nullptr), "");

	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	// The quad reaches three blurs beyond the rectangle on each side to leave room for the soft
	// edge: x = 100, w = 50 and blur = 4 give left 88 and right 162. The window offset is not
	// added here.
	const float left = x - 3.0f * blur, bottom = y - 3.0f * blur;
	const float right = x + w + 3.0f * blur, top = y + h + 3.0f * blur;
	if (!s_shadow_constants)
		s_shadow_constants = std::make_unique<gfx_constant_buffer_streaming>(device, gfx_buffer_usage_constant);
	auto* block = static_cast<shadow_block*>(s_shadow_constants->map_internal(sizeof(shadow_block)));
	GFX_ASSERT_MSG(block, "The shadow block could not be mapped");
	// The block receives the widened edges, the same four values the quad uses, and the angle in
	// radians, so 90 degrees becomes about 1.5708. All writes must come before the unmap.
	block->left = left;
	block->bottom = bottom;
	block->right = right;
	block->top = top;
	block->blur = blur;
	block->angle = angle * 0.017453294f;
	s_shadow_constants->unmap();

	const gfx_descriptor_set_pipeline_layout_desc& layout = s_drop_shadow_module->get_pipeline_layout(info, nullptr);
	gfx_command_buffer* cb = device->get_active_command_buffer();
	// The set is written and bound only when the layout has a template for it and a command buffer
	// is active.
	if (gfx_descriptor_set_update_template* update = layout.templates[k_shadow_set].get(); update && cb)
	{
		gfx_descriptor_set_streaming set(cb->get_device() ? cb->get_device() : device, cb->get_queue());
		shadow_record record{s_shadow_constants.get()};
		update->write_descriptor_set(&set, &record);
		set.bind(cb, nullptr);
	}

	// Blending and depth match what k_shadow_pipeline describes; changing one side alone would
	// leave the draw without its prebuilt pipeline.
	GFX_set_blend_enabled(true);
	GFX_set_depth_mode(gfx_depth_none);
	const colr_class::rgb black = colr.get(k_black);
	OGL_Color4f(black.r, black.g, black.b, 0.6f);
	OGL_glBegin(OGL_QUADS);
	// Same corner order as PNL_fillrect. The pipeline culls back faces, so reversing it would make
	// the shadow vanish.
	OGL_Vertex2f(left, bottom);
	OGL_Vertex2f(left, top);
	OGL_Vertex2f(right, top);
	OGL_Vertex2f(right, bottom);
	OGL_glEnd();
}

gfx_shader_module* OGL_drop_shadow_module() { return s_drop_shadow_module; }

void OGL_draw_reset_for_tests()
{
	// The module is released before its pointer is cleared; after that OGL_drop_shadow draws
	// nothing until the shader is initialised again.
	if (s_drop_shadow_module)
		s_drop_shadow_module->release();
	s_drop_shadow_module = nullptr;
	s_shadow_constants.reset();
}
