// The built-in dialogs in their modal loops on the real main window (X display, lavapipe,
// validation on), answered through XTest: the alert with a link as the screen shows it, Return
// and "Learn More"; the language picker's two columns; the save question's answers; which alerts
// still take the plain box.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "core/GUI/gui_buttons.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_macibm_dialogs.h"
#include "core/OGL/colr.h"
#include "core/files/UTL_lang.h"
#include "core/gfx/gfx_error_state.h"
#include "core/gfx/gfx_window_system.h"
#include "core/ui/thread_workers.h"
#include "core/types/sysinfo.h"
#include "core/ui/alert.h"
#include "core/gfx/gfx_window_x11.h"
#include "core/ui/open_url.h"
#include "kit/png_pixels.h"
#include "core/ui/qtim.h"
#include "core/ui/win_standard_alert.h"
#include "core/ui/wins.h"
#include "core/ui/wmgr_capture.h"
#include "core/ui/wmgr_frame.h"
#include "core/ui/x11_test_util.h"
#include "kit/frame_loop.h"
#include "kit/gui_window.h"
#include "kit/temp_dir.h"
#include "kit/window_pixels.h"

namespace {

std::vector<std::string> s_mdx_boxes;

void mdx_record_box(const std::string& text) { s_mdx_boxes.push_back(text); }

void mdx_key(KeySym keysym)
{
	const KeyCode code = XKeysymToKeycode(g_gfx_display, keysym);
	XTestFakeKeyEvent(g_gfx_display, code, True, 0);
	XTestFakeKeyEvent(g_gfx_display, code, False, 0);
	XSync(g_gfx_display, False);
}

// The widget of the root controller's tree with the id that is a T; null when none.
template <class T>
T* mdx_find(int id)
{
	gui_widget_controller* root = gui_widget_controller::get_root_controller();
	if (!root || !root->get_root_widget())
		return nullptr;
	llvm::SmallVector<gui_widget*, 4> found;
	root->get_root_widget()->find_if(
		[id](gui_widget* w) { return w->get_id() == id && dynamic_cast<T*>(w) != nullptr; }, found);
	return found.empty() ? nullptr : dynamic_cast<T*>(found.front());
}

uint32_t mdx_colour(colr_enum c)
{
	const colr_class::rgb v = colr.get(c);
	const auto byte = [](float f) { return uint32_t(f * 255.0f + 0.5f); };
	return (byte(v.r) << 16) | (byte(v.g) << 8) | byte(v.b);
}

class X11MacibmDialogs : public skv_test::gui_window_test
{
protected:
	void SetUp() override
	{
		gui_window_test::SetUp();
		if (!device || HasFatalFailure())
			return;
		// The alerts here take the program's own path, not the fixture's record.
		m_old_sink = MACIBM_set_alert_sink({});
		m_old_box = WIN_set_standard_alert_hook(mdx_record_box);
		s_mdx_boxes.clear();
		m_old_url = WIN_set_open_url_handler([this](const std::string& url) {
			opened.push_back(url);
			return true;
		});
		wmgr_set_frame_observer([this](skyvane_window* window, const char* step) {
			if (window == w && std::string(step) == "present")
			{
				++frames;
				if (on_frame)
					on_frame(frames);
			}
		});
		prep_gui_macibm_alerts();
		m_old_state = wins.state;
		wins.state = wins_state_normal;

		auto* x11 = dynamic_cast<gfx_window_x11*>(w->m_window.get());
		ASSERT_NE(x11, nullptr);
		const Window handle = x11->get_handle();
		ASSERT_TRUE(skv_test::pump_x_until([&] {
			XWindowAttributes a{};
			return XGetWindowAttributes(g_gfx_display, handle, &a) && a.map_state == IsViewable;
		}));
		XSetInputFocus(g_gfx_display, handle, RevertToParent, CurrentTime);
		XSync(g_gfx_display, False);
		skv_test::pump_x_until([] { return true; });
	}

	void TearDown() override
	{
		if (device)
		{
			device->wait_idle();
			wmgr_set_frame_observer({});
			wins.state = m_old_state;
			MACIBM_delete_alert_dialogs_for_tests();
			WIN_set_open_url_handler(std::move(m_old_url));
			WIN_set_standard_alert_hook(m_old_box);
			MACIBM_set_alert_sink(std::move(m_old_sink));
		}
		gui_window_test::TearDown();
	}

	// The centre of the root's button with the id, clicked; false when there is none.
	bool click_button(int id)
	{
		gui_basic_button* b = mdx_find<gui_basic_button>(id);
		if (!b)
			return false;
		int r[4];
		b->get_bounds(r);
		click((r[0] + r[2]) / 2, (r[1] + r[3]) / 2);
		return true;
	}

