#include "app/Installer-f/sim_banner_window.h"

#include "core/GUI/gui_builder.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_scheduled_call.h"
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

std::function<void()> sim_banner_display::show_banner(const std::string& text, float seconds)
{
	if (!g_window_mgr)
		return {};
	auto* banner = new sim_banner_window_controller;
	banner->rebuild(text);
	g_window_mgr->create_window(banner, 0, 1, true);
	const int bounds[4] = {0, 0, 1280, 768};
	g_window_mgr->set_window_position(banner, bounds);
	g_window_mgr->set_window_positioning_mode(banner, 2, -1);
	g_window_mgr->set_window_visible(banner, 1);
	g_window_mgr->bring_window_to_front(banner);
	// Policy 1 deletes the controller with its window.
	gui_scheduled_call_handle removal = gui_scheduled_call::schedule_call(
		[banner] {
			if (g_window_mgr)
				g_window_mgr->destroy_window(banner, 1);
		},
		seconds);
	return [removal]() mutable { removal.fire(); };
}

void sim_banner_install_label_display()
{
	static sim_banner_display s_display;
	CLI_set_banner_display(&s_display);
}
