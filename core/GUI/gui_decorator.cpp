/*
 * Draws the backgrounds, frames, clips and effects that surround a widget's own content. Some
 * decorators work in a single pass, while the depth and zoom ones change the drawing state in
 * draw_before and rely on the matching draw_after to undo it. Code that changes graphics state
 * directly or uses g_vbo is bracketed by stop_using_ctx and start_using_ctx, so the shared draw
 * context is not in use meanwhile. Bounds are left, bottom, right, top, with y growing upwards.
 */
#include "core/GUI/gui_decorator.h"

#include <algorithm>
#include <cmath>

#include "core/GUI/gui_bindings.h"
#include "core/GUI/gui_plot_resource.h"
#include "core/GUI/gui_widget.h"
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_draw.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_legacy_shader.h"
#include "core/OGL/OGL_rounded_box.h"
#include "core/OGL/OGL_sub_vbo.h"
#include "core/OGL/OGL_transform.h"
#include "core/TEX/tman.h"
#include "core/gfx/gfx_immediate.h"

namespace {

constexpr gfx_color_mask k_mask_none = 0, k_mask_rgb = 7, k_mask_rgba = 15;

// What a colour provider answers, or the fixed colour; alpha scaled by the opacity.
void pick_colour(gui_color_provider* colors, colr_enum fixed, float fixed_alpha, float opacity, colr_enum& c,
	float& alpha)
{
	if (colors)
	{
		c = colors->get_color();
		// The provider is asked again at each draw, so its colour can change between frames. The
		// product is not clamped: a negative alpha reaches the callers, which take it as a sign to
		// draw nothing.
		alpha = colors->get_alpha() * opacity;
	}
	else
	{
		c = fixed;
		alpha = fixed_alpha * opacity;
	}
}

} // namespace

// ---- base ----

bool gui_decorator::wants_drawn()
{
	return !m_predicate || m_predicate->get_control_value(0) != 0.0f;
}

void gui_decorator::owner_bounds(const int* bounds, int* out) const
{
	if (m_owner)
		m_owner->get_bounds(out);
	else
		std::copy(bounds, bounds + 4, out);
}

// ---- solid background ----

gui_decorator_solid_bkgnd::gui_decorator_solid_bkgnd(gui_widget* owner, colr_enum color, float alpha)
	: gui_decorator(owner), m_alpha(alpha), m_color(color)
{
}

gui_decorator_solid_bkgnd::gui_decorator_solid_bkgnd(gui_widget* owner, gui_color_provider* colors)
	: gui_decorator(owner), m_colors(colors)
{
}

void gui_decorator_solid_bkgnd::draw_before(OGL_draw_context* ctx, float opacity, const int* bounds, const int*)
{
	colr_enum c;
	float alpha;
	pick_colour(m_colors, m_color, m_alpha, opacity, c, alpha);
	// A negative (or NaN) alpha draws nothing; 0 still draws the invisible rectangle.
	if (!(alpha >= 0.0f))
		return;
	ctx->set_color(c, alpha);
	// The white texture is bound so that the rectangle shows the plain colour instead of whichever
	// image was used last.
	ctx->set_texture(tman.get_builtin(tman_white));
	float volatile* v = nullptr;
	ctx->get_chunk(gfx_prim_triangle_strip, 4, &v);
	// The corners zigzag as a strip needs: bounds 10, 20, 110, 70 give (10,20), (10,70), (110,20),
	// (110,70), two triangles that cover the rectangle. Walking round the edge instead would leave
	// part of it uncovered.
	const float xy[8] = {(float)bounds[0], (float)bounds[1], (float)bounds[0], (float)bounds[3], (float)bounds[2],
		(float)bounds[1], (float)bounds[2], (float)bounds[3]};
	// Each vertex takes four floats, so the loop fills 16 for the 4 vertices requested from
	// get_chunk; the two counts must change together.
	for (int i = 0; i < 4; ++i)
	{
		*v++ = xy[2 * i];
		*v++ = xy[2 * i + 1];
		*v++ = 0.0f;
		*v++ = 0.0f;
	}
	ctx->end_chunk(0);
}

