#include "core/ui/win_standard_alert.h"

#include <cstdio>

void WIN_standard_alert(const std::string& text)
{
	std::fprintf(stderr, "Skyvane System\n%s\n", text.c_str());
	std::fflush(stderr);
}
