// The installer's settings popup and the install engine's file question on the real main window
// (X display, lavapipe device, validation on), read back from the X server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "app/Installer-f/ins_dialogs.h"
#include "app/Installer-f/ins_modal_host.h"
#include "app/Installer-f/ins_popups.h"
#include "app/Installer-f/ins_prompts.h"
#include "app/Installer-f/ins_ui_settings.h"
#include "core/GUI/gui_floating_window.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/OGL/colr.h"
#include "core/ui/wins.h"
#include "core/ui/wmgr.h"
#include "core/ui/wmgr_frame.h"
#include "kit/gui_window.h"
#include "kit/window_pixels.h"

namespace {

uint32_t xis_colour(colr_enum e)
{
	const colr_class::rgb c = colr.get(e);
	auto byte = [](float v) { return (uint32_t)std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
	return (byte(c.r) << 16) | (byte(c.g) << 8) | byte(c.b);
}

class X11InstallerScreens : public skv_test::gui_desktop_test
{
protected:
	void SetUp() override
	{
		gui_desktop_test::SetUp();
		if (HasFatalFailure() || !device)
			return;
		popup_widget_controller::reset_for_tests();
		wins.state = wins_state_normal;
	}
	void TearDown() override
	{
		if (device)
		{
			for (gui_widget_controller* c : g_window_mgr->get_windows_for_layer(2))
				if (auto* p = dynamic_cast<popup_widget_controller*>(c))
					p->dismiss();
			while (!gui_widget_controller::deletion_list().empty())
				delete gui_widget_controller::deletion_list().front();
			popup_widget_controller::reset_for_tests();
		}
		gui_desktop_test::TearDown();
	}

	// Pixels of a colour (by default the popups' panel) in a global box, as a share of its area.
	double panel_share(int l, int b, int r, int t, colr_enum colour = 31) const
	{
		return (double)count_near(l, b, r, t, xis_colour(colour), 16) / double((r - l) * (t - b));
	}
};

TEST_F(X11InstallerScreens, TheSettingsPopupIsCentredAtItsSize)
{
	auto* s = new ins_ui_settings;
	ui_window_helpers::pop_up_centered_small_window(s, 600, 380, 2);
	draw_frame();
	draw_frame();
	grab();
	int b[4];
	g_window_mgr->get_window_position(s, b);
	EXPECT_EQ(b[2] - b[0], 600);
	EXPECT_EQ(b[3] - b[1], 380);
	EXPECT_NEAR((b[0] + b[2]) / 2.0, (global[0] + global[2]) / 2.0, 1.0);
	EXPECT_NEAR((b[1] + b[3]) / 2.0, (global[1] + global[3]) / 2.0, 1.0);
	// The panel fills the window, nothing of it lies beside.
	EXPECT_GT(panel_share(b[0] + 4, b[1] + 4, b[0] + 14, b[3] - 12), 0.9);
	EXPECT_GT(panel_share(b[0], b[1], b[2], b[3]), 0.5);
	EXPECT_LT(panel_share(global[0] + 2, b[1], b[0] - 8, b[3]), 0.05);
	EXPECT_TRUE(is_popup_active());
}

TEST_F(X11InstallerScreens, ANarrowPopupIsWidenedAndStaysCentred)
{
	auto* p = new modal_popup_widget_controller("A LONG TITLE THAT DOES NOT FIT A NARROW WINDOW AT ALL",
		"Message", UTL_postcard(), "OK");
	ui_window_helpers::pop_up_centered_small_window(p, 120, 200, 2);
	draw_frame();
	draw_frame();
	int b[4];
	g_window_mgr->get_window_position(p, b);
	EXPECT_GT(b[2] - b[0], 120);
	EXPECT_NEAR((b[0] + b[2]) / 2.0, (global[0] + global[2]) / 2.0, 1.0);
}

// The real loop with a user who waits two frames, looks, then clicks "Keep the Old File".
class xis_clicking_host : public ins_window_modal_loop_host
{
public:
	xis_clicking_host(std::function<void()> look, std::function<void(int, int)> click) :
		m_look(std::move(look)), m_click(std::move(click))
	{
	}
	void enter_modal(gui_synchronous_widget_controller* d) override
	{
		m_dialog = d;
		root_during = nullptr;
		ins_window_modal_loop_host::enter_modal(d);
	}
	void run_modal_frame() override
	{
		ins_window_modal_loop_host::run_modal_frame();
		root_during = gui_widget_controller::get_root_controller();
		++frames;
		if (frames == 2)
		{
			m_look();
			int g[4];
			gui_widget* keep = m_dialog->find_by_id(file_modified_dialog::id_keep);
			ASSERT_NE(keep, nullptr);
			keep->get_bounds(g);
			m_click((g[0] + g[2]) / 2, (g[1] + g[3]) / 2);
		}
		if (frames > 60 && !m_dialog->is_done())
		{
			ADD_FAILURE() << "the click never reached the dialog";
			m_dialog->btn_command_received(file_modified_dialog::id_cancel);
		}
	}

	int frames = 0;
	gui_widget_controller* root_during = nullptr;

private:
	gui_synchronous_widget_controller* m_dialog = nullptr;
	std::function<void()> m_look;
	std::function<void(int, int)> m_click;
};

TEST_F(X11InstallerScreens, TheEnginesFileQuestionRunsOverTheWindowAndRestoresTheRoot)
{
	ASSERT_EQ(wmgr_get_main_window(), w);
	double centre_share = 0.0;
	xis_clicking_host host(
		[&] {
			grab();
			const int cx = (global[0] + global[2]) / 2, cy = (global[1] + global[3]) / 2;
			// The house's centred window: its panel is colour 33.
			centre_share = panel_share(cx - 150, cy - 40, cx + 150, cy + 40, 33);
		},
		[&](int x, int y) { click(x, y); });
	modal_loop_host* previous = set_modal_loop_host(&host);

	// The engine asks from inside a frame of the main window.
	wmgr_window_acquire_and_begin_render(w);
	const int answer = prompt_for_modified_file_decision("/inst/Resources/settings.txt", false);
	EXPECT_NE(device->get_active_command_buffer(), nullptr);
	wmgr_window_end_render_and_present(w);
	device->mark_end_of_frame();
	device->wait_idle();
	set_modal_loop_host(previous);

	EXPECT_EQ(answer, file_modified_dialog::answer_keep);
	EXPECT_GT(host.frames, 2);
	EXPECT_NE(host.root_during, g_window_mgr);
	EXPECT_EQ(gui_widget_controller::get_root_controller(), g_window_mgr);
	EXPECT_EQ(gui_widget_controller::get_root_controller_modal_state(), 0);
	// The dialog's panel covered the middle of the window.
	EXPECT_GT(centre_share, 0.3);
}

} // namespace
