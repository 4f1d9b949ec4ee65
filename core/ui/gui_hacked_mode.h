#pragma once
// Set while a modal frame draws the GUI outside the normal frame: command presses and
// holds, and key commands, are ignored meanwhile.
extern bool running_gui_in_hacked_mode;
