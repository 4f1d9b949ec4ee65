/*
 * Lays out one child: repack turns each side of the overlay into a child size with calculate_size
 * and centres the result. Only child 0 is looked up, so further children are not placed.
 */
#include "core/GUI/gui_window_overlay.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Half away from zero; NaN counts as 0 and values beyond int stick at the limits.
int round_to_int(double v)
{
	// Tested before the cast, since converting NaN or an out-of-range double to int is undefined.
	if (std::isnan(v))
		return 0;
	v = std::round(v);
	if (v >= 2147483647.0)
		return INT_MAX;
	if (v <= -2147483648.0)
		return INT_MIN;
	return (int)v;
}

} // namespace

int calculate_size(int total, float percent, int maximum, int minimum)
{
	// 50 percent of 801 is 400.5, so 401; a maximum of 300 makes it 300, and a minimum of 350 then
	// makes it 350.
	const int s = round_to_int(float(total) * (percent / 100.0f));
	return std::max(std::min(s, maximum), minimum);
}

gui_window_overlay::gui_window_overlay(gui_widget* parent, float width_percent, float height_percent,
	int min_width, int min_height, int max_width, int max_height, const std::string& name)
	: gui_widget(parent, 0), m_width_percent(width_percent), m_height_percent(height_percent),
	  m_min_width(min_width), m_min_height(min_height), m_max_width(max_width), m_max_height(max_height),
	  m_name(name)
{
}

void gui_window_overlay::minimum_width(int& out)
{
	out = 0;
	if (gui_widget* child = get_nth_child(0))
		child->get_minimum_width(out);
}

void gui_window_overlay::minimum_height(int width, int& out)
{
	out = 0;
	if (gui_widget* child = get_nth_child(0))
		child->get_minimum_height(width, out);
}

void gui_window_overlay::repack()
{
	gui_widget* child = get_nth_child(0);
	if (!child)
		return;
	int b[4];
	get_bounds(b);
	const int W = b[2] - b[0], H = b[3] - b[1];
	const int w = calculate_size(W, m_width_percent, m_max_width, m_min_width);
	const int h = calculate_size(H, m_height_percent, m_max_height, m_min_height);
	// Offsets from the overlay's own corner, so that it centres its child wherever it sits.
	const int ox = b[0] + round_to_int((double(W) - w) * 0.5);
	// A minimum larger than the overlay gives a negative offset: H 100 and h 140 start at -20,
	// overhanging equally on both sides.
	const int oy = b[1] + round_to_int((double(H) - h) * 0.5);
	child->set_bounds(ox, oy, ox + w, oy + h);
}
