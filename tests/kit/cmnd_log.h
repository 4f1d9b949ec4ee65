#pragma once
// Records every command event as "press N", "hold N" or "release N" (N the command's number).
#include <string>
#include <vector>

#include "core/ui/cmnd.h"

namespace skv_test {

struct cmnd_log : cmnd_observer
{
	void cmnd_press(cmnd_t c) override { seen.push_back("press " + std::to_string(c)); }
	void cmnd_hold(cmnd_t c, float, float) override { seen.push_back("hold " + std::to_string(c)); }
	void cmnd_release(cmnd_t c) override { seen.push_back("release " + std::to_string(c)); }
	std::vector<std::string> seen;
};

} // namespace skv_test
