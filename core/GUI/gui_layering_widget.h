#pragma once
// Stacks its children in the same area, each placed by its own layout properties. Text is flushed
// after each child so that a child drawn later covers the text of the one before.
#include "core/GUI/gui_widget.h"

class gui_layering_widget : public gui_widget
{
public:
	explicit gui_layering_widget(gui_widget* parent) : gui_widget(parent, gui_wf_flush_per_child) {}

	std::string debug_name() override { return "layering widget"; }
	void repack() override;
	void minimum_width(int& out) override;
	void minimum_height(int width, int& out) override;
};
