#pragma once
// First stage of an install through the content-delivery network: gathers package requests
// into batches, has each batch signed with one request to the authorisation service and hands
// the requests on with their signed URLs. A failing service fails the whole batch and makes
// the stage wait before it asks again.
#include <atomic>
#include <string>

#include "core/installer/http_get_file.h"
#include "core/installer/ins_items.h"
#include "core/thread/UTL_runloop.h"

// Records an analytics exception on the main thread; the beacon carries its own copies.
class send_analytics_exception_helper : public UTL_runloop_task
{
public:
	send_analytics_exception_helper(const std::string& key, const std::string& detail, const char* function,
		const char* file, int line)
		: m_key(key), m_detail(detail), m_function(function), m_file(file), m_line(line)
	{
	}

	// Records the exception when there is a recorder, then deletes the beacon.
	void do_runloop_work() override;
	const char* get_runloop_name() override { return "async send server failure analytics beacon"; }

	std::string m_key;
	std::string m_detail;
	const char* m_function; // static text
	const char* m_file;		// static text
	int m_line;
};

// Callable from any thread.
void __thread_safe_send_analytics_exception(const std::string& key, const std::string& detail, const char* function,
	const char* file, int line);

class ins_url_signer : public UTL_fifo_processor<ins_req_file*, ins_req_file*>
{
public:
	static constexpr int k_batch_max = 200;

	// Copies the access token the manifest fetch stored, then starts the one worker.
	ins_url_signer(ins_req_fifo* in, ins_req_fifo* out);
	~ins_url_signer();

	// The stage's own loop does the work.
	float process(ins_req_file* const&, ins_req_file*&) override { return 0.0f; }
	void fifo_processor_worker() override;

	// Later batches, and one being signed now, come out cancelled; ends a wait at once.
	void cancel();

	std::string m_access_token;
	std::atomic<int> m_cancelled{0};

private:
	// Gives every request of the batch the error; its path is the subject.
	void fail_batch(std::vector<ins_req_file*>& batch, const err_code_t& e, const char* file, int line);
};

// From the tunables "install/signer_gather_ms" (1000) and "install/signer_wait_sec" (30).
int ins_url_signer_gather_ms();
float ins_url_signer_wait_sec();
