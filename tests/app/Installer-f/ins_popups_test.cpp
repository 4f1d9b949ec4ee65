// The installer's popups, dialogs, settings and diagnostics window over the floating-window
// manager on fake monitors, drawing on the recording device.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <functional>
#include <vector>

#include "app/Installer-f/ins_dialogs.h"
#include "app/Installer-f/ins_popups.h"
#include "app/Installer-f/ins_ui_settings.h"
#include "app/Installer-f/ui_window_network_diag.h"
#include "core/GUI/gui_buttons.h"
#include "core/GUI/gui_floating_window.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_row_col.h"
#include "core/GUI/gui_sliders.h"
#include "core/files/FILE_paths.h"
#include "core/files/UTL_lang.h"
#include "core/files/translate.h"
#include "core/installer/http_download.h"
#include "core/installer/http_req.h"
#include "core/installer/ins_paths.h"
#include "core/installer/server_list.h"
#include "core/installer/service_config.h"
#include "core/installer/stg.h"
#include "core/types/sysinfo.h"
#include "core/ui/open_url.h"
#include "core/ui/monitor_res.h"
#include "core/ui/wins.h"
#include "ins_engine_test_util.h"
#include "kit/gui_recorded.h"
#include "kit/gui_reset.h"
#include "kit/temp_dir.h"

namespace {

// Two monitors, 1920 x 1200 at the origin and 1280 x 1024 to its right.
class ipop_base : public ::testing::Test
{
protected:
	// Fake monitors come first and the root controller last, once the manager it is given has been
	// reset. The manager is a global that outlives each test, so windows left by an earlier test
	// would otherwise show up in the frontmost-window and frame-count checks.
	void SetUp() override
	{
		// Each monitor takes four numbers: x, y, width, height. The second starts at x = 1920,
		// exactly where the first ends.
		const int monitors[] = {0, 0, 1920, 1200, 1920, 0, 1280, 1024};
		UTL_set_synthetic_monitor_environment(2, monitors);
		wins.state = wins_state_normal;
		skv_test::gui_reset();
		g_window_mgr->reset_for_tests();
		gui_widget_controller::set_root_controller(g_window_mgr, 0);
		popup_widget_controller::reset_for_tests();
	}
	// Popups are dismissed and deleted before the manager is reset and detached, so they close
	// while the manager still knows their windows. The static popup count is cleared afterwards,
	// which keeps a failed test from disturbing the next one's counts.
	void TearDown() override
	{
		// Whatever is left open goes now, with the controllers the manager would delete.
		for (gui_widget_controller* c : g_window_mgr->get_windows_for_layer(2))
			if (auto* p = dynamic_cast<popup_widget_controller*>(c))
				p->dismiss();
		// Dismissing only schedules deletion; this call is what frees the controllers.
		ipop_collect();
		g_window_mgr->reset_for_tests();
		gui_widget_controller::set_root_controller(nullptr, 0);
		skv_test::gui_reset();
		popup_widget_controller::reset_for_tests();
		UTL_set_synthetic_monitor_environment(0, nullptr);
		wins.state = wins_state_before_first_frame;
	}

public:
	// The controllers scheduled for deletion, deleted as a frame's end would.
	static void ipop_collect()
	{
		// The loop never removes an entry itself. It ends because deleting a controller takes that
		// controller off the list.
		while (!gui_widget_controller::deletion_list().empty())
			delete gui_widget_controller::deletion_list().front();
	}
};

class InstallerPopups : public skv_test::gui_recorded<ipop_base>
{
};

// A popup whose labels, enabled states and content width a test chooses.
struct ipop_popup : popup_widget_controller
{
	// An empty function becomes a default postcard, which stands for "no command" and affects
	// which buttons are built. Tests that only care about labels can therefore pass nullptr.
	ipop_popup(const std::string& confirm, const std::string& cancel, std::function<void()> on_confirm,
		std::function<void()> on_cancel, int content_width = 0, bool confirm_enabled = true,
		bool cancel_enabled = true) :
		popup_widget_controller("Test popup", confirm, on_confirm ? UTL_postcard(on_confirm) : UTL_postcard(), cancel,
			on_cancel ? UTL_postcard(on_cancel) : UTL_postcard()),
		m_width(content_width),
		m_confirm_enabled(confirm_enabled),
		m_cancel_enabled(cancel_enabled)
	{
		// The build runs here and not in the base constructor because it calls the virtual
		// build_main_content_area, which reaches this override only once the base is constructed.
		// It also needs m_width, already set by the initializers above.
		build_window(0);
	}
	// The spacer is the whole content, so its width alone decides how wide the popup must be; 0
	// leaves that to the title and buttons.
	void build_main_content_area(popup_builder& b) override { b.ADD_spacer_h(m_width); }
	bool confirm_is_enabled() const override { return m_confirm_enabled; }
	// The test's flag can only take the button away. The base still has its say, so a popup with
	// an empty cancel label stays without a usable cancel even when the flag is true.
	bool cancel_is_enabled() const override { return m_cancel_enabled && popup_widget_controller::cancel_is_enabled(); }
	bool has_autodismiss_action() override { return autodismiss; }
	void do_autodismiss_action() override { ++autodismissed; }

