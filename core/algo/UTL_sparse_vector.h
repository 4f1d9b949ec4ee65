#pragma once
// An append-only sequence, shrinkable from the front, that stores a run of equal
// neighbouring values once.
//
// index_ holds one entry per segment: first is the position where the segment starts,
// second the place in data_ where its values start. A segment with one stored value per
// element is dense; one with a single stored value for two or more elements is a run.
#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "core/types/assert.h"

template <typename Pos, typename Val>
class sparse_vector
{
public:
	typedef std::pair<Pos, Pos> entry;

	Pos size() const { return count_; }
	bool empty() const { return count_ == 0; }

	void push_back(const Val& v)
	{
		if (count_ == 0)
		{
			data_.push_back(v);
			index_.push_back(entry(0, 0));
			count_ = 1;
			return;
		}
		const entry& last = index_.back();
		const Pos k = count_ - last.first;
		const Pos s = static_cast<Pos>(data_.size()) - last.second;
		const bool same = v == data_.back();
		if (k != 1 && s < k && !same)
		{
			// The run ends: a new segment starts here.
			index_.push_back(entry(count_, static_cast<Pos>(data_.size())));
			data_.push_back(v);
		}
		else if (k != 1 && s == k && same)
		{
			// The dense segment's last element starts a run.
			index_.push_back(entry(count_ - 1, static_cast<Pos>(data_.size()) - 1));
		}
		else if (!same)
		{
			data_.push_back(v);
		}
		++count_;
	}

	// Removes the first k elements (k at most size()).
	void pop_front_n(Pos k)
	{
		if (k == 0)
			return;
		if (k >= count_)
		{
			std::vector<Val>().swap(data_);
			std::vector<entry>().swap(index_);
			count_ = 0;
			return;
		}
		const size_t s = segment_of(k);
		const Pos a = index_[s].first;
		const Pos e = index_[s].second;
		const Pos b = values_end(s);
		const bool one_value = b - e < 2;
		const Pos h = one_value ? e : e + (k - a);

		index_.erase(index_.begin(), index_.begin() + static_cast<std::ptrdiff_t>(s));
		data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(h));
		index_.front().first += k - a;
		if (!one_value)
			index_.front().second += k - a;
		for (entry& n : index_)
		{
			n.first -= k;
			n.second -= h;
		}
		count_ -= k;
	}

	// The value of element i (i below size()).
	const Val& at(Pos i) const
	{
		const size_t s = segment_of(i);
		const entry& n = index_[s];
		if (values_end(s) - n.second == 1)
			return data_[n.second];
		return data_[n.second + (i - n.first)];
	}
	const Val& operator[](Pos i) const { return at(i); }

	// The first position whose value is not below v; the contents must not decrease.
	Pos lower_bound(const Val& v) const
	{
		if (index_.empty())
			return 0;
		auto it = std::lower_bound(index_.begin(), index_.end(), v,
			[this](const entry& n, const Val& x) { return data_[n.second] < x; });
		size_t s;
		if (it == index_.end())
			s = index_.size() - 1;
		else
		{
			s = static_cast<size_t>(it - index_.begin());
			if (data_[index_[s].second] != v)
			{
				if (s == 0)
					return 0;
				--s;
			}
		}
		const entry& n = index_[s];
		const Pos end_value = values_end(s);
		const Pos length = segment_end(s) - n.first;
		if (end_value - n.second == 1)
			return data_[n.second] == v ? n.first : n.first + length;
		auto first = data_.begin() + static_cast<std::ptrdiff_t>(n.second);
		auto last = data_.begin() + static_cast<std::ptrdiff_t>(end_value);
		return n.first + static_cast<Pos>(std::lower_bound(first, last, v) - first);
	}

	// Asserts every invariant of the representation; with check_sorted also that the stored
	// values never decrease.
	void validate(bool check_sorted = false) const
	{
		for (size_t n = 0; n < index_.size(); ++n)
		{
			YQ_ASSERT(index_[n].first >= index_[n].second);
			if (n > 0)
			{
				YQ_ASSERT(index_[n-1].first < index_[n].first);
				YQ_ASSERT(index_[n-1].second < index_[n].second);
			}
		}
		if (count_ == 0)
		{
			YQ_ASSERT(index_.empty());
		}
		else
		{
			YQ_ASSERT(!index_.empty());
			YQ_ASSERT(index_.front().first==0);
			YQ_ASSERT(index_.front().second==0);
			YQ_ASSERT(count_ > index_.back().first);
		}
		if (check_sorted)
		{
			for (size_t n = 1; n < data_.size(); ++n)
				YQ_ASSERT(data_[n-1] <= data_[n]);
		}
	}

	const std::vector<Val>& data() const { return data_; }
	const std::vector<entry>& index() const { return index_; }

	// Bytes of the stored values and entries, in use and reserved.
	size_t bytes_used() const { return data_.size() * sizeof(Val) + index_.size() * sizeof(entry); }
	size_t bytes_allocated() const { return data_.capacity() * sizeof(Val) + index_.capacity() * sizeof(entry); }
	// Stored values per element, 1 when empty.
	double efficiency() const { return count_ ? double(data_.size()) / double(count_) : 1.0; }

protected:
	// The segment that holds position i: the last entry whose first is not above i.
	size_t segment_of(Pos i) const
	{
		auto it = std::lower_bound(index_.begin(), index_.end(), i,
			[](const entry& n, Pos x) { return n.first < x; });
		if (it == index_.end() || it->first != i)
			--it;
		return static_cast<size_t>(it - index_.begin());
	}
	Pos segment_end(size_t s) const { return s + 1 < index_.size() ? index_[s + 1].first : count_; }
	Pos values_end(size_t s) const
	{
		return s + 1 < index_.size() ? index_[s + 1].second : static_cast<Pos>(data_.size());
	}

	std::vector<Val> data_;
	std::vector<entry> index_;
	Pos count_ = 0;
};

// Randomised check against a plain array; prints the memory use.
void UTL_test_sparse_vector();
