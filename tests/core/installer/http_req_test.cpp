/*
 * Checks the helpers around an HTTP request that need no transfer: escaping of addresses,
 * redaction of what goes into the log, classification of errors, progress and stall accounting,
 * the error dump and the service addresses. Most of it is tables of input and expected output run
 * through one function. The progress tests swap the clock for a fake one that they move by hand,
 * so their times are exact.
 */
#include <gtest/gtest.h>

#include "core/installer/http_req.h"
#include "core/thread/UTL_message.h"
#include "kit/temp_dir.h"

namespace {

TEST(HttpEncoding, ParameterKeepsOnlyUnreservedCharacters)
{
	// Escaping works on bytes: the two UTF-8 bytes of the last letter become two escapes, %C3%A9.
	// The slash is escaped too, since a parameter has no separators to keep.
	EXPECT_EQ(UTL_http_encode_parameter("a b/c\xC3\xA9"), "a%20b%2Fc%C3%A9");
	EXPECT_EQ(UTL_http_encode_parameter("AZaz09-._~"), "AZaz09-._~");
	EXPECT_EQ(UTL_http_encode_parameter("%+&="), "%25%2B%26%3D");
}

TEST(HttpEncoding, UrlOnlyReplacesSpaces)
{
	// Two spaces become two escapes. The existing %41 and the plus stay as they are, so an address
	// that is already escaped is not escaped twice.
	std::string url = "http://h/a  b%41+c";
	UTL_http_encode_url(url);
	EXPECT_EQ(url, "http://h/a%20%20b%41+c");
}

TEST(HttpEncoding, PathEncodesEachSegmentAndKeepsSeparators)
{
	// The slashes split the path and survive, while # and ? inside a segment are escaped; left
	// bare they would start a fragment or a query.
	EXPECT_EQ(UTL_http_encode_path("Planet Scenery/Île #1/a?b.zip"), "Planet%20Scenery/%C3%8Ele%20%231/a%3Fb.zip");
	EXPECT_EQ(UTL_http_encode_path("/lead/trail/"), "/lead/trail/");
}

// Keys stay, values go: only grant_type, redirect_uri and scope keep theirs, so a secret under a
// name nobody thought of is hidden too.
TEST(HttpRedaction, RequestBodiesKeepTheirKeysAndOnlyHarmlessValues)
{
	// Forms keep the order of their pairs, but JSON is parsed and written again: the logged text
	// is compact, its keys come out sorted, and a redacted number turns into the string
	// "{redacted}". Input that does not parse strictly, or repeats a key, is replaced as a whole.
	struct
	{
		const char* body;
		const char* logged;
	} cases[] = {
		{"grant_type=authorization_code&client_id=app&code_verifier=v3r&redirect_uri=http%3A%2F%2F127.0.0.1%3A5%2Fr&code=c0de",
			"grant_type=authorization_code&client_id={redacted}&code_verifier={redacted}&redirect_uri=http%3A%2F%2F127.0.0.1%3A5%2Fr"
			"&code={redacted}"},
		{"grant_type=refresh&client_secret=abc&refresh_token=xyz&scope=all",
			"grant_type=refresh&client_secret={redacted}&refresh_token={redacted}&scope=all"},
		{"a=1&password=", "a={redacted}&password={redacted}"},
		{"token=t1&token=t2", "token={redacted}&token={redacted}"},
		{"scope=x&eyJhbGciOi.payload.sig", "scope=x&{redacted}"},      // no key: all of it is value
		{"scope=x&=eyJhbGciOi.payload.sig", "scope=x&{redacted}"},     // an empty key is no key either
		{"<html lang=en>secret</html>", "{redacted}"},               // no form at all
		{"grant_type%3Dx=1", "grant_type%3Dx={redacted}"},           // only the exact names are harmless
		{R"({"access_token": "eyJ.a\"b", "expires_in": 300, "urls": ["/a?sig=1"], "client": {"id": 7, "scope": "s"}})",
			R"({"access_token":"{redacted}","client":{"id":"{redacted}","scope":"s"},"expires_in":"{redacted}","urls":["{redacted}"]})"},
		{R"({"scope": ["a", "b"], "grant_type": null})", R"({"grant_type":null,"scope":["a","b"]})"},
		{R"({"code": "c0de", "broken)", "{redacted}"},
		// Strict JSON only: a comment or text after the value is no key and no value.
		{R"({"error": "x"} // access_token=eyJ.p.s)", "{redacted}"},
		{R"({"error": /* refresh_token=r3fr */ "x"})", "{redacted}"},
		{R"({"error": "x"} access_token=eyJ.p.s)", "{redacted}"},
		{R"({"scope": "a", "scope": "eyJ.p.s"})", "{redacted}"},
		{"", ""},
	};
	for (const auto& c : cases)
		EXPECT_EQ(redact_sensitive_data(c.body), c.logged) << c.body;
	// The second argument names the keys whose values may be shown; id_token is not among them.
	EXPECT_EQ(UTL_http_log_body(R"({"error": "invalid_grant", "id_token": "x"})", {"error"}),
		R"({"error":"invalid_grant","id_token":"{redacted}"})");
}

