/*
 * Turns X11 events into calls on the GFX_window_delegate registered for the event's window. Key
 * events first pass through handle_key, which keeps the modifier flags and hands the other keys to
 * process_key_for_delegate; that one gathers flags and a character, has WIN_translate_keys pick
 * the virtual key, and calls the delegate. Mouse, focus, resize and close events go straight from
 * LIN_handleevt to the matching callback. The last keycode, keysym and time are shared state:
 * repeat detection compares against them, so an event must be classified before they are
 * overwritten.
 */
#include "core/ui/lin_events.h"

#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <map>

#include "core/ui/app_quit.h"
#include "core/ui/gfx_window_delegate.h"
#include "core/gfx/gfx_window_init.h"
#include "core/gfx/gfx_window_x11.h"
#include "core/ui/keysym2ucs.h"
#include "core/ui/win_desktop.h"
#include "core/ui/yqlm_vk.h"

// The first match wins in both directions, so order matters. Several keysyms may share a virtual
// key: 0xffb0 and 0xff9e both give 96, and the reverse lookup of 96 yields 0xffb0 because it
// stands first.
const win_key_translation kKeyTranslations[105] = {
	{0x30, 48}, {0x31, 49}, {0x32, 50}, {0x33, 51}, {0x34, 52}, {0x35, 53}, {0x36, 54}, {0x37, 55}, {0x38, 56},
	{0x39, 57},
	{0xff08, YQLM_VK_BACK}, {0xff09, YQLM_VK_TAB}, {0xff0b, YQLM_VK_CLEAR}, {0xff0d, YQLM_VK_RETURN},
	{0xff1b, YQLM_VK_ESCAPE}, {0x20, YQLM_VK_SPACE}, {0xff55, YQLM_VK_PRIOR}, {0xff56, YQLM_VK_NEXT},
	{0xff57, YQLM_VK_END}, {0xff50, YQLM_VK_HOME}, {0xff51, YQLM_VK_LEFT}, {0xff52, YQLM_VK_UP},
	{0xff53, YQLM_VK_RIGHT}, {0xff54, YQLM_VK_DOWN}, {0xff60, YQLM_VK_SELECT}, {0xff61, YQLM_VK_PRINT},
	{0xff62, YQLM_VK_EXECUTE}, {0xff63, YQLM_VK_INSERT}, {0xffff, YQLM_VK_DELETE}, {0xff6a, YQLM_VK_HELP},
	{0x30, 48}, {0x31, 49}, {0x32, 50}, {0x33, 51}, {0x34, 52}, {0x35, 53}, {0x36, 54}, {0x37, 55}, {0x38, 56},
	{0x39, 57},
	{0xffb0, 96}, {0xffb1, 97}, {0xffb2, 98}, {0xffb3, 99}, {0xffb4, 100}, {0xffb5, 101}, {0xffb6, 102},
	{0xffb7, 103}, {0xffb8, 104}, {0xffb9, 105},
	// The keypad with Num Lock off gives the same virtual keys.
	{0xff95, 103}, {0xff96, 100}, {0xff97, 104}, {0xff98, 102}, {0xff99, 98}, {0xff9a, 105}, {0xff9b, 99},
	{0xff9c, 97}, {0xff9d, 101}, {0xff9e, 96}, {0xff9f, YQLM_VK_DECIMAL},
	{0xffaa, YQLM_VK_MULTIPLY}, {0xffab, YQLM_VK_ADD}, {0xffac, 108}, {0xffad, YQLM_VK_SUBTRACT},
	{0xffae, YQLM_VK_DECIMAL}, {0xffaf, YQLM_VK_DIVIDE},
	{0xffbe, 112}, {0xffbf, 113}, {0xffc0, 114}, {0xffc1, 115}, {0xffc2, 116}, {0xffc3, 117}, {0xffc4, 118},
	{0xffc5, 119}, {0xffc6, 120}, {0xffc7, 121}, {0xffc8, 122}, {0xffc9, 123}, {0xffca, 124}, {0xffcb, 125},
	{0xffcc, 126}, {0xffcd, 127}, {0xffce, 128}, {0xffcf, 129}, {0xffd0, 130}, {0xffd1, 131}, {0xffd2, 132},
	{0xffd3, 133}, {0xffd4, 134}, {0xffd5, 135},
	{0x3d, YQLM_VK_EQUAL}, {0x2d, YQLM_VK_MINUS}, {0x7d, YQLM_VK_RBRACE}, {0x7b, YQLM_VK_LBRACE},
	{0x27, YQLM_VK_QUOTE}, {0x3b, YQLM_VK_SEMICOLON}, {0x5c, YQLM_VK_BACKSLASH}, {0x2c, YQLM_VK_COMMA},
	{0x2f, YQLM_VK_SLASH}, {0x2e, YQLM_VK_PERIOD}, {0x60, YQLM_VK_BACKQUOTE},
	{0xff8d, YQLM_VK_NUMPAD_ENT}, {0xffbd, YQLM_VK_NUMPAD_EQ},
	{0, 0},
};

