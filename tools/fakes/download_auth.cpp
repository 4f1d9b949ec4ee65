/*
 * Registers one POST handler on a borrowed test server, which turns a JSON list of paths into
 * addresses under a base. An accepted request also leaves its path count and Authorization value
 * in two lists. The handler runs on the server's threads while a test reads from its own, so both
 * lists sit behind one mutex.
 */
#include "fakes/download_auth.h"

#include <httplib.h>
#include <json/json.h>

#include <sstream>

namespace skv_fake {

download_auth_service::download_auth_service(http_test_server& auth, std::string content_base) :
	m_auth(auth), m_base(std::move(content_base))
{
	m_auth.on("POST", "/v1/sim-download", [this](const httplib::Request& req, httplib::Response& res) {
		Json::Value in, out;
		Json::CharReaderBuilder rb;
		std::string errors;
		std::istringstream body(req.body);
		if (!Json::parseFromStream(rb, body, &in, &errors) || !in.isObject() || !in["urls"].isArray())
		{
			res.status = 400;
			res.set_content("{\"error\":\"urls missing\"}", "application/json");
			return;
		}
		out["urls"] = Json::arrayValue;
		for (const auto& p : in["urls"])
		{
			const std::string path = p.asString();
			// With or without a leading slash the address comes out alike: "a.zip" and "/a.zip"
			// both give base + "/a.zip?Signature=s1".
			out["urls"].append(m_base + (path.starts_with("/") ? "" : "/") + path + "?Signature=s1");
		}
		{
			std::lock_guard<std::mutex> g(m_lock);
			// Both lists grow under one lock, so equal indexes mean the same request; a missing
			// header is stored as an empty string to keep them aligned.
			m_batches.push_back(in["urls"].size());
			m_authorizations.push_back(req.has_header("Authorization") ? req.get_header_value("Authorization") : "");
		}
		res.set_content(out.toStyledString(), "application/json");
	});
}

download_auth_service::~download_auth_service() = default;

std::vector<size_t> download_auth_service::batches() const
{
	std::lock_guard<std::mutex> g(m_lock);
	return m_batches;
}

std::vector<std::string> download_auth_service::authorizations() const
{
	std::lock_guard<std::mutex> g(m_lock);
	return m_authorizations;
}

} // namespace skv_fake
