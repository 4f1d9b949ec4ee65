/*
 * Builds a checkbox bound straight to the caller's int, a warning text beside it and a button that
 * opens a web page; ticking the box changes the caller's value with no further step.
 */
#include "app/Installer-f/ins_ui_net_start.h"

#include "core/GUI/gui_bindings.h"
#include "core/GUI/gui_builder.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/v11_ui_builder.h"
#include "core/files/translate.h"
#include "core/installer/ins_paths.h"
#include "core/ui/open_url.h"

// The binding is made in the initializer list because the body hands m_beta to the checkbox. It
// goes on working on get_beta after the constructor returns, so the int must outlive this
// controller.
ins_ui_net_start::ins_ui_net_start(int* get_beta)
	: gui_layout_widget_controller("Net start WC"), m_beta(bind_int(get_beta, 0, 1, nullptr))
{
	v11_ui_builder b(this, false);
	b.START_packer("Net start outer container");
	b.pack_bottom();
	b.START_col(gui_rc_h_fill, gui_rc_v_fill, "Betas container");
	b.START_packer("Warning and more info btn");
	b.pack_right();
	b.ADD_tertiary_btn(UTL_translate_string("Learn More"), 0, 15, 12);
	b.pack_fill();
	b.ADD_small_checkbox(UTL_translate_string("Check for new betas as well as updates"), m_beta,
		UTL_translate_string("If you check this, the latest beta version will be installed when available. Beta "
							 "versions include the latest features but may contain bugs."),
		0, -1);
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
