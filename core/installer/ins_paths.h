#pragma once
// Folders and service addresses of the running installer.
#include <string>

// The installation folder, ending with "/".
extern std::string dest_dir_path;
// The installer's temporary folder, ending with "/": this run's private one, which main makes at
// start-up and the shutdown removes.
extern std::string temp_path;

// The lookup service's base address (the staging one with "--staging") followed by path.
std::string http_lookup(const char* path);
