#include "core/ui/ytim.h"

#include <algorithm>

#include "core/types/log.h"

double ytim_prd_sim_glue::m_prd = ytim_class::k_min_prd;

namespace {
thread_local int t_prd_divider = 1;

// Origin of the microsecond clock, taken on first use.
bool s_have_origin = false;
int64_t s_origin_usec = 0;

double clamp_prd(double v)
{
	if (!(v >= ytim_class::k_min_prd))
		return ytim_class::k_min_prd;
	return std::min(v, ytim_class::k_max_prd);
}
} // namespace

ytim_prd_sim_glue::operator double() const { return m_prd / t_prd_divider; }
void ytim_prd_sim_glue::set_per_thread_divider(int n) { t_prd_divider = n > 0 ? n : 1; }
void ytim_prd_sim_glue::set_global_prd_sim(double period) { m_prd = period; }

time_t ytim_class::real_zulu_time = 0;
double ytim_class::start_time = 0.0;
double ytim_class::last_time = 0.0;
int64_t (*ytim_class::s_clock_usec)() = &ytim_class::default_clock_usec;

ytim_class ytim;

ytim_class::ytim_class() { real_zulu_time = time(nullptr); }

// A monotonic source: a wall clock set back by the user or NTP would run the log's
// time prefix and the timers backwards.
int64_t ytim_class::default_clock_usec()
{
	timespec ts;
	if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
		return 0;
	return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

double ytim_class::seconds_since_origin()
{
	int64_t now = s_clock_usec();
	if (!s_have_origin)
	{
		s_have_origin = true;
		s_origin_usec = now;
	}
	return (double)(now - s_origin_usec) / 1e6;
}

void ytim_class::reset_all_times()
{
	start_time = seconds_since_origin();
	real_time = 0.0;
	frame_real_time = 0.0;
	last_time = 0.0;
	gpu_wait_total = 0.0;
	sim_time = 0.0;
	reset_pending = 0;
}

void ytim_class::set_sim_rate(double rate)
{
	sim_rate = rate;
	if (!sim_prd_hold)
		ytim_prd_sim_glue::m_prd = rate == 0.0 ? 0.0 : clamp_prd(rate * raw_prd);
	stutter_pending = 0.0;
}

void ytim_class::ytim_update(double stutter)
{
	real_zulu_time = time(nullptr);
	if (reset_pending)
		reset_all_times();
	++frame_counter;
	++frame_counter2;

	double now = seconds_since_origin() - start_time;
	real_time = now;
	raw_prd = now - last_time;
	last_time = now;
	frame_real_time = now;

	prd_clamped = (float)clamp_prd(raw_prd);

	bool compensate = sim_time >= k_min_sim_time_for_stutter && stutter_enable && sim_rate <= 1.01 && fixed_prd == 0.0;
	internal_set_prd_sim(compensate, stutter);

	prd_smoothed = (float)(0.875 * prd_smoothed + 0.125 * raw_prd);
	gpu_wait_total = 0.0;

	sim_time += (double)prd_sim;
	reset_pending = 0;
}

void ytim_class::internal_set_prd_sim(bool compensate, double stutter)
{
	if (sim_prd_hold)
	{
		stutter_pending = 0.0;
		return;
	}
	if (sim_rate == 0.0)
	{
		ytim_prd_sim_glue::m_prd = 0.0;
		stutter_pending = 0.0;
		return;
	}
	ytim_prd_sim_glue::m_prd = clamp_prd(sim_rate * raw_prd);
	if (!compensate)
	{
		stutter_pending = 0.0;
		return;
	}
	stutter_pending += stutter;
	if (stutter_pending <= 0.0)
		return;
	double p = (double)prd_sim;
	double room = k_max_prd - p;
	if (room > 0.0 && stutter_pending > room)
	{
		stutter_pending -= room;
		ytim_prd_sim_glue::m_prd = p + room;
		if (stutter_log)
			skyvane_log_write(LOG_WARN, "DR", "(partial stutter compensation)  compensated:%.6f  remaining:%.6f", room,
				stutter_pending);
	}
	else if (room > 0.0)
	{
		ytim_prd_sim_glue::m_prd = p + stutter_pending;
		if (stutter_log)
			skyvane_log_write(LOG_WARN, "DR", "(completed stutter compensation)  compensated:%.6f", stutter_pending);
		stutter_pending = 0.0;
	}
	else if (stutter == 0.0 && stutter_log)
		skyvane_log_write(LOG_WARN, "DR", "(deferred stutter compensation)  low FPS, can't compensate in this frame");
}

void ytim_class::ytim_hrs_min_sec(float seconds, float* hours, float* minutes, float* secs)
{
	float h = (float)(int)(seconds / 3600.0f);
	float m = (float)((int)(seconds / 60.0f) - (int)(h * 60.0f));
	*hours = h;
	*minutes = m;
	*secs = seconds - 3600.0f * h - 60.0f * m;
}
