#include <cstdio>

#include "core/types/UTL_cmdline.h"

int main(int argc, char** argv)
{
	// Informational options (--version, --help, ...) print and end the process here.
	cmdline.init_unix(argc, argv);
	std::puts("Skyvane Installer: nothing more to do yet.");
	return 0;
}
