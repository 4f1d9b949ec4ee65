#pragma once
// The loading screen drawn one frame at a time while the program starts: a status line, a
// progress bar, tips, and the server's message as a banner or a one-time alert.
#include <string>
#include <vector>

#include "core/ui/server_messages.h"

class ui_screen_loading;

// One loading frame when loading lines are shown and the run does not suppress them. Null
// progress advances by itself: 0.02, 1/18, 2/18 ... up to 0.9.
void MACIBM_show_init(const std::string& text, float* progress);
void plot_init_lights_v11(const std::string& text, float progress);
void MACIBM_reset_loading_progress_bar();
// Keep the loading screen as the GUI root across several frames; they nest.
void MACIBM_push_v11_init_lights_screen();
void MACIBM_pop_v11_init_lights_screen();
// Shows the pending server message: a popup once, a banner every frame.
void update_loading_advertisement();

// The screen, made on first use; null before.
ui_screen_loading* MACIBM_get_loading_screen();

// Tips: one tip is the four strings at one index. Empty in this program.
extern std::vector<std::string> tip_message_1, tip_message_2, tip_message_3, tip_message_4;
// The tip being shown; -1 when none.
extern int msgIdx;
extern advertising_message s_advertising_message;
