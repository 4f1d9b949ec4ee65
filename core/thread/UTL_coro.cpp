/*
 * Suspends coroutines and arranges for a pool worker, the run loop, an event, a serial queue, a
 * released throttle unit or a clock to resume them. A frame may run before await_suspend returns,
 * so the awaitable is not touched after the hand-over. The schedule changes its task list and
 * clock only in operations of one serial queue, which insert targets and take out due ones.
 */
#include "core/thread/UTL_coro.h"

#include <algorithm>

#include "core/types/UTL_thread.h"
#include "core/thread/UTL_threadpool.h"
#include "core/types/assert.h"

namespace {

struct resume_coroutine
{
	std::coroutine_handle<> h;
	void operator()() const { h.resume(); }
};

}  // namespace

bool goto_threadpool::await_suspend(std::coroutine_handle<> h)
{
	resume_base* frame = UTL_coro_resume_base(h);
	switch (ctx)
	{
	case ctx_main_runloop:
		UTL_runloop_queue(frame);
		break;
	case ctx_pool_background_first:
		g_threadpool->queue_task_ll(frame, UTL_threadpool::prio_background_first);
		break;
	default:
		g_threadpool->queue_task_ll(frame, UTL_threadpool::prio_background);
		break;
	}
	return true;
}

bool await_continuable::await_suspend(std::coroutine_handle<> h)
{
	// The awaitable lives in the frame, which may be resumed (and gone) once the
	// continuation is added: read the fields first.
	UTL_continuable* c = continuable;
	c->add_continuation(UTL_make_continuation(ctx, resume_coroutine{h}));
	return true;
}

bool await_group::await_suspend(std::coroutine_handle<> h)
{
	// The handle moves to a local so that it outlives the frame. The continuation must be added
	// before the reset, which may delete the group.
	UTL_counted_handle<UTL_continuation_group> own = std::move(group);
	own->add_continuation(UTL_make_continuation(ctx, resume_coroutine{h}));
	own.reset();  // the last reference completes the group here
	return true;
}

bool await_serial_queue::await_suspend(std::coroutine_handle<> h)
{
	UTL_serial_queue* q = queue;
	q->queue_and_wait(UTL_make_continuation(ctx, resume_coroutine{h}));
	return true;
}

// ---- Throttle ----

bool await_throttle::acquire(std::coroutine_handle<> h)
{
	UTL_spin_locker guard(m_spin);
	if (m_free > 0)
	{
		--m_free;
		return true;
	}
	m_waiting.push_back(h);
	return false;
}

void await_throttle::release()
{
	std::coroutine_handle<> next;
	{
		UTL_spin_locker guard(m_spin);
		if (m_waiting.empty())
		{
			++m_free;
			return;
		}
		// With m_free at 0 and one waiter, m_free stays 0 and the waiter owns the unit; raising it
		// as well would admit one coroutine too many.
		next = m_waiting.front();
		m_waiting.erase(m_waiting.begin());
	}
	// Resumed outside the lock, since the coroutine may use this throttle again before it returns
	// here.
	next.resume();  // the unit passes straight to it
}

// ---- Schedule ----

UTL_schedule::UTL_schedule(float now) : m_queue(UTL_serial_queue::create()), m_now(now) {}

UTL_schedule::~UTL_schedule() = default;

void UTL_schedule::schedule(float time, UTL_continuation&& c)
{
	if (c.empty())
		__yq_assert_handler("!c.empty()", "core/thread/UTL_coro", 108, "An empty continuation cannot be scheduled");
	schedule(time, c.take());
}

void UTL_schedule::schedule(float time, resume_base* target, execution_context ctx)
{
	schedule(time, resume_target(target, ctx));
}

void UTL_schedule::schedule(float time, resume_target target)
{
	m_queue->queue(UTL_make_continuation(ctx_pool_background, [this, time, target] { insert_on_queue(time, target); }));
}

bool UTL_schedule::awaitable::await_suspend(std::coroutine_handle<> h)
{
	UTL_schedule* s = schedule;
	s->schedule(time, UTL_coro_resume_base(h), ctx);
	return true;
}

void UTL_schedule::insert_on_queue(float time, resume_target target)
{
	if (!(time > m_now))
	{
		dispatch_resume_base_with_context(target);
		return;
	}
	// Equal times go after those already there: a new 2 among 1, 2, 3 lands just before 3, so
	// targets due together run in insertion order.
	auto at = std::upper_bound(m_tasks.begin(), m_tasks.end(), time,
		[](float t, const task& entry) { return t < entry.time; });
	m_tasks.insert(at, task{time, UTL_continuation(target)});
}

void UTL_schedule::tick(float now)
{
	m_queue->queue(UTL_make_continuation(ctx_inline, [this, now] { tick_on_queue(now); }));
}

void UTL_schedule::tick_on_queue(float now)
{
	m_now = now;
	// An entry at exactly now is due: with times 1, 2 and 3, a tick to 2 takes two and leaves 3.
	auto due_end = std::upper_bound(m_tasks.begin(), m_tasks.end(), now,
		[](float t, const task& entry) { return t < entry.time; });
	// Take the due entries out first: a target run inline may schedule again.
	std::vector<task> due;
	due.reserve(due_end - m_tasks.begin());
	std::move(m_tasks.begin(), due_end, std::back_inserter(due));
	m_tasks.erase(m_tasks.begin(), due_end);
	for (task& t : due)
		t.target.call();
}
