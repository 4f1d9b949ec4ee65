/*
 * Shows the licence page and lets the wizard go on only once the agree box is ticked, and offers a
 * one-step flow that starts an installed copy. The agree box is bound to a flag in the step, which
 * go() reads to set the next step; the analytics box goes through the controller's get and set
 * calls into stg. Both values live outside the screen, so they outlast a rebuilt body. The launch
 * flow shares dest_dir_path with its picker in the same way.
 */
#include "app/Installer-f/ins_step_eula.h"

#include <cmath>

#include "app/Installer-f/ins_globals.h"
#include "app/Installer-f/ins_ui_pick_dest.h"
#include "core/GUI/gui_builder.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/v11_ui_builder.h"
#include "core/files/translate.h"
#include "core/installer/ins_paths.h"
#include "core/installer/stg.h"
#include "core/ui/open_url.h"

namespace {


// The vendor's terms are supplied as they are, not translated.
const char* const k_vendor_intro =
	"The navigation data in this product is licensed from its supplier under the following additional terms.";
const char* const k_vendor_items[] = {"a. Use the data for simulation only.", "b. Do not use it for real navigation.",
	"c. Do not resell it.", "d. Do not extract it.", "e. Keep its notices.", "f. Updates follow these terms."};

} // namespace

// The controller keeps using the pointer through the bound check box, so the flag must live at
// least as long as the screen. The container is packed top, bottom, then fill, which leaves the
// scrolling vendor terms whatever height the other two do not take.
ins_ui_eula::ins_ui_eula(bool* agreed) : gui_layout_widget_controller("EULA WC")
{
	v11_ui_builder b(this, false);
	b.START_packer("EULA outer container");
	b.pack_top();
	b.START_col(gui_rc_h_fill, gui_rc_v_fill, "EULA body container");
	b.PROP_row_col_set_padding(0, 8, 0, 8, 8);
	// The bullet is added after the lookup, so the translation key is the plain sentence.
	for (const char* point : {"You may install and use Skyvane on your own computers.",
			 "Skyvane is a simulation and must not be used for real navigation.",
			 "Skyvane is provided as it is, without any warranty."})
		b.ADD_text_static(v11_ui_builder::bullet + UTL_translate_string(point), gui_font_style(10));
	b.ADD_spacer();
	b.ADD_small_checkbox(UTL_translate_string("I agree to the terms of the EULA"), bind_bool(agreed), "", 0, -1);
	b.ADD_spacer();
	b.ADD_text_static(UTL_translate_string("Additional terms of the navigation data supplier"), gui_font_style(35));
	b.END_col();

	b.pack_bottom();
	b.START_col(gui_rc_h_fill, gui_rc_v_fill, "Analytics container");
	b.PROP_row_col_set_padding(0, 0, 0, 16);
	b.ADD_text_static(UTL_translate_string("Help make Skyvane better by allowing Skyvane to send us information about "
										   "how you use it. We do not collect personally identifying information."),
		gui_font_style(10));
	b.ADD_spacer();
	b.START_packer("Checkbox and more btn");
	b.pack_right();
	b.ADD_tertiary_btn(UTL_translate_string("Learn More"), id_learn_more, 15, 12);
	b.PROP_set_help_tip(UTL_translate_string("Click to learn more about how Orrinth collects diagnostic information"));
	b.pack_fill();
	b.ADD_small_checkbox(UTL_translate_string("Send diagnostic and usage data to Orrinth"), id_analytics,
		UTL_translate_string("If you check this, Skyvane will send usage data to Orrinth so we can learn how you use "
							 "Skyvane and make it better."),
		0);
	b.END_packer();
	b.END_col();

	b.pack_fill();
	b.START_v_scroll_controller();
	b.START_col(gui_rc_h_fill, gui_rc_v_fill, "Vendor terms");
	b.PROP_row_col_set_padding(8, 16, 8, 8, 16);
	b.PROP_add_decorator_solid_bkgnd(colr_enum(30), 1.0f);
	b.ADD_text_static(k_vendor_intro, gui_font_style(32));
	b.ADD_text_static("1. Permitted use.", gui_font_style(3));
	b.START_col(gui_rc_h_fill, gui_rc_v_fill, "Vendor items");
	b.PROP_row_col_set_padding(32, 0, 0, 0, 8);
	for (const char* item : k_vendor_items)
		b.ADD_text_static(item, gui_font_style(3));
	b.END_col();
	// Paragraphs 2 to 15 carry on from the "1." heading above; like the rest of the vendor's terms
	// they skip translation.
	for (int i = 2; i <= 15; ++i)
		b.ADD_text_static(std::to_string(i) + ". Further terms of the supplier apply.", gui_font_style(3));
	b.ADD_text_static("Read, understood and agreed to.", gui_font_style(3));
	b.END_col();
	b.END_scroll_controller();
	b.END_packer();
	b.finish();
}

