#include "core/ui/wmgr_frame.h"

#include "core/ui/wins.h"
#include "core/ui/wmgr.h"

// The window's swapchain image, render pass and present command join these steps with the
// device frame; until then a frame only makes the window current and sizes the UI for it.

namespace {

skyvane_window* s_cur_window = nullptr;
std::function<void(skyvane_window*, const char*)> s_observer;

void observe(skyvane_window* window, const char* step)
{
	if (s_observer)
		s_observer(window, step);
}

}  // namespace

void wmgr_set_frame_observer(std::function<void(skyvane_window*, const char*)> observer)
{
	s_observer = std::move(observer);
}

void wmgr_window_acquire(skyvane_window* window)
{
	observe(window, "acquire");
	int width = 0, height = 0;
	wmgr_window_get_pixel_dimensions(window, width, height);
	wins.win_width = width;
	wins.win_height = height;
	wins.win_left = 0.0f;
	wins.win_bottom = 0.0f;
	const float scale = wins.ui_scale > 0.0f ? wins.ui_scale : 1.0f;
	wins.win_right = (float)width / scale;
	wins.win_top = (float)height / scale;
	s_cur_window = window;
}

void wmgr_window_acquire_and_begin_render(skyvane_window* window)
{
	wmgr_window_acquire(window);
	observe(window, "begin");
}

void wmgr_window_end_render_and_present(skyvane_window* window)
{
	observe(window, "end");
	wmgr_window_present(window);
}

void wmgr_window_present(skyvane_window* window)
{
	observe(window, "present");
	s_cur_window = nullptr;
}
