/*
 * Turns a box and radius into outline points on the stack, then sends them down one of two paths:
 * recorded into a draw context, or drawn at once through g_vbo. Boxes go out as a triangle fan and
 * borders as a line strip, with the same points on either path.
 */
#include "core/OGL/OGL_rounded_box.h"

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_legacy_shader.h"
#include "core/OGL/OGL_sub_vbo.h"
#include "core/TEX/tman.h"

namespace {

void record_shape(OGL_draw_context* dc, const float* xy, int points, gfx_primitive_type p, colr_enum c, float alpha)
{
	dc->set_texture(tman.get_builtin(tman_white));
	dc->set_color(c, alpha);
	float volatile* out = nullptr;
	dc->get_chunk(p, points, &out);
	// Each recorded vertex is four floats, the position and then two zeros; the slots must all be
	// written before end_chunk.
	for (int i = 0; i < points; ++i)
	{
		*out++ = xy[2 * i];
		*out++ = xy[2 * i + 1];
		*out++ = 0.0f;
		*out++ = 0.0f;
	}
	dc->end_chunk(0);
}

void draw_shape_now(const float* xy, int points, gfx_primitive_type p, colr_enum c, float alpha)
{
	OGL_setstate_2d_notex();
	OGL_Color(c, alpha);
	// Two floats a vertex here, unlike the recorded path, so the points are copied as they stand.
	g_vbo.set_format(2, 0, 0, 0, 0);
	float volatile* out = nullptr;
	g_vbo.get_chunk(p, points, &out);
	for (int i = 0; i < 2 * points; ++i)
		*out++ = xy[i];
	g_vbo.end_chunk(0);
	g_vbo.flush();
}

} // namespace

void OGL_draw_rounded_box(OGL_draw_context* dc, const int* box, int r, colr_enum c, float alpha)
{
	float xy[2 * k_ogl_rounded_points];
	// The fan starts from the first outline point and needs no centre, which works because the
	// outline is convex while r is between 0 and half the shorter side.
	OGL_rounded_box_points(box, r, xy);
	record_shape(dc, xy, k_ogl_rounded_points, gfx_prim_triangle_fan, c, alpha);
}

void OGL_draw_rounded_border(OGL_draw_context* dc, const int* box, int r, colr_enum c, float alpha)
{
	// One more point than the box: a line strip doesn't close itself, so the first point is
	// repeated.
	float xy[2 * (k_ogl_rounded_points + 1)];
	OGL_rounded_border_points(box, r, xy);
	record_shape(dc, xy, k_ogl_rounded_points + 1, gfx_prim_line_strip, c, alpha);
}

void OGL_draw_rounded_box(const int* box, int r, colr_enum c, float alpha)
{
	float xy[2 * k_ogl_rounded_points];
	OGL_rounded_box_points(box, r, xy);
	draw_shape_now(xy, k_ogl_rounded_points, gfx_prim_triangle_fan, c, alpha);
}

void OGL_draw_rounded_border(const int* box, int r, colr_enum c, float alpha)
{
	float xy[2 * (k_ogl_rounded_points + 1)];
	OGL_rounded_border_points(box, r, xy);
	draw_shape_now(xy, k_ogl_rounded_points + 1, gfx_prim_line_strip, c, alpha);
}
