/*
 * Drives a fake query whose results are set by hand, checking the slot states, tick arithmetic and
 * range searches. A slot goes from writable to written to having a result, and reset_query makes
 * it writable again. Breaking that order ends the process.
 */
#include <gtest/gtest.h>

#include "core/gfx/gfx_query.h"
#include "kit/death.h"
#include "kit/gfx_fake.h"

TEST(GfxQuery, DurationsUseTheTickPeriodAndResetFreesSlots)
{
	skv_test::fake_query q(4, 2.5f);
	EXPECT_EQ(q.get_slot_count(), 4u);
	EXPECT_EQ(q.get_type(), gfx_query_timestamp);
	EXPECT_TRUE(q.can_write(0));
	q.write_timestamp(nullptr, 0, true);
	EXPECT_FALSE(q.can_write(0));
	EXPECT_FALSE(q.has_result(0));
	q.set_result(0, 1000);
	q.set_result(1, 5000);
	EXPECT_EQ(q.get_value(1), 5000u);
	const auto d = q.get_duration(0, 1);
	// 4000 ticks of 2.5 ns are 10000 ns, or 0.00001 seconds.
	EXPECT_DOUBLE_EQ(d.first, 4000 * 2.5 / 1e9);
	EXPECT_EQ(d.second, 4000u);
	EXPECT_EQ(q.get_duration(0, 0).second, 0u);
	EXPECT_DOUBLE_EQ(q.resolve_duration(400).first, 400 * 2.5 / 1e9);

	q.reset_query(0, 2);
	EXPECT_FALSE(q.has_result(0));
	EXPECT_FALSE(q.has_result(1));
	EXPECT_TRUE(q.can_write(1));
}

TEST(GfxQuery, EdgeIndices)
{
	skv_test::fake_query q(6);
	EXPECT_EQ(q.get_edge_index_in_range(0, 0), std::make_pair(0xFFFFFFFFu, 0xFFFFFFFFu));
	const uint64_t values[] = {5, 3, 3, 9, 9, 1};
	for (uint32_t i = 0; i < 6; ++i)
		q.set_result(i, values[i]);
	// The arguments are a first index and a count. Slots 0 to 3 hold 5, 3, 3, 9, so the lowest is
	// at 2 and the highest at 3; on a tie the later slot wins.
	EXPECT_EQ(q.get_edge_index_in_range(0, 4), std::make_pair(2u, 3u));
	EXPECT_EQ(q.get_edge_index_in_range(1, 5), std::make_pair(5u, 4u));
	EXPECT_EQ(q.get_edge_index_in_range(0, 1), std::make_pair(0u, 0u));
}

TEST(GfxQueryDeathTest, MisuseEndsTheProcess)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	skv_test::fake_query q(4);
	q.set_result(0, 100);
	q.set_result(1, 50);
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			q.get_duration(0, 2);
		},
		"Query needs to have a result to be read\n.*m_results\\[index\\].available");
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			q.get_duration(0, 1);
		},
		"gfx_assert failed\n.*end >= start");
	// Slot 2 is now written but has no result, so resetting slots 1 and 2 must fail.
	q.mark_written(2);
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			q.reset_query(1, 2);
		},
		"m_results\\[index\\].written && m_results\\[index\\].available");
	EXPECT_DEATH(q.reset_query(3, 2), "");  // past the last slot
}
