/*
 * Lays children out inside a box by cutting strips off a shrinking cavity, so the order of the
 * children decides the result. Two measuring passes, width first and then height for a given
 * width, produce the minimum sizes. The repack compares those with the real bounds to find spare
 * space, then places each child in turn. All passes size children through the same two helper
 * functions and read their settings from widget properties, so a change to a helper moves both the
 * measured and the placed sizes.
 */
#include "core/GUI/gui_packer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/GUI/gui_plot_resource.h"

namespace {

// Float layout values are summed in single precision and truncated toward zero at every step, so
// that sizes stay the same integers wherever they are computed.
inline int trunc_f(float v) { return (int)v; }

// Edge paddings apply once per side of the box; the gaps apply between neighbouring children.
struct packer_paddings
{
	float left, right, bottom, top, gap_h, gap_v;
};

// Each edge asks for its own property first, then the one for its axis, then the general one, and
// ends at 0. The gaps have no side of their own and start at the axis.
packer_paddings paddings_of(const gui_widget& w)
{
	packer_paddings p;
	p.left = w.get_property_float(gui_padding_left, gui_padding_horizontal, gui_padding_all, 0.0f);
	p.right = w.get_property_float(gui_padding_right, gui_padding_horizontal, gui_padding_all, 0.0f);
	p.bottom = w.get_property_float(gui_padding_bottom, gui_padding_vertical, gui_padding_all, 0.0f);
	p.top = w.get_property_float(gui_padding_top, gui_padding_vertical, gui_padding_all, 0.0f);
	p.gap_h = w.get_property_float(gui_padding_horizontal, gui_padding_all, 0.0f);
	p.gap_v = w.get_property_float(gui_padding_vertical, gui_padding_all, 0.0f);
	return p;
}

// Positions outside left .. fill (background values) take no part in the packing.
inline bool packs(gui_enum_t pos) { return pos >= gui_position_left && pos <= gui_position_fill; }

// The background's lower bound on the minimum width (horizontal) or height; -1 for none.
int bkgnd_bound(const gui_widget& w, bool horizontal)
{
	std::optional<std::string> image = w.get_property_string(gui_bkgnd_image);
	if (!image)
		return -1;
	// A flooded background sets no lower bound on the box, the same as having no image.
	const gui_enum_t mode = w.get_property_enum(gui_bkgnd_mode, gui_bkgnd_stretch_xy);
	if (mode == gui_bkgnd_flood)
		return -1;
	const int size = horizontal ? gui_resource_x(*image, 1, 1, 0) : gui_resource_y(*image, 1, 1, 0);
	// The image counts in full along the axis it is not stretched on: stretch_y keeps the whole
	// width, stretch_x the whole height.
	const bool full = horizontal ? mode == gui_bkgnd_stretch_y : mode == gui_bkgnd_stretch_x;
	// In the other cases about two thirds is enough: an image 90 units wide asks for 61.
	return full ? size : (2 * size) / 3 + 1;
}

} // namespace

gui_packer::gui_packer(const std::string& bkgnd_image, bkgnd_mode_t mode, gui_widget* parent,
	const std::string& name)
	: gui_widget(parent, 0), m_name(name)
{
	if (!bkgnd_image.empty())
		set_property_string(gui_bkgnd_image, bkgnd_image);
	set_property_enum(gui_bkgnd_mode, mode);
}

std::string gui_packer::debug_name() { return "packer " + m_name; }

void gui_packer::set_padding(int horizontal, int vertical)
{
	set_property_float(gui_padding_horizontal, (float)horizontal);
	set_property_float(gui_padding_vertical, (float)vertical);
}

void gui_packer::child_added(gui_widget* child) { child->set_property_enum(gui_pack_position, m_cur_pack_position); }

