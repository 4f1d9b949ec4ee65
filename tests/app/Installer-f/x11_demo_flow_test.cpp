// The demo flow in the installer's real host window (X display, lavapipe device, validation on),
// driven by a console script of the UI test commands: agree, go on through the destination, wait
// for the final page; the installed files are checked, and the window manager's screenshot of the
// final page matches what the X server shows within a tolerance.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "app/Installer-f/ins_flow_demo.h"
#include "app/Installer-f/ins_globals.h"
#include "app/Installer-f/ins_step_eula.h"
#include "app/Installer-f/ins_step_pick_install.h"
#include "app/Installer-f/ins_ui_main.h"
#include "core/GUI/gui_images.h"
#include "core/GUI/gui_ui_test_hooks.h"
#include "core/installer/install_driver.h"
#include "core/installer/server_list.h"
#include "core/installer/service_config.h"
#include "core/thread/UTL_runloop.h"
#include "core/ui/lin_events.h"
#include "core/ui/wmgr.h"
#include "core/ui/wmgr_capture.h"
#include "ins_engine_test_util.h"
#include "ins_step_test_util.h"
#include "kit/cli_ui_session.h"
#include "kit/command_line.h"
#include "kit/frame_loop.h"
#include "kit/gui_window.h"
#include "kit/install_release.h"
#include "kit/window_pixels.h"
#include "kit/wm_shot.h"
#include "kit/quiet_env.h"

namespace {

std::string x11_demo_read(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), {});
}

// The start menu's place: it hands over to the demo's first step at once, as its choice does.
struct x11_demo_menu : wizard_func
{
	x11_demo_menu(wizard_container* c, wizard_func* target) : wizard_func(c, "Menu", "Menu"), m_target(target) {}
	wizard_func* go(wizard_screen&) override { return m_target; }
	wizard_func* m_target;
};

struct x11_demo_menu_flow : wizard_collection
{
	x11_demo_menu_flow() : wizard_collection(nullptr) {}
};

class X11DemoFlowLavapipe : public skv_test::gui_window_test
{
protected:
	void SetUp() override
	{
		gui_window_test::SetUp();
		if (HasFatalFailure() || !device)
			return;
		questions.emplace();
		gui_install_ui_test_hooks();
		skv_test::set_command_line({});
		ins_globals_reset();
		m_old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
		skv_test::set_env_quietly("HOME", home.path().c_str());
		skv_test::set_env_quietly("SKYVANE_LOOKUP_URL", server.base_url().c_str());
		ins_services_reload();
		temp_path = tmp.path() + "/";
		stg = stg_class();
		sim_info.clear();
		sim_info.selected_build = -1;
		server_list = UTL_server_info_list();
	}
	void TearDown() override
	{
		if (device)
		{
			install_files_kill();
			skv_test::unset_env_quietly("SKYVANE_LOOKUP_URL");
			ins_services_reload();
			skv_test::set_env_quietly("HOME", m_old_home.c_str());
			dest_dir_path.clear();
			sim_info.clear();
			server_list = UTL_server_info_list();
			stg = stg_class();
			ins_globals_reset();
		}
		questions.reset();
		gui_window_test::TearDown();
	}

	// One frame of the application: the X events, the GUI's frame, the main thread's queued work.
	void app_frame()
	{
		while (XPending(g_gfx_display))
		{
			XEvent event;
			XNextEvent(g_gfx_display, &event);
			LIN_handleevt(&event);
		}
		draw_frame();
		UTL_runloop_drain();
	}
	// Frames until done() holds; false after the limit.
	bool frames_until(const std::function<bool()>& done, double seconds = 60)
	{
		const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
		while (!done())
		{
			if (std::chrono::steady_clock::now() > end)
				return false;
			app_frame();
		}
		return true;
	}
	// Runs script lines to their end; false when they did not end in time.
	bool run_script(skv_test::cli_ui_session& session, std::initializer_list<const char*> lines)
	{
		for (const char* l : lines)
			if (!session.line(l, "demo.txt", ++m_script_line))
				return false;
		return frames_until(
			[&] {
				session.step();
				return !session.busy();
			},
			180);
	}

