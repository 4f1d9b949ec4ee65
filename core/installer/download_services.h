#pragma once
// What the install engine sends to the maker's services and the addresses it builds.
// Lookup service: GET server list. Download servers: GET "http://" host path relative.
// Authorisation service: POST JSON {"urls": [...]} with a bearer token, answered with the
// signed URLs in the same order. Content-delivery network: GET of signed URLs as returned.
#include <string>
#include <string_view>

inline constexpr const char* k_server_list_lookup_path = "/_lookup_12_/server_list_12.txt";
inline constexpr const char* k_server_list_file = "server_list_12.txt";
inline constexpr const char* k_manifest_file = "directory.txt";
inline constexpr const char* k_manifest_zip_file = "directory.txt.zip";
inline constexpr const char* k_sign_urls_path = "/v1/sim-download";

// A file on a download server of the server list: the relative path is encoded segment by
// segment, so names with spaces, '#', '?' or non-ASCII letters stay one path.
std::string UTL_download_server_url(std::string_view host, std::string_view base_path, std::string_view relative);
// The address that signs content-delivery URLs.
std::string UTL_sign_urls_url();
// The unsigned content-delivery path of the zipped manifest.
std::string UTL_cdn_manifest_path(std::string_view base_path);
