// The regions' tiles, the grid sync and the covering search that maps installed tiles to regions.
#include "app/Installer-f/ins_world_regions.h"

#include <cstdio>
#include <string>

#include "app/Installer-f/ins_ui_world_map.h"
#include "core/installer/stg.h"
#include "core/types/log.h"

// Indexed by region_t, so the order must match the enum and the list in wrl_region_defs. A swapped
// pair would log the wrong region without any error.
const char* const s_region_names[21] = {
	"Eastern United States",
	"Western United States",
	"Eastern Canada, Greenland, & Iceland",
	"Western Canada & Alaska",
	"Mexico & Northern South America",
	"Southern South America",
	"Northwestern Africa",
	"Southern Africa",
	"Middle East",
	"Western Europe",
	"Eastern Europe",
	"Scandinavia",
	"Western Russia",
	"Siberia",
	"West-Central Asia",
	"Southeast Asia",
	"Southwestern Asia",
	"China & Mongolia",
	"Australia & New Zealand",
	"Pacific Islands (Left)",
	"Pacific Islands (Right)",
};

// Same index as the names: entry 3 is the image for western_canada.
const char* const s_map_region_assets[21] = {
	"ins_map_region_eastern_us.png",
	"ins_map_region_western_us.png",
	"ins_map_region_eastern_canada.png",
	"ins_map_region_western_canada.png",
	"ins_map_region_central_america.png",
	"ins_map_region_south_america.png",
	"ins_map_region_northwest_africa.png",
	"ins_map_region_southern_africa.png",
	"ins_map_region_middle_east.png",
	"ins_map_region_western_europe.png",
	"ins_map_region_eastern_europe.png",
	"ins_map_region_scandinavia.png",
	"ins_map_region_western_russia.png",
	"ins_map_region_siberia.png",
	"ins_map_region_west_central_asia.png",
	"ins_map_region_southeast_asia.png",
	"ins_map_region_southwestern_asia.png",
	"ins_map_region_china_mongolia.png",
	"ins_map_region_australia.png",
	"ins_map_region_islands_left.png",
	"ins_map_region_islands_right.png",
};

const char* const k_map_political_bounds = "ins_map_political_bounds.png";

namespace {

struct wrl_box
{
	// Both ends are inclusive: {8, 12, 11, 13} is columns 8 to 12 and rows 11 to 13, 5 * 3 = 15
	// tiles.
	int x0, x1, y0, y1;
};

// A region is the union of its boxes and single tiles. Regions may share tiles: (8, 12) is in both
// eastern_us and western_us, which is why mapping tiles back to regions takes a search.
struct wrl_region_def
{
	std::vector<wrl_box> boxes;
	std::vector<std::pair<int, int>> singles;
};

const std::vector<wrl_region_def>& wrl_region_defs()
{
	static const std::vector<wrl_region_def> defs = {
		{{{8, 12, 11, 13}}, {}},
		{{{5, 8, 11, 13}, {1, 3, 10, 12}}, {}},
		{{{8, 15, 13, 16}, {15, 17, 15, 16}}, {}},
		{{{1, 8, 13, 17}}, {{0, 14}}},
		{{{6, 12, 9, 11}, {6, 7, 12, 12}}, {}},
		{{{9, 14, 3, 10}, {15, 15, 3, 6}}, {}},
		{{{15, 20, 9, 12}, {21, 21, 9, 11}, {22, 23, 10, 10}}, {{22, 9}, {23, 9}}},
		{{{16, 24, 3, 9}}, {}},
		{{{21, 24, 10, 12}, {20, 21, 11, 12}}, {{22, 13}}},
		{{{14, 20, 12, 14}}, {{17, 15}}},
		{{{20, 22, 12, 14}}, {}},
		{{{18, 22, 14, 17}}, {}},
		{{{21, 28, 14, 17}}, {{21, 13}, {22, 13}, {26, 13}, {28, 13}}},
		{{{28, 35, 13, 17}, {0, 1, 14, 16}}, {}},
		{{{23, 26, 12, 14}, {22, 22, 13, 14}}, {}},
		{{{27, 33, 8, 11}, {34, 35, 8, 8}, {30, 35, 12, 13}, {35, 35, 6, 7}}, {{33, 7}}},
		{{{24, 27, 8, 12}}, {{28, 11}}},
		{{{26, 30, 11, 14}, {25, 25, 12, 13}}, {{31, 13}}},
		{{{27, 35, 3, 7}, {31, 32, 8, 8}, {0, 6, 3, 10}}, {}},
		{{{0, 4, 3, 13}, {7, 9, 3, 9}}, {}},
		{{{25, 25, 3, 6}, {30, 30, 11, 12}, {31, 32, 9, 13}, {33, 35, 6, 14}}, {{32, 14}}},
	};
	return defs;
}

// A set is an int with bit r for region r, so regions 0 and 3 together are 1 + 8 = 9. The tile
// table must be filled before a set with a region in it is passed; set 0 does not touch the table.
wrl_tile_set wrl_union_of(int set)
{
	wrl_tile_set u;
	for (int r = 0; r < 21; ++r)
		if (set & (1 << r))
			u |= ins_ui_world_map::s_10x10_tiles_for_region[size_t(r)];
	return u;
}

// Starts at row 3, so tiles selected in rows 0 to 2 do not enter the search or the cover test.
wrl_tile_set wrl_selected_tiles(const wrl_sel_t& grid)
{
	wrl_tile_set s;
	for (int x = 0; x < 36; ++x)
		for (int y = 3; y < 18; ++y)
			if (grid[x][y])
				s.set(size_t(wrl_bit(x, y)));
	return s;
}

} // namespace

