#pragma once
// The dialogs that the install engine runs modally: full-window controllers that the caller shows
// and waits for, frame by frame, until the user has pressed one of their buttons. The answer is
// read from the dialog afterwards. Main thread only.
#include <string>

#include "core/GUI/gui_widget_controller.h"

// A dialog that runs in a loop of its own until the user has answered.
class gui_synchronous_widget_controller : public gui_layout_widget_controller
{
public:
	explicit gui_synchronous_widget_controller(std::string name) : gui_layout_widget_controller(std::move(name)) {}
	virtual bool is_done() { return m_done; }

protected:
	bool m_done = false;
};

// "FILE CHANGES DETECTED": a file the user changed is about to be replaced or deleted.
class file_modified_dialog : public gui_synchronous_widget_controller
{
public:
	// Button ids, which are also the results without the folder box.
	enum : int
	{
		id_replace = 0, // "Overwrite the Old File" / "Delete the Old File"
		id_keep = 1,	// "Keep the Old File"
		id_cancel = 4,	// "Cancel the Installation"
	};
	enum answer_t : int
	{
		answer_overwrite = 0,
		answer_keep = 1,
		answer_overwrite_folder = 2, // "Do this for all files in this directory" ticked
		answer_keep_folder = 3,
		answer_cancel = 4,
		answer_none = 5, // no button pressed yet
	};

	// Ticked, the box stays ticked in every later file dialog of the run.
	static bool s_apply_to_all_in_directory;

	file_modified_dialog(const std::string& path, bool for_delete);

	const std::string& path() const { return m_path; }
	bool for_delete() const { return m_for_delete; }
	std::string title() const;
	std::string first_button_label() const;
	int get_answer() const { return m_result; }

	float get_control_value(int) override { return 1.0f; }
	void btn_command_received(int id) override;

private:
	void build_dialog();

	std::string m_path;
	bool m_for_delete;
	int m_result = answer_none;
};

// Abort or continue: a title, a message, and two buttons with a line of explanation each.
class abort_dialog : public gui_synchronous_widget_controller
{
public:
	enum : int
	{
		id_abort = 0,
		id_continue = 1,
	};

	// The texts come translated.
	abort_dialog(const std::string& title, const std::string& message, const std::string& abort_label,
		const std::string& abort_text, const std::string& continue_label, const std::string& continue_text);

	const std::string& title() const { return m_title; }
	// True when the user pressed the abort button.
	bool get_answer() const { return m_abort; }

	void btn_command_received(int id) override;

private:
	void build_dialog();

	std::string m_title, m_message;
	std::string m_abort_label, m_abort_text, m_continue_label, m_continue_text;
	bool m_abort = false;
};