// Second stage, searched by character when the keysym has no entry in kKeyTranslations. Letters
// are listed in lower case only, which suffices because the unshifted character is tried first:
// the A key offers 'a', then 'A', and the first already gives 65.
const win_key_translation kAsciiMappings[50] = {
	{'.', YQLM_VK_PERIOD}, {' ', YQLM_VK_SPACE},
	{'a', 65}, {'b', 66}, {'c', 67}, {'d', 68}, {'e', 69}, {'f', 70}, {'g', 71}, {'h', 72}, {'i', 73}, {'j', 74},
	{'k', 75}, {'l', 76}, {'m', 77}, {'n', 78}, {'o', 79}, {'p', 80}, {'q', 81}, {'r', 82}, {'s', 83}, {'t', 84},
	{'u', 85}, {'v', 86}, {'w', 87}, {'x', 88}, {'y', 89}, {'z', 90},
	{'=', YQLM_VK_EQUAL}, {'-', YQLM_VK_MINUS}, {']', YQLM_VK_RBRACE}, {'[', YQLM_VK_LBRACE},
	{'\'', YQLM_VK_QUOTE}, {';', YQLM_VK_SEMICOLON}, {'\\', YQLM_VK_BACKSLASH}, {',', YQLM_VK_COMMA},
	{'/', YQLM_VK_SLASH}, {'.', YQLM_VK_PERIOD}, {'`', YQLM_VK_BACKQUOTE},
	{'0', 48}, {'1', 49}, {'2', 50}, {'3', 51}, {'4', 52}, {'5', 53}, {'6', 54}, {'7', 55}, {'8', 56}, {'9', 57},
	{0, 0},
};

// The closing 0 is not a code to hand out, since virtual key 0 means "no translation".
const int k_free_codes[80] = {
	1, 2, 3, 4, 5, 6, 7, 10, 11, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 28, 29, 30, 31,
	58, 59, 60, 61, 62, 63, 64, 91, 92, 93, 94, 95, 108,
	136, 137, 138, 139, 140, 141, 142, 143, 144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155,
	156, 157, 158, 159, 160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 171, 172, 173, 174, 175,
	0,
};

