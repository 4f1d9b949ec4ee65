/*
 * Turns key events into command presses, holds and releases through a table of bindings, and
 * converts keys and modifiers to and from text. handle_key offers an event to the GUI first and
 * passes what is left to execute_key_cmnd, which matches it against the table and marks the entry
 * as down. run_repeat_keys holds the commands of marked entries until a key-up or
 * cancel_all_keypresses clears the mark. keys_io fills the same table from the defaults and a
 * file, so the text vkey_to_str writes must be readable by str_to_vkey.
 */
#include "core/ui/keys.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include "core/ui/gui_hacked_mode.h"
#include "core/ui/gui_hooks.h"
#include "core/files/translate.h"
#include "core/files/ymap.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/hl_string.h"
#include "core/ui/scan_class.h"
#include "core/ui/wins.h"

keys_class keys;
float g_gaze_pos[2] = {0.5f, 0.5f};
float g_gase_pos[2] = {0.5f, 0.5f};

gaze::gaze() : pos{0.5f, 0.5f} {}
// Puts the middle back, so a value written to pos lasts only until the next call.
void gaze::prep_frame() { pos[0] = pos[1] = 0.5f; }

namespace {

constexpr int k_keys_version = 1005;
constexpr int k_modifiers = yqlm_ShiftFlag | yqlm_OptionAltFlag | yqlm_ControlFlag;

struct key_name
{
	int vkey;
	std::string code; // after "YQLM_VK_"
	std::string display;
};

// Serves the name lookups in both directions. The table is built on first use and does not change
// afterwards, so the pointers find_key returns stay valid. No display name contains a space, which
// the binding file relies on because spaces separate its fields.
const std::vector<key_name>& key_names()
{
	static const std::vector<key_name> table = [] {
		std::vector<key_name> t = {
			{8, "BACK", "Backspace"}, {9, "TAB", "Tab"}, {12, "CLEAR", "Clear"}, {13, "RETURN", "Return"},
			{27, "ESCAPE", "Escape"}, {32, "SPACE", "Space"}, {33, "PRIOR", "PageUp"}, {34, "NEXT", "PageDown"},
			{35, "END", "End"}, {36, "HOME", "Home"}, {37, "LEFT", "Left"}, {38, "UP", "Up"}, {39, "RIGHT", "Right"},
			{40, "DOWN", "Down"}, {41, "SELECT", "Select"}, {42, "PRINT", "Print"}, {43, "EXECUTE", "Execute"},
			{44, "SNAPSHOT", "Snapshot"}, {45, "INSERT", "Insert"}, {46, "DELETE", "Delete"}, {47, "HELP", "Help"},
		};
		for (int d = 0; d <= 9; ++d)
			t.push_back({48 + d, std::to_string(d), std::to_string(d)});
		for (char c = 'A'; c <= 'Z'; ++c)
			t.push_back({c, std::string(1, c), std::string(1, c)});
		for (int d = 0; d <= 9; ++d)
			t.push_back({96 + d, "NUMPAD" + std::to_string(d), "Numpad-" + std::to_string(d)});
		t.push_back({106, "MULTIPLY", "Numpad-*"});
		t.push_back({107, "ADD", "Numpad-+"});
		t.push_back({109, "SUBTRACT", "Numpad--"});
		t.push_back({110, "DECIMAL", "Numpad-."});
		t.push_back({111, "DIVIDE", "Numpad-/"});
		for (int f = 1; f <= 24; ++f)
			t.push_back({111 + f, "F" + std::to_string(f), "F" + std::to_string(f)});
		// Codes and characters pair by position: index 8 is SLASH and '/', key 184. A new entry
		// must go into both lists and raise the loop count, and 187 is already taken below.
		const char* punct_codes[] = {"EQUAL", "MINUS", "RBRACE", "LBRACE", "QUOTE", "SEMICOLON", "BACKSLASH", "COMMA",
			"SLASH", "PERIOD", "BACKQUOTE"};
		const char* punct = "=-][';\\,/.`";
		for (int i = 0; i < 11; ++i)
			t.push_back({176 + i, punct_codes[i], std::string(1, punct[i])});
		t.push_back({187, "ENTER", "Enter"});
		t.push_back({188, "NUMPAD_ENT", "Numpad-Enter"});
		t.push_back({189, "NUMPAD_EQ", "Numpad-="});
		return t;
	}();
	return table;
}

const key_name* find_key(int vkey)
{
	for (const key_name& k : key_names())
		if (k.vkey == vkey)
			return &k;
	return nullptr;
}

struct char_key
{
	int character;
	int vkey;
	int flags;
};

// The US layout.
const std::vector<char_key>& char_keys()
{
	static const std::vector<char_key> table = [] {
		std::vector<char_key> t = {{13, YQLM_VK_RETURN, 0}, {27, YQLM_VK_ESCAPE, 0}, {9, YQLM_VK_TAB, 0},
			{8, YQLM_VK_BACK, 0}, {28, YQLM_VK_LEFT, 0}, {29, YQLM_VK_RIGHT, 0}, {30, YQLM_VK_UP, 0},
			{31, YQLM_VK_DOWN, 0}, {' ', YQLM_VK_SPACE, 0}};
		for (int d = 0; d <= 9; ++d)
			t.push_back({'0' + d, YQLM_VK_0 + d, 0});
		for (int c = 0; c < 26; ++c)
			t.push_back({'a' + c, YQLM_VK_A + c, 0});
		for (int c = 0; c < 26; ++c)
			t.push_back({'A' + c, YQLM_VK_A + c, yqlm_ShiftFlag});
		const char* plain = "',-./;=[\\]`";
		const int plain_keys[] = {YQLM_VK_QUOTE, YQLM_VK_COMMA, YQLM_VK_MINUS, YQLM_VK_PERIOD, YQLM_VK_SLASH,
			YQLM_VK_SEMICOLON, YQLM_VK_EQUAL, YQLM_VK_LBRACE, YQLM_VK_BACKSLASH, YQLM_VK_RBRACE, YQLM_VK_BACKQUOTE};
		for (int i = 0; i < 11; ++i)
			t.push_back({plain[i], plain_keys[i], 0});
		const char* digits_shifted = "!#$%^&*()@";
		// Digits in the order of the characters above: '#' at index 1 is Shift+3, and '@' at the
		// end is Shift+2.
		const int digit_keys[] = {1, 3, 4, 5, 6, 7, 8, 9, 0, 2};
		for (int i = 0; i < 10; ++i)
			t.push_back({digits_shifted[i], YQLM_VK_0 + digit_keys[i], yqlm_ShiftFlag});
		const char* shifted = "\":<>?+_{|}~";
		const int shifted_keys[] = {YQLM_VK_QUOTE, YQLM_VK_SEMICOLON, YQLM_VK_COMMA, YQLM_VK_PERIOD, YQLM_VK_SLASH,
			YQLM_VK_EQUAL, YQLM_VK_MINUS, YQLM_VK_LBRACE, YQLM_VK_BACKSLASH, YQLM_VK_RBRACE, YQLM_VK_BACKQUOTE};
		for (int i = 0; i < 11; ++i)
			t.push_back({shifted[i], shifted_keys[i], yqlm_ShiftFlag});
		return t;
	}();
	return table;
}

// The default key of each built-in command, in table order; 0 and 0 for none.
struct default_key
{
	const char* name;
	int vkey;
	int flags;
};
// The row number matters: reset_all_bindings uses it as the command number, while keys_io and
// bind_all_unbound_defaults look the name up. Reordering rows changes what a reset binds.
const default_key k_defaults[] = {
	{"sim/none/none", 0, 0},
	{"sim/operation/quit", YQLM_VK_F4, yqlm_OptionAltFlag},
	{"sim/operation/screenshot", YQLM_VK_SPACE, yqlm_ShiftFlag},
	{"sim/operation/show_menu", YQLM_VK_ESCAPE, 0},
	{"sim/operation/make_current_aircraft_icons", 0, 0},
	{"sim/operation/make_single_icon", 0, 0},
	{"sim/operation/make_missing_icons", 0, 0},
};

std::string upper(std::string s)
{
	for (char& c : s)
		c = (char)std::toupper((unsigned char)c);
	return s;
}

// Joins in the fixed order Shift, Alt, Ctrl: with the internal words, Shift and Ctrl give
// SHIFT+CTRL. Other bits are ignored, and when none of the three is set the result is the `none`
// text.
std::string join_flags(int flags, const std::string& shift, const std::string& alt, const std::string& ctrl,
	const std::string& none)
{
	std::string out;
	auto add = [&out](const std::string& s) { out += out.empty() ? s : "+" + s; };
	if (flags & yqlm_ShiftFlag)
		add(shift);
	if (flags & yqlm_OptionAltFlag)
		add(alt);
	if (flags & yqlm_ControlFlag)
		add(ctrl);
	return out.empty() ? none : out;
}

} // namespace

