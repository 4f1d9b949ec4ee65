/*
 * Builds small sequences whose stored form is worked out by hand, then compares both the values
 * read back and the internal layout: the data array and the index of segments. The first tests
 * drive sparse_vector directly through pushes, front pops and searches. The later ones go through
 * packed_pod_records, which splits a struct into plain columns and three sparse ones. validate()
 * runs after changes because a damaged index could still return the right values. The last two
 * tests run the library's own randomised self tests and check the report they print.
 */
#include "core/algo/UTL_packed_pod_vector.h"
#include "core/algo/UTL_sparse_vector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "core/types/sysinfo.h"
#include "kit/death.h"

namespace {

typedef sparse_vector<uint64_t, int32_t> svec;
typedef std::vector<svec::entry> entries;

svec make(std::initializer_list<int32_t> values)
{
	svec v;
	for (int32_t x : values)
	{
		v.push_back(x);
		// Validating after each push pins a broken invariant to the element that caused it; one
		// check at the end could not tell which push did it.
		v.validate();
	}
	return v;
}

// Breaks the order of the segment entries, which validate must catch.
struct broken_vector : svec
{
	void repeat_last_entry() { index_.push_back(index_.back()); }
};

test_goo::test_struct record(double d, float f, int32_t i1, const char* c, int32_t i2)
{
	test_goo::test_struct t;
	t.d = d;
	t.f = f;
	t.i1 = i1;
	// Copies exactly four bytes and no terminator, so c must point to at least four characters.
	std::memcpy(t.c, c, 4);
	t.i2 = i2;
	return t;
}

} // namespace

TEST(SparseVector, RunsAndDenseSegments)
{
	svec v = make({5, 5, 5, 7, 8, 8});
	EXPECT_EQ(v.data(), (std::vector<int32_t>{5, 7, 8}));
	// An entry pairs the first logical position of a segment with its offset in data. Positions 0
	// to 2 share data[0] = 5, position 3 is data[1] = 7, and positions 4 and 5 share data[2] = 8.
	EXPECT_EQ(v.index(), (entries{{0, 0}, {3, 1}, {4, 2}}));
	const int32_t want[] = {5, 5, 5, 7, 8, 8};
	ASSERT_EQ(v.size(), 6u);
	for (uint64_t i = 0; i < 6; ++i)
		EXPECT_EQ(v[i], want[i]) << i;

	svec dense = make({1, 2, 3});
	EXPECT_EQ(dense.data(), (std::vector<int32_t>{1, 2, 3}));
	// Neighbours that all differ form one dense segment: three positions over three stored values
	// need a single entry.
	EXPECT_EQ(dense.index(), (entries{{0, 0}}));
	EXPECT_EQ(dense.at(2), 3);

	// A repeat at the end of a dense segment moves its last element into a run.
	svec mixed = make({1, 2, 2, 2, 3});
	EXPECT_EQ(mixed.data(), (std::vector<int32_t>{1, 2, 3}));
	EXPECT_EQ(mixed.index(), (entries{{0, 0}, {1, 1}, {4, 2}}));
}

TEST(SparseVector, PopFront)
{
	svec v = make({5, 5, 5, 7, 8, 8});
	v.pop_front_n(0);
	EXPECT_EQ(v.size(), 6u);
	v.pop_front_n(2);
	v.validate();
	EXPECT_EQ(v.data(), (std::vector<int32_t>{5, 7, 8}));
	// Dropping two of the three 5s shortens the run but keeps its value. Later starts move down by
	// two (3 to 1, 4 to 2), while the data offsets stay as they were.
	EXPECT_EQ(v.index(), (entries{{0, 0}, {1, 1}, {2, 2}}));
	EXPECT_EQ(v.size(), 4u);

	// Inside a dense segment the dropped values go too.
	svec dense = make({1, 2, 3, 4, 4});
	dense.pop_front_n(2);
	dense.validate();
	EXPECT_EQ(dense.data(), (std::vector<int32_t>{3, 4}));
	// Before the pop the run of 4s began at position 3 with offset 3. Removing 1 and 2 from data
	// lowers both numbers by two, giving {1, 1}.
	EXPECT_EQ(dense.index(), (entries{{0, 0}, {1, 1}}));
	EXPECT_EQ(dense[0], 3);
	EXPECT_EQ(dense[2], 4);

	svec all = make({5, 5, 5, 7, 8, 8});
	all.pop_front_n(6);
	all.validate();
	EXPECT_EQ(all.size(), 0u);
	// Popping everything must release the storage as well as empty it, and the next push has to
	// start again at position 0.
	EXPECT_EQ(all.data().capacity(), 0u);
	EXPECT_EQ(all.index().capacity(), 0u);
	all.push_back(9);
	EXPECT_EQ(all.index(), (entries{{0, 0}}));
}

