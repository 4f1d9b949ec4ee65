#include "app/Installer-f/ins_ui_net_start.h"

#include "core/GUI/gui_bindings.h"
#include "core/GUI/gui_builder.h"
#include "core/GUI/gui_fonts.h"
#include "core/files/translate.h"
#include "core/installer/ins_paths.h"
#include "core/ui/open_url.h"

ins_ui_net_start::ins_ui_net_start(int* get_beta)
	: gui_layout_widget_controller("Net start WC"), m_beta(bind_int(get_beta, 0, 1, nullptr))
{
	gui_builder b(this, &g_pln_theme, 1.0f);
	b.START_packer("Net start outer container");
	b.pack_bottom();
	b.START_col(gui_rc_h_fill, gui_rc_v_fill, "Betas container");
	b.START_packer("Warning and more info btn");
	b.pack_right();
	b.ADD_action_button("button_tertiary.png", 0, UTL_translate_string("Learn More"), gui_font_style(38), false, true,
		gui_aspect_control_t(0), false, nullptr);
	b.PROP_button_set_width_minima(15, 12);
	b.pack_fill();
	b.ADD_toggle_button_std_text(UTL_translate_string("Check for new betas as well as updates"), m_beta,
		gui_font_style(3));
	b.PROP_button_make_toggle_into_checkbox();
	b.PROP_set_help_tip(UTL_translate_string("If you check this, the latest beta version will be installed when "
											 "available. Beta versions include the latest features but may contain "
											 "bugs."));
	b.PROP_button_set_label_wrapping(0);
	b.END_packer();
	b.ADD_spacer_v(8);
	b.ADD_text_static(UTL_translate_string("Leave this off unless you understand the risks of using Skyvane betas!"),
		gui_font_style(10));
	b.END_col();
	b.END_packer();
	b.finish();
}

void ins_ui_net_start::btn_command_received(int)
{
	WIN_open_url(http_lookup("/_lookup_12_/installer_betas.html"));
}
