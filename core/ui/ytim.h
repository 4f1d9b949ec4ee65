#pragma once
// The frame clock: real time and sim time, refreshed once per frame by ytim_update, with
// the periodic flags, the real-time timer list, UTC calendar helpers and the time-zone grid.
#include <cstdint>
#include <ctime>
#include <string>

#include "core/thread/UTL_coro.h"
#include "core/types/ytim_state.h"
#include "core/ui/cmnd.h"

// The readable state (real and sim time, periods, the microsecond source) is ytim_state's.
class ytim_class : public cmnd_handler, public ytim_state
{
public:
	// Bounds of the clamped frame period: k_min_prd (1/999.9) .. 1/19.9 seconds.
	static constexpr double k_max_prd = 0.05025125628140704;
	static constexpr double k_min_sim_time_for_stutter = 10.0;
	static constexpr int k_stopwatches = 8;

	ytim_class();
	~ytim_class() override = default;

	int frame_counter = 0; // identifies the frame for check_once_per_cycle
	int frame_counter2 = 0;
	double frame_real_time = 0.0; // real time taken at the start of the update
	int sim_prd_hold = 0; // non-zero keeps the sim period as it is
	double fixed_prd = 0.0; // duration of a captured movie frame; 0 = off
	bool stutter_enable = true;
	bool stutter_log = false;
	double stutter_pending = 0.0;
	double sim_date_time; // seconds since the epoch; NaN until set
	int clock_sync = 0;   // pull the sim date-time toward the wall clock

	// Stopwatches 0..3 wrap within +-12 hours, 4..7 within 0..99 hours.
	double stopwatch[k_stopwatches] = {};
	int stopwatch_on[k_stopwatches] = {};

	// Periodic flags, each 1 in the frames where its period has passed.
	int every_frame = 0;
	int sim_flag_10 = 0, sim_flag_5 = 0, sim_flag_2 = 0, sim_flag_1 = 0, sim_flag_05 = 0, sim_flag_02 = 0,
		sim_flag_01 = 0, sim_flag_005 = 0, sim_flag_0025 = 0;
	int act_flag_1 = 0, act_flag_02 = 0, act_flag_01 = 0, act_flag_005 = 0, act_flag_0025 = 0;

	// Per-second totals of the GPU wait (gpu_wait_total).
	double gpu_wait_this_second = 0.0;
	double gpu_wait_last_second = 0.0;

	char prev_caller[1024] = {};
	unsigned char reset_pending = 1;
	int random_seed = 0;

	static time_t real_zulu_time;
	static double start_time;
	static double last_time;
	static double sim_ot01, sim_ot02, sim_ot05, sim_ot1, sim_ot2, sim_ot5, sim_ot10, sim_ot20, sim_ot40;
	static double act_ot1, act_ot5, act_ot10, act_ot20, act_ot40;
	static UTL_schedule s_real_time_cbs;

	// Source of the wall clock in seconds since the epoch (the sim date-time sync).
	static double (*s_wall_seconds)();
	static double default_wall_seconds();

	void ytim_update(double stutter);
	void reset_all_times();
	void set_sim_rate(double rate);

	// Fatal when called twice in one frame with the same last_frame.
	void check_once_per_cycle(const char* caller, int* last_frame);

	// Real-time timers: the task runs in the first update whose real time reaches t.
	void schedule_at_time_real(double t, UTL_continuation&& task);
	void schedule_at_time_real(double t, resume_target task);
	UTL_schedule::awaitable schedule_at_time_real(double t, execution_context ctx);
	// The same, dt seconds after this frame's real time.
	void schedule_after_interval_real(double dt, UTL_continuation&& task);
	void schedule_after_interval_real(double dt, resume_target task);
	UTL_schedule::awaitable schedule_after_interval_real(double dt, execution_context ctx);

	// UTC calendar of the wall clock read by the last update.
	static int real_full_year();
	static int real_year(); // year - 2000
	static int real_month(); // 1..12
	static int real_day();   // 1..31
	static int real_time_zulu_secs_since_midnight();
	static int real_zulu_days_since_jan_1();
	static int zulu_days_since_jan_1(time_t t);
	static int real_locl_days_since_jan_1(double latitude, double longitude);
	// Month 0..11 and day 1..31 of a 0-based day of the current year.
	static void calculate_month_day(int day_of_year, int* month, int* day);
	// 00:00 UTC on 1 January of the current year plus days and seconds.
	static time_t ytim_zulu_to_time_t(int day_of_year, double seconds);
	// The sim date-time in whole seconds.
	time_t ytim_zulu_to_time_t() const;

	// The random seed: "--time_seed" when given, else a draw.
	void ini_rand_seed();

private:
	void internal_set_prd_sim(bool compensate, double stutter);
	void update_periodic_flags();
	static double seconds_since_origin();
};

extern ytim_class ytim;

bool is_leap_year(int year);
int days_in_year(int year);
// Days of month 0..11 of the current year.
int days_in_month(int month);
// The translated month name for 0..11, "" otherwise.
std::string month_name_full(int month);

// Time-zone grid: 361 rows (longitude -180..180) of 181 cells (latitude -90..90), each an
// offset in units of g_utf_scale minutes, or -128 for a cell without a zone. Points at the
// grid built into the program; tests may point it at their own.
constexpr int g_utf_rows = 361;
constexpr int g_utf_cols = 181;
constexpr int g_utf_scale = 15;
extern const signed char* g_utf_table;

// Minutes to add to UTC for local time at the place; a cell without a zone gets the
// nautical offset of its longitude, a place off the grid 0.
int offset_zulu_to_locl(double latitude, double longitude, double unused = 0.0);
int offset_locl_to_zulu(double latitude, double longitude, double unused = 0.0);

void kz_shark(const char* text);
