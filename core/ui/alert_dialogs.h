#pragma once
// The modal side of alerts: the dialog an interactive alert is shown in, the nested frame loop
// that runs while a modal dialog is the GUI root, and the language and save questions.
// Main thread only.
#include <string>

// The GUI's controller: the framework only hands it back to the GUI (core/ui/gui_hooks.h).
class gui_widget_controller;

// What the alert dialog shows; each pointer is a text or null.
struct MACIBM_alert_description
{
	const std::string* text1 = nullptr;
	const std::string* text2 = nullptr;
	const std::string* text3 = nullptr;
	const std::string* text4 = nullptr;  // null when the fourth text is a link or a button label
	const std::string* link = nullptr;	 // the fourth text when it is a web address
	const std::string* button_label = nullptr;  // the fourth text when it reads "[ label ]"
	const std::string* location = nullptr;  // failed assertions only
};

// Classifies the fourth text: a link ("http://" or "https://"), a button label ("[ " ... " ]"
// with the first " ]" at its end) or a plain fourth line.
MACIBM_alert_description MACIBM_describe_alert(const std::string& text1, const std::string& text2,
	const std::string& text3, const std::string& text4, const std::string* location);

// The done flag of the running modal dialog.
extern bool s_modal_is_done;

// What the modal alerts need of the GUI's dialogs (the GUI installs them: core/GUI/
// gui_macibm_dialogs.h): the alert dialog, filled with a description and returned to become the
// GUI root, and the language picker. Both set s_modal_is_done when the user dismisses them. The
// texts must outlive the dialog's use.
struct MACIBM_alert_dialogs
{
	gui_widget_controller* (*alert)(const MACIBM_alert_description* description) = nullptr;
	gui_widget_controller* language = nullptr;
};
// Marks the alert dialogs ready; a null alert clears the mark.
void MACIBM_set_alert_dialogs(MACIBM_alert_dialogs dialogs);
// Fills the alert dialog with the description and returns it; null without one.
gui_widget_controller* get_wc_for_macibm_alert(int mode, const MACIBM_alert_description* description);

// One frame of a modal loop: the other windows are presented empty, the GUI alone draws into the
// main window, then mode 1 runs the event hooks and one event pass, mode 0 only ends the
// graphics frame.
typedef int gui_run_mode;
void run_gui_and_nothing_else_one_frame(gui_run_mode mode);
// Back from a modal loop: the state word, the done flag cleared, and root (when not null) the GUI
// root again.
void restore_from_modal_state(int state, gui_widget_controller* root);

// The language picker; the chosen language ends up in system_info. Not shown in runs whose
// alerts are suppressed or before the dialog exists (language 0 then).
void MACIBM_lang_alert();

// The modal loop of a question: the state word, the done flag cleared, dialog the GUI root until
// it sets the done flag, then the previous state and root back.
void MACIBM_run_modal_dialog(int state, gui_widget_controller* dialog);
