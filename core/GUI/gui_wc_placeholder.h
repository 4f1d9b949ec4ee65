#pragma once
// The place where a sub-controller's widget tree is attached. Searches by id stop here: the
// attached widgets are found through their own controller.
#include "core/GUI/gui_widget.h"

class gui_wc_placeholder : public gui_unary_container
{
public:
	gui_wc_placeholder(int id, gui_widget* parent) : gui_unary_container(id, parent, 0) {}

	// Itself when the id is its own; its children are not searched.
	gui_widget* find_by_id(int id) override { return id == get_id() ? this : nullptr; }
	std::string debug_name() override { return "wc placeholder widget"; }
	// Keyboard focus entering the placeholder goes to the attached controller (or the child).
	void child_added(gui_widget* child) override;
};
