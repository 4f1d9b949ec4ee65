#pragma once
// Sizing and starting the worker pool, and the run loop's per-frame budget.
#include "core/types/UTL_stat.h"

// Worker counts for a machine with the given processor count. requested_workers is the
// "--num_workers" value plus one, or 0 to size by the processors alone.
void THREAD_worker_counts(int processors, int requested_workers, int* background, int* realtime);

// Logs the processor count, creates g_threadpool and the main run loop. Called once at start-up.
void THREAD_make_workers();

// Tunables of the main loop's run-loop step: "runloop/tasks_per_frame" (15) and
// "runloop/time_per_frame_usec" (5000), each truncated to an integer when used.
extern UTL_stat g_runloop_tasks_per_frame;
extern UTL_stat g_runloop_time_per_frame_usec;

// The main loop's last per-frame step: the run loop within the tunables' budget.
int THREAD_run_runloop_for_frame();
