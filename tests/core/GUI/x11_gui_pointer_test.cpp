// Pointer input through XTest on the real main window (X display, lavapipe device) reaches the
// widget tree through the window layer and the dispatcher.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/GUI/gui_event_dispatcher.h"
#include "core/GUI/gui_widget.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/gfx/Vulkan/vk_device_test.h"
#include "core/gfx/gfx_window_init.h"
#include "core/gfx/gfx_window_x11.h"
#include "core/ui/lin_events.h"
#include "core/ui/mnw.h"
#include "core/ui/wins.h"
#include "core/ui/wmgr.h"
#include "core/ui/wmgr_frame.h"
#include "core/ui/x11_test_util.h"
#include "kit/frame_loop.h"
#include "kit/main_window.h"
#include "kit/gui_reset.h"
#include "kit/gui_window.h"

namespace {

// Takes every press and keeps its click counts.
struct pointer_target : gui_widget
{
	explicit pointer_target(gui_widget* parent) : gui_widget(parent, 0) {}
	gui_event_result click_down(float, float, int, int clicks) override
	{
		clicks_seen.push_back(clicks);
		return gui_ate_it;
	}
	std::vector<int> clicks_seen;
};

class X11GuiPointer : public skv_test::frame_loop_window_test
{
protected:
	void SetUp() override
	{
		frame_loop_window_test::SetUp();
		if (!device || HasFatalFailure())
			return;
		skv_test::gui_reset();
		mnw = mnw_class();
	}

	void TearDown() override
	{
		if (device)
			skv_test::gui_reset();
		frame_loop_window_test::TearDown();
		if (device)
			mnw = mnw_class();
	}

	// Clicks the left button count times at a window pixel (x right, y down).
	static void click_at(Window window, int x, int y, int count)
	{
		skv_test::pointer_to(window, x, y);
		for (int i = 0; i < count; ++i)
		{
			skv_test::pointer_button(true);
			skv_test::pointer_button(false);
		}
	}
};

TEST_F(X11GuiPointer, DoubleClickOnAWidgetAndPressOnEmptySpace)
{
	if (!device)
		return;
	const int bounds[4] = {100, 100, 420, 340};
	skyvane_window* window = wmgr_create_new_window(wmgr_mode_window, wmgr_usage_normal_visuals, bounds, 0, nullptr,
		0, 0, 0, 0, 0, false, "Pointer");
	ASSERT_NE(window, nullptr);
	auto* x11 = dynamic_cast<gfx_window_x11*>(window->m_window.get());
	ASSERT_NE(x11, nullptr);
	const Window handle = x11->get_handle();
	ASSERT_TRUE(skv_test::pump_x_until([&] {
		XWindowAttributes a{};
		return XGetWindowAttributes(g_gfx_display, handle, &a) && a.map_state == IsViewable;
	}));
	ASSERT_EQ(window->m_pixel_width, 320);
	ASSERT_EQ(window->m_pixel_height, 240);
	int global[4];
	wmgr_window_get_global_bounds(window, global);

	// A target of 100 x 100 units 20 units in from the window's bottom left.
	gui_widget_controller screen("screen");
	auto* desktop = new skv_test::focusable_root;
	screen.set_this_as_my_root_widget(desktop);
	auto* target = new pointer_target(desktop);
	target->set_bounds(global[0] + 20, global[1] + 20, global[0] + 120, global[1] + 120);
	gui_widget_controller::set_root_controller(&screen, 0);

	// UI y grows upwards: the target's middle is 70 pixels above the window's bottom.
	click_at(handle, 70, 240 - 70, 2);
	ASSERT_TRUE(skv_test::pump_x_until([&] { return target->clicks_seen.size() >= 2 && !gui_event_dispatcher::button_down[0]; }))
		<< testing::PrintToString(target->clicks_seen);
	EXPECT_EQ(target->clicks_seen, (std::vector<int>{1, 2}));
	EXPECT_EQ(mnw.clicked[0], 0) << "the GUI took the presses";
	EXPECT_NE(gui_commander::get_command_focus(), desktop);

	click_at(handle, 250, 40, 1);
	ASSERT_TRUE(skv_test::pump_x_until([&] { return mnw.clicked[0] == 1; }));
	EXPECT_EQ(gui_commander::get_command_focus(), desktop);
	EXPECT_EQ(target->clicks_seen.size(), 2u);
	gui_widget_controller::set_root_controller(nullptr, 0);
}

} // namespace
