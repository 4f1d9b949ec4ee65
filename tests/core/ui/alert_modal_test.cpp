#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "core/ui/gui_hacked_mode.h"
#include "core/ui/alert.h"
#include "core/GUI/gui_macibm_dialogs.h"
#include "core/ui/alert_dialogs.h"
#include "core/ui/win_cursor.h"
#include "core/types/sysinfo.h"
#include "core/ui/wins.h"
#include "core/ui/wmgr_frame.h"
#include "kit/frame_loop.h"
#include "kit/gui_frames_without_drawing.h"
#include "wmgr_test_util.h"

namespace {

// Finishes after a few frames, remembering what each frame saw.
class test_alert_dialog : public macibm_alert_wc_base
{
public:
	explicit test_alert_dialog(int frames_to_run) : macibm_alert_wc_base(&s_modal_is_done), m_frames_to_run(frames_to_run) {}

	void pre_per_frame() override
	{
		states.push_back(wins.state);
		roots_ok.push_back(gui_widget_controller::get_root_controller() == this &&
			gui_widget_controller::s_tight_loop == 1);
		cursor_shown.push_back(WIN_cursor_is_visible());
		hacked.push_back(running_gui_in_hacked_mode);
		if (on_first_frame && states.size() == 1)
			on_first_frame();
		if ((int)states.size() >= m_frames_to_run)
			*m_done = true;
	}

	std::vector<int> states;
	std::vector<bool> roots_ok, cursor_shown, hacked;
	std::function<void()> on_first_frame;

private:
	int m_frames_to_run;
};

class AlertModal : public skv_test::wmgr_test
{
protected:
	void SetUp() override
	{
		wmgr_test::SetUp();
		main_window = make(wmgr_mode_window, {100, 100, 900, 800});
		second_window = make(wmgr_mode_window, {1000, 100, 1400, 500});
		wmgr_set_frame_observer([this](skyvane_window* w, const char* step) {
			if (std::string(step) == "present")
				presented.push_back(w);
		});
		MACIBM_install_alert_dialogs(&dialog, nullptr);
		gui_widget_controller::set_root_controller(&previous_root, 0);
		WIN_hide_cursor();
	}
	void TearDown() override
	{
		WIN_show_cursor();
		MACIBM_install_alert_dialogs(nullptr, nullptr);
		wmgr_set_frame_observer({});
		gui_widget_controller::set_root_controller(nullptr, 0);
		wmgr_test::TearDown();
	}
	int presents_of(skyvane_window* w) const { return (int)std::count(presented.begin(), presented.end(), w); }

	skv_test::log_capture log;
	skv_test::gui_frames_without_drawing no_drawing;
	test_alert_dialog dialog{3};
	gui_widget_controller previous_root;
	skyvane_window* main_window = nullptr;
	skyvane_window* second_window = nullptr;
	std::vector<skyvane_window*> presented;
};

}  // namespace

TEST_F(AlertModal, DialogRunsModalFramesThenRestoresTheApplication)
{
	testing::internal::CaptureStderr();
	dialog.on_first_frame = [] { MACIBM_alert("inner", "", "", "", 2); };
	MACIBM_alert("first", "second", "third", "https://help.skyvane.invalid/alerts", 2);
	const std::string box = testing::internal::GetCapturedStderr();

	EXPECT_EQ(dialog.states, (std::vector<int>{994, 994, 994}));
	EXPECT_EQ(dialog.roots_ok, (std::vector<bool>{true, true, true}));
	EXPECT_EQ(dialog.cursor_shown, (std::vector<bool>{true, true, true}));
	EXPECT_EQ(dialog.hacked, (std::vector<bool>{true, true, true}));
	EXPECT_EQ(presents_of(second_window), 3);
	EXPECT_EQ(presents_of(main_window), 3);

	EXPECT_EQ(wins.state, wins_state_normal);
	EXPECT_EQ(gui_widget_controller::get_root_controller(), &previous_root);
	EXPECT_EQ(gui_widget_controller::s_tight_loop, 0);
	EXPECT_FALSE(WIN_cursor_is_visible());
	EXPECT_FALSE(running_gui_in_hacked_mode);

	// An alert raised while the dialog runs takes the plain box.
	EXPECT_NE(box.find("Skyvane System\ninner\n"), std::string::npos) << box;
	EXPECT_EQ(log.count("| first"), 1);
	EXPECT_EQ(log.count("| https://help.skyvane.invalid/alerts"), 1);

	// The nested alert did not leave the dialog unusable.
	test_alert_dialog next(1);
	MACIBM_install_alert_dialogs(&next, nullptr);
	MACIBM_alert("again", "", "", "", 1);
	EXPECT_EQ(next.states.size(), 1u);
}

TEST_F(AlertModal, FourEmptyTextsShowNothingButLogTheBlock)
{
	MACIBM_alert("", "", "", "", 1);
	EXPECT_TRUE(dialog.states.empty());
	EXPECT_TRUE(presented.empty());
	EXPECT_EQ(log.count("+" + std::string(79, '-')), 2);
	EXPECT_EQ(log.count("| (alert_modal_test.cpp:"), 1);
	EXPECT_EQ(wins.state, wins_state_normal);
}

TEST_F(AlertModal, AssertionTakesThePlainBoxAndAborts)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(MACIBM_alert("broken", "invariant", "", "", 5), testing::KilledBySignal(SIGABRT),
		"Skyvane System\nbroken\ninvariant\n");
	EXPECT_TRUE(dialog.states.empty());
}

TEST(AlertDescription, FourthTextIsALinkAButtonLabelOrALine)
{
	const struct
	{
		const char* text4;
		int kind;  // 0 line, 1 link, 2 button label
	} cases[] = {
		{"https://help.skyvane.invalid/", 1},
		{"http://help.skyvane.invalid/", 1},
		{"[ Quit ]", 2},
		{"[  ]", 2},
		{"[ Quit ] now", 0},
		{"[ Quit", 0},
		{"ftp://help.skyvane.invalid/", 0},
		{"plain words", 0},
		{"", 0},
	};
	const std::string a = "a", b = "b", c = "c", location = "(x.cpp:1)";
	for (const auto& t : cases)
	{
		const std::string text4 = t.text4;
		const MACIBM_alert_description d = MACIBM_describe_alert(a, b, c, text4, &location);
		EXPECT_EQ(d.text1, &a);
		EXPECT_EQ(d.location, &location);
		EXPECT_EQ(d.text4, t.kind == 0 ? &text4 : nullptr) << t.text4;
		EXPECT_EQ(d.link, t.kind == 1 ? &text4 : nullptr) << t.text4;
		EXPECT_EQ(d.button_label, t.kind == 2 ? &text4 : nullptr) << t.text4;
	}
}

// The language picker waits for its dialog in interactive runs only.
TEST_F(AlertModal, LanguagePickerRunsItsDialogModally)
{
	test_alert_dialog picker(2);
	MACIBM_install_alert_dialogs(&dialog, &picker);
	MACIBM_lang_alert();
	EXPECT_EQ(picker.states, (std::vector<int>{994, 994}));
	EXPECT_EQ(wins.state, wins_state_normal);
	EXPECT_EQ(gui_widget_controller::get_root_controller(), &previous_root);

	// Without a picker to show, a language that is not set yet becomes English.
	MACIBM_install_alert_dialogs(&dialog, nullptr);
	const int saved = g_system_info.language;
	g_system_info.language = -1;
	MACIBM_lang_alert();
	EXPECT_EQ(g_system_info.language, 0);
	g_system_info.language = saved;
}
