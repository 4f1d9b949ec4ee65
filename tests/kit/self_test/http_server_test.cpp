/*
 * Checks the local HTTP test server by talking to it with libcurl over real connections. Each test
 * sets up the paths on a server object first, then fetches them through one blocking helper, which
 * returns the curl result, the HTTP status and the body together. A transfer that breaks off is
 * thus told apart from an answer with an error status.
 */
#include <gtest/gtest.h>
#include <curl/curl.h>

#include "kit/http_server.h"
#include "kit/temp_dir.h"

using namespace skv_test;

namespace {

struct fetched
{
	// A 404 or 503 still leaves CURLE_OK here, since FAILONERROR is not set; check `status` for
	// those.
	CURLcode code = CURLE_OK;
	long status = 0;
	std::string body;
};

size_t collect(char* p, size_t s, size_t n, void* u)
{
	// The data has no terminating zero, so the length must be passed; returning any other count
	// makes curl abort the transfer.
	static_cast<std::string*>(u)->append(p, s * n);
	return s * n;
}

fetched get(const std::string& url, const std::string& ca = "", long timeout_ms = 5000)
{
	fetched f;
	CURL* c = curl_easy_init();
	curl_easy_setopt(c, CURLOPT_URL, url.c_str());
	curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
	curl_easy_setopt(c, CURLOPT_WRITEDATA, &f.body);
	curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout_ms);
	// Keeps a proxy named in the environment from taking requests meant for the local server.
	curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
	if (!ca.empty())
		curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
	f.code = curl_easy_perform(c);
	curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &f.status);
	curl_easy_cleanup(c);
	return f;
}

} // namespace

TEST(HttpTestServer, ServesFailsDropsAndRecords)
{
	http_test_server s;
	s.serve("/a.txt", "hello");
	// One failure comes before the served body: the first request gets 503, the second "ok now",
	// and both count as hits.
	s.fail("/flaky", 503, 1);
	s.serve("/flaky", "ok now");
	s.drop_after("/cut", std::string(1000, 'x'), 10);

	fetched a = get(s.url("/a.txt"));
	EXPECT_EQ(a.code, CURLE_OK);
	EXPECT_EQ(a.status, 200);
	EXPECT_EQ(a.body, "hello");

	EXPECT_EQ(get(s.url("/flaky")).status, 503);
	EXPECT_EQ(get(s.url("/flaky")).body, "ok now");
	EXPECT_EQ(get(s.url("/missing")).status, 404);

	fetched cut = get(s.url("/cut"));
	EXPECT_EQ(cut.code, CURLE_PARTIAL_FILE);

	EXPECT_EQ(s.hits("/flaky"), 2);
	ASSERT_FALSE(s.requests().empty());
	EXPECT_EQ(s.requests().front().path, "/a.txt");
}

TEST(HttpTestServer, StallIsCutShortByClientTimeoutAndServerStop)
{
	http_test_server s;
	s.serve("/slow", "late");
	s.stall("/slow", std::chrono::seconds(30));
	fetched f = get(s.url("/slow"), "", 200);
	EXPECT_EQ(f.code, CURLE_OPERATION_TIMEDOUT);
	// The destructor must not wait the 30 s out.
}

TEST(HttpTestServer, TlsWithTestCertificateVerifies)
{
	temp_dir d;
	test_certificate cert = make_test_certificate(d.path());
	http_test_server s(cert);
	s.serve("/x", "secure");
	EXPECT_EQ(get(s.url("/x"), cert.cert_path).body, "secure");
	// Without trusting the test certificate the handshake must fail.
	EXPECT_EQ(get(s.url("/x"), d / "missing.pem").code != CURLE_OK, true);
}
