/*
 * Joins hosts, paths and file names into the addresses the installer requests.
 */
#include "core/installer/download_services.h"

#include "core/installer/http_req.h"
#include "core/installer/service_config.h"

std::string UTL_download_server_url(std::string_view host, std::string_view base_path, std::string_view relative)
{
	std::string url = "http://";
	url += host;
	// Only the relative part is encoded; host and base path go in exactly as given.
	url += base_path;
	url += UTL_http_encode_path(relative);
	return url;
}

std::string UTL_sign_urls_url() { return ins_services().auth_url + k_sign_urls_path; }

std::string UTL_cdn_manifest_path(std::string_view base_path)
{
	return std::string(base_path) + "/" + k_manifest_zip_file;
}
