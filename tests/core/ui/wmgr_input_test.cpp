#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/GUI/gui_event_dispatcher.h"
#include "core/GUI/gui_widget.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/ui/cmnd.h"
#include "core/ui/keys.h"
#include "core/ui/mnw.h"
#include "core/ui/plot_init_lights.h"
#include "core/ui/scan_class.h"
#include "kit/cmnd_log.h"
#include "kit/gui_reset.h"
#include "wmgr_test_util.h"

namespace {

using strings = std::vector<std::string>;

constexpr int kVkE = YQLM_VK_A + 4, kVkM = YQLM_VK_A + 12;

std::string text(const char* what, float x, float y, int extra)
{
	char buffer[96];
	snprintf(buffer, sizeof(buffer), "%s %g %g %d", what, x, y, extra);
	return buffer;
}

// A widget covering the desktop: records every event it gets and takes presses when told.
struct input_recorder : gui_widget
{
	input_recorder() : gui_widget(nullptr, 0) { set_bounds(0, 0, 800, 600); }
	gui_event_result click_down(float x, float y, int button, int) override
	{
		seen.push_back(text("down", x, y, button));
		return takes ? gui_ate_it : gui_pass_it_up;
	}
	void click_up(float x, float y, int button) override { seen.push_back(text("up", x, y, button)); }
	gui_event_result click_drag(float x, float y, int button) override
	{
		seen.push_back(text("drag", x, y, button));
		return gui_ate_it;
	}
	void hover(float x, float y) override { seen.push_back(text("move", x, y, 0)); }
	gui_event_result scroll_wheel(float x, float y, int clicks) override
	{
		seen.push_back(text("wheel", x, y, clicks));
		return gui_pass_it_up;
	}

	bool takes = true;
	strings seen;
};

// A root widget that takes the keyboard focus.
struct focusable_widget : gui_widget
{
	focusable_widget() : gui_widget(nullptr, 0) {}
	bool can_take_focus() override { return true; }
};

// Consumes everything and remembers the positions it saw.
struct thief : wmgr_event_consumer
{
	int mouse_down(skyvane_window*, int x, int y, int) override { return note("down", x, y); }
	int mouse_up(skyvane_window*, int x, int y, int) override { return note("up", x, y); }
	int mouse_move(skyvane_window*, int x, int y) override { return note("move", x, y); }
	int mouse_wheel(skyvane_window*, int x, int y, int, int) override { return note("wheel", x, y); }
	int key_down(skyvane_window*, int, int vk, int) override { return note("key down", vk, 0); }
	int key_up(skyvane_window*, int, int vk, int) override { return note("key up", vk, 0); }
	int note(const char* what, int x, int y)
	{
		seen.push_back(text(what, static_cast<float>(x), static_cast<float>(y), 0));
		return result;
	}
	int result = 0;
	strings seen;
};

// A main window of 1200 x 900 pixels at multiplier 1.5: global bounds (0, 0, 800, 600).
class WmgrInput : public skv_test::wmgr_test
{
protected:
	void SetUp() override
	{
		wmgr_test::SetUp();
		skv_test::gui_reset();
		gui_commander::set_root(&focus_chain);
		cmnd.add_cmnd_observer(&commands);
		keys = keys_class();
		keys.keys_io(IO_read, "");
		mnw = mnw_class();
		main = make(wmgr_mode_window, {100, 100, 1300, 1000});
		MACIBM_set_pixel_multiplier(1.5f);
	}
	void TearDown() override
	{
		keys.cancel_all_keypresses();
		keys = keys_class();
		cmnd.remove_cmnd_observer(&commands);
		skv_test::gui_reset();
		wmgr_test::TearDown();
	}

	// A root controller whose tree is the recorder.
	input_recorder& install_recorder()
	{
		auto* recorder = new input_recorder;
		root.set_this_as_my_root_widget(recorder);
		gui_widget_controller::set_root_controller(&root, 0);
		return *recorder;
	}

	gui_widget_controller root{"root"};
	// What the focus chain was offered.
	skv_test::test_commander focus_chain{"gui"};
	skv_test::cmnd_log commands;
	skyvane_window* main = nullptr;
};

} // namespace