namespace {

// The 80 entries of k_free_codes less the closing 0.
const int k_free_code_count = 79;

// Main thread only, like the event pump.
int linkey_shft = 0;
// The modifier flags follow key events, not the state mask of later events, and the WIN_has_
// functions below read them.
int linkey_ctrl = 0;
int linkey_optn = 0;
// Keycode, unshifted keysym and time of the last event given to process_key_for_delegate. Modifier
// keys caught in handle_key leave them unchanged.
int s_last_scan_code = 0;
int s_last_os_vkey = 0;
unsigned long s_last_time = 0;
// Virtual key and character of the latest press, kept so that its release can report the same
// character.
int last_vkey = 0;
int last_uni_code = 0;
// Codes already handed out, by keysym; entries are not removed, so a key keeps its code for the
// whole run.
std::map<int, int> raw_to_anon_vkey;
// Index of the next unused entry in k_free_codes; it only grows.
int highest_known_vkey = 0;
// Above zero while a reshaped callback is running.
int resize_recurse = 0;

// Linear search up to the (0, 0) pair. Both halves must be zero to stop, and a result of 0 means
// not found.
int table_lookup(const win_key_translation* table, int key)
{
	for (; table->os_key || table->vkey; ++table)
		if (table->os_key == key)
			return table->vkey;
	return 0;
}

// Null for a window that is not in the mapping; CALL then does nothing, so callers need no check
// of their own.
GFX_window_delegate* delegate_of(Window window)
{
	auto it = s_window_mapping.find(window);
	return it == s_window_mapping.end() ? nullptr : it->second->get_delegate();
}

// A delegate may leave callbacks null. `delegate` is evaluated several times, so pass a plain
// variable. __VA_OPT__ drops the comma for callbacks that take only the user pointer.
#define CALL(delegate, callback, ...) \
	do { \
		if ((delegate) && (delegate)->callback) \
			(delegate)->callback((delegate)->user __VA_OPT__(, ) __VA_ARGS__); \
	} while (0)

// Looks backward: the release half of a repeat has just stored its time and keycode. A release of
// keycode 38 at time 5000 followed by a press of 38 at 5000 is a repeat; a press at 5001 is not.
bool is_repeat_press(const XKeyEvent& key)
{
	return key.time == s_last_time && (int)key.keycode == s_last_scan_code;
}

// The press that follows a release of the same key at the same time is X's auto-repeat.
bool next_is_repeat_press_of(const XKeyEvent& key)
{
	// XPeekEvent blocks on an empty queue, so first make sure an event is there.
	// QueuedAfterReading also picks up events that have arrived on the connection but were not yet
	// read.
	if (XEventsQueued(key.display, QueuedAfterReading) <= 0)
		return false;
	XEvent next;
	// Peeking leaves the press in the queue, to be dispatched in its turn.
	XPeekEvent(key.display, &next);
	return next.type == KeyPress && next.xkey.time == key.time && next.xkey.keycode == key.keycode;
}

// handle_key drops presses of these keys before any key processing, so they get no virtual key.
bool is_ignored_key_name(const char* name)
{
	return !strcmp(name, "Super_L") || !strcmp(name, "Super_R") || !strcmp(name, "Menu") ||
		!strcmp(name, "ISO_Level3_Shift");
}

void handle_key(XEvent* event, bool press)
{
	// Index 0 is the unshifted keysym, so the name stays the same whatever modifiers are held.
	const KeySym keysym = XLookupKeysym(&event->xkey, 0);
	const char* name = keysym == NoSymbol ? nullptr : XKeysymToString(keysym);
	if (!name) {
		printf("LINUX: Warning: X11 gave us a key %s with no keysym string! This isn't so good. Verify the mapping "
			   "of whatever key you just hit.\n",
			press ? "press" : "release");
		return;
	}
	// Left and right keys share one flag. Modifier events end here and reach no delegate.
	const int state = press ? 1 : 0;
	if (!strcmp(name, "Shift_L") || !strcmp(name, "Shift_R"))
		linkey_shft = state;
	else if (!strcmp(name, "Control_L") || !strcmp(name, "Control_R"))
		linkey_ctrl = state;
	else if (!strcmp(name, "Alt_L") || !strcmp(name, "Alt_R"))
		linkey_optn = state;
	else if (press && is_ignored_key_name(name))
		return;
	else
		process_key_for_delegate(&event->xkey, delegate_of(event->xkey.window));
}

}  // namespace

