/*
 * Supplies what HTTP transfers share: progress figures with stall detection, error classes, the
 * process-wide proxy host, percent-encoding, log masking and tunable limits. A transfer calls
 * start() on its progress, then the two update methods as bytes arrive, then finish(); the fields
 * are atomics, so an owner can read them meanwhile. For the log, UTL_http_log_body() treats a body
 * as JSON or as a form by its first visible character, and both ways hide values unless their key
 * is allowed, then strip the given secrets from what stays. URLs and header lines have maskers of
 * their own.
 */
#include "core/installer/http_req.h"

#include <json/json.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "core/algo/json_utils.h"
#include "core/files/FILE_ops.h"
#include "core/thread/UTL_message.h"
#include "core/types/UTL_stat.h"
#include "core/types/hl_string.h"
#include "core/types/log.h"

// ---------------------------------------------------------------------------------------
// Progress

int64_t UTL_http_progress::default_now_usec()
{
	using namespace std::chrono;
	return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// A plain pointer without synchronisation, so swap it while no transfer is running.
int64_t (*UTL_http_progress::s_now_usec)() = &UTL_http_progress::default_now_usec;

void UTL_http_progress::start()
{
	int64_t now = s_now_usec();
	start_time = now;
	// Starts the stall clock too: left at 0, the first report without data would look like a stall
	// of many years.
	last_progress_time = now;
}

void UTL_http_progress::record(uint64_t received_now, int64_t now)
{
	received = received_now;
	last_progress_time = now;
	int64_t elapsed = now - start_time.load();
	// Guards against a division by zero and against a wall clock that was set back; the previous
	// rate then stays. For example 5,000,000 bytes after 2,000,000 microseconds give 2,500,000
	// bytes per second.
	if (elapsed > 0)
		rate = (float)((double)received_now / ((double)elapsed / 1000000.0));
	uint64_t t = total.load();
	if (t != 0)
		percent = (float)((double)received_now * 100.0 / (double)t);
}

void UTL_http_progress::update_via_write(uint64_t received_now)
{
	// Both update methods report the same byte count, so whichever sees it first records it. A
	// repeated or smaller count must not refresh last_progress_time, or a stall would go
	// unnoticed.
	if (received_now > received.load())
		record(received_now, s_now_usec());
}

bool UTL_http_progress::update_via_progress(uint64_t received_now, uint64_t total_now, int64_t stall_limit_usec)
{
	// The total can only grow, so a later report of 0 does not wipe out a known size.
	if (total_now > total.load())
		total = total_now;
	int64_t now = s_now_usec();
	if (received_now > received.load())
	{
		record(received_now, now);
		return false;
	}
	// With a limit of 30,000,000, a pause of exactly 30 seconds still passes and one microsecond
	// more returns true.
	return now - last_progress_time.load() > stall_limit_usec;
}

void UTL_http_progress::finish()
{
	int64_t now = s_now_usec();
	finish_time = now;
	int64_t elapsed = now - start_time.load();
	// Recomputed over the whole duration, so idle time after the last byte lowers the final rate;
	// 0 when no time has passed.
	rate = elapsed > 0 ? (float)((double)received.load() / ((double)elapsed / 1000000.0)) : 0.0f;
}

// ---------------------------------------------------------------------------------------
// Results and error classes

bool UTL_http_is_error_bad_net(const err_code_t& e)
{
	// The labels starting with 0x1 are http_curl_err() values: libcurl's code 28 becomes
	// 0x1000001C. The cast keeps 0x80000007, which has the top bit set, an unsigned comparison.
	switch ((uint32_t)e.code)
	{
	case 0x1000001C: // timed out
	case 0x10000012: // partial file
	case 0x10000034: // empty reply
	case 0x10000005: // proxy name not resolved
	case 0x10000006: // host name not resolved
	case 0x10000007: // connection failed
	case 0x10000037: // send failed
	case 0x10000038: // receive failed
	case 0x80000007: // the authentication server could not be reached
		return true;
	default:
		return false;
	}
}

bool UTL_http_is_retryable_error(const err_code_t& e)
{
	// These are http_status_err() values: 503 is 0x1F7 and becomes 0x200001F7.
	switch ((uint32_t)e.code)
	{
	case 0x200001F4: // 500
	case 0x200001F6: // 502
	case 0x200001F7: // 503
	case 0x200001F8: // 504
		return true;
	default:
		return false;
	}
}

bool UTL_http_result::is_net_fail() const { return UTL_http_is_error_bad_net(error); }
bool UTL_http_result::is_cancel() const { return (uint32_t)error.code == http_err_cancelled; }

std::string UTL_http_result::curl_error_text() const
{
	size_t n = 0;
	// Stops at the first zero byte or at the end of the buffer, so a buffer without a terminator
	// is not read past its end.
	while (n < curl_error.size() && curl_error[n])
		++n;
	return std::string(curl_error.data(), n);
}

// ---------------------------------------------------------------------------------------
// Process state

namespace {
std::atomic<bool> s_inited{false};
std::mutex s_proxy_lock;
std::string s_proxy_host;
} // namespace

void UTL_http_init()
{
	// Set before the notification, so that a receiver asking UTL_http_is_inited() gets true.
	s_inited = true;
	// Tells whoever waited for networking that it is up.
	UTL_notifiable::SendNotification(0, 2, nullptr);
}
bool UTL_http_is_inited() { return s_inited; }

void UTL_set_proxy_host(const std::string& host)
{
	std::lock_guard<std::mutex> g(s_proxy_lock);
	s_proxy_host = host;
}

void UTL_get_proxy_host(std::string& out)
{
	std::lock_guard<std::mutex> g(s_proxy_lock);
	// Copied under the lock; handing out a reference would let a reader meet a string that is
	// being replaced.
	out = s_proxy_host;
}

// ---------------------------------------------------------------------------------------
// Encoding

void UTL_http_encode_url(std::string& url)
{
	std::string out;
	out.reserve(url.size());
	for (char c : url)
	{
		// Existing escapes are left alone, so an encoded URL is not encoded twice: "a b%20c"
		// becomes "a%20b%20c".
		if (c == ' ')
			out += "%20";
		else
			out += c;
	}
	url.swap(out);
}

static bool is_unreserved(unsigned char c)
{
	return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
		   c == '_' || c == '~';
}

static void encode_bytes(std::string& out, std::string_view s)
{
	static const char hex[] = "0123456789ABCDEF";
	// The bytes must be unsigned: a negative char would index in front of the hex table. Byte 0xE9
	// splits into 14 and 9 and becomes "%E9".
	for (unsigned char c : s)
	{
		if (is_unreserved(c))
			out += (char)c;
		else
		{
			out += '%';
			out += hex[c >> 4];
			out += hex[c & 15];
		}
	}
}

std::string UTL_http_encode_parameter(const std::string& s)
{
	std::string out;
	out.reserve(s.size() * 3);
	encode_bytes(out, s);
	return out;
}

std::string UTL_http_encode_path(std::string_view relative)
{
	std::string out;
	out.reserve(relative.size() * 3);
	size_t start = 0;
	while (true)
	{
		// Each turn encodes the text up to the next slash, so "a b/c" becomes "a%20b/c". Empty
		// segments are kept, and with them doubled or trailing slashes.
		size_t slash = relative.find('/', start);
		encode_bytes(out, relative.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
		if (slash == std::string_view::npos)
			break;
		out += '/';
		start = slash + 1;
	}
	return out;
}

// ---------------------------------------------------------------------------------------
// Redaction

static const char k_redacted[] = "{redacted}";

namespace {

// What a body may show: the values of these keys, without any of these texts.
struct log_filter
{
	// Both lists merely refer to arrays owned by the caller, so a filter must not outlive the call
	// it was made for.
	std::initializer_list<std::string_view> allowed;
	std::initializer_list<std::string_view> secrets;
};

bool allowed_key(std::string_view key, const log_filter& f)
{
	// Compared exactly as written: "Scope" does not match "scope" and stays hidden.
	for (std::string_view a : f.allowed)
		if (key == a)
			return true;
	return false;
}

// One pass that builds the result beside the text: replacing in place would move the rest of the
// text at every match, and a key of a reply may echo a secret many thousand times.
void replace_all(std::string& text, std::string_view what)
{
	// An empty text would match everywhere without moving copied forward, and the loop below would
	// not end.
	if (what.empty())
		return;
	size_t at = text.find(what);
	if (at == std::string::npos)
		return;
	std::string out;
	out.reserve(text.size());
	size_t copied = 0;
	for (; at != std::string::npos; at = text.find(what, copied))
	{
		out.append(text, copied, at - copied);
		out += k_redacted;
		copied = at + what.size();
	}
	out.append(text, copied, std::string::npos);
	text = std::move(out);
}

// Replaces what in text read with its percent-escapes decoded, whatever their case and whichever
// characters were escaped: a peer may echo a secret encoded otherwise than we sent it.
void replace_all_decoded(std::string& text, std::string_view what)
{
	// Without a percent sign the decoded text equals the original, which replace_all() has already
	// handled.
	if (what.empty() || text.find('%') == std::string::npos)
		return;
	std::string decoded;
	std::vector<size_t> starts; // where each decoded byte begins in text, and the end
	decoded.reserve(text.size());
	starts.reserve(text.size() + 1);
	for (size_t i = 0; i < text.size();)
	{
		starts.push_back(i);
		// An escape needs two more characters, and both must be hex digits. Otherwise the "%"
		// counts as an ordinary byte and the scan moves on by one.
		const int high = text[i] == '%' && i + 2 < text.size() ? hex_digit_value(text[i + 1]) : -1;
		const int low = high >= 0 ? hex_digit_value(text[i + 2]) : -1;
		if (low >= 0)
		{
			decoded += char(high * 16 + low);
			i += 3;
		}
		else
			decoded += text[i++];
	}
	// The extra entry gives a match that reaches the end of the text an end position.
	starts.push_back(text.size());

	std::string out;
	size_t copied = 0;
	bool found = false;
	for (size_t at = decoded.find(what); at != std::string::npos; at = decoded.find(what, at + what.size()))
	{
		out.append(text, copied, starts[at] - copied);
		out += k_redacted;
		// Maps the end of the match back to the original. For "x%41B" the decoded text is "xAB"
		// and starts is 0, 1, 4, 5; "AB" matches at 1, so bytes 1 to 4 go and "x{redacted}"
		// remains.
		copied = starts[at + what.size()];
		found = true;
	}
	if (!found)
		return;
	out.append(text, copied, std::string::npos);
	text = std::move(out);
}

// Every occurrence of a secret, as sent or percent-encoded in any way, becomes "{redacted}".
std::string without_secrets(std::string_view text, const log_filter& f)
{
	std::string out(text);
	for (std::string_view secret : f.secrets)
	{
		replace_all(out, secret);
		replace_all_decoded(out, secret);
	}
	return out;
}

// A form key as a program writes one; anything else may be part of a value.
bool plain_form_key(std::string_view key)
{
	if (key.empty())
		return false;
	for (char c : key)
		if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
				c == '.' || c == '~' || c == '%' || c == '+' || c == '[' || c == ']'))
			return false;
	return true;
}

// Masks piece by piece between the "&" signs. With only "scope" allowed, "scope=read&code=abc"
// becomes "scope=read&code={redacted}".
std::string mask_form(std::string_view text, const log_filter& f)
{
	std::string out;
	size_t start = 0;
	for (;;)
	{
		const size_t amp = text.find('&', start);
		const std::string_view piece = text.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
		const size_t eq = piece.find('=');
		// A piece without "=" or with an odd key may be the tail of a value that held a raw "&",
		// so it is hidden whole.
		if (eq == std::string_view::npos || !plain_form_key(piece.substr(0, eq)))
			out += k_redacted;
		else
		{
			const std::string_view value = piece.substr(eq + 1);
			out += without_secrets(piece.substr(0, eq + 1), f);
			// A value of 200 bytes still shows; a longer one is hidden entirely, not shortened.
			if (allowed_key(piece.substr(0, eq), f) && value.size() <= k_http_log_value_max)
				out += without_secrets(value, f);
			else
				out += k_redacted;
		}
		// The check comes after the piece is written, so the empty piece behind a trailing "&"
		// also yields a marker.
		if (amp == std::string_view::npos)
			return out;
		out += '&';
		start = amp + 1;
	}
}

// Keys stay (without secrets); a scalar shows only when it is short and directly under an allowed
// key, or in an array there: an allowed key may still hold an object of anything.
void mask_json(Json::Value& v, const log_filter& f, bool allowed)
{
	if (v.isObject())
	{
		// Built anew because masking can change the names themselves; of two names that mask to
		// the same text, the later member remains.
		Json::Value out(Json::objectValue);
		for (const std::string& name : v.getMemberNames())
		{
			Json::Value& member = v[name];
			// Permission comes from the member's own name and is not inherited: with "scope"
			// allowed, {"scope":{"x":1}} becomes {"scope":{"x":"{redacted}"}}.
			mask_json(member, f, allowed_key(name, f));
			out[without_secrets(name, f)] = std::move(member);
		}
		v = std::move(out);
	}
	else if (v.isArray())
	{
		// Items have no name, so they take over the permission of the key that holds the array.
		for (Json::Value& item : v)
			mask_json(item, f, allowed);
	}
	else if (!allowed || (v.isString() && v.asString().size() > k_http_log_value_max))
		v = k_redacted;
	else if (v.isString())
		v = without_secrets(v.asString(), f);
}

// Comments are never written: a comment may hold anything.
std::string json_without_comments(const Json::Value& v)
{
	Json::StreamWriterBuilder w;
	// No indentation puts the whole text on one line of the log.
	w["indentation"] = "";
	w["commentStyle"] = "None";
	return Json::writeString(w, v);
}

} // namespace

