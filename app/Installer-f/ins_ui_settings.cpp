/*
 * Shows the installer's settings and writes each change straight into shared state: stg.platform,
 * g_system_info.language or the proxy host. The widgets keep no copy of those values; the getters
 * read them back whenever a widget asks. Network diagnostics take a detour through a confirmation
 * popup, whose answer comes back as a message to ReceiveMessage.
 */
#include "app/Installer-f/ins_ui_settings.h"

#include <algorithm>
#include <cmath>

#include "app/Installer-f/ui_window_network_diag.h"
#include "core/GUI/gui_fonts.h"
#include "core/files/UTL_lang.h"
#include "core/files/translate.h"
#include "core/installer/http_req.h"
#include "core/installer/stg.h"
#include "core/types/sysinfo.h"

namespace {
// Dropdown items in order and the operating-system value each stands for.
const int k_item_platform[3] = {stg_platform_ibm, stg_platform_apl, stg_platform_lin};
// The labels must stay in the order of k_item_platform, because one item index is used for both
// arrays.
const char* const k_item_label[3] = {"Windows", "macOS", "Linux"};
} // namespace

ins_ui_settings::ins_ui_settings() :
	popup_widget_controller(UTL_translate_string("INSTALLER SETTINGS"), UTL_translate_string("Done"), std::string(),
		nullptr, 0, 0, 0, 0)
{
	// The window is built here and not in the base constructor, where a virtual call would not yet
	// reach this class's build_main_content_area.
	build_window(0);
}

void ins_ui_settings::build_main_content_area(popup_builder& b)
{
	b.START_col(gui_rc_h_fill, gui_rc_v_fill, "Installer settings popup inner container");
	b.PROP_row_col_set_inner_padding(8);

	b.BUILD_dropdown(UTL_translate_string("Operating system to download Skyvane for"), id_os, 60.0f, std::string());
	b.ADD_text_static(UTL_translate_string("This can be useful if you want to install Skyvane on this computer and "
										   "copy the entire Skyvane folder to another computer (maybe one without a "
										   "disc drive or internet access)."),
		10);
	b.ADD_spacer();

	const std::vector<language> langs = UTL_lang_get_languages();
	// Rounding up keeps three columns enough for every language. Eleven languages give (11 + 2) /
	// 3 = 4 per column, so the columns hold 4, 4 and 3; the std::min below stops the last one at
	// the end of the list.
	const size_t per_column = (langs.size() + 2) / 3;
	b.START_h_div(gui_rc_bottom, "Languages hdiv");
	b.PROP_row_col_set_inner_padding(8);
	b.PROP_row_col_set_fill_ratio(33.0f);
	for (size_t column = 0; column < 3; ++column)
	{
		b.START_col(gui_rc_h_fill, gui_rc_bottom, "Languages radio column");
		b.PROP_row_col_set_inner_padding(4);
		for (size_t i = column * per_column; i < std::min(langs.size(), (column + 1) * per_column); ++i)
			b.ADD_radio_button_std_text(UTL_lang_get_button(langs[i]), 1, (int)langs[i] + id_first_language, 0,
				"focus_res_radio.png");
		b.END_col();
	}
	b.END_h_div();

	// The hint's child has the same id as the switcher. get_control_value returns that id, 3, to
	// show it and -1, which matches no child, to hide it.
	b.START_switcher(id_restart_hint);
	b.ADD_text_static(UTL_translate_string("Restart the installer to apply changes."), 10);
	b.PROP_set_id(id_restart_hint);
	b.END_switcher();
	b.ADD_spacer();

	b.BUILD_editable_inline_text(UTL_translate_string("Network proxy host"), std::string(), id_proxy, 40, false,
		true);

	b.START_row(gui_rc_left, gui_rc_bottom, "Network diagnostics row");
	b.PROP_row_col_set_inner_padding(8);
	b.ADD_tertiary_btn(UTL_translate_string("Network diagnostics"), id_diagnostics, 15, 12);
	b.END_row();
	b.ADD_spacer_v(8);
	b.END_col();
}

