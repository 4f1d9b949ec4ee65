#include "core/types/ytim_state.h"

#include <ctime>

namespace {

thread_local int t_prd_divider = 1;

ytim_state s_resting;
ytim_state* s_clock = &s_resting;

}  // namespace

double ytim_prd_sim_glue::m_prd = ytim_state::k_min_prd;

ytim_prd_sim_glue::operator double() const { return m_prd / t_prd_divider; }
void ytim_prd_sim_glue::set_per_thread_divider(int n) { t_prd_divider = n > 0 ? n : 1; }
void ytim_prd_sim_glue::set_global_prd_sim(double period) { m_prd = period; }

int64_t (*ytim_state::s_clock_usec)() = &ytim_state::default_clock_usec;

// A monotonic source: a wall clock set back by the user or NTP would run the log's
// time prefix and the timers backwards.
int64_t ytim_state::default_clock_usec()
{
	timespec ts;
	if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
		return 0;
	return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

void ytim_state::ytim_hrs_min_sec(float seconds, float* hours, float* minutes, float* secs)
{
	float h = (float)(int)(seconds / 3600.0f);
	float m = (float)((int)(seconds / 60.0f) - (int)(h * 60.0f));
	*hours = h;
	*minutes = m;
	*secs = seconds - 3600.0f * h - 60.0f * m;
}

ytim_state& ytim_clock() { return *s_clock; }

void ytim_set_clock(ytim_state* clock) { s_clock = clock ? clock : &s_resting; }
