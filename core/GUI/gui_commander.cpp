#include "core/GUI/gui_commander.h"

bool (*gui_commander::s_focus_chain)(int, int, int) = nullptr;

bool gui_commander::dispatch_keyboard_input(int char_code, int virtual_key, int flags)
{
	return s_focus_chain && s_focus_chain(char_code, virtual_key, flags);
}
