// Signing content-delivery URLs against a local stand-in for the authorisation service.
#include <gtest/gtest.h>
#include <httplib.h>
#include <json/json.h>

#include <memory>
#include <sstream>
#include <thread>

#include "core/installer/cdn_urls.h"
#include "core/installer/service_config.h"
#include "http_test_util.h"
#include "kit/http_server.h"

using http_test::log_capture;
using skv_test::http_test_server;

namespace {

// Exercises one signing exchange: a list of paths is posted with a bearer token, and a good reply
// swaps the list for signed URLs. The request function starts a fetch, the check function turns
// the fetch into an outcome code, and the URL list serves as both input and output. The tests
// share the global service configuration, so each one redirects the signing address before the
// request and restores it afterwards. The last test feeds reply bytes straight to the parser.
const char k_cdn_token[] = "tok-5f1e9c3a-bearer-secret";

// Points the signing address at a local server for the test's lifetime.
struct auth_service
{
	http_test_server server;
	// Initialised before the constructor's body overwrites the address, so it holds the previous
	// value. The server member comes first and already exists when its URL is read.
	std::string saved = ins_services().auth_url;

	auth_service() { ins_services().auth_url = server.base_url(); }
	// Restoring in the destructor also covers a test that leaves early through a failed ASSERT.
	~auth_service() { ins_services().auth_url = saved; }

	void answer(int status, std::string body)
	{
		// Status and body are captured by value because the handler runs later, after the
		// arguments of answer are gone.
		server.on("POST", "/v1/sim-download", [status, body](const httplib::Request&, httplib::Response& res) {
			res.status = status;
			res.set_content(body, "application/json");
		});
	}
};

// Runs one signing exchange to its end.
int sign(std::vector<std::string>& urls, std::string& error_text)
{
	UTL_http_get_file* f = UTL_request_cdn_urls_tower(k_cdn_token, urls, nullptr, nullptr);
	// Waits for the end first, as the check would otherwise report a running fetch as pending.
	EXPECT_TRUE(f->block_until_done(20000));
	return UTL_check_cdn_urls_tower(f, urls, error_text);
}

std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

} // namespace

TEST(CdnUrls, RequestCarriesTokenAndPathsAndReplyReplacesThem)
{
	auth_service auth;
	auth.answer(200, R"({"urls": ["https://cdn/a?sig=1", "https://cdn/b%20c?sig=2"], "extra": 5})");
	std::vector<std::string> urls = {"/full/a.zip", "/full/b c.zip"};
	// Starts with old text to show that success clears the message as well as leaving it unset.
	std::string error_text = "stale";
	ASSERT_EQ(sign(urls, error_text), cdn_urls_ok);
	EXPECT_EQ(urls, (std::vector<std::string>{"https://cdn/a?sig=1", "https://cdn/b%20c?sig=2"}));
	EXPECT_EQ(error_text, "");

	auto reqs = auth.server.requests();
	ASSERT_EQ(reqs.size(), 1u);
	EXPECT_EQ(reqs[0].method, "POST");
	EXPECT_EQ(reqs[0].headers["Authorization"], std::string("Bearer ") + k_cdn_token);
	EXPECT_EQ(reqs[0].headers["Content-Type"], "application/json");
	Json::Value sent;
	std::istringstream body(reqs[0].body);
	ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), body, &sent, nullptr));
	ASSERT_TRUE(sent["urls"].isArray());
	ASSERT_EQ(sent["urls"].size(), 2u);
	EXPECT_EQ(sent["urls"][0].asString(), "/full/a.zip");
	// The space travels as it is: paths are not percent-encoded in the request, and the escaped
	// URL in the reply is likewise taken over unchanged.
	EXPECT_EQ(sent["urls"][1].asString(), "/full/b c.zip");
}