void gui_packer::draw(OGL_draw_context* ctx, const int* bounds, const int*)
{
	std::optional<std::string> image = get_property_string(gui_bkgnd_image);
	if (!image)
		return;
	gui_plot_bkgnd(ctx, *image, get_property_enum(gui_bkgnd_mode, gui_bkgnd_stretch_xy), bounds[0], bounds[1],
		bounds[2], bounds[3], get_opacity());
}

// Walked backwards: a top or bottom child must fit across the cavity the children packed after
// it leave, while side-by-side children add up.
void gui_packer::minimum_width(int& out)
{
	const packer_paddings p = paddings_of(*this);
	out = 0;
	for (int i = count_children() - 1; i >= 0; --i)
	{
		// Left, right, center and fill children all add their width plus a gap; only top and
		// bottom ones take the maximum.
		gui_widget* child = get_nth_child(i);
		const int cw = gui_width_for_widget(child, 0, 0);
		const gui_enum_t pos = child->get_property_enum(gui_pack_position, gui_position_fill);
		if (pos == gui_position_bottom || pos == gui_position_top)
			out = std::max(out, cw);
		else if (packs(pos))
			out = trunc_f((float)out + ((float)cw + p.gap_h));
	}
	// The loop adds a gap for every side-by-side child, one more than lies between them. Two left
	// children of 40 and 30 with gap 5 and edges of 5 sum to 35, then 80, and end at 80 + 10 - 5 =
	// 85.
	out = trunc_f((float)out + ((p.left + p.right) - p.gap_h));
	const int bound = bkgnd_bound(*this, true);
	if (bound >= 0)
		out = std::max(out, bound);
}

void gui_packer::minimum_height(int width, int& out)
{
	const packer_paddings p = paddings_of(*this);
	const int n = count_children();
	// Two passes are needed because widths depend on the children before and heights on the
	// children after. The forward loop records the width each child would get, and the backward
	// loop asks for heights at those widths.
	std::vector<int> given((size_t)n);
	int avail = width;
	for (int i = 0; i < n; ++i)
	{
		gui_widget* child = get_nth_child(i);
		const gui_enum_t pos = child->get_property_enum(gui_pack_position, gui_position_fill);
		if (pos == gui_position_left || pos == gui_position_right)
		{
			given[i] = gui_width_for_widget(child, 0, 0);
			// A side child narrows only the children added after it: from 200, a left child of 50
			// with gap 5 leaves 145 for a later top child.
			avail = trunc_f((float)avail - ((float)given[i] + p.gap_h));
		}
		else if (pos == gui_position_center)
			given[i] = gui_width_for_widget(child, 0, 0);
		else if (packs(pos))
			given[i] = avail;
		else
			given[i] = 0;
	}
	out = 0;
	for (int i = n - 1; i >= 0; --i)
	{
		gui_widget* child = get_nth_child(i);
		const gui_enum_t pos = child->get_property_enum(gui_pack_position, gui_position_fill);
		if (!packs(pos))
			continue;
		// The width is passed along because a child's height may depend on it.
		const int ch = gui_height_for_widget(child, 0, 0, given[i]);
		// Side children stand beside the rest, so the taller of the two counts; the other
		// positions stack and add up.
		if (pos == gui_position_left || pos == gui_position_right)
			out = std::max(out, ch);
		else
			out = trunc_f((float)out + ((float)ch + p.gap_v));
	}
	// As with the width, one gap too many was added: top children of 20 and 30 with gap 4 and
	// edges of 6 sum to 34, then 58, and end at 58 + 12 - 4 = 66.
	out = trunc_f((float)out + ((p.top + p.bottom) - p.gap_v));
	const int bound = bkgnd_bound(*this, false);
	if (bound >= 0)
		out = trunc_f(std::max((float)out, (float)bound));
}

