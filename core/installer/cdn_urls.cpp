/*
 * Starts and finishes the exchange of package paths for signed URLs. The request posts the paths
 * as JSON under the access token; the check is called repeatedly until the fetch is done, then
 * maps its result to an outcome and passes the body of a good reply to the parser.
 */
#include "core/installer/cdn_urls.h"

#include <json/json.h>

#include <memory>

#include "core/algo/json_utils.h"
#include "core/installer/download_services.h"
#include "core/types/log.h"

UTL_http_get_file* UTL_request_cdn_urls_tower(const std::string& access_token, const std::vector<std::string>& paths,
	UTL_http_subscriber* subscriber, http_req_opts* options)
{
	Json::Value doc(Json::objectValue);
	Json::Value& list = doc["urls"] = Json::Value(Json::arrayValue);
	for (const std::string& p : paths)
		list.append(p);
	const std::string body = doc.toStyledString();
	const std::vector<std::string> headers = {
		"Content-Type: application/json",
		"Authorization: Bearer " + access_token,
	};
	return new UTL_http_get_file(UTL_sign_urls_url(), &body, headers, nullptr, subscriber, options);
}

int UTL_check_cdn_urls_tower(UTL_http_get_file* fetch, std::vector<std::string>& urls, std::string& error_text)
{
	error_text.clear();
	if (!fetch->is_done())
		return cdn_urls_pending;

	// From here each return frees the fetch; while it is pending it stays with the caller.
	std::unique_ptr<UTL_http_get_file> owned(fetch);
	if (owned->is_ok())
	{
		std::vector<uint8_t> body;
		owned->swap_data(body);
		owned.reset();
		return UTL_parse_cdn_urls_tower(body, urls) ? cdn_urls_ok : cdn_urls_unparsable;
	}

	// Copied out because the fetch is destroyed before the code is examined.
	const err_code_t error = owned->get_error();
	skyvane_log_write(LOG_ERROR, "NET", "Error contacting the authorization server: %s", error_str(error).c_str());
	owned.reset();
	if ((uint32_t)error.code == http_status_err(400))
		return cdn_urls_bad_request;
	if ((uint32_t)error.code == http_status_err(403))
		return cdn_urls_forbidden;
	error_text = error_str(error);
	return UTL_http_is_error_bad_net(error) ? cdn_urls_unreachable : cdn_urls_failed;
}

bool UTL_parse_cdn_urls_tower(const std::vector<uint8_t>& body, std::vector<std::string>& urls)
{
	Json::Value doc;
	if (body.empty() ||
		!parse_json_text(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()), doc))
	{
		skyvane_log_write(LOG_ERROR, "NET", "Unable to parse server JSON response.");
		return false;
	}
	if (!has_array_member(doc, "urls"))
		return false;
	const Json::Value& list = doc["urls"];
	// URLs are matched to paths by position alone, so a differing count, say 1 URL for 2 paths,
	// leaves no way to tell which path lost its URL.
	if (list.size() != urls.size())
		return false;
	// Every element is checked before any is taken, so a bad reply changes nothing.
	for (Json::ArrayIndex i = 0; i < list.size(); ++i)
		if (!list[i].isString())
			return false;
	for (Json::ArrayIndex i = 0; i < list.size(); ++i)
		urls[i] = list[i].asString();
	return true;
}
