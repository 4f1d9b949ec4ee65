/*
 * Lays out child widgets in a fixed number of columns from the smallest sizes they report. Column
 * widths are settled first, because a child's height is asked for at the width of its column;
 * repack then hands out rectangles row by row from the top down. No measurement is kept between
 * calls, so a child that changes size is picked up the next time the grid is measured or packed.
 */
#include "core/GUI/gui_grid.h"

#include <algorithm>

#include <llvm/ADT/SmallVector.h>

// The count serves as a divisor and as a loop step, so zero or less must not get through.
gui_grid::gui_grid(gui_widget* parent, int columns) : gui_widget(parent, 0), m_columns(std::max(1, columns))
{
}

int gui_grid::calc_col_width(int column)
{
	int widest = 0;
	// With 3 columns, column 1 visits children 1, 4, 7 and so on.
	for (int k = column; k < count_children(); k += m_columns)
	{
		int w = 0;
		get_nth_child(k)->get_minimum_width(w);
		widest = std::max(widest, w);
	}
	return widest;
}

int gui_grid::row_height(int row, const int* col_widths)
{
	int tallest = 0;
	// The last row may be short: 7 children in 3 columns leave one in row 2.
	const int end = std::min(count_children(), (row + 1) * m_columns);
	for (int k = row * m_columns; k < end; ++k)
	{
		int h = 0;
		get_nth_child(k)->get_minimum_height(col_widths[k % m_columns], h);
		tallest = std::max(tallest, h);
	}
	return tallest;
}

void gui_grid::minimum_width(int& out)
{
	out = 0;
	for (int col = 0; col < m_columns; ++col)
		out += calc_col_width(col);
}

void gui_grid::minimum_height(int, int& out)
{
	llvm::SmallVector<int, 8> widths;
	for (int col = 0; col < m_columns; ++col)
		widths.push_back(calc_col_width(col));
	out = 0;
	for (int row = 0; row < count_rows(); ++row)
		out += row_height(row, widths.data());
}

void gui_grid::repack()
{
	llvm::SmallVector<int, 8> widths;
	for (int col = 0; col < m_columns; ++col)
		widths.push_back(calc_col_width(col));
	int bounds[4];
	get_bounds(bounds);
	// y grows upward, so rows are stacked down from the top edge, each starting at the bottom of
	// the one above.
	int top = bounds[3];
	for (int row = 0; row < count_rows(); ++row)
	{
		const int bottom = top - row_height(row, widths.data());
		int x = bounds[0];
		const int end = std::min(count_children(), (row + 1) * m_columns);
		for (int k = row * m_columns; k < end; ++k)
		{
			const int w = widths[k % m_columns];
			get_nth_child(k)->set_bounds(x, bottom, x + w, top);
			x += w;
		}
		top = bottom;
	}
}
