/*
 * Draws start-up progress by running the GUI for one frame per call, with the loading screen
 * temporarily installed as its root. A progress report passes through the choice of a value, the
 * tip, the screen's text and bar, and the pending server message before the frame runs. Push and
 * pop share a depth counter, so only the outermost pair saves and restores the previous root and
 * window state; every push needs its pop.
 */
#include "app/Installer-f/loading_screen.h"

#include <algorithm>
#include <random>

#include "app/Installer-f/ui_screen_loading.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/files/translate.h"
#include "core/types/sysinfo.h"
#include "core/ui/alert.h"
#include "core/ui/alert_dialogs.h"
#include "core/ui/plot_init_lights.h"
#include "core/ui/wins.h"

std::vector<std::string> tip_message_1, tip_message_2, tip_message_3, tip_message_4;
int msgIdx = -1;
advertising_message s_advertising_message;

namespace {

struct v11_init_lights_stack
{
	gui_widget_controller* previous_root;
	int previous_state;
};

float s_loading_counter = 0.0f;
ui_screen_loading* s_init_lights_screen = nullptr;
std::vector<v11_init_lights_stack> s_init_lights_stack;
int s_init_lights_depth = 0;

ui_screen_loading* loading_screen()
{
	// Kept for the whole run.
	if (!s_init_lights_screen)
		s_init_lights_screen = new ui_screen_loading(false);
	return s_init_lights_screen;
}

void show_tip(ui_screen_loading* screen, float progress)
{
	// With no tips loaded the screen's tip is left alone, at any progress.
	if (tip_message_1.empty())
		return;
	if (progress < 0.3f)
	{
		// The pick is kept while progress stays below 0.3, so the tip does not change from frame
		// to frame. Passing 0.3 clears it for the next load.
		if (msgIdx < 0)
			msgIdx = tip_message_1.size() == 1
				? 0
				: std::uniform_int_distribution<int>(0, (int)tip_message_1.size() - 1)(rand_gen());
		auto at = [](const std::vector<std::string>& list) {
			// The index is drawn from the first list's size; a shorter list gives an empty line.
			return (size_t)msgIdx < list.size() ? list[(size_t)msgIdx] : std::string();
		};
		screen->set_tip_message(at(tip_message_1), at(tip_message_2), at(tip_message_3), at(tip_message_4));
	}
	else
	{
		screen->set_tip_message(UTL_translate_string("Follow Skyvane for news and updates."), "", "", "");
		msgIdx = -1;
	}
}

}  // namespace

ui_screen_loading* MACIBM_get_loading_screen() { return s_init_lights_screen; }

void MACIBM_reset_loading_progress_bar() { s_loading_counter = 0.0f; }

void MACIBM_show_init(const std::string& text, float* progress)
{
	if (!plot_init_lights)
		return;
	float shown;
	if (progress)
		shown = std::clamp(*progress, 0.02f, 1.0f);
	else
	{
		// Call 2 gives 1/18, about 0.06; call 18 gives 17/18, about 0.94, and is held at 0.9.
		shown = std::clamp(s_loading_counter / 18.0f, 0.02f, 0.9f);
		s_loading_counter += 1.0f;
	}
	plot_init_lights_v11(text, shown);
}

void plot_init_lights_v11(const std::string& text, float progress)
{
	ui_screen_loading* screen = loading_screen();
	show_tip(screen, progress);
	screen->update(text, progress);
	update_loading_advertisement();
	MACIBM_push_v11_init_lights_screen();
	run_gui_and_nothing_else_one_frame(0);
	MACIBM_pop_v11_init_lights_screen();
}

void MACIBM_push_v11_init_lights_screen()
{
	if (s_init_lights_depth++ > 0)
		return;
	// Saved before the next two calls replace both values.
	s_init_lights_stack.push_back({gui_widget_controller::get_root_controller(), wins.state});
	wins.set_modal(wins_state_no_update_first);
	gui_widget_controller::set_root_controller(loading_screen(), 1);
}

void MACIBM_pop_v11_init_lights_screen()
{
	// A pop without a push is ignored.
	if (s_init_lights_depth == 0 || --s_init_lights_depth > 0)
		return;
	const v11_init_lights_stack entry = s_init_lights_stack.back();
	s_init_lights_stack.pop_back();
	restore_from_modal_state(entry.previous_state, entry.previous_root);
}

void update_loading_advertisement()
{
	switch (s_advertising_message.m_kind)
	{
	case advertising_popup:
	{
		std::vector<std::string> lines = s_advertising_message.m_lines;
		// Pads or cuts to four lines, so the indexes below exist.
		lines.resize(4);
		// Shown once.
		s_advertising_message.m_kind = advertising_none;
		// The kind is already cleared here, so a loading frame drawn during the alert would not
		// raise it again.
		__MACIBM_alert(lines[0], lines[1], lines[2], lines[3], 3, "hl_init", 598);
		break;
	}
	case advertising_banner:
		loading_screen()->set_advertising_message(s_advertising_message);
		break;
	default:
		break;
	}
}
