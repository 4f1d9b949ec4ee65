/*
 * Two ways to run continuations in order: a reference-counted serial queue that has one
 * continuation outstanding at a time, and a process-wide run loop that any thread may post to.
 * Posted entries wait in one message queue until UTL_runloop_run takes a bounded batch or
 * UTL_runloop_drain empties it. UTL_runloop_init must come before the first post. One mutex guards
 * creating, removing and posting to the queue, while a separate depth counter feeds the statistics
 * and the backlog warning.
 */
#include "core/thread/UTL_runloop.h"

#include <cmath>
#include <ctime>
#include <mutex>
#include <utility>

#include "core/types/UTL_stat.h"
#include "core/types/assert.h"
#include "core/types/log.h"
#include "core/types/profiler.h"
#include "core/types/ytim_state.h"

namespace {

constexpr const char* k_source = "core/thread/UTL_runloop";
const char k_runloop_domain[] = "runloop";

int64_t monotonic_usec()
{
	timespec ts;
	if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
		return 0;
	// Whole microseconds: 2 s and 500000 ns give 2000500.
	return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

UTL_message_queue<resume_base*>* s_runloop_q = nullptr;
// Posts come from any thread while the main thread may be removing the queue.
std::mutex s_runloop_life;
// Set when the process's threads have been shut down: nothing runs the loop again.
bool s_runloop_closed = false;
// Last ten-second step of the backlog estimate that was logged; 0 re-arms the warning.
unsigned s_runloop_last_report = 0;

UTL_stat s_runloop_stat_depth("runloop/tasks", UTL_stat_measure, 0.0f, UTL_stat_float_plugin_write_protected);
UTL_stat s_runloop_stat_time("runloop/run_time", UTL_stat_measure, 0.0f, UTL_stat_float_plugin_write_protected);

// Takes one entry without waiting; false when none is queued or the entry is null.
bool take_entry(resume_base*& out)
{
	out = nullptr;
	if (!s_runloop_q || !UTL_message_queue_read(s_runloop_q, 0, out))
		return false;
	return out != nullptr;
}

// Runs the wrapped target inline, then lets the queue move on.
struct serial_step
{
	UTL_serial_queue* queue;
	resume_target target;

	void operator()()
	{
		dispatch_resume_base_with_context(target.ptr(), ctx_inline);
		queue->resume();
	}
};

}  // namespace

std::atomic<int32_t> s_runloop_depth{0};
int64_t (*UTL_runloop_clock_usec)() = &monotonic_usec;

// ---- Serial queue ----

UTL_serial_queue::UTL_serial_queue() { UTL_critical_section_create(&m_lock); }

UTL_serial_queue::~UTL_serial_queue() { UTL_critical_section_destroy(&m_lock); }

bool UTL_serial_queue::is_busy()
{
	StLocker guard(&m_lock);
	return m_busy;
}

void UTL_serial_queue::enqueue(UTL_continuation&& c)
{
	{
		StLocker guard(&m_lock);
		if (m_busy)
		{
			m_waiting.emplace_back(std::move(c));
			return;
		}
		m_busy = true;
	}
	// Taken before the call, because c may run inline and reach resume(), which drops this
	// reference.
	add_ref();  // the busy reference
	c.call();
}

void UTL_serial_queue::queue(UTL_continuation&& c)
{
	const execution_context ctx = c.context();
	const resume_target target = c.take();
	if (!target.ptr())
		__yq_assert_handler("!c.empty()", k_source, 90, "An empty continuation cannot be queued");
	// The wrapper takes over the caller's context and the target becomes inline, so the target and
	// the resume() after it run back to back in that context.
	enqueue(UTL_make_continuation(ctx, serial_step{this, resume_target(target.ptr(), ctx_inline)}));
}

// Adds no serial_step, so the queue stays busy after c has run until someone calls resume(); later
// entries wait for that.
void UTL_serial_queue::queue_and_wait(UTL_continuation&& c)
{
	if (c.empty())
		__yq_assert_handler("!c.empty()", k_source, 97, "An empty continuation cannot be queued");
	enqueue(std::move(c));
}

void UTL_serial_queue::resume()
{
	// Filled under the lock but called after it is released, since the continuation may run inline
	// and enter this queue again.
	UTL_continuation next;
	{
		StLocker guard(&m_lock);
		if (m_waiting.empty())
			m_busy = false;
		else
		{
			next = std::move(m_waiting.front());
			m_waiting.pop_front();
		}
	}
	if (next)
		next.call();  // still busy: the busy reference passes on
	else
		release_ref();  // may free the queue
}

// ---- Run loop ----

void UTL_runloop_task::resume_runloop_task(resume_base* r)
{
	auto* task = static_cast<UTL_runloop_task*>(r);
	if (!task->m_profile_token)
		task->m_profile_token = pfx_find_profile_token(task->get_runloop_name(), k_runloop_domain, 1);
	task->do_runloop_work();
}

void UTL_runloop_init()
{
	std::lock_guard<std::mutex> life(s_runloop_life);
	s_runloop_closed = false;
	if (!s_runloop_q)
		s_runloop_q = UTL_message_queue_create<resume_base*>();
}

bool UTL_runloop_is_inited() { return s_runloop_q != nullptr; }

void UTL_runloop_queue(resume_base* r)
{
	{
		std::lock_guard<std::mutex> life(s_runloop_life);
		if (s_runloop_q)
		{
			UTL_message_queue_write(s_runloop_q, r);
			s_runloop_depth.fetch_add(1, std::memory_order_relaxed);
			return;
		}
		// Dropped, as the entries still queued at the close were.
		if (s_runloop_closed)
			return;
	}
	__yq_assert_handler("s_runloop_q != nullptr", k_source, 142, "Run-loop work posted before the run loop exists");
}

void UTL_runloop_queue(UTL_runloop_task* task)
{
	UTL_runloop_queue(task ? task->as_resume_base() : nullptr);
}

bool UTL_runloop_tasks_empty()
{
	std::lock_guard<std::mutex> life(s_runloop_life);
	if (!s_runloop_q)
		return true;
	// Reads the list itself, because the depth counter is updated separately from the queue's
	// writes and reads.
	StLocker guard(&s_runloop_q->lock);
	return s_runloop_q->list.empty();
}

int UTL_runloop_run(int max_tasks, int max_usec)
{
	// A tunable set to 0 or less would otherwise starve the main thread's work for good
	// and divide the backlog estimate by zero.
	if (max_tasks < 1)
		max_tasks = 1;
	int64_t previous = UTL_runloop_clock_usec();
	int ran = 0;
	int32_t elapsed = 0;
	while (ran != max_tasks)
	{
		resume_base* entry;
		if (!take_entry(entry))
			break;
		entry->m_resume(entry);
		const int64_t now = UTL_runloop_clock_usec();
		elapsed += (int32_t)(now - previous);
		previous = now;
		++ran;
		// Tested after an entry has run, so even a zero budget lets one through, and the last
		// entry may overrun the limit.
		if (elapsed > max_usec)
			break;
	}

	// fetch_sub returns the count before the subtraction: with 10 queued and 4 run, 10 - 4 leaves
	// 6.
	const int32_t remaining = s_runloop_depth.fetch_sub(ran, std::memory_order_relaxed) - ran;
	s_runloop_stat_depth.m_value = (float)remaining;
	// Full batches left times the clock period; the integer division drops a partial batch, so 250
	// entries at 100 per run count as 2.
	const double estimate = (double)(remaining / max_tasks) * ytim_clock().raw_prd;
	s_runloop_stat_time.m_value = (float)estimate;

	if (estimate < 1.0)
		s_runloop_last_report = 0;
	// Warns once per further ten seconds: 25 s is step 2 and logs, 28 s stays quiet, 30 s logs
	// again.
	const double step = std::floor(estimate / 10.0);
	if (step > (double)s_runloop_last_report)
	{
		skyvane_log_write(LOG_WARN, "RLP", "Runloop is backed up. Current task count: %u, estimated runtime: %0.3fs",
			(unsigned)remaining, estimate);
		s_runloop_last_report = (unsigned)step;
	}
	return ran;
}

// Has no task or time limit and also runs entries posted by the ones it runs.
int UTL_runloop_drain()
{
	s_runloop_depth.store(0, std::memory_order_relaxed);
	int ran = 0;
	resume_base* entry;
	while (take_entry(entry))
	{
		entry->m_resume(entry);
		++ran;
	}
	return ran;
}

// Leaves the closed flag alone, so after a plain shutdown a post asserts, whereas after
// UTL_runloop_close it is dropped silently.
void UTL_runloop_shutdown()
{
	std::lock_guard<std::mutex> life(s_runloop_life);
	if (!s_runloop_q)
		return;
	UTL_message_queue_destroy(s_runloop_q);
	s_runloop_q = nullptr;
}

void UTL_runloop_close()
{
	std::lock_guard<std::mutex> life(s_runloop_life);
	s_runloop_closed = true;
	if (s_runloop_q)
		UTL_message_queue_destroy(std::exchange(s_runloop_q, nullptr));
}

bool UTL_runloop_is_closed()
{
	std::lock_guard<std::mutex> life(s_runloop_life);
	return s_runloop_closed;
}
