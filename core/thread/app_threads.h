#pragma once
// Thread roles: the main-thread record, threads started with profiler set-up, and the
// two queues that carry alerts from other threads to the main thread.
#include "core/types/assert.h"

// Records the calling thread as the main thread and creates the exception queues.
void THREAD_init();
bool THREAD_is_inited();
// True on the thread recorded by THREAD_init.
bool THREAD_is_main_thread();

// Starts fn(arg) on a new thread and returns once it runs. The outputs receive its identifier.
// The thread is registered with the profiler; an exce_class it throws goes to the main thread.
void THREAD_create(void* (*fn)(void*), void* arg, unsigned long* thread_out, unsigned long* out2,
	unsigned long* out3, int graphics_thread);

// What a graphics thread does around its work: enter gets its drawing context and enters the
// root device before anything runs (what it returns comes back to leave); leave, run by every
// thread started here, gives them back so that a later thread of the same id starts clean.
// The drawing layer installs it; without it threads start bare. Returns the set-up it replaces.
struct THREAD_graphics_setup
{
	void* (*enter)() = nullptr;
	void (*leave)(void* entered) = nullptr;
};
THREAD_graphics_setup THREAD_set_graphics_setup(THREAD_graphics_setup setup);

// What alerts need of the thread model (off the main thread, hand over, park); for MACIBM_set_alert_threads.
MACIBM_alert_threads THREAD_alert_threads();

// Queues a copy for the main thread: modes 1 to 3 as warnings, 4 and 5 to quit; others dropped.
void THREAD_send_exception(const exce_class& e);
// Main thread: reports every queued quitting alert, then the warnings too when asked.
void THREAD_check_exception(int include_warnings);
// Mutes reporting for good (shutdown).
void THREAD_kill_exceptions();
// Frees the exception queues, dropping what is still queued, and ends the thread layer.
void THREAD_shutdown();