std::vector<wrl_tile_set> ins_ui_world_map::s_10x10_tiles_for_region;

// Starts from empty sets, so a second call gives the same table. The loops clip boxes to the
// grid's rows 3 to 17, but singles are set as written and must already lie inside it: (0, 14) sets
// bit 14.
void ins_ui_world_map::initialize_10x10_tiles()
{
	s_10x10_tiles_for_region.assign(21, wrl_tile_set());
	const std::vector<wrl_region_def>& defs = wrl_region_defs();
	for (int x = 0; x < 36; ++x)
		for (int y = 3; y < 18; ++y)
			for (size_t r = 0; r < defs.size(); ++r)
				for (const wrl_box& b : defs[r].boxes)
					if (b.x0 <= x && x <= b.x1 && b.y0 <= y && y <= b.y1)
						s_10x10_tiles_for_region[r].set(size_t(wrl_bit(x, y)));
	for (size_t r = 0; r < defs.size(); ++r)
		for (const auto& t : defs[r].singles)
			s_10x10_tiles_for_region[r].set(size_t(wrl_bit(t.first, t.second)));
}

wrl_tile_set ins_ui_world_map::all_region_tiles() { return wrl_union_of((1 << 21) - 1); }

bool ins_ui_world_map::set_contains_block(int set, int x, int y)
{
	// Without this test a stray row would fold into the next column: (2, 18) gives bit 54, the
	// same as (3, 0).
	if (x < 0 || x >= 36 || y < 0 || y >= 18)
		return false;
	for (int r = 0; r < 21; ++r)
		if ((set & (1 << r)) && s_10x10_tiles_for_region[size_t(r)].test(size_t(wrl_bit(x, y))))
			return true;
	return false;
}

wrl_tile_set ins_ui_world_map::get_blocks_unaccounted_for(int set, const wrl_sel_t& grid)
{
	return wrl_selected_tiles(grid) & ~wrl_union_of(set);
}

bool ins_ui_world_map::wrl_sel_can_be_covered_by_regions(const wrl_sel_t& grid)
{
	// An empty grid counts as covered.
	return get_blocks_unaccounted_for((1 << 21) - 1, grid).none();
}