	std::vector<std::string> opened;
	std::function<void(int)> on_frame;
	int frames = 0;
	skv_test::log_capture log;

private:
	MACIBM_alert_sink m_old_sink;
	WIN_standard_alert_fn m_old_box = nullptr;
	WIN_open_url_handler m_old_url;
	int m_old_state = 0;
};

}  // namespace

// The modal frame as written by a screenshot primed inside the loop: the backdrop, the panel over
// the middle 70 % with ink on it; Return then closes the dialog. Then "Learn More" on another.
TEST_F(X11MacibmDialogs, AlertWithALinkOnScreenReturnAndLearnMore)
{
	if (!device)
		return;
	skv_test::temp_dir dir;
	const std::string shot = dir / "alert.png";
	bool sent = false;
	on_frame = [&](int n) {
		if (n == 1)
			qtim.prime_screenshot_with_name(shot);
		if (n == 3 || (n > 200 && !sent))
		{
			mdx_key(XK_Return);
			sent = true;
		}
	};
	MACIBM_alert("The disk is full.", "The download stopped.", "", "https://help.skyvane.invalid/disk", 2);
	EXPECT_TRUE(sent);
	EXPECT_LT(frames, 200) << "Return did not close the dialog";
	EXPECT_EQ(wins.state, wins_state_normal);
	EXPECT_TRUE(opened.empty());
	EXPECT_TRUE(s_mdx_boxes.empty());
	EXPECT_EQ(log.count("| The disk is full."), 1);

	// The capture finishes at later frame starts.
	for (int i = 0; i < 300 && qtim.screenshot_is_primed(); ++i)
	{
		skv_test::present_empty_frame(device, w);
		THREAD_run_runloop_for_frame();
	}
	wmgr_halt_all_capture();
	const ui_test::png_pixels png = ui_test::read_png(shot);
	ASSERT_TRUE(png.ok) << shot;
	ASSERT_EQ(png.width, width);
	const auto pixel = [&](int x, int y) {
		const uint8_t* p = &png.rgba[(size_t(y) * png.width + x) * 4];
		return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
	};
	const auto count = [&](int l, int t, int r, int b, uint32_t c, bool near) {
		int n = 0;
		for (int y = t; y < b; ++y)
			for (int x = l; x < r; ++x)
				n += skv_test::near_colour(pixel(x, y), c, 12) == near;
		return n;
	};
	const uint32_t backdrop = mdx_colour(30), panel = mdx_colour(33);
	const int edge = png.width * 15 / 100, mid_t = png.height * 35 / 100, mid_b = png.height * 65 / 100;
	const int strip = (edge - 4) * (mid_b - mid_t);
	// Left and right of the panel only the backdrop.
	EXPECT_EQ(count(0, mid_t, edge - 4, mid_b, backdrop, true), strip);
	EXPECT_EQ(count(png.width - edge + 4, mid_t, png.width, mid_b, backdrop, true), strip);
	// The panel starts at 15 % and ends at 85 %: its margins hold the panel colour.
	EXPECT_EQ(count(edge + 3, mid_t, edge + 12, mid_b, panel, true), 9 * (mid_b - mid_t));
	EXPECT_EQ(count(png.width - edge - 12, mid_t, png.width - edge - 3, mid_b, panel, true), 9 * (mid_b - mid_t));
	// Ink: the title, texts and buttons differ from the panel.
	EXPECT_GT(count(edge, png.height / 4, png.width - edge, png.height * 3 / 4, panel, false), 500);
	EXPECT_EQ(count(0, 0, png.width, png.height / 4 - 2, backdrop, false), 0);

	// A click on "Learn More" opens the link and closes the dialog.
	bool clicked = false;
	frames = 0;
	on_frame = [&](int n) {
		if (n == 2)
			clicked = click_button(macibm_alert_wc::id_learn_more);
		if (n > 200)
			mdx_key(XK_Escape);
	};
	MACIBM_alert("A newer installer exists.", "", "", "https://help.skyvane.invalid/new", 1);
	EXPECT_TRUE(clicked);
	EXPECT_LT(frames, 200);
	EXPECT_EQ(opened, (std::vector<std::string>{"https://help.skyvane.invalid/new"}));
	EXPECT_EQ(log.count("| https://help.skyvane.invalid/new"), 1);
}

