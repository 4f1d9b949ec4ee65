#pragma once
// One URL fetched on the download thread, optionally written to a file or unpacked as a
// zip next to it. Owners poll is_done() once a frame, block with block_until_done(), or
// wait through a continuation (the fetch is a continuable signalled on completion).
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/installer/http_req.h"
#include "core/thread/UTL_continuation.h"

class UTL_http_subscriber
{
public:
	virtual ~UTL_http_subscriber() = default;
	virtual void http_request_completed() = 0;
};

class UTL_http_get_file : public UTL_continuable
{
public:
	// GET; the body may be written to `destination`, or with `unpack` the body is a zip whose
	// one expected entry (named like the destination's last component) is written there.
	UTL_http_get_file(const std::string& url, const std::string& destination, bool unpack,
		const std::vector<std::string>& headers, std::shared_ptr<UTL_http_error_dump> error_dump = nullptr,
		UTL_http_subscriber* subscriber = nullptr, const http_req_opts* options = nullptr);
	UTL_http_get_file(const std::string& url, const std::string& destination, bool unpack,
		std::shared_ptr<UTL_http_error_dump> error_dump = nullptr, UTL_http_subscriber* subscriber = nullptr,
		const http_req_opts* options = nullptr);
	// POST of *post_body when given and not empty, else GET; the answer stays in memory.
	UTL_http_get_file(const std::string& url, const std::string* post_body, const std::vector<std::string>& headers,
		std::shared_ptr<UTL_http_error_dump> error_dump = nullptr, UTL_http_subscriber* subscriber = nullptr,
		const http_req_opts* options = nullptr);
	// Cancels a running fetch and waits for its (cancelled) completion. Never call it on the
	// download thread before the fetch is done.
	virtual ~UTL_http_get_file();

	UTL_http_get_file(const UTL_http_get_file&) = delete;
	UTL_http_get_file& operator=(const UTL_http_get_file&) = delete;

	void cancel();
	// -1 waits without limit, 0 only tests. Every later wait succeeds too.
	bool block_until_done(int milliseconds);
	// Runs fn once the fetch is done: at once when it already is, else on the download thread.
	void on_done(std::function<void()> fn) { add_continuation(UTL_make_continuation(ctx_inline, std::move(fn))); }

	bool is_done() const { return m_done.load(std::memory_order_acquire); }
	// Status 200 and no error: a 200 whose write or unpacking failed is not ok.
	bool is_ok() const;
	bool is_net_fail() const { return m_result.is_net_fail(); }
	float get_progress() const { return m_req.progress->get_progress_percent(); }
	float get_dl_rate() const { return m_req.progress->get_dl_rate_final(); }

	const err_code_t& get_error() const { return m_result.error; }
	const std::string& get_error_file() const { return m_err_file; }
	int get_error_line() const { return m_err_line; }
	const std::string& get_file() const { return m_file; }
	const std::string& get_dest_file() const { return m_dest; }
	const std::string& get_ip_addr() const { return m_result.server_address; }
	const std::string& get_url() const { return m_req.url; }
	int get_status() const { return m_result.status; }
	const UTL_http_result& result() const { return m_result; }

	std::string response() const;
	void swap_data(std::vector<uint8_t>& other) { m_result.body.swap(other); }

	void unsubscribe(UTL_http_subscriber* s);
	void notify_subscriber_on_completion();

private:
	void start(const std::string& url, const std::vector<std::string>& headers, const std::string* post_body,
		const http_req_opts* options);
	static void completion_cb(UTL_http_result result, void* self);
	void complete(UTL_http_result&& result);
	void write_destination();
	void unpack_destination();

	UTL_http_req m_req;
	UTL_http_result m_result;
	std::atomic<bool> m_done{false};
	bool m_finished = false; // under m_lock: completion has let go of the object
	std::mutex m_lock;
	std::condition_variable m_complete;
	std::string m_err_file;
	int m_err_line = -1;
	std::string m_dest;
	std::string m_file;
	bool m_unpack = false;
	std::shared_ptr<UTL_http_error_dump> m_error_dump;
	std::atomic<UTL_http_subscriber*> m_subscriber{nullptr};
};
