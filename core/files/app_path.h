#pragma once
// Where the running executable lives.
#include <string>

enum app_path_type : int
{
	app_path_exe = 1,	 // the executable's full path
	app_path_folder = 2, // the folder that holds it, ending in "/"
};

// Reads /proc/<pid>/exe; stores "./" when the link cannot be read or is too long.
void MACIBM_set_app_path(std::string* out, app_path_type mode);
// The same over another link (for tests): "./" in both modes when it cannot be read.
void MACIBM_set_app_path_from_link(const std::string& link, std::string* out, app_path_type mode);
