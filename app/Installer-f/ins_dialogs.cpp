#include "app/Installer-f/ins_dialogs.h"

#include "app/Installer-f/ins_popups.h"
#include "core/GUI/gui_fonts.h"
#include "core/files/translate.h"
#include "core/ui/wins.h"

bool file_modified_dialog::s_apply_to_all_in_directory = false;

namespace {

// The centred panel both dialogs sit in: the title on top, the caller's content below.
void open_dialog_panel(popup_builder& b, const std::string& title, const std::string& name)
{
	b.START_frame(gui_rc_h_center, gui_rc_v_center, 0, 0, 0, 0, 0, name);
	b.START_packer(name + " panel");
	b.PROP_add_decorator_rounded_solid_bkgnd(8, 31, 1.0f);
	b.PROP_packer_set_padding(16, 16);
	b.pack_top();
	b.ADD_text_static(title, 35);
	b.PROP_text_set_just(0);
	b.ADD_spacer_v(8);
}

void close_dialog_panel(popup_builder& b)
{
	b.END_packer();
	b.END_frame();
	b.finish();
}

} // namespace

file_modified_dialog::file_modified_dialog(const std::string& path, bool for_delete) :
	gui_synchronous_widget_controller("File modified dialog"), m_path(path), m_for_delete(for_delete)
{
}

void file_modified_dialog::build_dialog()
{
	const bool for_delete = m_for_delete;
	const std::string first = UTL_translate_string(for_delete ? "The installer is about to delete the file:"
															  : "The installer is about to install the file:");
	const std::string second =
		UTL_translate_string(for_delete ? "because we no longer use this file, but it appears you have modified it."
										: "but it appears you have modified this file.");

	popup_builder b(this, &g_pln_theme, wins.ui_scale);
	open_dialog_panel(b, title(), "File modified dialog window");
	b.pack_bottom();
	b.START_packer("File modified dialog bottom row");
	b.pack_left();
	b.ADD_action_button("button_tertiary.png", id_cancel, UTL_translate_string("Cancel the Installation"), 0, false,
		true, 0, true, nullptr);
	b.pack_right();
	// The keep area is always open (get_control_value gives 1 for every id); a squisher around
	// the row lays the first button over the second, so the row stands alone.
	b.START_row(gui_rc_left, gui_rc_v_center, "File modified dialog keep area");
	b.PROP_row_col_set_inner_padding(8);
	b.ADD_action_button("button_tertiary.png", id_keep, UTL_translate_string("Keep the Old File"), 0, false, true, 0,
		true, nullptr);
	b.ADD_action_button("button_minor.png", id_replace, first_button_label(), 0, false, true, 0, true, nullptr);
	b.END_row();
	b.END_packer();

	b.pack_fill();
	b.START_packer("File modified dialog inner container");
	b.pack_bottom();
	b.ADD_toggle_button_std_text(UTL_translate_string("Do this for all files in this directory"),
		bind_bool(&s_apply_to_all_in_directory), 0);
	b.PROP_button_set_label_wrapping(0);
	b.pack_fill();
	b.START_col(gui_rc_h_fill, gui_rc_v_fill, "Text content");
	b.PROP_row_col_set_padding(0, 8, 0, 0, 8);
	b.ADD_text_static(first, 10);
	b.ADD_text_static(m_path, 3);
	b.ADD_text_static(second, 10);
	b.ADD_text_static(UTL_translate_string("What would you like to do?"), 10);
	b.END_col();
	b.END_packer();
	close_dialog_panel(b);
}

std::string file_modified_dialog::title() const { return UTL_translate_string("FILE CHANGES DETECTED"); }

std::string file_modified_dialog::first_button_label() const
{
	return UTL_translate_string(m_for_delete ? "Delete the Old File" : "Overwrite the Old File");
}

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
}

void abort_dialog::build_dialog()
{
	const std::string &title = m_title, &message = m_message, &abort_label = m_abort_label,
					  &abort_text = m_abort_text, &continue_label = m_continue_label,
					  &continue_text = m_continue_text;
	popup_builder b(this, &g_pln_theme, wins.ui_scale);
	open_dialog_panel(b, title, "Abort dialog window");
	b.pack_fill();
	b.START_packer("Cancel installation inner container");
	b.pack_bottom();
	b.START_col(gui_rc_h_fill, gui_rc_v_fill, "Buttons");
	b.PROP_row_col_set_inner_padding(8);
	struct choice
	{
		const char* skin;
		int id;
		const std::string& label;
		const std::string& text;
		int min_height;
	};
	for (const choice& c : {choice{"button_minor.png", id_continue, continue_label, continue_text, 10},
			 choice{"button_tertiary.png", id_abort, abort_label, abort_text, 12}})
	{
		b.START_h_div(gui_rc_v_center, "Btn container");
		b.PROP_row_col_set_inner_padding(8);
		b.START_frame(gui_rc_h_fill, gui_rc_v_center, "Btn frame");
		b.PROP_row_col_set_fill_ratio(1.0f);
		b.ADD_action_button(c.skin, c.id, c.label, 0, false, true, 0, true, nullptr);
		b.PROP_button_set_width_minima(200, c.min_height);
		b.END_frame();
		b.START_frame(gui_rc_h_fill, gui_rc_v_center, "Msg frame");
		b.PROP_row_col_set_fill_ratio(2.0f);
		b.ADD_text_static(c.text, 10);
		b.END_frame();
		b.END_h_div();
	}
	b.END_col();
	b.pack_fill();
	b.ADD_text_static(message, 10);
	b.END_packer();
	close_dialog_panel(b);
}

void abort_dialog::btn_command_received(int id)
{
	m_abort = id == id_abort;
	m_done = true;
}
