/*
 * Compares the shared ratio table with a fresh Mersenne Twister seeded with 1, and checks that
 * indexes beyond either end wrap round.
 */
#include "core/types/random_ratio.h"

#include <gtest/gtest.h>

#include <random>

TEST(RandomRatio, RepeatableTableOfRatiosBelowOne)
{
	const float* table = randrat();
	EXPECT_EQ(table, randrat());
	std::mt19937 engine(1);
	for (size_t i = 0; i < k_randrat_count; ++i)
	{
		const uint32_t out = engine();
		// Scaling by 1/2^32 and then 0.9999 keeps even the largest output below one.
		ASSERT_EQ(table[i], static_cast<float>(out * (1.0 / 4294967296.0) * 0.9999)) << i;
		ASSERT_GE(table[i], 0.0f);
		ASSERT_LE(table[i], 0.9999f);
	}
	EXPECT_EQ(randrat_at(5), table[5]);
	EXPECT_EQ(randrat_at(static_cast<int32_t>(k_randrat_count) + 5), table[5]);
	EXPECT_EQ(randrat_at(-1), table[k_randrat_count - 1]);
}
