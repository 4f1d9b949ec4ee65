#include <gtest/gtest.h>

#include <thread>

#include "core/types/ytim_state.h"

// The lower layers read whichever clock is installed; taking it away leaves a resting clock,
// never the last one's readings.
TEST(FrameClock, ReadsTheInstalledClockAndRestsWithoutOne)
{
	ytim_state* const installed = &ytim_clock();

	ytim_state mine;
	mine.real_time = 12.5;
	mine.raw_prd = 0.02;
	ytim_set_clock(&mine);
	EXPECT_EQ(&ytim_clock(), &mine);
	EXPECT_EQ(ytim_clock().real_time, 12.5);

	ytim_set_clock(nullptr);
	EXPECT_NE(&ytim_clock(), &mine);
	EXPECT_EQ(ytim_clock().real_time, 0.0);
	EXPECT_EQ(ytim_clock().raw_prd, 0.0);
	EXPECT_FLOAT_EQ(ytim_clock().prd_smoothed, 1.0f / 60.0f);

	ytim_set_clock(installed);
}

// The sim period is one global value that each thread reads through its own divider.
TEST(FrameClock, SimPeriodIsDividedPerThread)
{
	ytim_prd_sim_glue::set_global_prd_sim(0.04);
	ytim_prd_sim_glue::set_per_thread_divider(4);
	EXPECT_DOUBLE_EQ(double(ytim_clock().prd_sim), 0.01);
	double other = 0;
	std::thread([&] { other = ytim_clock().prd_sim; }).join();
	EXPECT_DOUBLE_EQ(other, 0.04);
	ytim_prd_sim_glue::set_per_thread_divider(0);  // no divider below 1
	EXPECT_DOUBLE_EQ(double(ytim_clock().prd_sim), 0.04);
	ytim_prd_sim_glue::set_per_thread_divider(1);
	ytim_prd_sim_glue::set_global_prd_sim(ytim_state::k_min_prd);
}
