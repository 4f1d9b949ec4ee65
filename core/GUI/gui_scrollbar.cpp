/*
 * Draws the two scrollbars and turns presses and drags on the full one into new scroll values.
 * Neither bar stores the scroll position: both ask the provider for page, value and range when
 * they need them. For the full bar get_splits is the geometry shared by drawing, hit testing and
 * dragging. A press in click_down records the part and the position, click_drag continues from
 * there, and click_up or click_cancel ends the press.
 */
#include "core/GUI/gui_scrollbar.h"

#include <algorithm>
#include <cmath>

#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_plot_resource.h"

namespace {

// Cursor shapes by value.
const auto k_mc_default = static_cast<mouse_cursor_type>(0);
const auto k_mc_handle = static_cast<mouse_cursor_type>(19);

// An image's size in points; 0 when it is missing or empty.
void image_points(const std::string& name, int columns, int rows, float& w, float& h)
{
	w = h = 0.0f;
	if (res_info_t* r = fetch_resource(name, columns, rows, 0, 0); r && r->scale > 0)
	{
		w = (float)r->width / r->scale;
		h = (float)r->height / r->scale;
	}
}

// When hi lies below lo, as on a bar too short for its two buttons, the result is lo.
float clampf(float v, float lo, float hi) { return std::max(lo, std::min(v, hi)); }

}  // namespace

gui_scrollbar::gui_scrollbar(int vertical, gui_scrollbar_provider* provider, int axis, gui_widget* parent,
	const gui_theme* theme)
	: gui_widget(parent, 0), m_provider(provider), m_theme(theme), m_axis(axis), m_vertical(vertical)
{
	float tw, th, bw, bh;
	image_points(vertical ? theme->scrollbar_v : theme->scrollbar_h, 1, 1, tw, th);
	image_points(vertical ? theme->scroll_btn_v : theme->scroll_btn_h, 2, 2, bw, bh);
	m_thickness = vertical ? tw : th;
	// The button sheet is two cells long, so one button is half of it: 33.5 points are cut to 33
	// and give 16.5.
	m_button_length = (float)(int)(vertical ? bh : bw) / 2.0f;
	m_image_length = (int)(vertical ? th : tw);
	// An image shorter than three points gives 0, which get_splits must not divide by.
	m_thumb_quantum = m_image_length / 3;
}

// Works in two passes: the first scales page and value to the track to find the thumb's length,
// the second fits that length to the image's tiles and places the thumb by value / range.
bool gui_scrollbar::get_splits(int* splits)
{
	int b[4];
	get_bounds(b);
	const int start = m_vertical ? b[1] : b[0], end = m_vertical ? b[3] : b[2];
	// The outer splits are written before the range is tested because click_down reads them even
	// when the result is false.
	splits[0] = (int)((float)start + m_button_length);
	splits[3] = (int)((float)end - m_button_length);
	const float range = m_provider->get_range(m_axis);
	if (range == 0)
		return false;
	const float page = m_provider->get_page(m_axis), value = m_provider->get_value(m_axis);
	const float total = range + page;
	const float lo = (float)splits[0], hi = (float)splits[3];
	if (total == 0)
		splits[1] = splits[2] = (int)((lo + hi) * 0.5f);
	else
	{
		const float k = (hi - lo) / total;
		splits[1] = (int)clampf(lo + value * k, lo, hi);
		splits[2] = (int)clampf(lo + (value + page) * k, lo, hi);
	}
	// Never shorter than the image, and the image plus whole thirds of it, so the tiles close.
	const int length = splits[2] - splits[1];
	// With a track from 10 to 210, range 300, page 100 and value 150, the first pass gives 85 to
	// 135, a length of 50. A 24 point image has a quantum of 8, so 2 of the 26 extra points are
	// dropped and the thumb is 48 long.
	const int extra = std::max(0, length - m_image_length);
	const int thumb = m_image_length + extra - (m_thumb_quantum > 0 ? extra % m_thumb_quantum : 0);
	// Spreading the value over the free part puts the thumb at the track's start for value 0 and
	// at its end for the full range, whatever the rounding did. In the example 152 points are free
	// and the thumb runs from 86 to 134.
	const int free_travel = splits[3] - (splits[0] + thumb);
	splits[1] = (int)((float)splits[0] + (value / range) * (float)free_travel);
	splits[2] = splits[1] + thumb;
	return true;
}

