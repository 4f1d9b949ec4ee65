#include "app/Installer-f/sim_banner_window.h"

#include "core/GUI/gui_builder.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/v11_ui_builder.h"

void sim_banner_window_controller::rebuild(const std::string& text)
{
	v11_ui_builder b(this, false);
	b.START_packer("Outer packer");
	b.pack_fill();
	b.START_frame(gui_rc_h_center, gui_rc_v_center);
	b.ADD_text_static(text, gui_font_style(57));
	b.PROP_text_set_just(just_t(1));
	b.PROP_text_set_wrapping(false);
	b.END_frame();
	b.END_packer();
	b.finish();
}