// Six languages on the left, five on the right; a click chooses at once, "Set Language" closes.
TEST_F(X11MacibmDialogs, LanguagePickerTwoColumnsAndAClickChooses)
{
	if (!device)
		return;
	const std::vector<language> langs = UTL_lang_get_languages();
	ASSERT_EQ(langs.size(), 11u);
	g_system_info.language = 0;
	std::vector<std::array<int, 4>> boxes;
	bool chose = false, set = false;
	on_frame = [&](int n) {
		if (n == 2)
		{
			for (language l : langs)
				if (gui_radio_button* r = mdx_find<gui_radio_button>(l))
				{
					std::array<int, 4> b;
					r->get_bounds(b.data());
					boxes.push_back(b);
				}
			gui_radio_button* japanese = mdx_find<gui_radio_button>(lang_japanese);
			if (japanese)
			{
				int b[4];
				japanese->get_bounds(b);
				click(b[0] + 8, (b[1] + b[3]) / 2);
				chose = true;
			}
		}
		if (chose && !set && g_system_info.language == lang_japanese)
			set = click_button(macibm_language_wc::id_set_language);
		if (n > 300)
			mdx_key(XK_Return);
	};
	MACIBM_lang_alert();
	EXPECT_TRUE(set) << "the click on a language did not choose it";
	EXPECT_LT(frames, 300);
	EXPECT_EQ(g_system_info.language, lang_japanese);
	EXPECT_EQ(wins.state, wins_state_normal);

	ASSERT_EQ(boxes.size(), 11u);
	const int middle = (global[0] + global[2]) / 2;
	for (size_t i = 0; i < boxes.size(); ++i)
	{
		const bool left = i < 6;
		EXPECT_EQ(boxes[i][0], boxes[left ? 0 : 6][0]) << i;
		EXPECT_EQ(left, boxes[i][2] <= middle + 4) << i;
		EXPECT_EQ(!left, boxes[i][0] >= middle - 4) << i;
		// Top down in each column.
		if (i != 0 && i != 6)
		{
			EXPECT_LT(boxes[i][3], boxes[i - 1][3]) << i;
		}
	}
	EXPECT_EQ(boxes[0][3], boxes[6][3]) << "both columns start at the top";
	g_system_info.language = 0;
}

TEST_F(X11MacibmDialogs, SaveQuestionAnswersWithThePressedButton)
{
	if (!device)
		return;
	for (int button : {0, 1, 2})
	{
		// The last question comes while an alert's state holds: going back to that state leaves
		// the root alone, and the dialog, deleted by then, must not stay the root.
		const int before = button == 2 ? wins_state_modal_alert : wins_state_normal;
		wins.state = before;
		bool clicked = false;
		int state = 0;
		frames = 0;
		on_frame = [&](int n) {
			if (n == 2)
			{
				state = wins.state;
				clicked = click_button(button);
			}
			if (n > 200)
				click_button(0);
		};
		EXPECT_EQ(MACIBM_nuke_alert("Route.fms", 1), button + 1);
		EXPECT_TRUE(clicked);
		EXPECT_LT(frames, 200);
		EXPECT_EQ(state, wins_state_save_question);
		EXPECT_EQ(wins.state, before);
		// The normal state's root is the window manager.
		EXPECT_EQ(gui_widget_controller::get_root_controller(),
			button == 2 ? nullptr : static_cast<gui_widget_controller*>(g_window_mgr));
	}
	wins.state = wins_state_normal;
	gui_widget_controller::set_root_controller(nullptr, 0);
}

// Interactive alerts take the dialog; only an alert inside an alert, a graphics failure and
// alerts before the dialogs exist reach the plain box; four empty texts show nothing.
TEST_F(X11MacibmDialogs, PlainBoxOnlyWhereTheDialogCannotRun)
{
	if (!device)
		return;
	on_frame = [&](int n) {
		if (n == 1)
			MACIBM_alert("inner", "", "", "", 2);
		if (n == 2)
			mdx_key(XK_Escape);
	};
	MACIBM_alert("outer", "", "", "", 2);
	EXPECT_EQ(s_mdx_boxes, (std::vector<std::string>{"inner\n\n\n"}));
	EXPECT_EQ(log.count("| outer"), 1);
	EXPECT_EQ(log.count("| inner"), 0) << "the plain path writes no framed block";

	on_frame = {};
	frames = 0;
	MACIBM_alert("", "", "", "", 1);
	EXPECT_EQ(frames, 0);
	EXPECT_EQ(s_mdx_boxes.size(), 1u);

	GFX_enter_error_state();
	MACIBM_alert("device lost", "", "", "", 3);
	GFX_enter_sane_state();
	MACIBM_install_alert_dialogs(nullptr, nullptr);
	MACIBM_alert("too early", "", "", "", 1);
	EXPECT_EQ(frames, 0);
	EXPECT_EQ(s_mdx_boxes, (std::vector<std::string>{"inner\n\n\n", "device lost\n\n\n", "too early\n\n\n"}));

	// Once installed again the dialog shows; the box stays out of it.
	prep_gui_macibm_alerts();
	on_frame = [&](int n) {
		if (n == 2)
			mdx_key(XK_Escape);
		if (n > 200)
			mdx_key(XK_Return);
	};
	MACIBM_alert("again", "", "", "", 1);
	EXPECT_GT(frames, 0);
	EXPECT_LT(frames, 200);
	EXPECT_EQ(s_mdx_boxes.size(), 3u);
	EXPECT_EQ(log.count("| again"), 1);
}
