#pragma once
// Awaitables with which coroutines move between threads and wait for events, and the timed
// schedule: continuations ordered by time that a clock ticks forward.
//
// A coroutine frame begins with its resume function, so the handle's address is posted and
// dispatched like any other resume_base; dispatching it resumes the coroutine.
#include <atomic>
#include <coroutine>
#include <cstdint>
#include <vector>

#include "core/thread/UTL_async_func.h"
#include "core/thread/UTL_continuation.h"
#include "core/thread/UTL_runloop.h"

inline resume_base* UTL_coro_resume_base(std::coroutine_handle<> h)
{
	return static_cast<resume_base*>(h.address());
}

// Moves the coroutine to the main run loop (context 5), to the front of the background queue
// (context 2) or to the back of the background queue (any other context).
struct goto_threadpool
{
	execution_context ctx;

	bool await_ready() const noexcept { return false; }
	bool await_suspend(std::coroutine_handle<> h);
	void await_resume() const noexcept {}
};

// Awaits the task, then moves to `where` (as goto_threadpool does) before it hands the task's
// result on: the awaiting coroutine resumes there, whichever thread completed the task.
template <class T>
async_func<T> call_then_switch(execution_context where, async_func<T> task)
{
	T value = co_await std::move(task);
	co_await goto_threadpool{where};
	co_return std::move(value);
}

// Resumes the coroutine in the given context once the continuable is signalled (at once
// when it already is).
struct await_continuable
{
	execution_context ctx;
	UTL_continuable* continuable;

	bool await_ready() const noexcept { return false; }
	bool await_suspend(std::coroutine_handle<> h);
	void await_resume() const noexcept {}
};

// Resumes the coroutine once the group completes; gives up the awaitable's own reference.
struct await_group
{
	execution_context ctx;
	UTL_counted_handle<UTL_continuation_group> group;

	bool await_ready() const noexcept { return false; }
	bool await_suspend(std::coroutine_handle<> h);
	void await_resume() const noexcept {}
};

// Takes a turn on a serial queue. The turn is held by the releaser that co_await returns;
// destroying it (or calling release()) lets the queue move on.
struct await_serial_queue
{
	class q_releaser
	{
	public:
		q_releaser() = default;
		explicit q_releaser(UTL_serial_queue* q) : m_queue(UTL_counted_handle<UTL_serial_queue>::retain(q)) {}
		q_releaser(q_releaser&&) noexcept = default;
		q_releaser& operator=(q_releaser&& other) noexcept
		{
			if (this != &other)
			{
				release();
				m_queue = std::move(other.m_queue);
			}
			return *this;
		}
		~q_releaser() { release(); }

		void release()
		{
			UTL_counted_handle<UTL_serial_queue> q = std::move(m_queue);
			if (q)
				q->resume();
		}
		UTL_serial_queue* queue() const { return m_queue.get(); }
		explicit operator bool() const { return (bool)m_queue; }

	private:
		UTL_counted_handle<UTL_serial_queue> m_queue;
	};

	execution_context ctx;
	UTL_serial_queue* queue;

	bool await_ready() const noexcept { return false; }
	bool await_suspend(std::coroutine_handle<> h);
	q_releaser await_resume() const { return q_releaser(queue); }
};

// Lets a fixed number of coroutines through at once; further acquirers wait, oldest first,
// and are resumed on the thread that releases a unit.
class await_throttle
{
public:
	explicit await_throttle(int units) : m_free(units) {}

	// True when a unit was taken and the caller continues; false when h now waits.
	bool acquire(std::coroutine_handle<> h);
	void release();

	// co_await throttle.wait(): suspends until a unit is free.
	struct awaiter
	{
		await_throttle* throttle;
		bool await_ready() const noexcept { return false; }
		bool await_suspend(std::coroutine_handle<> h) { return !throttle->acquire(h); }
		void await_resume() const noexcept {}
	};
	awaiter wait() { return awaiter{this}; }

private:
	std::atomic<int32_t> m_spin{0};
	int32_t m_free;
	std::vector<std::coroutine_handle<>> m_waiting;
};

// Continuations ordered by time. Every change runs as an operation of the schedule's own
// serial queue: insertions on a background worker, ticks on the calling thread when idle.
class UTL_schedule
{
public:
	struct task
	{
		float time;
		UTL_continuation target;
	};

	struct awaitable
	{
		UTL_schedule* schedule;
		float time;
		execution_context ctx;

		bool await_ready() const noexcept { return false; }
		bool await_suspend(std::coroutine_handle<> h);
		void await_resume() const noexcept {}
	};

	explicit UTL_schedule(float now);
	// Targets still waiting are dropped unrun.
	~UTL_schedule();
	UTL_schedule(const UTL_schedule&) = delete;
	UTL_schedule& operator=(const UTL_schedule&) = delete;

	// Runs the target once the clock reaches time (at once when it already has).
	void schedule(float time, UTL_continuation&& c);
	void schedule(float time, resume_target target);
	void schedule(float time, resume_base* target, execution_context ctx);
	awaitable schedule(float time, execution_context ctx) { return awaitable{this, time, ctx}; }

	// Advances the clock to now (backwards too) and dispatches every target due by then.
	void tick(float now);

	// Inspection for tests and diagnostics; only meaningful while the schedule is idle.
	float current_time() const { return m_now; }
	size_t size() const { return m_tasks.size(); }

private:
	void insert_on_queue(float time, resume_target target);
	void tick_on_queue(float now);

	UTL_counted_handle<UTL_serial_queue> m_queue;
	std::vector<task> m_tasks;
	float m_now;
};
