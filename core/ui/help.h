#pragma once
// The per-frame help tips and mouse cursor of the GUI: shows the tip of the widget under a
// resting mouse and sets the cursor shape the widget under it asks for.

class help_class
{
public:
	// Run at the end of every GUI frame, also while the GUI's clean-up is suspended. The
	// window-state word is not used.
	void mouse_help_per_wind(int window_state);
};

extern help_class help;
