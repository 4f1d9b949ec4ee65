#pragma once
// The record of the installation being worked on. Only the disc root is here so far;
// the install engine adds the manifest fields.
#include <string>

struct sim_info_struct
{
	// Root folder of the disc the installation is read from, ending in "/"; empty when no disc is used.
	std::string dvd_path;
};

extern sim_info_struct sim_info;
