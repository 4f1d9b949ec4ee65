#include <gtest/gtest.h>

#include "core/gfx/gfx_query.h"

TEST(GfxQuery, DurationUsesTickPeriodAndResetFreesSlots)
{
	gfx_query q(4, 2.5);
	EXPECT_FALSE(q.has_result(0));
	q.set_result(0, 1000);
	q.set_result(1, 5000);
	ASSERT_TRUE(q.has_result(0));
	ASSERT_TRUE(q.has_result(1));
	EXPECT_DOUBLE_EQ(q.get_duration(0, 1), 4000 * 2.5 / 1e9);
	EXPECT_DOUBLE_EQ(q.get_duration(0, 0), 0.0);

	q.reset_query(0, 2);
	EXPECT_FALSE(q.has_result(0));
	EXPECT_FALSE(q.has_result(1));
}

TEST(GfxQueryDeathTest, MisuseEndsTheProcess)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	gfx_query q(4, 1.0);
	q.set_result(0, 100);
	q.set_result(1, 50);
	EXPECT_DEATH(q.get_duration(0, 2), "");  // no result yet
	EXPECT_DEATH(q.get_duration(0, 1), "");  // second stamp earlier than the first
	q.mark_written(2);
	EXPECT_DEATH(q.reset_query(1, 2), "");  // slot 2 written but its result never came
	EXPECT_DEATH(q.reset_query(3, 2), "");  // past the last slot
}
