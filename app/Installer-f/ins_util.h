#pragma once
// Helpers of the start-up, the start menus and the install steps: the installation disc,
// whether a folder holds a simulator, the disk-space paragraph, and the questions asked before
// an installation is cancelled or a very large download starts. Main thread only.
#include <string>

#include "core/installer/ins_err.h"

// True when dest_dir_path has folders whose names contain "Airfoils", "Instructions",
// "Output" and "Resources" (case-sensitive).
bool path_is_to_a_sim();

// The mount folder (ending in "/") of the first disc holding root_file, or "".
std::string UTIL_locate_dvd_by_root_file(const std::string& root_file);
// The disc test of that search: the mount folder holds the last root file asked for, not empty.
// Not named dvd_has_file: the install engine's disc scan has that name for its own marker test.
int dvd_has_key_file(const std::string& mount);

// Reads the disc into sim_info and logs when what was found changed.
void UTIL_scan_dvd();
// A fresh scan after the disc changed (what the last one found is forgotten), the first one when
// none has run; otherwise nothing.
void UTIL_scan_dvd_when_needed();
// Forgets what the last scan found (tests).
void UTIL_scan_dvd_reset();
// True when the disc holding the wanted file (want_file_disk) is mounted, or it is on no disc;
// sets current_disk and, when found, the disc folder.
bool UTIL_verify_disk();

// True when the destination's volume has room for the install (or cannot be queried).
bool UTIL_has_enough_disk_space();
// The disk-space paragraph for the volume of `folder`; "" when it cannot be queried.
std::string UTIL_disk_space(const std::string& folder, const std::string& enough_text,
	const std::string& too_little_text);
// A volume size from its bytes: "%.1f GB", "%.0f MB" or "%.0f KB" in English; other languages
// write their own unit and decimal mark.
std::string UTIL_format_volume_bytes(unsigned long long bytes);
// A size needed or downloaded from its kilobytes (of 1000 bytes), in the same units.
std::string UTIL_format_kilobytes(double kilobytes);

// The text of the cancel question for the engine's error.
std::string UTIL_cancel_install_text(const err_details_t& error, const std::string& general_error,
	const std::string& options);
// Asks whether to cancel the installation in progress; true when the user chose to cancel.
bool UTIL_cancel_install(const std::string& general_error, const std::string& options, const std::string& cancel_label,
	const std::string& cancel_text, const std::string& continue_label, const std::string& continue_text);
// Asks before a very large content-delivery download; true when the installation may go on.
bool UTIL_question_huge_dls();
