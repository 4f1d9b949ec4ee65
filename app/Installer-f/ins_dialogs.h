#pragma once
// The dialogs that the install engine runs modally. The screens give them their widgets;
// what the engine relies on is here: the texts a dialog shows, how an answer is given,
// and when the dialog is done.
#include <string>

// A dialog that runs in a loop of its own until the user has answered.
class gui_synchronous_widget_controller
{
public:
	virtual ~gui_synchronous_widget_controller() = default;
	virtual bool is_done() = 0;
};

// "FILE CHANGES DETECTED": a file the user changed is about to be replaced or deleted.
class file_modified_dialog : public gui_synchronous_widget_controller
{
public:
	enum answer_t : int
	{
		answer_overwrite = 0,		  // "Overwrite the Old File" / "Delete the Old File"
		answer_keep = 1,			  // "Keep the Old File"
		answer_overwrite_folder = 2,  // the first, "Do this for all files in this directory" ticked
		answer_keep_folder = 3,		  // keep, ticked
		answer_cancel = 4,			  // "Cancel the Installation"
	};

	file_modified_dialog(const std::string& path, bool for_delete);

	const std::string& path() const { return m_path; }
	bool for_delete() const { return m_for_delete; }
	std::string title() const;
	std::string first_button_label() const;

	// A button press: the answer, with the folder box ticked or not.
	void press_overwrite(bool all_in_folder);
	void press_keep(bool all_in_folder);
	void press_cancel();
	void set_answer(int answer);
	int get_answer() const { return m_answer; }

	bool is_done() override { return m_answered; }

private:
	std::string m_path;
	bool m_for_delete;
	int m_answer = answer_cancel;
	bool m_answered = false;
};

// Abort or continue: a title, a message, and two buttons with a line of explanation each.
class abort_dialog : public gui_synchronous_widget_controller
{
public:
	abort_dialog(const std::string& title, const std::string& message, const std::string& abort_label,
		const std::string& abort_text, const std::string& continue_label, const std::string& continue_text);

	const std::string& title() const { return m_title; }
	const std::string& message() const { return m_message; }
	const std::string& abort_label() const { return m_abort_label; }
	const std::string& abort_text() const { return m_abort_text; }
	const std::string& continue_label() const { return m_continue_label; }
	const std::string& continue_text() const { return m_continue_text; }

	void press_abort() { answer(true); }
	void press_continue() { answer(false); }
	// True when the user pressed the abort button.
	bool get_answer() const { return m_abort; }

	bool is_done() override { return m_answered; }

private:
	void answer(bool abort)
	{
		m_abort = abort;
		m_answered = true;
	}

	std::string m_title, m_message, m_abort_label, m_abort_text, m_continue_label, m_continue_text;
	bool m_abort = false;
	bool m_answered = false;
};