TEST_F(WmgrInput, PointerEventsReachTheGuiInUiUnits)
{
	ASSERT_EQ(global(main), (std::array<int, 4>{0, 0, 800, 600}));
	input_recorder& gui = install_recorder();
	gui_commander* focus_before = gui_commander::get_command_focus();
	skyvane_window::mouse_down(main, 0, 3, 0);
	skyvane_window::mouse_move(main, 600, 451);
	skyvane_window::mouse_up(main, 1197, 900, 0);
	skyvane_window::mouse_wheel(main, 3, 3, 1, -2);
	EXPECT_EQ(gui.seen, (strings{"down 0 598 0", "move 400 299 0", "drag 400 299 0", "up 798 0 0", "wheel 2 598 -2"}));
	EXPECT_EQ(mnw.mx, 2.0f);
	EXPECT_EQ(mnw.my, 598.0f);
	EXPECT_FLOAT_EQ(mnw.mx_px, 3.0f);
	EXPECT_EQ(main->m_last_mouse_x, 600);
	// The GUI took the press and the release: no focus change, no click flags.
	EXPECT_EQ(gui_commander::get_command_focus(), focus_before);
	EXPECT_EQ(mnw.clicked[0], 0);
	EXPECT_EQ(mnw.released[0], 0);

	// A zero pixel width puts every x in the middle.
	main->m_pixel_width = 0;
	gui.seen.clear();
	skyvane_window::mouse_down(main, 1000, 3, 0);
	EXPECT_EQ(gui.seen, (strings{"down 400 598 0"}));
}

TEST_F(WmgrInput, UnconsumedPressesFocusTheRootAndSetFlags)
{
	skyvane_window::mouse_down(main, 10, 10, 1);
	EXPECT_EQ(gui_commander::get_command_focus(), &focus_chain) << "no root controller";
	EXPECT_EQ(mnw.clicked[1], 1);
	auto* desktop = new focusable_widget;
	root.set_this_as_my_root_widget(desktop);
	gui_widget_controller::set_root_controller(&root, 0);
	skyvane_window::mouse_down(main, 10, 10, 0);
	EXPECT_EQ(gui_commander::get_command_focus(), desktop);
	skyvane_window::mouse_up(main, 10, 10, 0);
	EXPECT_EQ(mnw.clicked[0], 1);
	EXPECT_EQ(mnw.released[0], 1);
	// A third button is never the GUI's and has no flag to set.
	desktop->give_up_focus();
	skyvane_window::mouse_down(main, 10, 10, 2);
	EXPECT_EQ(gui_commander::get_command_focus(), desktop);
}

TEST_F(WmgrInput, EventThiefSeesInputFirst)
{
	input_recorder& gui = install_recorder();
	thief t;
	wmgr_window_set_event_thief(main, &t);
	skyvane_window::mouse_down(main, 5, 6, 0);
	skyvane_window::mouse_move(main, 7, 8);
	skyvane_window::key_press_down(main, 'a', YQLM_VK_A, yqlm_DownFlag);
	skyvane_window::mouse_up(main, 5, 6, 0);
	skyvane_window::mouse_wheel(main, 9, 10, 0, 1);
	skyvane_window::key_press_up(main, 'a', YQLM_VK_A, yqlm_UpFlag);
	EXPECT_EQ(t.seen, (strings{"down 5 6 0", "move 7 8 0", text("key down", YQLM_VK_A, 0, 0), "up 5 6 0",
						  "wheel 9 10 0", text("key up", YQLM_VK_A, 0, 0)}));
	EXPECT_TRUE(gui.seen.empty());
	EXPECT_TRUE(focus_chain.keys.empty());
	EXPECT_EQ(keys.key_pressed, 0);
	t.result = 1;
	skyvane_window::mouse_down(main, 5, 6, 0);
	EXPECT_EQ(gui.seen.size(), 1u);
}