// ---- key events ----

void keys_class::handle_key(int character, int vkey, int flags)
{
	// Typed characters go on as code points, not cut to ASCII: the text fields encode code points
	// above 127 as UTF-8 and filter them, which they could never do if those arrived as 0. What is
	// no Unicode character becomes 0.
	const bool is_char = character >= 0 && character <= 0x10ffff && !(character >= 0xd800 && character <= 0xdfff);
	const int ch = is_char ? character : 0;
	if (MACIBM_gui().key(ch, vkey, flags))
		return;
	if (wins.state != wins_state_no_key_commands && vkey != 0)
		execute_key_cmnd(vkey, flags);
}

void keys_class::execute_key_cmnd(int vkey, int flags)
{
	if (running_gui_in_hacked_mode || bindings.empty())
		return;
	const int mods = flags & k_modifiers;
	const bool is_down = flags & yqlm_DownFlag, is_up = flags & yqlm_UpFlag;
	auto press = [this](key_binding& b) {
		cancel_latch = 0;
		b.down = 1;
		cmnd.send_press(b.cmnd);
	};
	auto release = [this](key_binding& b) {
		b.down = 0;
		// After a cancel the commands have already been released, so a late key-up clears the mark
		// but sends nothing.
		if (!cancel_latch)
			cmnd.send_release(b.cmnd);
	};
	// Releasing may call out; index rather than hold iterators into the table.
	if (is_down && is_up)
	{
		// With both bits set the key toggles: by default, Shift+Space presses the screenshot
		// command the first time; the second time finds it down and releases it.
		for (size_t i = 0; i < bindings.size(); ++i)
		{
			if (bindings[i].vkey != vkey)
				continue;
			if (bindings[i].flags == mods && !bindings[i].down)
			{
				press(bindings[i]);
				return;
			}
			if (bindings[i].down)
				release(bindings[i]);
		}
	}
	else if (is_up)
	{
		// Modifiers are ignored here: if Shift is let go before Space, the Space key-up must still
		// end Shift+Space, or the command would stay held.
		for (size_t i = 0; i < bindings.size(); ++i)
			if (bindings[i].vkey == vkey && bindings[i].down)
				release(bindings[i]);
	}
	else if (is_down)
	{
		// The test of the mark absorbs keyboard auto-repeat: a further key-down does not press a
		// binding that is already down.
		for (size_t i = 0; i < bindings.size(); ++i)
			if (bindings[i].vkey == vkey && bindings[i].flags == mods && !bindings[i].down)
			{
				press(bindings[i]);
				return;
			}
	}
}

