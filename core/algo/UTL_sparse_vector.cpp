/*
 * Checks sparse_vector against a std::vector given the same values. Long rounds of appending and
 * front removal exercise the splitting and joining of segments, with the invariants asserted after
 * each change. Short rounds on sorted data then compare lower_bound with the standard algorithm.
 */
#include "core/algo/UTL_sparse_vector.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "core/types/assert.h"
#include "core/types/sysinfo.h"

namespace {

typedef sparse_vector<uint64_t, int32_t> test_vector;

int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rand_gen()); }

} // namespace

void UTL_test_sparse_vector()
{
	test_vector smart;
	smart.validate();

	std::vector<int32_t> dumb;
	for (int round = 0; round < 10000; ++round)
	{
		const int adds = pick(100, 200);
		for (int n = 0; n < adds; ++n)
		{
			// Eleven possible values make neighbours equal about once in 11 pushes, enough to
			// start and end runs constantly.
			const int32_t v = pick(0, 10);
			dumb.push_back(v);
			smart.push_back(v);
			smart.validate();
		}
		YQ_ASSERT(dumb.size() == smart.size());
		for (size_t i = 0; i < dumb.size(); ++i)
			YQ_ASSERT(dumb.at(i) == smart.at(i));

		const size_t removes = std::min<size_t>(static_cast<size_t>(pick(100, 200)), dumb.size());
		dumb.erase(dumb.begin(), dumb.begin() + static_cast<std::ptrdiff_t>(removes));
		smart.pop_front_n(removes);
		smart.validate();
		YQ_ASSERT(dumb.size() == smart.size());
		for (size_t i = 0; i < dumb.size(); ++i)
			YQ_ASSERT(dumb[i] == smart[i]);
	}

	for (int round = 0; round < 10; ++round)
	{
		// Hides the outer smart, which keeps its contents for the figures printed at the end.
		test_vector smart;
		std::vector<int32_t> dumb(static_cast<size_t>(pick(100, 200)));
		for (int32_t& v : dumb)
			v = pick(0, 1000);
		// lower_bound needs values that never decrease; sorting also brings duplicates together,
		// so they form runs.
		std::sort(dumb.begin(), dumb.end());
		for (int32_t v : dumb)
		{
			smart.push_back(v);
			smart.validate(true);
		}
		YQ_ASSERT(dumb.size() == smart.size());
		for (size_t i = 0; i < dumb.size(); ++i)
			YQ_ASSERT(dumb[i] == smart[i]);
		for (int probe = 0; probe < 1000; ++probe)
		{
			// Reaches past both ends of 0 to 1000, so the answers 0 and size() are tested as well.
			const int32_t x = pick(-3, 1003);
			const size_t i1 = static_cast<size_t>(std::lower_bound(dumb.begin(), dumb.end(), x) - dumb.begin());
			const size_t i2 = smart.lower_bound(x);
			YQ_ASSERT(i1 == i2);
		}
	}

	// The byte counts cover only the vectors' elements, so the object's own size is added.
	const size_t own = sizeof(test_vector);
	std::printf("Mem used: %zd.\nMem allocated:%zd.\nEfficiency:%f.\n", smart.bytes_used() + own,
		smart.bytes_allocated() + own, smart.efficiency());
}
