#pragma once
// The GUI side of the console's UI test commands: searches over the root controller's widget and
// controller trees, presses and releases, and the window facts the checks report.

// Installs the GUI's implementation for the console's UI test commands (once at start-up; again
// is harmless).
void gui_install_ui_test_hooks();
// The console's UI test commands find nothing again (tests).
void gui_remove_ui_test_hooks();
