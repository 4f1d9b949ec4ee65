#include "core/algo/pickers.h"
#include "core/types/random_ratio.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

UTL_spelling_t spelling(uint8_t id, float width)
{
	return UTL_spelling_t{{id}, {width}, width};
}

UTL_spelling_slop_t slop_spelling(uint8_t id, float width, float max_width)
{
	return UTL_spelling_slop_t{{id}, {max_width - width}, {width}, width, max_width};
}

} // namespace

TEST(PickTiles, ClosestFitWithoutPassingTheLength)
{
	struct Case
	{
		float length;
		int32_t start;
		std::vector<float> widths;
		int32_t mask;
		float remainder;
	};
	const Case cases[] = {
		{10, 0, {3, 4, 5}, 6, 1},  // 5 (3 + 5) is bettered by 6 (4 + 5); no exact fit
		{7, 0, {3, 4, 5}, 3, 0},   // exact fit ends the search
		{2, 1, {3, 4}, 0, 2},      // no superset of start fits
		{9, 8, {1, 2, 3}, 0, 9},   // start beyond the tiles
		{5, 0, {}, 0, 5},
		{100, 0, std::vector<float>(31, 1.0f), 0, 100},  // too many tiles to search
	};
	for (const Case& c : cases)
	{
		float rest = -1;
		EXPECT_EQ(UTL_pick_tiles(c.length, c.start, c.widths, &rest), c.mask) << c.length;
		EXPECT_EQ(rest, c.remainder) << c.length;
		EXPECT_EQ(UTL_pick_tiles(c.length, c.start, c.widths, nullptr), c.mask);
	}
}

TEST(PickTiles, MaskToRuns)
{
	std::vector<int32_t> runs;
	UTL_pick_to_runs(6, runs);
	EXPECT_EQ(runs, (std::vector<int32_t>{1, 3}));
	runs.clear();
	UTL_pick_to_runs(11, runs);
	EXPECT_EQ(runs, (std::vector<int32_t>{0, 2, 3, 4}));
	runs.clear();
	UTL_pick_to_runs(0, runs);
	EXPECT_TRUE(runs.empty());
	UTL_pick_to_runs(0x7FFFFFFF, runs);
	EXPECT_EQ(runs, (std::vector<int32_t>{0, 31}));
}

TEST(PickSpelling, ClosestCandidateForTheLength)
{
	const std::vector<UTL_spelling_t> candidates = {spelling(1, 2), spelling(2, 3), spelling(3, 5)};
	struct Case
	{
		float length;
		std::vector<uint8_t> pieces;
		float total;
	};
	const Case cases[] = {
		{4, {3}, 5},    // 5 and 3 both miss by 1: the wider one is met first and kept
		{3.2f, {2}, 3}, // 3 misses less and stays below the length
		{0, {1}, 2},    // nothing brings it closer: the narrowest
	};
	for (const Case& c : cases)
	{
		UTL_spelling_t out;
		UTL_pick_spelling(candidates, c.length, out, 0);
		EXPECT_EQ(out.pieces, c.pieces) << c.length;
		EXPECT_EQ(out.widths.size(), out.pieces.size());
		EXPECT_EQ(out.total_width, c.total) << c.length;
	}

	// Long lengths first take random candidates from the middle of the list, the same ones for
	// the same seed, then end close to the length.
	const std::vector<UTL_spelling_t> four = {spelling(1, 1), spelling(2, 2), spelling(3, 3), spelling(4, 4)};
	UTL_spelling_t a, b;
	UTL_pick_spelling(four, 40.5f, a, 77);
	UTL_pick_spelling(four, 40.5f, b, 77);
	EXPECT_EQ(a.pieces, b.pieces);
	EXPECT_NEAR(a.total_width, 40.5f, 0.5f);
	for (size_t i = 0; i + 1 < a.pieces.size(); ++i)
		EXPECT_NE(a.pieces[i], 1) << i;
}

TEST(PickSpelling, DrawsThatAddNoWidthEnd)
{
	// The middle half (candidates 1 to 3) has no width: drawing could never reach the length.
	const std::vector<UTL_spelling_t> flat = {spelling(1, 0), spelling(2, 0), spelling(3, 0), spelling(4, 0),
		spelling(5, 5)};
	UTL_spelling_t out;
	UTL_pick_spelling(flat, 100, out, 0);
	EXPECT_EQ(out.pieces, (std::vector<uint8_t>{5}));

	const std::vector<UTL_spelling_slop_t> flat_slop = {slop_spelling(1, 0, 0), slop_spelling(2, 0, 0),
		slop_spelling(3, 0, 0), slop_spelling(4, 0, 0), slop_spelling(5, 4, 6)};
	UTL_spelling_slop_t slop_out;
	UTL_pick_spelling(flat_slop, 100, slop_out, 0, false);
	EXPECT_EQ(slop_out.pieces, (std::vector<uint8_t>{5}));
}

