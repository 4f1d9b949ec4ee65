#include "kit/frame_loop.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/GUI/gui_scheduled_call.h"
#include "core/thread/UTL_runloop.h"
#include "core/thread/UTL_threadpool.h"
#include "core/thread/app_threads.h"
#include "core/ui/thread_workers.h"
#include "core/ui/ytim.h"
#include "kit/temp_dir.h"

namespace skv_test {

namespace {

// Starts well away from 0 so that nothing mistakes it for an unreadable clock.
std::atomic<int64_t> g_fake_usec{1000000000};

int64_t fake_clock() { return g_fake_usec.load(); }

} // namespace

int64_t frame_loop::now_usec() { return g_fake_usec.load(); }

void frame_loop::advance_usec(int64_t usec) { g_fake_usec.fetch_add(usec); }

frame_loop::frame_loop(int background, int realtime)
{
	THREAD_init();  // this thread is the main thread
	m_saved_ytim_clock = ytim_class::s_clock_usec;
	m_saved_runloop_clock = UTL_runloop_clock_usec;
	ytim_class::s_clock_usec = &fake_clock;
	UTL_runloop_clock_usec = &fake_clock;
	ytim.reset_pending = 1;
	ytim.ytim_update(0.0);
	// The frame clock counts from an origin fixed at its first use in the process. Move the
	// fake clock onto that origin so that real time is a plain count of microseconds / 1e6
	// and frame sums like 8 x 0.125 s come out exact.
	g_fake_usec.store(g_fake_usec.load() - std::llround(ytim_class::start_time * 1e6));
	ytim.reset_pending = 1;
	ytim.ytim_update(0.0);

	m_saved_tasks = g_runloop_tasks_per_frame.m_value;
	m_saved_usec = g_runloop_time_per_frame_usec.m_value;
	set_budget(15.0f, 5000.0f);

	EXPECT_EQ(g_threadpool, nullptr) << "another pool is still installed";
	EXPECT_FALSE(UTL_runloop_is_inited()) << "another run loop is still installed";
	if (background + realtime > 0)
	{
		m_pool = new UTL_threadpool(background, realtime, 1);
		g_threadpool = m_pool;
	}
	UTL_runloop_init();
	s_runloop_depth.store(0);
	gfx_logical_device::set_tls_device(&m_device);
}

frame_loop::~frame_loop()
{
	// Work still in flight may post more work; settle both until neither has anything.
	for (int round = 0; round < 1000; ++round)
	{
		if (m_pool && !wait_pool_idle())
			ADD_FAILURE() << "the pool did not become idle";
		if (UTL_runloop_drain() == 0 && (!m_pool || m_pool->empty()))
			break;
	}
	gfx_logical_device::set_tls_device(nullptr);
	if (m_pool)
	{
		g_threadpool = nullptr;
		delete m_pool;
	}
	UTL_runloop_shutdown();
	s_runloop_depth.store(0);
	gui_timer::reset_for_tests();
	g_runloop_tasks_per_frame.m_value = m_saved_tasks;
	g_runloop_time_per_frame_usec.m_value = m_saved_usec;
	ytim_class::s_clock_usec = m_saved_ytim_clock;
	UTL_runloop_clock_usec = m_saved_runloop_clock;
	ytim.reset_pending = 1;
}

int frame_loop::frame(double seconds)
{
	advance_usec((int64_t)(seconds * 1e6));
	ytim.ytim_update(0.0);
	gui_timer::timers_per_frame();
	return THREAD_run_runloop_for_frame();
}

bool frame_loop::frames_until(const std::function<bool()>& pred, int max_frames, double seconds)
{
	for (int i = 0; i < max_frames; ++i)
	{
		if (pred())
			return true;
		frame(seconds);
		// Give workers a moment between frames; real frames take milliseconds.
		std::this_thread::sleep_for(std::chrono::microseconds(200));
	}
	return pred();
}

void frame_loop::set_budget(float tasks, float usec)
{
	g_runloop_tasks_per_frame.m_value = tasks;
	g_runloop_time_per_frame_usec.m_value = usec;
}

bool frame_loop::wait_pool_idle(int max_ms)
{
	if (!g_threadpool)
		return true;
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_ms);
	while (!g_threadpool->empty())
	{
		if (std::chrono::steady_clock::now() > deadline)
			return false;
		sched_yield();
	}
	return true;
}

// ---- log_capture ----

log_capture::log_capture() { skyvane_log_start(m_dir.path() + "/", 0); }

log_capture::~log_capture() { skyvane_log_stop(); }

std::string log_capture::text() const
{
	std::ifstream in(m_dir / "Skyvane Installer Log.txt", std::ios::binary);
	std::stringstream ss;
	ss << in.rdbuf();
	return ss.str();
}

int log_capture::count(const std::string& needle) const
{
	std::istringstream in(text());
	std::string line;
	int n = 0;
	while (std::getline(in, line))
		if (line.find(needle) != std::string::npos)
			++n;
	return n;
}

} // namespace skv_test
