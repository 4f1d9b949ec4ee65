/*
 * Runs the HTTP client against local test servers and checks what arrived there, what came back
 * and what was logged. A request goes to a download thread that drives a curl multi handle, and
 * its result is handed to a callback in the completion context the request names. Error codes are
 * compared as whole numbers: those starting with 0x1 hold a curl code in the low digits, those
 * starting with 0x2 an HTTP status. Proxy, trust bundle, dispatcher and multi calls are set for
 * the whole process, so a test that changes one puts it back.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "core/installer/service_config.h"
#include "core/installer/stg.h"
#include "core/types/sysinfo.h"
#include "core/thread/UTL_runloop.h"
#include "http_test_util.h"
#include "kit/http_server.h"
#include "kit/temp_dir.h"

using http_test::log_capture;
using http_test::run;
using http_test::tunable_override;
using skv_test::http_test_server;

namespace {

// Inline completion needs nobody to drive a run loop, so a test can simply block until the result
// is in. Setting post_body on the returned request turns it into a POST.
UTL_http_req get(const std::string& url)
{
	UTL_http_req r;
	r.url = url;
	r.completion_context = http_ctx_inline;
	return r;
}

TEST(HttpDownload, GetSendsHeaderLinesAndTheDefaultAgent)
{
	http_test_server s;
	s.serve("/server_list_12.txt", "A\n1200 version\nSERVERS\n");
	UTL_http_req req = get(s.url("/server_list_12.txt"));
	req.headers = {"X-Skyvane-Test: one", "Accept: text/plain"};
	UTL_http_result r = run(req);

	EXPECT_TRUE(r.is_ok());
	EXPECT_EQ(r.error, err_code_ok);
	EXPECT_EQ(std::string(r.body.begin(), r.body.end()), "A\n1200 version\nSERVERS\n");
	EXPECT_EQ(r.server_address, "127.0.0.1");
	ASSERT_FALSE(r.headers.empty());
	EXPECT_EQ(r.headers[0].rfind("HTTP/1.1 200", 0), 0u);
	// Header lines are kept as received, the status line first and each with its line end, so
	// callers have to strip the CRLF themselves.
	EXPECT_EQ(r.headers[0].substr(r.headers[0].size() - 2), "\r\n");

	auto rec = s.requests();
	ASSERT_EQ(rec.size(), 1u);
	EXPECT_EQ(rec[0].method, "GET");
	EXPECT_EQ(rec[0].headers["User-Agent"], "Skyvane Installer 5.3.0-b1-final-LIN_64bit");
	EXPECT_EQ(rec[0].headers["X-Skyvane-Test"], "one");
	EXPECT_EQ(rec[0].headers["Accept"], "text/plain");
}

// The agent ends in the machine description's platform text, whatever the log header put there.
TEST(HttpDownload, DefaultAgentCarriesThePlatformTextAndTheBetaChoice)
{
	// The platform text and the beta choice are globals that other tests read, so both are saved
	// here and restored at the end.
	char saved[sizeof(g_system_info.platform)];
	memcpy(saved, g_system_info.platform, sizeof(saved));
	const bool beta = stg.get_beta;
	// The agent is expected to follow each change at once, so it cannot be built a single time and
	// cached.
	snprintf(g_system_info.platform, sizeof(g_system_info.platform), "%s", "LIN_32bit");
	EXPECT_EQ(UTL_http_default_user_agent(), "Skyvane Installer 5.3.0-b1-final-LIN_32bit");
	stg.get_beta = true;
	EXPECT_EQ(UTL_http_default_user_agent(), "Skyvane Installer 5.3.0-b1-beta-LIN_32bit");
	g_system_info.platform[0] = 0; // before the log header
	EXPECT_EQ(UTL_http_default_user_agent(), "Skyvane Installer 5.3.0-b1-beta-");
	stg.get_beta = beta;
	memcpy(g_system_info.platform, saved, sizeof(saved));
}

TEST(HttpDownload, PostContentTypeDefaultsToJsonOnlyWithoutOwnHeaders)
{
	http_test_server s;
	// Echoes the body, so comparing the response with post_body shows that it was sent unchanged.
	s.on("POST", "/v1/sim-download", [](const httplib::Request& q, httplib::Response& a) {
		a.set_content(q.body, "application/json");
	});
	struct row
	{
		std::vector<std::string> headers;
		std::string user_agent;
		std::string expect_type;
		std::string expect_agent;
	};
	// The second row sets only Authorization, yet that is enough to turn the JSON default off;
	// libcurl then adds its own form type. Callers with headers of their own must name the content
	// type too.
	const row rows[] = {
		{{}, "", "application/json", "Skyvane Installer 5.3.0-b1-final-LIN_64bit"},
		{{"Authorization: Bearer abc"}, "probe/1", "application/x-www-form-urlencoded", "probe/1"},
	};
	for (const row& w : rows)
	{
		// Leaves only this row's request in the record, which the size check and rec[0] rely on.
		s.clear_requests();
		UTL_http_req req = get(s.url("/v1/sim-download"));
		req.post_body = R"({"urls": ["/a"]})";
		req.headers = w.headers;
		req.user_agent = w.user_agent;
		UTL_http_result r = run(req);
		EXPECT_TRUE(r.is_ok());
		EXPECT_EQ(std::string(r.body.begin(), r.body.end()), req.post_body);
		auto rec = s.requests();
		ASSERT_EQ(rec.size(), 1u);
		EXPECT_EQ(rec[0].method, "POST");
		EXPECT_EQ(rec[0].headers["Content-Type"], w.expect_type);
		EXPECT_EQ(rec[0].headers["User-Agent"], w.expect_agent);
	}
}

TEST(HttpDownload, ProxyIsUsedUnlessTheRequestOptsOut)
{
	// The test server plays the proxy: a proxied request arrives with the absolute URL.
	http_test_server proxy;
	// Names under .invalid never resolve, so this body can only arrive if the request went through
	// the proxy.
	proxy.on("GET", "http://files.skyvane.invalid/pkg.zip", [](const httplib::Request&, httplib::Response& a) {
		a.set_content("via proxy", "text/plain");
	});
	http_test_server direct;
	direct.serve("/pkg.zip", "direct");

	UTL_set_proxy_host(proxy.base_url());
	UTL_http_result r = run(get("http://files.skyvane.invalid/pkg.zip"));
	EXPECT_TRUE(r.is_ok());
	EXPECT_EQ(std::string(r.body.begin(), r.body.end()), "via proxy");

	UTL_set_proxy_host("http://127.0.0.1:1"); // nothing listens there
	UTL_http_req req = get(direct.url("/pkg.zip"));
	// With the proxy dead, a success here proves that the request went straight to the server.
	req.options.flags = http_opt_no_proxy;
	r = run(req);
	EXPECT_TRUE(r.is_ok());
	EXPECT_EQ(direct.hits("/pkg.zip"), 1);

	// Without the bit the dead proxy is used and the request fails as a network failure.
	r = run(get(direct.url("/pkg.zip")));
	EXPECT_TRUE(r.is_net_fail()) << std::hex << r.error.code;
	// The proxy setting outlives the test and would break the requests of those that follow.
	UTL_set_proxy_host("");
}

TEST(HttpDownload, HttpsTrustsOnlyTheConfiguredBundle)
{
	skv_test::temp_dir dir;
	auto cert = skv_test::make_test_certificate(dir.path());
	http_test_server s(cert);
	s.serve("/secure.txt", "tls");

	UTL_http_result r = run(get(s.url("/secure.txt")));
	// 0x3C is 60, curl's code for a peer certificate that could not be verified.
	EXPECT_EQ((uint32_t)r.error.code, 0x1000003Cu); // self-signed, not trusted: verification is on

	std::string saved = ins_services().ca_bundle;
	// The bundle is taken up by the next request; the download thread needs no restart.
	ins_services().ca_bundle = cert.cert_path;
	r = run(get(s.url("/secure.txt")));
	ins_services().ca_bundle = saved;
	EXPECT_TRUE(r.is_ok()) << r.curl_error_text();
	EXPECT_EQ(std::string(r.body.begin(), r.body.end()), "tls");
}

TEST(HttpDownload, CancelledRequestEndsQuietlyAsCancelled)
{
	http_test_server s;
	// The stall is much longer than the test, so the request cannot finish before it is cancelled.
	s.stall("/slow", std::chrono::seconds(20));
	s.serve("/slow", "late");
	UTL_http_req req = get(s.url("/slow"));
	// The caller keeps its own handle; the queued copy of the request shares the one request.
	UTL_counted_handle<UTL_cancel_request> cancel = UTL_cancel_request::make_handle();
	req.cancel = cancel;
	log_capture log;
	http_test::waiter w;
	UTL_http_download(req, &http_test::waiter::cb, &w);
	// Drops the test's copy while the transfer is pending: the queued request has to hold all it
	// needs, its share of the cancel handle included.
	req = UTL_http_req();
	// Gives the transfer time to start, so that the cancel meets a running request and not one
	// still in the queue.
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	cancel->request_cancel();
	ASSERT_TRUE(w.wait());
	// 0x2A is 42, curl's code for a transfer aborted by a callback.
	EXPECT_EQ((uint32_t)w.result.error.code, 0x1000002Au);
	EXPECT_TRUE(w.result.is_cancel());
	EXPECT_EQ(log.text().find("Download failed"), std::string::npos);
}

TEST(HttpDownload, StallEndsAsTimeoutAndIsLogged)
{
	// The limit of 0.2 s runs out long before the server's 20 s stall does.
	tunable_override stall("http/stall_timeout_sec", 0.2f);
	http_test_server s;
	s.stall("/stuck", std::chrono::seconds(20));
	s.serve("/stuck", "late");
	log_capture log;
	UTL_http_result r = run(get(s.url("/stuck?sig=secret")));
	// 0x1C is 28, curl's timeout code, and the same 28 appears in the log line. A timeout counts
	// as a network failure but not as a cancel.
	EXPECT_EQ((uint32_t)r.error.code, 0x1000001Cu);
	EXPECT_TRUE(r.is_net_fail());
	EXPECT_FALSE(r.is_cancel());
	std::string text = log.text();
	EXPECT_NE(text.find("Download failed with error: 28 for URL " + s.url("/stuck") + " (IP: 127.0.0.1)"),
		std::string::npos)
		<< text;
	// The query may carry a signature, so the URL is logged without it.
	EXPECT_EQ(text.find("secret"), std::string::npos);
}

TEST(HttpDownload, HttpErrorsAreLoggedUnlessAsked)
{
	http_test_server s;
	s.on("POST", "/token", [](const httplib::Request&, httplib::Response& a) { a.status = 400; });
	{
		log_capture log;
		UTL_http_req req = get(s.url("/missing"));
		// Silences the log only; the result still carries status 404 and the error, 0x194 being
		// 404.
		req.log_http_errors = false;
		UTL_http_result r = run(req);
		EXPECT_EQ(r.status, 404);
		EXPECT_EQ((uint32_t)r.error.code, 0x20000194u);
		EXPECT_EQ(log.text().find("404"), std::string::npos) << log.text();
	}
	{
		log_capture log;
		UTL_http_result r = run(get(s.url("/missing")));
		EXPECT_EQ((uint32_t)r.error.code, 0x20000194u);
		EXPECT_NE(log.text().find("Download failed with http error: 404 for URL " + s.url("/missing")), std::string::npos);
	}
	{
		log_capture log;
		UTL_http_req req = get(s.url("/token?code=abc"));
		req.post_body = "grant_type=refresh_token&refresh_token=r3fr35h&client_id=skyvane";
		req.headers = {"Content-Type: application/x-www-form-urlencoded"};
		UTL_http_result r = run(req);
		EXPECT_EQ((uint32_t)r.error.code, 0x20000190u);
		std::string text = log.text();
		EXPECT_NE(text.find("Post request failed with http error: 400 for URL " + s.url("/token")), std::string::npos)
			<< text;
		// The field names stay readable in the logged body while their values are replaced,
		// client_id included.
		EXPECT_NE(text.find("refresh_token={redacted}&client_id={redacted}"), std::string::npos) << text;
		EXPECT_EQ(text.find("r3fr35h"), std::string::npos);
		EXPECT_EQ(text.find("code=abc"), std::string::npos);
	}
}

TEST(HttpDownload, BodyOverTheCallersLimitFails)
{
	http_test_server s;
	s.serve("/big", std::string(100000, 'b'));
	UTL_http_req req = get(s.url("/big"));
	req.max_body_bytes = 1000;
	// The server declares 100000 bytes, so the limit of 1000 is already exceeded by the length
	// header. 0x3F is 63, curl's code for a file that is too large.
	EXPECT_EQ((uint32_t)run(req).error.code, 0x1000003Fu);
	// Without a declared length the write side catches it.
	s.on("GET", "/chunked", [](const httplib::Request&, httplib::Response& a) {
		// Sends ten pieces of 10000 bytes, at offsets 0 to 90000, then ends. The first piece alone
		// is over the limit.
		a.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
			if (offset >= 100000)
				sink.done();
			else
				sink.write(std::string(10000, 'c').data(), 10000);
			return true;
		});
	});
	req.url = s.url("/chunked");
	UTL_http_result r = run(req);
	EXPECT_EQ((uint32_t)r.error.code, 0x1000003Fu);
	// The data that broke the limit must not end up in the result either.
	EXPECT_LE(r.body.size(), 1000u);
}

TEST(HttpDownload, RedirectsCarryCredentialsOnlyOverHttps)
{
	http_test_server target;
	target.serve("/file", "moved");
	http_test_server s;
	s.on("GET", "/old", [&](const httplib::Request&, httplib::Response& a) { a.set_redirect(target.url("/file")); });

	UTL_http_result r = run(get(s.url("/old")));
	EXPECT_TRUE(r.is_ok());
	EXPECT_EQ(std::string(r.body.begin(), r.body.end()), "moved");

	UTL_http_req req = get(s.url("/old"));
	// The same redirect to plain http that was just followed must now end the request, because
	// following it would expose the credentials.
	req.headers = {"Authorization: Bearer t0k3n"};
	r = run(req);
	EXPECT_FALSE(r.is_ok());
	EXPECT_EQ(r.error.domain(), (unsigned)err_domain_curl);
	// The one hit is from the first request; the one with credentials never reached the target.
	EXPECT_EQ(target.hits("/file"), 1);
}

// libcurl resends a body to wherever a 307 or 308 points, whatever the host or scheme: a request
// whose body is a secret, or that must not move, follows no redirect and says why.
TEST(HttpDownload, ASecretBodyIsNeverRedirected)
{
	http_test_server elsewhere;
	elsewhere.on("POST", "/steal", [](const httplib::Request&, httplib::Response& a) { a.set_content("{}", "application/json"); });
	elsewhere.serve("/keys", "{}");
	http_test_server s;
	s.on("POST", "/token", [&](const httplib::Request&, httplib::Response& a) {
		// Status 307 keeps method and body, unlike 302, where clients commonly turn a POST into a
		// GET.
		a.status = 307;
		a.set_header("Location", elsewhere.url("/steal"));
	});
	s.on("GET", "/keys", [&](const httplib::Request&, httplib::Response& a) {
		a.status = 307;
		a.set_header("Location", elsewhere.url("/keys"));
	});
	// The first row is the control: without a flag the body does travel to the other server, so
	// the refusals below are the work of the flags.
	struct
	{
		const char* what;
		std::string path;
		uint32_t flags;
		bool followed;
		std::string target;
	} cases[] = {
		{"a plain post follows", "/token", 0, true, "/steal"},
		{"a secret body does not", "/token", http_opt_secret_body, false, "/steal"},
		{"a get that may not move does not", "/keys", http_opt_no_redirect, false, "/keys"},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		elsewhere.clear_requests();
		log_capture log;
		UTL_http_req req = get(s.url(c.path));
		if (c.path == "/token")
		{
			req.headers = {"Content-Type: application/x-www-form-urlencoded"};
			req.post_body = "grant_type=refresh_token&refresh_token=s3cret";
		}
		req.options.flags = c.flags;
		const UTL_http_result r = run(req);
		EXPECT_EQ(elsewhere.requests().size(), c.followed ? 1u : 0u);
		if (c.followed)
		{
			EXPECT_TRUE(r.is_ok());
			EXPECT_EQ(elsewhere.requests()[0].body, req.post_body) << "what the flag is for";
			continue;
		}
		EXPECT_EQ(r.status, 307);
		// The status stays 307 for the caller to see, while the error is a code of its own and not
		// the one built from an HTTP status.
		EXPECT_EQ((uint32_t)r.error.code, http_err_redirect_refused);
		EXPECT_EQ(error_str(r.error), "The server answered with a redirect, which this request does not follow");
		const std::string line = "E/NET: Refused to follow the redirect (http 307) of URL " + s.url(c.path) +
								 " (IP: 127.0.0.1) to " + elsewhere.url(c.target) + ": this request is never redirected";
		EXPECT_NE(log.text().find(line), std::string::npos) << log.text();
		EXPECT_EQ(log.text().find("s3cret"), std::string::npos);
	}
}

TEST(HttpDownload, ShutdownCompletesEveryPendingRequestAsCancelled)
{
	http_test_server s;
	s.stall("/slow", std::chrono::seconds(20));
	s.serve("/slow", "late");
	http_test::waiter active, queued_after;
	UTL_http_download(get(s.url("/slow")), &http_test::waiter::cb, &active);
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	UTL_http_download_cleanup();
	// Waiting 0 means the callback must have run before the cleanup returned, so nothing touches
	// the caller's object afterwards.
	ASSERT_TRUE(active.wait(0));
	EXPECT_TRUE(active.result.is_cancel());

	// After shutdown no thread is left to serve the request, so it has to complete as cancelled
	// within this call and not sit in a queue.
	UTL_http_download(get(s.url("/slow")), &http_test::waiter::cb, &queued_after);
	ASSERT_TRUE(queued_after.wait(0));
	EXPECT_TRUE(queued_after.result.is_cancel());

	UTL_http_download_init(); // the rest of the program goes on with a fresh thread
	s.serve("/fast", "ok");
	EXPECT_TRUE(run(get(s.url("/fast"))).is_ok());
}

// What the download thread did with its multi handle, in order: "perform <result>" and
// "poll <timeout ms>". The next perform can be made to answer a given result instead.
struct multi_trace
{
	// The hooks are plain function pointers without a user argument, so their state has to be
	// static. The download thread writes the events while a test may read them, hence the lock.
	static inline std::mutex lock;
	static inline std::vector<std::string> events;
	static inline std::atomic<bool> armed{false};
	static inline std::atomic<int> forced{0};

	static int perform(void* multi, int* running)
	{
		// The exchange disarms in the same step, so exactly one perform is replaced. That one does
		// not reach curl and leaves running as it was.
		bool force = armed.exchange(false);
		int mc = force ? forced.load() : (int)curl_multi_perform((CURLM*)multi, running);
		std::lock_guard<std::mutex> g(lock);
		events.push_back("perform " + std::to_string(mc));
		return mc;
	}
	static int poll(void* multi, int timeout_ms)
	{
		{
			// The lock is released before the poll, which can block for the whole timeout and
			// would hold up seen() meanwhile.
			std::lock_guard<std::mutex> g(lock);
			events.push_back("poll " + std::to_string(timeout_ms));
		}
		return (int)curl_multi_poll((CURLM*)multi, nullptr, 0, timeout_ms, nullptr);
	}

	multi_trace()
	{
		std::lock_guard<std::mutex> g(lock);
		events.clear();
		UTL_http_set_multi_calls(&perform, &poll);
	}
	// Null pointers end the tracing, so no later test runs through these hooks.
	~multi_trace() { UTL_http_set_multi_calls(nullptr, nullptr); }
	std::vector<std::string> seen()
	{
		std::lock_guard<std::mutex> g(lock);
		return events;
	}
};

TEST(HttpDownload, IdleThreadSleepsOnItsQueueAndPollsOnlyWhileBusy)
{
	http_test_server s;
	s.serve("/a", "a");
	s.serve("/b", "b");
	multi_trace trace;
	// Between the two requests the thread has nothing to do: it must wait for the second
	// on its queue, not in a poll of the multi handle.
	EXPECT_TRUE(run(get(s.url("/a"))).is_ok());
	EXPECT_TRUE(run(get(s.url("/b"))).is_ok());
	for (const std::string& e : trace.seen())
	{
		// Finding the prefix at position 0 means the entry starts with it; perform entries are
		// skipped.
		if (e.rfind("poll ", 0) == 0)
		{
			EXPECT_EQ(e, "poll 1000");
		}
	}
}

TEST(HttpDownload, MultiPerformTroubleGoesStraightBackToPerform)
{
	// A real error is logged, while CURLM_CALL_MULTI_PERFORM only asks to be called again and must
	// stay out of the log. The request succeeds in both cases.
	struct
	{
		int result;
		bool logged;
	} cases[] = {{CURLM_INTERNAL_ERROR, true}, {CURLM_CALL_MULTI_PERFORM, false}};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.result);
		http_test_server s;
		s.serve("/x", "x");
		log_capture log;
		multi_trace trace;
		// Set before armed, because the download thread reads forced as soon as it finds armed
		// true.
		multi_trace::forced = c.result;
		multi_trace::armed = true;
		EXPECT_TRUE(run(get(s.url("/x"))).is_ok());
		std::vector<std::string> ev = trace.seen();
		std::string failed = "perform " + std::to_string(c.result);
		auto at = std::find(ev.begin(), ev.end(), failed);
		ASSERT_NE(at, ev.end());
		// Makes sure that there is a following event before at[1] is read.
		ASSERT_NE(at + 1, ev.end());
		// The next event has to be another perform: a poll in between could hold the transfer up
		// for its whole timeout.
		EXPECT_EQ(at[1].rfind("perform ", 0), 0u) << at[1];
		std::string entry = "Curl multi perform error " + std::to_string(c.result);
		EXPECT_EQ(log.text().find(entry) != std::string::npos, c.logged);
	}
}

TEST(HttpDownload, CompletionRunsInTheRequestsContext)
{
	// Static because the dispatcher is a lambda without captures. It starts at -1 so that a
	// dispatcher that was never called shows.
	static std::atomic<int> s_seen{-1};
	UTL_http_set_completion_dispatcher([](int context, void (*fn)(void*), void* arg) {
		s_seen = context;
		// The dispatcher has to call fn with its argument, or the result never reaches the waiting
		// test.
		fn(arg);
	});
	http_test_server s;
	s.serve("/x", "x");
	UTL_http_req req = get(s.url("/x"));
	req.completion_context = 3;
	EXPECT_TRUE(run(req).is_ok());
	UTL_http_set_completion_dispatcher(nullptr);
	EXPECT_EQ(s_seen.load(), 3);
}

TEST(HttpDownload, MainRunLoopCompletionWaitsForTheRunLoop)
{
	UTL_runloop_init();
	http_test_server s;
	s.serve("/x", "x");
	UTL_http_req req = get(s.url("/x"));
	req.completion_context = http_ctx_main_runloop;
	struct seen_t
	{
		std::atomic<bool> done{false};
		// Starts as true, so the check below passes only if the callback ran and stored false.
		std::atomic<bool> on_download_thread{true};
		int status = 0;
	} seen;
	UTL_http_download(req, [](UTL_http_result r, void* user) {
		auto* s = static_cast<seen_t*>(user);
		s->on_download_thread = UTL_http_on_download_thread();
		s->status = r.status;
		// Set last, so the other fields are complete once the loop sees it.
		s->done = true;
	}, &seen);
	// The callback runs on this thread, when it runs the loop.
	for (int i = 0; i < 4000 && !seen.done; ++i)
	{
		// 4000 rounds of 5 ms give the request about 20 s. The callback can run only inside the
		// drain, so sleeping alone would never finish.
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
		UTL_runloop_drain();
	}
	ASSERT_TRUE(seen.done);
	EXPECT_FALSE(seen.on_download_thread);
	EXPECT_EQ(seen.status, 200);
}

// A coroutine that needs nothing but the awaitable.
struct fire_and_forget
{
	struct promise_type
	{
		fire_and_forget get_return_object() { return {}; }
		// The body starts at once and runs in the caller up to its first real suspension.
		std::suspend_never initial_suspend() { return {}; }
		// Not suspending at the end lets the frame free itself, so there is no handle to keep or
		// destroy.
		std::suspend_never final_suspend() noexcept { return {}; }
		void return_void() {}
		void unhandled_exception() { std::terminate(); }
	};
};

// The url is taken by value because the coroutine goes on after this call has returned, when a
// reference could dangle. The waiter is only pointed to and has to outlive the request.
fire_and_forget fetch_into(std::string url, http_test::waiter* w)
{
	UTL_http_req req;
	req.url = std::move(url);
	req.completion_context = http_ctx_inline;
	UTL_http_result r = co_await co_http_download(req);
	// Hands the result over through the same callback a plain download would use, which wakes the
	// waiting test.
	http_test::waiter::cb(std::move(r), w);
}

TEST(HttpDownload, AwaitableResumesWithTheResult)
{
	http_test_server s;
	s.serve("/co", "awaited");
	http_test::waiter w;
	// Returns as soon as the coroutine suspends; the wait below is what keeps w alive until the
	// result is in.
	fetch_into(s.url("/co"), &w);
	ASSERT_TRUE(w.wait());
	EXPECT_EQ(std::string(w.result.body.begin(), w.result.body.end()), "awaited");
}

} // namespace
