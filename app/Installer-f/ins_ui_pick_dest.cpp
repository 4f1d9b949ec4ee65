/*
 * Lets the user choose an existing installation by row or by folder picker, and reports the disk
 * space. The choice is kept in the caller's string behind m_destination, and row i stands for
 * entry i of the global all_ysystems, so labels, visibility and selection are worked out afresh
 * from those two when asked. A choice made by the user passes install_is_updatable_with_nags
 * before it is stored, while the constructor's preselection asks is_store_copy, which raises no
 * alert. The disk-space line reads the global dest_dir_path and not m_destination.
 */
#include "app/Installer-f/ins_ui_pick_dest.h"

#include <cctype>
#include <cstdlib>

#include "app/Installer-f/ins_globals.h"
#include "app/Installer-f/ins_util.h"
#include "core/GUI/gui_builder.h"
#include "core/GUI/gui_buttons.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/v11_ui_builder.h"
#include "core/files/FILE_paths.h"
#include "core/files/translate.h"
#include "core/installer/install_registry.h"
#include "core/installer/ins_paths.h"
#include "core/types/alert.h"
#include "core/types/log.h"
#include "core/ui/gtk_pickers.h"
#include "core/ui/open_url.h"

namespace {

// path_is_to_a_sim looks at dest_dir_path; the chooser may edit another string.
bool pick_dest_is_sim(const std::string& path)
{
	// The global is borrowed for the test and put back before returning, so the caller's
	// destination is unchanged whatever the answer.
	const std::string saved = dest_dir_path;
	dest_dir_path = path;
	const bool sim = path_is_to_a_sim();
	dest_dir_path = saved;
	return sim;
}

// The folder above, keeping the trailing "/"; "" when there is none.
std::string pick_dest_parent(std::string path)
{
	// Trailing slashes go first, or the search would find the folder's own slash: "/a/b/" becomes
	// "/a/b" and then "/a/". A bare "/" is stripped to nothing and gives "", which ends the climb
	// in find_it.
	while (!path.empty() && path.back() == '/')
		path.pop_back();
	const size_t slash = path.rfind('/');
	return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

ins_ui_pick_dest::ins_ui_pick_dest(
	const std::string& one_install_text, const std::string& several_installs_text, std::string* destination)
	: gui_layout_widget_controller("Net pick dest WC"), m_destination(destination)
{
	// A destination is preselected only when there is exactly one installation to choose from and
	// the flow has not set one already.
	if (all_ysystems.size() == 1 && m_destination->empty() && !all_ysystems[0].empty() &&
		!is_store_copy(all_ysystems[0]))
	{
		*m_destination = all_ysystems[0];
		skyvane_log_write(LOG_INFO, "DST", "Set initial target to %s", m_destination->c_str());
	}

	{
		v11_ui_builder b(this, false);
		const gui_font_style text_style = 10;
		b.START_packer("Pick destination container");
		b.pack_top();
		b.ADD_spacer_v(8);
		b.pack_top();
		b.START_switcher(id_upper_switcher);
		b.ADD_text_static(one_install_text, text_style);
		b.PROP_set_id(id_one);
		b.START_col(gui_rc_h_fill, gui_rc_top, "Instructions for multiple installs");
		b.PROP_set_id(id_several);
		b.ADD_text_static(
			UTL_translate_string("You have more than one copy of Skyvane 12 installed on this computer."), text_style);
		b.ADD_spacer_v(8);
		b.ADD_text_static(several_installs_text, text_style);
		b.END_col();
		b.END_switcher();
		b.pack_top();
		b.ADD_spacer_v(8);

		b.pack_bottom();
		b.START_col(gui_rc_h_fill, gui_rc_top, "Find other install");
		b.ADD_spacer_v(50);
		b.START_switcher(id_lower_switcher);
		b.ADD_text_static(
			UTL_translate_string("Is the copy of Skyvane 12 you\u2019re looking for missing from this list?"), text_style);
		b.PROP_set_id(id_several);
		b.ADD_text_static(
			UTL_translate_string("Are you looking for a different copy of Skyvane 12 on your computer?"), text_style);
		b.PROP_set_id(id_one);
		b.END_switcher();
		b.ADD_spacer_v(8);
		b.START_frame(gui_rc_left, gui_rc_v_fill, 0, 8, 0, 0, 0, "Radio btn packer");
		b.ADD_minor_btn(UTL_translate_string("Find It"), id_find_it, 15, 20);
		b.END_frame();
		b.END_col();

		// The list is packed last so that it fills what the top and bottom parts leave over.
		b.pack_fill();
		b.START_v_scroll_controller();
		b.START_col(gui_rc_h_fill, gui_rc_top, "Installations available");
		// All ten rows are built once, because all_ysystems can change while the body is open.
		// Each sits in its own squisher, for which get_control_value answers 1 for a row with an
		// installation and 0 for a spare one.
		for (int i = 0; i < k_rows; ++i)
		{
			b.START_squisher(id_first_squisher + i);
			b.START_frame(gui_rc_left, gui_rc_v_fill, 0, 8, 0, 0, 0, "Radio btn packer");
			b.ADD_radio_button_std_text("", 0, id_first_row + i, gui_font_style(3), "focus_res_radio.png");
			b.END_frame();
			b.END_squisher();
		}
		b.END_col();
		b.END_scroll_controller();
		b.END_packer();
		b.finish();
	}
	// The position in m_radio_buttons must stay equal to the row number, since pre_per_frame
	// labels the buttons by index.
	for (int i = 0; i < k_rows; ++i)
		m_radio_buttons.push_back(dynamic_cast<gui_radio_button*>(find_by_id(id_first_row + i)));
}

float ins_ui_pick_dest::get_control_value(int id)
{
	if (id >= id_first_squisher && id < id_first_squisher + k_rows)
		return id - id_first_squisher < int(all_ysystems.size()) ? 1.0f : 0.0f;
	// Both switchers have children with the ids id_one and id_several, so one answer, given as a
	// child id, serves both.
	if (id == id_upper_switcher || id == id_lower_switcher)
		return all_ysystems.size() == 1 ? float(id_one) : float(id_several);
	return 0.0f;
}

int ins_ui_pick_dest::get_selected_rad_btn(int)
{
	// Adding 1 turns an index into a row id because id_first_row is 1. Without a match the loop
	// ends at the list's size: with three installations the result is 4, the id of a row that
	// holds none of them.
	size_t i = 0;
	while (i < all_ysystems.size() && all_ysystems[i] != *m_destination)
		++i;
	return int(i) + 1;
}

void ins_ui_pick_dest::set_selected_rad_btn(int, int id) { choose_row(id); }

void ins_ui_pick_dest::btn_command_received(int id)
{
	// Radio ids arrive here too; choose_row drops ids that are not a filled row.
	if (id == id_find_it)
		find_it();
	else
		choose_row(id);
}

void ins_ui_pick_dest::choose_row(int id)
{
	const int row = id - id_first_row;
	// The row must exist both on screen and in the list, which may hold fewer or more than k_rows
	// entries.
	if (row < 0 || row >= k_rows || row >= int(all_ysystems.size()))
		return;
	const std::string& path = all_ysystems[size_t(row)];
	// The comparison comes first so that clicking the current choice again neither raises the
	// alert nor writes a log line.
	if (path == *m_destination || !install_is_updatable_with_nags(path))
		return;
	*m_destination = path;
	skyvane_log_write(LOG_INFO, "DST", "Set target to %s", m_destination->c_str());
}

void ins_ui_pick_dest::pre_per_frame()
{
	for (size_t i = 0; i < m_radio_buttons.size(); ++i)
	{
		// The separators are converted in a copy. The entry in all_ysystems must keep its own
		// form, because selection compares it with the destination character by character.
		std::string label;
		if (i < all_ysystems.size())
		{
			label = all_ysystems[i];
			set_path_to_os_native_dirchars(label);
		}
		m_radio_buttons[i]->set_all_label(label);
	}
}

void ins_ui_pick_dest::find_it()
{
	const std::string remembered = *m_destination;
	char* picked = WIN_pick_folder(UTL_translate_string("Select Skyvane 12").c_str(),
		UTL_translate_string("Select Your Copy of Skyvane 12.").c_str(), UTL_translate_string("Select").c_str(),
		remembered.c_str());
	// A null result leaves the destination as it was, with no alert.
	if (!picked)
		return;
	// The picker's buffer is released with free, so its text is copied before that.
	const std::string chosen = picked;
	std::free(picked);
	if (chosen.empty())
		return;
	std::string path = chosen;
	// The trailing "/" gives the path the same form that pick_dest_parent returns for the folders
	// above it.
	if (path.back() != '/')
		path += "/";
	bool found = true;
	// The user may have picked a folder inside the installation, so the search climbs until a
	// folder passes. Picking "/Games/Sky/Resources" tests "/Games/Sky/Resources/" and then
	// "/Games/Sky/". It gives up when no parent is left or the path stops changing, which keeps
	// the loop finite.
	while (!pick_dest_is_sim(path))
	{
		const std::string parent = pick_dest_parent(path);
		if (parent.empty() || parent == path)
		{
			found = false;
			break;
		}
		path = parent;
	}
	if (!found)
	{
		// The alert shows the folder as picked, not the last parent tried.
		MACIBM_alert(UTL_translate_string("You selected the folder path:"), chosen,
			UTL_translate_string("But it does not appear to be an installed copy of Skyvane 12."),
			UTL_translate_string("Please be sure to select the folder that contains the Skyvane application."), 1);
		*m_destination = remembered;
	}
	else if (install_is_updatable_with_nags(path))
	{
		*m_destination = path;
		// The new path is registered before the list is located again, so that the search can take
		// it into account.
		UTL_register_skyvane(path);
		UTL_locate_all_sky_vanes(all_ysystems);
	}
	else
		*m_destination = remembered;
	if (*m_destination != remembered)
		skyvane_log_write(LOG_INFO, "DST", "Set target to %s", m_destination->c_str());
}

// The store's name anywhere in the path, in any letter case.
bool ins_ui_pick_dest::is_store_copy(const std::string& path)
{
	std::string lower = path;
	// The cast to unsigned char is needed because tolower is undefined for negative values other
	// than EOF, which bytes of UTF-8 paths can be where char is signed.
	for (char& c : lower)
		c = (char)std::tolower(static_cast<unsigned char>(c));
	return lower.find("steam") != std::string::npos;
}

bool ins_ui_pick_dest::install_is_updatable_with_nags(const std::string& path)
{
	if (!is_store_copy(path))
		return true;
	MACIBM_alert(UTL_translate_string("The copy of Skyvane you selected appears to have been created by Steam."),
		UTL_translate_string("Only Steam's built-in updater can be used on this copy of the simulator."), "", "", 1);
	return false;
}

// ---- support button ----

ins_ui_get_support::ins_ui_get_support() : gui_widget_controller("Support btn")
{
	v11_ui_builder b(this, false);
	b.START_frame(gui_rc_left, gui_rc_bottom, 0, 8, 0, 8, 0, "Support btn frame");
	b.ADD_minor_btn(UTL_translate_string("Contact Support"), 0, 15, 20);
	b.PROP_set_help_tip(
		UTL_translate_string("Click here to go to a web page with contact information for Customer Support."));
	b.END_frame();
	b.finish();
}

// The frame holds a single button, so the id is not looked at.
void ins_ui_get_support::btn_command_received(int)
{
	WIN_open_url(http_lookup("/_lookup_12_/installer_support_400.html"));
}

// ---- disk-space line ----

ins_ui_show_disk_space::ins_ui_show_disk_space(const std::string& enough_text, const std::string& too_little_text)
	: gui_widget_controller("Support btn"), m_enough_text(enough_text), m_too_little_text(too_little_text)
{
	gui_builder b(this, &g_pln_theme, 1.0f);
	b.START_frame(gui_rc_h_fill, gui_rc_top, 0, 0, 0, 8, 0, "Support btn frame");
	b.ADD_text(0, gui_font_style(10));
	b.END_frame();
	b.finish();
}

// The text is worked out once per frame here, and get_text merely hands it out however often it is
// asked. It becomes empty when the free space cannot be read.
void ins_ui_show_disk_space::pre_per_frame()
{
	m_shown = UTIL_disk_space(dest_dir_path, m_enough_text, m_too_little_text);
}

void ins_ui_show_disk_space::get_text(int id, std::string& out)
{
	if (id == 0)
		out = m_shown;
	else
		out.clear();
}