TEST(CdnUrls, OutcomesOfFailedExchanges)
{
	struct
	{
		int status;
		const char* body;
		int outcome;
		bool error_text;
		// Set only where the body is not JSON at all. Valid JSON of the wrong shape has the same
		// outcome but no parser message.
		bool parse_entry;
	} cases[] = {
		{200, "", cdn_urls_unparsable, false, true},
		{200, "{\"urls\": [", cdn_urls_unparsable, false, true},
		{200, R"({"urls": ["only one"]})", cdn_urls_unparsable, false, false},
		{200, R"({"urls": ["x", 7]})", cdn_urls_unparsable, false, false},
		{200, R"({"urls": ["x", null]})", cdn_urls_unparsable, false, false},
		{200, R"({"urls": "x"})", cdn_urls_unparsable, false, false},
		{200, R"(["x", "y"])", cdn_urls_unparsable, false, false},
		{400, "bad", cdn_urls_bad_request, false, false},
		{403, "no", cdn_urls_forbidden, false, false},
		{401, "who", cdn_urls_failed, true, false},
		{500, "oops", cdn_urls_failed, true, false},
	};
	auth_service auth;
	// Spans all rows for the final token search, while the inner capture isolates the log of one
	// row.
	log_capture log;
	for (const auto& c : cases)
	{
		SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
		auth.answer(c.status, c.body);
		log_capture one;
		// Two paths are sent, so a reply with one URL is a mismatch in number.
		std::vector<std::string> urls = {"/p/1.zip", "/p/2.zip"};
		std::string error_text;
		EXPECT_EQ(sign(urls, error_text), c.outcome);
		// A failure leaves the list whole. For ["x", 7] the first entry is usable, yet it must not
		// replace "/p/1.zip".
		EXPECT_EQ(urls, (std::vector<std::string>{"/p/1.zip", "/p/2.zip"}));
		EXPECT_EQ(!error_text.empty(), c.error_text) << error_text;
		EXPECT_EQ(one.text().find("Unable to parse server JSON response.") != std::string::npos, c.parse_entry);
		if (c.status != 200)
		{
			EXPECT_NE(one.text().find("Error contacting the authorization server"), std::string::npos);
		}
	}
	EXPECT_EQ(log.text().find(k_cdn_token), std::string::npos);
}

TEST(CdnUrls, UnreachableServiceIsANetworkFailure)
{
	std::string closed;
	{
		// The server ends with this block, leaving an address where nothing listens.
		http_test_server gone;
		closed = gone.base_url();
	}
	std::string saved = ins_services().auth_url;
	ins_services().auth_url = closed;
	std::vector<std::string> urls = {"/p/1.zip"};
	std::string error_text;
	// EXPECT rather than ASSERT, so that the line restoring the address is reached after a failure
	// too.
	EXPECT_EQ(sign(urls, error_text), cdn_urls_unreachable);
	EXPECT_FALSE(error_text.empty());
	ins_services().auth_url = saved;
}

TEST(CdnUrls, CheckOnARunningFetchWaits)
{
	auth_service auth;
	auth.answer(200, R"({"urls": ["signed"]})");
	// The delay of half a second keeps the fetch running while the first check is made.
	auth.server.stall("/v1/sim-download", std::chrono::milliseconds(500));
	std::vector<std::string> urls = {"/p"};
	std::string error_text = "stale";
	UTL_http_get_file* f = UTL_request_cdn_urls_tower(k_cdn_token, urls, nullptr, nullptr);
	// A pending result clears the old message but leaves the paths alone and the fetch usable for
	// a second check.
	EXPECT_EQ(UTL_check_cdn_urls_tower(f, urls, error_text), cdn_urls_pending);
	EXPECT_EQ(error_text, "");
	EXPECT_EQ(urls[0], "/p");
	ASSERT_TRUE(f->block_until_done(20000)); // still alive after the pending check
	EXPECT_EQ(UTL_check_cdn_urls_tower(f, urls, error_text), cdn_urls_ok);
	EXPECT_EQ(urls[0], "signed");
}

TEST(CdnUrls, ParserNeverThrows)
{
	// Nested far deeper than jsoncpp accepts; it reports that by throwing, which the parser has to
	// turn into false.
	std::string deep(100000, '[');
	std::vector<std::string> urls = {"keep"};
	EXPECT_FALSE(UTL_parse_cdn_urls_tower(bytes(deep), urls));
	EXPECT_FALSE(UTL_parse_cdn_urls_tower(bytes(R"({"urls": [{"a": 1}]})"), urls));
	EXPECT_EQ(urls[0], "keep");
	std::vector<std::string> none;
	// An empty reply matches an empty request, so zero URLs count as success.
	EXPECT_TRUE(UTL_parse_cdn_urls_tower(bytes(R"({"urls": []})"), none));
}
