#pragma once
// The GUI on the real main window: the drawing layer with the legacy programs and fonts, the
// texture manager and draw context, a frame through the GUI's per-frame cycle, grabs of what the
// X server shows and XTest pointer steps in global coordinates (y up).
#include <functional>

#include "core/GUI/gui_widget.h"
#include "core/OGL/OGL_draw_context.h"
#include "kit/main_window.h"
#include "kit/window_grab.h"

namespace skv_test {

// A root widget that holds the keyboard focus when nothing else does, as a desktop does.
struct focusable_root : gui_widget
{
	focusable_root() : gui_widget(nullptr, 0) {}
	bool can_take_focus() override { return true; }
};

class gui_window_test : public drawing_window_test
{
protected:
	void SetUp() override;
	void TearDown() override;
	void build_programs(UTL_continuation_group* group) override;
	void release_programs() override;

	// One GUI frame over the window's global bounds; extra draws on top, in the same frame.
	void draw_frame(const std::function<void(OGL_draw_context*)>& extra = {});
	// The new frame as the server shows it: the driver hands images over on a thread of its own,
	// so read until the picture changed from the last grab and holds still.
	void grab();
	// A pixel of the last grab at a global point.
	uint32_t at(int gx, int gy) const { return picture.at(gx - global[0], gy - global[1]); }
	// Pixels of the global box [l, r) x [b, t) within tolerance of colour (or, with near false,
	// beyond it).
	int count_near(int l, int b, int r, int t, uint32_t colour, int tolerance = 12, bool near = true) const;

	// The pointer to a global point; a left click there.
	void move_to(int gx, int gy);
	void click(int gx, int gy);
	// Presses and releases a button (1 left, 4 and 5 the wheel) where the pointer is.
	static void press_button(unsigned button);

	int global[4] = {};
	window_grab picture;
};

// The same with the floating-window manager as the GUI's root, fresh for each test: screens live
// in its windows on the desktop.
class gui_desktop_test : public gui_window_test
{
protected:
	void SetUp() override;
	void TearDown() override;
};

} // namespace skv_test
