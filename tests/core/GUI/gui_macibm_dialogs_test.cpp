// The framework's own dialogs as logic and as built trees (the recording device current, since
// their buttons load skins): the alert's dismiss label, texts, link and keys; the save and
// continue questions' buttons and answers; the language picker's columns and its limits; which
// texts are translated.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/GUI/gui_basic_button.h"
#include "core/GUI/gui_buttons.h"
#include "core/GUI/gui_macibm_dialogs.h"
#include "core/GUI/gui_text.h"
#include "core/files/UTL_lang.h"
#include "core/files/translate.h"
#include "core/types/sysinfo.h"
#include "core/ui/open_url.h"
#include "core/ui/wins.h"
#include "kit/command_line.h"
#include "kit/gui_recorded.h"
#include "kit/temp_dir.h"

namespace {

using mdl_strings = std::vector<std::string>;

// Matches by dynamic_cast, so widgets of classes derived from T are returned too. The pointers
// stay owned by the tree and are good only while the dialog lives.
template <class T>
std::vector<T*> mdl_find(gui_widget* root)
{
	llvm::SmallVector<gui_widget*, 16> found;
	root->find_if([](gui_widget* w) { return dynamic_cast<T*>(w) != nullptr; }, found);
	std::vector<T*> out;
	for (gui_widget* w : found)
		out.push_back(dynamic_cast<T*>(w));
	return out;
}

// The static texts of a tree, in tree order.
mdl_strings mdl_texts(gui_widget_controller& c)
{
	// A text that is empty still takes its place as "", so the expected lists in the tests also
	// fix how many text widgets a dialog has.
	mdl_strings out;
	for (gui_text* t : mdl_find<gui_text>(c.get_root_widget()))
		out.push_back(t->get_text());
	return out;
}

// Push-button labels (normal phase) by command id; dynamic-text buttons show "".
std::vector<std::pair<int, std::string>> mdl_buttons(gui_widget_controller& c)
{
	// Radio buttons are skipped because a search for gui_basic_button may bring them as well; that
	// keeps the language picker's list to its push buttons.
	std::vector<std::pair<int, std::string>> out;
	for (gui_basic_button* b : mdl_find<gui_basic_button>(c.get_root_widget()))
		if (!dynamic_cast<gui_radio_button*>(b))
			out.emplace_back(b->get_id(), b->get_phase_label(button_state_t(0)));
	return out;
}

// Seeds the string with a word no dialog uses: if get_text writes nothing, "untouched" comes back,
// which can't be mistaken for the empty label that "[  ]" gives.
std::string mdl_dismiss(macibm_alert_wc& a)
{
	std::string s = "untouched";
	a.get_text(macibm_alert_wc::id_dismiss, s);
	return s;
}

// Checks the shape of the encoding: each lead byte states a length of 1 to 4 and the bytes after
// it must be continuation bytes. A label cut in the middle of a character fails, because i + n
// then runs past the end.
bool mdl_valid_utf8(const std::string& s)
{
	size_t i = 0;
	while (i < s.size())
	{
		const unsigned char c = (unsigned char)s[i];
		// For example 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4 is 14, so three. A stray
		// continuation byte such as 0xA9 matches no case, gives 0 and is refused.
		const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
		if (n == 0 || i + n > s.size())
			return false;
		for (size_t k = 1; k < n; ++k)
			if (((unsigned char)s[i + k] & 0xC0) != 0x80)
				return false;
		i += n;
	}
	return true;
}

class MacibmDialogs : public skv_test::gui_recorded<>
{
protected:
	// The URL handler goes back first, because the installed one captures this fixture and must
	// not outlive it. The loaded translation and the language are global as well and would leak
	// into later tests.
	void TearDown() override
	{
		WIN_set_open_url_handler(std::move(old_url_handler));
		UTL_translate_clear();
		g_system_info.language = saved_language;
		gui_recorded::TearDown();
	}

