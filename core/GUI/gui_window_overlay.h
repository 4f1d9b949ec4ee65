#pragma once
// One child centred in the overlay at a percentage of the overlay's size, kept within a minimum
// and a maximum size.
#include <string>

#include "core/GUI/gui_widget.h"

// total × percent / 100, rounded half away from zero, limited to the maximum and then raised to
// the minimum (the minimum wins when the two conflict).
int calculate_size(int total, float percent, int maximum, int minimum);

class gui_window_overlay : public gui_widget
{
public:
	gui_window_overlay(gui_widget* parent, float width_percent, float height_percent, int min_width, int min_height,
		int max_width, int max_height, const std::string& name);

	void repack() override;
	void child_added(gui_widget*) override {}
	// The first child's; 0 without children.
	void minimum_width(int& out) override;
	void minimum_height(int width, int& out) override;

	const std::string& get_name() const { return m_name; }

private:
	float m_width_percent, m_height_percent;
	int m_min_width, m_min_height, m_max_width, m_max_height;
	std::string m_name;
};
