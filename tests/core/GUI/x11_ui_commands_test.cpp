// The console's UI test commands on the real main window (X display, lavapipe device, validation
// on): a script waits for the screen, clicks a button, checks a box and checks texts; every frame
// is drawn by the GUI's per-frame cycle and read back from the X server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/GUI/gui_buttons.h"
#include "core/GUI/gui_ui_test_hooks.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/ui/mnw.h"
#include "core/ui/x11_test_util.h"
#include "kit/cli_ui_session.h"
#include "kit/gui_window.h"
#include "kit/window_pixels.h"

namespace {

// The screen's data: the button's press count and the checkbox's value.
struct x11_uic_screen : gui_widget_controller
{
	x11_uic_screen() : gui_widget_controller("Scenery Options") {}
	void btn_command_received(int) override { ++presses; }
	float get_control_value(int) override { return check; }
	void set_control_value(int id, float v) override
	{
		check = v;
		gui_widget_controller::set_control_value(id, v);
	}

	int presses = 0;
	float check = 0;
};

class X11UiCommandsLavapipe : public skv_test::gui_window_test
{
protected:
	void SetUp() override
	{
		gui_window_test::SetUp();
		gui_install_ui_test_hooks();
	}
	void TearDown() override
	{
		gui_widget_controller::set_root_controller(nullptr, 0);
		gui_window_test::TearDown();
	}
	// The pixels of a global box in the last grab.
	std::vector<uint32_t> box_pixels(const int* b) const
	{
		std::vector<uint32_t> out;
		for (int y = b[1]; y < b[3]; ++y)
			for (int x = b[0]; x < b[2]; ++x)
				out.push_back(at(x, y));
		return out;
	}
	static int differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
	{
		int n = 0;
		for (size_t i = 0; i < a.size() && i < b.size(); ++i)
			n += !skv_test::near_colour(a[i], b[i], 12);
		return n;
	}
};

TEST_F(X11UiCommandsLavapipe, ScriptClicksAButtonAndChecksABox)
{
	if (!device)
		return;
	const int gx = global[0], gy = global[1];

	x11_uic_screen screen;
	auto* desktop = new skv_test::focusable_root;
	screen.set_this_as_my_root_widget(desktop);
	desktop->set_bounds(global);
	const gui_font_style_info label_style(5, 51);
	auto* install = new gui_action_button(desktop, "button_minor_disableable.png", "", 5, true, true, &screen,
		label_style, 0, true, 0);
	install->set_all_label("Install");
	install->set_bounds(gx + 40, gy + 300, gx + 200, gy + 340);
	const int layout[7] = {2, 4, 3, 5, 0, 1, 0};
	auto* remember = new gui_toggle_button(desktop, "dg_checkbox.png", "", 7, true, false, &screen, label_style, 0);
	remember->reset_image_stack(6, layout, 4);
	remember->set_all_label("Remember my choice");
	remember->set_bounds(gx + 40, gy + 240, gx + 260, gy + 260);
	gui_widget_controller::set_root_controller(&screen, 0);

	// The pointer away from both controls, so no hover phase shows.
	move_to(gx + 600, gy + 20);
	ASSERT_TRUE(skv_test::pump_x_until([&] { return mnw.mx >= gx + 590; }));
	draw_frame();
	grab();
	int check_box[4];
	remember->get_textured_bounds(check_box);
	const int label_box[4] = {gx + 300, gy + 300, gx + 500, gy + 340}; // empty background
	const std::vector<uint32_t> box_before = box_pixels(check_box), empty_before = box_pixels(label_box);

	skv_test::cli_ui_session session;
	const char* script[] = {"wait ui \"scenery options\" 5", "wait text Install 5", "click Install",
		"check remember", "expect text Install enabled", "expect text \"Remember my choice\" visible",
		"expect text Uninstall hidden"};
	int line = 0;
	for (const char* l : script)
		ASSERT_TRUE(session.line(l, "options.txt", ++line)) << l;
	int frames = 0;
	for (; frames < 120 && session.busy(); ++frames)
	{
		session.step();
		draw_frame();
	}
	EXPECT_FALSE(session.busy());
	const std::string out = session.take();
	EXPECT_EQ(out, "expect text Install enabled\nTest succeeded: found \"Install\" in Scenery Options->Install\n"
				   "expect text Remember my choice visible\n"
				   "Test succeeded: found \"Remember my choice\" in Scenery Options->Remember my choice\n"
				   "expect text Uninstall hidden\nTest succeeded: found \"Uninstall\" not in widget hierarchy\n");
	EXPECT_TRUE(session.alerts.seen.empty());
	EXPECT_EQ(screen.presses, 1);
	EXPECT_EQ(screen.check, 1.0f);
	// Two clicks of seven frames each, the rest in the frames they finish in.
	EXPECT_LE(frames, 16);

	draw_frame();
	grab();
	EXPECT_GT(differing(box_pixels(check_box), box_before), 20) << "the box shows its on tile";
	EXPECT_LE(differing(box_pixels(label_box), empty_before), 4);
}

} // namespace
