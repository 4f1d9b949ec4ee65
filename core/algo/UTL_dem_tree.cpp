/*
 * Stores the pyramid in two heap blocks, one for the finest grid and one for all coarser levels
 * together, with m_levels pointing into both. Because the blocks are separate, finalize_min can
 * free the coarse one once its values have been passed down, while the finest grid stays where it
 * is. Calling init again starts over from any state.
 */
#include "core/algo/UTL_dem_tree.h"

#include <algorithm>
#include <cstdlib>

#include "core/types/reserve.h"

namespace {

size_t cells_of_level(int level) { return size_t(1) << (2 * level); }

} // namespace

UTL_dem_tree::UTL_dem_tree(int levels) { init(levels); }

UTL_dem_tree::~UTL_dem_tree() { release(); }

// Also cleans up after a half-finished init, since freeing null does nothing. Clearing m_levels is
// what makes level_count() return -1.
void UTL_dem_tree::release()
{
	std::free(m_finest);
	m_finest = nullptr;
	std::free(m_coarse);
	m_coarse = nullptr;
	m_levels.clear();
	m_level_count = 0;
}

void UTL_dem_tree::init(int levels)
{
	release();
	// Beyond 15 levels the cell counts no longer fit 32 bits.
	if (levels < 0 || levels > k_max_levels)
		return;

	const size_t finest_cells = cells_of_level(levels);
	// Sum of 1 + 4 + 16 and so on below the finest level: for 3 levels, (64 - 1) / 3 = 21. It is 0
	// for a single level, which therefore gets no coarse block.
	const size_t coarse_cells = (finest_cells - 1) / 3;
	m_finest = static_cast<float*>(malloc_retry(finest_cells * sizeof(float)));
	if (m_finest && coarse_cells)
		m_coarse = static_cast<float*>(malloc_retry(coarse_cells * sizeof(float)));
	if (!m_finest || (coarse_cells && !m_coarse))
	{
		// The allocator has logged the failure; stay without levels.
		release();
		return;
	}

	m_level_count = levels;
	m_levels.resize(static_cast<size_t>(levels) + 1);
	float* p = m_coarse;
	for (int i = 0; i < levels; ++i)
	{
		// With 3 levels the coarse levels start at offsets 0, 1 and 5.
		m_levels[i] = p;
		p += cells_of_level(i);
	}
	m_levels[levels] = m_finest;
	std::fill_n(m_finest, finest_cells, k_empty);
	if (m_coarse)
		std::fill_n(m_coarse, coarse_cells, k_empty);
}

void UTL_dem_tree::finalize_min()
{
	// Null when there is only one level, none at all, or a finalize already done; a second call
	// changes nothing.
	if (!m_coarse)
		return;
	// Must go from coarse to fine: a value filled into level i + 1 is handed on to level i + 2 in
	// the next pass.
	for (int i = 0; i < m_level_count; ++i)
	{
		const size_t side = size_t(1) << i;
		const float* parent = m_levels[i];
		float* child = m_levels[i + 1];
		for (size_t r = 0; r < side; ++r)
		{
			for (size_t c = 0; c < side; ++c)
			{
				const float v = parent[r * side + c];
				// The parent at row r, column c covers a 2 x 2 block in a grid twice as wide: r =
				// 1, c = 0, side = 2 gives cells 8, 9, 12 and 13.
				float* top = child + (2 * r) * (2 * side) + 2 * c;
				float* quad[4] = {top, top + 1, top + 2 * side, top + 2 * side + 1};
				for (float* cell : quad)
					if (*cell == k_empty)
						*cell = v;
			}
		}
	}
	std::free(m_coarse);
	m_coarse = nullptr;
	// The freed levels' entries are nulled rather than left pointing into the freed block.
	for (int i = 0; i < m_level_count; ++i)
		m_levels[i] = nullptr;
}

bool UTL_dem_tree::is_empty() const
{
	if (m_levels.empty())
		return true;
	const float* level = m_levels[std::min<size_t>(1, m_levels.size() - 1)];
	return level[0] == k_empty;
}
