/*
 * Builds the modal dialogs for alerts, the save question, a two-button choice and the language
 * selection. A dialog ends by setting the done flag it was given; the two question dialogs first
 * store the id of the pressed button through a second pointer. The alert and language dialogs are
 * created once by prep_gui_macibm_alerts and reused, so the alert's strings are filled in before a
 * showing and reset when it is dismissed. The save question is built and deleted on each call.
 */
#include "core/GUI/gui_macibm_dialogs.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/GUI/v11_ui_builder.h"
#include "core/files/UTL_lang.h"
#include "core/files/translate.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/sysinfo.h"
#include "core/ui/open_url.h"
#include "core/ui/wins.h"
#include "core/ui/yqlm_vk.h"

namespace {

constexpr gui_font_style k_body_style = 3;
constexpr int k_label_capacity = 200;

// A body of one static text in a column.
void macibm_text_body(v11_ui_builder& b, const std::string& text)
{
	b.START_col(gui_rc_h_fill, gui_rc_v_fill, "Message");
	b.ADD_text_static(text, k_body_style);
	b.END_col();
}

// At most max bytes of text, cut where a character starts so the label stays valid UTF-8.
size_t macibm_utf8_cut(const char* text, size_t size, size_t max)
{
	// The loop steps back over UTF-8 continuation bytes (10xxxxxx). For the bytes 61 C3 A9 and max
	// 2, text[2] is a continuation, so n drops to 1, where C3 starts a character, and only the 61
	// is kept. Reading text[n] stays in range because max is below size here.
	if (size <= max)
		return size;
	size_t n = max;
	while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
		--n;
	return n;
}

macibm_alert_wc* s_alert_dialog = nullptr;
macibm_language_wc* s_language_dialog = nullptr;
// The alert dialog the modal alerts fill.
macibm_alert_wc_base* s_installed_alert = nullptr;

gui_widget_controller* fill_installed_alert(const MACIBM_alert_description* description)
{
	// Needs an installed alert; MACIBM_install_alert_dialogs registers this function only when
	// there is one.
	s_installed_alert->set_strings(description);
	return s_installed_alert;
}

}  // namespace

void MACIBM_install_alert_dialogs(macibm_alert_wc_base* alert, gui_widget_controller* language)
{
	s_installed_alert = alert;
	MACIBM_set_alert_dialogs({alert ? fill_installed_alert : nullptr, language});
}

// ---- alert ----

macibm_alert_wc::macibm_alert_wc(bool* done) : macibm_alert_wc_base(done)
{
	reset_strings();
	v11_ui_builder b(this, false);
	b.START_centered_window(UTL_translate_string("BE ADVISED"), std::string(), id_dismiss,
		UTL_translate_string("Learn More"), id_learn_more, std::string(), -1, 70);
	b.START_v_scroll_controller();
	b.START_col(gui_rc_h_fill, gui_rc_v_fill, "Alert texts");
	b.PROP_row_col_set_padding(0, 0, 0, 0, 8);
	// The ids from id_first_text to id_location must stay consecutive and five in number, since
	// get_text turns them into an index into its array of five.
	for (int id = id_first_text; id <= id_location; ++id)
		b.ADD_text(id, k_body_style);
	b.END_col();
	b.END_scroll_controller();
	b.END_centered_window();
	b.finish();
}

void macibm_alert_wc::set_strings(const MACIBM_alert_description* description)
{
	// Copies pointers, not texts: the caller's strings must live until reset_strings drops them.
	m_strings = *description;
	// "[ OK ]" has 6 characters, so 2 are copied from offset 2, giving "OK". The check for 4 keeps
	// the subtraction from wrapping below zero. A missing or shorter label leaves the buffer as it
	// was, which after reset_strings is the translated "Understood".
	if (const std::string* label = m_strings.button_label; label && label->size() >= 4)
	{
		// The characters between "[ " and " ]".
		const size_t n = macibm_utf8_cut(label->data() + 2, label->size() - 4, k_label_capacity - 1);
		std::memcpy(m_button_label, label->data() + 2, n);
		m_button_label[n] = 0;
	}
}

