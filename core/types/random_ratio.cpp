#include "core/types/random_ratio.h"

#include <random>
#include <vector>

namespace {

std::vector<float> build_randrat()
{
	// A private engine: seeding the caller's rand_gen() with 1 would make its later draws
	// repeatable too.
	std::mt19937 engine(1);
	std::vector<float> table(k_randrat_count);
	for (float& r : table)
		r = static_cast<float>(static_cast<double>(engine()) * (1.0 / 4294967296.0) * 0.9999);
	return table;
}

} // namespace

const float* randrat()
{
	static const std::vector<float> table = build_randrat();
	return table.data();
}
