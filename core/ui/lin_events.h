#pragma once
// What X events become: calls of the target window's delegate, changes of the remembered
// modifier keys, or nothing; and the translation of X keys into virtual keys and characters.
#include <X11/Xlib.h>

struct GFX_window_delegate;

// One pair of a key translation table; a (0, 0) pair ends the table.
struct win_key_translation
{
	int os_key;
	int vkey;
};

// Keysyms with fixed virtual keys, searched from the start.
extern const win_key_translation kKeyTranslations[105];
// Characters a key types (unshifted and shifted) with their virtual keys.
extern const win_key_translation kAsciiMappings[50];
// Virtual keys no named key uses, handed out in this order to keys without a translation.
extern const int k_free_codes[80];

// Dispatches one event of the program's display.
void LIN_handleevt(XEvent* event);
// Key processing for one key event; a null delegate gets no calls.
void process_key_for_delegate(XKeyEvent* event, GFX_window_delegate* delegate);

// key_chars: up to two ASCII characters the key types; press_flag / release_flag: the key-down
// and key-up bits of the event. The character starts as char_code and may be replaced.
void WIN_translate_keys(int os_vkey, int char_code, const char* key_chars, int press_flag, int release_flag,
	const win_key_translation* table, int* out_vkey, int* io_char);
// The keysym of the first of `count` table entries with the virtual key, else 0.
int WIN_skyvane_vkey_to_os_vkey(int vkey, const win_key_translation* table, int count);
int GFX_skyvane_vkey_to_os_vkey(int vkey);
// The keycode and unshifted keysym of the last key event that reached key processing.
void GFX_get_last_key_event(int* scan_code, int* os_vkey);

// X repeats a held key as release/press pairs with equal time and keycode; neither half is real.
bool is_real_key_press(XEvent* event);
bool is_real_key_release(XEvent* event);
// 0 a real press, 1 a real release, 2 anything else.
int get_key_press_type(XEvent* event);
