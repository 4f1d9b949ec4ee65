#pragma once
// Two ways of ordering continuations: serial queues, whose entries never overlap whatever
// threads they run on, and the main-thread run loop, which runs what other threads post to
// the main thread once per frame within a budget of tasks and microseconds.
#include <atomic>
#include <cstdint>
#include <deque>

#include "core/thread/UTL_continuation.h"
#include "core/types/UTL_thread.h"

struct pfx_profile_token;

// Runs the continuations given to it one at a time, in order, each in its own context.
// While busy the queue holds a reference of itself, so it outlives every handle until idle.
class UTL_serial_queue : public UTL_counted<UTL_serial_queue>
{
public:
	UTL_serial_queue();
	// Continuations still waiting are dropped (only possible once idle, so there are none).
	~UTL_serial_queue();
	UTL_serial_queue(const UTL_serial_queue&) = delete;
	UTL_serial_queue& operator=(const UTL_serial_queue&) = delete;

	static UTL_counted_handle<UTL_serial_queue> create()
	{
		return UTL_counted_handle<UTL_serial_queue>::make_handle();
	}

	// Runs c after everything queued before it; the queue moves on when c's target returns.
	void queue(UTL_continuation&& c);
	// The same, but the queue stays held until the target (or what it starts) calls resume().
	void queue_and_wait(UTL_continuation&& c);
	// Releases the queue to its next continuation.
	void resume();

	bool is_busy();

private:
	void enqueue(UTL_continuation&& c);

	UTL_critical_section m_lock;
	std::deque<UTL_continuation> m_waiting;
	bool m_busy = false;
};

// Work posted to the run loop as an object. The run loop never deletes a task.
class UTL_runloop_task : private resume_base
{
public:
	UTL_runloop_task() { m_resume = &UTL_runloop_task::resume_runloop_task; }
	virtual ~UTL_runloop_task() = default;
	virtual void do_runloop_work() = 0;
	virtual const char* get_runloop_name() = 0;

	static void resume_runloop_task(resume_base* r);
	resume_base* as_resume_base() { return this; }

	pfx_profile_token* m_profile_token = nullptr;
};

void UTL_runloop_init();
// Post from any thread; each post adds one to the backlog counter.
void UTL_runloop_queue(UTL_runloop_task* task);
void UTL_runloop_queue(resume_base* r);
// Main thread: runs entries until max_tasks ran or the time spent passed max_usec (tested
// after each entry, so at least one runs when any is queued). Returns how many ran.
int UTL_runloop_run(int max_tasks, int max_usec);
bool UTL_runloop_tasks_empty();
// Main thread: runs every queued entry without a budget; returns how many ran.
int UTL_runloop_drain();
// Drops queued entries without running them and removes the queue.
void UTL_runloop_shutdown();
// The shutdown at process end: work that completes while the process ends (a download finishing,
// a worker's job completing) can never run, and posting it to the run loop or the pool drops it
// as the queued entries were dropped, where writing it into the freed queue would crash the exit.
// UTL_runloop_init opens the loop again.
void UTL_runloop_close();
bool UTL_runloop_is_closed();
bool UTL_runloop_is_inited();

// The backlog counter: posts minus runs, zeroed by the drains. Advisory.
extern std::atomic<int32_t> s_runloop_depth;
// The clock that measures the run loop's time budget, in microseconds; tests replace it.
extern int64_t (*UTL_runloop_clock_usec)();
