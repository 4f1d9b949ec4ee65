#include "app/Installer-f/ins_dialogs.h"

#include "core/files/translate.h"

file_modified_dialog::file_modified_dialog(const std::string& path, bool for_delete) :
	m_path(path), m_for_delete(for_delete)
{
}

std::string file_modified_dialog::title() const { return UTL_translate_string("FILE CHANGES DETECTED"); }

std::string file_modified_dialog::first_button_label() const
{
	return UTL_translate_string(m_for_delete ? "Delete the Old File" : "Overwrite the Old File");
}

void file_modified_dialog::press_overwrite(bool all_in_folder)
{
	set_answer(all_in_folder ? answer_overwrite_folder : answer_overwrite);
}

void file_modified_dialog::press_keep(bool all_in_folder) { set_answer(all_in_folder ? answer_keep_folder : answer_keep); }

void file_modified_dialog::press_cancel() { set_answer(answer_cancel); }

void file_modified_dialog::set_answer(int answer)
{
	m_answer = answer;
	m_answered = true;
}

abort_dialog::abort_dialog(const std::string& title, const std::string& message, const std::string& abort_label,
	const std::string& abort_text, const std::string& continue_label, const std::string& continue_text) :
	m_title(title),
	m_message(message),
	m_abort_label(abort_label),
	m_abort_text(abort_text),
	m_continue_label(continue_label),
	m_continue_text(continue_text)
{
}
