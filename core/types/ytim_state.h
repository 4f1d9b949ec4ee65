#pragma once
// What the lower layers read of the frame clock: real and sim time with the frame periods, the
// monotonic microsecond source and the GPU-wait counter. The framework's ytim is one of these and
// advances it once per frame; before it exists (and in tools and tests without it) the clock
// reads rest at zero.
#include <cstdint>

// The sim frame period: one global value, divided per thread (threads that step the sim
// in several sub-steps set their own divider).
struct ytim_prd_sim_glue
{
	static double m_prd;

	operator double() const;
	static void set_per_thread_divider(int n);
	static void set_global_prd_sim(double period);
};

class ytim_state
{
public:
	// Lower bound of the clamped frame period (1/999.9 seconds); the sim period starts there.
	static constexpr double k_min_prd = 0.001000100010001;

	double real_time = 0.0;       // seconds since the last reset
	double raw_prd = 0.0;         // seconds between the last two updates
	float prd_smoothed = 1.0f / 60.0f;
	float prd_clamped = (float)k_min_prd; // the frame period within the clock's bounds
	double sim_rate = 1.0;
	double sim_time = 0.0;
	ytim_prd_sim_glue prd_sim;

	// Seconds the frame spent blocked on the GPU, added by acquire, present and the end of
	// frame; folded into per-second totals by each update.
	double gpu_wait_total = 0.0;

	// Source of the monotonic microsecond clock; tests swap it for a fake to drive the clock.
	static int64_t (*s_clock_usec)();
	static int64_t default_clock_usec();

	static void ytim_hrs_min_sec(float seconds, float* hours, float* minutes, float* secs);
};

// The frame clock the program runs on: the framework's ytim, or the resting clock without it.
ytim_state& ytim_clock();
// Makes clock the one ytim_clock answers; null restores the resting clock.
void ytim_set_clock(ytim_state* clock);
