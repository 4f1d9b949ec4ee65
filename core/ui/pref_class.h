#pragma once
// The program's preference files. Only the path of the installer's file is here so far.
#include <string>

class pref_class
{
public:
	// The preference folder followed by "Skyvane Installer.prf".
	static std::string get_path_for_current_app_settings();
};
