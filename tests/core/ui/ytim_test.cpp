/*
 * Tests the frame clock and its timers, the calendar and time zone helpers, the random seed and
 * values derived from the window state. The FrameClock tests step a private clock from a fake
 * microsecond counter, which must be moved before each update reads it; the timer tests drive the
 * global clock through a frame loop. Much of the state is static or global, such as the clock
 * source, the wall time, the zone table and the command line, so tests that swap one put it back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/OGL/colr.h"
#include "core/thread/UTL_async_func.h"
#include "core/types/UTL_cmdline.h"
#include "core/ui/wins.h"
#include "core/ui/ytim.h"
#include "kit/death.h"
#include "kit/frame_loop.h"

namespace {
int64_t g_fake_usec = 0;
int64_t ytim_fake_clock() { return g_fake_usec; }

// A private clock driven by a fake microsecond source.
class FrameClock : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// The source is swapped before the first update, so the clock never mixes real and fake
		// time.
		m_saved = ytim_class::s_clock_usec;
		ytim_class::s_clock_usec = &ytim_fake_clock;
		// A start other than zero shows that times are counted from the first update: five seconds
		// on the counter must still read as 0.
		g_fake_usec = 5000000;
		clk.ytim_update(0.0); // the first update resets every time to 0
	}
	void TearDown() override
	{
		ytim_class::s_clock_usec = m_saved;
		// The simulation period is global even though the clock is private, so it is returned to a
		// known value for the next test.
		ytim_prd_sim_glue::set_global_prd_sim(ytim_class::k_min_prd);
	}
	void frame(double seconds, double stutter = 0.0)
	{
		// Fractions of a microsecond are cut off: a sixtieth of a second becomes 16666, so 600
		// such frames add up to 9.9996 seconds.
		g_fake_usec += (int64_t)(seconds * 1e6);
		clk.ytim_update(stutter);
	}
	ytim_class clk;
	int64_t (*m_saved)() = nullptr;
};
} // namespace

TEST_F(FrameClock, FirstUpdateStartsAtZeroAndFramesAccumulate)
{
	EXPECT_DOUBLE_EQ(clk.real_time, 0.0);
	// The pulse starts at its middle: 0.9 + 0.1 sin 0.
	EXPECT_FLOAT_EQ(colr.get(82).r, 0.9f);
	EXPECT_FLOAT_EQ(colr.get(82).b, 0.9f);
	EXPECT_FLOAT_EQ(colr.get(83).r, 0.9f);
	EXPECT_FLOAT_EQ(colr.get(83).g, 0.45f);
	EXPECT_FLOAT_EQ(colr.get(83).b, 0.0f);
	frame(0.25);
	frame(0.5);
	// The real time is the sum, 0.25 + 0.5, while the raw period keeps only the latest frame.
	EXPECT_NEAR(clk.real_time, 0.75, 1e-9);
	EXPECT_NEAR(clk.raw_prd, 0.5, 1e-9);
}

TEST_F(FrameClock, PeriodsAreClampedAndSmoothed)
{
	float before = clk.prd_smoothed;
	frame(0.2);
	EXPECT_FLOAT_EQ(clk.prd_clamped, (float)ytim_class::k_max_prd);
	EXPECT_DOUBLE_EQ((double)clk.prd_sim, ytim_class::k_max_prd);
	// Smoothing moves an eighth of the way toward the raw 0.2, not toward the clamped period.
	EXPECT_NEAR(clk.prd_smoothed, before + (0.2f - before) / 8.0f, 1e-6);
	frame(0.0001);
	EXPECT_FLOAT_EQ(clk.prd_clamped, (float)ytim_class::k_min_prd);
	EXPECT_DOUBLE_EQ((double)clk.prd_sim, ytim_class::k_min_prd);
	// A clock that steps back gives the shortest period, never a negative one.
	g_fake_usec -= 1000;
	clk.ytim_update(0.0);
	EXPECT_FLOAT_EQ(clk.prd_clamped, (float)ytim_class::k_min_prd);
}

TEST_F(FrameClock, SimTimeStopsAtRateZeroWhileRealTimeGoesOn)
{
	frame(0.02);
	double sim = clk.sim_time;
	EXPECT_GT(sim, 0.0);
	// At rate zero the simulation time must stay exactly where the first frame left it, while
	// three frames of 0.02 bring the real time to 0.06.
	clk.set_sim_rate(0.0);
	frame(0.02);
	frame(0.02);
	EXPECT_DOUBLE_EQ(clk.sim_time, sim);
	EXPECT_NEAR(clk.real_time, 0.06, 1e-9);
	int real_seconds = 0;
	for (int i = 0; i < 100; ++i)
	{
		frame(0.02);
		real_seconds += clk.act_flag_1;
	}
	EXPECT_DOUBLE_EQ(clk.sim_time, sim);
	// One hundred frames of 0.02 carry the real time from 0.06 to about 2.06, passing two whole
	// seconds, so the flag rises twice.
	EXPECT_EQ(real_seconds, 2); // two seconds of real time
	EXPECT_EQ(clk.sim_flag_0025, 0);
}

TEST_F(FrameClock, PeriodicFlagsAtSixtyFramesPerSecond)
{
	int frames = 0, sim_seconds = 0, every = 0, sim_tenths = 0;
	for (int i = 0; i < 600; ++i)
	{
		frame(1.0 / 60.0);
		++frames;
		every += clk.every_frame;
		sim_seconds += clk.sim_flag_1;
		sim_tenths += clk.sim_flag_01;
	}
	EXPECT_EQ(every, frames);
	// A range rather than one number, because the total falls just short of ten seconds.
	EXPECT_GE(sim_seconds, 9);
	EXPECT_LE(sim_seconds, 10);
	EXPECT_GE(sim_tenths, 80);
	EXPECT_LE(sim_tenths, 100);
}

TEST_F(FrameClock, StutterLinesOnlyWithTheLogFlag)
{
	skv_test::log_capture log;
	clk.sim_time = 20.0; // compensation starts after 10 s of sim time
	frame(0.01, 0.2);
	EXPECT_EQ(log.count("stutter compensation"), 0);
	// Compensation moved the sim period up to the longest one anyway.
	EXPECT_NEAR((double)clk.prd_sim, ytim_class::k_max_prd, 1e-12);

	clk.stutter_log = true;
	frame(0.01, 0.2);
	EXPECT_EQ(log.count("(partial stutter compensation)"), 1);
	// Clears what the partial step left over, so that the next 0.005 is the whole amount and can
	// be absorbed in a single frame.
	clk.stutter_pending = 0.0;
	frame(0.01, 0.005);
	EXPECT_EQ(log.count("(completed stutter compensation)  compensated:0.005000"), 1);
	// A frame already at the longest period leaves no room: the stutter waits.
	clk.stutter_pending = 0.1;
	frame(0.2);
	EXPECT_EQ(log.count("(deferred stutter compensation)  low FPS, can't compensate in this frame"), 1);
	EXPECT_DOUBLE_EQ(clk.stutter_pending, 0.1);
	// A held sim period stays as it is and drops what is pending.
	clk.sim_prd_hold = 1;
	// Copied as a plain number before the frame, to compare with the period afterwards.
	const double held = (double)clk.prd_sim;
	frame(0.01, 0.2);
	EXPECT_DOUBLE_EQ((double)clk.prd_sim, held);
	EXPECT_DOUBLE_EQ(clk.stutter_pending, 0.0);
	clk.sim_prd_hold = 0;
	clk.set_sim_rate(1.0);
}

TEST_F(FrameClock, StopwatchesWrapAndThePulseColoursFollowRealTime)
{
	// Two stopwatches with different ranges are placed 0.01 below their upper ends. The first runs
	// from -43200 to 43200, twelve hours either way, and the fifth from 0 to 356400, which is 99
	// hours.
	clk.stopwatch_on[0] = clk.stopwatch_on[4] = 1;
	clk.stopwatch[0] = 43200.0 - 0.01;
	clk.stopwatch[4] = 356400.0 - 0.01;
	clk.stopwatch[1] = 5.0; // not enabled
	frame(0.05);
	// Stopwatches advance by the clamped period, so the expected step is the smaller of 0.05 and
	// the limit. With 0.05 the first one would wrap to -43199.96.
	const double p = ytim_class::k_max_prd > 0.05 ? 0.05 : ytim_class::k_max_prd;
	EXPECT_NEAR(clk.stopwatch[0], -43200.0 + p - 0.01, 1e-6);
	EXPECT_NEAR(clk.stopwatch[4], p - 0.01, 1e-6);
	EXPECT_DOUBLE_EQ(clk.stopwatch[1], 5.0);

	// The pulse stays between 0.8 and 1.0 and follows the real time. The other colours are fixed
	// fractions of the same value.
	const float s = (float)(0.9 + 0.1 * std::sin((double)(float)(10.0 * clk.real_time)));
	EXPECT_FLOAT_EQ(colr.get(82).g, s);
	EXPECT_FLOAT_EQ(colr.get(83).g, 0.5f * s);
	EXPECT_FLOAT_EQ(colr.get(87).b, 0.2f * s);
}

TEST_F(FrameClock, ClockSyncJumpsFarAndEasesNear)
{
	// Static so that the lambda below can read it without a capture, since only a lambda without
	// captures converts to a plain function pointer.
	static double wall = 1.0e9;
	auto saved = ytim_class::s_wall_seconds;
	ytim_class::s_wall_seconds = [] { return wall; };
	clk.clock_sync = 1;
	frame(0.02); // the date-time starts unset and takes the wall clock
	EXPECT_DOUBLE_EQ(clk.sim_date_time, wall);
	wall += 1.0;
	frame(0.02);
	// Advanced by the period, then pulled the period's share toward the wall clock.
	const double before = 1.0e9 + 0.02;
	// The period brings the date-time to 0.02 past the start, 0.98 short of the wall clock. A
	// share of 0.02 of that gap adds 0.0196, giving 0.0396. Doubles near 1e9 lie about 1e-7 apart,
	// so the tolerance can't be much tighter.
	EXPECT_NEAR(clk.sim_date_time, before + (wall - before) * 0.02, 1e-6);
	EXPECT_EQ(clk.ytim_zulu_to_time_t(), (time_t)clk.sim_date_time);
	ytim_class::s_wall_seconds = saved;
}

TEST_F(FrameClock, NaNStopwatchAndSecondCallPerFrameAreFatal)
{
	clk.stopwatch_on[2] = 1;
	clk.stopwatch[2] = std::nan("");
	// The comma expression sends alerts to stderr first, because that is where EXPECT_DEATH looks
	// for the text. The frame runs in a child process, so the parent's clock doesn't move and its
	// stopwatch still has to be switched off.
	EXPECT_DEATH((skv_test::show_alerts_on_stderr(), frame(0.02)), "dobwrap NAN in");
	clk.stopwatch_on[2] = 0;

	// The variable remembers the cycle of the last call. A frame lies between the first and second
	// calls, so both pass; the third falls in the same frame as the second and must be fatal.
	int last = -1;
	clk.check_once_per_cycle("first", &last);
	frame(0.02);
	clk.check_once_per_cycle("second", &last);
	EXPECT_STREQ(clk.prev_caller, "second");
	EXPECT_DEATH((skv_test::show_alerts_on_stderr(), clk.check_once_per_cycle("third", &last)),
		"Called vis effects twice in one frame!");
}

namespace {
UTL_detached_task wake_after(double seconds, double& woke_at)
{
	// The coroutine is suspended here and writes through a reference once resumed, so the caller's
	// variable must still exist at that time.
	co_await ytim.schedule_after_interval_real(seconds, ctx_inline);
	woke_at = ytim.real_time;
}
} // namespace

// A suspended coroutine and an awaitable wait on the same real-time list as a continuation.
TEST(FrameClockTimers, CoroutinesWakeAtTheirRealTime)
{
	skv_test::frame_loop loop(1, 0);
	loop.frame(0.1);
	const double scheduled_at = ytim.frame_real_time;
	double awaited_at = -1.0;
	wake_after(0.5, awaited_at);
	// Static because the callback is a function without captures and the target itself is static.
	// The separate assignment resets it if the test runs again in the same process.
	static double s_resumed_at = -1.0;
	s_resumed_at = -1.0;
	alignas(8) static resume_base target{[](resume_base*) { s_resumed_at = ytim.real_time; }};
	ytim.schedule_after_interval_real(0.5, resume_target(&target, ctx_inline));
	ASSERT_TRUE(skv_test::frame_loop::wait_pool_idle());
	// An interval of 0.5 is reached within a few frames of 0.25. The limit of ten keeps a lost
	// wake-up from looping for ever; it then shows up as a time still at -1.
	for (int i = 0; i < 10 && (awaited_at < 0.0 || s_resumed_at < 0.0); ++i)
		loop.frame(0.25);
	EXPECT_GE(awaited_at, scheduled_at + 0.5);
	EXPECT_GE(s_resumed_at, scheduled_at + 0.5);
	EXPECT_LT(awaited_at, scheduled_at + 1.0);
	EXPECT_LT(s_resumed_at, scheduled_at + 1.0);
}

TEST(FrameClockTimers, AfterIntervalRunsInTheFirstFrameThatReachesIt)
{
	skv_test::frame_loop loop(1, 0);
	loop.frame(0.1);
	const double scheduled_at = ytim.frame_real_time;
	double ran_at = -1.0;
	ytim.schedule_after_interval_real(1.5, UTL_make_continuation(ctx_inline, [&] { ran_at = ytim.real_time; }));
	ASSERT_TRUE(skv_test::frame_loop::wait_pool_idle());
	double last_frame = scheduled_at;
	for (int i = 0; i < 10 && ran_at < 0.0; ++i)
	{
		// Taken before the frame advances, so after the loop it holds the time of the frame before
		// the one that ran the continuation. The due time must lie after it and no later than
		// ran_at, which rules out both an early run and a run one frame late.
		last_frame = ytim.real_time;
		loop.frame(0.25);
	}
	ASSERT_GE(ran_at, 0.0);
	EXPECT_GE(ran_at, scheduled_at + 1.5);
	EXPECT_LT(last_frame, scheduled_at + 1.5);
}

namespace {
// Pins the calendar's wall clock for a test.
struct pinned_wall_clock
{
	// Year and month are given as people write them and shifted to what std::tm expects: 2024 and
	// 6 become 124 and 5. timegm reads the fields as UTC whatever the local time zone is.
	explicit pinned_wall_clock(int year, int month, int day, int hour = 12, int minute = 0)
	{
		std::tm t{};
		t.tm_year = year - 1900;
		t.tm_mon = month - 1;
		t.tm_mday = day;
		t.tm_hour = hour;
		t.tm_min = minute;
		ytim_class::real_zulu_time = timegm(&t);
	}
	~pinned_wall_clock() { ytim_class::real_zulu_time = saved; }
	// The initializer runs before the constructor's body overwrites the clock, so this holds the
	// earlier time for the destructor. Scopes therefore undo their pins in reverse order.
	time_t saved = ytim_class::real_zulu_time;
};

time_t utc(int year, int month, int day, int h, int m, int s)
{
	std::tm t{};
	t.tm_year = year - 1900;
	t.tm_mon = month - 1;
	t.tm_mday = day;
	t.tm_hour = h;
	t.tm_min = m;
	t.tm_sec = s;
	return timegm(&t);
}
} // namespace

TEST(Calendar, DaysOfTheCurrentYear)
{
	{
		pinned_wall_clock now(2024, 6, 1, 13, 45);
		EXPECT_EQ(ytim_class::real_full_year(), 2024);
		EXPECT_EQ(ytim_class::real_year(), 24);
		EXPECT_EQ(ytim_class::real_month(), 6);
		EXPECT_EQ(ytim_class::real_day(), 1);
		EXPECT_EQ(ytim_class::real_time_zulu_secs_since_midnight(), 13 * 3600 + 45 * 60);
		// Days count from zero, so 1 June is the number of days in the five months before it: 152
		// in a leap year.
		EXPECT_EQ(ytim_class::real_zulu_days_since_jan_1(), 31 + 29 + 31 + 30 + 31);
		EXPECT_EQ(ytim_class::ytim_zulu_to_time_t(0, 0.0), utc(2024, 1, 1, 0, 0, 0));
		// Day 31 is 1 February, and half a second is rounded up to a whole one.
		EXPECT_EQ(ytim_class::ytim_zulu_to_time_t(31, 0.5), utc(2024, 2, 1, 0, 0, 1));
		// Months count from 0 but days from 1. In a leap year day 59 is still 29 February and day
		// 60 is 1 March.
		struct { int yday, month, day; } cases[] = {{0, 0, 1}, {31, 1, 1}, {59, 1, 29}, {60, 2, 1}, {365, 11, 31}};
		for (auto& c : cases)
		{
			int m = -1, d = -1;
			ytim_class::calculate_month_day(c.yday, &m, &d);
			EXPECT_EQ(m, c.month) << c.yday;
			EXPECT_EQ(d, c.day) << c.yday;
		}
		EXPECT_EQ(days_in_month(1), 29);
	}
	{
		pinned_wall_clock now(2023, 3, 10);
		int m = -1, d = -1;
		// The same day 59 is 1 March in an ordinary year, so the year must come from the pinned
		// clock.
		ytim_class::calculate_month_day(59, &m, &d);
		EXPECT_EQ(m, 2);
		EXPECT_EQ(d, 1);
		EXPECT_EQ(days_in_month(1), 28);
		EXPECT_EQ(days_in_month(12), 0);
	}
	// The current year, whatever it is.
	std::tm t{};
	time_t now = ytim_class::real_zulu_time;
	gmtime_r(&now, &t);
	EXPECT_EQ(ytim_class::ytim_zulu_to_time_t(31, 0.5), utc(t.tm_year + 1900, 2, 1, 0, 0, 1));
}

TEST(Calendar, LeapYearsAndMonthNames)
{
	// Century years are leap years only when divisible by 400, which separates 1900 and 2100 from
	// 2000 and 2400.
	struct { int year; bool leap; } cases[] = {{1900, false}, {2000, true}, {2023, false}, {2024, true}, {2100, false}, {2400, true}};
	for (auto& c : cases)
	{
		EXPECT_EQ(is_leap_year(c.year), c.leap) << c.year;
		EXPECT_EQ(days_in_year(c.year), c.leap ? 366 : 365) << c.year;
	}
	EXPECT_EQ(month_name_full(0), "January");
	EXPECT_EQ(month_name_full(11), "December");
	// A month outside 0..11 gives an empty name on either side instead of reading past the table.
	EXPECT_EQ(month_name_full(12), "");
	EXPECT_EQ(month_name_full(-1), "");
}

TEST(TimeZones, LookupRulesOnAnInjectedGrid)
{
	// Every cell starts as -128, the mark for no zone, so only the three cells set below have one.
	std::vector<signed char> grid(g_utf_rows * g_utf_cols, -128);
	// Longitude picks the row and latitude the column, both shifted to start at zero: latitude 10,
	// longitude 20 is row 200, column 100. Values are quarter hours, so 4 means 60 minutes.
	auto cell = [&](int lat, int lon) -> signed char& { return grid[(lon + 180) * g_utf_cols + lat + 90]; };
	cell(10, 20) = 4;     // one hour east
	cell(-30, -60) = -12; // three hours west
	cell(0, 0) = -96;     // the lowest real offset
	const signed char* saved = g_utf_table;
	// The lookups now read this local grid, so the saved pointer must be restored before the
	// vector is destroyed.
	g_utf_table = grid.data();
	// Where no zone is set, the longitude is divided by 15 and rounded to whole hours: 100 gives
	// 6.67, so 7 hours or 420 minutes, and -100 gives -420. Positions off the grid or not a number
	// give 0.
	struct { double lat, lon; int minutes; } cases[] = {
		{10.0, 20.0, 60},
		{10.4, 19.6, 60}, // nearest whole degree
		{-30.0, -60.0, -180},
		{0.0, 0.0, -1440},
		{0.0, 100.0, 420}, // no zone: the longitude's nautical offset
		{45.0, -100.0, -420},
		{0.0, 200.0, 0}, // off the grid
		{0.0, -181.0, 0},
		{std::nan(""), 10.0, 0},
	};
	for (auto& c : cases)
	{
		EXPECT_EQ(offset_zulu_to_locl(c.lat, c.lon, 0.0), c.minutes) << c.lat << "," << c.lon;
		EXPECT_EQ(offset_locl_to_zulu(c.lat, c.lon, 0.0), -c.minutes) << c.lat << "," << c.lon;
	}
	{
		// 23:30 UTC on 31 December is already 1 January one hour east.
		pinned_wall_clock now(2023, 12, 31, 23, 30);
		EXPECT_EQ(ytim_class::real_zulu_days_since_jan_1(), 364);
		EXPECT_EQ(ytim_class::real_locl_days_since_jan_1(10.0, 20.0), 0);
	}
	g_utf_table = saved;
}

TEST(TimeZones, BuiltInGridHoldsOffsetsOrNoZone)
{
	int zones = 0;
	for (int i = 0; i < g_utf_rows * g_utf_cols; ++i)
	{
		const int v = g_utf_table[i];
		// Nothing may fall between the no-zone mark and -96, the lowest offset. The count
		// afterwards keeps a table without a single zone from passing.
		ASSERT_TRUE(v == -128 || (v >= -96 && v <= 127)) << i;
		zones += v != -128;
	}
	EXPECT_GT(zones, 0);
}

TEST(RandomSeed, TimeSeedOptionSetsIt)
{
	const char* argv[] = {"skyvane-installer", "--time_seed=4242"};
	cmdline = UTL_cmdline();
	cmdline.init_unix(2, argv);
	ytim.ini_rand_seed();
	EXPECT_EQ(ytim.random_seed, 4242);
	// With the option gone the seed is no longer fixed, so only its range is tested, over twenty
	// draws.
	cmdline = UTL_cmdline();
	for (int i = 0; i < 20; ++i)
	{
		ytim.ini_rand_seed();
		EXPECT_GE(ytim.random_seed, 0);
		EXPECT_LE(ytim.random_seed, 16581375);
	}
}

TEST(WindowState, ExtraWidthAndWindshieldPoints)
{
	wins_class w;
	w.win_width = 2000;
	EXPECT_EQ(w.extra_sx(), 0.0f); // before the first frame
	// Each row is half of what the width over the scale exceeds 800 by, and never below zero. 2000
	// at scale 2 is 1000, which leaves 100; 1000 at scale 2 is 500, which gives 0. State 994
	// follows the same rule: 1800 gives 500.
	struct { int state; int width; float scale; float extra; } cases[] = {
		{0, 2000, 1.0f, 600.0f}, {0, 2000, 2.0f, 100.0f}, {0, 1000, 2.0f, 0.0f}, {994, 1800, 1.0f, 500.0f}};
	for (auto& c : cases)
	{
		w.state = c.state;
		w.win_width = c.width;
		w.ui_scale = c.scale;
		EXPECT_FLOAT_EQ(w.extra_sx(), c.extra) << c.width << "/" << c.scale;
	}
	// The slots must point at this object's own members, so that reading through a slot sees the
	// current value.
	EXPECT_EQ(w.slot_ptr[0], &w.win_width);
	EXPECT_EQ(w.slot_ptr[10], &w.ui_scale);
	EXPECT_EQ(w.pixel_multiplier_ptr, &w.pixel_multiplier);
	w.win_left = 10.0f;
	w.win_right = 20.0f;
	w.win_bottom = -5.0f;
	w.win_top = 5.0f;
	// The lower edge may be drawn but the upper one may not. Many draws are made because the
	// points are random.
	for (int i = 0; i < 200; ++i)
	{
		const float x = w.rand_windshield_x(), y = w.rand_windshield_y();
		EXPECT_TRUE(x >= 10.0f && x < 20.0f) << x;
		EXPECT_TRUE(y >= -5.0f && y < 5.0f) << y;
	}
	w.state = 0;
	EXPECT_FALSE(w.is_modal());
	w.state = 991;
	EXPECT_TRUE(w.is_modal());
}

TEST(FrameClockSplit, HoursMinutesSeconds)
{
	// Hours and minutes come back as whole numbers held in floats, and only the seconds keep the
	// fraction: 127.25 splits into 2 minutes and 7.25 seconds.
	struct { float in, h, m, s; } cases[] = {
		{0.0f, 0, 0, 0.0f},
		{127.25f, 0, 2, 7.25f},
		{90000.5f, 25, 0, 0.5f}, // hours do not wrap at a day
		{3725.0f, 1, 2, 5.0f},
	};
	for (auto& c : cases)
	{
		float h, m, s;
		ytim_class::ytim_hrs_min_sec(c.in, &h, &m, &s);
		EXPECT_EQ(h, c.h) << c.in;
		EXPECT_EQ(m, c.m) << c.in;
		EXPECT_NEAR(s, c.s, 0.01f) << c.in;
	}
}
