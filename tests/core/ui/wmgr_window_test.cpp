/*
 * Drives the window manager through its public calls on two synthetic monitors and checks what
 * reaches the OS side. Windows come from a fake device, and each fake window keeps a list of the
 * requests it received, which tests clear before the step they examine. The first window a test
 * makes becomes the main window, so the order of the make calls matters. State is also read back
 * from the window objects, from the messages the shared fixture collects and from focus
 * notifications. The last test needs no window and works on the global command line and the vsync
 * preference instead.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/ui/ui_cli_input.h"
#include "core/thread/UTL_message.h"
#include "core/types/UTL_cmdline.h"
#include "core/ui/pref_class.h"
#include "kit/death.h"
#include "wmgr_test_util.h"

namespace {

using skv_test::fake_window;
using strings = std::vector<std::string>;

// Every announcement of the application's focus window.
struct focus_announcements : UTL_notifiable
{
	// The object is the window that now has the focus, or null when none has, and null is recorded
	// too.
	void ReceiveNotification(int message_class, int code, void* object) override
	{
		if (message_class == 0 && code == 17)
			seen.push_back(static_cast<skyvane_window*>(object));
	}
	std::vector<skyvane_window*> seen;
};

class WmgrWindows : public skv_test::wmgr_test
{
};

// Close handler whose data is the list to add to, which shows whose handler ran and for which
// window.
void close_counter(skyvane_window* w, void* data) { static_cast<std::vector<skyvane_window*>*>(data)->push_back(w); }

} // namespace

TEST_F(WmgrWindows, CreationIndicesPoolsAndRequests)
{
	skyvane_window* main = make(wmgr_mode_fullscreen, {1, 2, 3, 4}, wmgr_usage_normal_visuals, 1, 0, "");
	skyvane_window* popout = make(wmgr_mode_window, {10, 20, 410, 320}, wmgr_usage_misc_popout, 0, 1, "Popout");
	skyvane_window* fixed = make(wmgr_mode_window, {0, 0, 200, 100}, wmgr_usage_panel_only, 0, 0, "Fixed", false);

	EXPECT_EQ(wmgr_get_main_window(), main);
	EXPECT_EQ(main->m_window_idx, 0);
	EXPECT_EQ(popout->m_window_idx, -1);
	EXPECT_EQ(fixed->m_window_idx, -1);
	EXPECT_EQ(popout->m_pool_id, main->m_pool_id + 1);
	EXPECT_EQ(fixed->m_pool_id, main->m_pool_id + 2);

	// Full screen: the monitor's rectangle, whatever bounds were given; the default title.
	EXPECT_EQ(os(main)->title, "Skyvane System");
	EXPECT_EQ(os(main)->get_style(), 2u);
	EXPECT_EQ(os(main)->parent, nullptr);
	// Left, top, right, bottom: monitor 1 starts at 1920 and is 1280 wide, so the right edge is
	// 3200.
	EXPECT_EQ((std::array<int, 4>{os(main)->position[0], os(main)->position[1], os(main)->position[2],
				  os(main)->position[3]}),
		(std::array<int, 4>{1920, 0, 3200, 1024}));
	EXPECT_EQ(main->m_pixel_width, 1280);
	EXPECT_EQ(main->m_pixel_height, 1024);
	EXPECT_EQ(main->m_os_bounds[2], 3) << "the window-mode rectangle is kept";
	// Every window asks for vsync, and the later ones are children of the main window.
	EXPECT_EQ(os(main)->calls, (strings{"delegate", "vsync 1"}));
	EXPECT_EQ(os(popout)->title, "Popout");
	EXPECT_EQ(os(popout)->get_style(), 1u);
	EXPECT_EQ(os(popout)->parent, main->m_window.get());
	EXPECT_EQ(os(fixed)->get_style(), 0u);
	EXPECT_EQ(os(popout)->get_delegate()->user, popout);
	EXPECT_EQ(device.prepared, (std::vector<gfx_window*>{main->m_window.get(), popout->m_window.get(),
								   fixed->m_window.get()}));
	// The search matches hint and floating value together: all three windows have a null hint, but
	// only the popout has floating value 1.
	EXPECT_EQ(wmgr_find_by_hint(nullptr, 1), popout);
	EXPECT_TRUE(wmgr_have_2d_panel_window());

	wmgr_window_destroy(popout);
	EXPECT_EQ(memory_backend.destroyed_pools, (std::vector<gfx_memory_pool>{main->m_pool_id + 1}));
	skyvane_window* later = make(wmgr_mode_window, {0, 0, 100, 100});
	EXPECT_EQ(later->m_pool_id, main->m_pool_id + 3) << "pool ids are never reused";
	EXPECT_EQ(messages, (std::vector<std::pair<wmgr_message, skyvane_window*>>{
							{wmgr_message_window_created, main}, {wmgr_message_window_created, popout},
							{wmgr_message_window_created, fixed}, {wmgr_message_window_will_be_destroyed, popout},
							{wmgr_message_window_created, later}}));
}

TEST_F(WmgrWindows, NoOsWindowIsFatal)
{
	device.fail_windows = true;
	// The alert goes to stderr because the death test matches its pattern against what the child
	// process writes there. The wildcard groups in the pattern also match newlines, so it can span
	// the paragraphs of the message.
	EXPECT_EXIT((skv_test::show_alerts_on_stderr(), make(wmgr_mode_window, {0, 0, 800, 600})),
		::testing::ExitedWithCode(1),
		"Skyvane could not set up the graphics system. This could be because your monitor resolution is not at "
		"least 1280x768.(.|\n)*Or, it could be that your computer doesn't meet the system requirements, or you do "
		"not have OpenGL drivers, or you entered a bad resolution in Skyvane.(.|\n)*You need at least 1GB of RAM, "
		"256MB of VRAM, and OpenGL drivers for your video card.(.|\n)*You can try launching Skyvane again, since it "
		"has now been set to default resolution.");
}

TEST_F(WmgrWindows, ModeSwitches)
{
	// A window that covers its monitor exactly comes back from full screen inset by 40.
	skyvane_window* w = make(wmgr_mode_window, {0, 0, 1920, 1200});
	fake_window* fw = os(w);
	fw->calls.clear();
	wmgr_window_set_fullscreen_mode(w, wmgr_mode_fullscreen, wmgr_mode_repeat_policy_if_changed);
	wmgr_window_set_fullscreen_mode(w, wmgr_mode_fullscreen, wmgr_mode_repeat_policy_if_changed);
	EXPECT_EQ(fw->calls, (strings{"style 2", "position 0 0 1920 1200"}));
	EXPECT_TRUE(MACIBM_is_full_screen());
	wmgr_window_set_fullscreen_mode(w, wmgr_mode_fullscreen, wmgr_mode_repeat_policy_always);
	EXPECT_EQ(fw->calls.size(), 4u) << "always re-applies style and position";
	fw->calls.clear();
	wmgr_window_set_fullscreen_mode(w, wmgr_mode_window, wmgr_mode_repeat_policy_if_changed);
	// The stored rectangle equals the monitor, so each edge moves in by 40: 1920 - 40 = 1880 and
	// 1200 - 40 = 1160.
	EXPECT_EQ(fw->calls, (strings{"style 0", "position 40 40 1880 1160"}));

	// In full screen a new window rectangle is only stored, and used on the way back.
	wmgr_window_set_fullscreen_mode(w, wmgr_mode_fullscreen, wmgr_mode_repeat_policy_if_changed);
	fw->calls.clear();
	const int rect[4] = {100, 100, 900, 700};
	wmgr_window_set_window_position(w, rect);
	EXPECT_TRUE(fw->calls.empty());
	int bounds[4];
	w->get_os_bounds(bounds);
	EXPECT_EQ(bounds[2], 1920) << "full screen occupies the monitor";
	wmgr_window_set_monitor_for_fullscreen(w, 1);
	EXPECT_EQ(fw->calls, (strings{"position 1920 0 3200 1024"}));
	wmgr_window_set_fullscreen_mode(w, wmgr_mode_window, wmgr_mode_repeat_policy_if_changed);
	// The rectangle stored during full screen comes back as given, even though the window was last
	// on monitor 1; it does not cover a monitor, so there is no inset.
	EXPECT_EQ(fw->calls.back(), "position 100 100 900 700");

	// Arbitrary rectangles act only in arbitrary mode; window positions only in window mode.
	fw->calls.clear();
	const int arbitrary[4] = {5, 5, 305, 205};
	wmgr_window_set_arbitrary_bounds(w, arbitrary);
	EXPECT_TRUE(fw->calls.empty());
	wmgr_window_set_fullscreen_mode(w, wmgr_mode_arbitrary, wmgr_mode_repeat_policy_if_changed);
	EXPECT_EQ(fw->calls, (strings{"style 2", "position 5 5 305 205"}));
	w->get_os_bounds(bounds);
	EXPECT_EQ(bounds[2], 305);
	// In arbitrary mode a window position makes no OS call, the first time or when repeated, so
	// the count stays at the two calls of the mode switch.
	wmgr_window_set_window_position(w, arbitrary);
	wmgr_window_set_window_position(w, arbitrary);
	EXPECT_EQ(fw->calls.size(), 2u);
}

// A window made in arbitrary mode has its rectangle and moves with it; the smaller requests
// reach the OS window unchanged; lookups of what is not there find nothing.
TEST_F(WmgrWindows, ArbitraryWindowsPassThroughsAndLookups)
{
	skyvane_window* main = make(wmgr_mode_window, {0, 0, 800, 600});
	skyvane_window* w = make(wmgr_mode_arbitrary, {10, 20, 330, 260}, wmgr_usage_avionics);
	fake_window* fw = os(w);
	EXPECT_EQ(fw->get_style(), 2u);
	EXPECT_EQ(w->m_pixel_width, 320);
	EXPECT_EQ(w->m_pixel_height, 240);
	fw->calls.clear();
	const int moved[4] = {50, 60, 370, 300};
	wmgr_window_set_arbitrary_bounds(w, moved);
	EXPECT_EQ(fw->calls, (strings{"position 50 60 370 300"}));

	fw->calls.clear();
	wmgr_window_set_resizing_limits(w, 100, 80, 640, 480);
	wmgr_window_set_aspect_ratio(w, 1.5f);
	EXPECT_EQ(fw->calls, (strings{"limits 100 80 640 480", "aspect " + std::to_string(1.5f)}));

	int hint_seen = 0;
	wmgr_window_set_hint_and_floating(w, &hint_seen, 3);
	void* hint = nullptr;
	int floating = 0;
	wmgr_window_get_hint_and_floating(w, &hint, &floating);
	EXPECT_EQ(hint, &hint_seen);
	EXPECT_EQ(floating, 3);
	wmgr_window_get_hint_and_floating(w, nullptr, &floating);  // either output may be left out
	wmgr_window_get_hint_and_floating(w, &hint, nullptr);
	EXPECT_EQ(wmgr_find_by_hint(&hint_seen, 0), nullptr);
	EXPECT_EQ(wmgr_find_by_hint(&hint_seen, 3), w);

	EXPECT_TRUE(wmgr_has_window(w));
	EXPECT_TRUE(wmgr_window_is_visuals_ready(main));
	EXPECT_FALSE(wmgr_window_is_visuals_ready(w));
	// The console's screenshot commands ask the same.
	EXPECT_EQ(ui_cli_input_instance().count_windows(), 2);
	EXPECT_TRUE(ui_cli_input_instance().window_has_normal_visuals(0));
	EXPECT_FALSE(ui_cli_input_instance().window_has_normal_visuals(1));
	// A full-screen main window and no normal-visuals window on the monitor: none.
	wmgr_window_set_fullscreen_mode(main, wmgr_mode_fullscreen, wmgr_mode_repeat_policy_if_changed);
	EXPECT_EQ(wmgr_get_visuals_window_for_monitor(1), nullptr);

	// The window being rendered goes with it: nothing is current any more.
	wmgr_hack_active_window(w);
	// The window is the active one at this point, so its destruction has to clear that pointer;
	// otherwise the getter would return a deleted window.
	wmgr_window_destroy(w);
	EXPECT_FALSE(wmgr_has_window(w));
	EXPECT_EQ(wmgr_get_active_window(), nullptr);
}

TEST_F(WmgrWindows, StyleChangeKeepsWindowRectangle)
{
	skyvane_window* w = make(wmgr_mode_window, {100, 100, 900, 700});
	// The platform reports the frame change as a reshape.
	os(w)->on_set_style = [](fake_window& f) {
		f.get_delegate()->reshaped(f.get_delegate()->user, 0, 0, 1920, 1200);
	};
	// The fake answers the style request from inside the call with a reshape to 1920 x 1200. That
	// size goes into the pixel size, but storing it as the window rectangle too would lose the
	// place to return to after full screen.
	w->set_window_style(2);
	EXPECT_EQ((std::array<int, 4>{w->m_os_bounds[0], w->m_os_bounds[1], w->m_os_bounds[2], w->m_os_bounds[3]}),
		(std::array<int, 4>{100, 100, 900, 700}));
	EXPECT_EQ(w->m_pixel_width, 1920);
}

TEST_F(WmgrWindows, GoFullScreenOnlyWithOneWindow)
{
	skyvane_window* main = make(wmgr_mode_window, {100, 100, 900, 700}, wmgr_usage_normal_visuals, 1);
	os(main)->calls.clear();
	MACIBM_go_full_screen(0);
	EXPECT_EQ(os(main)->calls, (strings{"style 2", "position 1920 0 3200 1024"}));
	EXPECT_TRUE(MACIBM_is_full_screen());
	int width = 0, height = 0;
	MACIBM_get_window_size(&width, &height);
	EXPECT_EQ(width, 800) << "the window-mode rectangle is kept";

	skyvane_window* second = make(wmgr_mode_window, {0, 0, 100, 100});
	// The same call toggles. With a second window open it does nothing, so the main window stays
	// full screen; once that window is gone the next call brings back the window rectangle.
	MACIBM_go_full_screen(0);
	EXPECT_TRUE(MACIBM_is_full_screen());
	wmgr_window_destroy(second);
	MACIBM_go_full_screen(0);
	EXPECT_FALSE(MACIBM_is_full_screen());
	EXPECT_EQ(os(main)->calls.back(), "position 100 100 900 700");
}

TEST_F(WmgrWindows, DestroyingTheMainWindow)
{
	skyvane_window* main = make(wmgr_mode_window, {100, 100, 900, 700});
	wmgr_window_destroy(main);
	EXPECT_EQ(wmgr_count_windows(), 1) << "the lone main window stays";

	std::vector<skyvane_window*> main_closes, other_closes;
	wmgr_window_set_close_handler(main, &close_counter, &main_closes);
	int hint = 0;
	// Made before the other window, so that the take-over below has to pass over a floating window
	// that comes first in the list.
	skyvane_window* floating = make(wmgr_mode_window, {0, 0, 300, 200}, wmgr_usage_misc_popout, 0, 1);
	skyvane_window* other = make(wmgr_mode_fullscreen, {10, 20, 610, 420}, wmgr_usage_panel_only, 1);
	wmgr_window_set_hint_and_floating(other, &hint, 0);
	wmgr_window_set_close_handler(other, &close_counter, &other_closes);
	gfx_window* main_os = main->m_window.get();
	messages.clear();

	// The main window object is not deleted. It takes over the usage, mode, monitor, hint, window
	// rectangle and close handler of the other non-floating window, and that window goes away
	// instead. Pointers to main stay valid, while other must not be used after this line.
	wmgr_window_destroy(main);
	EXPECT_EQ(wmgr_count_windows(), 2);
	EXPECT_EQ(wmgr_get_main_window(), main);
	EXPECT_EQ(wmgr_get_nth_window(1), floating);
	EXPECT_EQ(main->m_window.get(), main_os) << "the main window keeps its OS window";
	EXPECT_EQ(gfx_window::get_all_windows().size(), 2u) << "the taken-over OS window closed";
	EXPECT_EQ(wmgr_window_get_usage(main), wmgr_usage_panel_only);
	EXPECT_EQ(wmgr_window_get_fullscreen_mode(main), wmgr_mode_fullscreen);
	EXPECT_EQ(wmgr_window_get_monitor(main), 1);
	EXPECT_EQ(wmgr_find_by_hint(&hint, 0), main);
	EXPECT_EQ(os(main)->calls.back(), "position 1920 0 3200 1024");
	EXPECT_EQ(main->m_os_bounds[2], 610);
	skyvane_window::wants_close(main);
	// The handler and its data moved together, so the list of the other window is filled, with
	// main as the window passed in.
	EXPECT_EQ(other_closes, (std::vector<skyvane_window*>{main}));
	EXPECT_TRUE(main_closes.empty());
	EXPECT_EQ(messages, (std::vector<std::pair<wmgr_message, skyvane_window*>>{
							{wmgr_message_window_will_be_destroyed, main}}));

	// With only floating windows left there is nobody to take over.
	wmgr_window_destroy(main);
	EXPECT_EQ(wmgr_count_windows(), 2);
}

TEST_F(WmgrWindows, CloseRequestWithoutHandlerIsIgnored)
{
	skyvane_window* w = make(wmgr_mode_window, {0, 0, 100, 100});
	skyvane_window::wants_close(w);
	EXPECT_EQ(wmgr_count_windows(), 1);
}

TEST_F(WmgrWindows, FocusAnnouncements)
{
	focus_announcements focus;
	skyvane_window* a = make(wmgr_mode_window, {0, 0, 100, 100});
	skyvane_window* b = make(wmgr_mode_window, {0, 0, 100, 100});
	EXPECT_TRUE(focus.seen.empty());

	skyvane_window::got_focus(b);
	skyvane_window::got_focus(a);
	EXPECT_EQ(focus.seen, (std::vector<skyvane_window*>{b, a})) << "the first focused window in list order";
	skyvane_window::lost_focus(a);
	skyvane_window::lost_focus(b);
	skyvane_window::lost_focus(b);
	// Five calls give four entries: losing a leaves b, losing b leaves none, and the second loss
	// of b changes nothing and is not announced.
	EXPECT_EQ(focus.seen, (std::vector<skyvane_window*>{b, a, b, nullptr}));

	// Destroying the focus window announces the next focused one, or none.
	skyvane_window::got_focus(b);
	focus.seen.clear();
	wmgr_window_destroy(b);
	EXPECT_EQ(focus.seen, (std::vector<skyvane_window*>{nullptr}));
}

TEST_F(WmgrWindows, NewFocusedWindowTakesTheFocus)
{
	focus_announcements focus;
	skyvane_window* a = make(wmgr_mode_window, {0, 0, 100, 100});
	skyvane_window::got_focus(a);
	device.focus_new_windows = true;
	skyvane_window* b = make(wmgr_mode_window, {0, 0, 100, 100});
	// No loss of focus was reported for a; creating a focused window clears its flag. With the
	// flag still set, a would come first in the list and remain the focus window.
	EXPECT_FALSE(a->m_has_focus);
	EXPECT_TRUE(b->m_has_focus);
	EXPECT_EQ(focus.seen, (std::vector<skyvane_window*>{a, b}));
}

TEST_F(WmgrWindows, LookupsByMonitorAndVsync)
{
	skyvane_window* main = make(wmgr_mode_window, {0, 0, 800, 600});
	skyvane_window* panel = make(wmgr_mode_fullscreen, {0, 0, 1, 1}, wmgr_usage_panel_only, 1);
	skyvane_window* visuals = make(wmgr_mode_fullscreen, {0, 0, 1, 1}, wmgr_usage_normal_visuals, 1);
	EXPECT_EQ(wmgr_get_windows_on_monitor(1), (std::vector<skyvane_window*>{panel, visuals}));
	// A windowed main window is the visuals window of the first monitor only.
	EXPECT_EQ(wmgr_get_visuals_window_for_monitor(0), main);
	// A full-screen visuals window exists on monitor 1, but it is not offered while the main
	// window is in window mode.
	EXPECT_EQ(wmgr_get_visuals_window_for_monitor(1), nullptr);
	wmgr_window_set_fullscreen_mode(main, wmgr_mode_fullscreen, wmgr_mode_repeat_policy_if_changed);
	EXPECT_EQ(wmgr_get_visuals_window_for_monitor(1), visuals);

	EXPECT_EQ(MACIBM_get_cur_win(), main->m_window.get());
	wmgr_hack_active_window(panel);
	EXPECT_EQ(MACIBM_get_cur_win(), panel->m_window.get());
	wmgr_hack_active_window(nullptr);

	MACIBM_set_vsync_all(0);
	EXPECT_EQ(MACIBM_get_vsync_all(), 0);
	for (skyvane_window* w : {main, panel, visuals})
		EXPECT_EQ(os(w)->calls_starting("vsync"), (strings{"vsync 1", "vsync 0"}));

	messages.clear();
	// Repeats the usage the panel already has, so no message follows; only the change to avionics
	// sends one.
	wmgr_window_set_usage(panel, wmgr_usage_panel_only);
	wmgr_window_set_usage(panel, wmgr_usage_avionics);
	EXPECT_EQ(messages, (std::vector<std::pair<wmgr_message, skyvane_window*>>{{wmgr_message_usage_changed, panel}}));
}

namespace {

class WmgrDesktop : public skv_test::wmgr_test
{
};

} // namespace

TEST_F(WmgrDesktop, LayoutFollowsTheWindows)
{
	MACIBM_set_pixel_multiplier(1.5f);
	skyvane_window* main = make(wmgr_mode_window, {300, 200, 1500, 1000});
	skyvane_window* second = make(wmgr_mode_window, {0, 0, 1200, 800});
	skyvane_window* floating = make(wmgr_mode_window, {0, 0, 300, 150}, wmgr_usage_misc_popout, 0, 1);
	// Each size is divided by the multiplier: 1200 / 1.5 = 800, and 800 / 1.5 = 533.3, stored as
	// 533. Windows are set side by side from the origin in list order, wherever they are on the
	// monitors, so the second starts at 800. The floating one starts far off at 66666, which keeps
	// it clear of the others, and ends at 66666 + 300 / 1.5 = 66866.
	EXPECT_EQ(global(main), (std::array<int, 4>{0, 0, 800, 533}));
	EXPECT_EQ(global(second), (std::array<int, 4>{800, 0, 1600, 533}));
	EXPECT_EQ(global(floating), (std::array<int, 4>{66666, 0, 66866, 100}));
	int desktop[4];
	wmgr_get_global_desktop_no_popouts(desktop);
	EXPECT_EQ((std::array<int, 4>{desktop[0], desktop[1], desktop[2], desktop[3]}),
		(std::array<int, 4>{0, 0, 1600, 533}));
	wmgr_get_global_desktop_with_popouts(desktop);
	EXPECT_EQ(desktop[2], 66866);

	// The multiplier lays everything out again; a NaN is stored like any other change.
	MACIBM_set_pixel_multiplier(1.0f);
	EXPECT_EQ(global(second), (std::array<int, 4>{1200, 0, 2400, 800}));
	EXPECT_EQ(MACIBM_get_max_pixel_multiplier(), 1.0f);
	MACIBM_set_pixel_multiplier(std::numeric_limits<float>::quiet_NaN());
	EXPECT_TRUE(std::isnan(MACIBM_get_pixel_multiplier()));
	MACIBM_set_pixel_multiplier(1.0f);

	// Moving the second window to full screen on the second monitor keeps it to the right.
	wmgr_window_set_monitor(second, 1);
	wmgr_window_set_fullscreen_mode(second, wmgr_mode_fullscreen, wmgr_mode_repeat_policy_if_changed);
	// Full screen on monitor 1 takes the monitor's own rectangle, leaving a gap after the main
	// window, which ends at 1200.
	EXPECT_EQ(global(second), (std::array<int, 4>{1920, 0, 3200, 1024}));
	int out[4] = {};
	EXPECT_TRUE(wmgr_get_global_bounds_of_monitor(1, out));
	EXPECT_EQ(out[0], 1920);
	EXPECT_FALSE(wmgr_get_global_bounds_of_monitor(0, out));
}

TEST_F(WmgrDesktop, MappingsAndSearches)
{
	skyvane_window* main = make(wmgr_mode_window, {100, 100, 900, 700});
	skyvane_window* second = make(wmgr_mode_fullscreen, {0, 0, 1, 1}, wmgr_usage_normal_visuals, 1);
	// Full screen keeps the monitor's place on the desktop: (1920, 0, 3200, 1024). A box over both
	// windows maps through the one it overlaps more, clamped to that window's monitor.
	const int box[4] = {700, 100, 2100, 200};
	int os_rect[4] = {-7, -7, -7, -7};
	// The box overlaps main, (0, 0, 800, 600), by 100 x 100 and second by 180 x 100, so second
	// decides. The left edge is clamped from 700 to 1920. Global heights run upwards and OS
	// heights downwards, so the box flips within 1024: 1024 - 200 = 824 and 1024 - 100 = 924.
	ASSERT_TRUE(wmgr_map_global_to_os_bounds(box, os_rect));
	EXPECT_EQ((std::array<int, 4>{os_rect[0], os_rect[1], os_rect[2], os_rect[3]}),
		(std::array<int, 4>{1920, 824, 2100, 924}));
	const int nowhere[4] = {-500, -500, -400, -400};
	EXPECT_FALSE(wmgr_map_global_to_os_bounds(nowhere, os_rect));
	EXPECT_EQ(os_rect[0], 1920);

	const int off_monitors[4] = {5000, 0, 5100, 100};
	EXPECT_EQ(wmgr_get_monitor_for_os_bounds(off_monitors), 1);

	int out[4] = {-1, -1, -1, -1};
	EXPECT_EQ(wmgr_get_virtual_monitor_for_point(10.0f, 10.0f, out), std::make_pair(main, (vr_surface*)nullptr));
	EXPECT_EQ(out[2], 800);
	EXPECT_EQ(wmgr_get_virtual_monitor_for_box(box, out).first, second);
	EXPECT_EQ(out[0], 1920);
	// The centre is (1400, 800), in the gap between 800 and 1920, so the centre search finds
	// nothing. The box itself overlaps second most, 180 x 524 against 100 x 100 for main.
	const int empty_centre[4] = {700, 500, 2100, 1100};
	EXPECT_EQ(wmgr_get_virtual_monitor_for_center_of_box(empty_centre, out).first, nullptr);
	EXPECT_EQ(wmgr_get_virtual_monitor_for_box(empty_centre, out).first, second);
}

TEST_F(WmgrDesktop, MaximumRenderSize)
{
	skyvane_window* panel = make(wmgr_mode_window, {0, 0, 800, 600}, wmgr_usage_panel_only);
	gfx_texture_desc desc;
	desc.width = 1280;
	desc.height = 720;
	skv_test::fake_framebuffer_attachment colour(&device, "swapchain", desc);
	// The size is read from this attachment, so 1280 x 720 is expected and not the 800 x 600 of
	// the bounds.
	os(panel)->color = &colour;
	int width = 0, height = 0, layers = 0;
	wmgr_get_maximum_render_size(width, height, layers);
	// A panel window does not count for rendering, which leaves the floor of 16 x 16 with one
	// layer; the UI size below does count it.
	EXPECT_EQ((std::array<int, 3>{width, height, layers}), (std::array<int, 3>{16, 16, 1}));
	wmgr_get_maximum_ui_size(width, height);
	EXPECT_EQ(width, 1280);
	wmgr_window_set_usage(panel, wmgr_usage_normal_visuals);
	wmgr_get_maximum_render_size(width, height, layers);
	EXPECT_EQ((std::array<int, 3>{width, height, layers}), (std::array<int, 3>{1280, 720, 1}));
	wmgr_window_get_pixel_dimensions(panel, width, height);
	EXPECT_EQ(height, 720);
	// The attachment is a local and is gone before the fixture deletes the window, so the window
	// must not keep pointing to it.
	os(panel)->color = nullptr;
}

TEST(WmgrVsync, PreferencesThenCommandLine)
{
	// The option wins over the preference in both directions. A value of 5 reads back as 1, while
	// 0, -2 and text that is no number turn vsync off even with the preference on.
	const struct
	{
		const char* option; // null: none
		int preference;
		int vsync;
	} cases[] = {
		{nullptr, 0, 0},
		{nullptr, 1, 1},
		{"--vsync=5", 0, 1},
		{"--vsync=0", 1, 0},
		{"--vsync=-2", 1, 0},
		{"--vsync=x", 1, 0},
	};
	for (const auto& c : cases)
	{
		cmdline = UTL_cmdline();
		const char* argv[] = {"skyvane-installer", c.option};
		// A count of 1 keeps the null entry in argv from being read.
		cmdline.init_unix(c.option ? 2 : 1, argv);
		v10_window_config_prefs prefs;
		prefs.vsync = c.preference;
		MACIBM_preload_prefs_for_init(prefs);
		EXPECT_EQ(MACIBM_get_vsync_all(), c.vsync) << (c.option ? c.option : "none") << " " << c.preference;
	}
	// The command line is global, so it is left empty for the tests that follow.
	cmdline = UTL_cmdline();
}
