#pragma once
// One child filling a container through which no click passes: a point inside it reaches nothing
// behind it, even where the child does not cover.
#include "core/GUI/gui_widget.h"

class gui_click_barrier_container : public gui_unary_container
{
public:
	explicit gui_click_barrier_container(gui_widget* parent) : gui_unary_container(parent, gui_wf_click_opaque) {}
	gui_click_barrier_container(int id, gui_widget* parent) : gui_unary_container(id, parent, gui_wf_click_opaque) {}
	std::string debug_name() override { return "gui click barrier container"; }
};