	// Declared before the handler that appends to it, as members are initialised in the order of
	// their declaration.
	std::vector<std::string> opened;
	// Installs the recording handler while the fixture is constructed and keeps the one it
	// replaced for TearDown. Links are noted in opened instead of being launched.
	WIN_open_url_handler old_url_handler = WIN_set_open_url_handler([this](const std::string& url) {
		opened.push_back(url);
		return true;
	});
	// The language picker writes its choice straight into g_system_info, hence the copy.
	int saved_language = g_system_info.language;
	// The dialogs get a pointer to this flag and set it when they close. Tests that close more
	// than one dialog clear it in between.
	bool done = false;
};

}  // namespace

TEST_F(MacibmDialogs, DismissLabelComesFromTheBracketsCutAtACharacter)
{
	// Ends at 300 bytes, which is 150 characters of two bytes. A limit of 199 bytes falls inside
	// the 100th character, so the label must stop after 99 characters, at 198 bytes.
	std::string two_byte;
	while (two_byte.size() < 300)
		two_byte += "\xC3\xA9";	 // é
	// The rows with 199 and 200 letters sit on either side of the limit: the first is kept whole,
	// the second loses one letter. A fourth text without brackets, link or not, leaves the default
	// label.
	const struct
	{
		std::string text4;
		std::string label;
	} cases[] = {
		{"[ Quit ]", "Quit"},
		{"[  ]", ""},
		{"[ " + two_byte + " ]", two_byte.substr(0, 198)},
		{"[ " + std::string(199, 'a') + " ]", std::string(199, 'a')},
		{"[ " + std::string(200, 'a') + " ]", std::string(199, 'a')},
		{"https://help.skyvane.invalid/", "Understood"},
		{"a fourth line", "Understood"},
	};
	macibm_alert_wc alert(&done);
	EXPECT_EQ(alert.command_debug_name(), "WC:MACIBM alert WC");
	EXPECT_EQ(mdl_dismiss(alert), "Understood");
	const std::string one = "one";
	for (const auto& c : cases)
	{
		// Each row starts from the default label, so what is read below can't be left over from
		// the row before.
		alert.reset_strings();
		const MACIBM_alert_description d = MACIBM_describe_alert(one, one, one, c.text4, nullptr);
		alert.set_strings(&d);
		const std::string label = mdl_dismiss(alert);
		EXPECT_EQ(label, c.label) << c.text4.substr(0, 20);
		EXPECT_LE(label.size(), 199u);
		EXPECT_TRUE(mdl_valid_utf8(label)) << c.text4.substr(0, 20);
	}
	// Any button puts "Understood" back.
	alert.btn_command_received(macibm_alert_wc::id_dismiss);
	EXPECT_EQ(mdl_dismiss(alert), "Understood");
}