	int m_width;
	bool m_confirm_enabled, m_cancel_enabled;
	// Read when the timer fires, so a test may set it at any time between construction and
	// timer_fired.
	bool autodismiss = false;
	int autodismissed = 0;
};

TEST_F(InstallerPopups, KeysAndButtonsPressTheRightButtonOrNothing)
{
	// Return and Enter arrive as different key codes, 13 and 187, and both must press confirm. The
	// rows pass flags 8 for a press and 0 for the key up that has to be ignored.
	enum key_t { ret = 13, enter = 187, esc = 27 };
	struct row
	{
		const char* what;
		const char* cancel;
		bool confirm_enabled, cancel_enabled, escape_confirms, dismiss_on_click;
		int key, flags;
		int confirms, cancels;
		bool still_open;
	};
	// Expected columns are confirms, cancels, still open. Take "Escape with a disabled cancel,
	// Escape confirms": cancel cannot be pressed, so Escape falls through to confirm and gives 1,
	// 0, closed. Without the wiring the same key gives 0, 0 and the popup stays.
	const row rows[] = {
		{"Return confirms", "Cancel", true, true, false, true, ret, 8, 1, 0, false},
		{"Enter confirms", "Cancel", true, true, false, true, enter, 8, 1, 0, false},
		{"Return with confirm disabled", "Cancel", false, true, false, true, ret, 8, 0, 0, true},
		{"key up is ignored", "Cancel", true, true, false, true, ret, 0, 0, 0, true},
		{"Escape cancels", "Cancel", true, true, false, true, esc, 8, 0, 1, false},
		{"Escape without cancel", "", true, true, false, true, esc, 8, 0, 0, true},
		{"Escape without cancel, Escape confirms", "", true, true, true, true, esc, 8, 1, 0, false},
		{"Escape with a disabled cancel", "Cancel", true, false, false, true, esc, 8, 0, 0, true},
		{"Escape with a disabled cancel, Escape confirms", "Cancel", true, false, true, true, esc, 8, 1, 0, false},
		{"dismiss-on-click cleared", "Cancel", true, true, false, false, ret, 8, 1, 0, true},
	};
	for (const row& w : rows)
	{
		int confirms = 0, cancels = 0;
		// The callbacks hold references to this pass's counters, so the popup must be dismissed
		// and collected before the pass ends.
		auto* p = new ipop_popup("OK", w.cancel, [&] { ++confirms; }, [&] { ++cancels; }, 0, w.confirm_enabled,
			w.cancel_enabled);
		if (w.escape_confirms)
			p->wire_escape_key_to_confirm_button();
		p->set_dismiss_on_button_click(w.dismiss_on_click);
		ui_window_helpers::pop_up_centered_small_window(p, 300, 200, 2);
		// An empty label counts as disabled, even though this test gives every popup a cancel
		// callback.
		EXPECT_EQ(p->is_cmnd_btn_enabled(popup_widget_controller::id_cancel), w.cancel_enabled && *w.cancel)
			<< w.what;
		// A key counts as handled only if it pressed a button. Return on a disabled confirm is
		// reported as unhandled, not silently swallowed.
		const bool handled = p->handle_keyboard_input(0, w.key, w.flags);
		EXPECT_EQ(handled, w.confirms + w.cancels > 0) << w.what;
		EXPECT_EQ(confirms, w.confirms) << w.what;
		EXPECT_EQ(cancels, w.cancels) << w.what;
		// A dismissed popup is only scheduled for deletion, so the pointer can still be looked up
		// here; it becomes invalid at ipop_collect below.
		EXPECT_EQ(g_window_mgr->has_window(p), w.still_open) << w.what;
		EXPECT_EQ(is_popup_active(), w.still_open) << w.what;
		// Rows that leave the popup open have to close it by hand, or the count checked below
		// would stay at 1.
		if (w.still_open)
			p->dismiss();
		ipop_collect();
		EXPECT_EQ(popup_widget_controller::active_popup_count(), 0) << w.what;
	}
}

TEST_F(InstallerPopups, TheButtonRowHoldsWhatTheLabelsAndPostcardsAskFor)
{
	struct row
	{
		const char* confirm;
		const char* cancel;
		bool live_confirm;
		bool has_confirm, has_cancel;
	};
	// Confirm appears if it has a label or a live postcard, so the row with two empty labels and a
	// live confirm still gets the button. Cancel never gets a callback here, so its label alone
	// decides.
	for (const row& w : {row{"OK", "Cancel", false, true, true}, row{"OK", "", false, true, false},
			 row{"", "", true, true, false}, row{"", "", false, false, false}, row{"", "Cancel", false, false, true}})
	{
		// The popup is never placed in a window: the constructor has already built the widgets, so
		// they can be looked up at once.
		auto* p = new ipop_popup(w.confirm, w.cancel, w.live_confirm ? std::function<void()>([] {}) : nullptr, nullptr);
		EXPECT_EQ(p->find_by_id(popup_widget_controller::id_confirm) != nullptr, w.has_confirm) << w.confirm << w.cancel;
		EXPECT_EQ(p->find_by_id(popup_widget_controller::id_cancel) != nullptr, w.has_cancel) << w.confirm << w.cancel;
		EXPECT_NE(p->find_by_id(popup_widget_controller::id_inner_packer), nullptr);
		std::string title, label;
		p->get_text(popup_widget_controller::id_title, title);
		p->get_text(popup_widget_controller::id_confirm, label);
		EXPECT_EQ(title, "Test popup");
		EXPECT_EQ(label, w.confirm);
		p->dismiss();
		ipop_collect();
	}
}

TEST_F(InstallerPopups, AutoDismissPrefersTheActionThenCancelThenConfirm)
{
	struct row
	{
		const char* confirm;
		const char* cancel;
		bool action, cancel_enabled;
		int autodismissed, confirms, cancels;
	};
	// Each row removes the preferred choice of the row before. With the action on, only
	// autodismissed rises; with it off, cancel is pressed; with cancel disabled or unlabelled,
	// confirm is. The last row has no buttons and presses nothing, yet the popup must still close.
	for (const row& w : {row{"OK", "Cancel", true, true, 1, 0, 0}, row{"OK", "Cancel", false, true, 0, 0, 1},
			 row{"OK", "Cancel", false, false, 0, 1, 0}, row{"OK", "", false, true, 0, 1, 0},
			 row{"", "", false, true, 0, 0, 0}})
	{
		int confirms = 0, cancels = 0;
		std::function<void()> on_confirm = [&] { ++confirms; }, on_cancel = [&] { ++cancels; };
		// A callback is passed only with a label, because a live confirm postcard would create a
		// button even under an empty label and spoil the last row.
		auto* p = new ipop_popup(w.confirm, w.cancel, *w.confirm ? on_confirm : nullptr,
			*w.cancel ? on_cancel : nullptr, 0, true, w.cancel_enabled);
		p->autodismiss = w.action;
		ui_window_helpers::pop_up_centered_small_window(p, 300, 200, 2);
		// Fired directly, so the test does not wait for real time to pass.
		p->timer_fired();
		EXPECT_EQ(p->autodismissed, w.autodismissed) << w.cancel << w.action;
		EXPECT_EQ(confirms, w.confirms) << w.cancel << w.action;
		EXPECT_EQ(cancels, w.cancels) << w.cancel << w.action;
		EXPECT_FALSE(g_window_mgr->has_window(p));
		EXPECT_EQ(popup_widget_controller::active_popup_count(), 0);
		ipop_collect();
	}
}

TEST_F(InstallerPopups, TheOpenPopupCountFollowsBuildsAndDismissals)
{
	auto* a = new ipop_popup("OK", "", nullptr, nullptr);
	auto* b = new ipop_popup("OK", "", nullptr, nullptr);
	// Neither popup has a window yet: building one is enough to count it as open.
	EXPECT_EQ(popup_widget_controller::active_popup_count(), 2);
	EXPECT_TRUE(is_popup_active());
	a->dismiss();
	a->dismiss(); // a second dismissal counts nothing
	EXPECT_EQ(popup_widget_controller::active_popup_count(), 1);
	// The notification alone lowers the count, and the dismiss that follows must not lower it
	// again. Otherwise the count would fall to -1 and hide the next popup from is_popup_active.
	b->was_dismissed();
	EXPECT_EQ(popup_widget_controller::active_popup_count(), 0);
	EXPECT_FALSE(is_popup_active());
	b->dismiss();
	EXPECT_EQ(popup_widget_controller::active_popup_count(), 0);
	ipop_collect();

	// A popup deleted with its window, never dismissed, is no longer counted.
	auto* c = new ipop_popup("OK", "", nullptr, nullptr);
	ui_window_helpers::pop_up_centered_small_window(c, 300, 200, 2);
	// The window is destroyed from the manager's side, without dismiss, so the count has to be
	// corrected along the way to the controller's deletion. It is therefore checked after the
	// collection.
	g_window_mgr->destroy_window(c, 1);
	ipop_collect();
	EXPECT_EQ(popup_widget_controller::active_popup_count(), 0);

	// Taken down by the helper for popups: hidden, then dismissed, and its window goes.
	auto* d = new ipop_popup("OK", "", nullptr, nullptr);
	ui_window_helpers::pop_up_centered_small_window(d, 300, 200, 2);
	ASSERT_EQ(g_window_mgr->get_frontmost_window_in_layer(2), d);
	ui_window_helpers::hide_and_destroy_window(d);
	EXPECT_EQ(popup_widget_controller::active_popup_count(), 0);
	ipop_collect();
	EXPECT_EQ(g_window_mgr->get_frontmost_window_in_layer(2), nullptr);
}

TEST_F(InstallerPopups, ANarrowWindowIsWidenedAndCentredAgain)
{
	// The content asks for 700 pixels but the window is opened at 300, so it must grow to at least
	// 700 while its height stays at 200.
	auto* p = new ipop_popup("OK", "Cancel", nullptr, nullptr, 700);
	ui_window_helpers::pop_up_centered_small_window(p, 300, 200, 2);
	// Positions come back as left, top, right, bottom, so sizes are differences: width is b[2] -
	// b[0] and height b[3] - b[1].
	int b[4];
	g_window_mgr->get_window_position(p, b);
	EXPECT_GE(b[2] - b[0], 700);
	EXPECT_EQ(b[3] - b[1], 200);
	// Centred again at the new width by the manager (its placement is shown on the real window).
	const std::vector<gui_floating_window_controller*> frames = g_window_mgr->get_window_controllers();
	// Exactly one frame exists because SetUp reset the manager and the second popup is not open
	// yet. The assertion also guards the frames[0] accesses below.
	ASSERT_EQ(frames.size(), 1u);
	EXPECT_EQ(frames[0]->m_mode, 1);
	EXPECT_EQ(frames[0]->m_monitor, -1);

	// A wide enough one keeps its size.
	auto* q = new ipop_popup("OK", "", nullptr, nullptr, 10);
	// Opened while the first popup is still up; TearDown takes down both.
	ui_window_helpers::pop_up_centered_small_window(q, 450, 300, 2);
	g_window_mgr->get_window_position(q, b);
	EXPECT_EQ(b[2] - b[0], 450);
	EXPECT_EQ(b[3] - b[1], 300);
}

TEST_F(InstallerPopups, TheContentIsLaidOutWhenThePopupBecomesActive)
{
	auto* p = new ipop_popup("OK", "Cancel", nullptr, nullptr, 100);
	ui_window_helpers::pop_up_centered_small_window(p, 400, 200, 2);
	int w[4], b[4];
	g_window_mgr->get_window_position(p, w);
	// Both buttons already sit inside the window, before any frame has run.
	for (int id : {popup_widget_controller::id_confirm, popup_widget_controller::id_cancel})
	{
		gui_widget* btn = p->find_by_id(id);
		ASSERT_NE(btn, nullptr);
		btn->get_bounds(b);
		// A width above zero matters as much as the position, since a button not yet laid out
		// could have an empty rectangle that passes the containment checks.
		EXPECT_GT(b[2] - b[0], 0) << id;
		EXPECT_GE(b[0], w[0]) << id;
		EXPECT_LE(b[2], w[2]) << id;
		EXPECT_GE(b[1], w[1]) << id;
		EXPECT_LE(b[3], w[3]) << id;
	}
}

// ---- synchronous dialogs ----

TEST_F(InstallerPopups, FileDialogResultsFollowTheBoxAndTheButton)
{
	struct row
	{
		bool ticked;
		int button, result;
	};
	// The ticked box adds 2 to buttons 0 and 1, giving 2 and 3 for "the same for the whole
	// folder". Button 4 ignores the box and yields 4 either way.
	for (const row& w : {row{false, 0, 0}, row{false, 1, 1}, row{true, 0, 2}, row{true, 1, 3}, row{false, 4, 4},
			 row{true, 4, 4}})
	{
		file_modified_dialog d("/inst/Resources/a.txt", false);
		// Set after construction, so each row's outcome depends only on the flag's value when the
		// button is pressed.
		file_modified_dialog::s_apply_to_all_in_directory = w.ticked;
		EXPECT_FALSE(d.is_done());
		// 5 is the answer before any button has been pressed; it lies outside the button results 0
		// to 4.
		EXPECT_EQ(d.get_answer(), 5);
		EXPECT_EQ(d.get_control_value(1), 1.0f);
		d.btn_command_received(w.button);
		EXPECT_TRUE(d.is_done());
		EXPECT_EQ(d.get_answer(), w.result) << w.ticked << " " << w.button;
	}
	// The flag is static and outlives the dialogs, so it is cleared to keep a tick from leaking
	// into later tests.
	file_modified_dialog::s_apply_to_all_in_directory = false;
}

TEST_F(InstallerPopups, TheFolderBoxStaysTickedInTheNextDialog)
{
	{
		file_modified_dialog first("/inst/a.txt", true);
		// The box is bound to the class-wide flag: ticking it is setting the flag.
		file_modified_dialog::s_apply_to_all_in_directory = true;
		first.btn_command_received(file_modified_dialog::id_replace);
		EXPECT_EQ(first.get_answer(), 2);
	}
	// Nothing sets the flag again after the first dialog is gone. The keep button is worth 1 on
	// its own, so an answer of 3 proves that the tick carried over.
	file_modified_dialog next("/inst/b.txt", false);
	next.btn_command_received(file_modified_dialog::id_keep);
	EXPECT_EQ(next.get_answer(), 3);
	file_modified_dialog::s_apply_to_all_in_directory = false;

	// The wordings differ in the first button only, among the buttons; the constructor builds
	// the whole dialog.
	file_modified_dialog del("/x", true), over("/x", false);
	// The constructor's second argument picks the wording: true for a deleted file, false for an
	// overwritten one.
	EXPECT_EQ(del.first_button_label(), "Delete the Old File");
	EXPECT_EQ(over.first_button_label(), "Overwrite the Old File");
	for (int id : {0, 1, 4})
	{
		EXPECT_NE(del.find_by_id(id), nullptr) << id;
		EXPECT_NE(over.find_by_id(id), nullptr) << id;
	}
}

TEST_F(InstallerPopups, TheAbortDialogAbortsOnlyForButtonZero)
{
	for (int button : {0, 1})
	{
		abort_dialog d("TITLE", "Message", "Abort", "Stops it.", "Continue", "Goes on.");
		EXPECT_FALSE(d.is_done());
		EXPECT_NE(d.find_by_id(abort_dialog::id_abort), nullptr);
		EXPECT_NE(d.find_by_id(abort_dialog::id_continue), nullptr);
		// The button's row gives the button one share of the width and its text two.
		gui_widget* row = d.find_by_id(button == 0 ? abort_dialog::id_abort : abort_dialog::id_continue);
		// Climbs from the button to the row that holds it, recognised by its debug name. If no
		// ancestor matches, row ends as null, the cast yields null, and the assertion below stops
		// the test before any dereference.
		while (row && row->debug_name().find("Btn container") == std::string::npos)
			row = row->get_parent();
		auto* rc = dynamic_cast<gui_row_col*>(row);
		ASSERT_NE(rc, nullptr);
		ASSERT_EQ(rc->count_children(), 2);
		EXPECT_EQ(rc->get_ratios().at(rc->get_nth_child(0)), 1.0f);
		EXPECT_EQ(rc->get_ratios().at(rc->get_nth_child(1)), 2.0f);
		d.btn_command_received(button);
		EXPECT_TRUE(d.is_done());
		// Only button 0 means abort; the answer is a plain yes or no, unlike the file dialog's
		// numbers.
		EXPECT_EQ(d.get_answer(), button == 0);
	}
}

// ---- settings ----

class InstallerSettings : public InstallerPopups
{
protected:
	// The base fixture is set up first, then the process-wide state that settings touch is saved
	// and replaced: HOME, stg, the language, the proxy host and the URL handler. Anything else a
	// settings test changes globally should be saved here too.
	void SetUp() override
	{
		InstallerPopups::SetUp();
		m_saved_home = getenv("HOME") ? getenv("HOME") : "";
		std::filesystem::create_directories(home);
		// HOME points into the temporary directory, so reports are written there and not on the
		// real desktop. The spaces in its name make address encoding matter.
		setenv("HOME", home.c_str(), 1);
		m_saved_stg = stg;
		m_saved_language = g_system_info.language;
		UTL_set_proxy_host("");
		// Records the address and reports success, so no browser is started.
		m_saved_handler = WIN_set_open_url_handler([this](const std::string& url) {
			opened.push_back(url);
			return true;
		});
	}
	// The base goes first, so open windows are dismissed while HOME and the recording handler are
	// still the test's own.
	void TearDown() override
	{
		InstallerPopups::TearDown();
		WIN_set_open_url_handler(m_saved_handler);
		setenv("HOME", m_saved_home.c_str(), 1);
		stg = m_saved_stg;
		g_system_info.language = m_saved_language;
		UTL_set_proxy_host("");
	}

