#pragma once
// Shared by the HTTP tests: the download thread started for the test program, a waiter
// for completions, shortened delays and a view of what the log received.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "core/installer/http_download.h"
#include "kit/tunable.h"

namespace http_test {

// Collects one completion.
struct waiter
{
	std::mutex lock;
	std::condition_variable cv;
	bool done = false;
	UTL_http_result result;

	static void cb(UTL_http_result r, void* self)
	{
		auto* w = static_cast<waiter*>(self);
		std::lock_guard<std::mutex> g(w->lock);
		w->result = std::move(r);
		w->done = true;
		w->cv.notify_all();
	}
	bool wait(int ms = 20000)
	{
		std::unique_lock<std::mutex> g(lock);
		return cv.wait_for(g, std::chrono::milliseconds(ms), [this] { return done; });
	}
};

// Runs the request and returns its result (fails the test on a missing completion).
UTL_http_result run(const UTL_http_req& req);

// Sets a tunable for the scope of the object.
using tunable_override = skv_test::scoped_tunable;

// The log entries written since construction.
class log_capture
{
public:
	log_capture();
	std::string text() const;

private:
	size_t m_start;
};

} // namespace http_test
