#pragma once
// A square pyramid of elevation grids that fills the empty cells of a sparsely sampled
// elevation grid. Level i is 2^i x 2^i floats, row by row; level 0 is one cell and the last
// level is the finest grid. Users write samples into the finest grid and the smallest sample
// under each coarser cell into the coarser levels, through m_levels; finalize_min then gives
// every empty fine cell the value of the nearest enclosing block that has samples.
#include <cstdint>
#include <vector>

class UTL_dem_tree
{
public:
	// A cell holding exactly this value has no sample.
	static constexpr float k_empty = 9.9e9f;
	static constexpr int k_max_levels = 15;

	explicit UTL_dem_tree(int levels);
	~UTL_dem_tree();
	UTL_dem_tree(const UTL_dem_tree&) = delete;
	UTL_dem_tree& operator=(const UTL_dem_tree&) = delete;

	// Starts afresh with levels 0 to `levels`, every cell empty. A count outside 0 to 15 or a
	// failed allocation leaves the tree without levels.
	void init(int levels);
	// Fills empty cells from their parents, coarsest level first, then frees the coarse
	// levels (their table entries become null); only the finest grid remains.
	void finalize_min();
	// True when the first cell of level 1 (level 0 when it is the finest) holds no sample.
	// With two or more levels below the finest, valid only before finalize_min.
	bool is_empty() const;

	// The finest level's number, or -1 for a tree without levels.
	int level_count() const { return static_cast<int>(m_levels.size()) - 1; }

	// Entry i points at level i; entry level_count() at the finest grid.
	std::vector<float*> m_levels;

private:
	void release();

	int32_t m_level_count = 0;
	float* m_finest = nullptr;
	float* m_coarse = nullptr;
};
