#pragma once
// The main window at the installer's own size for gallery shots and timings: resized through the
// window manager, then one empty frame so that the swapchain follows.
class gfx_logical_device;
class skyvane_window;

namespace skv_test {

// False when the window did not reach the size.
bool gallery_resize_main_window(gfx_logical_device* device, skyvane_window* w, int width, int height);

} // namespace skv_test