void keys_class::run_repeat_keys()
{
	for (size_t i = 0; i < bindings.size(); ++i)
		if (bindings[i].down)
			cmnd.send_hold(bindings[i].cmnd);
}

void keys_class::cancel_all_keypresses()
{
	// The latch makes a second cancel with no press in between do nothing, so the releases are not
	// sent again.
	if (cancel_latch)
		return;
	cancel_latch = 1;
	// The marks are all cleared before the first release is sent, so nothing a release calls finds
	// a key still down. The press count, not the mark, then decides which commands need releasing.
	for (key_binding& b : bindings)
		b.down = 0;
	for (size_t i = 0; i < bindings.size(); ++i)
		if (cmnd.get_press_count(bindings[i].cmnd) > 0)
			cmnd.send_release(bindings[i].cmnd);
}

// ---- the binding table ----

void keys_class::bind_key_to_command(int vkey, int flags, cmnd_t c)
{
	// Keeps one key per command and one command per key: c loses its former key, and a command
	// that had the new key loses it. With the defaults, binding Shift+Space to quit frees Alt+F4
	// and leaves screenshot without a key.
	remove_key_bound_to_command(c);
	flags &= ~(yqlm_DownFlag | yqlm_UpFlag);
	for (key_binding& b : bindings)
		if (b.vkey == vkey && b.flags == flags)
		{
			b.cmnd = c;
			return;
		}
	bindings.push_back(key_binding{vkey, flags, c, 0});
}

