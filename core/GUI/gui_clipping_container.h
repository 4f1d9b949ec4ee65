#pragma once
// One child filling a container that clips its descendants to its bounds.
#include "core/GUI/gui_widget.h"

class gui_clipping_container : public gui_unary_container
{
public:
	explicit gui_clipping_container(gui_widget* parent) : gui_unary_container(parent, gui_wf_clips_children) {}
	gui_clipping_container(int id, gui_widget* parent) : gui_unary_container(id, parent, gui_wf_clips_children) {}
	std::string debug_name() override { return "gui clipping container"; }
};
