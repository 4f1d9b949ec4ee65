// The installer's frame on the real main window (X display, lavapipe device, validation on): every
// frame acquires, draws and presents the main window once, also while nothing on it changes, and
// a progress change reaches the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Installer-f/app_update.h"
#include "app/Installer-f/ui_screen_loading.h"
#include "core/GUI/gui_images.h"
#include "core/GUI/gui_sliders.h"
#include "core/ui/wmgr_frame.h"
#include "kit/gui_window.h"
#include "kit/window_pixels.h"

namespace {

class X11AppUpdate : public skv_test::gui_window_test
{
protected:
	void SetUp() override
	{
		gui_window_test::SetUp();
		if (!device || HasFatalFailure())
			return;
		wmgr_set_frame_observer([this](skyvane_window* window, const char* step) {
			if (window == w)
				steps.emplace_back(step);
		});
	}
	void TearDown() override
	{
		wmgr_set_frame_observer(nullptr);
		gui_images_reset_for_tests();
		gui_window_test::TearDown();
	}

	// One turn of the installer's frame; the main window's frame steps it made (a framebuffer
	// rebuild aside).
	std::vector<std::string> frame()
	{
		steps.clear();
		APP_update();
		device->mark_end_of_frame();
		device->wait_idle();
		std::erase(steps, "rebuild");
		return steps;
	}

	std::vector<std::string> steps;
};

TEST_F(X11AppUpdate, EveryFrameDrawsAndPresentsTheMainWindow)
{
	if (!device)
		return;
	const std::vector<std::string> one_frame = {"acquire", "begin", "end", "present"};
	ui_screen_loading screen(false);
	screen.update("Loading", 0.25f);
	screen.get_root_widget()->set_bounds(global);
	gui_widget_controller::set_root_controller(&screen, 0);
	// Nothing changes on the window: each frame still draws and presents it.
	for (int i = 0; i < 5; ++i)
		EXPECT_EQ(frame(), one_frame) << "frame " << i;
	grab();

	// A value pushed to a widget shows in the next frame.
	llvm::SmallVector<gui_widget*, 2> bars;
	screen.get_root_widget()->find_if([](gui_widget* x) { return dynamic_cast<gui_graph_slider*>(x) != nullptr; }, bars);
	ASSERT_EQ(bars.size(), 1u);
	int b[4];
	bars[0]->get_bounds(b);
	const int y = (b[1] + b[3]) / 2, x_half = b[0] + (b[2] - b[0]) / 2;
	const uint32_t filled = at(b[0] + (b[2] - b[0]) / 10, y);
	ASSERT_FALSE(skv_test::near_colour(at(x_half, y), filled, 12));
	screen.update("Loading", 0.75f);
	EXPECT_EQ(frame(), one_frame);
	grab();
	EXPECT_TRUE(skv_test::near_colour(at(x_half, y), filled, 12));
	EXPECT_EQ(frame(), one_frame);
	gui_widget_controller::set_root_controller(nullptr, 0);
}

} // namespace