// Tiles that no region holds are left as they are: the user cannot see or change them on the map, so
// clearing them would delete installed scenery behind the user's back.
void sync_regions_to_wrl_sel_internal(
	wrl_region_selection& selection, const std::vector<wrl_tile_set>& tiles, wrl_sel_t& grid)
{
	wrl_tile_set on_map, chosen;
	for (int r = 0; r < int(tiles.size()) && r < 21; ++r)
	{
		on_map |= tiles[size_t(r)];
		// operator[] adds a missing region as not chosen, so the map cannot be const.
		if (selection[wrl_regions::region_t(r)])
			chosen |= tiles[size_t(r)];
	}
	for (int x = 0; x < 36; ++x)
		for (int y = 3; y < 18; ++y)
		{
			const size_t b = size_t(wrl_bit(x, y));
			// A tile shared by a chosen and an unchosen region stays on: with only western_us
			// chosen, (8, 12) becomes 1.
			if (on_map.test(b))
				grid[x][y] = chosen.test(b) ? 1 : 0;
		}
}

void debug_dump_wrl_sel(const wrl_sel_t& grid)
{
	// Row 17 is the northernmost, so the printout has north at the top.
	for (int y = 17; y >= 0; --y)
	{
		for (int x = 0; x < 36; ++x)
			std::printf("%d ", grid[x][y]);
		std::printf("\n");
	}
	std::printf("Repro:\n");
	std::printf("for(xint x = 0; x < 36; ++x) for(xint y = 0; y < 18; ++y) wrl_sel[x][y] = 0;\n");
	for (int x = 0; x < 36; ++x)
	{
		for (int y = 0; y < 18; ++y)
			if (grid[x][y])
				std::printf("wrl_sel[%d][%d] = true; ", x, y);
		std::printf("\n");
	}
	std::fflush(stdout);
}

// ---- covering search ----

int ins_ui_world_map::count_extraneous_blocks(int set, const wrl_tile_set& selection) const
{
	// The waste of a set is the tiles it would switch on that are not selected. For eastern_us (15
	// tiles) and a selection of just (9, 12) it is 14.
	return int((wrl_union_of(set) & ~selection).count());
}

bool ins_ui_world_map::score_covering_set(int set, const wrl_tile_set& selection, std::pair<int, int>& best) const
{
	const int waste = count_extraneous_blocks(set, selection);
	// Strictly less, so among covers of equal waste the first one found stays, even if a later one
	// uses fewer regions.
	if (waste >= best.second)
		return false;
	best = {set, waste};
	return true;
}

// Depth-first search that adds one region at a time. current and remaining are shared by all
// levels: each level changes them before going deeper and puts them back before its next region.
// remaining holds the selected tiles not covered yet, while selection stays fixed for counting
// waste.
void ins_ui_world_map::build_covering_set_recursive(int& current, wrl_tile_set& remaining,
	const wrl_tile_set& selection, int max_regions, visited_t& visited, std::pair<int, int>& best) const
{
	const int entry = current;
	if (__builtin_popcount(unsigned(entry)) >= max_regions)
		return;
	for (int r = 0; r < 21; ++r)
	{
		if (entry & (1 << r))
			continue;
		const int with = entry | (1 << r);
		// The same set can be reached in many orders (0 then 3, or 3 then 0); the mark lets it be
		// tried once.
		if (visited.test(size_t(with)))
			continue;
		visited.set(size_t(with));
		const wrl_tile_set taken = remaining & s_10x10_tiles_for_region[size_t(r)];
		// A region that covers nothing new can only add waste, so sets containing it at this point
		// are not followed.
		if (taken.none())
			continue;
		remaining &= ~taken;
		current = with;
		if (remaining.any())
		{
			// Adding regions never lowers the waste, so a partial set already as wasteful as the
			// best cover cannot lead to a better one.
			if (count_extraneous_blocks(with, selection) < best.second)
				build_covering_set_recursive(current, remaining, selection, max_regions, visited, best);
		}
		else
			score_covering_set(with, selection, best);
		// A cover without waste cannot be beaten. Every level above returns here too, so current
		// and remaining need not be restored.
		if (best.second == 0)
			return;
		current = entry;
		// Gives back only the tiles this region took; those covered by earlier regions stay
		// covered.
		remaining |= taken;
	}
}

