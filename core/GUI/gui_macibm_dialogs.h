#pragma once
// The framework's own modal dialogs: the alert every interactive MACIBM_alert shows, the language
// picker, the save question and the continue-or-cancel question. Each is a centred house-style
// window made the GUI root by a modal loop; it ends that loop by setting the done flag it was
// given. Main thread only.
#include <string>

#include "core/GUI/gui_widget_controller.h"
#include "core/ui/alert_dialogs.h"

// What the alert flow needs of an alert dialog: shown as the GUI root by the modal loop, it sets
// its done flag when the user dismisses it. The texts must outlive its use.
class macibm_alert_wc_base : public gui_layout_widget_controller
{
public:
	explicit macibm_alert_wc_base(bool* done) : gui_layout_widget_controller("MACIBM alert WC"), m_done(done) {}
	virtual void set_strings(const MACIBM_alert_description* description) { m_strings = *description; }
	const MACIBM_alert_description& strings() const { return m_strings; }

protected:
	bool* m_done;
	MACIBM_alert_description m_strings;
};

// Hands the dialogs to the modal alerts (both bound to s_modal_is_done, never freed) and marks
// the alert dialogs ready; a null alert dialog clears the mark.
void MACIBM_install_alert_dialogs(macibm_alert_wc_base* alert, gui_widget_controller* language);

// The alert: up to four lines and the source location in a scroll area, a dismiss button and,
// with a link, "Learn More".
class macibm_alert_wc : public macibm_alert_wc_base
{
public:
	enum : int
	{
		id_dismiss = 0,
		id_learn_more = 1,
		id_first_text = 2,	// 2..5 the four texts, 6 the location
		id_location = 6,
	};

	explicit macibm_alert_wc(bool* done);

	// Copies the seven pointers; a button label "[ text ]" names the dismiss button.
	void set_strings(const MACIBM_alert_description* description) override;
	// No texts, and the dismiss button reads "Understood" (translated).
	void reset_strings();

	// Return, Escape and Enter pressed dismiss; nothing else is taken.
	bool handle_keyboard_input(int char_code, int virtual_key, int flags) override;
	// 0 the dismiss label; 2..6 the texts and the location, out unchanged for an absent one.
	void get_text(int id, std::string& out) override;
	// 1 with a link (shows "Learn More"), else 0.
	float get_control_value(int id) override;
	// "Learn More" opens the link; every button then clears the texts and ends the dialog.
	void btn_command_received(int id) override;

private:
	// The label's bytes and a terminating zero.
	char m_button_label[200];
};

// Whether to save first: "Save" (0), "Don’t Save" (1) and, when allowed, "Cancel" (2).
class macibm_nuke_alert_wc : public gui_layout_widget_controller
{
public:
	typedef int user_selection_t;
	macibm_nuke_alert_wc(const std::string& text, bool allow_cancel, bool* done, user_selection_t* selection);
	float get_control_value(int) override { return 1.0f; }
	// Stores the button's id and ends the dialog.
	void btn_command_received(int id) override;

private:
	bool* m_done;
	user_selection_t* m_selection;
};

// A question with the caller's text and two answers: minor_label (0) and second_label (1).
class macibm_continue_cancel_wc : public gui_layout_widget_controller
{
public:
	typedef int user_selection_t;
	macibm_continue_cancel_wc(const std::string& text, const std::string& second_label, const std::string& minor_label,
		bool* done, user_selection_t* selection);
	float get_control_value(int) override { return 1.0f; }
	void btn_command_received(int id) override;

private:
	bool* m_done;
	user_selection_t* m_selection;
};

// The offered languages as radio buttons in two columns; a choice is the language at once,
// "Set Language" ends the dialog.
class macibm_language_wc : public gui_layout_widget_controller
{
public:
	enum : int
	{
		id_set_language = 1,
		group_language = 0,
	};
	// Clears the done flag.
	explicit macibm_language_wc(bool* done);
	bool is_rad_btn_enabled(int, int) override { return true; }
	// The language index, limited to 0..10.
	void set_selected_rad_btn(int group, int value) override;
	int get_selected_rad_btn(int group) override;
	void btn_command_received(int id) override;

private:
	bool* m_done;
};

// Creates the alert and language dialogs once and installs them for the modal alerts (both bound
// to s_modal_is_done); from then on interactive alerts use the alert dialog.
void prep_gui_macibm_alerts();
// Deletes the dialogs prep made and uninstalls them (tests: the next device needs new ones).
void MACIBM_delete_alert_dialogs_for_tests();

// Whether to save changes to file_name first: 1 Save, 2 Don't Save, 3 Cancel. Runs without
// dialogs (scripted, or before the GUI can draw) answer Cancel, which loses nothing.
int MACIBM_nuke_alert(std::string file_name, int allow_cancel);
