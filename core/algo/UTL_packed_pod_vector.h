#pragma once
// A sequence of fixed plain records kept column by column: the leading fields in plain
// arrays and the 32-bit fields each in a run-compressed sparse_vector, so that fields that
// repeat from one record to the next cost almost nothing. Records are appended at the end,
// removed from the front and read back whole by position.
//
// A record is NA fields of type A, then NB of type B, then NS of type S, with no gaps.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/algo/UTL_sparse_vector.h"

template <typename Pos, typename A, int NA, typename B, int NB, typename S, int NS>
class packed_pod_storage
{
public:
	static constexpr size_t k_record_bytes = NA * sizeof(A) + NB * sizeof(B) + NS * sizeof(S);

	Pos size() const { return static_cast<Pos>(a_[0].size()); }

	template <typename Record>
	void push_back(const Record& record)
	{
		static_assert(sizeof(Record) == k_record_bytes, "the record must be the packed fields alone");
		const char* p = reinterpret_cast<const char*>(&record);
		for (int n = 0; n < NA; ++n, p += sizeof(A))
			a_[n].push_back(load<A>(p));
		for (int n = 0; n < NB; ++n, p += sizeof(B))
			b_[n].push_back(load<B>(p));
		for (int n = 0; n < NS; ++n, p += sizeof(S))
			s_[n].push_back(load<S>(p));
	}

	// Removes the first k records (k at most size()).
	void pop_front_n(Pos k)
	{
		for (int n = 0; n < NA; ++n)
			a_[n].erase(a_[n].begin(), a_[n].begin() + static_cast<std::ptrdiff_t>(k));
		for (int n = 0; n < NB; ++n)
			b_[n].erase(b_[n].begin(), b_[n].begin() + static_cast<std::ptrdiff_t>(k));
		for (int n = 0; n < NS; ++n)
			s_[n].pop_front_n(k);
	}

	// Writes record i into out; throws std::out_of_range when i is at or beyond size().
	template <typename Record>
	void fetch_at(Pos i, Record& out) const
	{
		static_assert(sizeof(Record) == k_record_bytes, "the record must be the packed fields alone");
		char* p = reinterpret_cast<char*>(&out);
		for (int n = 0; n < NA; ++n, p += sizeof(A))
			store(p, a_[n].at(static_cast<size_t>(i)));
		for (int n = 0; n < NB; ++n, p += sizeof(B))
			store(p, b_[n].at(static_cast<size_t>(i)));
		for (int n = 0; n < NS; ++n, p += sizeof(S))
			store(p, s_[n].at(i));
	}

	// Position of the first record whose first field is not below v; records must have been
	// appended in order of that field.
	Pos lower_bound(const A& v) const
	{
		return static_cast<Pos>(std::lower_bound(a_[0].begin(), a_[0].end(), v) - a_[0].begin());
	}

	// Empties the plain arrays (keeping their capacity) and frees the sparse columns.
	void clear()
	{
		for (int n = 0; n < NA; ++n)
			a_[n].clear();
		for (int n = 0; n < NB; ++n)
			b_[n].clear();
		for (int n = 0; n < NS; ++n)
			s_[n].pop_front_n(s_[n].size());
	}

	void validate() const
	{
		for (int n = 0; n < NS; ++n)
			s_[n].validate();
	}

	const std::vector<A>& plain_a(int n) const { return a_[n]; }
	const std::vector<B>& plain_b(int n) const { return b_[n]; }
	const sparse_vector<Pos, S>& sparse(int n) const { return s_[n]; }

	size_t bytes_used() const
	{
		size_t bytes = 0;
		for (int n = 0; n < NA; ++n)
			bytes += a_[n].size() * sizeof(A);
		for (int n = 0; n < NB; ++n)
			bytes += b_[n].size() * sizeof(B);
		for (int n = 0; n < NS; ++n)
			bytes += s_[n].bytes_used();
		return bytes;
	}
	size_t bytes_allocated() const
	{
		size_t bytes = 0;
		for (int n = 0; n < NA; ++n)
			bytes += a_[n].capacity() * sizeof(A);
		for (int n = 0; n < NB; ++n)
			bytes += b_[n].capacity() * sizeof(B);
		for (int n = 0; n < NS; ++n)
			bytes += s_[n].bytes_allocated();
		return bytes;
	}

private:
	template <typename T>
	static T load(const char* p)
	{
		T v;
		std::memcpy(&v, p, sizeof(T));
		return v;
	}
	template <typename T>
	static void store(char* p, const T& v) { std::memcpy(p, &v, sizeof(T)); }

	std::vector<A> a_[NA];
	std::vector<B> b_[NB];
	sparse_vector<Pos, S> s_[NS];
};

// Records of one double, one float and three 32-bit fields.
typedef packed_pod_storage<uint64_t, double, 1, float, 1, int32_t, 3> packed_pod_records;

namespace test_goo {

struct test_struct
{
	double d;
	float f;
	int32_t i1;
	char c[4];
	int32_t i2;

	// Fills every field from the calling thread's random engine.
	void make_random();
	bool operator<(const test_struct& other) const { return d < other.d; }
};
static_assert(sizeof(test_struct) == 24, "compared byte for byte: no gaps");

// Randomised check against a plain array of records; prints the memory use.
void UTL_test_packed_pod_vector();

} // namespace test_goo
