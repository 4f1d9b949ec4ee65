#pragma once
// A union of closed intervals kept as one sorted list of boundaries b0 < e0 < b1 < e1 < ...
// Intervals that overlap or touch are merged, so neighbours always leave a gap.
#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

template <class T>
class UTL_interval
{
public:
	// Adds [first, second]; first <= second.
	UTL_interval& operator+=(const std::pair<T, T>& interval)
	{
		const T f = interval.first, s = interval.second;
		// Boundaries before lo end before f (no touch); boundaries from hi on start after s.
		// An odd lo means f falls inside the interval whose begin is at lo - 1.
		auto begin = m_bounds.begin();
		const size_t lo = std::lower_bound(begin, m_bounds.end(), f) - begin;
		const size_t hi = std::upper_bound(begin, m_bounds.end(), s) - begin;
		const T new_begin = lo % 2 ? m_bounds[lo - 1] : f;
		const T new_end = hi % 2 ? m_bounds[hi] : s;
		const size_t erase_from = lo % 2 ? lo - 1 : lo;
		const size_t erase_to = hi % 2 ? hi + 1 : hi;
		m_bounds.erase(m_bounds.begin() + erase_from, m_bounds.begin() + erase_to);
		const T both[2] = {new_begin, new_end};
		m_bounds.insert(m_bounds.begin() + erase_from, both, both + 2);
		return *this;
	}

	// The index i with boundary[i] <= x < boundary[i + 1]: -1 before everything, the boundary
	// count after the last; even inside an interval, odd in the gap after one.
	long region_for(T x) const
	{
		auto it = std::lower_bound(m_bounds.begin(), m_bounds.end(), x);
		const long i = static_cast<long>(it - m_bounds.begin());
		if (it == m_bounds.end())
			return static_cast<long>(m_bounds.size());
		return x < *it ? i - 1 : i;
	}

	const std::vector<T>& boundaries() const { return m_bounds; }
	size_t size() const { return m_bounds.size() / 2; }
	bool empty() const { return m_bounds.empty(); }
	std::pair<T, T> operator[](size_t k) const { return {m_bounds[2 * k], m_bounds[2 * k + 1]}; }
	void clear() { m_bounds.clear(); }

	// Sum of the intervals' lengths.
	T total_length() const
	{
		T sum{};
		for (size_t k = 0; k + 1 < m_bounds.size(); k += 2)
			sum += m_bounds[k + 1] - m_bounds[k];
		return sum;
	}

private:
	std::vector<T> m_bounds;
};
