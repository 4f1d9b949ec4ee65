#pragma once
// The vocabulary of every HTTP transfer: requests, their shared progress, results,
// error classes, URL encoding, log redaction and the process proxy host.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "core/files/err_code.h"
#include "core/thread/UTL_continuation.h"

namespace Json {
class Value;
}

// Flags of http_req_opts.
enum : uint32_t
{
	http_opt_verbose = 1u << 0,	 // libcurl's verbose trace, to the verbose stream when given
	http_opt_no_proxy = 1u << 1,	 // never use a proxy for this request, not even one from the environment
	http_opt_forbid_reuse = 1u << 2, // close the connection after this request
	// A redirect is not followed: the request ends with http_err_redirect_refused and nothing goes
	// to the place the redirect names.
	http_opt_no_redirect = 1u << 3,
	// The body carries credentials (a code, a verifier, a refresh token): it counts as credentials
	// like an Authorization header, and is never redirected, since libcurl sends a body on to
	// whatever host a 307 or 308 names.
	http_opt_secret_body = 1u << 4,
};

struct http_req_opts
{
	uint32_t flags = 0;
	FILE* verbose_stream = nullptr; // not owned
};

// Progress of one transfer, written by the download thread and read by its owner without
// a lock (single floats and 64-bit counters; a watcher may see a slightly stale value).
struct UTL_http_progress
{
	std::atomic<float> rate{0.0f};		// bytes per second since the start
	std::atomic<float> percent{-1.0f};	// -1 until a total is known
	std::atomic<uint64_t> total{0};		// announced body size, 0 while unknown
	std::atomic<uint64_t> received{0};	// body bytes so far
	std::atomic<int64_t> start_time{0};	// wall-clock microseconds
	std::atomic<int64_t> last_progress_time{0};
	std::atomic<int64_t> finish_time{0};

	void start();
	void update_via_write(uint64_t received_now);
	// True when nothing new arrived for more than stall_limit_usec: the caller aborts.
	bool update_via_progress(uint64_t received_now, uint64_t total_now, int64_t stall_limit_usec);
	void finish();

	float get_progress_percent() const { return percent.load(); }
	float get_dl_rate_now() const { return rate.load(); }
	float get_dl_rate_final() const { return rate.load(); }

	// Clock of the progress times; tests swap it for a fake.
	static int64_t (*s_now_usec)();
	static int64_t default_now_usec();

private:
	void record(uint64_t received_now, int64_t now);
};
using UTL_http_progress_handle = std::shared_ptr<UTL_http_progress>;

// Where a completion callback runs: 0 inline on the download thread, 1..4 a worker-pool
// priority, 5 the main-thread run loop.
enum : int
{
	http_ctx_inline = 0,
	http_ctx_main_runloop = 5,
};

struct UTL_http_req
{
	std::string url;
	std::vector<std::string> headers; // complete header lines
	std::string post_body;			  // non-empty makes the request a POST
	std::string user_agent;			  // empty: the installer's default agent
	http_req_opts options;
	// The caller's cancel request, shared: once it is set the transfer stops at its next
	// progress report. May be absent.
	UTL_counted_handle<UTL_cancel_request> cancel;
	UTL_http_progress_handle progress; // may be absent; the download thread then makes one
	int32_t timeout_ms = 0;			  // whole transfer; 0 = no limit
	bool log_http_errors = true;	  // log a non-200 answer
	int completion_context = http_ctx_main_runloop;
	// Largest body accepted; a larger one fails with 0x1000003F. 0 = no limit.
	uint64_t max_body_bytes = 0;
};

struct UTL_http_result
{
	err_code_t error;
	int32_t status = 0;
	std::string server_address; // numeric IP of the server that answered
	std::vector<std::string> headers; // as received, line ends included
	std::vector<uint8_t> body;
	std::vector<char> curl_error = std::vector<char>(256, 0);
	float rate = 0.0f;

	UTL_http_result() = default;
	UTL_http_result(UTL_http_result&&) = default;
	UTL_http_result& operator=(UTL_http_result&&) = default;
	UTL_http_result(const UTL_http_result&) = default;
	UTL_http_result& operator=(const UTL_http_result&) = default;

