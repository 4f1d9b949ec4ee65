// A slider on the real main window (X display, lavapipe device, validation on): XTest presses its
// handle, drags and releases; the dispatcher routes the press to the slider, the value follows
// the pointer with one edit around the drag, and the frame read back from the X server shows the
// handle where a slider set to the same value draws it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/GUI/gui_event_dispatcher.h"
#include "core/GUI/gui_sliders.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/ui/mnw.h"
#include "core/ui/x11_test_util.h"
#include "kit/gui_window.h"
#include "kit/window_pixels.h"

namespace {

// The screen's data: id 1 the dragged slider's value, id 2 the reference's; edits logged.
struct x11_sld_screen : gui_widget_controller
{
	x11_sld_screen() : gui_widget_controller("sliders") {}
	void get_control_limits(int, float& lo, float& hi) override { lo = 0, hi = 100; }
	float get_control_value(int id) override { return id == 1 ? value : reference; }
	void set_control_value(int id, float v) override
	{
		if (id == 1)
			value = v;
		++sets;
	}
	void begin_control_edit(int id) override { log.push_back("begin " + std::to_string(id)); }
	void end_control_edit(int id) override { log.push_back("end " + std::to_string(id)); }

	float value = 20, reference = 20;
	int sets = 0;
	std::vector<std::string> log;
};

class X11SlidersLavapipe : public skv_test::gui_window_test
{
protected:
	// Pixels of two boxes of the same size (given by a) that differ beyond the tolerance; b is a
	// moved by (dx, dy).
	int differing(const int* a, int dx, int dy, int tolerance = 12) const
	{
		int n = 0;
		for (int y = a[1]; y < a[3]; ++y)
			for (int x = a[0]; x < a[2]; ++x)
				n += !skv_test::near_colour(at(x, y), at(x + dx, y + dy), tolerance);
		return n;
	}
};

TEST_F(X11SlidersLavapipe, DraggedHandleCarriesTheValue)
{
	if (!device)
		return;
	ASSERT_GE(width, 640);
	ASSERT_GE(height, 400);
	const int gx = global[0], gy = global[1];

	x11_sld_screen screen_wc;
	auto* desktop = new skv_test::focusable_root;
	screen_wc.set_this_as_my_root_widget(desktop);
	desktop->set_bounds(global);
	auto make = [&](int id, int y) {
		auto* s = new gui_slider(id, &screen_wc, "slider_handle_tight.png", "slider_bg_h.png", "", "slider_fg_h.png",
			"", "", false, 100.0f, 0.5f, false, desktop, false);
		s->set_bounds(gx + 100, gy + y, gx + 300, gy + y + 30);
		return s;
	};
	gui_slider* slider = make(1, 300);
	make(2, 200);  // the reference, 100 points lower
	gui_widget_controller::set_root_controller(&screen_wc, 0);

	move_to(gx + 600, gy + 20);
	ASSERT_TRUE(skv_test::pump_x_until([&] { return mnw.mx >= gx + 590; }));
	draw_frame();
	grab();
	const int whole[4] = {gx + 100, gy + 300, gx + 300, gy + 330};
	// Same value: the two sliders look alike.
	EXPECT_LE(differing(whole, 0, -100), 4);

	// Press on the handle's centre, drag 92 points right in steps, release: value 20 becomes 70.
	int thumb[4];
	slider->get_thumb_bounds(thumb);
	const int cx = (thumb[0] + thumb[2]) / 2, cy = (thumb[1] + thumb[3]) / 2;
	gui_commander* focus_before = gui_commander::get_command_focus();
	ASSERT_NE(focus_before, slider);
	move_to(cx, cy);
	ASSERT_TRUE(skv_test::pump_x_until([&] { return (int)mnw.mx == cx; }));
	skv_test::pointer_button(true);
	ASSERT_TRUE(skv_test::pump_x_until([&] { return slider->is_dragging(); }));
	EXPECT_EQ(gui_commander::get_command_focus(), slider);
	for (int step = 1; step <= 4; ++step)
	{
		move_to(cx + 23 * step, cy + (step % 2));
		ASSERT_TRUE(skv_test::pump_x_until([&] { return (int)mnw.mx == cx + 23 * step; }));
	}
	EXPECT_NEAR(screen_wc.value, 70.0f, 1.0f);
	// While held, the handle sits over the new value.
	int held[4];
	slider->get_thumb_bounds(held);
	EXPECT_NEAR((held[0] + held[2]) / 2, cx + 92, 1);
	skv_test::pointer_button(false);
	ASSERT_TRUE(skv_test::pump_x_until([&] { return !gui_event_dispatcher::button_down[0]; }));
	EXPECT_FALSE(slider->is_dragging());
	EXPECT_EQ(gui_commander::get_command_focus(), focus_before);
	ASSERT_EQ(screen_wc.log, (std::vector<std::string>{"begin 1", "end 1"}));
	EXPECT_GE(screen_wc.sets, 1);

	// On screen the slider now looks like the reference set to the same value, and not like it
	// did before.
	move_to(gx + 600, gy + 20);
	ASSERT_TRUE(skv_test::pump_x_until([&] { return mnw.mx >= gx + 590; }));
	draw_frame();
	grab();
	EXPECT_GT(differing(whole, 0, -100), 20);
	screen_wc.reference = screen_wc.value;
	draw_frame();
	grab();
	EXPECT_LE(differing(whole, 0, -100), 4);
}

} // namespace