TEST(SparseVector, LowerBound)
{
	svec v = make({5, 5, 5, 7, 8, 8});
	struct Case { int32_t value; uint64_t want; };
	// The answer is a logical position, not an offset in data: 8 is data[2] but first occurs at 4.
	// A missing value gives the next larger one's place (6 gives 3), and one above the maximum
	// gives the size, 6.
	for (Case c : {Case{6, 3}, Case{5, 0}, Case{9, 6}, Case{4, 0}, Case{7, 3}, Case{8, 4}})
		EXPECT_EQ(v.lower_bound(c.value), c.want) << c.value;
	svec dense = make({1, 3, 5});
	for (Case c : {Case{0, 0}, Case{2, 1}, Case{5, 2}, Case{6, 3}})
		EXPECT_EQ(dense.lower_bound(c.value), c.want) << c.value;
	EXPECT_EQ(svec().lower_bound(1), 0u);
}

TEST(SparseVectorDeathTest, BrokenInvariantNamesItsCondition)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	broken_vector v;
	v.push_back(1);
	v.push_back(2);
	// The pushes of 1 and 2 leave the single entry {0, 0}. Its copy makes the check 0 < 0, which
	// fails.
	v.repeat_last_entry();
	// The alert has to be sent to stderr inside the dying child, since that is the stream
	// EXPECT_DEATH matches. Brackets and dots are escaped because the text is a regular
	// expression.
	EXPECT_DEATH((skv_test::show_alerts_on_stderr(), v.validate()), "index_\\[n-1\\]\\.first < index_\\[n\\]\\.first");
}

TEST(PackedRecords, ConstantIntegerFieldsCostOneValueEach)
{
	packed_pod_records s;
	std::vector<test_goo::test_struct> plain;
	for (int n = 0; n < 1000; ++n)
	{
		plain.push_back(record(n * 0.5, n * 0.25f, 7, "ABCD", -3));
		s.push_back(plain.back());
	}
	s.validate();
	ASSERT_EQ(s.size(), 1000u);
	for (int n = 0; n < 3; ++n)
	{
		EXPECT_EQ(s.sparse(n).data().size(), 1u) << n;
		EXPECT_EQ(s.sparse(n).index().size(), 1u) << n;
	}
	for (uint64_t i = 0; i < 1000; ++i)
	{
		test_goo::test_struct got;
		s.fetch_at(i, got);
		ASSERT_EQ(std::memcmp(&got, &plain[i], sizeof(got)), 0) << i;
	}
	// The first field is n * 0.5, so 10.0 is first reached at record 20.
	EXPECT_EQ(s.lower_bound(10.0), 20u);
}

TEST(PackedRecords, FetchPastTheEndThrowsBeforeReading)
{
	packed_pod_records s;
	test_goo::test_struct out = record(1, 2, 3, "WXYZ", 4);
	const test_goo::test_struct before = out;
	// An empty sparse column has nothing to read: the throw must come first.
	EXPECT_THROW(s.fetch_at(0, out), std::out_of_range);
	s.push_back(record(9, 9, 9, "QQQQ", 9));
	EXPECT_THROW(s.fetch_at(1, out), std::out_of_range);
	// A failed fetch must leave the caller's struct as it was, with no field half written.
	EXPECT_EQ(std::memcmp(&out, &before, sizeof(out)), 0);
}

TEST(PackedRecords, ClearStartsAfresh)
{
	packed_pod_records s;
	for (int n = 0; n < 10; ++n)
		s.push_back(record(n, 0, n, "ABCD", n % 2));
	s.pop_front_n(3);
	s.validate();
	test_goo::test_struct got;
	s.fetch_at(0, got);
	// Three records are gone, so record 0 is the one built with n = 3: i1 is 3 and i2 is 3 % 2 =
	// 1.
	EXPECT_EQ(got.i1, 3);
	EXPECT_EQ(got.i2, 1);

	s.clear();
	EXPECT_EQ(s.size(), 0u);
	// clear() treats the columns differently: the plain one keeps its buffer for reuse, while the
	// sparse ones give theirs up.
	EXPECT_GE(s.plain_a(0).capacity(), 10u);
	for (int n = 0; n < 3; ++n)
		EXPECT_EQ(s.sparse(n).data().capacity(), 0u);
	s.push_back(record(1, 1, 1, "ABCD", 1));
	s.validate();
	for (int n = 0; n < 3; ++n)
		EXPECT_EQ(s.sparse(n).index(), (entries{{0, 0}}));
	s.fetch_at(0, got);
	EXPECT_EQ(got.d, 1.0);
}

// Seeded so that a failure repeats.
TEST(AlgoSelfTests, SparseVector)
{
	rand_gen().seed(20261213);
	testing::internal::CaptureStdout();
	UTL_test_sparse_vector();
	const std::string out = testing::internal::GetCapturedStdout();
	EXPECT_TRUE(testing::internal::RE::FullMatch(out, "Mem used: [0-9]+\\.\nMem allocated:[0-9]+\\.\nEfficiency:[0-9.]+\\.\n"))
		<< out;
}

TEST(AlgoSelfTests, PackedRecords)
{
	rand_gen().seed(20261214);
	testing::internal::CaptureStdout();
	test_goo::UTL_test_packed_pod_vector();
	const std::string out = testing::internal::GetCapturedStdout();
	EXPECT_TRUE(testing::internal::RE::FullMatch(out, "Alloc: [0-9]+ Used [0-9]+ effic: [0-9.]+\n")) << out;
}
