/*
 * Lays out a widget's children as a row from the left or a column from the top, and works out how
 * much room that takes. Each child's ratio is recorded when it is added and normalised in child
 * order whenever shares are needed. Width is measured before height, because a child's height is
 * asked for at the width it will get. Layout takes the paddings off the widget's bounds, computes
 * a rectangle per child from minimum sizes and ratios, and hands out the bounds last.
 */
#include "core/GUI/gui_row_col.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include <llvm/ADT/SmallVector.h>

namespace {

// Toward zero, as every layout step rounds; NaN counts as 0 and values beyond int stick at the
// limits (a tiny ratio can make a quotient huge).
int trunc_to_int(float v)
{
	if (std::isnan(v))
		return 0;
	// 2^31 is exact as a float while INT_MAX is not, and casting anything this large is undefined.
	// -2^31 itself fits an int, hence the strict test below.
	if (v >= 2147483648.0f)
		return INT_MAX;
	if (v < -2147483648.0f)
		return INT_MIN;
	return (int)v;
}

// A quotient stuck at the int limits plus the paddings and gaps: the sum stops at the limits
// instead of wrapping around.
int saturating_sum(int64_t v) { return (int)std::clamp<int64_t>(v, INT_MIN, INT_MAX); }

const char* align_h_name(gui_row_col_align_h_t a)
{
	static const char* const names[] = {"left", "right", "center", "fill"};
	return a >= 0 && a < 4 ? names[a] : "?";
}

const char* align_v_name(gui_row_col_align_v_t a)
{
	static const char* const names[] = {"top", "botom", "center", "fill"};
	return a >= 0 && a < 4 ? names[a] : "?";
}

int min_width_of(gui_widget* w)
{
	int out = 0;
	w->get_minimum_width(out);
	return out;
}

int min_height_of(gui_widget* w, int width)
{
	int out = 0;
	w->get_minimum_height(width, out);
	return out;
}

typedef llvm::SmallVector<float, 16> ratio_list;
// Four ints per child, so 16 children stay in the inline storage, as in ratio_list.
typedef llvm::SmallVector<int, 64> rect_list;

} // namespace

gui_row_col::gui_row_col(gui_widget* parent, gui_orientation_t orientation, fill_t fill,
	gui_row_col_align_h_t align_h, gui_row_col_align_v_t align_v, const std::string& debug_name)
	: gui_widget(parent, 0), m_debug_name(debug_name), m_orientation(orientation), m_align_h(align_h),
	  m_align_v(align_v), m_fill(fill)
{
}

std::string gui_row_col::debug_name()
{
	return std::string(m_orientation == gui_orient_horizontal ? "horizontal" : "vertical") + " linear layout " +
		m_debug_name + " (" + align_h_name(m_align_h) + "/" + align_v_name(m_align_v) + ")";
}

void gui_row_col::child_added(gui_widget* child)
{
	// A later set_fill_ratio leaves this child's entry as it is.
	m_ratios[child] = m_current_ratio;
}

void gui_row_col::child_removed(gui_widget* child)
{
	m_ratios.erase(child);
}

void gui_row_col::set_padding(int p)
{
	m_pad_left = m_pad_bottom = m_pad_right = m_pad_top = m_inner = p;
	mark_minima_stale();
}

void gui_row_col::set_padding(int left, int bottom, int right, int top)
{
	// The gap two padded neighbours would have between them: in a row, left 4 and right 6 give 10.
	const int inner = m_orientation == gui_orient_horizontal ? left + right : bottom + top;
	set_padding(left, bottom, right, top, inner);
}

void gui_row_col::set_padding(int left, int bottom, int right, int top, int inner)
{
	m_pad_left = left;
	m_pad_bottom = bottom;
	m_pad_right = right;
	m_pad_top = top;
	m_inner = inner;
	mark_minima_stale();
}

bool gui_row_col::normalize_ratios(ratio_map& ratios)
{
	float sum = 0.0f;
	for (const auto& [child, ratio] : ratios)
		sum += ratio;
	// Ratios 1 and 3 become 0.25 and 0.75. Ratios that cancel out, such as 1 and -1, count as
	// none.
	for (auto& [child, ratio] : ratios)
		ratio = sum != 0.0f ? ratio / sum : 0.0f;
	return sum != 0.0f;
}

