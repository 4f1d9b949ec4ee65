#pragma once
// Each window's frame: acquire its next image, begin its render pass, let the caller draw, end
// the pass and present. Main thread only.
#include <functional>
#include <utility>

#include "core/gfx/gfx_render_pass.h"

class gfx_framebuffer;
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
// Ends whatever render is open (the current window's, then an offscreen target's), so that the
// next end-and-present does nothing.
void wmgr_window_abort_render();
// The window's framebuffer and its present pass; for no window the VR render target and its pass.
std::pair<gfx_framebuffer*, gfx_render_pass*> wmgr_window_get_swapchain_fbo(skyvane_window* window);

// The pass windows and offscreen targets draw in: colour 0 cleared and kept, depth cleared and
// dropped at the end, rows top down as the screen shows them (Y not flipped).
gfx_render_pass_desc wmgr_drawing_pass_desc(gfx_render_surface_format color, gfx_render_surface_format depth);

// Test access: drops the window passes and empties the offscreen registry.
void wmgr_reset_render_passes_for_tests();

// Sees every step ("acquire", "begin", "end", "present", and "rebuild" of a framebuffer) with its window; empty sees none.
void wmgr_set_frame_observer(std::function<void(skyvane_window*, const char* step)> observer);
