#pragma once
// One line of large centred text over the whole screen, the caption of a scripted step.
#include <string>

#include "core/GUI/gui_widget_controller.h"

class sim_banner_window_controller : public gui_widget_controller
{
public:
	sim_banner_window_controller() : gui_widget_controller("Banner Overlay Window") {}

	// Replaces the widgets with the text, never wrapped.
	void rebuild(const std::string& text);
};