// ---- texture background and overlay ----

gui_decorator_tex_bkgnd::gui_decorator_tex_bkgnd(gui_widget* owner, const std::string& image, float alpha,
	pos_t h_pos, pos_t v_pos)
	: gui_decorator(owner), m_image(image), m_alpha(alpha), m_h_pos(h_pos), m_v_pos(v_pos)
{
}

void gui_decorator_tex_bkgnd::plot(OGL_draw_context* ctx, float opacity, const int* bounds)
{
	// An empty image name means no image, and nothing is plotted.
	if (m_image.empty())
		return;
	gui_plot_resource(ctx, m_image, bounds[0], bounds[1], bounds[2], bounds[3], 0, 0, 1, 1, m_h_pos, m_v_pos, 0, 51,
		m_alpha * opacity, 0);
}

void gui_decorator_tex_bkgnd::draw_before(OGL_draw_context* ctx, float opacity, const int* bounds, const int*)
{
	plot(ctx, opacity, bounds);
}

void gui_decorator_tex_overlay::draw_after(OGL_draw_context* ctx, float opacity, const int* bounds, const int*)
{
	plot(ctx, opacity, bounds);
}

// ---- rounded solid background ----

gui_decorator_rounded_solid_bkgnd::gui_decorator_rounded_solid_bkgnd(gui_widget* owner, int radius, colr_enum color,
	float alpha, predicate_binding_provider* predicate)
	: gui_decorator(owner, predicate), m_radius(radius), m_color(color), m_alpha(alpha)
{
}

gui_decorator_rounded_solid_bkgnd::gui_decorator_rounded_solid_bkgnd(gui_widget* owner, int radius,
	gui_color_provider* colors, predicate_binding_provider* predicate)
	: gui_decorator(owner, predicate), m_radius(radius), m_colors(colors)
{
}

void gui_decorator_rounded_solid_bkgnd::draw_before(OGL_draw_context* ctx, float opacity, const int* bounds,
	const int*)
{
	colr_enum c;
	float alpha;
	pick_colour(m_colors, m_color, m_alpha, opacity, c, alpha);
	if (!(alpha >= 0.0f))
		return;
	// Half the smaller side: a larger radius would bend the corners past the box's edges.
	const int limit = std::min(bounds[2] - bounds[0], bounds[3] - bounds[1]) / 2;
	// A box of 100 by 30 has a limit of 15, so a radius of 20 becomes 15. The outer max turns a
	// negative radius, or the negative limit of an inverted box, into square corners.
	const int r = std::max(std::min(m_radius, limit), 0);
	OGL_draw_rounded_box(ctx, bounds, r, c, alpha);
}

// ---- depth frame ----

gui_decorator_depth_frame::gui_decorator_depth_frame(gui_widget* owner, const std::string& depth_image,
	const std::string& overlay_image)
	: gui_decorator(owner), m_depth_image(depth_image), m_overlay_image(overlay_image)
{
}

void gui_decorator_depth_frame::draw_before(OGL_draw_context* ctx, float opacity, const int* bounds, const int*)
{
	int b[4];
	owner_bounds(bounds, b);
	ctx->stop_using_ctx();
	// Alpha is masked out while the frame is plotted, so the destination alpha keeps its value;
	// the full mask must be back before the context is used again.
	GFX_set_color_mask(k_mask_rgb);
	if (!m_depth_image.empty())
		gui_plot_resource_with_depth(m_depth_image, b[0], b[1], b[2], b[3], 1.0f, 0, 0, 1, 1, 3, 3, 0, 51, opacity, 0);
	GFX_set_color_mask(k_mask_rgba);
	ctx->start_using_ctx();
	// Testing stays on for the content that follows and is switched on even without a depth image;
	// draw_after switches it off.
	ctx->set_depth_testing(1);
}

