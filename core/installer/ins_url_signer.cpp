/*
 * One worker gathers requests from the input ring into batches, gets signed addresses for a batch
 * in one blocking exchange and pushes every request on, signed or carrying an error. Failed
 * requests travel the same way as good ones, so later stages can account for them. After a refused
 * batch the worker sleeps in the penalty box, which cancel() can cut short.
 */
#include "core/installer/ins_url_signer.h"

#include <cerrno>

#include "core/installer/analytics_recorder.h"
#include "core/files/FILE_paths.h"
#include "core/installer/cdn_urls.h"
#include "core/installer/download_directory.h"
#include "core/types/UTL_stat.h"
#include "core/types/log.h"

static UTL_stat s_gather_ms("install/signer_gather_ms", UTL_stat_tunable, 1000.0f);
static UTL_stat s_wait_sec("install/signer_wait_sec", UTL_stat_tunable, 30.0f);

int ins_url_signer_gather_ms() { return (int)s_gather_ms.m_value; }
float ins_url_signer_wait_sec() { return s_wait_sec.m_value; }

namespace {
// "There is no logged in user".
constexpr int k_own_no_user = 20030;
} // namespace

void send_analytics_exception_helper::do_runloop_work()
{
	if (g_analytics)
		g_analytics->__log_exception(m_key, m_detail, m_function, m_file, m_line, false);
	// The task was made with new and frees itself, so nothing may touch its members after this.
	delete this;
}

void __thread_safe_send_analytics_exception(const std::string& key, const std::string& detail, const char* function,
	const char* file, int line)
{
	UTL_runloop_queue(new send_analytics_exception_helper(key, detail, function, file, line));
}

ins_url_signer::ins_url_signer(ins_req_fifo* in, ins_req_fifo* out)
	: UTL_fifo_processor(0, in, out, nullptr, "signer"), m_access_token(ins_auth_token)
{
	// The worker starts only once the token member is set, because its loop reads the token
	// without a lock.
	add_threads(1);
}

ins_url_signer::~ins_url_signer() { stop_workers(); }

void ins_url_signer::cancel()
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

void ins_url_signer::fail_batch(std::vector<ins_req_file*>& batch, const err_code_t& e, const char* file, int line)
{
	// The path is still the unsigned one here: it is replaced only after a batch was signed.
	for (ins_req_file* r : batch)
		__ins_make_error(r->err, e, r->path, ins_subsys_net, short_path(file), line);
}

void ins_url_signer::fifo_processor_worker()
{
	std::vector<ins_req_file*> batch;
	batch.reserve(k_batch_max);
	for (;;)
	{
		ins_req_file* first = nullptr;
		if (!m_in->pop(first, -1) || first == m_terminator)
			break;

		batch.clear();
		batch.push_back(first);
		bool ending = false;
		// The gather time starts anew for each request, so a batch closes at 200 requests or at
		// the first gap longer than that time.
		while ((int)batch.size() < k_batch_max)
		{
			ins_req_file* next = nullptr;
			if (!m_in->pop(next, ins_url_signer_gather_ms()))
				break;
			if (next == m_terminator)
			{
				// Requests gathered before the terminator are still handled and passed on before
				// the loop ends.
				ending = true;
				break;
			}
			batch.push_back(next);
		}

		std::vector<std::string> paths;
		paths.reserve(batch.size());
		for (ins_req_file* r : batch)
			paths.push_back(r->path);

		float penalty = 0.0f;
		if (m_cancelled.load())
			fail_batch(batch, err_code_t(err_domain_errno, ECANCELED), __FILE__, __LINE__);
		else if (m_access_token.empty())
		{
			// Nobody signed in: asking the service would only be refused.
			skyvane_log_write(LOG_ERROR, "INS", "No access token: %d packages cannot be signed.", (int)batch.size());
			fail_batch(batch, err_code_t(err_domain_own, k_own_no_user), __FILE__, __LINE__);
		}
		else
		{
			UTL_http_get_file* fetch = UTL_request_cdn_urls_tower(m_access_token, paths, nullptr, nullptr);
			fetch->block_until_done(-1);
			std::string error_text;
			const int outcome = UTL_check_cdn_urls_tower(fetch, paths, error_text);
			if (outcome == cdn_urls_ok)
			{
				// The check leaves the signed addresses in paths in batch order, so index i pairs
				// each with its request.
				for (size_t i = 0; i < batch.size(); ++i)
					batch[i]->path = std::move(paths[i]);
			}
			else
			{
				if (outcome == cdn_urls_unreachable || outcome == cdn_urls_failed)
					__thread_safe_send_analytics_exception("AUTH_SERVER_FAIL", error_text, "fifo_processor_worker",
						__FILE__, __LINE__);
				fail_batch(batch, err_code_t(err_domain_auth, outcome), __FILE__, __LINE__);
				penalty = ins_url_signer_wait_sec();
				skyvane_log_write(LOG_ERROR, "INS", "Authorization server failed.  Will wait %.0f seconds and retry.",
					(double)penalty);
			}
		}

		// Pushed before the penalty sleep, so failed requests reach the later stages without
		// waiting it out.
		for (ins_req_file* r : batch)
			m_out->push(r, -1);
		if (ending)
			break;
		if (penalty > 0.0f)
			sit_in_penalty_box(penalty);
	}
	cleanup();
}
