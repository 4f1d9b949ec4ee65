#include "core/files/app_path.h"

#include <cstdio>
#include <unistd.h>

#include "core/files/FILE_paths.h"
#include "core/types/sysinfo.h"

void MACIBM_set_app_path(std::string* out, app_path_type mode)
{
	char link[32];
	std::snprintf(link, sizeof(link), "/proc/%d/exe", (int)getpid());
	char buf[500];
	const ssize_t n = readlink(link, buf, 499);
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
		path.assign(buf, (size_t)n);
	g_system_info.app_path_known = true;

	if (mode == app_path_folder)
		get_path_with_path(path, std::string(path));
	*out = path;
}
