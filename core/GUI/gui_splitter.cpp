/*
 * Divides an area between two child panes and lets the user move the bar between them. The split
 * is the distance from the area's left or bottom edge to the near edge of the bar; it lives in the
 * provider under the split id, and the widget itself keeps only the drag state and the alternate
 * split for a double click. Writers such as click_drag and swap_split store a value and request a
 * repack, and repack clamps it through sanitize before placing the panes. The bar exists only
 * while both panes are shown, so hit tests, drawing and presses check that first.
 */
#include "core/GUI/gui_splitter.h"

#include <algorithm>
#include <cmath>

#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_images.h"
#include "core/GUI/gui_plot_resource.h"
#include "core/GUI/gui_providers.h"

namespace {

// The bar takes presses this far to either side of it.
constexpr int k_hit_slop = 3;

const auto k_mc_splitter_h = static_cast<mouse_cursor_type>(23);
const auto k_mc_splitter_v = static_cast<mouse_cursor_type>(24);

// The left and bottom edges count as inside, the right and top ones do not, so a point on the
// border of two adjoining areas belongs to just one.
bool inside(const int* b, float x, float y)
{
	return x >= (float)b[0] && x < (float)b[2] && y >= (float)b[1] && y < (float)b[3];
}

} // namespace

gui_splitter_widget::gui_splitter_widget(int orientation, int first_id, int second_id, int split_id,
	gui_widget* parent, const gui_theme* theme, gui_controls_provider* provider)
	: gui_widget(split_id, parent, 0), m_theme(theme), m_orientation(orientation), m_first_id(first_id),
	  m_second_id(second_id), m_split_id(split_id), m_provider(provider)
{
	// The theme is read without a null check and its pointer is kept for draw(), so it must be
	// valid and outlive the widget.
	const char* name = orientation == 0 ? theme->splitter_v : theme->splitter_h;
	// The bar's thickness is the image's size across the bar in UI units: 12 pixels at scale 2
	// give 6. If the image is missing the thickness stays 0.
	if (res_info_t* r = fetch_resource(name, 1, 1, 0, 0); r && r->scale > 0)
		m_thickness = (int)((float)(orientation == 0 ? r->width : r->height) / r->scale);
	if (m_provider)
	{
		// A pane id of 0 means always shown, so there is no control to follow.
		if (first_id)
			m_provider->control_subscribe(first_id, this, 0, 0);
		if (second_id)
			m_provider->control_subscribe(second_id, this, 0, 0);
		m_provider->control_subscribe(split_id, this, 0, 0);
	}
}

void gui_splitter_widget::set_limits(int first_min, int first_max, int second_min, int second_max)
{
	// The limits are only stored; a split that no longer fits is corrected at the next sanitize,
	// for instance during repack.
	m_first_min = first_min;
	m_first_max = first_max;
	m_second_min = second_min;
	m_second_max = second_max;
}

bool gui_splitter_widget::pane_shown(int index, int id)
{
	// The count is checked first, so a pane reported as shown is known to exist and callers may
	// use its child without a null check. A pane with a non-zero id stays hidden when there is no
	// provider.
	if (count_children() <= index)
		return false;
	return id == 0 || (m_provider && m_provider->get_control_value(id) != 0.0f);
}

bool gui_splitter_widget::has_c1() { return pane_shown(0, m_first_id); }
bool gui_splitter_widget::has_c2() { return pane_shown(1, m_second_id); }

int gui_splitter_widget::base() const
{
	int b[4];
	get_bounds(b);
	return m_orientation == 0 ? b[0] : b[1];
}

void gui_splitter_widget::split_limits(float& lo, float& hi) const
{
	int b[4];
	get_bounds(b);
	const int total = m_orientation == 0 ? b[2] - b[0] : b[3] - b[1];
	// In float: limits near int's end must not overflow.
	lo = std::max((float)m_first_min, (float)total - ((float)m_thickness + (float)m_second_max));
	// The far limit leaves room for the bar and the second pane's minimum. With 500 units, a bar
	// of 10, a first minimum of 100 and a second of 150, the split may run from 100 to 340. With
	// only 200 units the upper limit would be 40 and is raised to 100.
	hi = std::min((float)m_first_max, (float)total - ((float)m_thickness + (float)m_second_min));
	// The lower limit wins when the two conflict.
	hi = std::max(hi, lo);
}

