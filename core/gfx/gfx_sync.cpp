/*
 * Polls an event against a steady clock, yielding between checks; even a zero timeout tests it
 * twice before failing.
 */
#include "core/gfx/gfx_sync.h"

#include <chrono>
#include <sched.h>

bool gfx_event::wait_until_set(unsigned milliseconds)
{
	using clock = std::chrono::steady_clock;
	const auto start = clock::now();
	const auto limit = std::chrono::microseconds(uint64_t(milliseconds) * 1000);
	while (!is_set())
	{
		sched_yield();
		if (clock::now() - start >= limit)
			return is_set();
	}
	return true;
}