std::string ins_ui_settings::dd_get_label_for_id(int, int item)
{
	return item >= 0 && item < 3 ? UTL_translate_string(k_item_label[item]) : std::string();
}

void ins_ui_settings::dd_set_id_selected(int, int item)
{
	// An item outside the table is ignored, so stg.platform keeps its value.
	if (item >= 0 && item < 3)
		stg.platform = k_item_platform[item];
}

int ins_ui_settings::dd_get_id_selected(int)
{
	for (int item = 0; item < 3; ++item)
		if (stg.platform == k_item_platform[item])
			return item;
	// When no item matches the platform, 3 is one past the last item, and dd_get_label_for_id
	// gives an empty label for it.
	return 3;
}

int ins_ui_settings::get_selected_rad_btn(int)
{
	return (int)g_system_info.language + id_first_language;
}

void ins_ui_settings::set_selected_rad_btn(int, int id)
{
	// The id is limited to 2..12 before the offset is taken off, so the stored language stays
	// within 0..10. An id of 5 stores language 3.
	g_system_info.language = std::min(std::max(id, 2), 12) - id_first_language;
}

void ins_ui_settings::get_text(int id, std::string& out)
{
	if (id == id_proxy)
		UTL_get_proxy_host(out);
	else
		popup_widget_controller::get_text(id, out);
}

bool ins_ui_settings::set_text(int, const std::string& text)
{
	// The proxy host is the only editable text in this window, so the id is not checked.
	UTL_set_proxy_host(text);
	return true;
}

float ins_ui_settings::get_control_value(int)
{
	// Choosing a language changes the setting but not the texts already loaded. The hint shows as
	// long as the two differ and goes away again if the user returns to the loaded language.
	return g_system_info.language != (int32_t)UTL_translate_get_currently_loaded_language() ? 3.0f : -1.0f;
}

bool ins_ui_settings::handle_keyboard_input(int char_code, int virtual_key, int flags)
{
	// This key is consumed here and closes the window; all other input goes to the base class.
	if ((flags & 8) && virtual_key == 27)
	{
		dismiss();
		return true;
	}
	return popup_widget_controller::handle_keyboard_input(char_code, virtual_key, flags);
}

void ins_ui_settings::btn_command_received(int id)
{
	// Everything but the diagnostics button, "Done" included, is left to the base class.
	if (id != id_diagnostics)
	{
		popup_widget_controller::btn_command_received(id);
		return;
	}
	// The file name is joined in outside the translated pieces, so it reads the same in every
	// language.
	const std::string message =
		UTL_translate_string("Do you want to collect network diagnostic data? This will connect to Skyvane servers "
							 "and record information about any errors encountered. This process may take a few "
							 "minutes depending on your network.") +
		"\n" + UTL_translate_string("The results will be stored in ") + "\"Skyvane Network Diagnostics.txt\"" +
		UTL_translate_string(" file on your desktop.");
	confirmation_popup_widget_controller::show_popup(UTL_translate_string("COLLECT DIAGNOSTIC DATA?"), message,
		UTL_translate_string("Cancel"), UTL_translate_string("Start"), UTL_postcard(this, 0, 0),
		UTL_postcard(this, 1, 0), 450, 300);
}

void ins_ui_settings::ReceiveMessage(long message, long)
{
	// The popup's postcards carry 0 for "Cancel" and 1 for "Start", so only a confirmed start gets
	// through.
	if (message == 1)
		run_network_diagnostics();
}

void ins_ui_settings::diagnostics_window_size(float font_scale, int& width, int& height)
{
	// The window grows more slowly than the font and never drops below 500 by 240. A font scale of
	// 2 gives 1.4, so 700 by 336, while a scale of 1.2 gives 0.84 and is raised to 1.
	const float scale = std::max(1.0f, 0.7f * font_scale);
	width = (int)(500.0f * scale);
	height = (int)(240.0f * scale);
}

void ins_ui_settings::run_network_diagnostics()
{
	int width, height;
	diagnostics_window_size(gui_get_font_scale(), width, height);
	ui_window_helpers::pop_up_centered_small_window(new ui_window_network_diag(), width, height, 2);
}
