#include "core/GUI/gui_commander.h"

bool (*gui_commander::s_focus_chain)(int, int, int) = nullptr;
gui_commander* gui_commander::s_focus = nullptr;

bool gui_commander::dispatch_keyboard_input(int char_code, int virtual_key, int flags)
{
	return s_focus_chain && s_focus_chain(char_code, virtual_key, flags);
}

bool gui_commander::try_take_focus()
{
	s_focus = this;
	return true;
}
