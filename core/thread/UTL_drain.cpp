/*
 * Lets a thread wait for asynchronous work by doing part of it meanwhile. The complete drains mix
 * run loop tasks, device flushes and pool work until a predicate holds or nothing is left, while
 * the threadpool drains only help the pool. Waiting on a continuable or group becomes a predicate
 * over a done_flag that an inline continuation sets. The asynchronous forms return at once and
 * poll from the main thread, giving up a group reference when idle.
 */
#include "core/thread/UTL_drain.h"

#include <atomic>
#include <memory>
#include <utility>

#include "core/thread/UTL_runloop.h"
#include "core/thread/UTL_threadpool.h"
#include "core/types/assert.h"
#include "core/types/profiler.h"
#include "core/thread/app_threads.h"

namespace {

constexpr float k_poll_interval = 0.5f;

UTL_threadpool& pool()
{
	if (!g_threadpool)
		__yq_assert_handler("g_threadpool != nullptr", "core/thread/UTL_thread", 990, "Drain before the pool exists");
	return *g_threadpool;
}

// A flag set by an inline continuation, on whichever thread fires it.
struct done_flag
{
	// Shared, because the waiter may see 1 and return while the setter is still running on another
	// thread.
	std::shared_ptr<std::atomic<int32_t>> flag = std::make_shared<std::atomic<int32_t>>(0);

	UTL_continuation setter() const
	{
		return UTL_make_continuation(ctx_inline, [f = flag] { f->exchange(1); });
	}
	bool is_set() const { return flag->load() != 0; }
	std::function<bool()> predicate() const
	{
		return [f = flag] { return f->load() != 0; };
	}
};

// Drains with `drain` until the continuable has fired.
template <typename Drain>
void drain_until_signalled(UTL_continuable* c, Drain drain)
{
	if (c->is_signalled())
		return;
	done_flag done;
	// If the signal came after the check above, the continuation runs at once and the next test
	// spares the drain.
	c->add_continuation(done.setter());
	if (done.is_set())
		return;
	drain(done.predicate());
}

UTL_main_thread_timer_fn s_timer = nullptr;

// Without the GUI's one-shot timer (a program without a GUI) the poll goes through the run
// loop, so it still runs on the main thread, only sooner.
void schedule_poll(std::function<void()> fn, float delay)
{
	if (s_timer)
		s_timer(std::move(fn), delay);
	else
		UTL_run_continuation(ctx_main_runloop, std::move(fn));
}

bool pool_and_runloop_idle() { return pool().empty() && UTL_runloop_tasks_empty(); }

// Holds a reference of the group until a poll finds the pool and the run loop idle.
struct idle_poller
{
	UTL_counted_handle<UTL_continuation_group> group;

	void operator()()
	{
		// Rescheduling copies the poller, and the copy takes its reference before this one goes,
		// so the group cannot complete between polls.
		if (pool_and_runloop_idle())
			group.reset();
		else
			schedule_poll(*this, k_poll_interval);
	}
};

}  // namespace

UTL_main_thread_timer_fn UTL_set_main_thread_timer(UTL_main_thread_timer_fn fn)
{
	return std::exchange(s_timer, fn);
}

namespace {
UTL_drain_device s_device;

void* current_device() { return s_device.current ? s_device.current() : nullptr; }
void flush_device(void* device)
{
	if (device && s_device.flush)
		s_device.flush(device);
}
// No device or no idle hook counts as idle, so the full drain can still end.
bool device_idle(void* device) { return !device || !s_device.idle || s_device.idle(device); }
}  // namespace

UTL_drain_device UTL_set_drain_device(UTL_drain_device hooks) { return std::exchange(s_device, hooks); }

void UTL_completely_drain_work_until(const std::function<bool()>& pred)
{
	if (pred())
		return;
	UTL_threadpool& p = pool();
	p.begin_loading();
	for (;;)
	{
		if (pred())
		{
			p.end_loading();
			return;
		}
		flush_device(current_device());
		pfx_mark_end_of_frame();
		THREAD_check_exception(1);
		if (!UTL_runloop_tasks_empty())
			UTL_runloop_run(1, 0);
		else
			p.help_a_bit_loading();
	}
}

void UTL_completely_drain_work_until_continuable(UTL_continuable* c)
{
	drain_until_signalled(c, [](auto pred) { UTL_completely_drain_work_until(pred); });
}

void UTL_drain_until_group_done_and_release(UTL_counted_handle<UTL_continuation_group>&& h)
{
	done_flag done;
	// Added before the reset, since dropping the last reference signals and deletes the group;
	// afterwards only the flag is read.
	h->add_continuation(done.setter());
	h.reset();
	if (done.is_set())
		return;
	UTL_completely_drain_work_until(done.predicate());
}

void UTL_completely_drain_async_work()
{
	UTL_threadpool& p = pool();
	void* device = current_device();
	p.begin_loading();
	for (;;)
	{
		THREAD_check_exception(1);
		UTL_runloop_drain();
		flush_device(device);
		pfx_mark_end_of_frame();
		if (!p.empty())
		{
			p.help_a_bit_loading();
			continue;
		}
		// A pool task may have posted here after the first drain. Whatever runs now may refill the
		// pool, so the pass starts over and the pool is checked again.
		if (UTL_runloop_drain() > 0)
			continue;
		if (!device_idle(device))
			continue;
		break;
	}
	p.end_loading();
}

void UTL_drain_threadpool_until(const std::function<bool()>& pred)
{
	UTL_threadpool& p = pool();
	// Run loop tasks are not run here, so pred must not depend on one that needs the calling
	// thread.
	while (!pred())
	{
		if (p.help_a_bit_loading() == -1)
			__yq_assert_handler("r != -1", "core/thread/UTL_thread", 1022);
	}
}

void UTL_drain_threadpool_until_continuable(UTL_continuable* c)
{
	drain_until_signalled(c, [](auto pred) { UTL_drain_threadpool_until(pred); });
}

void UTL_completely_drain_async_work_async(UTL_continuation&& c)
{
	if (pool_and_runloop_idle())
	{
		c.call();
		return;
	}
	UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
	group->add_continuation(std::move(c));
	schedule_poll(idle_poller{group}, k_poll_interval);
}

void __UTL_completely_drain_async_work_async(UTL_counted_handle<UTL_continuation_group>&& h)
{
	// There is no idle check up front, so even with nothing running the group waits for the first
	// poll.
	schedule_poll(idle_poller{h}, k_poll_interval);
}