void macibm_alert_wc::reset_strings()
{
	m_strings = MACIBM_alert_description();
	const std::string understood = UTL_translate_string("Understood");
	const size_t n = macibm_utf8_cut(understood.data(), understood.size(), k_label_capacity - 1);
	std::memcpy(m_button_label, understood.data(), n);
	m_button_label[n] = 0;
}

bool macibm_alert_wc::handle_keyboard_input(int, int virtual_key, int flags)
{
	// Return, Enter and Escape all act as the dismiss button, so none of them opens the link.
	if (!(flags & 8))
		return false;
	if (virtual_key != YQLM_VK_RETURN && virtual_key != YQLM_VK_ESCAPE && virtual_key != YQLM_VK_ENTER)
		return false;
	btn_command_received(id_dismiss);
	return true;
}

void macibm_alert_wc::get_text(int id, std::string& out)
{
	const std::string* const texts[5] = {
		m_strings.text1, m_strings.text2, m_strings.text3, m_strings.text4, m_strings.location};
	// A text whose pointer is null leaves out untouched.
	if (id == id_dismiss)
		out = m_button_label;
	else if (id >= id_first_text && id <= id_location && texts[id - id_first_text])
		out = *texts[id - id_first_text];
}

float macibm_alert_wc::get_control_value(int) { return m_strings.link ? 1.0f : 0.0f; }

void macibm_alert_wc::btn_command_received(int id)
{
	// The link has to be opened before reset_strings clears the pointer to it. Either button ends
	// the dialog.
	if (id == id_learn_more && m_strings.link)
		WIN_open_url(*m_strings.link);
	reset_strings();
	*m_done = true;
}

// ---- save question ----

macibm_nuke_alert_wc::macibm_nuke_alert_wc(const std::string& text, bool allow_cancel, bool* done,
	user_selection_t* selection)
	: gui_layout_widget_controller("MACIBM alert WC"), m_done(done), m_selection(selection)
{
	v11_ui_builder b(this, false);
	// The button ids 0, 1 and 2 become the selection, and MACIBM_nuke_alert adds 1 to them for its
	// result. Without allow_cancel the third button gets the id -1.
	b.START_centered_window(UTL_translate_string("SAVE BEFORE QUITTING?"), UTL_translate_string("Save"), 0,
		UTL_translate_string("Don\u2019t Save"), 1, UTL_translate_string("Cancel"), allow_cancel ? 2 : -1, 70);
	macibm_text_body(b, text);
	b.END_centered_window();
	b.finish();
}

void macibm_nuke_alert_wc::btn_command_received(int id)
{
	*m_selection = id;
	*m_done = true;
}

// ---- continue or cancel ----

macibm_continue_cancel_wc::macibm_continue_cancel_wc(const std::string& text, const std::string& second_label,
	const std::string& minor_label, bool* done, user_selection_t* selection)
	: gui_layout_widget_controller("MACIBM alert WC"), m_done(done), m_selection(selection)
{
	v11_ui_builder b(this, false);
	// The selection is 0 for the button labelled minor_label and 1 for the one labelled
	// second_label.
	b.START_centered_window(UTL_translate_string("BE ADVISED"), minor_label, 0, second_label, 1, std::string(), -1, 45);
	macibm_text_body(b, text);
	b.END_centered_window();
	b.finish();
}

void macibm_continue_cancel_wc::btn_command_received(int id)
{
	*m_selection = id;
	*m_done = true;
}

// ---- language ----

