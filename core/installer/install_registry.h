#pragma once
// The install registry "sky-vane_install_12.txt" in the preferences folder: every folder
// the simulator was installed into, one absolute path per line, so that the start
// screens can offer those installs again. "--no_known_installs" turns it off.
#include <string>
#include <vector>

// Records an install folder (once).
void UTL_register_skyvane(const std::string& folder);
// The registered folders that exist now, without duplicates, ordered by path.
void UTL_locate_all_sky_vanes(std::vector<std::string>& out);

// The same on a given registry file, with the platform's rule for letter case given;
// the two above call these with the preferences folder's file.
void UTL_register_skyvane_in(const std::string& registry, const std::string& folder, bool case_sensitive);
void UTL_locate_all_sky_vanes_in(const std::string& registry, std::vector<std::string>& out, bool case_sensitive);