	bool is_ok() const { return status == 200; }
	bool is_net_fail() const;
	bool is_cancel() const;
	std::string curl_error_text() const;
};

// libcurl results and HTTP statuses as error values.
constexpr uint32_t http_curl_err(uint32_t curl_code) { return 0x10000000u | (curl_code & 0x0FFFFFFFu); }
constexpr uint32_t http_status_err(uint32_t status) { return 0x20000000u | (status & 0x0FFFFFFFu); }
constexpr uint32_t http_err_cancelled = 0x1000002Au;
constexpr uint32_t http_err_timed_out = 0x1000001Cu;
constexpr uint32_t http_err_too_large = 0x1000003Fu;
// A request that may not be redirected was answered with a redirect (own domain, 20036).
constexpr uint32_t http_err_redirect_refused = (7u << 28) | 20036u;

// The network failed, not the file: timeouts, partial or empty replies, name and
// connection failures, send and receive errors, and an unreachable authorisation server.
bool UTL_http_is_error_bad_net(const err_code_t& e);
// HTTP 500, 502, 503 and 504: try again later.
bool UTL_http_is_retryable_error(const err_code_t& e);

void UTL_http_init();
bool UTL_http_is_inited();

void UTL_set_proxy_host(const std::string& host);
void UTL_get_proxy_host(std::string& out);

// Every space becomes %20; nothing else changes.
void UTL_http_encode_url(std::string& url);
// RFC 3986 unreserved characters stay, every other byte becomes %XX.
std::string UTL_http_encode_parameter(const std::string& s);
// A relative path encoded segment by segment; "/" separators stay.
std::string UTL_http_encode_path(std::string_view relative);

// A body fit for the log. Of a form (a=1&b=2) or a strict JSON text every key stays and every
// value becomes "{redacted}" except the short values (k_http_log_value_max bytes at most) of the
// allowed keys: a scalar, or the scalars of an array; an object under an allowed key is masked
// like any other. Every occurrence of a secret (as given, or percent-encoded in any way) in what
// stays becomes "{redacted}": a reply may echo the request's code, verifier or tokens anywhere.
// Text that is neither form nor JSON (and JSON with comments or text after it) becomes
// "{redacted}" whole.
constexpr size_t k_http_log_value_max = 200;
std::string UTL_http_log_body(std::string_view text, std::initializer_list<std::string_view> allowed,
	std::initializer_list<std::string_view> secrets = {});
// Strict JSON (RFC 8259: no comments, nothing after the value, an object or array at the root,
// no key twice).
bool UTL_http_parse_strict_json(std::string_view text, Json::Value& out);
// A request body fit for the log: only grant_type, redirect_uri and scope show their values.
// Every other value is hidden, not only those of known secret keys: a key nobody listed
// (a code, a verifier, a new kind of token) must never reach the log either.
std::string redact_sensitive_data(std::string_view text);
// A URL fit for the log: no query, no fragment, no user information.
std::string UTL_http_log_url(std::string_view url);
// A received header line fit for the log (cookies and signed locations hidden).
std::string UTL_http_log_header(std::string_view line);
// " (IP: a.b.c.d)" or nothing.
std::string UTL_http_ip_suffix(const std::string& address);

// Receives the body of a failed response.
class UTL_http_error_dump
{
public:
	virtual ~UTL_http_error_dump() = default;
	virtual void dump(const std::vector<uint8_t>& body) = 0;
};

class UTL_http_error_file_dump : public UTL_http_error_dump
{
public:
	explicit UTL_http_error_file_dump(const std::string& path) : m_path(path) {}
	void dump(const std::vector<uint8_t>& body) override;

private:
	std::string m_path;
};

// Delays and limits of the HTTP layer, from the tunables "http/stall_timeout_sec" (30),
// "http/connect_timeout_sec" (60) and "http/body_reserve_cap_mb" (64).
int64_t UTL_http_stall_limit_usec();
long UTL_http_connect_timeout_ms();
uint64_t UTL_http_body_reserve_cap();
