// Buttons on the real main window (X display, lavapipe device, validation on): XTest moves,
// presses and releases the pointer, the window layer and the dispatcher route it to the buttons,
// the GUI's per-frame cycle draws them, and frames read back from the X server show the skin rows
// the art draws for each phase.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/GUI/gui_buttons.h"
#include "core/GUI/gui_event_dispatcher.h"
#include "core/GUI/gui_plot_resource.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/ui/mnw.h"
#include "core/ui/x11_test_util.h"
#include "kit/gui_window.h"
#include "kit/window_pixels.h"

namespace {

// The screen's data: a command count, the checkbox's value and the radio group's selection.
struct x11_btn_screen : gui_widget_controller
{
	x11_btn_screen() : gui_widget_controller("buttons") {}
	void btn_command_received(int) override { ++commands; }
	float get_control_value(int) override { return check; }
	void set_control_value(int id, float v) override
	{
		check = v;
		gui_widget_controller::set_control_value(id, v);
	}
	bool is_rad_btn_enabled(int, int) override { return true; }
	void set_selected_rad_btn(int, int id) override { selected = id; }
	int get_selected_rad_btn(int) override { return selected; }

	int commands = 0;
	float check = 0;
	int selected = 11;
};

class X11ButtonsLavapipe : public skv_test::gui_window_test
{
protected:
	// Near-white pixels in a global box.
	int white_ink(int l, int b, int r, int t) const { return count_near(l, b, r, t, 0xffffff, 40); }
	// Pixels of the two boxes (same size) that differ beyond the tolerance.
	int differing(const int* a, const int* b, int tolerance = 12) const
	{
		int n = 0;
		for (int y = 0; y < a[3] - a[1]; ++y)
			for (int x = 0; x < a[2] - a[0]; ++x)
				n += !skv_test::near_colour(at(a[0] + x, a[1] + y), at(b[0] + x, b[1] + y), tolerance);
		return n;
	}
};

TEST_F(X11ButtonsLavapipe, HoverPressCheckAndChoose)
{
	if (!device)
		return;
	ASSERT_GE(width, 640);
	ASSERT_GE(height, 400);
	const int gx = global[0], gy = global[1];

	x11_btn_screen screen_wc;
	auto* desktop = new skv_test::focusable_root;
	screen_wc.set_this_as_my_root_widget(desktop);
	desktop->set_bounds(global);
	const gui_font_style_info label_style(5, 51);
	// The action button's skin rows: 0 disabled, 1 normal, 2 pressed, 3 hovered.
	auto* action = new gui_action_button(desktop, "button_minor_disableable.png", "", 5, true, true, &screen_wc,
		label_style, 0, true, 0);
	action->set_all_label("Install");
	const int act[4] = {gx + 40, gy + 300, gx + 200, gy + 340};
	action->set_bounds(act);
	// Checkbox and radios with the builder's layout: tiles 2 off, 4 pressed, 3 hovered, 5 on.
	const int layout[7] = {2, 4, 3, 5, 0, 1, 0};
	auto* check = new gui_toggle_button(desktop, "dg_checkbox.png", "", 7, true, false, &screen_wc, label_style, 0);
	check->reset_image_stack(6, layout, 4);
	check->set_all_label("Remember");
	check->set_bounds(gx + 40, gy + 240, gx + 240, gy + 260);
	gui_radio_button* radios[2];
	for (int i = 0; i < 2; ++i)
	{
		radios[i] = new gui_radio_button(desktop, "dg_radiobutton.png", "", 1, 11 + i, false, &screen_wc, label_style,
			true, false);
		radios[i]->reset_image_stack(6, layout, 4);
		radios[i]->set_all_label(i == 0 ? "Everyone" : "Only me");
		radios[i]->set_bounds(gx + 40, gy + 180 - 30 * i, gx + 240, gy + 200 - 30 * i);
	}
	gui_widget_controller::set_root_controller(&screen_wc, 0);

	// Reference cells of the art, drawn beside the buttons in every frame.
	const int ref_normal[4] = {gx + 300, gy + 300, gx + 460, gy + 340};
	const int ref_hover[4] = {gx + 300, gy + 240, gx + 460, gy + 280};
	const int ref_press[4] = {gx + 300, gy + 180, gx + 460, gy + 220};
	const int ref_on[4] = {gx + 500, gy + 300, gx + 518, gy + 318};
	const int ref_off[4] = {gx + 500, gy + 260, gx + 518, gy + 278};
	auto refs = [&](OGL_draw_context* dc) {
		const int* boxes[3] = {ref_normal, ref_press, ref_hover};
		for (int row = 1; row <= 3; ++row)
		{
			const int* r = boxes[row - 1];
			gui_plot_resource(dc, "button_minor_disableable.png", r[0], r[1], r[2], r[3], 0, row, 1, 4, 3, 3, 0, 51,
				1.0f, 0);
		}
		gui_plot_resource(dc, "dg_checkbox.png", ref_on[0], ref_on[1], ref_on[2], ref_on[3], 0, 5, 1, 6, 1, 1, 0, 51,
			1.0f, 0);
		gui_plot_resource(dc, "dg_checkbox.png", ref_off[0], ref_off[1], ref_off[2], ref_off[3], 0, 2, 1, 6, 1, 1, 0,
			51, 1.0f, 0);
	};
	// Skin boxes to compare: the action button's middle band (its label left out), the checkbox.
	auto band = [](const int* r, int* out) {
		out[0] = r[0] + 4;
		out[1] = r[1] + 4;
		out[2] = r[0] + 30;
		out[3] = r[3] - 4;
	};
	int act_band[4], normal_band[4], hover_band[4], press_band[4];
	band(act, act_band);
	band(ref_normal, normal_band);
	band(ref_hover, hover_band);
	band(ref_press, press_band);
	int check_box[4];
	check->get_textured_bounds(check_box);
	ASSERT_EQ(check_box[2] - check_box[0], 18);

	// Idle: the normal row; the rows of the art differ from each other.
	move_to(gx + 600, gy + 20);
	ASSERT_TRUE(skv_test::pump_x_until([&] { return mnw.mx >= gx + 590; }));
	draw_frame(refs);
	grab();
	EXPECT_GT(differing(normal_band, hover_band), 20);
	EXPECT_GT(differing(normal_band, press_band), 20);
	EXPECT_LE(differing(act_band, normal_band), 4);
	EXPECT_LE(differing(check_box, ref_off), 4);
	// Labels in white: the action button's, the checkbox's and both radios'.
	EXPECT_GT(white_ink(act[0] + 40, act[1], act[2], act[3]), 10);
	EXPECT_GT(white_ink(gx + 62, gy + 240, gx + 240, gy + 260), 10);
	EXPECT_GT(white_ink(gx + 62, gy + 180, gx + 240, gy + 200), 10);
	EXPECT_GT(white_ink(gx + 62, gy + 150, gx + 240, gy + 170), 10);

	// Hovered, then pressed: the rows of the art for those phases.
	move_to(gx + 120, gy + 320);
	ASSERT_TRUE(skv_test::pump_x_until([&] { return action->get_state_now() == button_hovered; }));
	draw_frame(refs);
	grab();
	EXPECT_LE(differing(act_band, hover_band), 4);
	skv_test::pointer_button(true);
	ASSERT_TRUE(skv_test::pump_x_until([&] { return action->is_pressed(); }));
	draw_frame(refs);
	grab();
	EXPECT_LE(differing(act_band, press_band), 4);
	EXPECT_EQ(screen_wc.commands, 0);
	skv_test::pointer_button(false);
	ASSERT_TRUE(skv_test::pump_x_until([&] { return !gui_event_dispatcher::button_down[0]; }));
	EXPECT_EQ(screen_wc.commands, 1);

	// A click on the checkbox sets 1 and shows the on tile.
	move_to(gx + 49, gy + 250);
	skv_test::pointer_button(true);
	skv_test::pointer_button(false);
	ASSERT_TRUE(skv_test::pump_x_until([&] { return screen_wc.check == 1.0f && !gui_event_dispatcher::button_down[0]; }));
	move_to(gx + 600, gy + 20);
	ASSERT_TRUE(skv_test::pump_x_until([&] { return mnw.mx >= gx + 590; }));
	draw_frame(refs);
	grab();
	EXPECT_LE(differing(check_box, ref_on), 4);

	// A click on the other radio's label moves the selection.
	move_to(gx + 150, gy + 160);
	skv_test::pointer_button(true);
	skv_test::pointer_button(false);
	ASSERT_TRUE(skv_test::pump_x_until([&] { return screen_wc.selected == 12 && !gui_event_dispatcher::button_down[0]; }));
	EXPECT_EQ(radios[0]->is_on(), 0);
	EXPECT_EQ(radios[1]->is_on(), 1);
	EXPECT_EQ(screen_wc.commands, 1);
}

} // namespace
