/*
 * Runs HTTP transfers on one background thread and returns each result through a callback.
 * UTL_http_download puts a record in a locked queue; curl_worker_thread turns it into a libcurl
 * handle, drives the active handles together and passes finished ones to complete_transfer, which
 * settles the error code. Each record ends in deliver, which frees it and sends the result to the
 * context the request chose. Requests are accepted between UTL_http_download_init and
 * UTL_http_download_cleanup; one made outside that span is cancelled at once.
 */
#include "core/installer/http_download.h"

#include <curl/curl.h>
#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "core/types/program_info.h"
#include "core/types/sysinfo.h"
#include "core/installer/stg.h"
#include "core/installer/service_config.h"
#include "core/types/UTL_thread.h"
#include "core/types/log.h"

namespace {

// One queued or running transfer.
struct req_cb_t
{
	UTL_http_req req;
	UTL_http_callback cb = nullptr;
	void* user = nullptr;
	UTL_http_result result;
	curl_slist* headers = nullptr;
	// Set by write_cb so that complete_transfer can tell a body over the limit from other write
	// errors.
	bool too_large = false;
};

// The lock guards queue, open and halt. The multi handle is created before the thread starts and
// freed after it is joined, so the worker uses it without the lock.
struct download_state
{
	std::mutex lock;
	UTL_semaphore* count = nullptr; // one unit per queued entry
	std::deque<req_cb_t*> queue;     // a null entry stops the thread
	bool open = false;               // accepting requests
	bool halt = false;
	CURLM* multi = nullptr;
	unsigned long thread = 0;
	std::atomic<unsigned long> thread_id{0};
};

download_state s_dl;

int libcurl_perform(void* multi, int* running) { return (int)curl_multi_perform((CURLM*)multi, running); }
int libcurl_poll(void* multi, int timeout_ms)
{
	return (int)curl_multi_poll((CURLM*)multi, nullptr, 0, timeout_ms, nullptr);
}
std::atomic<UTL_http_perform_fn> s_perform{&libcurl_perform};
std::atomic<UTL_http_poll_fn> s_poll{&libcurl_poll};

// Context 0 runs on the download thread, 1..4 on the pool, 5 on the main-thread run loop.
void continuation_dispatcher(int context, void (*fn)(void*), void* arg)
{
	// The mask keeps the low three bits: 5 stays 5, while 8 would become 0.
	UTL_run_continuation((execution_context)(context & 7), [fn, arg] { fn(arg); });
}
std::atomic<UTL_http_dispatcher> s_dispatcher{&continuation_dispatcher};

// Carries just what the callback needs, so the request record can be freed before the callback
// runs, perhaps on another thread.
struct delivery
{
	UTL_http_callback cb;
	void* user;
	UTL_http_result result;
};

void run_delivery(void* p)
{
	delivery* d = static_cast<delivery*>(p);
	d->cb(std::move(d->result), d->user);
	delete d;
}

// Hands the result to the callback in the request's context and frees the record.
void deliver(req_cb_t* r)
{
	auto* d = new delivery{r->cb, r->user, std::move(r->result)};
	int context = r->req.completion_context;
	if (r->headers)
		curl_slist_free_all(r->headers);
	delete r;
	s_dispatcher.load()(context, &run_delivery, d);
}

void deliver_cancelled(req_cb_t* r)
{
	r->result.error = err_code_t::from_code(http_err_cancelled);
	deliver(r);
}

// Collects the body and refuses a chunk that would pass the limit: with a limit of 1000 and 900
// bytes held, a chunk of 200 is dropped whole. Returning 0 for it makes libcurl end the transfer
// with a write error. A limit of 0 means none.
size_t write_cb(char* data, size_t size, size_t count, void* user)
{
	req_cb_t* r = static_cast<req_cb_t*>(user);
	size_t n = size * count;
	std::vector<uint8_t>& body = r->result.body;
	if (r->req.max_body_bytes && body.size() + n > r->req.max_body_bytes)
	{
		r->too_large = true;
		return 0;
	}
	body.insert(body.end(), data, data + n);
	r->req.progress->update_via_write(body.size());
	return n;
}

size_t header_cb(char* data, size_t size, size_t count, void* user)
{
	req_cb_t* r = static_cast<req_cb_t*>(user);
	r->result.headers.emplace_back(data, size * count);
	return size * count;
}

// A non-zero return makes libcurl abort with CURLE_ABORTED_BY_CALLBACK. Cancelling and stalling
// both end this way; complete_transfer separates them by asking the cancel object again.
int progress_cb(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t)
{
	req_cb_t* r = static_cast<req_cb_t*>(user);
	if (r->req.cancel && r->req.cancel->is_cancelled())
		return 1;
	if (r->req.progress->update_via_progress((uint64_t)std::max<curl_off_t>(dlnow, 0),
			(uint64_t)std::max<curl_off_t>(dltotal, 0), UTL_http_stall_limit_usec()))
		return 1;
	// Reserve for the announced size so a large body is not copied while it grows, but
	// never more than the caller accepts or the reserve cap.
	if (dltotal > 0)
	{
		// With 10000 bytes announced, a cap of 4000 and a caller's limit of 3000, room for 3000 is
		// reserved. A body larger than the cap still arrives and grows the vector as usual.
		uint64_t want = std::min<uint64_t>((uint64_t)dltotal, UTL_http_body_reserve_cap());
		if (r->req.max_body_bytes)
			want = std::min<uint64_t>(want, r->req.max_body_bytes);
		if (r->result.body.capacity() < want)
			r->result.body.reserve(want);
	}
	return 0;
}

// libcurl's verbose trace, with the values of (Proxy-)Authorization headers masked: the trace
// may end up in a report the user sends to somebody.
int masked_trace_cb(CURL*, curl_infotype type, char* data, size_t size, void* stream)
{
	FILE* out = static_cast<FILE*>(stream);
	const char* prefix = nullptr;
	switch (type)
	{
	case CURLINFO_TEXT: prefix = "* "; break;
	case CURLINFO_HEADER_IN: prefix = "< "; break;
	case CURLINFO_HEADER_OUT: prefix = "> "; break;
	default: return 0; // bodies and TLS records stay out of the trace
	}
	std::string text(data, size);
	std::string result;
	size_t pos = 0;
	while (pos < text.size())
	{
		size_t end = text.find('\n', pos);
		end = end == std::string::npos ? text.size() : end + 1;
		std::string line = text.substr(pos, end - pos);
		pos = end;
		for (const char* name : {"authorization:", "proxy-authorization:"})
		{
			const size_t n = strlen(name);
			if (line.size() >= n && strncasecmp(line.c_str(), name, n) == 0)
			{
				// Keeps the line's ending: "Authorization: Bearer x" becomes "Authorization:
				// *****" with the same line end, and a line without one gets a newline.
				const bool crlf = line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0;
				line = line.substr(0, n) + " *****" + (crlf ? "\r\n" : "\n");
			}
		}
		result += prefix;
		result += line;
	}
	fwrite(result.data(), 1, result.size(), out);
	return 0;
}

bool has_credentials(const UTL_http_req& req)
{
	if (req.options.flags & http_opt_secret_body)
		return true;
	for (const std::string& h : req.headers)
	{
		if (h.size() >= 14 && strncasecmp(h.c_str(), "authorization:", 14) == 0)
			return true;
	}
	return false;
}

bool never_redirected(const UTL_http_req& req)
{
	return (req.options.flags & (http_opt_no_redirect | http_opt_secret_body)) != 0;
}

// Builds the easy handle for one record. libcurl keeps pointers into the record (error buffer,
// post body, header list), so the record must outlive the handle. Returns null when no handle can
// be made; the caller still owns the record then.
CURL* setup_transfer(req_cb_t* r)
{
	CURL* h = curl_easy_init();
	if (!h)
		return nullptr;
	UTL_http_req& req = r->req;
	// libcurl writes its message into this string, so it needs the full size up front and must not
	// be resized while the handle lives.
	r->result.curl_error.assign(CURL_ERROR_SIZE, 0);

	if (req.options.flags & http_opt_verbose)
		curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
	if (req.options.flags & http_opt_forbid_reuse)
		curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
	if (req.options.verbose_stream)
	{
		curl_easy_setopt(h, CURLOPT_STDERR, req.options.verbose_stream);
		curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &masked_trace_cb);
		curl_easy_setopt(h, CURLOPT_DEBUGDATA, req.options.verbose_stream);
	}
	curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
	curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
	// Credentials in headers are never sent to another host after a redirect (libcurl's default),
	// and a request that carries them follows redirects over https only. A body goes wherever a
	// 307 or 308 points, so a request whose body is a secret follows none.
	curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, never_redirected(req) ? 0L : 1L);
	curl_easy_setopt(h, CURLOPT_MAXREDIRS, 20L);
	curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, has_credentials(req) ? "https" : "http,https");
	curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &write_cb);
	curl_easy_setopt(h, CURLOPT_WRITEDATA, r);
	curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &header_cb);
	curl_easy_setopt(h, CURLOPT_HEADERDATA, r);
	curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &progress_cb);
	curl_easy_setopt(h, CURLOPT_XFERINFODATA, r);
	// Without this libcurl does not call progress_cb, and neither cancelling nor the stall check
	// would work.
	curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
	curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, UTL_http_connect_timeout_ms());
	curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
	curl_easy_setopt(h, CURLOPT_ERRORBUFFER, r->result.curl_error.data());
	curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, (long)CURLSSLOPT_REVOKE_BEST_EFFORT);
	curl_easy_setopt(h, CURLOPT_PROXY_SSL_OPTIONS, (long)CURLSSLOPT_REVOKE_BEST_EFFORT);
	curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, (long)req.timeout_ms);
	curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
	// Lets libcurl refuse an announced size at once; write_cb still counts the bytes that arrive,
	// since a size may be missing or a compressed body may unpack to more.
	if (req.max_body_bytes)
		curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t)req.max_body_bytes);
	curl_linux_ssl_cert_quirks(h);
	UTL_http_apply_proxy(h, (req.options.flags & http_opt_no_proxy) != 0);

	if (req.user_agent.empty())
		req.user_agent = UTL_http_default_user_agent();
	curl_easy_setopt(h, CURLOPT_USERAGENT, req.user_agent.c_str());

	if (!req.post_body.empty())
	{
		// The explicit size lets a body contain zero bytes. CURLOPT_POSTFIELDS does not copy, so
		// libcurl reads straight from the record.
		curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t)req.post_body.size());
		curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.post_body.c_str());
		// The JSON type is added just when the caller gave no headers; a caller with any header of
		// its own must also name the content type.
		if (req.headers.empty())
			r->headers = curl_slist_append(r->headers, "Content-Type: application/json");
	}
	for (const std::string& line : req.headers)
		r->headers = curl_slist_append(r->headers, line.c_str());
	if (r->headers)
		curl_easy_setopt(h, CURLOPT_HTTPHEADER, r->headers);

	// The callbacks use progress without a check, so a request that came without one gets its own
	// before the handle runs.
	if (!req.progress)
		req.progress = std::make_shared<UTL_http_progress>();
	req.progress->start();
	curl_easy_setopt(h, CURLOPT_PRIVATE, r);
	return h;
}

