// The install step in the wizard host on the real main window (X display, lavapipe device,
// validation on), with one package stalled on the content server: the host's bar partly filled
// and the step's message and progress texts drawn, read back from the X server with a tolerance.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/Installer-f/ins_ui_main.h"
#include "core/GUI/gui_images.h"
#include "ins_flow_env.h"
#include "kit/gui_window.h"
#include "kit/window_pixels.h"

using namespace ins_step_test;

namespace {

class X11InstallStepLavapipe : public skv_test::gui_window_test, protected install_flow_env
{
protected:
	void SetUp() override
	{
		host.drop_recording_device();
		gui_window_test::SetUp();
		reset();
	}
	void TearDown() override
	{
		clear();
		gui_images_reset_for_tests();
		gui_window_test::TearDown();
	}

	// Pixels of a widget's box beyond tolerance of the colour at (dx, dy) from its lower-left corner.
	int x11_is_marks(gui_widget* w, int dx, int dy, int bottom_cut = 0)
	{
		int b[4];
		w->get_bounds(b);
		return count_near(b[0], b[1] + bottom_cut, b[2], b[3], at(b[0] + dx, b[1] + dy), 40, false);
	}
};

TEST_F(X11InstallStepLavapipe, StalledPackageShowsAPartlyFilledBarAndItsTexts)
{
	if (!device)
		return;
	skv_test::set_command_line({"--script"}); // leaving asks nothing
	const skv_test::install_release rel = release();
	serve(rel);
	content.stall(package(rel, 1), std::chrono::milliseconds(5000));
	steps_flow flow(install_method_net, 1, ins_install_new);
	{
		ins_ui_main host(wizard_driver::open_chain(flow.info));
		host.get_root_widget()->set_bounds(global);
		gui_widget_controller::set_root_controller(&host, 0);
		// Every drawn frame runs the host's frame; wait for the stall with a part of the files in.
		const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
		auto stalled = [&] {
			return host.current_step() == flow.install && host.screen().progress > 0.0f &&
				host.screen().message.find("Local server") != std::string::npos;
		};
		while (!stalled() && std::chrono::steady_clock::now() < end)
			draw_frame();
		ASSERT_TRUE(stalled()) << host.screen().message;
		const float progress = host.screen().progress;
		ASSERT_LT(progress, 1.0f);
		draw_frame();
		draw_frame();
		grab();

		gui_widget* bar = host.find_by_id(ins_ui_main::id_progress);
		gui_widget* message = host.find_by_id(ins_ui_main::id_message_frame);
		gui_widget* area = host.find_by_id(ins_ui_main::id_progress_area);
		ASSERT_TRUE(bar && message && area);
		int b[4];
		bar->get_bounds(b);
		const int w = b[2] - b[0], y = (b[1] + b[3]) / 2;
		ASSERT_GT(w * progress, 40.0f) << "too little of the bar filled to read";
		// Filled up to the value, the empty track after it; the handle sits at the value.
		auto along = [&](float f) { return at(b[0] + int(float(w) * f), y); };
		const uint32_t filled = along(progress / 2), empty = along((1.0f + progress) / 2);
		EXPECT_FALSE(skv_test::near_colour(filled, empty, 12));
		EXPECT_TRUE(skv_test::near_colour(along(progress / 4), filled, 12));
		EXPECT_TRUE(skv_test::near_colour(along((3.0f + progress) / 4), empty, 12));

		// The message frame's bottom padding (16) is bare: the text above it stands out of it.
		EXPECT_LT(x11_is_marks(message, 4, 4, 0) - x11_is_marks(message, 4, 4, 16), 3);
		EXPECT_GT(x11_is_marks(message, 4, 4, 16), 30) << "the message is drawn";
		// Above the bar: the progress text.
		int a[4];
		area->get_bounds(a);
		EXPECT_GT(count_near(a[0], b[3] + 8, a[2], a[3], at(a[0] + 2, b[3] + 2), 40, false), 30)
			<< "the progress text is drawn";
		gui_widget_controller::set_root_controller(nullptr, 0);
		// The scripted run's Cancel: the new folder goes, the engine stops.
		host.btn_command_received(ins_ui_main::id_cancel);
		EXPECT_TRUE(WIN_is_app_done());
		WIN_reset_app_done_for_test();
	}
	EXPECT_FALSE(install_pipeline_running());
}

} // namespace
