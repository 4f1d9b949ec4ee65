/*
 * Tests the column-wise record store by applying the same operations to a plain vector of structs
 * and asserting that both agree. The first phase appends random records and removes others from
 * the front, over many rounds. The second refills both with sorted records and compares
 * lower_bound, which needs that order.
 */
#include "core/algo/UTL_packed_pod_vector.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "core/types/assert.h"
#include "core/types/sysinfo.h"

namespace test_goo {

namespace {

// The bytes the printed figures count for the storage's own sparse columns.
constexpr size_t k_own_bytes = 168;

int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rand_gen()); }

// Scales a draw by 2^-32. A draw of 4294967295 rounds up when converted to float, so 1.0 itself
// can come out.
float unit() { return static_cast<float>(rand_gen()()) * (1.0f / 4294967296.0f); }

void check_all(const std::vector<test_struct>& dumb, const packed_pod_records& smart)
{
	YQ_ASSERT(dumb.size() == smart.size());
	for (size_t i = 0; i < dumb.size(); ++i)
	{
		test_struct c1 = dumb[i];
		test_struct c2;
		smart.fetch_at(i, c2);
		YQ_ASSERT(memcmp(&c1,&c2,sizeof(c1)) == 0);
	}
}

} // namespace

// The small range of i1 and i2 makes equal neighbours common, about 1 in 11, while c rarely
// repeats; the compressed columns thus see both runs and dense stretches.
void test_struct::make_random()
{
	d = 10.0f * unit();
	f = 5.0f * unit();
	i1 = pick(0, 10);
	i2 = pick(0, 10);
	for (char& ch : c)
		ch = static_cast<char>(pick('A', 'Z'));
}

void UTL_test_packed_pod_vector()
{
	packed_pod_records smart;
	std::vector<test_struct> dumb;

	for (int round = 0; round < 1000; ++round)
	{
		const int adds = pick(100, 200);
		for (int n = 0; n < adds; ++n)
		{
			test_struct t;
			t.make_random();
			dumb.push_back(t);
			smart.push_back(t);
			smart.validate();
		}
		check_all(dumb, smart);

		// Clamped because pop_front_n accepts at most size(). Removals average as many as
		// additions, so the store can also run empty and start again.
		const size_t removes = std::min<size_t>(static_cast<size_t>(pick(100, 200)), dumb.size());
		dumb.erase(dumb.begin(), dumb.begin() + static_cast<std::ptrdiff_t>(removes));
		smart.pop_front_n(removes);
		smart.validate();
		check_all(dumb, smart);
	}

	smart.clear();
	dumb.resize(50);
	for (test_struct& t : dumb)
		t.make_random();
	std::sort(dumb.begin(), dumb.end());
	for (const test_struct& t : dumb)
	{
		smart.push_back(t);
		smart.validate();
	}
	for (size_t i = 0; i < dumb.size(); ++i)
	{
		test_struct t1 = dumb[i];
		test_struct t2;
		smart.fetch_at(i, t2);
		YQ_ASSERT(memcmp(&t1,&t2, sizeof(t1)) == 0);
	}

	for (int probe = 0; probe < 200; ++probe)
	{
		test_struct x;
		std::memset(&x, 0, sizeof(x));
		// Spans -1 to 10 while stored keys lie in 0 to 10, so some probes fall below every record.
		x.d = 11.0f * unit() - 1.0f;
		const size_t i1 = static_cast<size_t>(std::lower_bound(dumb.begin(), dumb.end(), x) - dumb.begin());
		const size_t i2 = smart.lower_bound(x.d);
		YQ_ASSERT(i1 == i2);
	}

	double stored_per_element = 0.0;
	for (int n = 0; n < 3; ++n)
		stored_per_element += smart.sparse(n).efficiency();
	// These figures describe the 50 sorted records, but the allocated one includes capacity the
	// plain arrays kept from the earlier rounds.
	std::printf("Alloc: %zd Used %zd effic: %f\n", smart.bytes_allocated() + k_own_bytes,
		smart.bytes_used() + k_own_bytes, stored_per_element * 0.25);
}

} // namespace test_goo