void gui_decorator_depth_frame::draw_after(OGL_draw_context* ctx, float opacity, const int* bounds, const int*)
{
	// This comes before the early return so that testing ends even without an overlay, and before
	// the overlay so that the depth frame does not cut it.
	ctx->set_depth_testing(0);
	if (m_overlay_image.empty())
		return;
	int b[4];
	owner_bounds(bounds, b);
	gui_plot_resource(ctx, m_overlay_image, b[0], b[1], b[2], b[3], 0, 0, 1, 1, 3, 3, 0, 51, opacity, 0);
}

// ---- clipped round rectangle ----

void gui_clipped_corner_fans(const int* bounds, float radius, float* xyz)
{
	// For each corner, xi and yi pick its coordinates out of bounds, and dx and dy point from it
	// into the box. Corner 1 reads bounds[0] and bounds[3], the top left, and goes right (1) and
	// down (-1).
	static const int xi[4] = {0, 0, 2, 2}, yi[4] = {1, 3, 3, 1};
	static const int dx[4] = {1, 1, -1, -1}, dy[4] = {1, -1, -1, 1};
	constexpr float k_deg = 0.017453292f;
	for (int k = 0; k < 4; ++k)
	{
		const float cx = (float)bounds[xi[k]], cy = (float)bounds[yi[k]];
		*xyz++ = cx;
		*xyz++ = cy;
		*xyz++ = 1.0f;
		// Mirroring a corner on one axis reverses its arc, so those two corners run through the
		// angles backwards. All four fans then wind clockwise.
		const bool rising = dx[k] * dy[k] > 0;
		for (int j = 0; j < 10; ++j)
		{
			// Ten points at 10 degree steps cover the quarter circle. For a corner at (0,0) with
			// radius 10, angle 0 gives (0,10), 40 gives about (2.3,3.6) and 90 gives (10,0). The
			// fan fills the area between the corner and that arc.
			const float theta = (float)(10 * (rising ? j : 9 - j)) * k_deg;
			*xyz++ = cx + (1.0f - std::cos(theta)) * (float)dx[k] * radius;
			*xyz++ = cy + (1.0f - std::sin(theta)) * (float)dy[k] * radius;
			*xyz++ = 1.0f;
		}
	}
}

gui_decorator_clipped_roundrect::gui_decorator_clipped_roundrect(gui_widget* owner, float radius)
	: gui_decorator(owner), m_radius(radius)
{
}

void gui_decorator_clipped_roundrect::draw_before(OGL_draw_context* ctx, float, const int* bounds, const int*)
{
	float xyz[4 * 11 * 3];
	gui_clipped_corner_fans(bounds, m_radius, xyz);
	ctx->stop_using_ctx();
	// With every colour channel masked the fans leave no visible trace; only their depth values
	// matter.
	GFX_set_color_mask(k_mask_none);
	OGL_setstate_3d_notex_writemask_noblend();
	g_vbo.set_format(3, 0, 0, 0, 0);
	for (int k = 0; k < 4; ++k)
	{
		float volatile* v = nullptr;
		g_vbo.get_chunk(gfx_prim_triangle_fan, 11, &v);
		// One fan is 11 points of 3 floats, so fan k starts at 33 * k: fan 2 begins at index 66.
		for (int i = 0; i < 33; ++i)
			*v++ = xyz[33 * k + i];
		g_vbo.end_chunk(0);
	}
	// The batched fans have to go out while the colour mask is still off; drawn after the next
	// line, they would paint the corners.
	g_vbo.flush();
	GFX_set_color_mask(k_mask_rgba);
	ctx->start_using_ctx();
	ctx->set_depth_testing(1);
}

void gui_decorator_clipped_roundrect::draw_after(OGL_draw_context* ctx, float, const int*, const int*)
{
	// Without this, whatever is drawn after the widget would be clipped by its corners as well.
	ctx->set_depth_testing(0);
}

