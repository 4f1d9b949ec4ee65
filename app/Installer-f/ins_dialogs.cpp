/*
 * Lays out two modal dialogs and turns a button press into a stored answer. Each constructor saves
 * its texts and then calls build_dialog, which reads them back from the members while filling a
 * popup_builder. The press arrives in btn_command_received, which stores the answer and sets
 * m_done; the caller waits for is_done and then reads get_answer. The folder checkbox is static
 * and shared between file dialogs, while the answers belong to one dialog.
 */
#include "app/Installer-f/ins_dialogs.h"

#include "app/Installer-f/ins_popups.h"
#include "core/files/translate.h"

// build_dialog binds the checkbox to this flag and btn_command_received reads it at the press, so
// ticking the box does not itself answer the dialog.
bool file_modified_dialog::s_apply_to_all_in_directory = false;


file_modified_dialog::file_modified_dialog(const std::string& path, bool for_delete) :
	gui_synchronous_widget_controller("File modified dialog"), m_path(path), m_for_delete(for_delete)
{
	build_dialog();
}

// One layout serves both cases: m_for_delete picks the sentences around the path and, through
// first_button_label, the first button's text. That button's id is id_replace either way.
void file_modified_dialog::build_dialog()
{
	const bool for_delete = m_for_delete;
	const std::string first = UTL_translate_string(for_delete ? "The installer is about to delete the file:"
															  : "The installer is about to install the file:");
	const std::string second =
		UTL_translate_string(for_delete ? "because we no longer use this file, but it appears you have modified it."
										: "but it appears you have modified this file.");

	popup_builder b(this, false);
	b.START_centered_window(title(), first_button_label(), id_replace, UTL_translate_string("Keep the Old File"),
		id_keep, UTL_translate_string("Cancel the Installation"), id_cancel, 70);
	// The packing order matters: the checkbox claims the bottom edge first, and pack_fill then
	// gives the text column what remains.
	b.START_packer("File modified dialog inner container");
	b.pack_bottom();
	b.ADD_small_checkbox(UTL_translate_string("Do this for all files in this directory"),
		bind_bool(&s_apply_to_all_in_directory), std::string(), 0, -1);
	b.pack_fill();
	b.START_col(gui_rc_h_fill, gui_rc_v_fill, "Text content");
	b.PROP_row_col_set_padding(0, 8, 0, 0, 8);
	b.ADD_text_static(first, 10);
	b.ADD_text_static(m_path, 3);
	b.ADD_text_static(second, 10);
	b.ADD_text_static(UTL_translate_string("What would you like to do?"), 10);
	b.END_col();
	b.END_packer();
	b.END_centered_window();
	b.finish();
}

std::string file_modified_dialog::title() const { return UTL_translate_string("FILE CHANGES DETECTED"); }

std::string file_modified_dialog::first_button_label() const
{
	return UTL_translate_string(m_for_delete ? "Delete the Old File" : "Overwrite the Old File");
}

// The ids 0, 1 and 4 equal the plain answers. With the box ticked, 0 becomes 2 and 1 becomes 3,
// while cancel stays 4 because it applies to the whole installation.
void file_modified_dialog::btn_command_received(int id)
{
	m_result = id;
	if (s_apply_to_all_in_directory && id != id_cancel)
		m_result = id == id_keep ? answer_keep_folder : answer_overwrite_folder;
	m_done = true;
}

abort_dialog::abort_dialog(const std::string& title, const std::string& message, const std::string& abort_label,
	const std::string& abort_text, const std::string& continue_label, const std::string& continue_text) :
	gui_synchronous_widget_controller("Abort dialog"),
	m_title(title),
	m_message(message),
	m_abort_label(abort_label),
	m_abort_text(abort_text),
	m_continue_label(continue_label),
	m_continue_text(continue_text)
{
	build_dialog();
}

void abort_dialog::build_dialog()
{
	const std::string &title = m_title, &message = m_message, &abort_label = m_abort_label,
					  &abort_text = m_abort_text, &continue_label = m_continue_label,
					  &continue_text = m_continue_text;
	popup_builder b(this, false);
	// The window's own three button slots get the id -1, because the two rows below carry the
	// buttons.
	b.START_centered_window(title, std::string(), -1, std::string(), -1, std::string(), -1, 70);
	b.START_packer("Cancel installation inner container");
	b.pack_bottom();
	b.START_col(gui_rc_h_fill, gui_rc_v_fill, "Buttons");
	b.PROP_row_col_set_inner_padding(8);
	// Row 0 is continue and row 1 is abort, the reverse of their id values, so the row number
	// cannot stand in for the id.
	for (int row = 0; row < 2; ++row)
	{
		b.START_h_div(gui_rc_v_center, "Btn container");
		b.PROP_row_col_set_inner_padding(8);
		// The row's shares: one for the button, two for its text.
		b.PROP_row_col_set_fill_ratio(1.0f);
		b.START_frame(gui_rc_h_fill, gui_rc_v_center, "Btn frame");
		if (row == 0)
			b.ADD_minor_btn(continue_label, id_continue, 200, 10);
		else
			b.ADD_tertiary_btn(abort_label, id_abort, 200, 12);
		b.END_frame();
		b.PROP_row_col_set_fill_ratio(2.0f);
		b.START_frame(gui_rc_h_fill, gui_rc_v_center, "Msg frame");
		b.ADD_text_static(row == 0 ? continue_text : abort_text, 10);
		b.END_frame();
		b.END_h_div();
	}
	b.END_col();
	b.pack_fill();
	b.ADD_text_static(message, 10);
	b.END_packer();
	b.END_centered_window();
	b.finish();
}

void abort_dialog::btn_command_received(int id)
{
	// An id other than id_abort counts as continue.
	m_abort = id == id_abort;
	m_done = true;
}