bool UTL_http_parse_strict_json(std::string_view text, Json::Value& out)
{
	return parse_json_text(text, out, json_syntax::strict);
}

std::string UTL_http_log_body(std::string_view text, std::initializer_list<std::string_view> allowed,
	std::initializer_list<std::string_view> secrets)
{
	// Answered here because mask_form() would turn an empty body into a marker, as if something
	// had been hidden.
	if (text.empty())
		return std::string();
	const log_filter f{allowed, secrets};
	const size_t first = text.find_first_not_of(" \t\r\n");
	// No form is lost by this choice, since plain_form_key() refuses braces and a bracketed text
	// that fails to parse is hidden whole. Text of nothing but blanks goes to mask_form() and
	// comes out as a marker.
	if (first != std::string_view::npos && (text[first] == '{' || text[first] == '['))
	{
		Json::Value root;
		if (!UTL_http_parse_strict_json(text, root))
			return k_redacted; // not strict JSON: no telling keys from values
		// Starts as not allowed, so scalars lying directly in a root array are hidden.
		mask_json(root, f, false);
		return json_without_comments(root);
	}
	return mask_form(text, f);
}

std::string redact_sensitive_data(std::string_view text)
{
	return UTL_http_log_body(text, {"grant_type", "redirect_uri", "scope"});
}