macibm_language_wc::macibm_language_wc(bool* done) : gui_layout_widget_controller("MACIBM language WC"), m_done(done)
{
	*m_done = false;
	const std::vector<language> langs = UTL_lang_get_languages();
	const size_t n = langs.size();
	// Rounded up so that the left column takes the odd one: 5 languages give half = 3, with
	// indices 0 to 2 on the left and 3 to 4 on the right, where std::min stops the loop at n.
	const size_t half = (n + 1) / 2;

	v11_ui_builder b(this, false);
	// Shown before any language is chosen: nothing here is translated.
	b.START_centered_window("SELECT LANGUAGE", "Set Language", id_set_language, std::string(), 0, std::string(), -1, 70);
	b.START_h_div(gui_rc_v_fill, "Language columns");
	for (size_t first : {size_t(0), half})
	{
		b.PROP_row_col_set_fill_ratio(50.0f);
		b.START_col(gui_rc_h_fill, gui_rc_top, first == 0 ? "Left languages" : "Right languages");
		b.PROP_row_col_set_padding(0, 0, 0, 0, 4);
		for (size_t i = first; i < std::min(first + half, n); ++i)
			b.ADD_radio_button_std_text(UTL_lang_get_button(langs[i]), group_language, langs[i], 0, "focus_res_radio.png");
		b.END_col();
	}
	b.END_h_div();
	b.END_centered_window();
	b.finish();
}

void macibm_language_wc::set_selected_rad_btn(int, int value)
{
	// The choice is stored as soon as a radio button is picked; the window's button only closes
	// the dialog. The value is the language itself, not its position in the list, and is clamped
	// to a valid one.
	g_system_info.language = std::clamp(value, 0, lang_count - 1);
}

int macibm_language_wc::get_selected_rad_btn(int) { return g_system_info.language; }

void macibm_language_wc::btn_command_received(int) { *m_done = true; }

// ---- set-up and the save question ----

void prep_gui_macibm_alerts()
{
	// Both dialogs are created and deleted together, so testing one covers both. A later call only
	// installs the same pair again.
	if (!s_alert_dialog)
	{
		s_alert_dialog = new macibm_alert_wc(&s_modal_is_done);
		s_language_dialog = new macibm_language_wc(&s_modal_is_done);
	}
	MACIBM_install_alert_dialogs(s_alert_dialog, s_language_dialog);
}

void MACIBM_delete_alert_dialogs_for_tests()
{
	// Uninstalling comes first so that no alert can reach a deleted dialog, and a dialog that is
	// still the root is taken off before it goes. The pointers end up null, which lets
	// prep_gui_macibm_alerts create a new pair.
	MACIBM_install_alert_dialogs(nullptr, nullptr);
	for (gui_widget_controller* c : {(gui_widget_controller*)s_alert_dialog, (gui_widget_controller*)s_language_dialog})
		if (c && gui_widget_controller::get_root_controller() == c)
			gui_widget_controller::set_root_controller(nullptr, 0);
	delete s_alert_dialog;
	delete s_language_dialog;
	s_alert_dialog = nullptr;
	s_language_dialog = nullptr;
}

int MACIBM_nuke_alert(std::string file_name, int allow_cancel)
{
	// Nothing could ever answer the question: a scripted run has no user, and the modal frames skip
	// the console its script runs through; without the GUI's dialogs nothing could be drawn. The
	// run would wait for good.
	if (cmdline.no_alerts(10) || !g_system_info.gui_alerts_ready)
		return 3;
	const std::string text = UTL_string_sub(UTL_translate_string("Save changes to %1:file name% first?"), file_name);
	macibm_nuke_alert_wc::user_selection_t selection = 0;
	// The dialog writes into the local selection, so it must not outlive this call.
	auto* dialog = new macibm_nuke_alert_wc(text, allow_cancel != 0, &s_modal_is_done, &selection);
	MACIBM_run_modal_dialog(wins_state_save_question, dialog);
	// With no root before the question the dialog would stay the root after it is gone.
	if (gui_widget_controller::get_root_controller() == dialog)
		gui_widget_controller::set_root_controller(nullptr, 0);
	delete dialog;
	// Ids 0, 1 and 2 become 1 for save, 2 for don't save and 3 for cancel, the same 3 that is
	// returned above when the question cannot be asked.
	return std::clamp(1 + selection, 1, 3);
}