void gui_packer::repack()
{
	const bool trace = get_property_float(gui_trace_repack, 0.0f) > 0.0f;
	int own[4];
	get_bounds(own);
	if (trace)
	{
		printf("Repack trace for %p (%s)\n", (void*)this, debug_name().c_str());
		printf("  Budget: %d,%d,%d,%d (%d x %d)\n", own[0], own[1], own[2], own[3], own[2] - own[0],
			own[3] - own[1]);
	}
	int mw = 0, mh = 0;
	get_minimum_width(mw);
	// The width must come first, since the height is asked for at that width.
	get_minimum_height(mw, mh);
	// The spare width is what the box has beyond its minimum, never negative: a box 300 wide with
	// a minimum of 220 has 80 to share. It matters only to children with an extra ratio.
	const int sw = std::max(0, own[2] - (own[0] + mw));
	const int sh = std::max(0, own[3] - (own[1] + mh));
	const int n = count_children();
	if (n == 0)
		return;

	const packer_paddings p = paddings_of(*this);
	// The cavity starts as the box less its edge paddings, and the switch below moves its four
	// sides inwards.
	int cl = trunc_f(p.left + (float)own[0]);
	int cb = trunc_f(p.bottom + (float)own[1]);
	int cr = trunc_f((float)own[2] - p.right);
	int ct = trunc_f((float)own[3] - p.top);
	// Taken once, before the cavity shrinks, so size ratios refer to the whole padded box. In a
	// box of 200, two children with ratio 0.5 both ask for 100, whatever their order.
	const int aw = cr - cl, ah = ct - cb;

	for (int i = 0; i < n; ++i)
	{
		gui_widget* child = get_nth_child(i);
		const gui_enum_t pos = child->get_property_enum(gui_pack_position, gui_position_fill);
		if (trace)
			printf("  Child %d: %p (%s), pos=%s\n", i, (void*)child, child->debug_name().c_str(), gui_enum_name(pos));
		const int w = gui_width_for_widget(child, aw, sw);
		int h;
		const gui_enum_t align_h = child->get_property_enum(gui_align_h, gui_position_fill);
		// A child that will span the cavity is measured for height at the cavity's width instead
		// of the width it asked for, so its height matches the width it really gets. An unset
		// horizontal alignment counts as fill.
		if ((pos == gui_position_bottom || pos == gui_position_top || pos == gui_position_fill) &&
			align_h == gui_position_fill)
		{
			const int ew = cr - cl;
			if (trace)
				printf("    Child %s wanted %d but will get %d\n", child->debug_name().c_str(), w, ew);
			h = gui_height_for_widget(child, ah, sh, ew);
			if (trace)
				printf("    Child dimensions: w=%d,effective_w=%d,h=%d\n", w, ew, h);
		}
		else
		{
			h = gui_height_for_widget(child, ah, sh, w);
			if (trace)
				printf("    Child dimensions: w=%d,effective_w=%d,h=%d\n", w, w, h);
		}

		int s[4];
		switch (pos)
		{
		// A side child gets the full height of the cavity, which then loses the child's width and
		// a gap. With cl 10, width 40 and gap 5 the space is 10 to 50 and the next child starts at
		// 55.
		case gui_position_left:
			s[0] = cl;
			s[2] = cl + w;
			cl = trunc_f((float)(cl + w) + p.gap_h);
			s[1] = cb;
			s[3] = ct;
			break;
		case gui_position_right:
			s[2] = cr;
			s[0] = cr - w;
			cr = trunc_f((float)(cr - w) - p.gap_h);
			s[1] = cb;
			s[3] = ct;
			break;
		// Bounds grow upwards, so bottom raises cb and top lowers ct.
		case gui_position_bottom:
			s[1] = cb;
			s[3] = cb + h;
			cb = trunc_f((float)(cb + h) + p.gap_v);
			s[0] = cl;
			s[2] = cr;
			break;
		case gui_position_top:
			s[3] = ct;
			s[1] = ct - h;
			ct = trunc_f((float)(ct - h) - p.gap_v);
			s[0] = cl;
			s[2] = cr;
			break;
		// Centred in what is left at the requested size. The cavity stays as it is, so later
		// children share the same space. The floor keeps rounding in one direction for negative
		// coordinates: -2.5 becomes -3, where truncation alone would give -2.
		case gui_position_center:
			s[0] = trunc_f(std::floor((float)(cr + cl - w) * 0.5f));
			s[1] = trunc_f(std::floor((float)(ct + cb - h) * 0.5f));
			s[2] = s[0] + w;
			s[3] = s[1] + h;
			break;
		// Takes the whole remaining cavity without reducing it, so a child packed after a fill
		// child is laid over it.
		case gui_position_fill:
			s[0] = cl;
			s[1] = cb;
			s[2] = cr;
			s[3] = ct;
			break;
		default:
			// Not a packing side: an empty space at the cavity's corner, as the minimum sizes
			// leave no room for it either.
			s[0] = s[2] = cl;
			s[1] = s[3] = cb;
			break;
		}
		if (trace)
			printf("    Child before clamp and alignment: %d,%d,%d,%d (%d x %d)\n", s[0], s[1], s[2], s[3],
				s[2] - s[0], s[3] - s[1]);
		// Once the children have used up the cavity its sides can cross. The space is then made
		// empty at its left or bottom edge instead of reversed: cl 120 with cr 100 gives 120 to
		// 120.
		s[2] = std::max(s[2], s[0]);
		s[3] = std::max(s[3], s[1]);
		// A child that is not packed skips alignment and margins, which would turn its empty space
		// inside out.
		if (packs(pos))
			gui_compute_child_bounds_for_space(child, w, h, s);
		child->set_bounds(s);
		if (trace)
			printf("    Child set to %d,%d,%d,%d (%d x %d)\n", s[0], s[1], s[2], s[3], s[2] - s[0], s[3] - s[1]);
	}
}

