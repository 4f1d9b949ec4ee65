// The one-shot click-forwarding overlay and the window pick built on it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/GUI/gui_click_forward.h"
#include "core/GUI/gui_draw_loop.h"
#include "core/GUI/gui_event_dispatcher.h"
#include "core/GUI/gui_floating_window.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/ui/wmgr_test_util.h"
#include "kit/gui_reset.h"

namespace {

// Stands in for window content below the overlay. Its press count stays 0 as long as the overlay
// takes the click.
struct cf_content : gui_widget
{
	cf_content() : gui_widget(nullptr, 0) {}
	gui_event_result click_down(float, float, int, int) override
	{
		++presses;
		return gui_ate_it;
	}
	int presses = 0;
};

struct cf_client : gui_widget_controller
{
	cf_client() : gui_widget_controller("picked")
	{
		content = new cf_content;
		// The picks rely on these bounds: (150, 150) falls inside them and (700, 700) outside.
		content->set_bounds(100, 100, 300, 300);
		set_this_as_my_root_widget(content);
	}
	cf_content* content;
};

class ClickForward : public skv_test::wmgr_test
{
protected:
	// The manager is emptied before it becomes the root controller, and the main window is made
	// last. TearDown empties the manager while it is still the root, then clears the root before
	// the GUI reset.
	void SetUp() override
	{
		wmgr_test::SetUp();
		skv_test::gui_reset();
		g_window_mgr->reset_for_tests();
		gui_widget_controller::set_root_controller(g_window_mgr, 0);
		make(wmgr_mode_window, {0, 0, 1000, 800});
	}
	void TearDown() override
	{
		g_window_mgr->reset_for_tests();
		gui_widget_controller::set_root_controller(nullptr, 0);
		skv_test::gui_reset();
		wmgr_test::TearDown();
	}
	static click_event_info_t at(float x, float y)
	{
		click_event_info_t e;
		e.x = x;
		e.y = y;
		return e;
	}
};

TEST_F(ClickForward, OnlyTheReleaseCallsBackWithTruncatedPosition)
{
	std::vector<std::pair<int, int>> calls;
	// Sampled inside the callback, because only there can the test see that the overlay is hidden
	// before the call and not after it. The overlay is the only window, so it is also the
	// frontmost one.
	bool hidden_during_call = false;
	auto* overlay = new click_fwd_widget_controller([&](int x, int y) {
		calls.emplace_back(x, y);
		hidden_during_call = !g_window_mgr->window_is_visible(g_window_mgr->get_frontmost_window());
	});
	EXPECT_EQ(overlay->command_debug_name(), "WC:click fwd");
	g_window_mgr->create_window(overlay, 6, 0, true);
	g_window_mgr->set_window_positioning_mode(overlay, 3, -1);
	force_repack_before_click_event();
	gui_widget* w = overlay->get_root_widget();
	EXPECT_EQ(w->click_down(1, 2, 0, 1), gui_ate_it);
	EXPECT_EQ(w->click_drag(500, 400, 0), gui_ate_it);
	EXPECT_TRUE(calls.empty());
	// Both coordinates drop their fraction: 10.7 becomes 10, where rounding would give 11.
	w->click_up(10.7f, 20.2f, 0);
	EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{10, 20}}));
	EXPECT_TRUE(hidden_during_call);
	// The window goes at the frame's end, with the controller.
	EXPECT_TRUE(g_window_mgr->has_window(overlay));
	// Runs the pending deletion, so the overlay pointer must not be used after this line; the
	// checks look at the manager's lists instead.
	gui_widget_controller::end_widgets_per_frame();
	EXPECT_TRUE(g_window_mgr->get_window_controllers().empty());
	EXPECT_TRUE(gui_widget_controller::deletion_list().empty());

	// An empty callback is not called (calling it would throw); the release still takes the
	// overlay away.
	auto* quiet = new click_fwd_widget_controller(std::function<void(int, int)>());
	g_window_mgr->create_window(quiet, 6, 0, true);
	// The release goes straight to the root widget, so this window needs no positioning mode or
	// repack first.
	EXPECT_NO_THROW(quiet->get_root_widget()->click_up(1, 1, 0));
	EXPECT_FALSE(g_window_mgr->window_is_visible(quiet));
	gui_widget_controller::end_widgets_per_frame();
	EXPECT_TRUE(g_window_mgr->get_window_controllers().empty());
}

TEST_F(ClickForward, PickingAWindowFindsTheOneUnderTheOverlay)
{
	cf_client client;
	g_window_mgr->create_window(&client, 1, 0, true);
	std::vector<gui_widget_controller*> picked;
	g_window_mgr->select_window_by_mouse([&](gui_widget_controller* c) { picked.push_back(c); });
	// The pick puts up its overlay at once, so the manager holds two windows: the client and the
	// overlay.
	ASSERT_EQ(g_window_mgr->get_window_controllers().size(), 2u);
	EXPECT_TRUE(g_window_mgr->window_is_visible(g_window_mgr->get_frontmost_window()));

	// The press lands on the client's content and would be counted there if the overlay were not
	// on top. The drag then leaves the content, yet the pick still finds the client, since the
	// release point decides.
	gui_event_dispatcher::event_mouse_down(at(150, 150), 1);
	gui_event_dispatcher::event_mouse_drag(at(600, 600));
	gui_event_dispatcher::event_mouse_up(at(150.5f, 150.5f));
	EXPECT_EQ(client.content->presses, 0) << "the overlay took the click";
	EXPECT_TRUE(picked.empty()) << "the lookup waits for the deferred calls";
	// One frame end does both jobs: it runs the deferred lookup, which reports the client, and it
	// removes the overlay, which brings the window count back to 1.
	gui_widget_controller::end_widgets_per_frame();
	EXPECT_EQ(picked, (std::vector<gui_widget_controller*>{&client}));
	EXPECT_EQ(g_window_mgr->get_window_controllers().size(), 1u);

	// A click on empty desktop picks nothing.
	g_window_mgr->select_window_by_mouse([&](gui_widget_controller* c) { picked.push_back(c); });
	gui_event_dispatcher::event_mouse_down(at(700, 700), 1);
	gui_event_dispatcher::event_mouse_up(at(700, 700));
	gui_widget_controller::end_widgets_per_frame();
	// The callback still runs when nothing is hit and receives a null controller, so code that
	// uses the pick must handle null.
	EXPECT_EQ(picked, (std::vector<gui_widget_controller*>{&client, nullptr}));
	EXPECT_EQ(g_window_mgr->get_window_controllers().size(), 1u);
}

} // namespace
