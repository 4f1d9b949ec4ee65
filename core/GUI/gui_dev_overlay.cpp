/*
 * Walks a widget tree recursively, either to find the widget under a point or to append frame
 * rectangles to a line builder. The frame walk takes each widget's colour and bar width from
 * dbg_frame_style_for() and hands the children a clip narrowed to the widget's own bounds.
 */
#include "core/GUI/gui_dev_overlay.h"

#include <algorithm>

#include "core/GUI/gui_widget.h"

gui_widget* dbg_find_recursive(int x, int y, gui_widget* widget)
{
	int b[4];
	widget->get_bounds(b);
	if (x < b[0] || x > b[2] || y < b[1] || y > b[3])
		return nullptr;
	// Children are asked only once the parent contains the point, so a child's part outside its
	// parent is never hit.
	for (int i = 0; i < widget->count_children(); ++i)
		if (gui_widget* hit = dbg_find_recursive(x, y, widget->get_nth_child(i)))
			return hit;
	return widget;
}

dbg_frame_style dbg_frame_style_for(bool hovered, bool selected, float opacity, int thickness)
{
	// Hover outranks selection, and both ignore thickness, so they stay visible when the caller
	// passes 0.
	if (hovered)
		return {{1, 1, 0, 1}, 4};
	if (selected)
		return opacity > 0.5f ? dbg_frame_style{{0, 1, 0.8f, 1}, 3} : dbg_frame_style{{1, 0, 0, 1}, 3};
	return opacity > 0.5f ? dbg_frame_style{{0, 1, 0, 0.5f}, thickness}
						  : dbg_frame_style{{1, 0, 0, 0.5f}, thickness};
}

namespace {

void dbg_set_colour(OGL_lines<OGL_stream_traits_draw_context>& lines, const float* rgba)
{
	std::copy(rgba, rgba + 4, lines.color);
}

} // namespace

void dbg_draw_frames_recursive(OGL_lines<OGL_stream_traits_draw_context>& lines, gui_widget* widget,
	gui_widget* selected, gui_widget* hovered, int thickness, const int* clip)
{
	int b[4];
	widget->get_bounds(b);
	// A clip of 0..100 and bounds of 80..150 leave 80..100 for the children; the bars themselves
	// use the full bounds.
	const int vis[4] = {std::max(clip[0], b[0]), std::max(clip[1], b[1]), std::min(clip[2], b[2]),
		std::min(clip[3], b[3])};
	const bool is_selected = widget == selected, is_hovered = widget == hovered;
	if ((vis[2] <= vis[0] || vis[3] <= vis[1]) && !is_selected && !is_hovered)
		return;

	const dbg_frame_style style = dbg_frame_style_for(is_hovered, is_selected, widget->get_opacity(), thickness);
	dbg_set_colour(lines, style.rgba);
	const float l = (float)b[0], bo = (float)b[1], r = (float)b[2], t = (float)b[3], w = (float)style.width;
	OGL_rect(lines, l, bo, r, bo + w, 1);
	OGL_rect(lines, l, t - w, r, t, 1);
	// The side bars stop short of the horizontal ones, so half-transparent corners are not blended
	// twice.
	OGL_rect(lines, l, bo + w, l + w, t - w, 1);
	OGL_rect(lines, r - w, bo + w, r, t - w, 1);
	if (is_selected)
	{
		const float tint[4] = {0, 1, 0.8f, 0.1f};
		dbg_set_colour(lines, tint);
		OGL_rect(lines, l, bo, r, t, 1);
	}
	const int n = widget->count_children();
	for (int i = 0; i < n; ++i)
		dbg_draw_frames_recursive(lines, widget->get_nth_child(i), selected, hovered, thickness, vis);
}