// The stored value as it is, truncated. Converting NaN or a value beyond int is undefined: NaN
// reads as the lower limit and larger values stop at int's ends.
int gui_splitter_widget::get_split()
{
	const float v = m_provider ? m_provider->get_control_value(m_split_id) : 0.0f;
	if (std::isnan(v))
	{
		float lo, hi;
		split_limits(lo, hi);
		return (int)lo;
	}
	// The upper bound is the largest float below 2^31; int's own maximum would round up to 2^31 as
	// a float and no longer fit.
	return (int)std::clamp(v, -2147483648.0f, 2147483520.0f);
}

void gui_splitter_widget::sanitize(bool no_repack)
{
	if (!m_provider)
		return;
	float lo, hi;
	split_limits(lo, hi);
	const float v = m_provider->get_control_value(m_split_id);
	const float c = std::isfinite(v) ? std::clamp(v, lo, hi) : lo;
	// A split already within the limits is not written again. NaN compares unequal to everything,
	// so it always gets replaced.
	if (c == v)
		return;
	m_provider->set_control_value(m_split_id, c);
	// repack() passes true because it is about to place the panes with the corrected split anyway.
	if (!no_repack)
		inval_repack(gui_repack_self);
}

void gui_splitter_widget::swap_split()
{
	if (!m_provider)
		return;
	const float current = m_provider->get_control_value(m_split_id);
	// The alternate starts at 0, so the first swap sends the split to 0, which the repack then
	// raises to the lower limit. From 200 with a lower limit of 100, one swap gives 100 and the
	// next brings back 200.
	const float previous = m_alternate;
	m_alternate = current;
	m_provider->set_control_value(m_split_id, previous);
	inval_repack(gui_repack_self);
}

bool gui_splitter_widget::in_hit_zone(float pos)
{
	// Both ends count: a split of 200 with a bar of 6 takes positions from 197 to 209, measured
	// from the base.
	const int start = base() + get_split();
	return pos >= (float)(start - k_hit_slop) && pos <= (float)(start + m_thickness + k_hit_slop);
}

int gui_splitter_widget::get_all_click_eligible_widgets_recursive(float x, float y, int button, int clicks,
	std::vector<gui_widget*>& out)
{
	int b[4];
	get_bounds(b);
	// Presses on the bar never reach the panes.
	if (get_opacity() > 0.0f && inside(b, x, y) && has_c1() && has_c2() &&
		(m_drag || in_hit_zone(m_orientation == 0 ? x : y)))
	{
		// The splitter is added alone and the walk through the children is skipped, so it is the
		// one to receive the press. A running drag keeps this true wherever the pointer is within
		// the area.
		out.push_back(this);
		return 1;
	}
	return gui_widget::get_all_click_eligible_widgets_recursive(x, y, button, clicks, out);
}

gui_widget* gui_splitter_widget::try_cursor_recursive(float x, float y, mouse_cursor_type* cursor)
{
	int b[4];
	get_bounds(b);
	if (inside(b, x, y) && has_c1() && has_c2() && (m_drag || in_hit_zone(m_orientation == 0 ? x : y)))
	{
		*cursor = m_orientation == 0 ? k_mc_splitter_v : k_mc_splitter_h;
		return this;
	}
	return gui_widget::try_cursor_recursive(x, y, cursor);
}

void gui_splitter_widget::draw(OGL_draw_context* ctx, const int*, const int*)
{
	// With a pane hidden there is nothing to divide, so no bar is drawn.
	if (count_children() < 2 || !has_c1() || !has_c2())
		return;
	int b[4];
	get_bounds(b);
	const int s = get_split();
	if (m_orientation == 0)
		gui_plot_resource(ctx, m_theme->splitter_v, b[0] + s, b[1], b[0] + s, b[3], 0, 0, 1, 1, 0, 1, 0, 51, 1.0f, 0);
	else
		gui_plot_resource(ctx, m_theme->splitter_h, b[0], b[1] + s, b[2], b[1] + s, 0, 0, 1, 1, 1, 1, 0, 51, 1.0f, 0);
}

gui_event_result gui_splitter_widget::click_down(float x, float y, int, int clicks)
{
	if (count_children() < 2 || !has_c1() || !has_c2())
		return gui_pass_it_up;
	const float pos = m_orientation == 0 ? x : y;
	// Remembers where on the bar the press landed so that the bar does not jump to the pointer.
	// With the base at 0, a press at 203 on a split of 200 keeps 3, and a drag to 253 then gives
	// 250.
	m_grab = pos - (float)(base() + get_split());
	m_drag = 1;
	if (!in_hit_zone(pos))
	{
		m_drag = 0;
		return gui_pass_it_up;
	}
	if (clicks < 2)
		return gui_ate_it;
	// The drag ends before the swap; otherwise the release that follows would run click_drag and
	// overwrite the swapped split with the pointer's position.
	m_drag = 0;
	swap_split();
	return gui_ate_it;
}

