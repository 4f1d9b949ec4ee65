/*
 * Defines two shared path strings and appends lookup paths to the configured URL, adding no slash.
 */
#include "app/Installer-f/ins_paths.h"

#include "core/installer/service_config.h"

std::string dest_dir_path;
std::string temp_path;

std::string http_lookup(const char* path)
{
	const ins_service_config& c = ins_services();
	return c.lookup_url + path;
}
