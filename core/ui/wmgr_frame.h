#pragma once
// Each window's frame: acquire its next image, begin its render pass, let the caller draw, end
// the pass and present. Main thread only.
#include <functional>
#include <utility>

class gfx_framebuffer;
class gfx_render_pass;
class skyvane_window;

// Starts the window's frame on a new command buffer, made the device's active one: the acquire
// record, a framebuffer matching the acquired image, and the window current.
void wmgr_window_acquire(skyvane_window* window);
// The window must not be null.
void wmgr_window_acquire_and_begin_render(skyvane_window* window);
// Ends the window's pass and presents it; only clears the abort when a render was aborted and no
// window is current.
void wmgr_window_end_render_and_present(skyvane_window* window);
// Runs the window's captures, then ends and submits the frame's command buffer with the present
// record. The device presents every window together at the end of the frame.
void wmgr_window_present(skyvane_window* window);
// Ends whatever render is open, so that the next end-and-present does nothing.
void wmgr_window_abort_render();
// The window's framebuffer and its present pass.
std::pair<gfx_framebuffer*, gfx_render_pass*> wmgr_window_get_swapchain_fbo(skyvane_window* window);

// Test access: drops the window passes and empties the offscreen registry.
void wmgr_reset_render_passes_for_tests();

// Sees every step ("acquire", "begin", "end", "present", and "rebuild" of a framebuffer) with its window; empty sees none.
void wmgr_set_frame_observer(std::function<void(skyvane_window*, const char* step)> observer);
