#include <gtest/gtest.h>

#include "core/ui/ytim.h"

namespace {
int64_t g_fake_usec = 0;
int64_t fake_clock() { return g_fake_usec; }

// A private clock driven by a fake microsecond source.
class FrameClock : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_saved = ytim_class::s_clock_usec;
		ytim_class::s_clock_usec = &fake_clock;
		g_fake_usec = 5000000;
		clk.ytim_update(0.0); // the first update resets every time to 0
	}
	void TearDown() override
	{
		ytim_class::s_clock_usec = m_saved;
		ytim_prd_sim_glue::set_global_prd_sim(ytim_class::k_min_prd);
	}
	void frame(double seconds)
	{
		g_fake_usec += (int64_t)(seconds * 1e6);
		clk.ytim_update(0.0);
	}
	ytim_class clk;
	int64_t (*m_saved)() = nullptr;
};
} // namespace

TEST_F(FrameClock, FirstUpdateStartsAtZeroAndFramesAccumulate)
{
	EXPECT_DOUBLE_EQ(clk.real_time, 0.0);
	frame(0.25);
	frame(0.5);
	EXPECT_NEAR(clk.real_time, 0.75, 1e-9);
	EXPECT_NEAR(clk.raw_prd, 0.5, 1e-9);
}

TEST_F(FrameClock, PeriodsAreClampedAndSmoothed)
{
	float before = clk.prd_smoothed;
	frame(0.2);
	EXPECT_FLOAT_EQ(clk.prd_clamped, (float)ytim_class::k_max_prd);
	EXPECT_DOUBLE_EQ((double)clk.prd_sim, ytim_class::k_max_prd);
	EXPECT_NEAR(clk.prd_smoothed, before + (0.2f - before) / 8.0f, 1e-6);
	frame(0.0001);
	EXPECT_FLOAT_EQ(clk.prd_clamped, (float)ytim_class::k_min_prd);
}

TEST_F(FrameClock, SimTimeStopsAtRateZeroWhileRealTimeGoesOn)
{
	frame(0.02);
	double sim = clk.sim_time;
	EXPECT_GT(sim, 0.0);
	clk.set_sim_rate(0.0);
	frame(0.02);
	frame(0.02);
	EXPECT_DOUBLE_EQ(clk.sim_time, sim);
	EXPECT_NEAR(clk.real_time, 0.06, 1e-9);
}

TEST(FrameClockSplit, HoursMinutesSeconds)
{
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