void complete_transfer(CURL* h, CURLcode code, std::unordered_map<CURL*, req_cb_t*>& active)
{
	curl_multi_remove_handle(s_dl.multi, h);
	auto it = active.find(h);
	if (it == active.end())
	{
		curl_easy_cleanup(h);
		return;
	}
	req_cb_t* r = it->second;
	active.erase(it);
	UTL_http_req& req = r->req;
	UTL_http_result& res = r->result;
	bool cancelled = req.cancel && req.cancel->is_cancelled();

	// A stall aborts through the progress callback too; only an owner's cancel stays 42.
	if (code == CURLE_ABORTED_BY_CALLBACK && !cancelled)
		code = CURLE_OPERATION_TIMEDOUT;
	// write_cb's refusal looks like any write error to libcurl; the flag turns it into the same
	// code as a refused announced size.
	if (code == CURLE_WRITE_ERROR && r->too_large)
		code = CURLE_FILESIZE_EXCEEDED;

	req.progress->finish();
	res.rate = req.progress->get_dl_rate_final();

	char* ip = nullptr;
	if (curl_easy_getinfo(h, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip)
		res.server_address = ip;
	std::string log_url = UTL_http_log_url(req.url);
	std::string suffix = UTL_http_ip_suffix(res.server_address);

	if (code != CURLE_OK)
	{
		if (!(code == CURLE_ABORTED_BY_CALLBACK && cancelled))
			skyvane_log_write(LOG_ERROR, "NET", "Download failed with error: %d for URL %s%s", (int)code, log_url.c_str(),
				suffix.c_str());
		res.error = err_code_t::from_code(http_curl_err((uint32_t)code));
	}
	else
	{
		long status = 0;
		curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
		// 200 counts as success, and so does 0, which libcurl gives when there was no response
		// code. Other 2xx codes such as 204 or 206 end as errors.
		res.status = (int32_t)status;
		char* location = nullptr;
		if (never_redirected(req) && status >= 300 && status < 400 &&
			curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
		{
			skyvane_log_write(LOG_ERROR, "NET",
				"Refused to follow the redirect (http %d) of URL %s%s to %s: this request is never redirected",
				(int)status, log_url.c_str(), suffix.c_str(), UTL_http_log_url(location).c_str());
			res.error = err_code_t::from_code(http_err_redirect_refused);
		}
		else if (status == 200 || status == 0)
			res.error = err_code_ok;
		else
		{
			if (req.log_http_errors)
			{
				// The logged URL has no query left; the body shows its keys, not its values.
				if (!req.post_body.empty())
					skyvane_log_write(LOG_ERROR, "NET", "Post request failed with http error: %d for URL %s%s with post data:\n%s\n\n",
						(int)status, log_url.c_str(), suffix.c_str(), redact_sensitive_data(req.post_body).c_str());
				else
					skyvane_log_write(LOG_ERROR, "NET", "Download failed with http error: %d for URL %s%s", (int)status,
						log_url.c_str(), suffix.c_str());
			}
			res.error = err_code_t::from_code(http_status_err((uint32_t)status));
		}
	}
	// The handle goes first because deliver frees the header list and record it points into.
	curl_easy_cleanup(h);
	deliver(r);
}

// Ends the thread's transfers: nothing is dropped, whatever is still running completes as
// cancelled (a file fetch's owner waits for its result).
void end_active(std::unordered_map<CURL*, req_cb_t*>& active)
{
	// The map is emptied after the loop, so nothing disturbs the iteration; a new request made by
	// an inline callback goes through UTL_http_download, not into this map.
	for (auto& [h, r] : active)
	{
		curl_multi_remove_handle(s_dl.multi, h);
		curl_easy_cleanup(h);
		deliver_cancelled(r);
	}
	active.clear();
}

bool halt_requested()
{
	std::lock_guard<std::mutex> g(s_dl.lock);
	return s_dl.halt;
}

void* curl_worker_thread(void*)
{
	s_dl.thread_id = UTL_get_current_thread();
	UTL_thread_set_name("curl_downloader_thread");
	if (halt_requested())
		return nullptr;
	std::unordered_map<CURL*, req_cb_t*> active;
	active.max_load_factor(1.0f);

	while (true)
	{
		// Busy, new requests are only looked for; idle, the thread sleeps until one is queued.
		// Every queued request starts before the next perform.
		while (UTL_semaphore_dec(s_dl.count, active.empty() ? -1 : 0))
		{
			req_cb_t* r = nullptr;
			{
				std::lock_guard<std::mutex> g(s_dl.lock);
				if (s_dl.queue.empty())
					break;
				r = s_dl.queue.front();
				s_dl.queue.pop_front();
			}
			// UTL_http_download_cleanup queues the null entry last, so requests ahead of it have
			// been taken out already and are cancelled here if still active.
			if (!r)
			{
				end_active(active);
				return nullptr;
			}
			CURL* h = setup_transfer(r);
			if (!h)
			{
				skyvane_log_write(LOG_ERROR, "CURL", "Cannot create a transfer for URL %s", UTL_http_log_url(r->req.url).c_str());
				r->result.error = err_code_t::from_code(http_curl_err(CURLE_OUT_OF_MEMORY));
				deliver(r);
				continue;
			}
			CURLMcode mc = curl_multi_add_handle(s_dl.multi, h);
			if (mc != CURLM_OK)
			{
				skyvane_log_write(LOG_ERROR, "CURL", "Curl multi add error %d", (int)mc);
				curl_easy_cleanup(h);
				r->result.error = err_code_t::from_code(http_curl_err(CURLE_FAILED_INIT));
				deliver(r);
				continue;
			}
			active[h] = r;
		}

		int running = 0;
		int mc = s_perform.load()(s_dl.multi, &running);
		if (mc != CURLM_OK && mc != CURLM_CALL_MULTI_PERFORM)
			skyvane_log_write(LOG_ERROR, "CURL", "Curl multi perform error %d\n", mc);
		if (mc == CURLM_OK)
		{
			int left = 0;
			while (CURLMsg* msg = curl_multi_info_read(s_dl.multi, &left))
			{
				// Both arguments are read from msg before the call, which matters because removing
				// the handle inside complete_transfer invalidates msg.
				if (msg->msg == CURLMSG_DONE)
					complete_transfer(msg->easy_handle, msg->data.result, active);
			}
			// At least once a second, for the progress callbacks' stall check.
			if (!active.empty())
				s_poll.load()(s_dl.multi, 1000);
		}
		if (halt_requested())
		{
			end_active(active);
			return nullptr;
		}
	}
}

std::once_flag s_ca_once;
std::string s_ca_fallback;

// Leaves s_ca_fallback empty when libcurl names no built-in bundle, when that bundle exists, or
// when no candidate is a regular file; libcurl's own setting then stays unless a bundle is
// configured.
void find_ca_fallback()
{
	CURL* probe = curl_easy_init();
	char* builtin = nullptr;
	if (probe)
		curl_easy_getinfo(probe, CURLINFO_CAINFO, &builtin);
	std::string path = builtin ? builtin : "";
	if (probe)
		curl_easy_cleanup(probe);
	if (path.empty())
		return;
	struct stat st;
	if (stat(path.c_str(), &st) == 0)
	{
		skyvane_log_write(LOG_INFO, "HTTP", "Using built-in certificate path: %s", path.c_str());
		return;
	}
	skyvane_log_write(LOG_WARN, "HTTP", "Curl built-in certificate path %s does not exist", path.c_str());
	static const char* const fallbacks[] = {"/var/lib/ca-certificates/ca-bundle.pem", "/etc/ssl/ca-bundle.pem",
		"/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem"};
	for (const char* f : fallbacks)
	{
		if (stat(f, &st) == 0 && S_ISREG(st.st_mode))
		{
			s_ca_fallback = f;
			skyvane_log_write(LOG_INFO, "HTTP", "Using fallback certificate path: %s", f);
			return;
		}
	}
}

} // namespace

// The search runs once per process, under call_once, so later calls just read the result. A
// configured bundle wins over the fallback.
void curl_linux_ssl_cert_quirks(CURL* handle)
{
	std::call_once(s_ca_once, find_ca_fallback);
	const std::string& configured = ins_services().ca_bundle;
	if (!configured.empty())
		curl_easy_setopt(handle, CURLOPT_CAINFO, configured.c_str());
	else if (!s_ca_fallback.empty())
		curl_easy_setopt(handle, CURLOPT_CAINFO, s_ca_fallback.c_str());
}

void UTL_http_apply_proxy(CURL* handle, bool no_proxy)
{
	if (no_proxy)
	{
		curl_easy_setopt(handle, CURLOPT_PROXY, "");
		return;
	}
	std::string proxy;
	UTL_get_proxy_host(proxy);
	if (!proxy.empty())
		curl_easy_setopt(handle, CURLOPT_PROXY, proxy.c_str()); // libcurl copies the string
}

void UTL_http_set_completion_dispatcher(UTL_http_dispatcher d) { s_dispatcher = d ? d : &continuation_dispatcher; }

void UTL_http_set_multi_calls(UTL_http_perform_fn perform, UTL_http_poll_fn poll)
{
	s_perform = perform ? perform : &libcurl_perform;
	s_poll = poll ? poll : &libcurl_poll;
}

bool UTL_http_on_download_thread()
{
	unsigned long id = s_dl.thread_id.load();
	return id != 0 && id == UTL_get_current_thread();
}

// The lock is held until the thread has been created, so the worker's first halt check waits until
// every field is filled in. Calling it again while open changes nothing.
void UTL_http_download_init()
{
	std::lock_guard<std::mutex> g(s_dl.lock);
	if (s_dl.open)
		return;
	__UTL_semaphore_create(&s_dl.count, 0, "&q->count");
	s_dl.multi = curl_multi_init();
	s_dl.halt = false;
	s_dl.open = true;
	UTL_thread_create(&curl_worker_thread, nullptr, &s_dl.thread, nullptr, nullptr);
}

void UTL_http_download(const UTL_http_req& req, UTL_http_callback cb, void* user)
{
	auto* r = new req_cb_t;
	r->req = req;
	r->cb = cb;
	r->user = user;
	{
		std::lock_guard<std::mutex> g(s_dl.lock);
		// Checking open and queuing under one lock means a request lands either ahead of the null
		// entry or in the cancelled path below, never behind the stop.
		if (s_dl.open)
		{
			s_dl.queue.push_back(r);
			// The semaphore wakes an idle thread, the wakeup call one that is waiting in poll;
			// without the latter a new request could wait up to a second.
			UTL_semaphore_inc(s_dl.count);
			curl_multi_wakeup(s_dl.multi);
			return;
		}
	}
	skyvane_log_write(LOG_WARN, "NET", "Download thread not running; request for %s cancelled",
		UTL_http_log_url(req.url).c_str());
	// Done outside the lock, since a callback run inline may make another request and take the
	// lock again.
	deliver_cancelled(r);
}

// Must not be called on the download thread, for instance from an inline callback, because it
// joins that thread.
void UTL_http_download_cleanup()
{
	unsigned long t = 0;
	{
		std::lock_guard<std::mutex> g(s_dl.lock);
		if (!s_dl.open)
			return;
		s_dl.open = false;
		s_dl.halt = true;
		s_dl.queue.push_back(nullptr);
		UTL_semaphore_inc(s_dl.count);
		curl_multi_wakeup(s_dl.multi);
		t = s_dl.thread;
	}
	// Joined without the lock, which the worker still needs for its halt check.
	UTL_thread_join(&t, nullptr);
	s_dl.thread_id = 0;
	std::deque<req_cb_t*> left;
	{
		std::lock_guard<std::mutex> g(s_dl.lock);
		left.swap(s_dl.queue);
	}
	for (req_cb_t* r : left)
	{
		// The null entry is still here when the thread left through the halt check.
		if (r)
			deliver_cancelled(r);
	}
	curl_multi_cleanup(s_dl.multi);
	s_dl.multi = nullptr;
	UTL_semaphore_destroy(s_dl.count);
	s_dl.count = nullptr;
}

std::string UTL_http_default_user_agent()
{
	// The platform text of the machine description, which the log header fills in.
	return std::string(UTL_program_info::installer_version_text) + (stg.get_beta ? "-beta-" : "-final-") +
		   system_info->platform;
}

// ---------------------------------------------------------------------------------------
// Awaitable

static void co_http_download_done(UTL_http_result result, void* user)
{
	auto* self = static_cast<co_http_download*>(user);
	self->result = std::move(result);
	// Must be the last step: the resumed coroutine may finish and destroy the awaiter that self
	// points to.
	self->waiter.resume();
}

// await_suspend stores the waiter before this call because the callback may arrive before
// UTL_http_download returns.
void co_http_download::start() { UTL_http_download(req, &co_http_download_done, this); }
