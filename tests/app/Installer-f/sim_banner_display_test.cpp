// The label command's banner in the installer: a window of the banner layer, inset style, over the
// installer's 1280 x 768 and filling its monitor, brought to the front; it goes when its removal
// is fired or its display time has passed.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app/Installer-f/sim_banner_window.h"
#include "core/GUI/gui_floating_window.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_images.h"
#include "kit/frame_loop.h"
#include "kit/gui_recorded.h"

namespace {

class SimBannerDisplay : public skv_test::gui_recorded<>
{
protected:
	void SetUp() override
	{
		gui_recorded<>::SetUp();
		g_window_mgr->reset_for_tests();
		gui_widget_controller::set_root_controller(g_window_mgr, 0);
	}
	void TearDown() override
	{
		g_window_mgr->reset_for_tests();
		gui_widget_controller::set_root_controller(nullptr, 0);
		gui_images_reset_for_tests();
		gui_recorded<>::TearDown();
	}
};

TEST_F(SimBannerDisplay, BannerLayerWindowUntilFiredOrTimedOut)
{
	skv_test::frame_loop loop(2, 0);
	sim_banner_display display;
	std::function<void()> remove = display.show_banner("Step one", 30.0f);
	std::vector<gui_widget_controller*> banners = g_window_mgr->get_windows_for_layer(0);
	ASSERT_EQ(banners.size(), 1u);
	EXPECT_EQ(banners[0]->command_debug_name(), "WC:Banner Overlay Window");
	EXPECT_TRUE(g_window_mgr->window_is_visible(banners[0]));
	// An inset frame over the installer's 1280 x 768, set to fill the monitor it is on (-1).
	const gui_floating_window_controller* frame = g_window_mgr->get_desktop()->get_frame(banners[0]);
	ASSERT_NE(frame, nullptr);
	EXPECT_EQ(frame->m_style, 1);
	EXPECT_EQ(frame->m_mode, 2);
	EXPECT_EQ(frame->m_monitor, -1);
	int bounds[4] = {};
	g_window_mgr->get_window_position(banners[0], bounds);
	EXPECT_EQ(std::vector<int>(bounds, bounds + 4), (std::vector<int>{0, 0, 1280, 768}));
	loop.frame(1.0);
	EXPECT_EQ(g_window_mgr->get_windows_for_layer(0).size(), 1u);

	// The next label while this one still shows comes to the front of the layer.
	std::function<void()> remove_next = display.show_banner("Step one, continued", 30.0f);
	const std::vector<gui_widget_controller*> both = g_window_mgr->get_windows_for_layer(0);
	ASSERT_EQ(both.size(), 2u);
	EXPECT_NE(both[0], banners[0]);
	EXPECT_EQ(both[1], banners[0]);
	remove_next();
	EXPECT_EQ(g_window_mgr->get_windows_for_layer(0), std::vector<gui_widget_controller*>{banners[0]});
	remove();
	EXPECT_TRUE(g_window_mgr->get_windows_for_layer(0).empty());
	// Firing again after it is gone does nothing; the controller goes with the frame's clean-up.
	remove();
	gui_widget_controller::end_widgets_per_frame();

	display.show_banner("Step two", 2.0f);
	EXPECT_EQ(g_window_mgr->get_windows_for_layer(0).size(), 1u);
	EXPECT_TRUE(loop.frames_until([] { return g_window_mgr->get_windows_for_layer(0).empty(); }, 10, 1.0));
	gui_widget_controller::end_widgets_per_frame();
	EXPECT_TRUE(gui_widget_controller::deletion_list().empty());
}

} // namespace
