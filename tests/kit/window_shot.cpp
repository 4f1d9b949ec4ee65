/*
 * Captures a window's frame through the screenshot handler and finds the areas its text covers.
 * The capture needs frames to be drawn, so shoot_window calls draw until no screenshot is pending
 * or 300 frames have passed.
 */
#include "kit/window_shot.h"

#include "core/GUI/gui_basic_button.h"
#include "core/GUI/gui_edit_text.h"
#include "core/GUI/gui_text.h"
#include "core/ui/qtim.h"
#include "core/ui/wmgr_capture.h"

namespace skv_test {

ui_test::png_pixels shoot_window(skyvane_window* w, const std::string& path, const std::function<void()>& draw)
{
	qtim.prime_screenshot_with_name(path, w);
	for (int i = 0; i < 300 && screenshot_handler::s_count.load() > 0; ++i)
		draw();
	const bool written = screenshot_handler::s_count.load() == 0;
	wmgr_halt_all_capture();
	return written ? ui_test::read_png(path) : ui_test::png_pixels{};
}

void append_text_boxes(gui_widget* root, const int* global, std::vector<image_compare_options::box>& out)
{
	if (dynamic_cast<gui_text*>(root) || dynamic_cast<gui_basic_button*>(root) || dynamic_cast<gui_edit_text*>(root))
	{
		// Bounds are left, bottom, right, top with y up. In a window of 0, 0, 800, 600, a widget
		// at 10, 20, 110, 50 becomes the box 10, 550, 110, 580.
		int b[4];
		root->get_bounds(b);
		const int height = global[3] - global[1];
		if (b[2] > b[0] && b[3] > b[1])
			out.push_back({b[0] - global[0], height - (b[3] - global[1]), b[2] - global[0], height - (b[1] - global[1])});
		return;
	}
	for (int i = 0; i < root->count_children(); ++i)
		append_text_boxes(root->get_nth_child(i), global, out);
}

} // namespace skv_test