bool gui_scrollbar::get_thumb_bounds_and_splits(int* thumb, int* splits)
{
	if (!get_splits(splits))
		return false;
	int b[4];
	get_bounds(b);
	if (m_vertical)
	{
		thumb[0] = b[0], thumb[1] = splits[1], thumb[2] = b[2], thumb[3] = splits[2];
	}
	else
	{
		thumb[0] = splits[1], thumb[1] = b[1], thumb[2] = splits[2], thumb[3] = b[3];
	}
	return true;
}

void gui_scrollbar::draw(OGL_draw_context* ctx, const int*, const int*)
{
	int sp[4], thumb[4], b[4];
	if (!get_thumb_bounds_and_splits(thumb, sp))
		return;
	get_bounds(b);
	const float alpha = get_opacity();
	if (m_vertical)
	{
		// The column picks the pressed look and the row picks the end of the bar; the horizontal
		// sheet below swaps the two.
		gui_plot_resource(ctx, m_theme->scroll_btn_v, b[0], b[1], b[2], sp[0], m_active_part == 0 ? 1 : 0, 0, 2, 2, 1, 1,
			0, 51, alpha, 0);
		gui_plot_resource(ctx, m_theme->scrollbar_v, b[0], sp[0], b[2], sp[3], 0, 0, 1, 1, 1, 3, 0, 51, alpha, 0);
		gui_plot_resource(ctx, m_theme->scroll_btn_v, b[0], sp[3], b[2], b[3], m_active_part == 4 ? 1 : 0, 1, 2, 2, 1, 1,
			0, 51, alpha, 0);
		gui_vertical_tile(ctx, m_theme->scrollbar_thumb_v, thumb[0], thumb[1], thumb[2], thumb[3], 0, 0, 1, 1, alpha);
	}
	else
	{
		gui_plot_resource(ctx, m_theme->scroll_btn_h, b[0], b[1], sp[0], b[3], 0, m_active_part == 0 ? 1 : 0, 2, 2, 1, 1,
			0, 51, alpha, 0);
		gui_plot_resource(ctx, m_theme->scrollbar_h, sp[0], b[1], sp[3], b[3], 0, 0, 1, 1, 3, 1, 0, 51, alpha, 0);
		gui_plot_resource(ctx, m_theme->scroll_btn_h, sp[3], b[1], b[2], b[3], 1, m_active_part == 4 ? 1 : 0, 2, 2, 1, 1,
			0, 51, alpha, 0);
		gui_horizontal_tile(ctx, m_theme->scrollbar_thumb_h, thumb[0], thumb[1], thumb[2], thumb[3], 0, 0, 1, 1, alpha);
	}
}

gui_event_result gui_scrollbar::click_down(float x, float y, int, int)
{
	const float p = m_vertical ? y : x;
	int sp[4];
	const bool any = get_splits(sp);
	m_active_part = 0;
	// Counts the splits the point lies beyond. With splits 10, 86, 134 and 210 a press at 100
	// passes two and lands on part 2, the thumb; a press exactly on a split stays in the part
	// before it.
	if (any)
		for (int i = 0; i < 4 && p > (float)sp[i]; ++i)
			m_active_part = i + 1;
	else
		m_active_part = p > (float)sp[0] ? (p > (float)sp[3] ? 4 : 1) : 0;
	m_last_position = p;
	if (!any)
		return gui_ate_it;  // nothing to scroll
	const float range = m_provider->get_range(m_axis);
	const float page = m_provider->get_page(m_axis), value = m_provider->get_value(m_axis);
	const float step = page * 0.1f;
	float next = value;
	switch (m_active_part)
	{
	case 0: next = value - step; break;
	case 1: next = value - page; break;
	case 3: next = value + page; break;
	case 4: next = value + step; break;
	default: return gui_ate_it;
	}
	m_provider->set_value(m_axis, clampf(next, 0.0f, std::max(range, 0.0f)));
	return gui_ate_it;
}