TEST_F(MacibmDialogs, AlertTextsLinkAndButtons)
{
	// The fourth text is a link here, and the description carries a location as well, so every
	// optional part of the alert is in play.
	macibm_alert_wc alert(&done);
	const std::string t1 = "first", t2 = "second", t3 = "", link = "https://help.skyvane.invalid/a",
					  location = "(x.cpp:3)";
	MACIBM_alert_description d = MACIBM_describe_alert(t1, t2, t3, link, &location);
	alert.set_strings(&d);

	// Ids 2 to 6 are the text lines. Id 5 leaves the string at "absent" because the fourth text is
	// a link, while the empty third text is really written as "".
	mdl_strings got;
	for (int id = 2; id <= 6; ++id)
	{
		std::string s = "absent";
		alert.get_text(id, s);
		got.push_back(s);
	}
	EXPECT_EQ(got, (mdl_strings{"first", "second", "", "absent", "(x.cpp:3)"}));
	// The control value tells whether the alert has a link to offer: 1 with one, 0 without.
	EXPECT_EQ(alert.get_control_value(macibm_alert_wc::id_learn_more), 1.0f);

	// The tree: the title, the five texts, "Learn More" (1) and the dismiss button (0).
	EXPECT_EQ(mdl_texts(alert), (mdl_strings{"BE ADVISED", "first", "second", "", "", "(x.cpp:3)"}));
	// Only the id of the dismiss button is compared, since its label is dynamic and is covered
	// through mdl_dismiss.
	const auto buttons = mdl_buttons(alert);
	ASSERT_EQ(buttons.size(), 2u);
	EXPECT_EQ(buttons[0], (std::pair<int, std::string>{1, "Learn More"}));
	EXPECT_EQ(buttons[1].first, 0);

	// "Learn More" opens the link, closes the dialog and forgets the texts.
	alert.btn_command_received(macibm_alert_wc::id_learn_more);
	EXPECT_EQ(opened, (mdl_strings{link}));
	EXPECT_TRUE(done);
	EXPECT_EQ(alert.get_control_value(macibm_alert_wc::id_learn_more), 0.0f);
	// After the close get_text no longer writes anything for id 2, so the seed value survives.
	std::string s = "absent";
	alert.get_text(2, s);
	EXPECT_EQ(s, "absent");

	// The dismiss button opens nothing; without a link "Learn More" opens nothing either.
	done = false;
	// Closing made the dialog forget its texts, so they are set again. The description still has
	// the link, which shows that the dismiss button leaves it alone.
	alert.set_strings(&d);
	alert.btn_command_received(macibm_alert_wc::id_dismiss);
	const std::string plain = "plain";
	// A fourth text that is neither link nor bracketed label: the button's value drops to 0 and
	// pressing it just closes the dialog.
	d = MACIBM_describe_alert(t1, t2, t3, plain, nullptr);
	alert.set_strings(&d);
	EXPECT_EQ(alert.get_control_value(macibm_alert_wc::id_learn_more), 0.0f);
	alert.btn_command_received(macibm_alert_wc::id_learn_more);
	// The one entry is the link opened earlier; neither later press added to it.
	EXPECT_EQ(opened.size(), 1u);
	EXPECT_TRUE(done);
}

TEST_F(MacibmDialogs, ReturnEscapeAndEnterPressedDismissTheAlert)
{
	const struct
	{
		// The rows that dismiss all have 8 in their flags, alone or with 1 for Shift; the same
		// keys with 16 do nothing. Character 13 with key code 187 counts as well, so Return's own
		// key code is not required.
		int ch, vk, flags;
		bool handled;
	} cases[] = {
		{13, 13, 8, true},
		{27, 27, 8, true},
		{13, 187, 8, true},
		{13, 13, 9, true},	// with Shift
		{13, 13, 16, false},	// released
		{27, 27, 16, false},
		{'a', 65, 8, false},
		{9, 9, 8, false},
		{' ', 32, 8, false},
	};
	macibm_alert_wc alert(&done);
	const std::string one = "one", stop = "[ Stop ]";
	for (const auto& c : cases)
	{
		done = false;
		const MACIBM_alert_description d = MACIBM_describe_alert(one, one, one, stop, nullptr);
		// Set again for each row, because a dismissal in the row before has cleared the texts and
		// the label.
		alert.set_strings(&d);
		EXPECT_EQ(alert.handle_keyboard_input(c.ch, c.vk, c.flags), c.handled) << c.vk << " " << c.flags;
		// A key that is not handled must leave the dialog open and its "Stop" label in place; a
		// handled one does both parts of a dismissal.
		EXPECT_EQ(done, c.handled) << c.vk << " " << c.flags;
		// A dismissal resets the dialog.
		EXPECT_EQ(mdl_dismiss(alert), c.handled ? "Understood" : "Stop");
	}
	EXPECT_TRUE(opened.empty());
}

