/*
 * Answers download-authorisation requests on a test server: each path in the JSON body comes back,
 * in the same order, as that server's own URL with a fixed signature query. The handler and the
 * accessors share the recorded batches and headers under m_lock.
 */
#include "kit/fake_download_auth.h"

#include <httplib.h>
#include <json/json.h>

#include <sstream>

#include "kit/http_server.h"

namespace skv_test {

fake_download_auth::fake_download_auth(http_test_server& server)
{
	server.on("POST", "/v1/sim-download", [this, &server](const httplib::Request& req, httplib::Response& res) {
		Json::Value in, out;
		std::istringstream body(req.body);
		body >> in;
		out["urls"] = Json::arrayValue;
		for (const auto& p : in["urls"])
			out["urls"].append(server.url("/" + p.asString()) + "?Signature=s1");
		{
			std::lock_guard<std::mutex> g(m_lock);
			m_batches.push_back(in["urls"].size());
			// A missing header is recorded as an empty string, so both lists keep one entry per
			// request.
			m_authorizations.push_back(req.has_header("Authorization") ? req.get_header_value("Authorization") : "");
		}
		res.set_content(out.toStyledString(), "application/json");
	});
}

std::vector<size_t> fake_download_auth::batches() const
{
	std::lock_guard<std::mutex> g(m_lock);
	return m_batches;
}

std::vector<std::string> fake_download_auth::authorizations() const
{
	std::lock_guard<std::mutex> g(m_lock);
	return m_authorizations;
}

} // namespace skv_test
