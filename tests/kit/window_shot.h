#pragma once
// A real window's frame through the screenshot capture, read back from its PNG, and the boxes of
// the text-bearing widgets on it, for comparisons with reference pictures that leave glyph pixels
// out (kit/image_compare.h).
#include <functional>
#include <string>
#include <vector>

#include "kit/image_compare.h"
#include "kit/png_pixels.h"

class gui_widget;
class skyvane_window;

namespace skv_test {

// Shoots w's next frame into path, drawing frames with draw until the capture has written it;
// the picture read back (ok false when none came).
ui_test::png_pixels shoot_window(skyvane_window* w, const std::string& path, const std::function<void()>& draw);

// Appends the box of every text, button and edit field under root (not looking inside them) as a
// box of a shot of the window whose global bounds are global: rows counted from the top.
void append_text_boxes(gui_widget* root, const int* global, std::vector<image_compare_options::box>& out);

} // namespace skv_test
