#pragma once
// The network source of the install pipeline: downloads each requested package whole into
// memory with a blocking transfer on its own thread. Keeps a download-rate estimate for the
// screens and a penalty box: after each network failure the thread sleeps before its next
// request, longer with every failure in a row, so a failing server stops taking work.
#include <atomic>
#include <string>

#include "core/installer/ins_items.h"

typedef void CURL;

class ins_url_reader : public UTL_fifo_processor<ins_req_file*, ins_encoded_file*>
{
public:
	static constexpr int k_rate_samples = 20;

	// server_url: "http://" + host + base path of the download server; empty for the
	// content-delivery network, whose requests carry whole signed URLs.
	ins_url_reader(ins_req_fifo* in, ins_encoded_fifo* out, const std::string& server_url);
	~ins_url_reader();

	// The result is the penalty in seconds.
	float process(ins_req_file* const& request, ins_encoded_file*& item) override;
	void cleanup() override;

	// Every later package, and a transfer running now, ends as cancelled; ends a penalty sleep.
	void cancel();

	// Kilobytes per second: 0 before the first transfer, then the mean of the recent interval rates.
	float get_dl_rate_now();

	// Adds one transfer to the totals and the rate samples.
	void add_transfer(int64_t elapsed_usec, size_t bytes);

	std::atomic<int> m_cancelled{0};
	std::string m_server_url;
	CURL* m_curl = nullptr;

	UTL_critical_section m_rate_lock; // guards the samples and the running statistics
	float m_rate_samples[k_rate_samples][2] = {}; // cumulative seconds, cumulative kilobytes
	int m_rate_sample_count = 0;
	float m_rate_count = 0; // interval rates folded in
	float m_rate_mean = 0;	// their running mean, KB/s
	float m_rate_sq_dev = 0; // their running sum of squared deviations

	// Written by the worker only.
	std::atomic<float> m_total_kb{0};
	std::atomic<float> m_total_seconds{0};

	std::vector<unsigned char>* m_write_target = nullptr;
	std::atomic<int64_t> m_last_write_us{0};
	int m_stalled = 0;
	int m_error_count = 0;	   // network failures of this server in a row
	float m_penalty_until = -1; // frame-clock seconds

private:
	static size_t write_cb(char* data, size_t size, size_t count, void* self);
	static int progress_cb(void* self, int64_t, int64_t, int64_t, int64_t);
	float penalty_for(const err_code_t& e);
};

// Delays of the reader, from the tunables "install/net_penalty_first_sec" (10),
// "install/net_penalty_step_sec" (60), "install/net_penalty_reset_sec" (300) and
// "install/net_stall_sec" (60).
float ins_url_reader_penalty_first();
float ins_url_reader_penalty_step();
float ins_url_reader_penalty_reset();
int64_t ins_url_reader_stall_usec();
