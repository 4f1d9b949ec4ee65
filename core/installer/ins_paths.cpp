#include "core/installer/ins_paths.h"

#include "core/installer/service_config.h"
#include "core/types/UTL_cmdline.h"

std::string dest_dir_path;
std::string temp_path;

// The configured base URL with its scheme (https unless configured otherwise), not "http://" and
// a host: the lookup service's pages and uploads go over verified TLS.
std::string http_lookup(const char* path)
{
	const ins_service_config& c = ins_services();
	return (cmdline.has_option("--staging") ? c.staging_lookup_url : c.lookup_url) + path;
}