bool WIN_has_shiftkey() { return linkey_shft != 0; }
bool WIN_has_optionkey() { return linkey_optn != 0; }
bool WIN_has_controlkey() { return linkey_ctrl != 0; }
bool WIN_has_capslock() { return false; }

// Depends on the stored previous event, so it must be asked before process_key_for_delegate
// records this one.
bool is_real_key_press(XEvent* event)
{
	return event->type == KeyPress && !is_repeat_press(event->xkey);
}

// Looks ahead in the queue instead of back, so the answer depends on the following press having
// arrived.
bool is_real_key_release(XEvent* event)
{
	return event->type == KeyRelease && !next_is_repeat_press_of(event->xkey);
}

int get_key_press_type(XEvent* event)
{
	if (is_real_key_press(event))
		return 0;
	if (is_real_key_release(event))
		return 1;
	return 2;
}

// Repeat halves run through the translation too, but with neither the down nor the up flag, and
// they produce no call.
void process_key_for_delegate(XKeyEvent* key, GFX_window_delegate* delegate)
{
	// XEvent is a union with XKeyEvent as a member; the helpers read only the type and the key
	// fields through this pointer.
	XEvent* event = reinterpret_cast<XEvent*>(key);
	// Must come before the s_last_ values are set below: afterwards every press would match its
	// own time and keycode and count as a repeat.
	const bool real_press = is_real_key_press(event);
	const bool real_release = !real_press && is_real_key_release(event);

	const KeySym level0 = XLookupKeysym(key, 0);
	s_last_scan_code = (int)key->keycode;
	s_last_os_vkey = (int)level0;
	s_last_time = key->time;

	// These keysyms are still recorded as the last key, but get no translation and no call.
	if ((level0 >= 0xffe1 && level0 <= 0xffee) || level0 == 0xff14 || level0 == 0xff7f)
		return;

	int flags = 0;
	if (key->state & ShiftMask)
		flags |= yqlm_ShiftFlag;
	if (key->state & ControlMask)
		flags |= yqlm_ControlFlag;
	if (key->state & Mod1Mask)
		flags |= yqlm_OptionAltFlag;
	if (real_press)
		flags |= yqlm_DownFlag;
	if (real_release)
		flags |= yqlm_UpFlag;

	// The input method is asked for real presses only, because XwcLookupString is not defined for
	// releases. Only the first wide character is kept; if the text does not fit the buffer,
	// character stays 0 and the fallback below applies.
	int character = 0;
	if (real_press && g_gfx_xic) {
		wchar_t text[10];
		KeySym looked_up = NoSymbol;
		Status status = 0;
		const int count = XwcLookupString(g_gfx_xic, key, text, 10, &looked_up, &status);
		if ((status == XLookupChars || status == XLookupBoth) && count > 0)
			character = (int)text[0];
		else if (status == XLookupKeySym) {
			// A keysym without a code point gives -1, turned into 0 so that the fallback still
			// runs.
			const long ucs = keysym2ucs(looked_up);
			character = ucs < 0 ? 0 : (int)ucs;
		}
	}
	// The low seven bits of the keysym serve as the character: 0xff0d becomes 13, and 0x41 with
	// Shift held stays 'A'. Releases always take this path.
	if (character == 0)
		character = (int)(XLookupKeysym(key, (key->state & ShiftMask) ? 1 : 0) & 0x7f);

	// Room for two characters and the terminator, which the zero initialisation supplies. The 1
	// key on a US layout gives "1!"; a zero or repeated second character is left out.
	char key_chars[3] = {};
	const char first = (char)(level0 & 0x7f);
	const char second = (char)(XLookupKeysym(key, 1) & 0x7f);
	int n = 0;
	if (first)
		key_chars[n++] = first;
	if (second && second != first)
		key_chars[n++] = second;

	int vkey = 0;
	WIN_translate_keys(s_last_os_vkey, character, key_chars, flags & yqlm_DownFlag, flags & yqlm_UpFlag,
		kKeyTranslations, &vkey, &character);

	if (real_press)
		CALL(delegate, key_press_down, character, vkey, flags);
	else if (real_release)
		CALL(delegate, key_press_up, character, vkey, flags);
}

