/*
 * Tests a pyramid of square height grids in which each coarser cell keeps the minimum of the
 * samples below it. Samples go in through add_sample, finalize_min then fills empty fine cells
 * from the coarser minimums, and expect_finest compares the whole finest grid. Finalizing frees
 * the coarser levels, so further samples need init first.
 */
#include "core/algo/UTL_dem_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "core/types/reserve.h"

namespace {

constexpr float k_empty = UTL_dem_tree::k_empty;

// Level n is 1 << n cells wide and stored row by row: at level 2, row 3, column 1 is index 13. The
// level must still be allocated.
float& cell(UTL_dem_tree& t, int level, int row, int column) { return t.m_levels[level][(row << level) + column]; }

// Writes a fine sample and lowers the block minimum of every coarser cell above it.
void add_sample(UTL_dem_tree& t, int row, int column, float h)
{
	const int top = t.level_count();
	cell(t, top, row, column) = h;
	for (int level = top - 1; level >= 0; --level)
	{
		// Each level up halves both indices: with top 3, sample (5, 2) lands in (2, 1), then (1,
		// 0), then (0, 0). Empty cells hold a huge value, so min needs no special case.
		const int shift = top - level;
		float& c = cell(t, level, row >> shift, column >> shift);
		c = std::min(c, h);
	}
}

void expect_finest(UTL_dem_tree& t, float (*want)(int row, int column))
{
	const int top = t.level_count();
	for (int r = 0; r < (1 << top); ++r)
		for (int c = 0; c < (1 << top); ++c)
			ASSERT_EQ(cell(t, top, r, c), want(r, c)) << r << "," << c;
}

std::atomic<int> s_allocations_left{0};
// fetch_sub returns the count before the decrement, so a count of 1 allows one allocation and
// refuses the next.
void* fail_after(size_t n) { return s_allocations_left.fetch_sub(1) > 0 ? std::malloc(n) : nullptr; }

} // namespace

TEST(DemTree, OneSampleFillsEveryCell)
{
	UTL_dem_tree t(3);
	ASSERT_EQ(t.level_count(), 3);
	EXPECT_TRUE(t.is_empty());
	add_sample(t, 5, 2, 123.5f);
	t.finalize_min();
	expect_finest(t, [](int, int) { return 123.5f; });
	for (int level = 0; level < 3; ++level)
		EXPECT_EQ(t.m_levels[level], nullptr);
}

TEST(DemTree, GridWithoutSamplesStaysEmpty)
{
	UTL_dem_tree t(4);
	t.finalize_min();
	expect_finest(t, [](int, int) { return k_empty; });
	EXPECT_EQ(k_empty, 9900000256.0f);
}

TEST(DemTree, RealSampleKeptUnderSmallerParent)
{
	UTL_dem_tree t(2);
	add_sample(t, 0, 0, 5.0f);
	add_sample(t, 3, 3, 1.0f);
	EXPECT_FALSE(t.is_empty());
	t.finalize_min();
	// The top-left quadrant takes its own minimum, the rest the whole grid's.
	expect_finest(t, [](int r, int c) { return r < 2 && c < 2 ? 5.0f : 1.0f; });

	// Starting again forgets everything.
	t.init(2);
	EXPECT_TRUE(t.is_empty());
	ASSERT_NE(t.m_levels[0], nullptr);
	EXPECT_EQ(cell(t, 0, 0, 0), k_empty);
	expect_finest(t, [](int, int) { return k_empty; });
}

TEST(DemTree, SmallestTrees)
{
	UTL_dem_tree one(1);
	ASSERT_EQ(one.m_levels.size(), 2u);
	EXPECT_TRUE(one.is_empty());
	add_sample(one, 1, 0, -7.0f);
	EXPECT_EQ(cell(one, 0, 0, 0), -7.0f);
	EXPECT_TRUE(one.is_empty());  // the first fine cell has no sample yet
	one.finalize_min();
	expect_finest(one, [](int, int) { return -7.0f; });
	EXPECT_FALSE(one.is_empty());  // the finest level survives the finalize

	UTL_dem_tree zero(0);
	ASSERT_EQ(zero.m_levels.size(), 1u);
	EXPECT_TRUE(zero.is_empty());
	// With a single level the root is also the finest grid, so finalize_min must keep it.
	cell(zero, 0, 0, 0) = 4.0f;
	zero.finalize_min();
	EXPECT_FALSE(zero.is_empty());
	EXPECT_EQ(cell(zero, 0, 0, 0), 4.0f);
}

TEST(DemTree, BadLevelCountsAndFailedAllocationsLeaveEmptyTree)
{
	for (int levels : {-1, 16, 1000})
	{
		UTL_dem_tree t(levels);
		EXPECT_EQ(t.level_count(), -1) << levels;
		EXPECT_TRUE(t.is_empty());
		t.finalize_min();
	}

	// The first, the second and no allocation succeed.
	UTL_reserve_reset();
	UTL_reserve_set_allocator(fail_after);
	for (int allowed : {0, 1})
	{
		// With 1 allowed, the failure comes after one level exists, and the half-built tree must
		// still end up empty.
		s_allocations_left = allowed;
		UTL_dem_tree t(3);
		EXPECT_TRUE(t.m_levels.empty()) << allowed;
		EXPECT_TRUE(t.is_empty());
		t.finalize_min();
		s_allocations_left = 100;
		t.init(1);
		EXPECT_EQ(t.level_count(), 1);
	}
	// The allocator is shared by the whole process, so leaving fail_after in place would break
	// later tests.
	UTL_reserve_set_allocator(nullptr);
	UTL_reserve_reset();
}