// A fixed width comes before a ratio of avail, and both before the widget's own minimum; only the
// last can grow by a share of extra. A minimum of 40 with extra 80 and an extra ratio of 0.5 gives
// 80. The measuring passes call this with avail and extra 0, so a ratio child then counts as 0
// until its lower limit or margins raise it.
int gui_width_for_widget(gui_widget* widget, int avail, int extra)
{
	int width;
	if (std::optional<float> v = widget->get_property_float(gui_width))
		width = trunc_f(*v);
	else if (std::optional<float> r = widget->get_property_float(gui_width_ratio))
		width = trunc_f((float)avail * *r);
	else
	{
		widget->get_minimum_width(width);
		if (std::optional<float> e = widget->get_property_float(gui_width_extra_ratio))
			width = trunc_f((float)width + (float)extra * *e);
	}
	// The minimum first, so that a maximum below it wins.
	if (std::optional<float> lo = widget->get_property_float(gui_width_min))
		width = std::max(width, trunc_f(*lo));
	if (std::optional<float> hi = widget->get_property_float(gui_width_max))
		width = std::min(width, trunc_f(*hi));
	// Margins are added after the limits, so a maximum of 100 with margins of 5 can still return
	// 110.
	const float ml = widget->get_property_float(gui_margin_left, gui_margin_all, 0.0f);
	const float mr = widget->get_property_float(gui_margin_right, gui_margin_all, 0.0f);
	return trunc_f((float)trunc_f(ml + (float)width) + mr);
}

// Follows the same precedence as the width. The given width is used only when neither a fixed
// height nor a height ratio is set.
int gui_height_for_widget(gui_widget* widget, int avail, int extra, int width)
{
	int height;
	if (std::optional<float> v = widget->get_property_float(gui_height))
		height = trunc_f(*v);
	else if (std::optional<float> r = widget->get_property_float(gui_height_ratio))
		height = trunc_f((float)avail * *r);
	else
	{
		widget->get_minimum_height(width, height);
		if (std::optional<float> e = widget->get_property_float(gui_height_extra_ratio))
			height = trunc_f((float)height + (float)extra * *e);
	}
	if (std::optional<float> lo = widget->get_property_float(gui_height_min))
		height = std::max(height, trunc_f(*lo));
	if (std::optional<float> hi = widget->get_property_float(gui_height_max))
		height = std::min(height, trunc_f(*hi));
	const float mt = widget->get_property_float(gui_margin_top, gui_margin_all, 0.0f);
	const float mb = widget->get_property_float(gui_margin_bottom, gui_margin_all, 0.0f);
	return trunc_f((float)trunc_f(mt + (float)height) + mb);
}