// Tries, in order, the given table, the typed characters in kAsciiMappings, a code handed out
// earlier, and a fresh free code. The first hit decides the virtual key.
void WIN_translate_keys(int os_vkey, int char_code, const char* key_chars, int press_flag, int release_flag,
	const win_key_translation* table, int* out_vkey, int* io_char)
{
	int character = char_code;
	int vkey = table_lookup(table, os_vkey);
	for (const char* c = key_chars; !vkey && c && *c; ++c)
		vkey = table_lookup(kAsciiMappings, (unsigned char)*c);

	bool translated = vkey != 0;
	if (!translated) {
		// The first unknown keysym gets code 1, the next one 2, and the first gets 1 again when it
		// returns. Once all 79 are used, further unknown keys yield virtual key 0 and keep their
		// character.
		auto it = raw_to_anon_vkey.find(os_vkey);
		if (it != raw_to_anon_vkey.end()) {
			vkey = it->second;
			translated = true;
		} else if (highest_known_vkey < k_free_code_count) {
			vkey = k_free_codes[highest_known_vkey++];
			raw_to_anon_vkey[os_vkey] = vkey;
			translated = true;
		}
	}

	// These keys get a fixed character whatever the lookup produced. A keypad digit follows from
	// its distance: YQLM_VK_NUMPAD0 + 3 gives '3', also with Num Lock off.
	if (translated) {
		switch (vkey) {
		case YQLM_VK_BACK: character = 8; break;
		case YQLM_VK_TAB: character = 9; break;
		case YQLM_VK_RETURN: character = 13; break;
		case YQLM_VK_ESCAPE: character = 27; break;
		case YQLM_VK_LEFT: character = 28; break;
		case YQLM_VK_RIGHT: character = 29; break;
		case YQLM_VK_UP: character = 30; break;
		case YQLM_VK_DOWN: character = 31; break;
		case YQLM_VK_DECIMAL: character = '.'; break;
		default:
			if (vkey >= YQLM_VK_NUMPAD0 && vkey <= YQLM_VK_NUMPAD0 + 9)
				character = '0' + (vkey - YQLM_VK_NUMPAD0);
			break;
		}
	}

	// Type 'A' with Shift, let go of Shift first, and the release of the letter would look up 'a'.
	// Since its virtual key equals last_vkey, it reports the remembered 65 instead. Only the
	// latest press is remembered, so an earlier key still held keeps its own lookup result.
	if (press_flag) {
		last_vkey = vkey;
		last_uni_code = character;
	}
	if (release_flag && vkey == last_vkey)
		character = last_uni_code;

	*out_vkey = vkey;
	*io_char = character;
}

// Bounded by count, not by the (0, 0) pair, so the table needs no terminator here.
int WIN_skyvane_vkey_to_os_vkey(int vkey, const win_key_translation* table, int count)
{
	for (int i = 0; i < count; ++i)
		if (table[i].vkey == vkey)
			return table[i].os_key;
	return 0;
}

int GFX_skyvane_vkey_to_os_vkey(int vkey) { return WIN_skyvane_vkey_to_os_vkey(vkey, kKeyTranslations, 105); }

// Either pointer may be null. Repeats update these values as well.
void GFX_get_last_key_event(int* scan_code, int* os_vkey)
{
	if (scan_code)
		*scan_code = s_last_scan_code;
	if (os_vkey)
		*os_vkey = s_last_os_vkey;
}

