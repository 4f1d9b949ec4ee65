#pragma once
// Spreads its children along one axis: the first and last against the two ends, the others with
// equal gaps between all neighbours. Each child gets its minimum size along the axis and the
// ladder's full extent across it.
#include "core/GUI/gui_widget.h"

class gui_ladder : public gui_widget
{
public:
	gui_ladder(gui_widget* parent, bool vertical) : gui_widget(-1, parent, 0), m_vertical(vertical) {}

	void repack() override;
	void minimum_width(int& out) override;
	void minimum_height(int width, int& out) override;

private:
	bool m_vertical;
};