// A handler installed before mouse moves runs after the thief and before the GUI; a new one
// replaces it.
TEST_F(WmgrInput, PreMouseMoveHandlerRunsBeforeTheGui)
{
	input_recorder& gui = install_recorder();
	strings order;
	wmgr_install_pre_mousemove_handler([&] { order.push_back("first " + std::to_string(gui.seen.size())); });
	skyvane_window::mouse_move(main, 30, 30);
	const size_t after_first = gui.seen.size();
	EXPECT_GT(after_first, 0u);
	wmgr_install_pre_mousemove_handler([&] { order.push_back("second " + std::to_string(gui.seen.size())); });
	skyvane_window::mouse_move(main, 60, 60);
	wmgr_install_pre_mousemove_handler({});
	skyvane_window::mouse_move(main, 90, 90);
	EXPECT_EQ(order, (strings{"first 0", "second " + std::to_string(after_first)}));
	EXPECT_EQ(gui.seen.size(), 3 * after_first);
}

TEST_F(WmgrInput, KeysGoToTheGuiThenTheBindings)
{
	keys.bind_key_to_command(kVkM, 0, cmnd_menu);
	// Characters of 128 and above reach the focus chain as their code points, with their virtual key.
	skyvane_window::key_press_down(main, 233, kVkE, yqlm_DownFlag);
	EXPECT_EQ(focus_chain.keys, (strings{"gui 233 " + std::to_string(kVkE) + " 8"}));
	EXPECT_EQ(keys.key_pressed, 1);

	skyvane_window::key_press_down(main, 'm', kVkM, yqlm_DownFlag);
	skyvane_window::key_press_up(main, 'm', kVkM, yqlm_UpFlag);
	EXPECT_EQ(commands.seen, (strings{"press 3", "release 3"}));

	// Neither virtual key 0 nor state 1000 runs a binding; the GUI still sees the key.
	keys.bind_key_to_command(0, 0, cmnd_scrshot);
	commands.seen.clear();
	focus_chain.keys.clear();
	skyvane_window::key_press_down(main, 'x', 0, yqlm_DownFlag);
	wins.state = wins_state_no_key_commands;
	skyvane_window::key_press_down(main, 'm', kVkM, yqlm_DownFlag);
	EXPECT_TRUE(commands.seen.empty());
	EXPECT_EQ(focus_chain.keys.size(), 2u);

	// A key the GUI takes never reaches the bindings.
	wins.state = wins_state_normal;
	focus_chain.takes_keys = true;
	skyvane_window::key_press_down(main, 'm', kVkM, yqlm_DownFlag);
	EXPECT_TRUE(commands.seen.empty());
}

TEST_F(WmgrInput, LosingKeyboardFocusReleasesHeldCommandsOnce)
{
	keys.bind_key_to_command(kVkM, 0, cmnd_menu);
	skyvane_window::key_press_down(main, 'm', kVkM, yqlm_DownFlag);
	skyvane_window::got_keyboard_focus(main);
	skyvane_window::lost_keyboard_focus(main);
	skyvane_window::lost_keyboard_focus(main);
	EXPECT_EQ(commands.seen, (strings{"press 3", "release 3"}));
}

TEST_F(WmgrInput, DispatchQuitPressesHoldsAndReleases)
{
	wmgr_window_set_close_handler(main, &dispatch_quit, nullptr);
	skyvane_window::wants_close(main);
	EXPECT_EQ(commands.seen, (strings{"press 1", "hold 1", "release 1"}));
}

TEST_F(WmgrInput, ProgrammaticPointerMoves)
{
	MACIBM_set_pixel_multiplier(1.0f);
	skyvane_window::reshaped(main, 100, 100, 1200, 900);
	os(main)->calls.clear();
	MACIBM_movemouse_once_global_bx(10.3f, 20.0f);
	EXPECT_EQ(os(main)->calls, (strings{"mouse 10 880"}));
	float fx = 0, fy = 0;
	wmgr_get_mouse_fract(&fx, &fy);
	EXPECT_NEAR(fx, 0.3f, 1e-4);
	EXPECT_EQ(fy, 0.0f);
	// Later events are shifted by the remainder until it is cleared.
	skyvane_window::mouse_move(main, 100, 100);
	EXPECT_NEAR(mnw.mx_px, 100.3f, 1e-3);
	MACIBM_clear_mousemove();
	skyvane_window::mouse_move(main, 100, 100);
	EXPECT_FLOAT_EQ(mnw.mx_px, 100.0f);

	// The relative pointer only runs its offset up, until it is 100 pixels off.
	os(main)->calls.clear();
	MACIBM_movemouse_global_bx(250.0f, 800.0f);
	EXPECT_TRUE(os(main)->calls.empty());
	EXPECT_EQ(mnw.mx, 250.0f);
	wmgr_get_mouse_fract(&fx, &fy);
	EXPECT_EQ(fx, 150.0f);
	MACIBM_movemouse_global_bx(260.0f, 800.0f);
	EXPECT_EQ(os(main)->calls, (strings{"mouse 260 100"}));
}

