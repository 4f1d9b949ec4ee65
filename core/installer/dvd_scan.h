#pragma once
// Finding a mounted installation disc and reading its version file and manifest.
#include <functional>
#include <string>
#include <vector>

#include "core/installer/sim_info.h"

// Where the disc search looks and where the disc's manifest is unpacked. The defaults
// are the system's; tests point them at folders of their own.
struct dvd_search_places
{
	std::string mount_table = "/etc/mtab";
	// Tried in order when no mounted device holds the disc.
	std::vector<std::string> mount_folders = {"/mnt/cdrom/", "/cdrom/", "/media/cdrom/", "/mnt/dvd/", "/dvd/",
		"/media/dvd/", "/mnt/sky-vane/", "/mnt/skyvane/"};
	// Empty: the installer's temporary folder (`temp_path`).
	std::string unpack_folder;
};

extern dvd_search_places dvd_places;

// Results of UTL_read_dvd_directory besides those of UTL_read_directory.
enum : int
{
	dvd_nothing_read = 1,	// already read, or the version file names no folder
	dvd_not_found = 6,
	dvd_old_format = 7,		// version file of version 1000 or 1100
	dvd_bad_version_file = 8,
};

// The mount folder (ending in "/") of the first disc that `is_disc` accepts, or "".
std::string UTL_locate_dvd(const std::function<int(const std::string&)>& is_disc);
// 1 when the folder holds a non-empty, readable disc marker file.
int dvd_has_file(const std::string& folder);
// Finds the disc when `info` has none, reads its version file and its manifest.
int UTL_read_dvd_directory(sim_info_struct& info);
