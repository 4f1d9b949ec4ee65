/*
 * Shows an image, or one cell of it, whose name and cell are asked from a provider at each
 * measuring and each drawing, so a provider can switch pictures without the widget storing any.
 * Measuring goes through cell_size, which turns the cached record's pixels into interface units;
 * drawing checks the record and leaves the geometry to gui_plot_resource. gui_texture just reports
 * the size of the graphics image it holds.
 */
#include "core/GUI/gui_image.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/GUI/gui_plot_resource.h"
#include "core/GUI/gui_providers.h"
#include "core/gfx/gfx_texture.h"

namespace {
// Missing images are logged by the cache and then measured and drawn as nothing.
constexpr gui_missing_resource_policy k_quiet = 2;
} // namespace

gui_image::gui_image(gui_image_provider* provider, gui_widget* parent, pos_t h_pos, pos_t v_pos,
	gui_aspect_control_t aspect, bool owns_provider, bool clip)
	: gui_image(-1, provider, parent, h_pos, v_pos, aspect, owns_provider, clip)
{
}

gui_image::gui_image(int id, gui_image_provider* provider, gui_widget* parent, pos_t h_pos, pos_t v_pos,
	gui_aspect_control_t aspect, bool owns_provider, bool clip)
	: gui_widget(id, parent, clip ? gui_wf_clips_children : 0), m_h_pos(h_pos), m_v_pos(v_pos), m_aspect(aspect),
	  m_owns_provider(owns_provider), m_provider(provider)
{
}

gui_image::~gui_image()
{
	// With m_owns_provider set, the provider must come from new and be shared with no other owner.
	if (m_owns_provider)
		delete m_provider;
}

void gui_image::set_size_factor(float factor)
{
	m_size_factor = factor;
	inval_repack(gui_repack_min_width | gui_repack_min_height);
}

gui_image::cell_t gui_image::current_cell()
{
	cell_t c;
	// Without a provider the name stays empty, which drawing and measuring take as no image.
	if (!m_provider)
		return c;
	m_provider->get_image(get_id(), c.name);
	m_provider->get_subimage(get_id(), c.x, c.y, c.columns, c.rows);
	// A grid of no cells would divide by zero.
	c.columns = std::max(c.columns, 1);
	c.rows = std::max(c.rows, 1);
	return c;
}

std::string gui_image::debug_name()
{
	return current_cell().name;
}

void gui_image::draw(OGL_draw_context* ctx, const int* bounds, const int*)
{
	const cell_t c = current_cell();
	if (c.name.empty())
		return;
	// Fetched here to stop early without a texture; on a first use this also loads it with this
	// widget's upsizing mode.
	res_info_t* rec = fetch_resource(c.name, c.columns, c.rows, k_quiet, m_upsizing);
	if (!rec || !rec->texture)
		return;
	int b[4];
	if (bounds)
		std::copy(bounds, bounds + 4, b);
	else
		get_bounds(b);
	gui_plot_resource(ctx, c.name, b[0], b[1], b[2], b[3], c.x, c.y, c.columns, c.rows, m_h_pos, m_v_pos, m_aspect,
		51, get_opacity(), 0);
}

bool gui_image::cell_size(float& cw, float& ch)
{
	const cell_t c = current_cell();
	cw = ch = 0;
	if (c.name.empty())
		return false;
	res_info_t* rec = fetch_resource(c.name, c.columns, c.rows, k_quiet, m_upsizing);
	// Written as a negation so that a NaN scale is refused along with zero and negative ones.
	if (!rec || !(rec->scale > 0.0f))
		return false;
	// 202 pixels at scale 2 in 3 columns give 101 / 3 = 33.67 units, which minimum_width rounds to
	// 34.
	cw = std::trunc((float)rec->width / rec->scale) / (float)c.columns;
	ch = std::trunc((float)rec->height / rec->scale) / (float)c.rows;
	return true;
}

void gui_image::minimum_width(int& out)
{
	float cw, ch;
	out = 0;
	// Half of INT_MAX lets two such widths be added without overflow.
	if (cell_size(cw, ch))
		out = gui_clamped_int(std::round(cw) * m_size_factor, 0, INT_MAX / 2);
}

void gui_image::minimum_height(int width, int& out)
{
	float cw, ch;
	out = 0;
	if (!cell_size(cw, ch))
		return;
	// With an aspect to keep, the height follows the width given and not the size factor: a cell
	// of 50 by 20 at width 100 asks for 20 * 100 / 50 = 40.
	if (m_aspect != 0)
		// A cell of no width has no aspect to keep.
		out = cw > 0.0f ? gui_clamped_int(std::trunc(ch) * (float)width / cw, 0, INT_MAX / 2) : 0;
	else
		out = gui_clamped_int(std::trunc(ch) * m_size_factor, 0, INT_MAX / 2);
}

gui_texture::gui_texture(int id, gui_widget* parent, gfx_object_handle<gfx_bindable_image, false> image)
	: gui_widget(id, parent, gui_wf_clips_children), m_image(std::move(image))
{
}

void gui_texture::minimum_width(int& out)
{
	// An empty handle takes no room; otherwise the size is in the image's own pixels, unscaled.
	out = m_image ? (int)m_image->get_desc().width : 0;
}

void gui_texture::minimum_height(int, int& out)
{
	out = m_image ? (int)m_image->get_desc().height : 0;
}
