#pragma once
// How manifest files travel: the package that carries each one and which files share a package.
#include <string>
#include <vector>

#include "core/files/err_code.h"

// Packaging values of a manifest file version.
constexpr int k_pack_zip = 0x40;
constexpr int k_pack_7z = 0x80;
constexpr int k_pack_folder_zip = 0xC0;

// The package that carries manifest file `index`, relative to the base path.
std::string suffix_for_file(const std::string& path, int index);
// The manifest indices one package carries, starting at `start`; returns the next index to feed.
int get_slot_set(int start, std::vector<int>& slots);
// The package itself arrived corrupt, so fetching it again may help.
bool error_is_fubar_download_for_error(const err_code_t& err);
