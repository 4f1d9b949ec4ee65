/*
 * Carries one HTTP transfer from construction to destruction. The constructors pass through
 * start(), which fills m_req and hands it to the download thread, and the answer comes back
 * through completion_cb() into complete(). There the result is stored, logged or put on disk, and
 * then announced in stages. The atomic m_done says that the result can be read, while m_finished,
 * under m_lock, says that the completion has let go of the object. block_until_done() and the
 * destructor wait for the second.
 */
#include "core/installer/http_get_file.h"

#include <chrono>

#include "core/files/FILE_ops.h"
#include "core/files/FILE_paths.h"
#include "core/installer/http_download.h"
#include "core/installer/zip_entry.h"
#include "core/types/assert.h"
#include "core/types/log.h"

UTL_http_get_file::UTL_http_get_file(const std::string& url, const std::string& destination, bool unpack,
	const std::vector<std::string>& headers, std::shared_ptr<UTL_http_error_dump> error_dump, UTL_http_subscriber* subscriber,
	const http_req_opts* options)
	: m_dest(destination), m_unpack(unpack), m_error_dump(std::move(error_dump)), m_subscriber(subscriber)
{
	start(url, headers, nullptr, options);
}

UTL_http_get_file::UTL_http_get_file(const std::string& url, const std::string& destination, bool unpack,
	std::shared_ptr<UTL_http_error_dump> error_dump, UTL_http_subscriber* subscriber, const http_req_opts* options)
	: m_dest(destination), m_unpack(unpack), m_error_dump(std::move(error_dump)), m_subscriber(subscriber)
{
	start(url, {}, nullptr, options);
}

UTL_http_get_file::UTL_http_get_file(const std::string& url, const std::string* post_body,
	const std::vector<std::string>& headers, std::shared_ptr<UTL_http_error_dump> error_dump, UTL_http_subscriber* subscriber,
	const http_req_opts* options)
	: m_error_dump(std::move(error_dump)), m_subscriber(subscriber)
{
	start(url, headers, post_body, options);
}

void UTL_http_get_file::start(const std::string& url, const std::vector<std::string>& headers, const std::string* post_body,
	const http_req_opts* options)
{
	// An empty destination stays empty, which is how complete() knows to leave the body in memory.
	if (!m_dest.empty())
		set_path_to_full(m_dest);
	m_req.url = url;
	UTL_http_encode_url(m_req.url);
	m_req.headers = headers;
	if (post_body)
		m_req.post_body = *post_body;
	if (options)
		m_req.options = *options;
	// Made before the download starts, because cancel(), the destructor and the progress getters
	// use these handles without a null test.
	m_req.cancel = UTL_cancel_request::make_handle();
	m_req.progress = std::make_shared<UTL_http_progress>();
	m_req.log_http_errors = true;
	m_req.completion_context = http_ctx_inline;
	// From here on the completion may run on the download thread, so whatever complete() reads has
	// to be set by now.
	UTL_http_download(m_req, &UTL_http_get_file::completion_cb, this);
}

UTL_http_get_file::~UTL_http_get_file()
{
	// Cancelling first keeps the wait below short, since it need not last for the rest of the
	// body.
	m_req.cancel->request_cancel();
	std::unique_lock<std::mutex> g(m_lock);
	// Waiting here on the download thread would wait for ever: it delivers the completion.
	YQ_ASSERT(m_finished || !UTL_http_on_download_thread());
	m_complete.wait(g, [this] { return m_finished; });
}

void UTL_http_get_file::cancel()
{
	skyvane_log_write(LOG_INFO, "NET", "Cancel called");
	// This is a request and does not wait: the completion still arrives, and the object stays busy
	// until then.
	m_req.cancel->request_cancel();
}

bool UTL_http_get_file::block_until_done(int milliseconds)
{
	std::unique_lock<std::mutex> g(m_lock);
	if (milliseconds < 0)
		m_complete.wait(g, [this] { return m_finished; });
	else if (milliseconds > 0)
		m_complete.wait_for(g, std::chrono::milliseconds(milliseconds), [this] { return m_finished; });
	// Returning the flag itself makes a wait that timed out give false.
	return m_finished;
}

