/*
 * Runs the nested frame loop that keeps a modal dialog on screen. The dialog becomes the GUI root,
 * frames are drawn until something sets s_modal_is_done, and then the earlier state and root come
 * back. The dialogs are installed at run time through MACIBM_set_alert_dialogs; until then the
 * alert lookup gives null and the language question falls back to a default.
 */
#include "core/ui/alert_dialogs.h"

#include "core/ui/gui_hacked_mode.h"
#include "core/OGL/OGL_frame.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/sysinfo.h"
#include "core/ui/app_quit.h"
#include "core/ui/gui_hooks.h"
#include "core/ui/win_cursor.h"
#include "core/ui/wins.h"
#include "core/ui/wmgr.h"
#include "core/ui/wmgr_frame.h"

bool s_modal_is_done = false;

namespace {

MACIBM_alert_dialogs s_dialogs;

}  // namespace

void MACIBM_run_modal_dialog(int state, gui_widget_controller* dialog)
{
	const int saved = wins.state;
	wins_class::start_win(state, 0);
	// A true value left from an earlier dialog would end the loop before its first frame.
	s_modal_is_done = false;
	gui_widget_controller* root = MACIBM_gui().get_root();
	MACIBM_gui().set_root(dialog, 1);
	while (!s_modal_is_done)
		run_gui_and_nothing_else_one_frame(1);
	restore_from_modal_state(saved, root);
}

MACIBM_alert_description MACIBM_describe_alert(const std::string& text1, const std::string& text2,
	const std::string& text3, const std::string& text4, const std::string* location)
{
	MACIBM_alert_description d;
	d.text1 = &text1;
	d.text2 = &text2;
	d.text3 = &text3;
	d.location = location;
	// The first " ]" must close the text: "[ OK ]" has 6 characters and the match at 4, so it is a
	// label; "[ a ] b ]" matches at 3, not 7, and stays a plain line.
	const size_t close = text4.find(" ]");
	if (text4.starts_with("http://") || text4.starts_with("https://"))
		d.link = &text4;
	// "[ ]" alone would give a label of length -1, read past the text's end: it stays a plain line.
	else if (text4.starts_with("[ ") && text4.size() >= 4 && close == text4.size() - 2)
		d.button_label = &text4;
	else
		d.text4 = &text4;
	return d;
}

void MACIBM_set_alert_dialogs(MACIBM_alert_dialogs dialogs)
{
	s_dialogs = dialogs;
	g_system_info.gui_alerts_ready = dialogs.alert != nullptr;
}

gui_widget_controller* get_wc_for_macibm_alert(int, const MACIBM_alert_description* description)
{
	return s_dialogs.alert ? s_dialogs.alert(description) : nullptr;
}

void run_gui_and_nothing_else_one_frame(gui_run_mode mode)
{
	// The user must see the pointer to answer; hidden again as often as it was shown. The cap
	// keeps a cursor that never reports visible from hanging the modal loop.
	int shown = 0;
	while (!WIN_cursor_is_visible() && shown < 64)
	{
		WIN_show_cursor();
		++shown;
	}

	skyvane_window* main_window = wmgr_get_main_window();
	for (int n = 0; n < wmgr_count_windows(); ++n)
	{
		skyvane_window* w = wmgr_get_nth_window(n);
		if (w == main_window)
			continue;
		wmgr_window_acquire_and_begin_render(w);
		wmgr_window_end_render_and_present(w);
	}

	// MACIBM_post_event_proc skips the console and the application frame while this is set, so a
	// mode 1 pass does not run them inside the modal loop.
	running_gui_in_hacked_mode = true;
	MACIBM_gui().set_garbage_collection(false);

	if (main_window)
	{
		int bounds[4];
		wmgr_window_get_global_bounds(main_window, bounds);
		wmgr_window_acquire_and_begin_render(main_window);
		MACIBM_gui().draw_frame(bounds);
		wmgr_window_end_render_and_present(main_window);
	}

	// Mode 1 reaches OGL_sbuff through the post-event hook; calling it here as well would end the
	// graphics frame twice.
	if (mode == 1)
		MACIBM_event_proc_once();
	else
		OGL_sbuff();

	MACIBM_gui().set_garbage_collection(true);
	running_gui_in_hacked_mode = false;
	for (; shown > 0; --shown)
		WIN_hide_cursor();
}

void restore_from_modal_state(int state, gui_widget_controller* root)
{
	wins_class::start_win(state, 0);
	s_modal_is_done = false;
	if (root)
		MACIBM_gui().set_root(root, 0);
}

void MACIBM_lang_alert()
{
	// A scripted run never waits for a user.
	if (!s_dialogs.language || cmdline.no_alerts(10))
	{
		// Only a negative language is replaced, so one already set, say 3, is kept.
		if (g_system_info.language < 0)
			g_system_info.language = 0;
		return;
	}
	MACIBM_run_modal_dialog(wins_state_modal_alert, s_dialogs.language);
}

