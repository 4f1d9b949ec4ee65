#include "core/thread/app_threads.h"

#include <atomic>
#include <mutex>
#include <unistd.h>
#include <utility>

#include "core/thread/UTL_runloop.h"
#include "core/types/UTL_thread.h"
#include "core/thread/UTL_threadpool.h"
#include "core/types/alert.h"
#include "core/types/log.h"
#include "core/types/profiler.h"

namespace {

typedef UTL_message_queue<exce_class*> exce_queue;

std::atomic<unsigned long> main_thread{0};
std::atomic<bool> threads_inited{false};
std::atomic<bool> g_exceptions_muted{false};

// Guards the queue pointers against THREAD_shutdown; the queues have their own locks.
std::mutex s_queues_lock;
exce_queue* warn_exce = nullptr;
exce_queue* quit_exce = nullptr;

THREAD_graphics_setup s_graphics_setup;

struct thread_start_record
{
	void* (*fn)(void*);
	void* arg;
	UTL_message_queue<void*>* started;
	int graphics_thread;
};

void* thread_entry(void* p)
{
	pfx_init_thread(2048);
	auto* record = static_cast<thread_start_record*>(p);
	void* (*fn)(void*) = record->fn;
	void* arg = record->arg;
	// A graphics thread gets its drawing context and enters the root device before anything
	// runs, so that its first recording finds its record.
	const THREAD_graphics_setup setup = s_graphics_setup;
	void* entered = record->graphics_thread && setup.enter ? setup.enter() : nullptr;
	// The record lives on the creator's stack and dies once it hears from us.
	UTL_message_queue_write(record->started, nullptr);

	void* result = nullptr;
	try
	{
		result = fn(arg);
	}
	catch (const exce_class& e)
	{
		THREAD_send_exception(e);
	}
	// Returning or ended by an exception, a graphics thread frees its drawing context and leaves
	// the device: the context is reachable only through this thread's key and would be lost
	// with the thread (the drawing layer frees it after the body on either path).
	if (setup.leave)
		setup.leave(entered);
	pfx_exit_thread();
	return result;
}


// Takes one entry without waiting; null when the queue is empty or gone.
exce_class* take(exce_queue*& queue)
{
	std::lock_guard<std::mutex> g(s_queues_lock);
	exce_class* e = nullptr;
	if (!queue || !UTL_message_queue_read(queue, 0, e))
		return nullptr;
	return e;
}

void report_all(exce_queue*& queue)
{
	while (!g_exceptions_muted.load())
	{
		exce_class* e = take(queue);
		if (!e)
			return;
		e->Report();
		delete e;
	}
}

void destroy_queue(exce_queue*& queue)
{
	if (!queue)
		return;
	exce_class* e = nullptr;
	while (UTL_message_queue_read(queue, 0, e))
		delete e;
	UTL_message_queue_destroy(queue);
	queue = nullptr;
}

}  // namespace

// Alerts raised off the main thread travel to it through the exception queues.
MACIBM_alert_threads THREAD_alert_threads()
{
	MACIBM_alert_threads t;
	t.off_main_thread = [] { return THREAD_is_inited() && !THREAD_is_main_thread(); };
	t.send_to_main = THREAD_send_exception;
	t.park = []() -> void {
		if (g_threadpool)
			g_threadpool->hang_me();  // counted as parked, so the pool's shutdown does not wait for it
		for (;;)
			pause();
	};
	return t;
}

THREAD_graphics_setup THREAD_set_graphics_setup(THREAD_graphics_setup setup)
{
	return std::exchange(s_graphics_setup, setup);
}

void THREAD_init()
{
	main_thread.store(UTL_get_current_thread());
	{
		std::lock_guard<std::mutex> g(s_queues_lock);
		if (!warn_exce)
			warn_exce = UTL_message_queue_create<exce_class*>();
		if (!quit_exce)
			quit_exce = UTL_message_queue_create<exce_class*>();
	}
	threads_inited.store(true);
}

bool THREAD_is_inited() { return threads_inited.load(); }

bool THREAD_is_main_thread()
{
	const unsigned long main = main_thread.load();
	return main != 0 && main == UTL_get_current_thread();
}

void THREAD_create(void* (*fn)(void*), void* arg, unsigned long* thread_out, unsigned long* out2,
	unsigned long* out3, int graphics_thread)
{
	thread_start_record record{fn, arg, UTL_message_queue_create<void*>(), graphics_thread};
	UTL_thread_create(thread_entry, &record, thread_out, out2, out3);
	void* message = nullptr;
	UTL_message_queue_read(record.started, -1, message);
	UTL_message_queue_destroy(record.started);
}

void THREAD_send_exception(const exce_class& e)
{
	if (e.mode < 1 || e.mode > 5)
		return;
	std::lock_guard<std::mutex> g(s_queues_lock);
	exce_queue* queue = e.mode <= 3 ? warn_exce : quit_exce;
	if (queue)
		UTL_message_queue_write(queue, new exce_class(e));
}

void THREAD_check_exception(int include_warnings)
{
	report_all(quit_exce);
	if (include_warnings)
		report_all(warn_exce);
}

void THREAD_kill_exceptions() { g_exceptions_muted.store(true); }

void THREAD_shutdown()
{
	// The workers are parked, never joined: one may be inside work that cannot finish now.
	if (g_threadpool)
	{
		g_threadpool->hang_pool();
		g_threadpool = nullptr;
	}
	UTL_runloop_close();
	{
		std::lock_guard<std::mutex> g(s_queues_lock);
		destroy_queue(warn_exce);
		destroy_queue(quit_exce);
	}
	threads_inited.store(false);
	skyvane_log_xer("Clean exit from threads.\n");
}