TEST_F(MacibmDialogs, SaveQuestionOffersCancelOnlyWhenAllowed)
{
	for (bool allow : {true, false})
	{
		// The number is the command id and also the answer: 0 saves, 1 does not save, 2 cancels.
		// Id 2 is left out when there is no Cancel button, which makes five rounds in all.
		for (int button : {0, 1, 2})
		{
			if (button == 2 && !allow)
				continue;
			done = false;
			// Starts at a value that is none of the answers, so the comparison below proves that
			// the dialog wrote it.
			macibm_nuke_alert_wc::user_selection_t selection = -1;
			macibm_nuke_alert_wc ask("Save changes to Route.fms first?", allow, &done, &selection);
			EXPECT_EQ(ask.command_debug_name(), "WC:MACIBM alert WC");
			EXPECT_EQ(mdl_texts(ask), (mdl_strings{"SAVE BEFORE QUITTING?", "Save changes to Route.fms first?"}));
			std::vector<std::pair<int, std::string>> want = {{1, "Don\xE2\x80\x99t Save"}, {0, "Save"}};
			// Cancel comes first in the tree, giving the order 2, 1, 0.
			if (allow)
				want.insert(want.begin(), {2, "Cancel"});
			EXPECT_EQ(mdl_buttons(ask), want);
			EXPECT_EQ(ask.get_control_value(1), 1.0f);
			// Return is not taken here, unlike in the alert, so a key press can't answer the
			// question by accident.
			EXPECT_FALSE(ask.handle_keyboard_input(13, 13, 8));
			ask.btn_command_received(button);
			EXPECT_EQ(selection, button);
			EXPECT_TRUE(done);
		}
	}
}

TEST_F(MacibmDialogs, ContinueOrCancelAnswersWithTheCallersLabels)
{
	// As in the save question, -1 is no answer; 1 stands for the button labelled "Cancel" and 0
	// for "Continue".
	macibm_continue_cancel_wc::user_selection_t selection = -1;
	macibm_continue_cancel_wc ask("Keep the old files?", "Cancel", "Continue", &done, &selection);
	EXPECT_EQ(mdl_texts(ask), (mdl_strings{"BE ADVISED", "Keep the old files?"}));
	EXPECT_EQ(mdl_buttons(ask), (std::vector<std::pair<int, std::string>>{{1, "Cancel"}, {0, "Continue"}}));
	EXPECT_EQ(ask.get_control_value(1), 1.0f);
	ask.btn_command_received(1);
	EXPECT_EQ(selection, 1);
	EXPECT_TRUE(done);
}

TEST_F(MacibmDialogs, LanguagePickerColumnsAndLimits)
{
	const std::vector<language> langs = UTL_lang_get_languages();
	ASSERT_EQ(langs.size(), 11u);
	// Set beforehand, as otherwise the check after construction would hold without the constructor
	// doing anything.
	done = true;
	macibm_language_wc picker(&done);
	EXPECT_FALSE(done) << "cleared at construction";
	EXPECT_EQ(picker.command_debug_name(), "WC:MACIBM language WC");

	// Two columns: six languages on the left, five on the right, in the offered order.
	std::vector<gui_widget*> columns;
	std::vector<size_t> sizes;
	std::vector<int> values;
	// Rebuilds the columns from the flat list: a new one begins whenever the parent differs from
	// that of the button before. This relies on the buttons of one column following each other.
	for (gui_radio_button* r : mdl_find<gui_radio_button>(picker.get_root_widget()))
	{
		if (columns.empty() || columns.back() != r->get_parent())
		{
			columns.push_back(r->get_parent());
			sizes.push_back(0);
		}
		++sizes.back();
		values.push_back(r->get_id());
		EXPECT_EQ(r->get_phase_label(button_state_t(0)), UTL_lang_get_button(language(r->get_id())));
		EXPECT_EQ(r->get_focus_res(), "focus_res_radio.png");
	}
	ASSERT_EQ(columns.size(), 2u);
	// The columns are siblings in one container.
	EXPECT_EQ(columns[0]->get_parent(), columns[1]->get_parent());
	EXPECT_EQ(sizes, (std::vector<size_t>{6, 5}));
	EXPECT_EQ(values, (std::vector<int>(langs.begin(), langs.end())));
	EXPECT_EQ(mdl_buttons(picker).back(), (std::pair<int, std::string>{1, "Set Language"}));

	const struct
	{
		// The choice is clamped to the 11 languages, 0 to 10: 11 and 99 are stored as 10, and -1
		// as 0.
		int chosen, stored;
	} cases[] = {{3, 3}, {10, 10}, {11, 10}, {99, 10}, {-1, 0}, {0, 0}};
	for (const auto& c : cases)
	{
		picker.set_selected_rad_btn(0, c.chosen);
		EXPECT_EQ(g_system_info.language, c.stored) << c.chosen;
		EXPECT_EQ(picker.get_selected_rad_btn(0), c.stored);
	}
	EXPECT_TRUE(picker.is_rad_btn_enabled(0, 5));
	EXPECT_FALSE(done);
	// Choosing a language didn't close the picker, but a button command does. The id 7 is not that
	// of "Set Language", which is 1, so the close does not depend on the id.
	picker.btn_command_received(7);
	EXPECT_TRUE(done);
}

