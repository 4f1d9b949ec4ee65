/*
 * Rebuilds the global command line from an empty parser, with the program name inserted as
 * argv[0].
 */
#include "kit/command_line.h"

#include "core/types/UTL_cmdline.h"

namespace skv_test {

void set_command_line(std::vector<const char*> options)
{
	options.insert(options.begin(), "skyvane-installer");
	cmdline = UTL_cmdline();
	cmdline.init_unix(static_cast<int>(options.size()), options.data());
}

} // namespace skv_test