// Summed in child order rather than the map's, so that the float sum does not depend on where
// the children happen to live in memory.
static bool normalized_ratios(const gui_row_col& rc, const gui_row_col::ratio_map& map, ratio_list& out)
{
	const int n = rc.count_children();
	out.assign(n, 0.0f);
	float sum = 0.0f;
	for (int i = 0; i < n; ++i)
	{
		auto it = map.find(rc.get_nth_child(i));
		// A child without an entry keeps the 0 from above and takes no share.
		if (it != map.end())
			out[i] = it->second;
		sum += out[i];
	}
	for (float& r : out)
		r = sum != 0.0f ? r / sum : 0.0f;
	return sum != 0.0f;
}

gui_row_col::content_box gui_row_col::content_of(const int* bounds) const
{
	content_box c;
	c.l = bounds[0] + m_pad_left;
	c.b = bounds[1] + m_pad_bottom;
	// Paddings wider than the bounds give an empty box, not an inverted one: bounds 0 to 10 with 8
	// on both sides give l = r = 8.
	c.r = std::max(c.l, bounds[2] - m_pad_right);
	c.t = std::max(c.b, bounds[3] - m_pad_top);
	return c;
}

void gui_row_col::minimum_width(int& out)
{
	const int n = count_children();
	if (m_orientation != gui_orient_horizontal)
	{
		out = 0;
		for (int i = 0; i < n; ++i)
			out = std::max(out, m_pad_left + min_width_of(get_nth_child(i)) + m_pad_right);
		return;
	}
	if (m_fill == fill_spare)
	{
		out = m_pad_left + m_pad_right;
		for (int i = 0; i < n; ++i)
			out += min_width_of(get_nth_child(i)) + (i > 0 ? m_inner : 0);
		return;
	}
	if (m_fill == fill_whole)
	{
		ratio_list ratios;
		normalized_ratios(*this, m_ratios, ratios);
		// The line must be long enough that every child's share reaches its minimum width.
		int widest = 0;
		// Minimum width 30 at ratio 0.25 needs a line of 120. A child with ratio 0 gets no length
		// however long the line is, so it sets no demand, and skipping it avoids dividing by zero.
		for (int i = 0; i < n; ++i)
			if (ratios[i] != 0.0f)
				widest = std::max(widest, trunc_to_int(ceilf(float(min_width_of(get_nth_child(i))) / ratios[i])));
		// Added in 64 bits because widest may already be INT_MAX.
		out = saturating_sum((int64_t)widest + m_pad_left + m_pad_right + (int64_t)(n - 1) * m_inner);
		return;
	}
	out = 0;
}

void gui_row_col::minimum_height(int width, int& out)
{
	const int n = count_children();
	const int gaps = (n - 1) * m_inner;
	ratio_list ratios;
	normalized_ratios(*this, m_ratios, ratios);
	if (m_orientation != gui_orient_horizontal)
	{
		int acc = 0;
		for (int i = 0; i < n; ++i)
		{
			gui_widget* child = get_nth_child(i);
			// The same choice of width as in repack_col, so the height measured here fits the
			// width the child is given.
			const int child_w = m_align_h == gui_rc_h_fill ? width - m_pad_left - m_pad_right : min_width_of(child);
			const int h = min_height_of(child, child_w);
			// With ratios 0.5 each and heights 20 and 45, fill_whole needs 90 so that the second
			// child's half reaches 45; fill_spare needs just the sum, 65.
			if (m_fill == fill_whole)
			{
				if (ratios[i] != 0.0f)
					acc = std::max(acc, trunc_to_int(ceilf(float(h) / ratios[i])));
			}
			else
				acc += h;
		}
		out = saturating_sum((int64_t)acc + m_pad_top + m_pad_bottom + gaps);
		return;
	}
	int own_min_w = 0;
	get_minimum_width(own_min_w);
	// The own minimum already contains paddings and gaps. At width 200 and own minimum 140, a
	// child of minimum 40 and ratio 0.5 is measured at 40 + 30 = 70.
	const float spare = std::max(0.0f, float(width - own_min_w));
	out = 0;
	for (int i = 0; i < n; ++i)
	{
		gui_widget* child = get_nth_child(i);
		const int child_w = m_fill == fill_whole
			? trunc_to_int(float(width - m_pad_left - m_pad_right - gaps) * ratios[i])
			: trunc_to_int(float(min_width_of(child)) + ratios[i] * spare);
		out = std::max(out, m_pad_bottom + min_height_of(child, child_w) + m_pad_top);
	}
}

