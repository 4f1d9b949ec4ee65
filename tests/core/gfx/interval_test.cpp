#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>
#include <vector>

#include "core/gfx/UTL_interval.h"

namespace {

typedef std::vector<std::pair<long, long>> spans;

UTL_interval<long> of(const spans& in)
{
	UTL_interval<long> s;
	for (const auto& p : in)
		s += p;
	return s;
}

spans list(const UTL_interval<long>& s)
{
	spans out;
	for (size_t k = 0; k < s.size(); ++k)
		out.push_back(s[k]);
	return out;
}

} // namespace

TEST(UtlInterval, AddsAndMerges)
{
	struct
	{
		spans start;
		std::pair<long, long> add;
		spans want;
	} cases[] = {
		{{}, {4, 6}, {{4, 6}}},
		{{{1, 3}}, {5, 7}, {{1, 3}, {5, 7}}},
		{{{1, 3}, {5, 7}}, {3, 5}, {{1, 7}}},
		{{{1, 3}}, {2, 3}, {{1, 3}}},
		{{{1, 3}, {5, 6}, {8, 9}}, {0, 100}, {{0, 100}}},
		{{{1, 3}, {5, 6}}, {2, 10}, {{1, 10}}},
		{{{1, 3}, {5, 6}, {8, 12}}, {4, 9}, {{1, 3}, {4, 12}}},
		{{{5, 7}}, {1, 2}, {{1, 2}, {5, 7}}},  // in front
		{{{5, 7}}, {1, 5}, {{1, 7}}},          // touching the first begin
		{{{5, 7}}, {7, 9}, {{5, 9}}},          // touching the last end
		{{{1, 2}, {8, 9}}, {4, 5}, {{1, 2}, {4, 5}, {8, 9}}},  // into a gap
		{{{1, 2}, {8, 9}}, {2, 5}, {{1, 5}, {8, 9}}},  // from an end into the gap
		{{{1, 2}, {5, 6}, {8, 9}}, {0, 5}, {{0, 6}, {8, 9}}},
	};
	for (const auto& c : cases)
		EXPECT_EQ(list(of(c.start) += c.add), c.want) << c.add.first << ".." << c.add.second;
}

TEST(UtlInterval, RegionFor)
{
	const auto s = of({{1, 3}, {5, 7}});
	EXPECT_EQ(s.region_for(0), -1);
	EXPECT_EQ(s.region_for(1), 0);
	EXPECT_EQ(s.region_for(2), 0);
	EXPECT_EQ(s.region_for(3), 1);
	EXPECT_EQ(s.region_for(4), 1);
	EXPECT_EQ(s.region_for(6), 2);
	EXPECT_EQ(s.region_for(7), 3);
	EXPECT_EQ(s.region_for(9), 4);
}

// Random additions against a plain set of covered points (each interval stored as the even
// points 2b..2e, so touching intervals are one run and gaps stay visible).
TEST(UtlInterval, RandomAdditionsMatchAPointSet)
{
	std::mt19937 rng(1234);
	for (int round = 0; round < 200; ++round)
	{
		UTL_interval<unsigned long> s;
		std::set<unsigned long> points;
		for (int i = 0; i < 12; ++i)
		{
			unsigned long a = rng() % 60, b = rng() % 60;
			if (a > b)
				std::swap(a, b);
			s += {a, b};
			for (unsigned long p = 2 * a; p <= 2 * b; ++p)
				points.insert(p);

			const auto& bounds = s.boundaries();
			ASSERT_EQ(bounds.size() % 2, 0u);
			// A point interval [a, a] may have equal ends; neighbours never touch.
			for (size_t k = 1; k < bounds.size(); ++k)
				if (k % 2)
					ASSERT_LE(bounds[k - 1], bounds[k]) << "round " << round;
				else
					ASSERT_LT(bounds[k - 1], bounds[k]) << "round " << round;
			std::set<unsigned long> covered;
			for (size_t k = 0; k < s.size(); ++k)
				for (unsigned long p = 2 * s[k].first; p <= 2 * s[k].second; ++p)
					covered.insert(p);
			ASSERT_EQ(covered, points) << "round " << round;
		}
	}
}
