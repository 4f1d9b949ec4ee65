#include "core/installer/UTL_fifo_processor.h"

#include <ctime>

#include "core/types/hl_string.h"

int64_t UTL_fifo_clock_usec()
{
	timespec ts;
	if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
		return 0;
	return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

std::string UTL_fifo_time_split_line(const std::string& name, int wait_input_ms, int work_ms, int wait_output_ms)
{
	// A stage whose threads measured no time at all has no split: its shares print as NaN.
	const float total = (float)wait_input_ms + (float)work_ms + (float)wait_output_ms;
	auto share = [total](int ms) { return (float)ms * 100.0f / total; };
	return stl_printf("%s: %.1f%% wait input, %.1f%% work, %.1f%% wait output.\n", name.c_str(),
		(double)share(wait_input_ms), (double)share(work_ms), (double)share(wait_output_ms));
}
