/*
 * Sizes and places children that share one area inside the widget's padding. The minimum is that
 * of the largest child plus padding, not a sum, because the children overlap. repack measures each
 * child again, this time against the real space, and its layout properties then decide where in
 * that space it goes.
 */
#include "core/GUI/gui_layering_widget.h"

#include <algorithm>

#include "core/GUI/gui_packer.h"

namespace {

struct layering_paddings
{
	float left, bottom, right, top;
};

layering_paddings paddings_of(const gui_widget& w)
{
	// Each side names its own property first, then the one for its axis, then the one for all
	// sides, with 0 as the default.
	return {w.get_property_float(gui_padding_left, gui_padding_horizontal, gui_padding_all, 0.0f),
		w.get_property_float(gui_padding_bottom, gui_padding_vertical, gui_padding_all, 0.0f),
		w.get_property_float(gui_padding_right, gui_padding_horizontal, gui_padding_all, 0.0f),
		w.get_property_float(gui_padding_top, gui_padding_vertical, gui_padding_all, 0.0f)};
}

} // namespace

void gui_layering_widget::minimum_width(int& out)
{
	int widest = 0;
	for (int i = 0; i < count_children(); ++i)
		widest = std::max(widest, gui_width_for_widget(get_nth_child(i), 0, 0));
	const layering_paddings p = paddings_of(*this);
	out = (int)((float)widest + p.left + p.right);
}

void gui_layering_widget::minimum_height(int width, int& out)
{
	int tallest = 0;
	for (int i = 0; i < count_children(); ++i)
		tallest = std::max(tallest, gui_height_for_widget(get_nth_child(i), 0, 0, width));
	const layering_paddings p = paddings_of(*this);
	out = (int)((float)tallest + p.bottom + p.top);
}

void gui_layering_widget::repack()
{
	const layering_paddings p = paddings_of(*this);
	int b[4];
	get_bounds(b);
	// Order is left, bottom, right, top: bounds 0, 0, 200, 100 with 10 of padding on every side
	// give 10, 10, 190, 90, so sw is 180 and sh is 80.
	const int space[4] = {(int)((float)b[0] + p.left), (int)((float)b[1] + p.bottom), (int)((float)b[2] - p.right),
		(int)((float)b[3] - p.top)};
	const int sw = space[2] - space[0], sh = space[3] - space[1];
	for (int i = 0; i < count_children(); ++i)
	{
		gui_widget* child = get_nth_child(i);
		const int w = gui_width_for_widget(child, sw, 0);
		const int h = gui_height_for_widget(child, sh, 0, sw);
		// Every child starts again from the full space, as the call below writes its result into
		// this array.
		int bounds[4] = {space[0], space[1], space[2], space[3]};
		gui_compute_child_bounds_for_space(child, w, h, bounds);
		child->set_bounds(bounds);
	}
}
