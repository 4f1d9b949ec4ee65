#pragma once
// One line of large centred text over the whole screen, the caption of a scripted step.
#include <functional>
#include <string>

#include "core/CLI/CLI_ui_input.h"
#include "core/GUI/gui_widget_controller.h"

class sim_banner_window_controller : public gui_widget_controller
{
public:
	sim_banner_window_controller() : gui_widget_controller("Banner Overlay Window") {}

	// Replaces the widgets with the text, never wrapped.
	void rebuild(const std::string& text);
};

// The label command's banner: a sim_banner_window_controller in a bare window of the banner
// layer over a whole monitor, removed after its display time.
class sim_banner_display : public CLI_banner_display
{
public:
	std::function<void()> show_banner(const std::string& text, float seconds) override;
};

// Installs the process's banner display for the console's label command.
void sim_banner_install_label_display();
