#include "core/installer/ins_url_reader.h"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>

#include "core/installer/http_download.h"
#include "core/installer/http_req.h"
#include "core/types/UTL_stat.h"
#include "core/types/log.h"
#include "core/types/ytim_state.h"

static UTL_stat s_penalty_first("install/net_penalty_first_sec", UTL_stat_tunable, 10.0f);
static UTL_stat s_penalty_step("install/net_penalty_step_sec", UTL_stat_tunable, 60.0f);
static UTL_stat s_penalty_reset("install/net_penalty_reset_sec", UTL_stat_tunable, 300.0f);
static UTL_stat s_stall("install/net_stall_sec", UTL_stat_tunable, 60.0f);

float ins_url_reader_penalty_first() { return s_penalty_first.m_value; }
float ins_url_reader_penalty_step() { return s_penalty_step.m_value; }
float ins_url_reader_penalty_reset() { return s_penalty_reset.m_value; }
int64_t ins_url_reader_stall_usec() { return (int64_t)((double)s_stall.m_value * 1000000.0); }

namespace {

// Failures in a row beyond this many add nothing more to the penalty.
constexpr int k_penalty_steps = 5;

err_code_t cancelled_error() { return err_code_t(err_domain_errno, ECANCELED); }

bool is_whole_url(const std::string& path) { return path.size() >= 4 && strncasecmp(path.c_str(), "http", 4) == 0; }

} // namespace

ins_url_reader::ins_url_reader(ins_req_fifo* in, ins_encoded_fifo* out, const std::string& server_url)
	: UTL_fifo_processor(0, in, out, nullptr, "Net Read"), m_server_url(server_url)
{
	UTL_critical_section_create(&m_rate_lock);
	m_rate_sample_count = 1; // the start: no time, no bytes
	add_threads(1);
}

ins_url_reader::~ins_url_reader()
{
	m_cancelled.store(1);
	stop_workers();
	UTL_critical_section_destroy(&m_rate_lock);
}

void ins_url_reader::cleanup()
{
	if (m_curl)
		curl_easy_cleanup(m_curl);
	m_curl = nullptr;
}

void ins_url_reader::cancel()
{
	int expected = 0;
	m_cancelled.compare_exchange_strong(expected, 1);
	if (m_in_penalty_box.load() == 1)
	{
		UTL_semaphore_inc(m_penalty_box);
		while (m_in_penalty_box.load() != 0)
			UTL_cpu_pause();
	}
}

size_t ins_url_reader::write_cb(char* data, size_t size, size_t count, void* self)
{
	auto* r = static_cast<ins_url_reader*>(self);
	const size_t n = size * count;
	if (r->m_write_target)
		r->m_write_target->insert(r->m_write_target->end(), data, data + n);
	r->m_last_write_us.store(UTL_fifo_clock_usec());
	return n;
}

int ins_url_reader::progress_cb(void* self, int64_t, int64_t, int64_t, int64_t)
{
	auto* r = static_cast<ins_url_reader*>(self);
	// Stalls are timed on the monotonic clock: a wall clock set forward would abort a live
	// transfer, one set back would keep a dead one waiting.
	if (UTL_fifo_clock_usec() - r->m_last_write_us.load() > ins_url_reader_stall_usec())
	{
		r->m_stalled = 1;
		return 1;
	}
	return r->m_cancelled.load();
}

void ins_url_reader::add_transfer(int64_t elapsed_usec, size_t bytes)
{
	const float t = m_total_seconds.load() + (float)((double)elapsed_usec / 1000000.0);
	const float k = m_total_kb.load() + (float)bytes / 1000.0f;
	m_total_seconds.store(t);
	m_total_kb.store(k);

	StLocker guard(&m_rate_lock);
	if (m_rate_sample_count > 0)
	{
		const float* prev = m_rate_samples[(m_rate_sample_count - 1) % k_rate_samples];
		if (prev[0] == t)
			return;
		const float rate = (k - prev[1]) / (t - prev[0]);
		m_rate_count += 1.0f;
		const float d = rate - m_rate_mean;
		m_rate_mean += d / m_rate_count;
		m_rate_sq_dev += (rate - m_rate_mean) * d;
	}
	float* slot = m_rate_samples[m_rate_sample_count % k_rate_samples];
	slot[0] = t;
	slot[1] = k;
	++m_rate_sample_count;
}

float ins_url_reader::get_dl_rate_now()
{
	const float seconds = m_total_seconds.load();
	if (seconds == 0.0f)
		return 0.0f;
	float rate = -1.0f;
	{
		StLocker guard(&m_rate_lock);
		if (m_rate_sample_count >= 2)
		{
			const int n = std::min(m_rate_sample_count, k_rate_samples);
			const int first = m_rate_sample_count - n;
			float sum = 0.0f;
			for (int i = first; i + 1 < m_rate_sample_count; ++i)
			{
				const float* a = m_rate_samples[i % k_rate_samples];
				const float* b = m_rate_samples[(i + 1) % k_rate_samples];
				sum += (b[1] - a[1]) / (b[0] - a[0]);
			}
			rate = sum / (float)(n - 1);
		}
	}
	if (rate < 0.0f)
		rate = m_total_kb.load() / seconds;
	return rate;
}

