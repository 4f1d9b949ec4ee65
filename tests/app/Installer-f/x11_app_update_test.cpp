// The installer's frame on the real main window (X display, lavapipe device, validation on): a
// window whose picture did not change is not drawn and presented again, while a progress change,
// pointer motion, a click and an expose each draw the very next frame; the progress change reaches
// the screen.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstring>

#include "app/Installer-f/app_update.h"
#include "app/Installer-f/ui_screen_loading.h"
#include "core/GUI/gui_event_dispatcher.h"
#include "core/GUI/gui_images.h"
#include "core/GUI/gui_sliders.h"
#include "core/gfx/gfx_window_x11.h"
#include "core/ui/mnw.h"
#include "core/ui/wmgr_frame.h"
#include "core/ui/x11_test_util.h"
#include "kit/gui_window.h"
#include "kit/window_pixels.h"

namespace {

class X11AppRedraw : public skv_test::gui_window_test
{
protected:
	void SetUp() override
	{
		gui_window_test::SetUp();
		if (!device || HasFatalFailure())
			return;
		wmgr_set_frame_observer([this](skyvane_window* window, const char* step) {
			if (window == w && std::strcmp(step, "present") == 0)
				++presents;
		});
	}
	void TearDown() override
	{
		wmgr_set_frame_observer(nullptr);
		gui_images_reset_for_tests();
		gui_window_test::TearDown();
	}

	// One turn of the installer's frame; how many presents it made.
	int frame()
	{
		const int before = presents;
		APP_update();
		device->mark_end_of_frame();
		device->wait_idle();
		return presents - before;
	}

	// Frames until one presents nothing (the first ones may load images and glyphs, which show
	// in the frame after); false when ten frames did not get there.
	bool settle()
	{
		for (int i = 0; i < 10; ++i)
			if (frame() == 0)
				return true;
		return false;
	}

	int presents = 0;
};

TEST_F(X11AppRedraw, OnlyAChangedWindowIsDrawnAgain)
{
	if (!device)
		return;
	ui_screen_loading screen(false);
	screen.update("Loading", 0.25f);
	screen.get_root_widget()->set_bounds(global);
	gui_widget_controller::set_root_controller(&screen, 0);
	EXPECT_EQ(frame(), 1) << "the first frame";
	ASSERT_TRUE(settle());
	grab();
	EXPECT_EQ(frame(), 0);
	EXPECT_EQ(frame(), 0);

	// A value pushed to a widget: drawn at once, and the screen shows it.
	llvm::SmallVector<gui_widget*, 2> bars;
	screen.get_root_widget()->find_if([](gui_widget* x) { return dynamic_cast<gui_graph_slider*>(x) != nullptr; }, bars);
	ASSERT_EQ(bars.size(), 1u);
	int b[4];
	bars[0]->get_bounds(b);
	const int y = (b[1] + b[3]) / 2, x_half = b[0] + (b[2] - b[0]) / 2;
	const uint32_t empty_before = at(x_half, y), filled = at(b[0] + (b[2] - b[0]) / 10, y);
	ASSERT_FALSE(skv_test::near_colour(empty_before, filled, 12));
	screen.update("Loading", 0.75f);
	EXPECT_EQ(frame(), 1) << "a progress change";
	grab();
	EXPECT_TRUE(skv_test::near_colour(at(x_half, y), filled, 12));
	EXPECT_EQ(frame(), 0);

	auto* x11 = dynamic_cast<gfx_window_x11*>(w->m_window.get());
	ASSERT_NE(x11, nullptr);
	const int gx = global[0] + 40, gy = global[1] + 40;
	move_to(gx, gy);
	ASSERT_TRUE(skv_test::pump_x_until([&] { return int(mnw.mx) == gx && int(mnw.my) == gy; }));
	EXPECT_EQ(frame(), 1) << "the pointer moved";
	EXPECT_EQ(frame(), 0);

	click(gx, gy);
	ASSERT_TRUE(skv_test::pump_x_until([&] { return !gui_event_dispatcher::button_down[0]; }));
	EXPECT_EQ(frame(), 1) << "a click";
	EXPECT_EQ(frame(), 0);

	// The server asks for the window's content again, as when a window over it went away.
	XClearArea(g_gfx_display, x11->get_handle(), 0, 0, 0, 0, True);
	XSync(g_gfx_display, False);
	XEvent expose;
	ASSERT_TRUE(XCheckTypedWindowEvent(g_gfx_display, x11->get_handle(), Expose, &expose));
	LIN_handleevt(&expose);
	EXPECT_EQ(frame(), 1) << "an expose";
	EXPECT_EQ(frame(), 0);
	gui_widget_controller::set_root_controller(nullptr, 0);
}

} // namespace