bool keys_class::remove_key_bound_to_command(cmnd_t c)
{
	const size_t before = bindings.size();
	std::erase_if(bindings, [c](const key_binding& b) { return b.cmnd == c; });
	return bindings.size() != before;
}

// The result 0 means unbound, so a key bound to command 0 looks free too. Down and up bits are
// dropped, so the flags of a key event can be passed as they are.
cmnd_t keys_class::key_bound_to(int vkey, int flags) const
{
	flags &= ~(yqlm_DownFlag | yqlm_UpFlag);
	for (const key_binding& b : bindings)
		if (b.vkey == vkey && b.flags == flags)
			return b.cmnd;
	return 0;
}

bool keys_class::has_key_bound_to_cmnd(cmnd_t c) const { return get_vkey_and_flags_for_cmnd(c, nullptr, nullptr); }

bool keys_class::get_vkey_and_flags_for_cmnd(cmnd_t c, int* vkey, int* flags) const
{
	for (const key_binding& b : bindings)
		if (b.cmnd == c)
		{
			if (vkey)
				*vkey = b.vkey;
			if (flags)
				*flags = b.flags;
			return true;
		}
	return false;
}

std::string keys_class::get_key_for_cmnd(cmnd_t c) const
{
	int vkey = 0, flags = 0;
	return get_vkey_and_flags_for_cmnd(c, &vkey, &flags) ? keypress_to_string(vkey, flags) : std::string();
}

void keys_class::reset_all_bindings()
{
	bindings.clear();
	for (cmnd_t c = 0; c < (cmnd_t)std::size(k_defaults); ++c)
		bind_key_to_command(k_defaults[c].vkey, k_defaults[c].flags, c);
}

void keys_class::bind_all_unbound_defaults()
{
	for (const default_key& d : k_defaults)
	{
		if (d.vkey == 0)
			continue;
		const cmnd_t c = cmnd.get_cmnd_by_name(d.name, 0);
		// A default is added only when neither its key nor its command is in use, so existing
		// choices are kept: with Alt+F4 on some other command, quit gets no key.
		if (key_bound_to(d.vkey, d.flags) != 0 || has_key_bound_to_cmnd(c))
			continue;
		bind_key_to_command(d.vkey, d.flags, c);
	}
}

// ---- names ----

std::string keys_class::vkey_to_str(int vkey)
{
	if (vkey == 0)
		return "<NONE>";
	const key_name* k = find_key(vkey);
	return k ? k->display : "KEY" + std::to_string(vkey);
}

std::string keys_class::vkey_to_code(int vkey)
{
	const key_name* k = find_key(vkey);
	return k ? "YQLM_VK_" + k->code : std::to_string(vkey);
}

// Undoes vkey_to_str, including its form for unnamed keys: 145 is written as KEY145 and read back
// as 145. Names match in any letter case, the KEY prefix only in capitals; unknown text gives 0,
// the code for no key.
int keys_class::str_to_vkey(const std::string& text)
{
	const std::string wanted = upper(text);
	for (const key_name& k : key_names())
		if (upper(k.display) == wanted)
			return k.vkey;
	// At most nine digits, so that the number always fits the int a key code is.
	if (text.size() >= 4 && text.compare(0, 3, "KEY") == 0 &&
		std::all_of(text.begin() + 3, text.end(), [](char c) { return c >= '0' && c <= '9'; }) && text.size() <= 12)
		return (int)std::strtol(text.c_str() + 3, nullptr, 10);
	return 0;
}

std::string keys_class::flag_to_str_internal(int flags) { return join_flags(flags, "SHIFT", "ALT", "CTRL", "<none>"); }

std::string keys_class::flag_to_str_human_readable(int flags)
{
	return join_flags(flags, UTL_translate_string("Shift"), "Alt", UTL_translate_string("Ctrl"), "<none>");
}

std::string keys_class::flag_to_code(int flags)
{
	return join_flags(flags, "yqlm_ShiftFlag", "yqlm_OptionAltFlag", "yqlm_ControlFlag", "0");
}

