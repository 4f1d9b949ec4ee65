/*
 * Splits the thread pool between background and realtime workers, starts it together with the run
 * loop, and runs that loop once per frame within two tunable limits. THREAD_make_workers has to
 * come first, since it sets up the run loop.
 */
#include "core/ui/thread_workers.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "core/thread/UTL_runloop.h"
#include "core/thread/UTL_threadpool.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/log.h"

UTL_stat g_runloop_tasks_per_frame("runloop/tasks_per_frame", UTL_stat_tunable, 15.0f);
UTL_stat g_runloop_time_per_frame_usec("runloop/time_per_frame_usec", UTL_stat_tunable, 5000.0f);

void THREAD_worker_counts(int processors, int requested_workers, int* background, int* realtime)
{
	const int p = processors < 1 ? 1 : processors;
	const int w = requested_workers > 0 ? requested_workers : p;
	// The realtime share always follows the real processors.
	const int most_realtime = p < 10 ? 2 : (p / 5 > 6 ? 6 : p / 5);
	// One less than the request, held between 2 and 32.
	const int total = w < 3 ? 2 : (w - 1 > 32 ? 32 : w - 1);
	if (total <= most_realtime)
	{
		*background = 1;
		*realtime = 1;
		return;
	}
	int bg = 2, rt = 1;
	// Each realtime worker added brings up to two background ones until the realtime share is
	// full; the rest go to background in pairs. Eight processors give a total of 7 and n = 5,
	// ending with 5 background and 2 realtime. A step that continues leaves n at 1 or more, so the
	// loop ends.
	int n = total - most_realtime;
	while (n != 1)
	{
		if (rt < most_realtime)
		{
			++rt;
			if (n < 3)
				break;
			if (n == 3)
			{
				++bg;
				break;
			}
			bg += 2;
			n -= 3;
		}
		else if (n > 2)
		{
			bg += 2;
			n -= 2;
		}
		else
		{
			++bg;
			break;
		}
	}
	*background = bg;
	*realtime = rt;
}

void THREAD_make_workers()
{
	const int processors = UTL_count_processors();
	xer_locked() << "CPU count        : " << processors << "\n";
	int requested = 0;
	// N + 1 workers; a count of 0 or less is still a request (for the smallest pool), not
	// "size by the processors".
	if (cmdline.has_option("--num_workers"))
		requested = std::max(1, std::atoi(cmdline.get_option("--num_workers").c_str()) + 1);
	// "--num_workers" 4 arrives as 5, which on eight processors gives 2 background and 2 realtime
	// workers.
	int background = 0, realtime = 0;
	THREAD_worker_counts(processors, requested, &background, &realtime);
	g_threadpool = new UTL_threadpool(background, realtime, 1);
	UTL_runloop_init();
}

int THREAD_run_runloop_for_frame()
{
	return UTL_runloop_run((int)g_runloop_tasks_per_frame.m_value, (int)g_runloop_time_per_frame_usec.m_value);
}