gui_event_result gui_scrollbar::click_drag(float x, float y, int)
{
	if (m_active_part != 2)
		return gui_ate_it;
	const float p = m_vertical ? y : x;
	const float d = p - m_last_position;
	// Moves on even when the value is held at a limit, so turning back moves the thumb at once.
	m_last_position = p;
	int sp[4];
	if (!get_splits(sp))
		return gui_ate_it;
	// The same length as free_travel in get_splits, so the thumb keeps up with the cursor: with
	// 150 free points and a range of 300, a drag of 15 adds 30.
	const float travel = float((sp[1] - sp[0]) + (sp[3] - sp[2]));
	if (travel > 0)
	{
		const float range = m_provider->get_range(m_axis);
		m_provider->set_value(m_axis, clampf(m_provider->get_value(m_axis) + range * d / travel, 0.0f, range));
	}
	return gui_ate_it;
}

void gui_scrollbar::click_up(float, float, int) { m_active_part = -1; }

void gui_scrollbar::click_cancel(int) { m_active_part = -1; }

// Over a button or the track the cursor keeps its shape, but the event is still eaten.
gui_event_result gui_scrollbar::cursor_adjust(float x, float y, mouse_cursor_type* cursor)
{
	if (!is_hovered())
		return gui_pass_it_up;
	int thumb[4], sp[4];
	if (!get_thumb_bounds_and_splits(thumb, sp))
		*cursor = k_mc_default;
	else if ((int)x >= thumb[0] && (int)x <= thumb[2] && (int)y >= thumb[1] && (int)y <= thumb[3])
		*cursor = k_mc_handle;
	return gui_ate_it;
}

void gui_scrollbar::minimum_width(int& out) { out = m_vertical ? (int)m_thickness : 40; }

void gui_scrollbar::minimum_height(int, int& out) { out = m_vertical ? 40 : (int)m_thickness; }

// ---- simple scrollbar ----

gui_simple_scrollbar::gui_simple_scrollbar(bool vertical, gui_scrollbar_provider* provider, int axis,
	gui_widget* parent, const gui_theme* theme)
	: gui_widget(parent, 0), m_provider(provider), m_theme(theme), m_vertical(vertical), m_axis(axis)
{
}

// The thumb has no shortest length and does not snap to tiles: on a track from 0 to 200, range
// 300, page 100 and value 150 give 75 to 125.
void gui_simple_scrollbar::draw(OGL_draw_context* ctx, const int*, const int*)
{
	const float range = m_provider->get_range(m_axis);
	if (range == 0)
		return;
	int b[4];
	get_bounds(b);
	const float page = m_provider->get_page(m_axis), value = m_provider->get_value(m_axis);
	const float lo = (float)(m_vertical ? b[1] : b[0]), hi = (float)(m_vertical ? b[3] : b[2]);
	const float total = range + page;
	int t0, t1;
	if (total == 0)
		t0 = t1 = (int)((lo + hi) * 0.5f);
	else
	{
		const float k = (hi - lo) / total;
		t0 = (int)clampf(lo + value * k, lo, hi);
		t1 = (int)clampf(lo + (value + page) * k, lo, hi);
	}
	const pos_t xp = m_vertical ? 1 : 3, yp = m_vertical ? 3 : 1;
	const char* track = m_vertical ? m_theme->scrollbar_v : m_theme->scrollbar_h;
	const char* thumb = m_vertical ? m_theme->scrollbar_thumb_v : m_theme->scrollbar_thumb_h;
	gui_plot_resource(ctx, track, b[0], b[1], b[2], b[3], 0, 0, 1, 1, xp, yp, 0, 51, 0.7f, 0);
	if (m_vertical)
		gui_plot_resource(ctx, thumb, b[0], t0, b[2], t1, 0, 0, 1, 1, xp, yp, 0, 51, 1.0f, 0);
	else
		gui_plot_resource(ctx, thumb, t0, b[1], t1, b[3], 0, 0, 1, 1, xp, yp, 0, 51, 1.0f, 0);
}

void gui_simple_scrollbar::minimum_width(int& out)
{
	float w, h;
	image_points(m_theme->scrollbar_v, 1, 1, w, h);
	out = m_vertical ? (int)w : 40;
}

void gui_simple_scrollbar::minimum_height(int, int& out)
{
	float w, h;
	image_points(m_theme->scrollbar_h, 1, 1, w, h);
	out = m_vertical ? 40 : (int)h;
}