std::vector<ins_ui_world_map::region_t> ins_ui_world_map::find_optimal_covering_set(
	const wrl_sel_t& grid, int max_regions) const
{
	if (s_10x10_tiles_for_region.size() != 21)
		initialize_10x10_tiles();
	// Waste is at most the 36 * 15 = 540 tiles of rows 3 to 17, so 541 loses to the first full
	// cover. If none is found, set 0 remains and the result is empty.
	std::pair<int, int> best{0, 541};
	if (!m_visited)
		m_visited = std::make_unique<visited_t>();
	// Marks from an earlier search would hide sets from this one. As the table belongs to the
	// object, two searches on it must not run at once, although the method is const.
	m_visited->reset();
	int current = 0;
	const wrl_tile_set selection = wrl_selected_tiles(grid);
	wrl_tile_set remaining = get_blocks_unaccounted_for(0, grid);
	build_covering_set_recursive(current, remaining, selection, max_regions, *m_visited, best);
	std::vector<region_t> out;
	for (int r = 0; r < 21; ++r)
		if (best.first & (1 << r))
			out.push_back(region_t(r));
	return out;
}

// Chooses the regions that best match the grid and replaces the whole earlier selection. The grid
// itself is only read, so a chosen region may hold tiles that are not set in it.
void ins_ui_world_map::initialize_regions_from_wrl_sel()
{
	wrl_sel_t& grid = wrl_sel();
	// Tiles that lie in no region would make every cover fail and the map open with nothing
	// chosen: going on from there deletes all the installed scenery the user never took off. The
	// search looks only at the tiles some region holds.
	const wrl_tile_set on_map = all_region_tiles();
	wrl_sel_t mapped = {};
	std::string left_out;
	for (int x = 0; x < 36; ++x)
		for (int y = 3; y < 18; ++y)
		{
			if (!grid[x][y])
				continue;
			if (on_map.test(size_t(wrl_bit(x, y))))
				mapped[x][y] = grid[x][y];
			else
			{
				char entry[32];
				std::snprintf(entry, sizeof(entry), "(%02d, %02d)  ", x, y);
				left_out += entry;
			}
		}
	// A limit of 21 allows every region, and each tile in mapped lies in at least one, so a cover
	// exists whenever mapped is not empty.
	const std::vector<region_t> found = find_optimal_covering_set(mapped, 21);
	for (int r = 0; r < 21; ++r)
		m_selection[region_t(r)] = false;
	for (region_t r : found)
		m_selection[r] = true;

	skyvane_log_write(LOG_DEBUG, "SCN", "Found some or all of the scenery tiles in the following 10x10 regions:");
	std::string line;
	for (int x = 0; x < 36; ++x)
		for (int y = 0; y < 18; ++y)
		{
			if (!grid[x][y])
				continue;
			// Each entry is 10 characters, so a line is written out after 8 of them.
			if (line.size() > 79)
			{
				skyvane_log_write(LOG_DEBUG, "SCN", "\t%s", line.c_str());
				line.clear();
			}
			char entry[32];
			std::snprintf(entry, sizeof(entry), "(%02d, %02d)  ", x, y);
			line += entry;
		}
	if (!line.empty())
		skyvane_log_write(LOG_DEBUG, "SCN", "\t%s", line.c_str());
	if (!left_out.empty())
		skyvane_log_write(
			LOG_DEBUG, "SCN", "These scenery tiles lie in no region and keep their setting: %s", left_out.c_str());
	skyvane_log_write(LOG_DEBUG, "SCN", "Mapped those scenery tiles to the following regions:");
	for (int r = 0; r < 21; ++r)
		if (m_selection[region_t(r)])
			skyvane_log_write(LOG_DEBUG, "SCN", "\t%s", s_region_names[r]);
}