// A reply's allowed keys show short values only, and nothing of the request's own secrets: a
// reply may echo a token in a description, nest it under an allowed key or use it as a key.
TEST(HttpRedaction, RepliesShowShortValuesOfAllowedKeysWithoutTheRequestsSecrets)
{
	// A value of exactly the permitted length. It is shown as it stands, and one more character
	// gets the value replaced whole, not cut short.
	const std::string limit(k_http_log_value_max, 'x');
	struct
	{
		const char* what;
		std::string body;
		std::string logged;
	} cases[] = {
		{"nested under an allowed key", R"({"error": {"refresh_token": "abc", "error": "bad"}})",
			R"({"error":{"error":"bad","refresh_token":"{redacted}"}})"},
		{"an array under an allowed key", R"({"error": ["a", 1, {"code": "c"}]})", R"({"error":["a",1,{"code":"{redacted}"}]})"},
		{"echoed in a description", R"({"error_description": "token r3fr+/tok is revoked, r3fr+/tokr3fr+/tok"})",
			R"({"error_description":"token {redacted} is revoked, {redacted}{redacted}"})"},
		{"as a key", R"({"r3fr+/tok": "x", "error": "r3fr%2B%2Ftok"})", R"({"error":"{redacted}","{redacted}":"{redacted}"})"},
		{"at the length limit", R"({"error": ")" + limit + R"("})", R"({"error":")" + limit + R"("})"},
		{"past the length limit", R"({"error": ")" + limit + R"(y"})", R"({"error":"{redacted}"})"},
		{"a form", "error=bad+r3fr%2B%2Ftok&error_description=" + limit + "y&r3fr+/tok=1",
			"error=bad+{redacted}&error_description={redacted}&{redacted}"},
		{"a form key", "error=bad&r3fr%2B%2Ftokx=1", "error=bad&{redacted}x={redacted}"},
		// However the peer encodes it: escapes of either case, some characters escaped and some not.
		{"lower-case escapes", R"({"error": "r3fr%2b%2ftok"})", R"({"error":"{redacted}"})"},
		{"mixed-case escapes", R"({"error": "x r3fr%2b%2Ftok y"})", R"({"error":"x {redacted} y"})"},
		{"some escaped", R"({"error": "r3fr+%2ftok", "error_description": "%72%33fr%2B/tok!"})",
			R"({"error":"{redacted}","error_description":"{redacted}!"})"},
		{"a lower-case form value", "error=r3fr%2b%2ftok%2b", "error={redacted}%2b"},
		{"escapes that are no secret stay", R"({"error": "r3fr%2c%2ftok %zz %2"})", R"({"error":"r3fr%2c%2ftok %zz %2"})"},
	};
	// The list of secrets also holds an empty string, which must match nothing. Taken as a match
	// it would be found at every position of the text.
	for (const auto& c : cases)
		EXPECT_EQ(UTL_http_log_body(c.body, {"error", "error_description"}, {"r3fr+/tok", ""}), c.logged) << c.what;
	// A refresh token as the demo makes them, echoed with lower-case escapes.
	EXPECT_EQ(UTL_http_log_body(R"({"error": "RT%2bSECRET%2fabc%3d%3d"})", {"error"}, {"RT+SECRET/abc=="}),
		R"({"error":"{redacted}"})");
}

