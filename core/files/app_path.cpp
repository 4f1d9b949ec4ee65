/*
 * Finds the running program by reading the link /proc/<pid>/exe, falling back to "./", and marks
 * the path as known in g_system_info in either case.
 */
#include "core/files/app_path.h"

#include <cstdio>
#include <unistd.h>

#include "core/files/FILE_paths.h"
#include "core/types/sysinfo.h"

void MACIBM_set_app_path_from_link(const std::string& link, std::string* out, app_path_type mode)
{
	char buf[500];
	// readlink adds no terminating zero, so the count sets the length below. A count of 499 may
	// mean a cut path, so 498 bytes is the longest accepted.
	const ssize_t n = readlink(link.c_str(), buf, 499);
	std::string path;
	if (n >= 499)
	{
		std::printf("WARNING: the application is stored too deeply in the file system for a simple readlink.\n"
					"I will assume it runs from the folder it is stored in.\n");
		path = "./";
	}
	else if (n < 0)
	{
		std::printf("WARNING: could not read the application's path; /proc may not be mounted.\n"
					"I will assume it runs from the folder it is stored in.\n");
		std::perror("readlink");
		path = "./";
	}
	else
	{
		path.assign(buf, (size_t)n);
		// The input is a separate copy because path is also the output.
		if (mode == app_path_folder)
			get_path_with_path(path, std::string(path));
	}
	*out = path;
	g_system_info.app_path_known = true;
	g_system_info.case_sensitive = true;
}

void MACIBM_set_app_path(std::string* out, app_path_type mode)
{
	char link[32];
	std::snprintf(link, sizeof(link), "/proc/%d/exe", (int)getpid());
	MACIBM_set_app_path_from_link(link, out, mode);
}
