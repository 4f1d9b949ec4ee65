#include "core/ui/alert.h"

#include "core/types/hl_string.h"
#include "core/types/log.h"
#include "core/ui/app_shutdown.h"
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_frame.h"
#include "core/gfx/gfx_error_state.h"
#include "core/types/sysinfo.h"
#include "core/ui/alert_dialogs.h"
#include "core/ui/gui_hooks.h"
#include "core/ui/win_standard_alert.h"
#include "core/ui/wins.h"

namespace {

bool in_alert = false;

// The framed block an interactive alert leaves in the log.
void log_alert(const std::string* const (&texts)[4], const std::string& location)
{
	const std::string frame = "+" + std::string(79, '-');
	skyvane_log_write(LOG_ERROR, "SYS", "%s", frame.c_str());
	for (const std::string* t : texts)
		skyvane_log_write(LOG_ERROR, "SYS", "| %s", t->c_str());
	skyvane_log_write(LOG_ERROR, "SYS", "| %s", location.c_str());
	skyvane_log_write(LOG_ERROR, "SYS", "%s", frame.c_str());
	skyvane_log_flush();
}

// The dialog needs a working GPU, a GUI, no alert already on screen and a thread whose drawing
// may be interrupted.
bool dialog_usable(MACIBM_alert_mode_t mode, bool was_in_alert)
{
	if (mode == 5 || was_in_alert || GFX_is_in_error_state() || !system_info->gui_alerts_ready)
		return false;
	const OGL_context* gl = OGL_get_context();
	return !gl || gl->m_blocking_count == 0;
}

// Modes 4 and 5 end the program: the run failed, and whoever started it must see that.
void end_if_fatal(MACIBM_alert_mode_t mode)
{
	if (mode == 4 || mode == 5)
		__die_a_fiery_death(mode == 5 ? 1 : 0);
}

void die(int type)
{
	__die_a_fiery_death(type);
}


// An alert on the main thread of an interactive run: the dialog when it can be drawn, the plain
// box otherwise.
void show(const MACIBM_alert_record& record)
{
	const std::string& text1 = record.text[0];
	const std::string& text2 = record.text[1];
	const std::string& text3 = record.text[2];
	const std::string& text4 = record.text[3];
	const std::string* const texts[4] = {&text1, &text2, &text3, &text4};
	const MACIBM_alert_mode_t mode = record.mode;
	const char* file = record.file.c_str();
	const int line = record.line;

	const int saved_state = wins.state;
	const std::string location = "(" + std::string(strip_to_file(file)) + ":" + std::to_string(line) + ")";
	const MACIBM_alert_description description =
		MACIBM_describe_alert(text1, text2, text3, text4, mode == 5 ? &location : nullptr);

	const bool was_in_alert = in_alert;
	in_alert = true;
	if (!dialog_usable(mode, was_in_alert))
	{
		WIN_standard_alert(text1 + "\n" + text2 + "\n" + text3 + "\n" + text4);
		end_if_fatal(mode);
		// Cleared here too, so that one failed dialog does not send every later alert to the box.
		in_alert = was_in_alert;
		return;
	}

	const bool all_empty = text1.empty() && text2.empty() && text3.empty() && text4.empty();
	if (!all_empty)
	{
		wins_class::start_win(wins_state_modal_alert, 0);
		s_modal_is_done = false;
		gui_widget_controller* root = MACIBM_gui().get_root();
		gui_widget_controller* dialog = get_wc_for_macibm_alert(mode, &description);
		MACIBM_gui().set_root(dialog, 1);
		while (!s_modal_is_done)
			run_gui_and_nothing_else_one_frame(1);
		if (mode != 4)
			restore_from_modal_state(saved_state, root);
	}

	if (mode >= 1 && mode <= 5)
		log_alert(texts, location);
	end_if_fatal(mode);
	in_alert = false;
}

}  // namespace

void MACIBM_install_alert_dialog()
{
	MACIBM_set_alert_framework({show, die});
}