gui_event_result gui_splitter_widget::click_drag(float x, float y, int)
{
	if (!m_drag || !m_provider)
		return gui_ate_it;
	const float pos = m_orientation == 0 ? x : y;
	// The raw position is stored first because sanitize reads the split back from the provider to
	// clamp it.
	m_provider->set_control_value(m_split_id, pos - m_grab - (float)base());
	sanitize(false);
	// Needed even after sanitize, which requests a repack only when it had to correct the value.
	inval_repack(gui_repack_self);
	return gui_ate_it;
}

void gui_splitter_widget::click_up(float x, float y, int button)
{
	// Applies the final pointer position while m_drag is still set; clearing the flag first would
	// turn this call into a no-op.
	click_drag(x, y, button);
	m_drag = 0;
}

// The split keeps the value of the last drag; it is not put back to where the drag began.
void gui_splitter_widget::click_cancel(int) { m_drag = 0; }

void gui_splitter_widget::repack()
{
	// Must come before get_split() below, which does not apply the limits itself.
	sanitize(true);
	const bool c1 = has_c1(), c2 = has_c2();
	int b[4];
	get_bounds(b);
	const int s = get_split();
	const bool h = m_orientation == 0;
	if (c1 && c2)
	{
		if (h)
		{
			get_nth_child(0)->set_bounds(b[0], b[1], b[0] + s, b[3]);
			// The second pane starts behind the bar: from 0 to 500 with a split of 200 and a bar
			// of 10, the panes span 0 to 200 and 210 to 500.
			get_nth_child(1)->set_bounds(b[0] + s + m_thickness, b[1], b[2], b[3]);
		}
		else
		{
			get_nth_child(0)->set_bounds(b[0], b[1], b[2], b[1] + s);
			get_nth_child(1)->set_bounds(b[0], b[1] + s + m_thickness, b[2], b[3]);
		}
	}
	else if (c1)
	{
		// The shown pane takes the whole area, and a hidden second pane is folded to zero size at
		// the far edge so that it keeps no stale bounds.
		get_nth_child(0)->set_bounds(b);
		if (count_children() > 1)
		{
			if (h)
				get_nth_child(1)->set_bounds(b[2], b[1], b[2], b[3]);
			else
				get_nth_child(1)->set_bounds(b[0], b[3], b[2], b[3]);
		}
	}
	else if (c2)
	{
		// A shown second pane implies two children, so the first can be used unchecked; it is
		// folded at the near edge.
		get_nth_child(1)->set_bounds(b);
		if (h)
			get_nth_child(0)->set_bounds(b[0], b[1], b[0], b[3]);
		else
			get_nth_child(0)->set_bounds(b[0], b[1], b[2], b[1]);
	}
}

void gui_splitter_widget::minimum_width(int& out)
{
	const bool c1 = has_c1(), c2 = has_c2();
	int w1 = 0, w2 = 0;
	if (c1)
		get_nth_child(0)->get_minimum_width(w1);
	if (c2)
		get_nth_child(1)->get_minimum_width(w2);
	// Along the split axis the minimums add up, with the bar counted only between two shown panes.
	// Across it the larger one decides.
	if (m_orientation == 0)
		out = w1 + w2 + (c1 && c2 ? m_thickness : 0);
	else
		out = std::max(w1, w2);
}

void gui_splitter_widget::minimum_height(int width, int& out)
{
	const bool c1 = has_c1(), c2 = has_c2();
	int h1 = 0, h2 = 0;
	if (m_orientation != 0)
	{
		if (c1)
			get_nth_child(0)->get_minimum_height(width, h1);
		if (c2)
			get_nth_child(1)->get_minimum_height(width, h2);
		out = h1 + h2 + (c1 && c2 ? m_thickness : 0);
		return;
	}
	// Side by side, a pane's height may depend on its share of the width. At width 500, split 200
	// and bar 10, the panes are measured at 200 and 290; a pane shown alone gets the full width.
	const int s = get_split();
	if (c1)
		get_nth_child(0)->get_minimum_height(c2 ? s : width, h1);
	if (c2)
		get_nth_child(1)->get_minimum_height(c1 ? width - (m_thickness + s) : width, h2);
	out = std::max(h1, h2);
}

void gui_splitter_widget::ReceiveMessage(long, long)
{
	// The same handler serves the split and both visibility controls. Visibility changes the
	// minimum sizes and the split can change the minimum height, so these are refreshed along with
	// the layout.
	inval_repack(gui_repack_self | gui_repack_min_width | gui_repack_min_height);
}