TEST_F(WmgrInput, Reshapes)
{
	messages.clear();
	// A move without a size change only updates the window rectangle.
	skyvane_window::reshaped(main, 50, 60, 1200, 900);
	EXPECT_EQ(main->m_os_bounds[0], 50);
	EXPECT_EQ(main->m_os_bounds[3], 960);
	EXPECT_TRUE(messages.empty());

	// The main window lowers the UI scale when it no longer fits, and never raises it.
	MACIBM_set_pixel_multiplier(1.5f);
	wins.win_cleared[2] = 7;
	plot_init_lights = false;
	skyvane_window::reshaped(main, 50, 60, 1000, 700);
	EXPECT_EQ(MACIBM_get_pixel_multiplier(), 1.0f);
	EXPECT_EQ(global(main), (std::array<int, 4>{0, 0, 1000, 700}));
	EXPECT_EQ(gui_widget_controller::get_root_controller(), g_window_mgr);
	EXPECT_TRUE(plot_init_lights);
	EXPECT_EQ(wins.win_cleared[2], 0);
	skyvane_window::reshaped(main, 50, 60, 1920, 1200);
	EXPECT_EQ(MACIBM_get_pixel_multiplier(), 1.0f);
	EXPECT_EQ(main->m_pixel_width, 1920);
	EXPECT_EQ(messages, (std::vector<std::pair<wmgr_message, skyvane_window*>>{
							{wmgr_message_window_reshaped, main}, {wmgr_message_window_reshaped, main}}));

	// During a modal alert the root controller is left alone; in other states it is cleared.
	wins.state = wins_state_modal_alert;
	skyvane_window::reshaped(main, 50, 60, 1000, 800);
	EXPECT_EQ(gui_widget_controller::get_root_controller(), g_window_mgr);
	wins.state = wins_state_save_question;
	skyvane_window::reshaped(main, 50, 60, 1000, 900);
	EXPECT_EQ(gui_widget_controller::get_root_controller(), nullptr);
	EXPECT_EQ(wins.state, wins_state_save_question);
}

TEST_F(WmgrInput, FullScreenRequests)
{
	skyvane_window* panel = make(wmgr_mode_window, {0, 0, 300, 200}, wmgr_usage_panel_only);
	skyvane_window* ios = make(wmgr_mode_window, {0, 0, 300, 200}, wmgr_usage_ios);
	skyvane_window* avionics = make(wmgr_mode_window, {0, 0, 300, 200}, wmgr_usage_avionics);
	skyvane_window* popout = make(wmgr_mode_window, {0, 0, 300, 200}, wmgr_usage_misc_popout, 0, 1);
	for (skyvane_window* w : {panel, ios, avionics, popout})
		os(w)->calls.clear();
	for (skyvane_window* w : {panel, ios, avionics})
	{
		skyvane_window::wants_full_screen(w);
		EXPECT_TRUE(os(w)->calls.empty());
		EXPECT_EQ(wmgr_window_get_fullscreen_mode(w), wmgr_mode_window);
	}

	// A popped-out window is maximised on its monitor, less the desktop's frame.
	skyvane_window::wants_full_screen(popout);
	EXPECT_EQ(os(popout)->calls, (strings{"position 10 10 1910 1160"}));
	skyvane_window::wants_full_screen(popout);
	EXPECT_EQ(os(popout)->calls.size(), 1u);

	// The main window goes full screen on the monitor it is on.
	const int on_second[4] = {2000, 100, 2600, 500};
	wmgr_window_set_window_position(main, on_second);
	os(main)->calls.clear();
	skyvane_window::wants_full_screen(main);
	EXPECT_EQ(wmgr_window_get_monitor(main), 1);
	EXPECT_EQ(os(main)->calls, (strings{"style 2", "position 1920 0 3200 1024"}));
	skyvane_window::wants_full_screen(main);
	EXPECT_EQ(os(main)->calls.size(), 2u);
}
