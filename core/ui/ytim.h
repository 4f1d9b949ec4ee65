#pragma once
// The frame clock: real time and sim time, refreshed once per frame by ytim_update.
#include <cstdint>
#include <ctime>

// The sim frame period: one global value, divided per thread (threads that step the sim
// in several sub-steps set their own divider).
struct ytim_prd_sim_glue
{
	static double m_prd;

	operator double() const;
	static void set_per_thread_divider(int n);
	static void set_global_prd_sim(double period);
};

class ytim_class
{
public:
	// Bounds of the clamped frame period: 1/999.9 .. 1/19.9 seconds.
	static constexpr double k_min_prd = 0.001000100010001;
	static constexpr double k_max_prd = 0.05025125628140704;
	static constexpr double k_min_sim_time_for_stutter = 10.0;

	ytim_class();
	virtual ~ytim_class() = default;

	int frame_counter = 0;
	int frame_counter2 = 0;
	double real_time = 0.0;       // seconds since the last reset
	double frame_real_time = 0.0; // real time taken at the start of the update
	double raw_prd = 0.0;         // seconds between the last two updates
	float prd_clamped = (float)k_min_prd;
	float prd_smoothed = 1.0f / 60.0f;
	double sim_rate = 1.0;
	int sim_prd_hold = 0;
	double fixed_prd = 0.0;
	bool stutter_enable = true;
	bool stutter_log = false;
	double stutter_pending = 0.0;
	double sim_time = 0.0;
	ytim_prd_sim_glue prd_sim;
	double gpu_wait_total = 0.0;
	unsigned char reset_pending = 1;

	static time_t real_zulu_time;
	static double start_time;
	static double last_time;

	// Source of the microsecond clock; tests swap it for a fake to drive the clock.
	static int64_t (*s_clock_usec)();
	static int64_t default_clock_usec();

	void ytim_update(double stutter);
	void reset_all_times();
	void set_sim_rate(double rate);

	static void ytim_hrs_min_sec(float seconds, float* hours, float* minutes, float* secs);

private:
	void internal_set_prd_sim(bool compensate, double stutter);
	static double seconds_since_origin();
};

extern ytim_class ytim;
