/*
 * Fills a length with pieces. UTL_pick_tiles searches subsets of tiles, while the
 * UTL_pick_spelling overloads join random candidates as long as even the widest would fall short,
 * then close the gap with at most one more. The other functions work on such results: they turn a
 * tile mask into runs, scale the slack, or derive cuts and runs from a spelling. Functions that
 * fill a list append to it without clearing it.
 */
#include "core/algo/pickers.h"

#include <algorithm>
#include <cmath>

#include "core/types/random_ratio.h"

namespace {

// A candidate from the middle half of the list, chosen by the seed's ratio; the seed moves on.
template <class T>
const T& random_candidate(const std::vector<T>& candidates, int32_t& seed)
{
	// The list must not be empty, or the clamp bounds would be reversed. With 8 candidates lo is 2
	// and hi is 6, so a ratio of 0.5 picks 2 + int(2.5) = 4.
	const int c = static_cast<int>(candidates.size());
	const int lo = std::clamp(c / 4, 0, c - 1);
	const int hi = std::clamp(3 * c / 4, 0, c - 1);
	int pick = lo + static_cast<int>(static_cast<float>(hi - lo + 1) * randrat_at(seed));
	++seed;
	return candidates[std::min(pick, c - 1)];
}

// Whether a random draw can add any width: when every candidate of the middle half has none,
// drawing until the length is reached would never end.
template <class T, class Width>
bool draw_can_grow(const std::vector<T>& candidates, Width width)
{
	// These bounds must stay the same as in random_candidate, or the test would judge candidates
	// that are not the ones drawn.
	const int c = static_cast<int>(candidates.size());
	const int lo = std::clamp(c / 4, 0, c - 1);
	const int hi = std::clamp(3 * c / 4, 0, c - 1);
	for (int i = lo; i <= hi; ++i)
		if (width(candidates[i]) > 0.0f)
			return true;
	return false;
}

void append(UTL_spelling_t& out, const UTL_spelling_t& c)
{
	out.pieces.insert(out.pieces.end(), c.pieces.begin(), c.pieces.end());
	out.widths.insert(out.widths.end(), c.widths.begin(), c.widths.end());
	out.total_width += c.total_width;
}

void append(UTL_spelling_slop_t& out, const UTL_spelling_slop_t& c)
{
	out.pieces.insert(out.pieces.end(), c.pieces.begin(), c.pieces.end());
	out.slop.insert(out.slop.end(), c.slop.begin(), c.slop.end());
	out.widths.insert(out.widths.end(), c.widths.begin(), c.widths.end());
	out.total_width += c.total_width;
	out.total_max_width += c.total_max_width;
}

} // namespace

int32_t UTL_pick_tiles(float length, int32_t start, const std::vector<float>& widths, float* remainder)
{
	const size_t n = widths.size();
	float best_rest = length;
	int32_t best = 0;
	// 2^31 masks would overflow the mask type; the search is exponential long before that.
	if (n > 0 && n <= 30)
	{
		const int64_t full = (int64_t{1} << n) - 1;
		if (start >= 0 && start <= full)
		{
			// With length 10 and widths 6, 5, 4, mask 1 leaves 4, mask 3 is too wide, and mask 5
			// (6 + 4) leaves 0 and ends the search. The strict comparison below keeps the lowest
			// mask on a tie.
			for (int64_t m = start; m <= full; ++m)
			{
				if ((m & start) != start)
					continue;
				float sum = 0.0f;
				for (size_t i = 0; i < n; ++i)
					if (m & (int64_t{1} << i))
						sum += widths[i];
				if (!(sum <= length))
					continue;
				const float rest = length - sum;
				if (rest < best_rest)
				{
					best_rest = rest;
					best = static_cast<int32_t>(m);
					if (rest == 0.0f)
						break;
				}
			}
		}
	}
	if (remainder)
		*remainder = best_rest;
	return best;
}

void UTL_pick_to_runs(int32_t mask, std::vector<int32_t>& runs)
{
	const uint32_t bits = static_cast<uint32_t>(mask);
	bool in_run = false;
	for (int32_t i = 0; i < 32; ++i)
	{
		// Each change of bit value opens or closes a run: mask 13 (bits 0, 2, 3) gives 0, 1, 2, 4.
		// A run that reaches bit 31 sees no further change and is closed after the loop.
		const bool set = (bits >> i) & 1u;
		if (set != in_run)
		{
			runs.push_back(i);
			in_run = set;
		}
	}
	if (in_run)
		runs.push_back(32);
}

void UTL_pick_spelling(const std::vector<UTL_spelling_t>& candidates, float length, UTL_spelling_t& out, int32_t seed)
{
	// No candidate to draw or copy: out stays as it is.
	if (candidates.empty())
		return;
	const UTL_spelling_t& widest = candidates.back();
	if (draw_can_grow(candidates, [](const UTL_spelling_t& c) { return c.total_width; }))
		while (length > out.total_width + widest.total_width)
			append(out, random_candidate(candidates, seed));

	// At most one more candidate, whichever ends closest to the length; one that stays short
	// of it is taken at once.
	const float miss = std::fabs(out.total_width - length);
	// Going from widest to narrowest, the first improvement that falls short ends the search,
	// since narrower ones fall shorter still. For a gap of 10 and widths 4, 9, 12, the 12 misses
	// by 2 and is remembered, then the 9 misses by 1 and is appended.
	const UTL_spelling_t* best = nullptr;
	float best_miss = 0.0f;
	bool done = false;
	for (auto c = candidates.rbegin(); c != candidates.rend(); ++c)
	{
		const float m = std::fabs(out.total_width + c->total_width - length);
		if (!(m < miss) || (best && !(m < best_miss)))
			continue;
		if (length > out.total_width + c->total_width)
		{
			append(out, *c);
			done = true;
			break;
		}
		best = &*c;
		best_miss = m;
	}
	if (!done && best)
		append(out, *best);

	// With a length of 0 nothing improves on an empty spelling, so the narrowest candidate is used
	// whole.
	if (out.pieces.empty())
		out = candidates.front();
}