// Must run on the thread that pumps events, as the key and resize state has no lock.
void LIN_handleevt(XEvent* event)
{
	switch (event->type) {
	case KeyPress:
		handle_key(event, true);
		break;
	case KeyRelease:
		handle_key(event, false);
		break;
	case ButtonPress: {
		GFX_window_delegate* d = delegate_of(event->xbutton.window);
		const XButtonEvent& b = event->xbutton;
		// X reports wheel steps as presses of buttons 4 and 5. Their releases are ignored below,
		// so one step makes one wheel call. Button 2 is passed on as 0, like button 1.
		if (b.button == 4)
			CALL(d, mouse_wheel, b.x, b.y, 0, 1);
		else if (b.button == 5)
			CALL(d, mouse_wheel, b.x, b.y, 0, -1);
		else if (b.button >= 1 && b.button <= 3)
			CALL(d, mouse_down, b.x, b.y, b.button == 3 ? 1 : 0);
		break;
	}
	case ButtonRelease: {
		GFX_window_delegate* d = delegate_of(event->xbutton.window);
		const XButtonEvent& b = event->xbutton;
		if (b.button >= 1 && b.button <= 3)
			CALL(d, mouse_up, b.x, b.y, b.button == 3 ? 1 : 0);
		break;
	}
	case MotionNotify: {
		GFX_window_delegate* d = delegate_of(event->xmotion.window);
		CALL(d, mouse_move, event->xmotion.x, event->xmotion.y);
		break;
	}
	case FocusIn: {
		GFX_window_delegate* d = delegate_of(event->xfocus.window);
		// Keyboard focus is announced before window focus, both here and when it is lost.
		CALL(d, got_keyboard_focus);
		CALL(d, got_focus);
		break;
	}
	case FocusOut: {
		GFX_window_delegate* d = delegate_of(event->xfocus.window);
		CALL(d, lost_keyboard_focus);
		CALL(d, lost_focus);
		break;
	}
	case VisibilityNotify: {
		GFX_window_delegate* d = delegate_of(event->xvisibility.window);
		CALL(d, repaint);
		break;
	}
	case MapNotify: {
		// Needs the window object itself rather than its delegate, so the mapping is searched
		// directly.
		auto it = s_window_mapping.find(event->xmap.window);
		if (it != s_window_mapping.end())
			it->second->apply_style();
		break;
	}
	case ConfigureNotify: {
		// No reshaping once the application is done. The counter goes 0 to 1 around the callback;
		// a nested event sees 1, skips the call and steps back, so the decrement must stay outside
		// the condition.
		if (WIN_is_app_done())
			break;
		// A nested event pump inside reshaped must not reshape again.
		if (resize_recurse++ == 0) {
			const XConfigureEvent& c = event->xconfigure;
			GFX_window_delegate* d = delegate_of(c.window);
			CALL(d, reshaped, c.x, c.y, c.width, c.height);
		}
		--resize_recurse;
		break;
	}
	case ClientMessage: {
		const XClientMessageEvent& m = event->xclient;
		// The window manager only asks: the window stays open unless the delegate acts on
		// wants_close.
		if (m.message_type == XInternAtom(m.display, "WM_PROTOCOLS", False) &&
			(Atom)m.data.l[0] == XInternAtom(m.display, "WM_DELETE_WINDOW", False)) {
			GFX_window_delegate* d = delegate_of(m.window);
			CALL(d, wants_close);
		}
		break;
	}
	case SelectionRequest:
	case SelectionClear:
		WIN_clipboard_handle_event(event);
		break;
	// Expected events that need no action, listed so that they do not reach the message under
	// default.
	case SelectionNotify: // an answer that came after the clipboard read gave up
	case CreateNotify:
	case DestroyNotify:
	case UnmapNotify:
	case ReparentNotify:
	case MappingNotify:
		break;
	default:
		printf("LINUX: X11 threw me something different, and I don't know how to handle it. Please report this "
			   "message and what you were doing when it happened. Event ---> %d\n",
			event->type);
		break;
	}
}
