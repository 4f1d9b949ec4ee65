#pragma once
// Writing a file through a temporary name beside it, so a failed write never leaves a partial
// file in place of an older one.
#include <cstdio>
#include <string>

// A new file beside `target` that nobody else has; its name goes to `temp`. Null on failure.
FILE* TEX_open_temporary(const std::string& target, std::string& temp);
// Closes the temporary file and, when everything was written, moves it over the target;
// otherwise removes it. True when the target now holds the new file.
bool TEX_finish_temporary(FILE* file, bool written, const std::string& temp, const std::string& target);