TEST(PickSpelling, SlackForm)
{
	const std::vector<UTL_spelling_slop_t> candidates = {slop_spelling(1, 2, 3), slop_spelling(2, 4, 6)};
	UTL_spelling_slop_t out;
	UTL_pick_spelling(candidates, 5, out, 0, false);
	EXPECT_EQ(out.pieces, (std::vector<uint8_t>{2}));
	EXPECT_EQ(out.total_width, 4);
	EXPECT_EQ(out.total_max_width, 6);

	// Fixing the last piece spends its slack: it now counts in the width and is used up.
	UTL_spelling_slop_t fixed;
	UTL_pick_spelling(candidates, 6, fixed, 0, true);
	EXPECT_EQ(fixed.pieces, (std::vector<uint8_t>{2}));
	EXPECT_EQ(fixed.total_width, 6);
	EXPECT_EQ(fixed.slop, (std::vector<float>{0}));

	// Nothing reaches 10: the widest that does not pass it.
	UTL_spelling_slop_t none_fit;
	const std::vector<UTL_spelling_slop_t> short_ones = {slop_spelling(1, 2, 3), slop_spelling(2, 4, 5), slop_spelling(3, 11, 12)};
	UTL_pick_spelling(short_ones, 10, none_fit, 0, false);
	EXPECT_EQ(none_fit.pieces, (std::vector<uint8_t>{2}));

	// Nothing even starts below the length: a copy of the first candidate.
	UTL_spelling_slop_t too_wide;
	UTL_pick_spelling(candidates, 1, too_wide, 0, false);
	EXPECT_EQ(too_wide.pieces, (std::vector<uint8_t>{1}));
	EXPECT_EQ(too_wide.total_max_width, 3);

	// Several fit: the seed's ratio r of k fits picks fit number k - trunc(k r), counted from 1.
	const std::vector<UTL_spelling_slop_t> two_fit = {slop_spelling(1, 2, 3), slop_spelling(2, 2.5f, 4),
		slop_spelling(3, 4, 6)};
	int32_t low = -1, high = -1;
	for (int32_t seed = 0; seed < 64 && (low < 0 || high < 0); ++seed)
		(randrat_at(seed) < 0.5f ? low : high) = seed;
	ASSERT_GE(low, 0);
	ASSERT_GE(high, 0);
	UTL_spelling_slop_t from_low, from_high;
	UTL_pick_spelling(two_fit, 3, from_low, low, false);
	UTL_pick_spelling(two_fit, 3, from_high, high, false);
	EXPECT_EQ(from_low.pieces, (std::vector<uint8_t>{2}));
	EXPECT_EQ(from_high.pieces, (std::vector<uint8_t>{1}));

	// Far below the length: random candidates first, never past the length.
	UTL_spelling_slop_t a, b;
	UTL_pick_spelling(candidates, 20, a, 5, false);
	UTL_pick_spelling(candidates, 20, b, 5, false);
	EXPECT_EQ(a.pieces, b.pieces);
	EXPECT_GE(a.total_max_width, 14);
	EXPECT_LE(a.total_width, 20);

	// No candidates: nothing to add.
	UTL_spelling_slop_t untouched;
	UTL_pick_spelling(std::vector<UTL_spelling_slop_t>{}, 5, untouched, 0, true);
	EXPECT_TRUE(untouched.pieces.empty());
	UTL_spelling_t plain;
	UTL_pick_spelling(std::vector<UTL_spelling_t>{}, 5, plain, 0);
	EXPECT_TRUE(plain.pieces.empty());
}

TEST(Spelling, SlopCutsAndRuns)
{
	UTL_spelling_slop_t s{{1, 2}, {1, 1}, {4, 4}, 8, 10};
	UTL_distribute_slop(s, 9, "test");
	EXPECT_EQ(s.slop, (std::vector<float>{0.5f, 0.5f}));
	UTL_distribute_slop(s, 100, "test");  // cannot reach: all of the slack
	EXPECT_EQ(s.slop, (std::vector<float>{0.5f, 0.5f}));
	UTL_distribute_slop(s, 7, "test");  // long enough already: none
	EXPECT_EQ(s.slop, (std::vector<float>{0, 0}));

	std::vector<float> cuts;
	UTL_cuts_for_spelling(UTL_spelling_t{{1, 2, 3}, {1, 1, 2}, 4}, cuts);
	EXPECT_EQ(cuts, (std::vector<float>{0, 0.25f, 0.5f, 1}));
	cuts.clear();
	UTL_cuts_for_spelling(UTL_spelling_t{{1, 2}, {0, 0}, 0}, cuts);
	EXPECT_EQ(cuts, (std::vector<float>{0.5f, 0.5f, 1}));

	UTL_spelling_slop_t pieces{{3, 4, 9}, {0, 0, 0}, {1, 1, 1}, 3, 3};
	const float starts[] = {0, 1, 2};
	const float ends[] = {1, 2, 3};
	std::vector<int32_t> runs;
	UTL_runs_for_spelling(pieces, runs, starts, ends);
	EXPECT_EQ(runs, (std::vector<int32_t>{0, 1, 2, 2}));
	// A gap between touching identifiers also ends a run.
	const float gap_starts[] = {0, 1.5f, 2};
	runs.clear();
	UTL_runs_for_spelling(pieces, runs, gap_starts, ends);
	EXPECT_EQ(runs, (std::vector<int32_t>{0, 0, 1, 1, 2, 2}));
}