std::string UTL_http_log_url(std::string_view url)
{
	size_t cut = url.find_first_of("?#");
	std::string s(url.substr(0, cut));
	size_t scheme = s.find("://");
	size_t host = scheme == std::string::npos ? 0 : scheme + 3;
	size_t host_end = s.find('/', host);
	size_t at = s.rfind('@', host_end == std::string::npos ? std::string::npos : host_end);
	if (at != std::string::npos && at >= host && (host_end == std::string::npos || at < host_end))
		s.erase(host, at + 1 - host);
	return s;
}

static bool starts_with_nocase(std::string_view s, std::string_view prefix)
{
	if (s.size() < prefix.size())
		return false;
	for (size_t i = 0; i < prefix.size(); ++i)
	{
		char a = s[i], b = prefix[i];
		// Only s is lowered, so the prefix has to be given in lower case.
		if (a >= 'A' && a <= 'Z')
			a += 'a' - 'A';
		if (a != b)
			return false;
	}
	return true;
}

std::string UTL_http_log_header(std::string_view line)
{
	// The line end is set aside and put back afterwards, so a masked line ends just as it was
	// received.
	size_t eol = line.find_first_of("\r\n");
	std::string_view ending = eol == std::string_view::npos ? std::string_view() : line.substr(eol);
	std::string_view content = line.substr(0, eol);
	if (starts_with_nocase(content, "set-cookie:") || starts_with_nocase(content, "authorization:") ||
		starts_with_nocase(content, "proxy-authorization:"))
		return std::string(content.substr(0, content.find(':') + 1)) + " " + k_redacted + std::string(ending);
	if (starts_with_nocase(content, "location:"))
	{
		std::string_view v = content.substr(9);
		size_t p = v.find_first_not_of(" \t");
		v = p == std::string_view::npos ? std::string_view() : v.substr(p);
		return "Location: " + UTL_http_log_url(v) + std::string(ending);
	}
	return std::string(line);
}

