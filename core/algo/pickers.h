#pragma once
// Choosing pieces of given widths to fill a length: subsets of tiles, and spellings
// assembled from candidate spellings with repeatable random picks from the random-ratio table.
#include <cstdint>
#include <vector>

struct UTL_spelling_t
{
	std::vector<uint8_t> pieces;  // piece identifiers in order
	std::vector<float> widths;    // one per piece
	float total_width = 0.0f;
};

struct UTL_spelling_slop_t
{
	std::vector<uint8_t> pieces;
	std::vector<float> slop;    // how far each piece can stretch
	std::vector<float> widths;  // one per piece, carried along
	float total_width = 0.0f;      // without slack
	float total_max_width = 0.0f;  // with all slack used
};

// The superset of start (bit i: tile i) whose widths fill length most closely without
// exceeding it; 0 when none fits. The unfilled length goes to remainder when given. More than
// 30 tiles cannot be searched: 0 with the whole length as remainder.
int32_t UTL_pick_tiles(float length, int32_t start, const std::vector<float>& widths, float* remainder);

// Runs of set bits as (first, end) pairs, end exclusive.
void UTL_pick_to_runs(int32_t mask, std::vector<int32_t>& runs);

// Candidates are ordered from narrowest to widest. Extends out towards length; seed selects
// the random ratios used.
void UTL_pick_spelling(const std::vector<UTL_spelling_t>& candidates, float length, UTL_spelling_t& out, int32_t seed);
void UTL_pick_spelling(const std::vector<UTL_spelling_slop_t>& candidates, float length, UTL_spelling_slop_t& out,
					   int32_t seed, bool fix_last);

// Scales the slack so that the spelling reaches length (all of it at most, none when the
// spelling is long enough already). label names the caller in diagnostics; unused.
void UTL_distribute_slop(UTL_spelling_slop_t& spelling, float length, const char* label);

// Each piece's start as a fraction of the total width, then a final 1.
void UTL_cuts_for_spelling(const UTL_spelling_t& spelling, std::vector<float>& cuts);

// Runs of pieces that continue each other (touching ends, consecutive identifiers) as
// (first, last) pairs, last inclusive. starts and ends are indexed by piece position.
void UTL_runs_for_spelling(const UTL_spelling_slop_t& spelling, std::vector<int32_t>& runs, const float* starts,
						   const float* ends);
