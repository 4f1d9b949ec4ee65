// The allocation handler shared by every real memory backend.
#include <sched.h>

#include <string>

#include "core/files/translate.h"
#include "core/gfx/gfx_memory_controller.h"
#include "core/gfx/gfx_perf_report.h"
#include "core/thread/UTL_continuation.h"
#include "core/types/log.h"
#include "core/types/alert.h"
#include "core/types/ytim_state.h"

namespace {

// Requests served per run before the handler gives the pool's other work a turn.
constexpr int k_requests_per_run = 50;

// The value is cast to unsigned so that it matches m_progress_time, which holds readings of this
// same clock.
uint64_t now_usec() { return static_cast<uint64_t>(ytim_state::s_clock_usec()); }

} // namespace

gfx_memory_controller_backend_generic::gfx_memory_controller_backend_generic() : m_progress_time(now_usec()) {}

gfx_memory_controller_backend_generic::~gfx_memory_controller_backend_generic() {}

void gfx_memory_controller_backend_generic::receive_memory_pressure_notification(gfx_memory_pressure pressure)
{
	UTL_spin_locker lock(m_lock);
	// Heavy pressure is only recorded, and do_it() acts on it in a later turn. Any other level
	// clears the flag and launches the handler under the same lock, so requests held back by the
	// pressure are tried again.
	if (pressure == gfx_memory_pressure_heavy)
	{
		m_heavy_pressure = true;
		return;
	}
	m_heavy_pressure = false;
	launch_allocation_handler_NO_LOCK();
}

void gfx_memory_controller_backend_generic::launch_allocation_handler()
{
	UTL_spin_locker lock(m_lock);
	launch_allocation_handler_NO_LOCK();
}

// Expects the caller to hold m_lock. m_handler_queued stays set from the launch until do_it() runs
// out of requests or requeue() finds no pool, so repeated launches in between queue nothing.
void gfx_memory_controller_backend_generic::launch_allocation_handler_NO_LOCK()
{
	// Without a pool there is nobody to run the handler; a later launch queues it.
	if (m_handler_queued || !g_threadpool)
		return;
	m_handler_queued = true;
	g_threadpool->queue_task(this, UTL_threadpool::prio_background);
}

// Leaves m_handler_queued set when the task is queued again, since the handler is still pending.
// Without a pool it takes m_lock to clear the flag, so do_it() unlocks before each call.
void gfx_memory_controller_backend_generic::requeue()
{
	if (g_threadpool)
		g_threadpool->queue_task(this, UTL_threadpool::prio_background);
	else
	{
		UTL_spin_locker lock(m_lock);
		m_handler_queued = false;
	}
}

void gfx_memory_controller_backend_generic::reset_forward_progress_timeout()
{
	UTL_spin_locker lock(m_lock);
	m_progress_time = now_usec();
}

void gfx_memory_controller_backend_generic::check_for_forward_progress()
{
	if (!can_make_forward_progress())
		alert_of_memory_exhaustion();
}

void gfx_memory_controller_backend_generic::has_overstepped_budget(bool) { alert_of_memory_exhaustion(); }

void gfx_memory_controller_backend_generic::give_up()
{
	skyvane_log_write(LOG_ERROR, "GFX", "Decided that forward progress is no longer possible\n");
	skyvane_log_flush();
	alert_of_memory_exhaustion();
}

// Serves one request per turn of the loop, allocating under m_lock but signalling and calculating
// pressure outside it. A run ends when no requests are left, when a stop condition holds or when
// an allocation fails; the last two requeue the handler.
int gfx_memory_controller_backend_generic::do_it()
{
	int count = 0;
	for (;;)
	{
		UTL_spin_lock(m_lock);
		if (!has_pending_requests())
		{
			// An empty queue counts as progress, so time spent without requests does not look like
			// a stall.
			m_progress_time = now_usec();
			UTL_spin_unlock(m_lock);
			if (m_client)
				m_client->calculate_pressure();
			// Requests may have arrived while the lock was open. A launch in that gap saw
			// m_handler_queued set and queued nothing, so this run must requeue on its behalf;
			// testing and clearing under one lock leaves no second gap.
			UTL_spin_lock(m_lock);
			const bool again = has_pending_requests();
			if (!again)
				m_handler_queued = false;
			UTL_spin_unlock(m_lock);
			if (again)
				requeue();
			return 0;
		}

		// After a success only the limit stops the run: once 50 requests are served, the next turn
		// leaves. After a failure heavy pressure stops it too, even at count 0, because
		// m_last_failed carries over from the previous run.
		const bool stop = m_last_failed ? (m_heavy_pressure || count >= k_requests_per_run) : count >= k_requests_per_run;
		if (stop)
		{
			const bool heavy = m_heavy_pressure;
			UTL_spin_unlock(m_lock);
			if (heavy && !can_make_forward_progress())
				give_up();
			requeue();
			if (m_client)
				m_client->calculate_pressure();
			return 0;
		}

		UTL_continuable continuable;
		if (handle_one_pending_allocation(&continuable))
		{
			m_last_failed = false;
			m_progress_time = now_usec();
			UTL_spin_unlock(m_lock);
			// Signalled after the unlock, so that whatever it resumes can take m_lock.
			continuable.signal();
			if (m_client)
				m_client->calculate_pressure();
			++count;
			sched_yield();
			continue;
		}

		// m_progress_time is left alone here, so its age keeps growing while allocations fail.
		m_last_failed = true;
		UTL_spin_unlock(m_lock);
		continuable.signal();
		if (!can_make_forward_progress())
			give_up();
		requeue();
		if (m_client)
			m_client->calculate_pressure();
		return 0;
	}
}

void gfx_memory_controller_backend_generic::dump_diagnostic_info()
{
	if (!m_client)
		return;
	gfx_object_handle<gfx_perf_report_container> report = m_client->create_memory_report();
	if (!report)
		return;
	const std::string path = report->write_report("");
	// A report that could not be written was logged with its path by the container.
	if (!path.empty())
		skyvane_log_write(LOG_INFO, "GFX", "Saved a memory report in %s\n", path.c_str());
}

void gfx_memory_controller_backend_generic::alert_of_memory_exhaustion()
{
	// The report and the log are finished before the alert is raised.
	dump_diagnostic_info();
	skyvane_log_flush();
	MACIBM_alert(UTL_translate_string("Skyvane has failed to allocate sufficent GPU memory."),
		UTL_translate_string("There is not enough VRAM available on your system to run with the current settings."),
		UTL_translate_string("We can not finish loading and will quit."),
		UTL_translate_string("Try running Skyvane with lower rendering settings."), 4);
}

uint64_t gfx_memory_controller_backend_generic::get_progress_time()
{
	UTL_spin_locker lock(m_lock);
	return m_progress_time;
}

bool gfx_memory_controller_backend_generic::is_handler_queued()
{
	UTL_spin_locker lock(m_lock);
	return m_handler_queued;
}

bool gfx_memory_controller_backend_generic::is_heavy_pressure()
{
	UTL_spin_locker lock(m_lock);
	return m_heavy_pressure;
}