TEST(HttpRedaction, LoggedUrlsLoseQueryFragmentAndUserInfo)
{
	EXPECT_EQ(UTL_http_log_url("https://cdn.example/pkg.zip?Signature=s&Key-Pair-Id=k"), "https://cdn.example/pkg.zip");
	EXPECT_EQ(UTL_http_log_url("http://user:pw@host:8080/p#frag"), "http://host:8080/p");
	// An @ after the first slash of the path is no user info, so the path stays whole.
	EXPECT_EQ(UTL_http_log_url("http://host/a@b"), "http://host/a@b");
	EXPECT_EQ(UTL_http_log_header("Set-Cookie: sid=secret\r\n"), "Set-Cookie: {redacted}\r\n");
	// The name is matched without regard to case and logged as "Location", the address loses its
	// query, and the line end is kept.
	EXPECT_EQ(UTL_http_log_header("location: https://cdn/x?sig=1\r\n"), "Location: https://cdn/x\r\n");
	EXPECT_EQ(UTL_http_log_header("Content-Length: 5\r\n"), "Content-Length: 5\r\n");
}

TEST(HttpErrors, Classification)
{
	struct row
	{
		uint32_t code;
		bool bad_net;
		bool retryable;
	};
	// The two answers exclude each other in this table: a row is a network failure, a retryable
	// server status, or neither. Among the server errors 501 and 505 are not retryable, although
	// their neighbours are.
	const row rows[] = {
		{0x1000001C, true, false},	// timed out
		{0x10000012, true, false},	// partial file
		{0x10000034, true, false},	// empty reply
		{0x10000005, true, false},	// proxy not resolved
		{0x10000006, true, false},	// host not resolved
		{0x10000007, true, false},	// connection failed
		{0x10000037, true, false},	// send failed
		{0x10000038, true, false},	// receive failed
		{0x80000007, true, false},	// authentication server unreachable
		{0x1000002A, false, false}, // cancelled
		{0x1000003C, false, false}, // certificate rejected
		{0x200001F4, false, true},	// 500
		{0x200001F5, false, false}, // 501
		{0x200001F6, false, true},	// 502
		{0x200001F7, false, true},	// 503
		{0x200001F8, false, true},	// 504
		{0x200001F9, false, false}, // 505
		{0x20000194, false, false}, // 404
	};
	for (const row& r : rows)
	{
		// The detail text is passed to show that the classification depends on the code alone.
		err_code_t e = err_code_t::from_code(r.code, "detail is ignored");
		EXPECT_EQ(UTL_http_is_error_bad_net(e), r.bad_net) << std::hex << r.code;
		EXPECT_EQ(UTL_http_is_retryable_error(e), r.retryable) << std::hex << r.code;
	}
}

TEST(HttpResult, NoStatusIsNotOkEvenWithoutError)
{
	UTL_http_result r;
	// Clearing the error is not enough: without an HTTP status nothing was answered, so the result
	// is still not ok.
	r.error = err_code_ok;
	EXPECT_FALSE(r.is_ok());
	EXPECT_FALSE(r.is_cancel());
	r.error = err_code_t::from_code(0x1000002A);
	EXPECT_TRUE(r.is_cancel());
	// A cancelled request is no network failure, so code that handles lost connections must test
	// for cancelling separately.
	EXPECT_FALSE(r.is_net_fail());
}

// Deriving from UTL_notifiable is enough to be told; the test makes no call to register the
// listener.
struct http_init_listener : UTL_notifiable
{
	std::vector<std::pair<int, int>> heard;
	void ReceiveNotification(int message_class, int code, void*) override { heard.emplace_back(message_class, code); }
};

