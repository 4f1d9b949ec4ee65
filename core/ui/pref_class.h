#pragma once
// The program's preference files, each named by a type and described once as a sequence
// of scan_class io calls that both saves and restores it.
#include <string>

typedef int pref_type_t;

enum : pref_type_t
{
	pref_screen_res = 10,  // "Output/preferences/Skyvane Screen Res.prf"
	pref_installer = 11,   // the installer's own file in the preferences folder
	pref_folder = 12,      // the preferences folder itself: nothing to read
	pref_calibration = 13, // "Output/preferences/Skyvane Calibration.prf": no keys
};

class pref_class
{
public:
	// One pass over the file of type in mode (IO_read or IO_write); flag matters for type 10.
	static void IO_set(pref_type_t type, int mode, int flag);
	// Writes the installer's file unless "--no_prefs" or "--no_save_prefs" is given.
	static void save_prefs();
	// The preference folder followed by "Skyvane Installer.prf".
	static std::string get_path_for_current_app_settings();
	// The simulator's main preference file, relative to an installation folder.
	static std::string get_path_for_skyvane_settings();
};

extern pref_class pref;

// Reads the "_lang" preference alone, for the file layer's start-up language (UTL_set_lang_pref_reader).
void read_lang_pref(int* value);

// The window manager's vertical-sync setting, which the screen-resolution file keeps.
extern int g_wmgr_vsync;

// Window settings kept with the screen configuration; the first integer is the vsync setting.
struct v10_window_config_prefs {
	int vsync = 1;
};

// Stores the window manager's vsync setting into the record and returns it.
v10_window_config_prefs& MACIBM_get_prefs_for_current_config(v10_window_config_prefs& record);