void gui_row_col::repack()
{
	const int n = count_children();
	if (n == 0)
		return;
	int bounds[4];
	get_bounds(bounds);
	const content_box c = content_of(bounds);
	ratio_list ratios;
	const bool have_ratios = normalized_ratios(*this, m_ratios, ratios);
	rect_list rects(4 * n);
	if (m_orientation == gui_orient_horizontal)
		repack_row(c, ratios.data(), have_ratios, rects.data());
	else
		repack_col(c, ratios.data(), have_ratios, rects.data());
	// No child is touched until all rectangles are known, so a reaction to new bounds cannot shift
	// a sibling in this pass.
	for (int i = 0; i < n; ++i)
		get_nth_child(i)->set_bounds(&rects[4 * i]);
}

// rects: left, bottom, right, top per child.
void gui_row_col::repack_row(const content_box& c, const float* ratios, bool have_ratios, int* rects)
{
	const int n = count_children();
	int total = (n - 1) * m_inner;
	for (int i = 0; i < n; ++i)
	{
		rects[4 * i + 2] = m_fill == fill_whole ? 0 : min_width_of(get_nth_child(i)); // length for now
		total += rects[4 * i + 2];
	}
	// In fill_whole the lengths are 0, which makes this the whole content length less the gaps. It
	// is negative when the minimum lengths do not fit.
	const int spare = c.r - (c.l + total);
	int remaining = std::max(0, spare);
	int x = c.l;
	// Without ratios every share is 0, so the line moves as one block: length 60 in a content of
	// 100, centred, starts 20 in.
	if (!have_ratios)
	{
		if (m_align_h == gui_rc_right)
			x = c.l + spare;
		else if (m_align_h == gui_rc_h_center)
			x = c.l + spare / 2;
	}
	const float factor = m_align_v == gui_rc_top ? 1.0f : m_align_v == gui_rc_v_center ? 0.5f : 0.0f;
	for (int i = 0; i < n; ++i)
	{
		int* r = rects + 4 * i;
		// A negative spare gives negative shares: ratio children shrink below their minimum.
		const int share = std::min(trunc_to_int(ratios[i] * float(spare)), remaining);
		r[0] = x;
		r[2] = x + r[2] + share;
		// Shares are truncated: 10 over three equal ratios gives 3 each and leaves 1 unused at the
		// end. Capping by what remains keeps the shares from exceeding a positive spare.
		remaining -= share;
		x = r[2] + m_inner;
		if (m_align_v == gui_rc_v_fill)
		{
			r[1] = c.b;
			r[3] = c.t;
		}
		else
		{
			// Asked only now, since the height may depend on the width including the share.
			const int h = min_height_of(get_nth_child(i), r[2] - r[0]);
			// In a content from 10 to 110, a child of height 40 gets its bottom at 70 for top, 40
			// for centre and 10 for bottom.
			r[1] = trunc_to_int(float(c.t - c.b - h) * factor + float(c.b));
			r[3] = r[1] + h;
		}
	}
}

void gui_row_col::repack_col(const content_box& c, const float* ratios, bool have_ratios, int* rects)
{
	const int n = count_children();
	const float factor = m_align_h == gui_rc_right ? 1.0f : m_align_h == gui_rc_h_center ? 0.5f : 0.0f;
	int total = (n - 1) * m_inner;
	for (int i = 0; i < n; ++i)
	{
		gui_widget* child = get_nth_child(i);
		int* r = rects + 4 * i;
		// The horizontal edges come first because the height below is asked for this width.
		if (m_align_h == gui_rc_h_fill)
		{
			r[0] = c.l;
			r[2] = c.r;
		}
		else
		{
			const int w = min_width_of(child);
			r[0] = trunc_to_int(float(c.r - c.l - w) * factor + float(c.l));
			r[2] = r[0] + w;
		}
		r[1] = m_fill == fill_whole ? 0 : min_height_of(child, r[2] - r[0]); // length for now
		total += r[1];
	}
	const int spare = c.t - (c.b + total);
	int remaining = std::max(0, spare);
	int y = c.t;
	if (!have_ratios)
	{
		// y is the first child's top edge, so starting at total above the content's bottom lets
		// the last child end exactly there.
		if (m_align_v == gui_rc_bottom)
			y = c.b + total;
		else if (m_align_v == gui_rc_v_center)
			y = c.t - spare / 2;
	}
	for (int i = 0; i < n; ++i)
	{
		int* r = rects + 4 * i;
		const int share = std::min(trunc_to_int(ratios[i] * float(spare)), remaining);
		r[3] = y;
		// r[1] turns from length into bottom edge: y 100, length 20 and share 5 give 75, and an
		// inner padding of 10 puts the next top at 65.
		r[1] = y - r[1] - share;
		remaining -= share;
		y = r[1] - m_inner;
	}
}
