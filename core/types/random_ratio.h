#pragma once
// The table of random ratios shared by everything that wants a repeatable random pick.
#include <cstddef>
#include <cstdint>

constexpr size_t k_randrat_count = 262144;

// 262144 ratios in [0, 0.9999): the outputs of an mt19937 seeded with 1, each times 2^-32
// times 0.9999, so the table is the same in every run. Built on the first call (thread-safe),
// read-only afterwards.
const float* randrat();

// The entry a seed selects: its low 18 bits.
inline float randrat_at(int32_t seed)
{
	return randrat()[static_cast<uint32_t>(seed) & (k_randrat_count - 1)];
}
