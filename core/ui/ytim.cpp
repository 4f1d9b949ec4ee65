/*
 * Advances the program's clocks once per frame and derives what depends on them. ytim_update
 * measures the real time since the last reset, runs the real-time tasks that are due, turns the
 * frame's duration into a sim period, and adds that period to the sim time, the sim date-time and
 * the running stopwatches before it works out the periodic flags. The order matters, since later
 * steps read what earlier ones stored. The calendar functions work from real_zulu_time as the last
 * update read it, and the time-zone functions look offsets up in a grid.
 */
#include "core/ui/ytim.h"

#include <sys/time.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "core/OGL/OGL_environment.h"
#include "core/OGL/colr.h"
#include "core/algo/dobwrap.h"
#include "core/files/translate.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/log.h"
#include "core/types/sysinfo.h"
#include "core/ui/alert.h"

extern const signed char g_utf_table_data[65341];
const signed char* g_utf_table = g_utf_table_data;

namespace {
// Origin of the microsecond clock, taken on first use.
bool s_have_origin = false;
int64_t s_origin_usec = 0;

// Limits a period in seconds: a 0.2 s frame becomes k_max_prd, about 0.05.
double clamp_prd(double v)
{
	// Written as a negation so that NaN also ends up at the lower bound.
	if (!(v >= ytim_class::k_min_prd))
		return ytim_class::k_min_prd;
	return std::min(v, ytim_class::k_max_prd);
}

const int k_days_in_month[2][12] = {
	{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
	{31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

std::tm zulu_tm(time_t t)
{
	std::tm out{};
	gmtime_r(&t, &out);
	return out;
}

// 00:00 UTC on 1 January of the year of real_zulu_time.
time_t start_of_current_year()
{
	// The fields left at zero mean January and midnight; the day counts from 1, so a zero there
	// would give 31 December of the year before.
	std::tm t{};
	t.tm_year = zulu_tm(ytim_class::real_zulu_time).tm_year;
	t.tm_mday = 1;
	return timegm(&t);
}

// Ties a period in seconds to the time its flag last fired and to the flag itself, a member
// pointer, so one loop can serve a whole table.
struct periodic_flag
{
	double period;
	double* last;
	int ytim_class::*flag;
};

const periodic_flag k_sim_flags[] = {
	{10.0, &ytim_class::sim_ot01, &ytim_class::sim_flag_10},
	{5.0, &ytim_class::sim_ot02, &ytim_class::sim_flag_5},
	{2.0, &ytim_class::sim_ot05, &ytim_class::sim_flag_2},
	{1.0, &ytim_class::sim_ot1, &ytim_class::sim_flag_1},
	{0.5, &ytim_class::sim_ot2, &ytim_class::sim_flag_05},
	{0.2, &ytim_class::sim_ot5, &ytim_class::sim_flag_02},
	{0.1, &ytim_class::sim_ot10, &ytim_class::sim_flag_01},
	{0.05, &ytim_class::sim_ot20, &ytim_class::sim_flag_005},
	{0.025, &ytim_class::sim_ot40, &ytim_class::sim_flag_0025},
};

const periodic_flag k_act_flags[] = {
	{1.0, &ytim_class::act_ot1, &ytim_class::act_flag_1},
	{0.2, &ytim_class::act_ot5, &ytim_class::act_flag_02},
	{0.1, &ytim_class::act_ot10, &ytim_class::act_flag_01},
	{0.05, &ytim_class::act_ot20, &ytim_class::act_flag_005},
	{0.025, &ytim_class::act_ot40, &ytim_class::act_flag_0025},
};
} // namespace

time_t ytim_class::real_zulu_time = 0;
double ytim_class::start_time = 0.0;
double ytim_class::last_time = 0.0;
double ytim_class::sim_ot01 = 0.0, ytim_class::sim_ot02 = 0.0, ytim_class::sim_ot05 = 0.0, ytim_class::sim_ot1 = 0.0,
	   ytim_class::sim_ot2 = 0.0, ytim_class::sim_ot5 = 0.0, ytim_class::sim_ot10 = 0.0, ytim_class::sim_ot20 = 0.0,
	   ytim_class::sim_ot40 = 0.0;
double ytim_class::act_ot1 = 0.0, ytim_class::act_ot5 = 0.0, ytim_class::act_ot10 = 0.0, ytim_class::act_ot20 = 0.0,
	   ytim_class::act_ot40 = 0.0;
UTL_schedule ytim_class::s_real_time_cbs(0.0f);
double (*ytim_class::s_wall_seconds)() = &ytim_class::default_wall_seconds;

ytim_class ytim;

// NaN marks the sim date-time as unset: adding periods leaves it NaN until something assigns it or
// the clock sync replaces it.
ytim_class::ytim_class() : sim_date_time(std::nan(""))
{
	real_zulu_time = time(nullptr);
}

double ytim_class::default_wall_seconds()
{
	timeval tv;
	gettimeofday(&tv, nullptr);
	return (double)tv.tv_sec + tv.tv_usec / 1e6;
}

// The first call takes its own reading as the origin and so returns 0. Subtracting as integers
// first keeps the full microsecond resolution.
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

// Restarts real and sim time at zero by moving start_time to now; the sim date-time and the
// stopwatches keep their values.
void ytim_class::reset_all_times()
{
	start_time = seconds_since_origin();
	real_time = 0.0;
	frame_real_time = 0.0;
	last_time = 0.0;
	gpu_wait_total = 0.0;
	gpu_wait_this_second = 0.0;
	gpu_wait_last_second = 0.0;
	sim_time = 0.0;
	// A stale time would fire its flag at once: with 500 left here and sim time back at 0, the
	// distance of 500 exceeds every period.
	for (const periodic_flag& f : k_sim_flags)
		*f.last = 0.0;
	for (const periodic_flag& f : k_act_flags)
		*f.last = 0.0;
	reset_pending = 0;
}

void ytim_class::set_sim_rate(double rate)
{
	sim_rate = rate;
	// Applied at once from the last frame's duration, so the new rate shows before the next
	// update. Rate 0 skips the clamp, whose lower bound would keep a paused sim creeping forward.
	if (!sim_prd_hold)
		ytim_prd_sim_glue::m_prd = rate == 0.0 ? 0.0 : clamp_prd(rate * raw_prd);
	stutter_pending = 0.0;
}

void ytim_class::ytim_update(double stutter)
{
	real_zulu_time = time(nullptr);
	// Must come before the clock is read, so that this frame is already measured from the new
	// start.
	if (reset_pending)
		reset_all_times();
	++frame_counter;
	++frame_counter2;

	double now = seconds_since_origin() - start_time;
	real_time = now;
	raw_prd = now - last_time;
	last_time = now;
	frame_real_time = now;

	// frame_real_time is set by now, so a task that schedules another after an interval counts
	// from this frame. The sim period is still the previous frame's.
	s_real_time_cbs.tick((float)real_time);

	prd_clamped = (float)clamp_prd(raw_prd);

	bool compensate = sim_time >= k_min_sim_time_for_stutter && stutter_enable && sim_rate <= 1.01 && fixed_prd == 0.0;
	internal_set_prd_sim(compensate, stutter);

	// Running average in which a new frame weighs one eighth: from 0.016, a single 0.096 s frame
	// gives 0.026.
	prd_smoothed = (float)(0.875 * prd_smoothed + 0.125 * raw_prd);

	// The 1-second flag still holds the previous frame's value here.
	gpu_wait_this_second += gpu_wait_total;
	if (act_flag_1)
	{
		gpu_wait_last_second = gpu_wait_this_second;
		gpu_wait_this_second = 0.0;
	}
	gpu_wait_total = 0.0;

	const double p = (double)prd_sim;
	sim_time += p;
	sim_date_time += p;

	for (int i = 0; i < k_stopwatches; ++i)
	{
		// Stopwatches run on the sim period, so they stand still during a pause.
		if (!stopwatch_on[i])
			continue;
		stopwatch[i] += p;
		stopwatch[i] = i < 4 ? dobwrap(stopwatch[i], -43200.0, 43200.0, 86400.0) : dobwrap(stopwatch[i], 0.0, 356400.0, 356400.0);
	}

	// Skipped at rate 0, so a paused sim's date-time is not dragged along by the wall clock.
	if (clock_sync && sim_rate != 0.0)
	{
		const double wall = s_wall_seconds();
		// A gap above 2 s, or an unset NaN date-time, which fails the comparison, jumps straight
		// to the wall clock.
		if (!(std::fabs(wall - sim_date_time) <= 2.0))
			sim_date_time = wall;
		else
		{
			// Smaller gaps close gradually: at a period of 0.02 a gap of 1 s shrinks by 0.02 s in
			// this frame. The limit of 1 prevents overshooting.
			const double w = std::clamp(p, 0.0, 1.0);
			sim_date_time += (wall - sim_date_time) * w;
		}
	}

	update_periodic_flags();

	// The phase 10 t is taken in single precision before the sine.
	const float s = (float)(0.9 + 0.1 * std::sin((double)(float)(10.0 * real_time)));
	// Brightness swings between 0.8 and 1.0 about 1.6 times a second, on real time, so these
	// colours pulse during a pause too.
	colr.col_assign(82, s, s, s);
	colr.col_assign(83, s, 0.5f * s, 0.0f);
	colr.col_assign(84, s, 0.3f * s, 0.3f * s);
	colr.col_assign(85, 0.3f * s, 0.3f * s, s);
	colr.col_assign(86, 0.2f * s, 0.8f * s, 0.2f * s);
	colr.col_assign(87, 0.7f * s, 0.7f * s, 0.2f * s);

	reset_pending = 0;
	OGL_environment_flush();
}

// Flags hold for one frame only. The next period counts from the frame that fired, not from the
// ideal moment: with 0.03 s frames the 0.1 s flag fires every fourth frame, at 0.12 s. The
// absolute difference lets it fire after a backward jump too.
void ytim_class::update_periodic_flags()
{
	every_frame = 1;
	for (const periodic_flag& f : k_sim_flags)
	{
		this->*f.flag = 0;
		if (std::fabs((float)(sim_time - *f.last)) > f.period)
		{
			this->*f.flag = 1;
			*f.last = sim_time;
		}
	}
	for (const periodic_flag& f : k_act_flags)
	{
		this->*f.flag = 0;
		if (std::fabs((float)(real_time - *f.last)) > f.period)
		{
			this->*f.flag = 1;
			*f.last = real_time;
		}
	}
}

// Chooses this frame's sim period: held, zero when paused, or the scaled and clamped duration,
// lengthened by stutter time still owed if compensation is allowed. The other paths drop what is
// owed.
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
	// Owed time is repaid only up to the longest period. With a period of 0.02 and 0.05 owed, the
	// room is about 0.03025, so 0.01975 waits for the next frame; without room, all of it waits.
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

// The caller keeps last_frame between frames. Its starting value must differ from frame_counter,
// which is 0 before the first update, or the first call already counts as a repeat.
void ytim_class::check_once_per_cycle(const char* caller, int* last_frame)
{
	if (*last_frame == frame_counter)
		MACIBM_alert("Called vis effects twice in one frame!", "We do not want shadows, reflections, etc etc etc of this stuff!",
			"Previous caller was:", prev_caller, 5);
	*last_frame = frame_counter;
	// strncpy writes no terminator when it cuts a long name, hence the explicit zero after it.
	std::strncpy(prev_caller, caller ? caller : "", sizeof(prev_caller) - 1);
	prev_caller[sizeof(prev_caller) - 1] = 0;
}

void ytim_class::schedule_at_time_real(double t, UTL_continuation&& task) { s_real_time_cbs.schedule((float)t, std::move(task)); }

void ytim_class::schedule_at_time_real(double t, resume_target task) { s_real_time_cbs.schedule((float)t, task); }

UTL_schedule::awaitable ytim_class::schedule_at_time_real(double t, execution_context ctx)
{
	return s_real_time_cbs.schedule((float)t, ctx);
}

void ytim_class::schedule_after_interval_real(double dt, UTL_continuation&& task)
{
	schedule_at_time_real(frame_real_time + dt, std::move(task));
}

void ytim_class::schedule_after_interval_real(double dt, resume_target task)
{
	schedule_at_time_real(frame_real_time + dt, task);
}

UTL_schedule::awaitable ytim_class::schedule_after_interval_real(double dt, execution_context ctx)
{
	return schedule_at_time_real(frame_real_time + dt, ctx);
}

int ytim_class::real_full_year() { return zulu_tm(real_zulu_time).tm_year + 1900; }
int ytim_class::real_year() { return real_full_year() - 2000; }
int ytim_class::real_month() { return zulu_tm(real_zulu_time).tm_mon + 1; }
int ytim_class::real_day() { return zulu_tm(real_zulu_time).tm_mday; }

int ytim_class::real_time_zulu_secs_since_midnight()
{
	std::tm t = zulu_tm(real_zulu_time);
	return t.tm_sec + 60 * (t.tm_min + 60 * t.tm_hour);
}

int ytim_class::real_zulu_days_since_jan_1() { return zulu_days_since_jan_1(real_zulu_time); }
int ytim_class::zulu_days_since_jan_1(time_t t) { return zulu_tm(t).tm_yday; }

// Shifts the timestamp by the local offset and reads it as UTC: 23:30 on 31 December at +60
// minutes gives day 0.
int ytim_class::real_locl_days_since_jan_1(double latitude, double longitude)
{
	return zulu_days_since_jan_1(real_zulu_time + (time_t)offset_zulu_to_locl(latitude, longitude) * 60);
}

// Takes off whole months until the rest fits: day 59 is 1 March in a common year, 29 February in a
// leap year. The bound of 11 keeps the index inside the table.
void ytim_class::calculate_month_day(int day_of_year, int* month, int* day)
{
	const int* lengths = k_days_in_month[is_leap_year(real_full_year()) ? 1 : 0];
	int m = 0;
	while (m < 11 && day_of_year >= lengths[m])
		day_of_year -= lengths[m++];
	*month = m;
	*day = day_of_year + 1;
}

time_t ytim_class::ytim_zulu_to_time_t(int day_of_year, double seconds)
{
	return start_of_current_year() + (time_t)day_of_year * 86400 + (time_t)std::llround(seconds);
}

time_t ytim_class::ytim_zulu_to_time_t() const
{
	// Converting NaN or infinity to an integer is undefined, so an unset date-time gives 0.
	return std::isfinite(sim_date_time) ? (time_t)sim_date_time : 0;
}

void ytim_class::ini_rand_seed()
{
	if (cmdline.has_option("--time_seed"))
		random_seed = (int)std::strtol(cmdline.get_option("--time_seed").c_str(), nullptr, 10);
	else
		random_seed = std::uniform_int_distribution<int>(0, 16581375)(rand_gen());
}

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_year(int year) { return is_leap_year(year) ? 366 : 365; }

int days_in_month(int month)
{
	if (month < 0 || month > 11)
		return 0;
	return k_days_in_month[is_leap_year(ytim_class::real_full_year()) ? 1 : 0][month];
}

std::string month_name_full(int month)
{
	static const char* const k_names[12] = {"January", "February", "March", "April", "May", "June", "July", "August",
		"September", "October", "November", "December"};
	if (month < 0 || month > 11)
		return std::string();
	return UTL_translate_string(k_names[month]);
}

int offset_zulu_to_locl(double latitude, double longitude, double)
{
	if (!std::isfinite(latitude) || !std::isfinite(longitude))
		return 0;
	// Longitude picks the row and latitude the cell, both rounded to whole degrees: latitude 10,
	// longitude 20 gives 200 * 181 + 100 = 36300.
	const long index = std::lround(longitude + 180.0) * g_utf_cols + std::lround(latitude + 90.0);
	if (!(index >= 0 && index < (long)g_utf_rows * g_utf_cols))
		return 0;
	const int entry = g_utf_table[index];
	// -96 quarter hours is a full day back; lower entries mean no zone and fall through to 15
	// degrees an hour, so longitude 20 gives 60 minutes.
	if (entry >= -96)
		return entry * g_utf_scale;
	return (int)std::lround(longitude / 15.0) * 60;
}

int offset_locl_to_zulu(double latitude, double longitude, double unused)
{
	return -offset_zulu_to_locl(latitude, longitude, unused);
}

void kz_shark(const char*) {}