// The alert's texts follow the loaded language; the picker, shown before one is chosen, does not.
TEST_F(MacibmDialogs, OnlyThePickerStaysUntranslated)
{
	skv_test::temp_dir dir;
	// The table also translates the picker's own title and button. Without those two lines the
	// picker would show English whether or not it asked for a translation.
	dir.write("table.txt",
		"A\n900 Version\nTRANSLATION\n"
		"STRING BE ADVISED====ACHTUNG\n"
		"STRING Understood====Verstanden\n"
		"STRING Learn More====Mehr erfahren\n"
		"STRING SELECT LANGUAGE====SPRACHE\n"
		"STRING Set Language====Sprache setzen\n"
		"STRING SAVE BEFORE QUITTING?====VOR DEM BEENDEN SPEICHERN?\n"
		"STRING Don\xE2\x80\x99t Save====Nicht speichern\n");
	UTL_translate_load_path(lang_german, dir / "table.txt");
	// Stops the test if the table was not loaded, since the checks on the untranslated picker
	// would then pass for the wrong reason.
	ASSERT_EQ(UTL_translate_string("BE ADVISED"), "ACHTUNG");

	// Each dialog is built after the table is loaded, so these checks cover texts taken at
	// construction.
	macibm_alert_wc alert(&done);
	EXPECT_EQ(mdl_texts(alert).front(), "ACHTUNG");
	EXPECT_EQ(mdl_dismiss(alert), "Verstanden");
	EXPECT_EQ(mdl_buttons(alert).front().second, "Mehr erfahren");

	macibm_nuke_alert_wc::user_selection_t selection = 0;
	macibm_nuke_alert_wc ask("x", false, &done, &selection);
	EXPECT_EQ(mdl_texts(ask).front(), "VOR DEM BEENDEN SPEICHERN?");
	EXPECT_EQ(mdl_buttons(ask).front().second, "Nicht speichern");

	macibm_language_wc picker(&done);
	EXPECT_EQ(mdl_texts(picker).front(), "SELECT LANGUAGE");
	EXPECT_EQ(mdl_buttons(picker).back().second, "Set Language");
}

// Without a user or without the GUI's dialogs the save question answers Cancel at once.
TEST_F(MacibmDialogs, SaveQuestionWithoutDialogsAnswersCancel)
{
	// Compared at the end; an unchanged state is the sign that no modal loop was entered.
	const int state = wins.state;
	MACIBM_install_alert_dialogs(nullptr, nullptr);
	// The function reports Cancel as 3, whereas the dialog's own Cancel button stores 2 in its
	// selection.
	EXPECT_EQ(MACIBM_nuke_alert("Route.fms", 1), 3);

	// Now an alert dialog is installed but the command line has --script, and the answer is the
	// same.
	macibm_alert_wc_base stand_in(&s_modal_is_done);
	MACIBM_install_alert_dialogs(&stand_in, nullptr);
	skv_test::set_command_line({"--script"});
	EXPECT_EQ(MACIBM_nuke_alert("Route.fms", 1), 3);
	skv_test::set_command_line({});
	// Removes the pointer to stand_in before that local goes out of scope; the command line is put
	// back for the same reason of not touching later tests.
	MACIBM_install_alert_dialogs(nullptr, nullptr);
	EXPECT_EQ(wins.state, state) << "no modal loop ran";
}