void UTL_pick_spelling(const std::vector<UTL_spelling_slop_t>& candidates, float length, UTL_spelling_slop_t& out,
					   int32_t seed, bool fix_last)
{
	// No candidate to draw or copy: out stays as it is.
	if (candidates.empty())
		return;
	const UTL_spelling_slop_t& widest = candidates.back();
	if (draw_can_grow(candidates, [](const UTL_spelling_slop_t& c) { return c.total_max_width; }))
		while (length > out.total_max_width + widest.total_max_width)
			append(out, random_candidate(candidates, seed));

	// The least width c brings if it ends the spelling: with fix_last its last slack becomes fixed
	// width, so it must fit too.
	auto low_width = [&](const UTL_spelling_slop_t& c) {
		return c.total_width + ((fix_last && !c.slop.empty()) ? c.slop.back() : 0.0f);
	};
	std::vector<const UTL_spelling_slop_t*> fits;
	for (const UTL_spelling_slop_t& c : candidates)
		if (out.total_width + low_width(c) <= length && length <= out.total_max_width + c.total_max_width)
			fits.push_back(&c);

	if (fits.size() == 1)
	{
		append(out, *fits[0]);
	}
	else if (fits.size() > 1)
	{
		const int k = static_cast<int>(fits.size());
		// The draws above have advanced seed, so this uses the next ratio. With 3 fits, a ratio of
		// 0.4 gives r = 1 and index 1; small ratios favour the later, wider fits.
		const int r = std::min(static_cast<int>(static_cast<float>(k) * randrat_at(seed)), k - 1);
		append(out, *fits[k - r - 1]);
	}
	else
	{
		// Nothing stretches to the length: the widest one that does not pass it.
		const UTL_spelling_slop_t* best = nullptr;
		float best_width = 0.0f;
		for (const UTL_spelling_slop_t& c : candidates)
		{
			if (!(out.total_width + low_width(c) <= length))
				continue;
			if (!best || c.total_width > best_width)
			{
				best = &c;
				best_width = low_width(c);
			}
		}
		if (best)
			append(out, *best);
	}

	if (out.pieces.empty())
		out = candidates.front();

	// Runs after the fallback copy so that it applies there too. A total width of 8 with a last
	// slack of 2 becomes 10; total_max_width already counts that slack and stays.
	if (fix_last && !out.slop.empty())
	{
		out.total_width += out.slop.back();
		out.slop.back() = 0.0f;
	}
}

void UTL_distribute_slop(UTL_spelling_slop_t& spelling, float length, const char* label)
{
	float sum = 0.0f;
	for (float s : spelling.slop)
		sum += s;
	if (sum == 0.0f)
		return;
	// With a total width of 8, slacks 1 and 3 and a length of 10, f is 2 / 4 = 0.5 and the slacks
	// become 0.5 and 1.5. Widths and totals stay unchanged, so the caller has to add the slack
	// itself.
	const float f = std::clamp((length - spelling.total_width) / sum, 0.0f, 1.0f);
	for (float& s : spelling.slop)
		s *= f;
}

void UTL_cuts_for_spelling(const UTL_spelling_t& spelling, std::vector<float>& cuts)
{
	const size_t n = std::min(spelling.pieces.size(), spelling.widths.size());
	float run = 0.0f;
	for (size_t i = 0; i < n; ++i)
	{
		// Widths 2, 3, 5 with a total of 10 give 0, 0.2, 0.5 and the final 1. A zero total would
		// divide by zero, so each cut is then 0.5.
		cuts.push_back(spelling.total_width == 0.0f ? 0.5f : std::clamp(run / spelling.total_width, 0.0f, 1.0f));
		run += spelling.widths[i];
	}
	cuts.push_back(1.0f);
}

void UTL_runs_for_spelling(const UTL_spelling_slop_t& spelling, std::vector<int32_t>& runs, const float* starts,
						   const float* ends)
{
	const int32_t n = static_cast<int32_t>(spelling.pieces.size());
	runs.push_back(0);
	for (int32_t i = 1; i < n; ++i)
	{
		// The ends are compared exactly, so even a rounding difference splits a run. Pieces 4, 5,
		// 9 with the first two touching give (0, 1) and (2, 2); an empty spelling gives (0, -1).
		const bool continues = ends[i - 1] == starts[i] && spelling.pieces[i] == spelling.pieces[i - 1] + 1;
		if (!continues)
		{
			runs.push_back(i - 1);
			runs.push_back(i);
		}
	}
	runs.push_back(n - 1);
}
