#pragma once
// Each window's frame: acquire its next image, begin its render pass, let the caller draw, end
// the pass and present. Main thread only.
#include <functional>

class skyvane_window;

void wmgr_window_acquire(skyvane_window* window);
// The window must not be null.
void wmgr_window_acquire_and_begin_render(skyvane_window* window);
void wmgr_window_end_render_and_present(skyvane_window* window);
void wmgr_window_present(skyvane_window* window);

// Sees every step ("acquire", "begin", "end", "present") with its window; empty sees none.
void wmgr_set_frame_observer(std::function<void(skyvane_window*, const char* step)> observer);
