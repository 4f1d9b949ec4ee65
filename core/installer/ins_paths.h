#pragma once
// Folders and service addresses of the running installer.
#include <string>

#include "core/files/err_code.h"

// The installation folder, ending with "/".
extern std::string dest_dir_path;
// The installer's temporary folder, ending with "/": this run's private one, which main makes at
// start-up and the shutdown removes. Empty while none could be made.
extern std::string temp_path;

// `temp_path`, made first when it is empty (main makes it at start-up; a download that finds none
// tries once more). Never the shared folder: on failure `out` is left alone, the error gives the
// cause and, in the user's language, "the temporary folder" with the folder of the last try, and
// `temp_path` stays empty.
err_code_t ins_temp_folder(std::string& out);

// The lookup service's base address (the staging one with "--staging") followed by path.
std::string http_lookup(const char* path);