// Works in two steps, alignment and then margins, because the sizes passed in already include the
// margins. Without an alignment, or with fill, the child keeps the whole extent of the space on
// that axis.
void gui_compute_child_bounds_for_space(gui_widget* widget, int width, int height, int* bounds)
{
	int& l = bounds[0];
	int& b = bounds[1];
	int& r = bounds[2];
	int& t = bounds[3];
	if (std::optional<gui_enum_t> a = widget->get_property_enum(gui_align_h))
	{
		if (*a == gui_position_center)
		{
			// Half the slack goes on the left: in 10 to 110 a width of 40 lands at 40 to 80. A
			// child wider than its space has no slack, starts at the left edge and runs past the
			// right one.
			l = (int)((double)l + (double)std::max(0, r - (l + width)) * 0.5);
			r = l + width;
		}
		else if (*a == gui_position_right)
			l = r - width;
		else if (*a == gui_position_left)
			r = l + width;
	}
	if (std::optional<gui_enum_t> a = widget->get_property_enum(gui_align_v))
	{
		if (*a == gui_position_center)
		{
			b = (int)((double)b + (double)std::max(0, t - (b + height)) * 0.5);
			t = b + height;
		}
		else if (*a == gui_position_top)
			b = t - height;
		else if (*a == gui_position_bottom)
			t = b + height;
	}
	l = trunc_f((float)l + widget->get_property_float(gui_margin_left, gui_margin_all, 0.0f));
	b = trunc_f((float)b + widget->get_property_float(gui_margin_bottom, gui_margin_all, 0.0f));
	r = trunc_f((float)r - widget->get_property_float(gui_margin_right, gui_margin_all, 0.0f));
	t = trunc_f((float)t - widget->get_property_float(gui_margin_top, gui_margin_all, 0.0f));
}

void gui_plot_bkgnd(OGL_draw_context* ctx, const std::string& image, bkgnd_mode_t mode, int l, int b, int r, int t,
	float opacity)
{
	if (image.empty())
		return;
	pos_t x_pos, y_pos;
	gui_aspect_control_t aspect = 0;
	// A stretched axis is given 3 and an unstretched one 1; flood and zoom share 4 and differ only
	// in the aspect argument.
	switch (mode)
	{
	case gui_bkgnd_stretch_x: x_pos = 3, y_pos = 1; break;
	case gui_bkgnd_stretch_y: x_pos = 1, y_pos = 3; break;
	case gui_bkgnd_stretch_xy: x_pos = 3, y_pos = 3; break;
	case gui_bkgnd_flood: x_pos = 4, y_pos = 4; break;
	case gui_bkgnd_zoom: x_pos = 4, y_pos = 4, aspect = 2; break;
	default: return;
	}
	gui_plot_resource(ctx, image, l, b, r, t, 0, 0, 1, 1, x_pos, y_pos, aspect, 51, opacity, 0);
}

int gui_resource_x(const std::string& image, int cols, int rows, gui_missing_resource_policy policy)
{
	const res_info_t* r = fetch_resource(image, cols, rows, policy, 0);
	// Pixels divided by the resource's scale: 200 pixels at scale 2 make 100 units.
	return r ? (int)((float)r->width / r->scale) : 0;
}

int gui_resource_y(const std::string& image, int cols, int rows, gui_missing_resource_policy policy)
{
	const res_info_t* r = fetch_resource(image, cols, rows, policy, 0);
	return r ? (int)((float)r->height / r->scale) : 0;
}