// m_result is filled on the download thread without a lock, so ask this after is_done() or
// block_until_done() has returned true.
bool UTL_http_get_file::is_ok() const { return m_result.status == 200 && m_result.error.code == err_code_ok.code; }

std::string UTL_http_get_file::response() const
{
	return std::string(m_result.body.begin(), m_result.body.end());
}

void UTL_http_get_file::unsubscribe(UTL_http_subscriber* s)
{
	UTL_http_subscriber* expected = s;
	// Clears the pointer if s is still the registered subscriber; another one stays.
	m_subscriber.compare_exchange_strong(expected, nullptr);
}

void UTL_http_get_file::notify_subscriber_on_completion()
{
	// Loaded once, so an unsubscribe() between the test and the call cannot turn s into null.
	if (UTL_http_subscriber* s = m_subscriber.load())
		s->http_request_completed();
}

void UTL_http_get_file::completion_cb(UTL_http_result result, void* self)
{
	static_cast<UTL_http_get_file*>(self)->complete(std::move(result));
}

void UTL_http_get_file::write_destination()
{
	std::string src_file;
	int src_line = -1;
	err_code_t e = FILE_buffer_to_disk_uncached(m_dest, m_result.body, &src_file, &src_line);
	// Replaces the transfer's error even on success, so is_ok() answers for the file as well.
	m_result.error = e;
	if (e.code != err_code_ok.code)
	{
		m_err_file = src_file;
		m_err_line = src_line;
		skyvane_log_write(LOG_ERROR, "NET", "Download write error: %s for URL %s", error_str(e).c_str(),
			UTL_http_log_url(m_req.url).c_str());
	}
}

void UTL_http_get_file::unpack_destination()
{
	// Only the entry named like the destination is written: a name taken from the archive
	// could place a file anywhere.
	get_file_with_path(m_file, m_dest);
	// Cutting the name off keeps the separator: "/data/a/pack.bin" has 16 characters, less 8 for
	// "pack.bin", which leaves "/data/a/".
	std::string folder = m_dest.substr(0, m_dest.size() - m_file.size());
	std::string entry;
	err_code_t e = zip_unpack_one_entry(m_result.body.data(), m_result.body.size(), folder, m_file, &entry);
	if (!entry.empty())
		m_file = entry;
	m_result.error = e;
	if (e.code != err_code_ok.code)
		skyvane_log_write(LOG_ERROR, "NET", "Decompression error: %s for URL %s", error_str(e).c_str(),
			UTL_http_log_url(m_req.url).c_str());
}

void UTL_http_get_file::complete(UTL_http_result&& result)
{
	m_result = std::move(result);
	if (m_result.status != 200)
	{
		std::string url = UTL_http_log_url(m_req.url);
		skyvane_log_write(LOG_ERROR, "HTTP", "Error: %s (for URL %s%s)", error_str(m_result.error).c_str(), url.c_str(),
			UTL_http_ip_suffix(m_result.server_address).c_str());
		skyvane_log_write(LOG_ERROR, "HTTP", "Curl Error Buffer: %s", m_result.curl_error_text().c_str());
		skyvane_log_write(LOG_ERROR, "HTTP", "HTTP Headers:");
		for (const std::string& line : m_result.headers)
			skyvane_log_write(LOG_ERROR, "HTTP", "\t%s", UTL_http_log_header(line).c_str());
		if (m_error_dump && !m_result.body.empty())
			m_error_dump->dump(m_result.body);
	}
	else if (!m_dest.empty())
	{
		if (m_unpack)
			unpack_destination();
		else
			write_destination();
	}

	// Set before the announcements, so that subscribers and continuations find is_done() true. The
	// release half pairs with the acquire in is_done() and makes the result and error fields
	// visible to a polling thread.
	m_done.exchange(true, std::memory_order_acq_rel);
	notify_subscriber_on_completion();
	signal();
	// Last touch of this object: the owner may destroy it as soon as the lock is released.
	std::lock_guard<std::mutex> g(m_lock);
	m_finished = true;
	// Notified with the lock still held: a waiting destructor cannot return, and so destroy
	// m_complete, before this call is over.
	m_complete.notify_all();
}