std::string UTL_http_ip_suffix(const std::string& address)
{
	return address.empty() ? std::string() : " (IP: " + address + ")";
}

// ---------------------------------------------------------------------------------------
// Error dump

void UTL_http_error_file_dump::dump(const std::vector<uint8_t>& body)
{
	// A failed save is logged and goes no further, as dump() has no way to return an error.
	err_code_t e = FILE_buffer_to_disk_uncached(m_path, body, nullptr, nullptr);
	if (e.code == err_code_ok.code)
		skyvane_log_write(LOG_ERROR, "HTTP", "Full response saved to: %s", m_path.c_str());
	else
		skyvane_log_write(LOG_WARN, "HTTP", "Cannot save full response to %s: %s", m_path.c_str(), error_str(e).c_str());
}

// ---------------------------------------------------------------------------------------
// Tunables

static UTL_stat s_stall_timeout("http/stall_timeout_sec", UTL_stat_tunable, 30.0f);
static UTL_stat s_connect_timeout("http/connect_timeout_sec", UTL_stat_tunable, 60.0f);
static UTL_stat s_reserve_cap("http/body_reserve_cap_mb", UTL_stat_tunable, 64.0f);

// The tunables are read at every call, so a changed value counts from the next call on. The
// product is formed in double because float holds whole numbers exactly only up to 16,777,216,
// while 30 seconds already make 30,000,000 microseconds.
int64_t UTL_http_stall_limit_usec() { return (int64_t)((double)s_stall_timeout.m_value * 1000000.0); }
long UTL_http_connect_timeout_ms() { return (long)((double)s_connect_timeout.m_value * 1000.0); }
uint64_t UTL_http_body_reserve_cap() { return (uint64_t)((double)s_reserve_cap.m_value * 1048576.0); }