// Looks for the words anywhere in the text, so order and separator do not matter: ctrl+shift and
// SHIFT+CTRL give the same bits. MAJ and STRG also stand for Shift and Ctrl. The text <NONE>
// contains none of the words and gives 0.
int keys_class::str_to_flag(const std::string& text)
{
	const std::string t = upper(text);
	int flags = 0;
	if (t.find("SHIFT") != std::string::npos || t.find("MAJ") != std::string::npos)
		flags |= yqlm_ShiftFlag;
	if (t.find("ALT") != std::string::npos)
		flags |= yqlm_OptionAltFlag;
	if (t.find("CTRL") != std::string::npos || t.find("STRG") != std::string::npos)
		flags |= yqlm_ControlFlag;
	return flags;
}

std::string keys_class::keypress_to_string(int vkey, int flags)
{
	std::string name = vkey_to_str(vkey);
	if (name.empty() || name == "<NONE>")
		return std::string();
	name[0] = (char)std::tolower((unsigned char)name[0]);
	if (flags & k_modifiers)
		return flag_to_str_human_readable(flags) + "+" + name;
	return name;
}

// For '!' this gives the key of digit 1 with the Shift flag. A character outside the table sets
// both outputs to 0, and neither pointer may be null, unlike in get_vkey_and_flags_for_cmnd.
bool keys_class::ascii_to_vkey(int character, int* vkey, int* flags)
{
	for (const char_key& k : char_keys())
		if (k.character == character)
		{
			*vkey = k.vkey;
			*flags = k.flags;
			return true;
		}
	*vkey = 0;
	*flags = 0;
	return false;
}

bool keys_class::has_shift_key() { return WIN_has_shiftkey(); }
bool keys_class::has_option_key() { return WIN_has_optionkey(); }
bool keys_class::has_control_key() { return WIN_has_controlkey(); }
bool keys_class::has_capslock() { return WIN_has_capslock(); }

// ---- the key-binding file ----

void keys_class::keys_io(int mode, const std::string& path)
{
	if (mode == IO_write)
	{
		if (cmdline.has_option("--no_prefs") || cmdline.has_option("--no_save_prefs") || path.empty())
			return;
		std::ofstream out;
		if (!ouf_open(&out, path, ymap_header_text, k_keys_version, "no-copyright-string", false))
			return;
		for (const key_binding& b : bindings)
		{
			// Gives lines such as "Space SHIFT sim/operation/screenshot" or "Escape <NONE>
			// sim/operation/show_menu"; a description after the command name is skipped on
			// reading.
			out << vkey_to_str(b.vkey) << ' ' << upper(flag_to_str_internal(b.flags)) << ' ' << cmnd.get_cmnd_name(b.cmnd);
			if (cmnd.cmd_is_dynamically_created(b.cmnd))
				out << ' ' << cmnd.get_cmnd_desc_tran(b.cmnd);
			out << '\n';
		}
		out.close();
		return;
	}

	// Any mode but IO_write reads. The defaults go in first, so a missing file or one of another
	// version still leaves them in force.
	bindings.clear();
	for (const default_key& d : k_defaults)
		if (d.vkey != 0)
			bindings.push_back(key_binding{d.vkey, d.flags, cmnd.get_cmnd_by_name(d.name, 0), 0});
	if (path.empty())
		return;
	ymap_class f(path, 0, 0);
	const int versions[] = {k_keys_version, 0};
	if (!f.exists() || f.check_file(ymap_header_text, versions, nullptr, nullptr) != k_keys_version)
		return;
	while (f.in_file())
	{
		std::string key, flags, name;
		f.TXT_str_scan_space(&key);
		f.TXT_str_scan_space(&flags);
		f.TXT_str_scan_space(&name);
		f.skip_to_line_end();
		f.skip_white();
		if (key.empty() || key[0] == '#')
			continue;
		// Names are resolved at once, so commands must be known to cmnd before the file is read; a
		// line whose command is not found is dropped.
		const cmnd_t c = cmnd.get_cmnd_by_name(name, 0);
		if (c == 0)
			continue;
		// An unknown key name becomes 0, which handle_key does not pass on to the bindings, so
		// such a line leaves its command without a key instead of with its default.
		const key_binding nb{str_to_vkey(key), str_to_flag(flags), c, 0};
		auto it = std::find_if(bindings.begin(), bindings.end(), [c](const key_binding& b) { return b.cmnd == c; });
		if (it != bindings.end())
			*it = nb;
		else
			bindings.push_back(nb);
	}
}
