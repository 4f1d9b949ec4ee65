#pragma once
// What the framework asks of the GUI above it at run time: the root controller that modal loops
// and window states switch, the GUI's part of a modal frame, and the pointer and key input of the
// windows. The GUI installs the implementation as soon as it is linked; the defaults behave as if
// no GUI were there (no root, nothing drawn, no input taken).
#include "core/ui/wins.h"

// The GUI's controller: the framework only hands it back through these hooks.
class gui_widget_controller;

struct MACIBM_gui_hooks
{
	gui_widget_controller* (*get_root)() = [] { return (gui_widget_controller*)nullptr; };
	void (*set_root)(gui_widget_controller* root, gui_tight_loop_state loop) = [](gui_widget_controller*, int) {};
	// The root of the normal state (the floating-window manager).
	gui_widget_controller* (*desktop_root)() = [] { return (gui_widget_controller*)nullptr; };
	// The GUI's frame over the main window's global bounds (left, bottom, right, top), inside the
	// window's render pass.
	void (*draw_frame)(const int* bounds) = [](const int*) {};
	// Timers, deferred work and controller deletion wait while off; the calls nest.
	void (*set_garbage_collection)(bool on) = [](bool) {};
	// Pointer input in global UI units at the UI clock's time. Press and release answer true when
	// no widget took them; a press nobody took gives the keyboard focus to the root widget.
	bool (*mouse_down)(float x, float y, int button, double time) = [](float, float, int, double) { return true; };
	bool (*mouse_up)(float x, float y, int button, double time) = [](float, float, int, double) { return true; };
	// Hover, then a drag of each button.
	void (*mouse_move)(float x, float y, double time) = [](float, float, double) {};
	void (*mouse_wheel)(float x, float y, int clicks) = [](float, float, int) {};
	// Once per main-loop pass: drags at the last position for held buttons that had none.
	void (*send_synthetic_drags)() = [] {};
	// A key for the focus chain; true when a commander took it.
	bool (*key)(int char_code, int virtual_key, int flags) = [](int, int, int) { return false; };
};

// Returns the hooks it replaces.
MACIBM_gui_hooks MACIBM_set_gui_hooks(MACIBM_gui_hooks hooks);
const MACIBM_gui_hooks& MACIBM_gui();

// The root an application state has: the desktop in the normal state, none in any other.
void MACIBM_gui_set_root_for_state(int state, gui_tight_loop_state loop);
