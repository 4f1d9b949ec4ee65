/*
 * Forwards the console's key and screenshot commands to the global key handler, window manager and
 * capture object, and keeps no state of its own.
 */
#include "core/ui/ui_cli_input.h"

#include "core/ui/keys.h"
#include "core/ui/qtim.h"
#include "core/ui/wmgr.h"

bool ui_cli_input::ascii_to_vkey(int character, int* vkey, int* flags)
{
	return keys_class::ascii_to_vkey(character, vkey, flags);
}

void ui_cli_input::handle_key(int character, int vkey, int flags) { keys.handle_key(character, vkey, flags); }

int ui_cli_input::count_windows() { return wmgr_count_windows(); }

bool ui_cli_input::window_has_normal_visuals(int index)
{
	// An index that yields no window answers false.
	skyvane_window* window = wmgr_get_nth_window(index);
	return window && wmgr_window_get_usage(window) == wmgr_usage_normal_visuals;
}

void ui_cli_input::prime_screenshot(int index, const std::string& name)
{
	// The main window through the capture layer's own choice of it.
	qtim.prime_screenshot_with_name(name, index == 0 ? nullptr : wmgr_get_nth_window(index));
}

bool ui_cli_input::screenshot_is_primed() { return qtim.screenshot_is_primed(); }

ui_cli_input& ui_cli_input_instance()
{
	// Built on the first call and kept until the process exits, so the reference may be stored.
	static ui_cli_input s_instance;
	return s_instance;
}
