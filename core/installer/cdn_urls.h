#pragma once
// Signed content-delivery URLs: one POST to the download-authorisation service turns a
// list of package paths into signed URLs for the signed-in user's access token.
#include <cstdint>
#include <string>
#include <vector>

#include "core/installer/http_get_file.h"

// Outcomes of UTL_check_cdn_urls_tower; failures become the authorisation-domain error
// 0x80000000 | outcome.
enum : int
{
	cdn_urls_pending = 0,
	cdn_urls_ok = 1,
	cdn_urls_bad_request = 2,	// HTTP 400
	cdn_urls_forbidden = 3,		// HTTP 403
	cdn_urls_unreachable = 7,	// a network failure
	cdn_urls_failed = 8,		// any other failure of the request
	cdn_urls_unparsable = 9,	// the reply could not be read
};

// Starts the signing request; the caller owns the fetch until a check returns non-zero.
UTL_http_get_file* UTL_request_cdn_urls_tower(const std::string& access_token, const std::vector<std::string>& paths,
	UTL_http_subscriber* subscriber, http_req_opts* options);

// Polls a fetch from UTL_request_cdn_urls_tower. `urls` holds one element per requested
// path; on cdn_urls_ok they become the signed URLs. `error_text` is cleared on every call
// and holds the error after cdn_urls_unreachable and cdn_urls_failed. Any outcome but
// cdn_urls_pending destroys the fetch: drop the pointer.
int UTL_check_cdn_urls_tower(UTL_http_get_file* fetch, std::vector<std::string>& urls, std::string& error_text);

// Reads a reply {"urls": [strings]} with exactly urls.size() elements into `urls`; on any
// other reply `urls` stays unchanged and the result is false.
bool UTL_parse_cdn_urls_tower(const std::vector<uint8_t>& body, std::vector<std::string>& urls);