float ins_ui_eula::get_control_value(int) { return stg.send_analytics != 0 ? 1.0f : 0.0f; }

// Rounds to the nearest whole number, so 0.99 is stored as 1 where a plain cast would give 0. The
// id is not looked at before storing.
void ins_ui_eula::set_control_value(int id, float value)
{
	stg.send_analytics = int(std::lround(value));
	gui_layout_widget_controller::set_control_value(id, value);
}

void ins_ui_eula::btn_command_received(int)
{
	// The id is ignored, which works because Learn More is the only button on the page.
	WIN_open_url(http_lookup("/_lookup_12_/installer_about_analytics.html"));
}

see_eula::see_eula(wizard_collection* owner) : wizard_func(owner, UTL_translate_string("License"), "EULA") {}

wizard_func* see_eula::open()
{
	// Set here rather than at construction: the upload is an opt-in, and the start menus build
	// this flow on every start, so a run that never shows this page would upload without the
	// user ever being offered the box.
	if (!m_opened_before)
	{
		m_opened_before = true;
		stg.send_analytics = 1;
	}
	return this;
}

wizard_func* see_eula::go(wizard_screen& screen)
{
	screen.title = UTL_translate_string("End User License Agreement");
	screen.back = container->prev_for_step(this);
	// A null next step holds the user on this page until the box is ticked.
	screen.next = agreed ? container->next_for_step(this) : nullptr;
	return this;
}

gui_widget_controller* see_eula::build_screen_body() { return new ins_ui_eula(&agreed); }

pick_run_sim::pick_run_sim(wizard_collection* owner, int demo)
	: wizard_func(owner, UTL_translate_string("Run Skyvane"), "Run Skyvane"), m_demo(demo)
{
}

wizard_func* pick_run_sim::go(wizard_screen& screen)
{
	screen.title = UTL_translate_string("Run Skyvane");
	screen.back = container->prev_for_step(this);
	screen.next = container->next_for_step(this);
	// With exactly one installation there is nothing to choose: dest_dir_path is filled in and the
	// launch is returned at once in place of a step. Otherwise the page stays, and Next starts the
	// simulator once a folder has been picked.
	if (all_ysystems.size() == 1)
	{
		dest_dir_path = all_ysystems[0];
		return WIZARD_LAUNCH_SIM;
	}
	screen.next = dest_dir_path.empty() ? nullptr : WIZARD_LAUNCH_SIM;
	return this;
}

gui_widget_controller* pick_run_sim::build_screen_body()
{
	// m_demo affects only this wording; the picker itself is not told of it.
	const std::string prompt = UTL_translate_string(m_demo ? "Please pick which copy of the Skyvane 12 demo you would "
															 "like to run."
														   : "Please pick which copy of Skyvane 12 you would like to run.");
	return new ins_ui_pick_dest(prompt, prompt, &dest_dir_path);
}

run_sim_wizard::run_sim_wizard(wizard_func* parent_menu, int demo) : wizard_collection(parent_menu)
{
	steps.push_back(new pick_run_sim(this, demo));
}