	ins_step_test::http_thread http;
	skv_test::http_test_server server;
	skv_test::temp_dir parent, tmp, home;
	// Made once the window's device is current, so that it does not bring a recording one.
	std::optional<ins_test::scripted_host> questions;

private:
	std::string m_old_home;
	int m_script_line = 0;
};

TEST_F(X11DemoFlowLavapipe, DemoInstallThroughTheHostWindow)
{
	if (!device)
		return;
	skv_test::install_release rel;
	rel.add("Resources/a.dat", "file a");
	rel.add("Resources/plugins/b.svplug", "plugin b bytes").mode = 0755;
	rel.add("Read Me.txt", "read me", 0);
	rel.serve(server);

	x11_demo_menu_flow menu_flow;
	demo_install_wizard flow(nullptr);
	auto* menu = new x11_demo_menu(&menu_flow, flow.get_first_());
	menu_flow.steps.push_back(menu);
	auto* pick = dynamic_cast<any_pick_install*>(flow.steps[2]);
	auto* eula = dynamic_cast<see_eula*>(flow.steps[0]);
	ASSERT_TRUE(pick && eula);
	pick->parent_folder = parent.path() + "/";
	pick->install_name = "Skyvane 12 Demo";
	{
		ins_ui_main host(menu);
		host.get_root_widget()->set_bounds(global);
		gui_widget_controller::set_root_controller(&host, 0);

		// The user, as a console script: agree, go on, take the proposed folder once the location
		// has been checked, wait for the end.
		skv_test::cli_ui_session session;
		ASSERT_TRUE(run_script(session, {"wait ui \"EULA WC\" 30", "check \"I agree to the terms of the EULA\"",
											"click Continue", "wait ui \"Installation location picker WC\" 60"}))
			<< session.take() << host.screen().title << ": " << host.screen().message;
		EXPECT_TRUE(eula->agreed);
		ASSERT_TRUE(frames_until([&] { return host.screen().next != nullptr; }));
		session.take();
		ASSERT_TRUE(run_script(session, {"click Continue", "wait text \"Finished Web Demo Install\" 120",
											"expect text \"Fly Skyvane 12 Now\" visible", "expect text Quit visible"}))
			<< session.take() << host.screen().title << ": " << host.screen().message;
		const std::string out = session.take();
		EXPECT_EQ(out, "expect text Fly Skyvane 12 Now visible\n"
					   "Test succeeded: found \"Fly Skyvane 12 Now\" in Installer UI main->Fly Skyvane 12 Now\n"
					   "expect text Quit visible\nTest succeeded: found \"Quit\" in Installer UI main->Quit\n")
			<< out;
		EXPECT_TRUE(session.alerts.seen.empty());
		ASSERT_EQ(host.screen().title, "Finished Web Demo Install") << host.screen().message;

		const std::string dest = parent.path() + "/Skyvane 12 Demo/";
		EXPECT_EQ(host.screen().message, "The Skyvane 12 Demo has finished installing at: " + dest + ".");
		for (const auto& f : rel.files)
			EXPECT_EQ(x11_demo_read(dest + f.path), f.content) << f.path;

		// The final page as the X server shows it and as the window manager captures it.
		draw_frame();
		grab();
		const auto shot = skv_test::wm_shot_take(w, [&] { draw_frame(); });
		ASSERT_NE(shot, nullptr);
		{
			std::lock_guard<std::mutex> lock(shot->mutex);
			ASSERT_EQ(shot->width, width);
			ASSERT_EQ(shot->height, height);
			int same = 0;
			for (int y = 0; y < height; ++y)
				for (int x = 0; x < width; ++x)
					same += skv_test::near_colour(shot->at(x, y), picture.at(x, y), 12);
			EXPECT_GT(same, width * height * 98 / 100) << same << " of " << width * height;
		}
		gui_widget_controller::set_root_controller(nullptr, 0);
	}
	gui_images_reset_for_tests();
}

} // namespace
