#pragma once
// Key bindings: a virtual key plus modifier flags maps to one command. Keys the GUI does
// not consume press and release their command; a bound key held down holds its command
// every frame. Also the names of keys and modifiers, the key-binding file and the typed
// character table. Main thread only.
#include <string>
#include <vector>

#include "core/ui/cmnd.h"
#include "core/ui/yqlm_vk.h"

struct key_binding
{
	int vkey = 0;
	int flags = 0; // modifier bits only
	cmnd_t cmnd = 0;
	int down = 0;
};

class keys_class
{
public:
	int key_pressed = 0; // a key went down this frame
	std::vector<key_binding> bindings;
	int cancel_latch = 0;

	// Key events.
	void handle_key(int character, int vkey, int flags);
	void execute_key_cmnd(int vkey, int flags);
	void run_repeat_keys();
	// Releases every held command once (focus lost); later key-ups release nothing until
	// the next press.
	void cancel_all_keypresses();

	// The binding table.
	void bind_key_to_command(int vkey, int flags, cmnd_t cmnd);
	bool remove_key_bound_to_command(cmnd_t cmnd);
	cmnd_t key_bound_to(int vkey, int flags) const;
	bool has_key_bound_to_cmnd(cmnd_t cmnd) const;
	bool get_vkey_and_flags_for_cmnd(cmnd_t cmnd, int* vkey, int* flags) const;
	std::string get_key_for_cmnd(cmnd_t cmnd) const;
	void reset_all_bindings();
	void bind_all_unbound_defaults();

	// Names.
	static std::string vkey_to_str(int vkey);
	static std::string vkey_to_code(int vkey);
	static int str_to_vkey(const std::string& text);
	static std::string flag_to_str_internal(int flags);
	static std::string flag_to_str_human_readable(int flags);
	static std::string flag_to_code(int flags);
	static int str_to_flag(const std::string& text);
	static std::string keypress_to_string(int vkey, int flags);
	static bool ascii_to_vkey(int character, int* vkey, int* flags);

	// The keyboard's modifier state.
	static bool has_shift_key();
	static bool has_option_key();
	static bool has_control_key();
	static bool has_capslock();

	// Read: the default bindings, then the file's (none for an empty path). Write: the
	// bindings, unless preferences are off or the path is empty.
	void keys_io(int mode, const std::string& path);
};

extern keys_class keys;

// Where the user is looking, as a fraction of the window; always the middle here.
class gaze
{
public:
	gaze();
	void prep_frame();
	float pos[2];
};

extern float g_gaze_pos[2];
extern float g_gase_pos[2];
