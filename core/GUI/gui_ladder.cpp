/*
 * Measures every child, then hands out bounds cut from the ladder's own. The y axis grows upwards,
 * so child 0 is the top one in a vertical ladder and the leftmost in a horizontal one. No size is
 * kept between calls, so a child whose size changes needs another repack. The two minimum queries
 * add up along the axis and take the largest across it; gaps are not counted.
 */
#include "core/GUI/gui_ladder.h"

#include <algorithm>
#include <cmath>

#include <llvm/ADT/SmallVector.h>

void gui_ladder::repack()
{
	const int n = count_children();
	if (n == 0)
		return;
	// Along the axis: heights when vertical, widths otherwise.
	llvm::SmallVector<int, 16> size(n);
	for (int i = 0; i < n; ++i)
	{
		gui_widget* child = get_nth_child(i);
		int mw = 0, mh = 0;
		child->get_minimum_width(mw);
		child->get_minimum_height(mw, mh);
		size[i] = m_vertical ? mh : mw;
	}
	int bb[4];
	get_bounds(bb);
	const int l = bb[0], b = bb[1], r = bb[2], t = bb[3];

	if (m_vertical)
	{
		if (n == 1)
		{
			// A lone child is centred, with any odd pixel below it: height 25 and size 10 give a
			// gap of 7 above and 8 below.
			const int gap = (int)std::floor((float)std::max(0, (t - b) - size[0]) * 0.5f);
			const int top = t - gap;
			get_nth_child(0)->set_bounds(l, top - size[0], r, top);
			return;
		}
		get_nth_child(0)->set_bounds(l, t - size[0], r, t);
		get_nth_child(n - 1)->set_bounds(l, b, r, b + size[n - 1]);
		if (n < 3)
			return;
		int used = size[0] + size[n - 1];
		for (int j = 1; j < n - 1; ++j)
			used += size[j];
		// Integer division leaves the remainder in front of the last child: height 100 with sizes
		// 20, 10, 10, 20 has 40 to spare, so the gaps are 13, 13 and 14. With too little room the
		// gap is 0, not negative.
		const int gap = std::max(0, (t - b) - used) / (n - 1);
		int y = t - size[0];
		for (int j = 1; j < n - 1; ++j)
		{
			get_nth_child(j)->set_bounds(l, y - gap - size[j], r, y - gap);
			y -= gap + size[j];
		}
		return;
	}

	if (n == 1)
	{
		const int gap = (int)std::floor((float)std::max(0, (r - l) - size[0]) * 0.5f);
		const int left = l + gap;
		get_nth_child(0)->set_bounds(left, b, left + size[0], t);
		return;
	}
	get_nth_child(0)->set_bounds(l, b, l + size[0], t);
	get_nth_child(n - 1)->set_bounds(r - size[n - 1], b, r, t);
	if (n < 3)
		return;
	int used = size[0] + size[n - 1];
	for (int j = 1; j < n - 1; ++j)
		used += size[j];
	const int gap = std::max(0, (r - l) - used) / (n - 1);
	int x = l + size[0];
	for (int j = 1; j < n - 1; ++j)
	{
		get_nth_child(j)->set_bounds(x + gap, b, x + gap + size[j], t);
		x += gap + size[j];
	}
}

void gui_ladder::minimum_width(int& out)
{
	out = 0;
	for (int i = 0; i < count_children(); ++i)
	{
		int mw = 0;
		get_nth_child(i)->get_minimum_width(mw);
		out = m_vertical ? std::max(out, mw) : out + mw;
	}
}

void gui_ladder::minimum_height(int width, int& out)
{
	out = 0;
	for (int i = 0; i < count_children(); ++i)
	{
		int mh = 0;
		get_nth_child(i)->get_minimum_height(width, mh);
		out = m_vertical ? out + mh : std::max(out, mh);
	}
}
