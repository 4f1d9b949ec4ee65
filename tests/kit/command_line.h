#pragma once
// The process's parsed command line, as a test wants it.
#include <vector>

namespace skv_test {

// Replaces the whole command line by the program name and the options (options accumulate in the
// parser, so it starts from an empty one); pass none for a plain command line.
void set_command_line(std::vector<const char*> options);

} // namespace skv_test