	skv_test::temp_dir dir;
	// Built from dir, so it must be declared after it: members are initialized in declaration
	// order.
	const std::string home = dir.path() + "/home with spaces";
	std::vector<std::string> opened;

private:
	std::string m_saved_home;
	stg_class m_saved_stg;
	int32_t m_saved_language = -1;
	WIN_open_url_handler m_saved_handler;
};

TEST_F(InstallerSettings, OperatingSystemItemsMapBothWays)
{
	auto* s = new ins_ui_settings;
	struct row
	{
		int platform, item;
	};
	// Items do not follow platform numbers: platform 2 is item 0 and platform 3 is item 2.
	// Platform 0 maps to 3, one past the last of the three items, so no entry is selected. That is
	// why the way back below has only three rows.
	for (const row& w : {row{2, 0}, row{1, 1}, row{3, 2}, row{0, 3}})
	{
		stg.platform = w.platform;
		EXPECT_EQ(s->dd_get_id_selected(ins_ui_settings::id_os), w.item) << w.platform;
	}
	for (const row& w : {row{2, 0}, row{1, 1}, row{3, 2}})
	{
		// Reset to a platform no item maps to, so a call that stored nothing would be noticed.
		stg.platform = 0;
		s->dd_set_id_selected(ins_ui_settings::id_os, w.item);
		EXPECT_EQ(stg.platform, w.platform) << w.item;
	}
	EXPECT_EQ(s->dd_get_num_items(0), 3);
	EXPECT_EQ(s->dd_get_label_for_id(0, 1), "macOS");
	EXPECT_NE(s->find_by_id(ins_ui_settings::id_os), nullptr);
	s->dismiss();
}

TEST_F(InstallerSettings, LanguagesFillThreeColumnsAndTheRestartHintFollowsTheChoice)
{
	auto* s = new ins_ui_settings;
	const std::vector<language> langs = UTL_lang_get_languages();
	ASSERT_EQ(langs.size(), 11u);
	// Columns in order, counting the radio buttons of group 1 in each.
	std::vector<int> columns;
	// A std::function rather than auto, because the lambda has to call itself by name.
	std::function<void(gui_widget*)> walk = [&](gui_widget* w) {
		if (w->debug_name().find(" Languages radio column ") != std::string::npos)
		{
			columns.push_back(0);
			// The comparison adds 1 for a radio button and 0 for any other child, so spacers or
			// labels do not distort the count.
			for (int i = 0; i < w->count_children(); ++i)
				columns.back() += dynamic_cast<gui_radio_button*>(w->get_nth_child(i)) != nullptr;
		}
		for (int i = 0; i < w->count_children(); ++i)
			walk(w->get_nth_child(i));
	};
	walk(s->get_root_widget());
	// Eleven languages over three columns: 11 / 3 rounded up is 4, so the first two take 4 each
	// and the last takes the remaining 3.
	EXPECT_EQ(columns, (std::vector<int>{4, 4, 3}));
	for (language l : langs)
		EXPECT_NE(s->find_by_id((int)l + 2), nullptr) << (int)l;

	const int loaded = (int)UTL_translate_get_currently_loaded_language();
	g_system_info.language = loaded;
	// Radio button ids are the language number plus 2, in both directions.
	EXPECT_EQ(s->get_selected_rad_btn(1), loaded + 2);
	EXPECT_EQ(s->get_control_value(ins_ui_settings::id_restart_hint), -1.0f);
	// Any language other than the loaded one will do: 5 if language 0 is loaded, else 0. The
	// hint's value moves from -1 to 3 only because choice and loaded language now differ.
	const int other = loaded == 0 ? 5 : 0;
	s->set_selected_rad_btn(1, other + 2);
	EXPECT_EQ(g_system_info.language, other);
	EXPECT_EQ(s->get_control_value(ins_ui_settings::id_restart_hint), 3.0f);
	// Id 40 would be language 38, so it is clamped to 10, the last of the eleven.
	s->set_selected_rad_btn(1, 40);
	EXPECT_EQ(g_system_info.language, 10);
	EXPECT_TRUE(s->is_rad_btn_enabled(1, 2));
	s->dismiss();
}

TEST_F(InstallerSettings, TheProxyFieldStoresWhatIsTypedAndEscapeReturnOrDoneClose)
{
	auto* s = new ins_ui_settings;
	ui_window_helpers::pop_up_centered_small_window(s, 600, 380, 2);
	// Set after the window was built, so the field must read the host when asked rather than keep
	// a copy from construction.
	UTL_set_proxy_host("proxy.example:3128");
	std::string text;
	s->get_text(ins_ui_settings::id_proxy, text);
	EXPECT_EQ(text, "proxy.example:3128");
	// An empty text is accepted and clears the stored host.
	EXPECT_TRUE(s->set_text(ins_ui_settings::id_proxy, ""));
	UTL_get_proxy_host(text);
	EXPECT_EQ(text, "");
	EXPECT_TRUE(s->can_edit(ins_ui_settings::id_proxy));

	EXPECT_TRUE(s->handle_keyboard_input(0, 27, 8));
	EXPECT_FALSE(g_window_mgr->has_window(s));
	EXPECT_FALSE(is_popup_active());

	// Return presses "Done", as the button does: either closes it.
	for (bool key : {true, false})
	{
		auto* t = new ins_ui_settings;
		ui_window_helpers::pop_up_centered_small_window(t, 600, 380, 2);
		if (key)
			EXPECT_TRUE(t->handle_keyboard_input(0, 13, 8));
		else
			t->btn_command_received(-1024);
		EXPECT_FALSE(g_window_mgr->has_window(t)) << key;
		EXPECT_FALSE(is_popup_active()) << key;
	}
}

TEST_F(InstallerSettings, DiagnosticsAskFirstThenOpenTheWindowAtItsSize)
{
	auto* s = new ins_ui_settings;
	ui_window_helpers::pop_up_centered_small_window(s, 600, 380, 2);
	s->btn_command_received(ins_ui_settings::id_diagnostics);
	// The cast checks the type as well as the presence: settings sits in the same layer, and if no
	// question had been opened it would be the frontmost window and the cast would give null.
	auto* ask = dynamic_cast<confirmation_popup_widget_controller*>(g_window_mgr->get_frontmost_window_in_layer(2));
	ASSERT_NE(ask, nullptr);
	int b[4];
	g_window_mgr->get_window_position(ask, b);
	EXPECT_EQ(b[2] - b[0], 450);
	EXPECT_EQ(b[3] - b[1], 300);
	EXPECT_EQ(ask->get_title(), "COLLECT DIAGNOSTIC DATA?");
	EXPECT_NE(ask->message().find("\"Skyvane Network Diagnostics.txt\" file on your desktop."), std::string::npos);
	EXPECT_EQ(ask->get_cancel(), "Cancel");
	EXPECT_EQ(ask->get_confirm(), "Start");

	// Confirming closes the question and brings the diagnostics window to the front, while
	// settings stays open beneath until dismissed at the end.
	ask->btn_command_received(popup_widget_controller::id_confirm);
	auto* diag = dynamic_cast<ui_window_network_diag*>(g_window_mgr->get_frontmost_window_in_layer(2));
	ASSERT_NE(diag, nullptr);
	int w, h;
	// The expected size uses the current font scale, so the check holds whatever scale the test
	// runs at. The fixed scales that follow pin the formula itself.
	ins_ui_settings::diagnostics_window_size(gui_get_font_scale(), w, h);
	g_window_mgr->get_window_position(diag, b);
	EXPECT_EQ(b[2] - b[0], w);
	EXPECT_EQ(b[3] - b[1], h);
	ins_ui_settings::diagnostics_window_size(1.0f, w, h);
	EXPECT_EQ(std::make_pair(w, h), std::make_pair(500, 240));
	// Doubling the font scale enlarges the window by 1.4, not 2: 500 * 1.4 = 700 and 240 * 1.4 =
	// 336.
	ins_ui_settings::diagnostics_window_size(2.0f, w, h);
	EXPECT_EQ(std::make_pair(w, h), std::make_pair(700, 336));
	s->dismiss();
}

// ---- diagnostics window ----

TEST_F(InstallerSettings, TheReportOpensByAnEncodedAddressAndKeysAreSwallowed)
{
	auto* w = new ui_window_network_diag;
	ui_window_helpers::pop_up_centered_small_window(w, 500, 240, 2);
	std::string desktop;
	get_OS_abs_path(os_dir_desktop, desktop);
	EXPECT_EQ(w->report_path(), desktop + "Skyvane Network Diagnostics.txt");
	ASSERT_NE(w->report_path().find(' '), std::string::npos);
	// The file exists before any step has run, so a report that cannot be written is known from
	// the start.
	EXPECT_TRUE(std::filesystem::exists(w->report_path()));
	// Keys are reported as handled but do nothing, so Escape and Return cannot close the window in
	// the middle of a run.
	for (int key : {27, 13, 65})
		EXPECT_TRUE(w->handle_keyboard_input(0, key, 8));
	EXPECT_TRUE(g_window_mgr->has_window(w));
	EXPECT_EQ(w->find_by_id(popup_widget_controller::id_confirm), nullptr);
	EXPECT_EQ(w->find_by_id(popup_widget_controller::id_cancel), nullptr);
	// The window has no title, and get_text leaves the caller's string untouched for it instead of
	// clearing it.
	std::string text = "unchanged";
	w->get_text(popup_widget_controller::id_title, text);
	EXPECT_EQ(text, "unchanged");

	// The popup's button has a line of its own, apart from the HTTP status text "OK".
	dir.write("table.txt", "A\n900 Version\nTRANSLATION\nSTRING OK====Status OK\n"
						   "STRING OK%%for_context::button%%====Schließen\n");
	struct english_again
	{
		// Done in a destructor because a failing ASSERT returns from the test early, and a German
		// table left loaded would break the English texts expected by other tests.
		~english_again() { UTL_translate_clear(); }
	} restore;
	UTL_translate_load_path(lang_german, dir / "table.txt");
	w->open_report();
	ASSERT_EQ(opened.size(), 1u);
	const std::string suffix = "/Skyvane%20Network%20Diagnostics.txt";
	EXPECT_EQ(opened[0].rfind("file://", 0), 0u);
	EXPECT_EQ(opened[0].substr(opened[0].size() - suffix.size()), suffix);
	EXPECT_EQ(opened[0].find(' '), std::string::npos);
	auto* done = dynamic_cast<modal_popup_widget_controller*>(g_window_mgr->get_frontmost_window_in_layer(2));
	ASSERT_NE(done, nullptr);
	// The table has no line for this message, so it stays English while the button is translated.
	EXPECT_EQ(done->message(), "Diagnostic report has been saved to:\n" + w->report_path());
	EXPECT_EQ(done->get_confirm(), "Schließen");
	// Read back directly under the temporary home: with this HOME, the desktop folder resolves to
	// the home folder itself.
	EXPECT_NE(dir.read("home with spaces/Skyvane Network Diagnostics.txt").find("Network diagnostics log for "),
		std::string::npos);
	w->dismiss();
}

TEST_F(InstallerSettings, AReportThatCannotBeCreatedEndsWithTheWarningOnly)
{
	ins_test::log_capture log;
	// HOME must name the missing folder before the window is constructed, because the report path
	// is worked out from it.
	setenv("HOME", (dir.path() + "/no such home").c_str(), 1);
	auto* w = new ui_window_network_diag;
	ui_window_helpers::pop_up_centered_small_window(w, 500, 240, 2);
	// Counted with the diagnostics window already open, so equality afterwards means open_report
	// added no "saved" popup.
	const int popups = popup_widget_controller::active_popup_count();
	w->open_report();
	EXPECT_TRUE(opened.empty());
	EXPECT_EQ(popup_widget_controller::active_popup_count(), popups);
	const std::string text = log.text();
	EXPECT_NE(text.find("E/INS: Cannot open " + w->report_path() + " for writing\n"), std::string::npos) << text;
	EXPECT_NE(text.find("W/INS: Network diagnostics file not created, cannot be opened\n"), std::string::npos);
	w->dismiss();
}

// A whole run from the window against loopback ports where nothing listens and stub commands: the
// window polls the run each frame, closes itself at the end and presents the report.
class InstallerDiagWindow : public InstallerSettings
{
protected:
	// libcurl reads its proxy from these variables, and a proxy would take the loopback requests
	// away from the closed ports. Global initialization comes before the request and download
	// layers that use it, and the teardown goes in reverse.
	static void SetUpTestSuite()
	{
		for (const char* v : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
			unsetenv(v);
		curl_global_init(CURL_GLOBAL_ALL);
		UTL_http_init();
		UTL_http_download_init();
	}
	static void TearDownTestSuite()
	{
		UTL_http_download_cleanup();
		curl_global_cleanup();
	}
};

TEST_F(InstallerDiagWindow, TheWindowClosesWhenTheRunIsCompleteAndPresentsTheReport)
{
	// A full copy, because ins_services() hands out the shared configuration that is changed in
	// place below.
	const ins_service_config saved = ins_services();
	const std::string saved_path = getenv("PATH") ? getenv("PATH") : "";
	const std::string saved_temp = temp_path;
	temp_path = dir.path() + "/";
	ins_services().diag_url = "http://127.0.0.1:9";
	ins_services().lookup_url = "http://127.0.0.1:9";
	dir.write("bin/ping", "#!/bin/sh\necho stub ping\n");
	dir.write("bin/traceroute", "#!/bin/sh\necho stub traceroute\n");
	// Without the execute bit the stubs could not be run as commands.
	chmod((dir / "bin/ping").c_str(), 0755);
	chmod((dir / "bin/traceroute").c_str(), 0755);
	// PATH holds only the stub folder, so the system's own ping and traceroute cannot be found.
	// The stubs need nothing from PATH themselves: /bin/sh is an absolute path and echo is built
	// into the shell.
	setenv("PATH", (dir / "bin").c_str(), 1);
	// Emptied so that servers left by an earlier test do not influence the run.
	server_list = UTL_server_info_list();

	auto* w = new ui_window_network_diag;
	ui_window_helpers::pop_up_centered_small_window(w, 500, 240, 2);
	llvm::SmallVector<gui_widget*, 2> bars;
	w->get_root_widget()->find_if([](gui_widget* x) { return dynamic_cast<gui_graph_slider*>(x) != nullptr; }, bars);
	ASSERT_EQ(bars.size(), 1u);
	// The static cast is valid because the search kept only widgets that passed the dynamic_cast.
	auto* bar = static_cast<gui_graph_slider*>(bars[0]);
	std::vector<std::string> descriptions;
	std::vector<int> fills; // the bar's filled width at 1200 pixels, each new one
	// The frame limit turns a run that never finishes into a failed check after at least 20
	// seconds of sleeping, instead of a hang.
	for (int frame = 0; frame < 20000 && g_window_mgr->has_window(w); ++frame)
	{
		w->post_per_frame();
		std::string d;
		// This is still valid in the frame that closed the window, since the controller is only
		// scheduled for deletion and nothing collects it inside the loop.
		w->get_text(0, d);
		if (descriptions.empty() || descriptions.back() != d)
			descriptions.push_back(d);
		// Asked again because post_per_frame may just have closed the window, and a bar of a
		// closed window has no further step to show.
		if (g_window_mgr->has_window(w))
		{
			// At 1200 pixels each of the 12 steps is worth 100, so fills can be compared with
			// round numbers.
			const int bounds[4] = {0, 0, 1200, 12};
			bar->set_bounds(bounds);
			int left = 0, right = 0;
			bar->get_fill_span(&left, &right);
			if (fills.empty() || fills.back() != right)
				fills.push_back(right);
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	// Restored before the final checks, so that a failing ASSERT among them cannot leave the stub
	// PATH or addresses to later tests.
	setenv("PATH", saved_path.c_str(), 1);
	ins_services() = saved;
	temp_path = saved_temp;

	EXPECT_FALSE(g_window_mgr->has_window(w));
	// The test never calls open_report, so the one recorded address comes from the window
	// finishing by itself.
	EXPECT_EQ(opened.size(), 1u);
	EXPECT_NE(dynamic_cast<modal_popup_widget_controller*>(g_window_mgr->get_frontmost_window_in_layer(2)), nullptr);
	const std::string report = dir.read("home with spaces/Skyvane Network Diagnostics.txt");
	EXPECT_NE(report.find("Network diagnostics complete"), std::string::npos) << report;
	EXPECT_NE(report.find("stub ping"), std::string::npos);
	EXPECT_NE(std::find(descriptions.begin(), descriptions.end(), "Getting server list"), descriptions.end());
	// The bar shows the steps begun out of 12, the skipped ones too: each begins in a frame of its
	// own, so every one of the eleven shows (to the pixel the fill is cut to).
	ASSERT_EQ(fills.size(), 11u);
	// Entry 0 is expected near 100 and entry 10 near 1100. A full 1200 is not recorded, as the
	// window is gone by then.
	for (size_t i = 0; i < fills.size(); ++i)
		EXPECT_NEAR(fills[i], 100 * (int)(i + 1), 1) << i;
	ipop_collect();
}

} // namespace