float ins_url_reader::penalty_for(const err_code_t& e)
{
	if (!UTL_http_is_error_bad_net(e))
		return 0.0f;
	int c = m_error_count;
	const float now = (float)ytim_clock().real_time;
	if (c >= 1 && now - m_penalty_until > ins_url_reader_penalty_reset())
	{
		skyvane_log_write(LOG_INFO, "INS", "Server %s had its last error %f seconds ago; resetting error counter.\n",
			m_server_url.c_str(), (double)(now - m_penalty_until));
		c = 0;
		m_error_count = 0;
	}
	const float penalty = (float)std::min(c, k_penalty_steps) * ins_url_reader_penalty_step() + ins_url_reader_penalty_first();
	m_error_count = c + 1;
	m_penalty_until = now + penalty;
	skyvane_log_write(LOG_ERROR, "INS", "Server %s hit error %s and will time out for %f seconds.  Error count is now %d.\n",
		m_server_url.c_str(), error_str(e).c_str(), (double)penalty, m_error_count);
	return penalty;
}

float ins_url_reader::process(ins_req_file* const& request, ins_encoded_file*& item)
{
	item = new ins_encoded_file;
	// The driver feeds a failed package again from its result, so the retry fields and the
	// name travel with every outcome.
	ins_copy_retry_fields(*item, *request);

	if (!request->err.ok())
	{
		// The signer failed it: no transfer, no penalty.
		item->err = request->err;
		item->slots = request->slots;
		delete request;
		return 0.0f;
	}

	std::string url = is_whole_url(request->path) ? request->path : m_server_url + request->path;
	UTL_http_encode_url(url);
	// Signed URLs carry their signature in the query; records that may reach the log keep
	// only the address.
	const std::string shown = UTL_http_log_url(url);

	if (m_cancelled.load())
	{
		// Like every package, a cancelled one carries its request's slots, so whoever takes it
		// back can tell which files it stood for.
		ins_make_error(item->err, cancelled_error(), shown, ins_subsys_net);
		item->slots = std::move(request->slots);
		delete request;
		return 0.0f;
	}

	const int64_t start = UTL_fifo_clock_usec();
	if (!m_curl)
		m_curl = curl_easy_init();
	CURL* h = m_curl;
	curl_easy_setopt(h, CURLOPT_URL, url.c_str());
	// Web transfers only: a signed address or a redirect never makes the reader open a local
	// file or speak another protocol.
	curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
	curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
	curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
	curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &ins_url_reader::write_cb);
	curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
	// The 64-bit progress callback: the one taking doubles is deprecated in this libcurl and does
	// not build without a warning; both report the same sizes.
	curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &ins_url_reader::progress_cb);
	curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
	curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
	curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, UTL_http_connect_timeout_ms());
	curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
	curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, (long)CURLSSLOPT_REVOKE_BEST_EFFORT);
	curl_easy_setopt(h, CURLOPT_PROXY_SSL_OPTIONS, (long)CURLSSLOPT_REVOKE_BEST_EFFORT);
	curl_linux_ssl_cert_quirks(h);
	UTL_http_apply_proxy(h, false);

	m_stalled = 0;
	m_write_target = &item->data;
	m_last_write_us.store(UTL_fifo_clock_usec());
	CURLcode code = curl_easy_perform(h);
	m_write_target = nullptr;
	if (code == CURLE_ABORTED_BY_CALLBACK && m_stalled)
		code = CURLE_OPERATION_TIMEDOUT;

	const int64_t end = UTL_fifo_clock_usec();
	// A failed clock read gives 0: the transfer then adds no time, not a whole clock reading that
	// would wreck the rate.
	add_transfer(start && end ? end - start : 0, item->data.size());

	err_code_t e;
	if (code == CURLE_ABORTED_BY_CALLBACK)
		e = cancelled_error();
	else if (code != CURLE_OK)
		e = err_code_t::from_code(http_curl_err((uint32_t)code));
	else
	{
		long status = 0;
		curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
		curl_off_t announced = -1;
		curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
		// No status means no answer was read: as success it would pass on a package with no
		// bytes as fetched.
		if (status == 0)
			e = err_code_t::from_code(http_curl_err(CURLE_GOT_NOTHING));
		else if (status != 200)
			e = err_code_t::from_code(http_status_err((uint32_t)status));
		else if (announced >= 0 && (curl_off_t)item->data.size() != announced)
			e = err_code_t::from_code(http_curl_err(CURLE_PARTIAL_FILE));
	}
	if (e.ok())
		item->path = shown;
	else
	{
		// A partial transfer is a network failure like any other: never a package without bytes.
		ins_make_error(item->err, e, shown, ins_subsys_net);
		std::vector<unsigned char>().swap(item->data);
	}

	item->slots = std::move(request->slots);
	delete request;
	return penalty_for(item->err.code);
}
