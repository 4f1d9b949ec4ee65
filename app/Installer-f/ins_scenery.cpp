/*
 * Keeps the scenery selection and the install size totals, both held in the shared stg settings.
 * The available grid is filled from the manifest, the requested and installed grids from a fixed
 * default or from what is on disk, and the take-all and take-none calls then overwrite the request
 * alone. Recalculating the sizes runs the file choice again and sums what it marked. Take-all
 * copies the available grid, so init_directory() has to run before it.
 */
#include "app/Installer-f/ins_scenery.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/Installer-f/ins_choose.h"
#include "core/installer/ins_paths.h"
#include "core/installer/stg.h"
#include "core/files/FILE_listing.h"
#include "core/files/FILE_ops.h"
#include "core/installer/download_directory.h"
#include "core/installer/sim_info.h"
#include "core/types/hl_string.h"

namespace {

constexpr int k_cols = 36;
constexpr int k_rows = 18;

typedef int tile_grid[k_cols][k_rows];

void clear_grid(tile_grid& g) { std::memset(g, 0, sizeof(g)); }

// Both ends are inclusive and are clamped to the grid, so a range reaching outside marks only its
// part inside, and one whose start lies after its end marks nothing.
void set_range(tile_grid& g, int c0, int c1, int r0, int r1)
{
	for (int c = std::max(c0, 0); c <= std::min(c1, k_cols - 1); ++c)
		for (int r = std::max(r0, 0); r <= std::min(r1, k_rows - 1); ++r)
			g[c][r] = 1;
}

} // namespace

void init_directory()
{
	clear_grid(stg.available_tiles);
	stg.download_total = 0;
	stg.disk_total = 0;
	stg.fetch_count = 0;
	stg.delete_count = 0;
	for (int i = 0; i < (int)sim_info.file_list.size(); ++i)
	{
		const file_version_struct& v = sim_info.nth_file_selected(i);
		if (v.is_scenery)
			set_range(stg.available_tiles, v.tile_min_col, v.tile_max_col, v.tile_min_row, v.tile_max_row);
	}
}

void scenery_from_install(int fresh)
{
	clear_grid(stg.requested_tiles);
	clear_grid(stg.installed_tiles);
	if (fresh)
	{
		// Columns 5 to 12 and rows 12 to 16 cover longitude -130 to -50 and latitude 30 to 80.
		set_range(stg.requested_tiles, 5, 12, 12, 16);
		set_range(stg.requested_tiles, 17, 19, 13, 15);
		set_range(stg.requested_tiles, 29, 33, 5, 8);
		return;
	}

	const std::string root = dest_dir_path + "Planet Scenery/";
	std::vector<std::string> packages, items;
	std::vector<file_type_t> kinds, item_kinds;
	opensave_getitems(root, file_type_visible, packages, kinds);
	for (size_t p = 0; p < packages.size(); ++p)
	{
		if (kinds[p] != file_type_folder || packages[p] == "Skyvane 12 Demo Areas" || packages[p] == "World Airports")
			continue;
		const std::string nav = root + packages[p] + "/World nav data/";
		for (int c = 0; c < k_cols; ++c)
			for (int r = 0; r < k_rows; ++r)
			{
				// Each tile folder is named after its south-west corner: column 5, row 12 gives
				// "+30-130/".
				const std::string tile = nav + stl_printf("%+03d%+04d/", r * 10 - 90, c * 10 - 180);
				if (opensave_getitems(tile, file_type_visible, items, item_kinds) > 0)
				{
					stg.requested_tiles[c][r] = 1;
					stg.installed_tiles[c][r] = 1;
				}
			}
	}
	// A manifest scenery file on disk where the scan does not look is the user's scenery all the
	// same: counted here, the file choice keeps it instead of deleting it unasked.
	for (int i = 0; i < (int)sim_info.file_list.size(); ++i)
	{
		const file_version_struct& v = sim_info.nth_file_selected(i);
		if (!v.is_scenery || v.sig_want == "GONE" || !file_exists(dest_dir_path + v.path))
			continue;
		set_range(stg.requested_tiles, v.tile_min_col, v.tile_max_col, v.tile_min_row, v.tile_max_row);
		set_range(stg.installed_tiles, v.tile_min_col, v.tile_max_col, v.tile_min_row, v.tile_max_row);
	}
}

void scenery_take_all() { std::memcpy(stg.requested_tiles, stg.available_tiles, sizeof(stg.requested_tiles)); }

void scenery_take_none() { clear_grid(stg.requested_tiles); }

void recalc_disk_sizes()
{
	// Comes before the loop, which counts the want flags this choice leaves in the file list.
	choose_files(0);
	stg.download_total = 0;
	stg.disk_total = 0;
	stg.fetch_count = 0;
	stg.delete_count = 0;
	for (int i = 0; i < (int)sim_info.file_list.size(); ++i)
	{
		const file_version_struct& v = sim_info.nth_file_selected(i);
		if (v.want_download)
		{
			stg.download_total += v.download_size;
			stg.disk_total += v.disk_size;
			++stg.fetch_count;
		}
		// Deletions are only counted; they do not lower disk_total.
		if (v.want_delete)
			++stg.delete_count;
	}
}

