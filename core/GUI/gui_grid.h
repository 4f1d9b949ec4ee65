#pragma once
// Children in a fixed number of columns, filled row by row from the top left: each column as wide
// as its widest child, each row as high as its tallest. No gaps, paddings or stretching.
#include "core/GUI/gui_widget.h"

// a / b rounded up, for a >= 0 and b > 0.
inline int divide_up(int a, int b)
{
	const int q = a / b;
	return b * q < a ? q + 1 : q;
}

class gui_grid : public gui_widget
{
public:
	// Fewer than one column counts as one.
	gui_grid(gui_widget* parent, int columns);

	void repack() override;
	void minimum_width(int& out) override;
	// The width asked for does not matter: every column is as wide as its widest child.
	void minimum_height(int width, int& out) override;

	// The largest minimum width among the children of that column; 0 without children.
	int calc_col_width(int column);
	int get_columns() const { return m_columns; }
	int count_rows() const { return divide_up(count_children(), m_columns); }

private:
	int row_height(int row, const int* col_widths);

	int m_columns;
};
