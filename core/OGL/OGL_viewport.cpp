/*
 * Sets viewports, 2D and sub-viewport projections, scissors and blend modes, keeping the context's
 * record and the GFX device in step. Much of it compares with the recorded state first and skips
 * device calls that would change nothing, so device state changed elsewhere can go unnoticed.
 * Scissor calls in window or model coordinates are converted to pixels and end in
 * OGL_scissors_pix. The projection helpers go through the shared ycam, overwriting its matrices,
 * and then load the result into the transform state.
 */
#include "core/OGL/OGL_viewport.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/OGL/OGL_camera.h"
#include "core/OGL/OGL_context.h"
#include "core/gfx/OGL_matrix.h"
#include "core/gfx/OGL_project.h"
#include "core/OGL/OGL_transform.h"
#include "core/gfx/gfx_immediate.h"
#include "core/types/assert.h"

namespace {

const char* const k_src = "core/OGL/OGL_viewport";

#define OGL_VIEWPORT_CHECK(cond) \
	do { if (!(cond)) [[unlikely]] __yq_assert_handler(#cond, k_src, __LINE__); } while (0)

// Holds pointers that are read anew at each use, so a changed window size is seen without
// installing again, and the values pointed to must outlive their use here. A null pointer reads as
// 0, or as 1 for the pixel multiplier.
OGL_window_metrics s_metrics;

OGL_context* current()
{
	OGL_context* gl = OGL_get_context();
	OGL_VIEWPORT_CHECK(gl);
	return gl;
}

int metric(const int* p) { return p ? *p : 0; }
float metric(const float* p, float fallback = 0.0f) { return p ? *p : fallback; }

// Viewport origin and size as floats, for the projections into window pixels.
void device_viewport(float v[4])
{
	const gfx_viewport& vp = GFX_get_viewport();
	v[0] = float(vp.x);
	v[1] = float(vp.y);
	v[2] = float(vp.width);
	v[3] = float(vp.height);
}

// A negative size would wrap to a huge unsigned extent on the device: it goes out as 0.
uint32_t extent(int v) { return uint32_t(std::max(v, 0)); }

// Mode 8 only exists in the table of the unused slot 1; the device knows modes 0..7.
void issue_blend_mode(gfx_blend_mode mode)
{
	OGL_VIEWPORT_CHECK(uint32_t(mode) <= 7u);
	GFX_set_blend_mode(mode);
}

gfx_blend_mode slot_mode(const OGL_context* gl)
{
	switch (gl->blend_slot)
	{
	case 1:
		return gl->blend_mode_1;
	case 2:
		return gl->blend_mode_2;
	default:
		return gl->blend_mode_0;
	}
}

// The function fills a table of one mode per slot, and the mode of the current slot is then
// issued. Setting the function already in force returns early and sends nothing.
void apply_blend_func(OGL_context* gl, ogl_blend_func f)
{
	if (f == gl->blend_func)
		return;
	gl->blend_func = f;
	if (f == 0)
	{
		gl->blend_mode_1 = gfx_blend_additive;
		gl->blend_mode_0 = gfx_blend_blend;
		gl->blend_mode_2 = gfx_blend_premultiply;
	}
	else if (f == 1)
	{
		gl->blend_mode_1 = gfx_blend_mode(8);
		gl->blend_mode_0 = gfx_blend_premultiply;
		gl->blend_mode_2 = gfx_blend_premultiply;
	}
	issue_blend_mode(slot_mode(gl));
}

// The two corners of the current 2D drawing in window coordinates, then T of the projection
// that maps clip space onto the rectangle they span.
struct sub_viewport
{
	float ax, ay, bx, by;
	double t[16];
};

// Reads the matrices in force at the call, so it must run while the 2D projection is still loaded,
// before load_sub_viewport replaces it.
sub_viewport sub_viewport_frame(float x1, float y1, float x2, float y2)
{
	OGL_context* gl = current();
	const gfx_viewport& vp = GFX_get_viewport();
	const int viewport[4] = {vp.x, vp.y, int(vp.width), int(vp.height)};
	double ax = 0, ay = 0, bx = 0, by = 0, z = 0;
	OGL_project(x1, y1, 0, gl->modelview, gl->projection[0], viewport, &ax, &ay, &z);
	OGL_project(x2, y2, 0, gl->modelview, gl->projection[0], viewport, &bx, &by, &z);
	sub_viewport s{float(ax), float(ay), float(bx), float(by), {}};
	float v[4];
	device_viewport(v);
	// cx and cy are the rectangle's centre in clip units, sx and sy its share of the viewport. In
	// an 800 x 600 viewport at 0, 0 the corners (0, 0) and (400, 300) give a centre of -0.5, -0.5
	// and a scale of 0.5, so clip -1..1 lands on -1..0.
	const float cx = ((s.ax + s.bx) * 0.5f - v[0]) / v[2] * 2.0f - 1.0f;
	const float cy = ((s.ay + s.by) * 0.5f - v[1]) / v[3] * 2.0f - 1.0f;
	const float sx = (s.bx - s.ax) / v[2];
	const float sy = (s.by - s.ay) / v[3];
	setIdentityMatrixd(s.t);
	applyTranslationd(s.t, cx, cy, 0.0);
	applyScaled(s.t, sx, sy, 1.0);
	return s;
}

void load_sub_viewport(const double t[16], const double f[16], float near_z, float far_z)
{
	// t stands on the left, so it moves and shrinks what f has already projected.
	multMatricesd(ycam.projection, t, f);
	glProjLoadMatrixd(ycam.projection);
	// ycam keeps these distances negated: a far_z of 100 is stored as -100.
	ycam.near_z = -near_z;
	ycam.far_z = -far_z;
	ycam.clip_far_z = -far_z;
	ycam.Identity();
	OGL_LoadMatrixd(ycam.camera);
}

}  // namespace

void OGL_install_window_metrics(const OGL_window_metrics& metrics) { s_metrics = metrics; }
float OGL_window_pixel_multiplier() { return metric(s_metrics.pixel_multiplier, 1.0f); }
float OGL_window_x_offset() { return metric(s_metrics.x_offset); }
float OGL_window_y_offset() { return metric(s_metrics.y_offset); }

void OGL_Viewport(int x, int y, int w, int h)
{
	OGL_context* gl = OGL_get_context();
	// Several views or viewports are always replaced, without the comparison below, because one
	// equal rectangle does not show that the whole state is equal. The context may be null here;
	// the device is still set.
	if ((gl && gl->view_count > 1) || GFX_get_viewport_count() >= 2)
	{
		if (gl)
		{
			gl->view_count = 1;
			gl->flags |= OGL_context::k_transform_changed | OGL_context::k_cull_stale;
		}
		GFX_set_viewport(x, y, extent(w), extent(h));
		return;
	}
	const gfx_viewport& vp = GFX_get_viewport();
	if (vp.x == x && vp.y == y && vp.width == extent(w) && vp.height == extent(h))
		return;
	GFX_set_viewport(x, y, extent(w), extent(h));
}

void glMultiViewport(int viewports, int views, const int* rects)
{
	OGL_context* gl = current();
	// Compared before view_count is overwritten, or a changed view count would go unnoticed.
	if (views != gl->view_count || uint32_t(viewports) != GFX_get_viewport_count())
		gl->flags |= OGL_context::k_transform_changed | OGL_context::k_cull_stale;
	gl->view_count = views;
	if (viewports == 1)
	{
		GFX_set_viewport(rects[0], rects[1], extent(rects[2]), extent(rects[3]));
		return;
	}
	// rects holds four ints per viewport: x, y, width, height. A count of 0 or less hands over an
	// empty list.
	std::vector<gfx_viewport> list(size_t(std::max(viewports, 0)));
	for (size_t i = 0; i < list.size(); ++i)
		list[i] = gfx_viewport{rects[4 * i], rects[4 * i + 1], extent(rects[4 * i + 2]), extent(rects[4 * i + 3]),
			0.0f, 1.0f};
	GFX_set_multi_viewport(list);
}

void OGL_load_standard_2d(float left, float right, float bottom, float top)
{
	ycam.SetupOrtho(left, right, bottom, top, -1.0, 1.0);
	glProjLoadMatrixd(ycam.projection);
	ycam.Identity();
	OGL_LoadMatrixd(ycam.camera);
}

void OGL_viewport_standard_2d()
{
	OGL_Viewport(0, 0, metric(s_metrics.width), metric(s_metrics.height));
	OGL_load_standard_2d(metric(s_metrics.left), metric(s_metrics.right), metric(s_metrics.bottom),
		metric(s_metrics.top));
}

void OGL_sub_viewport_3d(float tl, float x1, float tb, float y1, float tr, float x2, float near_z, float tt, float y2,
	float far_z, float zoom)
{
	const sub_viewport s = sub_viewport_frame(x1, y1, x2, y2);
	// Height over width of the rectangle in pixels. The slopes tl, tr, tb and tt become frustum
	// edges through near_z, and k fits the vertical ones to the rectangle: at 800 x 400, k is 0.5,
	// so slopes of -1..1 span 2 units across and 1 unit up, both at 400 pixels per unit. A zoom of
	// 2 halves the opening. The corners must differ in window x and zoom must not be 0.
	const float k = (s.by - s.ay) / (s.bx - s.ax);
	double f[16];
	buildFrustumMatrixd(f, tl * near_z / zoom, tr * near_z / zoom, tb * near_z * k / zoom, tt * near_z * k / zoom,
		near_z, far_z);
	load_sub_viewport(s.t, f, near_z, far_z);
}

// Unlike the perspective form there is no aspect correction: the given edges are stretched onto
// the rectangle as they are.
void OGL_sub_viewport_3d_ortho(float left, float x1, float bottom, float y1, float right, float x2, float near_z,
	float top, float y2, float far_z)
{
	const sub_viewport s = sub_viewport_frame(x1, y1, x2, y2);
	double f[16];
	buildOrthoMatrixd(f, left, right, bottom, top, near_z, far_z);
	load_sub_viewport(s.t, f, near_z, far_z);
}

OGL_save_viewport::OGL_save_viewport() : m_saved(GFX_get_viewport()) {}

OGL_save_viewport::~OGL_save_viewport()
{
	// Going through OGL_Viewport skips the device call when nothing changed, and brings view_count
	// back to 1 if several views were set in between.
	OGL_Viewport(m_saved.x, m_saved.y, int(m_saved.width), int(m_saved.height));
}

void OGL_scissors_pix(float x, float y, float w, float h)
{
	OGL_context* gl = current();
	// Rounds outward so that partly covered pixels stay inside: x = 10.4 and w = 5.2 give 10..16.
	// The record keeps the edges as computed; only the device size is held at 0 or more.
	const int32_t l = int32_t(std::floor(x)), r = int32_t(std::ceil(x + w));
	const int32_t b = int32_t(std::floor(y)), t = int32_t(std::ceil(y + h));
	if (l != gl->scissor_l || b != gl->scissor_b || r != gl->scissor_r || t != gl->scissor_t)
	{
		gl->scissor_l = l;
		gl->scissor_b = b;
		gl->scissor_r = r;
		gl->scissor_t = t;
		GFX_set_scissor(l, b, std::max(r - l, 0), std::max(t - b, 0));
	}
	if (!gl->scissor_on)
	{
		gl->scissor_on = true;
		GFX_set_scissor_enabled(true);
	}
}

void OGL_scissors_win(float x, float y, float w, float h)
{
	const float m = metric(s_metrics.pixel_multiplier, 1.0f);
	const float ox = metric(s_metrics.x_offset), oy = metric(s_metrics.y_offset);
	const float px = (x + ox) * m, py = (y + oy) * m;
	// The size is the distance between the two scaled edges: with offset 10 and multiplier 2, x =
	// 5 and w = 20 run from 30 to 70, so the width is 40.
	OGL_scissors_pix(px, py, (x + ox + w) * m - px, (y + oy + h) * m - py);
}

// Projects two opposite corners at z 0 through the first view's matrices into window pixels. The
// result encloses the rectangle only if the matrices neither rotate nor mirror it.
void xform_aabb(OGL_context* ctx, const float* in, float* out)
{
	float mv[16], proj[16];
	for (int i = 0; i < 16; ++i)
	{
		mv[i] = float(ctx->modelview[i]);
		proj[i] = float(ctx->projection[0][i]);
	}
	float v[4];
	device_viewport(v);
	for (int corner = 0; corner < 2; ++corner)
	{
		const float p[4] = {in[2 * corner], in[2 * corner + 1], 0.0f, 1.0f};
		float e[4], c[4];
		for (int r = 0; r < 4; ++r)
			e[r] = mv[r] * p[0] + mv[4 + r] * p[1] + mv[8 + r] * p[2] + mv[12 + r] * p[3];
		for (int r = 0; r < 4; ++r)
			c[r] = proj[r] * e[0] + proj[4 + r] * e[1] + proj[8 + r] * e[2] + proj[12 + r] * e[3];
		const float X = v[0] + (c[0] / c[3] + 1.0f) * 0.5f * v[2];
		const float Y = v[1] + (c[1] / c[3] + 1.0f) * 0.5f * v[3];
		// Held within the viewport, so a rectangle wholly outside collapses to an empty one on the
		// edge.
		out[2 * corner] = std::clamp(X, v[0], v[0] + v[2]);
		out[2 * corner + 1] = std::clamp(Y, v[1], v[1] + v[3]);
	}
}

void OGL_scissors_mv(float x, float y, float w, float h)
{
	const float in[4] = {x, y, x + w, y + h};
	float out[4];
	xform_aabb(current(), in, out);
	OGL_scissors_pix(out[0], out[1], out[2] - out[0], out[3] - out[1]);
}

void OGL_scissors_end()
{
	OGL_context* gl = current();
	if (!gl->scissor_on)
		return;
	// The recorded edges stay, which lets OGL_scissors_restart switch the same rectangle on again
	// without sending it.
	gl->scissor_on = false;
	GFX_set_scissor_enabled(false);
}

void OGL_scissors_restart()
{
	OGL_context* gl = current();
	if (gl->scissor_on)
		return;
	gl->scissor_on = true;
	GFX_set_scissor_enabled(true);
}

OGL_nest_scissors::OGL_nest_scissors()
{
	const OGL_context* gl = current();
	m_l = gl->scissor_l;
	m_b = gl->scissor_b;
	m_r = gl->scissor_r;
	m_t = gl->scissor_t;
	m_on = gl->scissor_on;
}

// Delegating first matters: the outer state must be recorded before nest overwrites it in the
// context.
OGL_nest_scissors::OGL_nest_scissors(float x, float y, float w, float h) : OGL_nest_scissors()
{
	nest(x, y, x + w, y + h);
}

OGL_nest_scissors::OGL_nest_scissors(float l, float b, float r, float t, use_rect_tag) : OGL_nest_scissors()
{
	nest(l, b, r, t);
}

void OGL_nest_scissors::nest(float x0, float y0, float x1, float y1)
{
	const float in[4] = {x0, y0, x1, y1};
	float out[4];
	xform_aabb(current(), in, out);
	// Intersects with the outer rectangle: 50..200 inside 0..100 becomes 50..100. If the two do
	// not meet, the size turns negative and OGL_scissors_pix sends 0.
	if (m_on)
	{
		out[0] = std::max(out[0], float(m_l));
		out[1] = std::max(out[1], float(m_b));
		out[2] = std::min(out[2], float(m_r));
		out[3] = std::min(out[3], float(m_t));
	}
	OGL_scissors_pix(out[0], out[1], out[2] - out[0], out[3] - out[1]);
}

OGL_nest_scissors::~OGL_nest_scissors()
{
	// Also switches the test back on if it was ended inside the scope. Nested objects must be
	// destroyed in reverse order, or an inner rectangle would be put back last.
	if (m_on)
		OGL_scissors_pix(float(m_l), float(m_b), float(m_r - m_l), float(m_t - m_b));
	else
		OGL_scissors_end();
}

void OGL_set_blend_func(ogl_blend_func f) { apply_blend_func(current(), f); }

void OGL_push_blend_func()
{
	OGL_context* gl = current();
	// Unlike the matrix stacks this one does not assert: a push on a full stack saves nothing, and
	// a pop on an empty one changes nothing.
	if (gl->blend_stack_top >= OGL_context::k_blend_stack_depth)
		return;
	gl->blend_stack[gl->blend_stack_top++] = gl->blend_func;
}

void OGL_pop_blend_func()
{
	OGL_context* gl = current();
	if (gl->blend_stack_top <= 0)
		return;
	apply_blend_func(gl, gl->blend_stack[--gl->blend_stack_top]);
}

void OGL_set_blend_slot(int slot)
{
	OGL_context* gl = current();
	gl->blend_slot = slot;
	// Issued even for an unchanged slot. Values other than 1 and 2 use the mode of slot 0.
	issue_blend_mode(slot_mode(gl));
}
