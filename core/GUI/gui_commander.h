#pragma once
// The root of the widget tree's focus chain, as far as key routing needs it.

class gui_commander
{
public:
	virtual ~gui_commander() = default;

	// Offers a key event to the focus chain; true when a widget or controller consumed it.
	static bool dispatch_keyboard_input(int char_code, int virtual_key, int flags);

	// Until the widget tree exists the chain is empty; a stand-in may be installed here.
	static bool (*s_focus_chain)(int char_code, int virtual_key, int flags);

	// Makes this commander the keyboard focus; true when it took it.
	virtual bool try_take_focus();

	// The commander holding the keyboard focus, or null.
	static gui_commander* s_focus;
};