TEST(HttpInit, SetsTheFlagAndTellsEveryNotifiable)
{
	// The listener has to exist before the call. The test environment has already initialised HTTP
	// once, so the single message heard belongs to the second call, which shows that repeating the
	// call notifies again.
	http_init_listener listener;
	UTL_http_init();
	EXPECT_TRUE(UTL_http_is_inited());
	ASSERT_EQ(listener.heard.size(), 1u);
	EXPECT_EQ(listener.heard[0], std::make_pair(0, 2));
}

// The time in microseconds that the progress code sees while a HttpProgress test runs; it moves
// only when a test changes it.
int64_t s_fake_now = 0;
int64_t fake_now() { return s_fake_now; }

// The clock is a static hook shared by all progress objects. TearDown must put the default back,
// or later transfers in this program would measure time on a clock that stands still.
class HttpProgress : public ::testing::Test
{
protected:
	void SetUp() override { UTL_http_progress::s_now_usec = &fake_now; }
	void TearDown() override { UTL_http_progress::s_now_usec = &UTL_http_progress::default_now_usec; }
};

TEST_F(HttpProgress, StallIsReportedOnlyPastTheLimit)
{
	UTL_http_progress p;
	s_fake_now = 1000000;
	p.start();
	EXPECT_FALSE(p.update_via_progress(0, 0, 30000000));
	// Exactly 30000000 microseconds without new bytes is still within the limit; the one added
	// next makes it a stall.
	s_fake_now += 30000000;
	EXPECT_FALSE(p.update_via_progress(0, 0, 30000000));
	s_fake_now += 1;
	EXPECT_TRUE(p.update_via_progress(0, 0, 30000000));
	// New bytes restart the stall clock.
	EXPECT_FALSE(p.update_via_progress(10, 0, 30000000));
	// The clock was restarted when the count rose to 10, so a full 30 seconds fit in again.
	s_fake_now += 30000000;
	EXPECT_FALSE(p.update_via_progress(10, 0, 30000000));
}

TEST_F(HttpProgress, PercentAndRateFollowTheBytes)
{
	UTL_http_progress p;
	s_fake_now = 0;
	p.start();
	s_fake_now = 2000000;
	p.update_via_write(500);
	EXPECT_EQ(p.get_progress_percent(), -1.0f); // no size announced yet
	// 500 bytes in 2 seconds give 250 per second.
	EXPECT_FLOAT_EQ(p.get_dl_rate_now(), 250.0f);
	// This call announces the total of 1000, so the 750 bytes written next are 75 percent.
	p.update_via_progress(500, 1000, 1);
	s_fake_now = 4000000;
	p.update_via_write(750);
	EXPECT_FLOAT_EQ(p.get_progress_percent(), 75.0f);
	p.update_via_write(700); // never goes back
	EXPECT_EQ(p.received.load(), 750u);
	s_fake_now = 5000000;
	p.finish();
	// The final rate covers the whole transfer: 750 bytes over 5 seconds are 150 per second.
	EXPECT_FLOAT_EQ(p.get_dl_rate_final(), 150.0f);
}

TEST(HttpErrorDump, SavesTheBodyAndSurvivesAnUnwritablePath)
{
	skv_test::temp_dir dir;
	UTL_http_error_file_dump(dir / "resp.html").dump({'o', 'o', 'p', 's'});
	EXPECT_EQ(dir.read("resp.html"), "oops");
	UTL_http_error_file_dump(dir / "missing/resp.html").dump({'x'}); // logs a warning, nothing else
}

} // namespace

#include "core/installer/download_services.h"
#include "core/installer/service_config.h"

namespace {

TEST(DownloadServices, AddressesOfTheFourServices)
{
	// The folder comes with slashes at both ends, and the address must not get doubled ones. The
	// file path is escaped segment by segment, as UTL_http_encode_path does it.
	EXPECT_EQ(UTL_download_server_url("dl1.skyvane.example", "/12/", "Planet Scenery/Île #2.zip"),
		"http://dl1.skyvane.example/12/Planet%20Scenery/%C3%8Ele%20%232.zip");
	EXPECT_EQ(UTL_sign_urls_url(), ins_services().auth_url + "/v1/sim-download");
	EXPECT_EQ(UTL_cdn_manifest_path("/sim/12.4.0"), "/sim/12.4.0/directory.txt.zip");
}

} // namespace
