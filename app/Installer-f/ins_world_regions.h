#pragma once
// The scenery selection grid and the 21 named regions of the world map. The grid holds one int per
// 10-degree tile, wrl_sel[x][y] for the tile from longitude -180 + 10x and latitude -90 + 10y;
// rows 0 to 2 (south of 60 degrees south) belong to no region. Tile sets have bit x * 18 + y.
#include <bitset>
#include <map>
#include <string>
#include <utility>
#include <vector>

typedef int wrl_sel_t[36][18];
typedef std::bitset<648> wrl_tile_set;

namespace wrl_regions {
enum region_t : int
{
	eastern_us = 0,
	western_us,
	eastern_canada,
	western_canada,
	central_america,
	south_america,
	northwest_africa,
	southern_africa,
	middle_east,
	western_europe,
	eastern_europe,
	scandinavia,
	western_russia,
	siberia,
	west_central_asia,
	southeast_asia,
	southwestern_asia,
	china_mongolia,
	australia,
	islands_left,
	islands_right,
	region_count // 21: also "no region" for hit tests
};
} // namespace wrl_regions

typedef std::map<wrl_regions::region_t, bool> wrl_region_selection;

inline int wrl_bit(int x, int y) { return x * 18 + y; }

// Names for the log (not translated) and the images of the regions, by region.
extern const char* const s_region_names[21];
extern const char* const s_map_region_assets[21];
extern const char* const k_map_political_bounds;

// Rows 3..17 of the grid become exactly the union of the chosen regions' tiles, except that a tile
// no region holds keeps its value (as rows 0..2 do): nothing on the map can show or change it.
void sync_regions_to_wrl_sel_internal(
	wrl_region_selection& selection, const std::vector<wrl_tile_set>& tiles, wrl_sel_t& grid);

// Prints the grid (row 17 first) and a line of code that rebuilds it, on standard output.
void debug_dump_wrl_sel(const wrl_sel_t& grid);