// ---- focus ring ----

gui_decorator_focus_ring::gui_decorator_focus_ring(gui_widget* owner, const std::string& image, bool always)
	: gui_decorator(owner), m_image(image), m_always(always)
{
}

gui_decorator_focus_ring::gui_decorator_focus_ring(gui_widget* owner, const std::string& image,
	predicate_binding_provider* predicate)
	: gui_decorator(owner, predicate), m_image(image), m_always(false)
{
}

bool gui_decorator_focus_ring::wants_drawn()
{
	if (m_always)
		return true;
	// A predicate replaces the focus test: at 0 the ring stays hidden even while the owner has the
	// focus. The base rule is not used, as it would draw whenever there is no predicate.
	if (m_predicate)
		return m_predicate->get_control_value(0) != 0.0f;
	return m_owner && m_owner->has_focus();
}

void gui_decorator_focus_ring::set_tex_bounds(int column, int row, int columns, int rows)
{
	// The values 1, 0, 2, 1 select the second of two cells lying side by side.
	m_cell[0] = column;
	m_cell[1] = row;
	m_cell[2] = columns;
	m_cell[3] = rows;
}

void gui_decorator_focus_ring::draw_after(OGL_draw_context* ctx, float, const int* bounds, const int*)
{
	int b[4];
	owner_bounds(bounds, b);
	// Full alpha: the ring does not fade with the widget.
	gui_force_draw_focus(ctx, b, m_image, m_cell, 2);
}

// ---- solid floating window ----

void gui_decorator_solid_floating_window::draw_before(OGL_draw_context* ctx, float, const int* bounds, const int*)
{
	const float w = float(bounds[2] - bounds[0]), h = float(bounds[3] - bounds[1]);
	ctx->stop_using_ctx();
	// For bounds 100, 100, 300, 200 the shadow starts at (90,88) and measures 220 by 107. It
	// reaches 10 past each side and 12 below the panel, and ends 5 short of the top edge.
	OGL_drop_shadow(float(bounds[0] - 10), float(bounds[1] - 12), w + 20.0f, h + 7.0f, 8.0f, 15.0f);
	ctx->start_using_ctx();
	// The panel follows the shadow so that it covers the shadow's middle. It is drawn at full
	// alpha, whatever the widget's opacity.
	OGL_draw_rounded_box(ctx, bounds, 8, 33, 1.0f);
}

// ---- zoom ----

void gui_decorator_zoom::set_zoom(float zoom)
{
	m_zoom = zoom > 0.0f ? zoom : 0.0f;
}

void gui_decorator_zoom::draw_before(OGL_draw_context* ctx, float, const int* bounds, const int*)
{
	ctx->stop_using_ctx();
	OGL_context* state = OGL_get_context();
	// The whole matrix is saved because scaling by a zoom of 0 could not be undone with an
	// inverse. There is room for one matrix, so each draw_before needs its draw_after before the
	// next draw_before.
	std::copy(state->modelview, state->modelview + 16, m_saved);
	// The halves are integer divisions: a span from 10 to 15 has its centre at 12.
	const double cx = bounds[0] + (bounds[2] - bounds[0]) / 2, cy = bounds[1] + (bounds[3] - bounds[1]) / 2;
	// The calls act on a point in reverse order: shift the centre to the origin, scale, shift
	// back. With the centre at 50 and a zoom of 2, x = 60 becomes 10, then 20, then 70, while 50
	// stays put.
	OGL_Translated(cx, cy, 0.0);
	OGL_Scalef(m_zoom, m_zoom, 1.0f);
	OGL_Translated(-cx, -cy, 0.0);
	ctx->start_using_ctx();
}

void gui_decorator_zoom::draw_after(OGL_draw_context* ctx, float, const int*, const int*)
{
	ctx->stop_using_ctx();
	OGL_LoadMatrixd(m_saved);
	ctx->start_using_ctx();
}
