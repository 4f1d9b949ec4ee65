#pragma once
// A deterministic stand-in for the main loop: a fake microsecond clock drives both the frame
// clock (ytim) and the run loop's time budget, and each frame runs what the real post-event
// step runs for the thread model: the frame clock update, the GUI's one-shot timers and the
// run loop within the "runloop/..." tunables' budget. Optionally owns a worker pool as
// g_threadpool for the duration. Construct it on the test's main thread.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/gfx/gfx_logical_device.h"
#include "core/types/log.h"
#include "kit/gfx_fake.h"
#include "kit/temp_dir.h"

class UTL_threadpool;

namespace skv_test {

class frame_loop
{
public:
	// With background + realtime > 0 a pool of that shape becomes g_threadpool.
	explicit frame_loop(int background = 2, int realtime = 1);
	// Waits for the pool and the run loop to empty, then removes both and restores the clocks,
	// the budget tunables, the GUI timers and the main thread's device.
	~frame_loop();
	frame_loop(const frame_loop&) = delete;
	frame_loop& operator=(const frame_loop&) = delete;

	// Microseconds of the fake clock; tasks call advance_usec to take "time".
	static int64_t now_usec();
	static void advance_usec(int64_t usec);

	// One frame: the clock moves by seconds, then the frame clock updates, due GUI timers fire
	// and the run loop runs within the budget. Returns how many run-loop entries ran.
	int frame(double seconds = 1.0 / 60.0);
	// Frames until pred holds (checked before each frame); false when max_frames ran out.
	bool frames_until(const std::function<bool()>& pred, int max_frames = 1000, double seconds = 1.0 / 60.0);

	// Sets the budget tunables the frame passes to the run loop.
	void set_budget(float tasks, float usec);

	// Binds a fake device to the main thread for the harness's lifetime.
	fake_device& device() { return m_device; }

	// Waits (yielding) until the pool has nothing pending; false after about max_ms.
	static bool wait_pool_idle(int max_ms = 10000);

	UTL_threadpool* pool() const { return m_pool; }

private:
	UTL_threadpool* m_pool = nullptr;
	fake_device m_device;
	int64_t (*m_saved_ytim_clock)() = nullptr;
	int64_t (*m_saved_runloop_clock)() = nullptr;
	float m_saved_tasks = 0;
	float m_saved_usec = 0;
};

// Captures the main log's entries written while it lives (a private log file in a
// temporary folder).
class log_capture
{
public:
	log_capture();
	~log_capture();
	log_capture(const log_capture&) = delete;
	log_capture& operator=(const log_capture&) = delete;

	// The log file's text so far.
	std::string text() const;
	// Number of lines that contain needle.
	int count(const std::string& needle) const;

private:
	temp_dir m_dir;
};

} // namespace skv_test
