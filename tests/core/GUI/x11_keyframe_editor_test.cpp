// The keyframe sample window and the "Test UI" window on the real main window (X display,
// lavapipe, validation on): the flat curve's green runs across the plot at half height, the cursor
// line follows the mouse, and the test screen opens its window.
#include <gtest/gtest.h>

#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_keyframe_editor.h"
#include "core/GUI/gui_widget_test_screen.h"
#include "core/ui/mnw.h"
#include "core/ui/x11_test_util.h"
#include "kit/gui_window.h"
#include "kit/window_pixels.h"

namespace {

constexpr uint32_t x11kf_green = 0x33ff66;

class X11KeyframeEditorLavapipe : public skv_test::gui_desktop_test
{
protected:
	void TearDown() override
	{
		if (device)
		{
			device->wait_idle();
			g_window_mgr->reset_for_tests();
			gui_widget_controller::set_root_controller(nullptr, 0);
		}
		delete kf;
		delete ui;
		gui_desktop_test::TearDown();
	}

	test_kf_wc* kf = nullptr;
	gui_test_layout* ui = nullptr;
};

TEST_F(X11KeyframeEditorLavapipe, FlatCurveCursorLineAndTestScreen)
{
	if (!device)
		return;
	const int gx = global[0], gy = global[1];
	kf = test_edit_widgets();
	// Inside the test's main window, whatever its size.
	const int box[4] = {gx + 20, gy + 20, gx + 420, gy + 460};
	g_window_mgr->set_window_position(kf, box);
	draw_frame();
	draw_frame();
	grab();

	gui_keyframe_editor_widget* curve = kf->get_editor()->get_curve();
	float p[4];
	curve->plot_rect(p);
	const int l = (int)p[0], b = (int)p[1], r = (int)p[2], t = (int)p[3];
	ASSERT_GT(r - l, 100);
	ASSERT_GT(t - b, 40);
	const int mid = (int)std::lround((p[1] + p[3]) * 0.5f);
	int green_columns = 0;
	for (int x = l + 2; x < r - 2; ++x)
		green_columns += count_near(x, mid - 2, x + 1, mid + 3, x11kf_green, 40) > 0;
	EXPECT_GT(green_columns, (r - l - 4) * 9 / 10) << green_columns << " of " << (r - l - 4);
	// Nowhere else: well above and below the middle there is no curve.
	EXPECT_EQ(count_near(l + 10, mid + 10, r - 10, t - 4, x11kf_green, 40), 0);
	EXPECT_EQ(count_near(l + 10, b + 4, r - 10, mid - 10, x11kf_green, 40), 0);

	// Over the plot, a pale vertical line at the mouse's x.
	const skv_test::window_grab before = picture;
	const int mx = l + (r - l) / 3, my = b + (t - b) / 4;
	move_to(mx, my);
	ASSERT_TRUE(skv_test::pump_x_until([&] { return (int)mnw.mx == mx; }));
	draw_frame();
	draw_frame();
	grab();
	int changed_at_x = 0, changed_away = 0;
	for (int y = mid + 10; y < t - 4; ++y)
	{
		changed_at_x += !skv_test::near_colour(before.at(mx - gx, y - gy), at(mx, y), 12);
		changed_away += !skv_test::near_colour(before.at(mx + 30 - gx, y - gy), at(mx + 30, y), 12);
	}
	EXPECT_GT(changed_at_x, (t - 4 - mid - 10) * 3 / 4);
	EXPECT_EQ(changed_away, 0);

	// The test screen opens its window.
	ui = gui_test_ui();
	EXPECT_TRUE(g_window_mgr->window_is_visible(ui));
	EXPECT_EQ(g_window_mgr->get_window_title(ui), "Test UI");
}

} // namespace
