#pragma once
// Waiting for asynchronous work without blocking the work waited for. The main-thread forms
// run run-loop entries, flush the thread's graphics device, report alerts from workers and run
// pool entries while they wait, and let the realtime workers take background work meanwhile.
// The pool-only forms just help the pool and may run on any thread.
#include <functional>

#include "core/thread/UTL_continuation.h"

// Main thread only; they may nest.
void UTL_completely_drain_work_until(const std::function<bool()>& pred);
void UTL_completely_drain_work_until_continuable(UTL_continuable* c);
// Releases the caller's reference, then waits until the group completes.
void UTL_drain_until_group_done_and_release(UTL_counted_handle<UTL_continuation_group>&& h);
// Until no pool work is pending, the run loop is empty and the thread's device is idle.
void UTL_completely_drain_async_work();

// Any thread.
void UTL_drain_threadpool_until(const std::function<bool()>& pred);
void UTL_drain_threadpool_until_continuable(UTL_continuable* c);

// Main thread; do not wait. The first dispatches c once the pool and the run loop are idle
// (at once when they are); the second keeps the group from completing until a poll, every
// 0.5 s on a GUI timer, finds them idle.
void UTL_completely_drain_async_work_async(UTL_continuation&& c);
void __UTL_completely_drain_async_work_async(UTL_counted_handle<UTL_continuation_group>&& h);

// The main-thread one-shot timer the polls above wait on: calls fn once, delay seconds of the
// frame clock from now. The GUI's timer list installs itself; without a timer each poll goes to
// the main-thread run loop instead. Returns the timer it replaces.
typedef void (*UTL_main_thread_timer_fn)(std::function<void()> fn, float delay);
UTL_main_thread_timer_fn UTL_set_main_thread_timer(UTL_main_thread_timer_fn fn);

// The calling thread's graphics device as the drains see it: flush pushes its asynchronous work
// along, idle tells whether any is left. The device layer installs it; without it the drains
// wait for the pool and the run loop only. Returns the hooks it replaces.
struct UTL_drain_device
{
	void* (*current)() = nullptr;
	void (*flush)(void* device) = nullptr;
	bool (*idle)(void* device) = nullptr;
};
UTL_drain_device UTL_set_drain_device(UTL_drain_device hooks);
