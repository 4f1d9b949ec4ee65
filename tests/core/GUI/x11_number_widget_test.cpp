// The number widget on the real main window (X display, lavapipe device, validation on): an XTest
// click on a digit takes the focus and moves the cursor there, an XTest Up steps the value by that
// digit's place value, and the frame read back from the server shows the highlight in colour 23
// under that digit only.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <string>

#include "core/GUI/gui_event_dispatcher.h"
#include "core/GUI/gui_number_widget.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/gfx/gfx_window_system.h"
#include "core/ui/keys.h"
#include "core/ui/mnw.h"
#include "core/ui/x11_test_util.h"
#include "kit/gui_window.h"
#include "kit/window_pixels.h"

namespace {

// The screen's one value, limited to -100..100.
struct x11_nw_screen : gui_widget_controller
{
	x11_nw_screen() : gui_widget_controller("number") {}
	void get_control_limits(int, float& lo, float& hi) override { lo = -100, hi = 100; }
	float get_control_value(int) override { return value; }
	void set_control_value(int id, float v) override
	{
		value = v;
		++writes;
		gui_widget_controller::set_control_value(id, v);
	}
	float value = 3.14159f;
	int writes = 0;
};

class X11NumberWidgetLavapipe : public skv_test::gui_window_test
{
protected:
	void SetUp() override
	{
		gui_window_test::SetUp();
		keys = keys_class();
	}
	void TearDown() override
	{
		keys.cancel_all_keypresses();
		keys = keys_class();
		gui_window_test::TearDown();
	}
	// Pixels of colour 23 in a global box.
	int highlight_pixels(int l, int b, int r, int t) const
	{
		return count_near(l, b, r, t, skv_test::colr_rgb(23), 24);
	}
	static void tap(KeySym keysym)
	{
		const KeyCode code = XKeysymToKeycode(g_gfx_display, keysym);
		ASSERT_NE(code, 0) << keysym;
		XTestFakeKeyEvent(g_gfx_display, code, True, 0);
		XTestFakeKeyEvent(g_gfx_display, code, False, 0);
		XSync(g_gfx_display, False);
	}
};

TEST_F(X11NumberWidgetLavapipe, ClickADigitThenUpStepsByItsPlace)
{
	if (!device)
		return;
	ASSERT_GE(width, 400);
	ASSERT_GE(height, 300);
	const int gx = global[0], gy = global[1];

	x11_nw_screen screen_wc;
	auto* desktop = new skv_test::focusable_root;
	screen_wc.set_this_as_my_root_widget(desktop);
	desktop->set_bounds(global);
	// Five digits, two decimals, a sign column: "+003.14".
	auto* number = new gui_number_widget(7, &screen_wc, 9, desktop, 5, 2);
	const int box[4] = {gx + 60, gy + 200, gx + 260, gy + 230};
	number->set_bounds(box);
	gui_widget_controller::set_root_controller(&screen_wc, 0);
	const int dw = number->get_digit_width(), pw = number->get_point_width();
	ASSERT_GT(dw, 3);
	// Columns from left + 8: sign, digits 0..2, the point, digits 3 and 4.
	const int first_decimal_l = box[0] + 8 + 4 * dw + pw;
	const int ones_l = box[0] + 8 + 3 * dw;

	// Unfocused: the digits drawn, nothing highlighted.
	draw_frame();
	grab();
	EXPECT_EQ(number->get_text(), "+003.14");
	EXPECT_EQ(highlight_pixels(box[0], box[1], box[2], box[3]), 0);

	// The window takes the keyboard.
	auto* x11 = dynamic_cast<gfx_window_x11*>(w->m_window.get());
	ASSERT_NE(x11, nullptr);
	ASSERT_TRUE(skv_test::pump_x_until([&] {
		XWindowAttributes a{};
		return XGetWindowAttributes(g_gfx_display, x11->get_handle(), &a) && a.map_state == IsViewable;
	}));
	XSetInputFocus(g_gfx_display, x11->get_handle(), RevertToParent, CurrentTime);
	XSync(g_gfx_display, False);
	skv_test::pump_x_until([] { return true; });

	// A click in the middle of the first decimal: focus and cursor there.
	move_to(first_decimal_l + dw / 2, (box[1] + box[3]) / 2);
	skv_test::pointer_button(true);
	skv_test::pointer_button(false);
	ASSERT_TRUE(skv_test::pump_x_until([&] { return number->has_focus() && !gui_event_dispatcher::button_down[0]; }));
	EXPECT_EQ(number->get_cursor(), 3);
	EXPECT_EQ(screen_wc.writes, 0);

	// Up adds the digit's place value, 0.1.
	tap(XK_Up);
	ASSERT_TRUE(skv_test::pump_x_until([&] { return screen_wc.writes > 0; }));
	EXPECT_EQ(screen_wc.writes, 1);
	EXPECT_NEAR(screen_wc.value, 3.24159f, 1e-5);
	draw_frame();
	grab();
	EXPECT_EQ(number->get_text(), "+003.24");
	// The highlight: colour 23 fills most of the first decimal's column, none over the ones digit.
	const int column = highlight_pixels(first_decimal_l + 1, box[1] + 2, first_decimal_l + dw - 1, box[3] - 2);
	EXPECT_GT(column, (dw - 2) * 26 / 2) << column;
	EXPECT_EQ(highlight_pixels(ones_l + 1, box[1] + 2, ones_l + dw - 1, box[3] - 2), 0);
}

} // namespace
