#pragma once
// The help tip under the mouse, stepped at the end of every GUI frame with the window-state word.
// No help tips are shown yet.
void help_mouse_help_per_wind(int window_state);
