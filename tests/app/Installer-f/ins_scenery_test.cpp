/*
 * Checks how the installer picks scenery tiles and turns that choice into work. The tests fill the
 * global stg and the manifest, call one of the scenery functions, then read back the grids: tiles
 * installed, requested and available. Package folders on disk and manifest entries both feed the
 * installed grid, which becomes the starting selection. recalc_disk_sizes then weighs the manifest
 * against that selection and gives the counts and sizes to fetch or delete.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/Installer-f/ins_scenery.h"
#include "core/types/hl_string.h"
#include "fakes/demo_service.h"
#include "ins_engine_test_util.h"
#include "kit/install_release.h"

using namespace ins_test;

namespace {

using skv_test::k_hash_a;
using skv_test::k_hash_b;

// Grids are indexed column first, 36 columns by 18 rows of ten degrees. Column 19, row 13 is the
// tile whose south-west corner is +40+010: 13 * 10 - 90 = 40 and 19 * 10 - 180 = 10.
int count(const int (&g)[36][18])
{
	int n = 0;
	for (const auto& col : g)
		for (int t : col)
			n += t != 0;
	return n;
}

// Both ends of the column and row ranges belong to the file, so a file on a single tile passes the
// same number twice.
file_version_struct& add_scenery(const std::string& path, int c0, int c1, int r0, int r1, const std::string& have)
{
	file_version_struct& v = add_file(path, k_hash_a, have);
	v.is_scenery = 1;
	v.tile_min_col = c0, v.tile_max_col = c1, v.tile_min_row = r0, v.tile_max_row = r1;
	return v;
}

class Scenery : public engine_test
{
};

TEST_F(Scenery, DefaultSelectionOfAFreshInstall)
{
	// A leftover installed tile must be wiped by a fresh install, or the count of zero below
	// fails.
	stg.installed_tiles[0][0] = 1;
	scenery_from_install(1);
	EXPECT_EQ(count(stg.requested_tiles), 69);
	EXPECT_EQ(count(stg.installed_tiles), 0);
	// The probes come from both sides of the selection's edges: column 12, row 16 is on while
	// column 13, row 16 is off.
	struct
	{
		int c, r, on;
	} probes[] = {{5, 12, 1}, {12, 16, 1}, {4, 12, 0}, {13, 16, 0}, {5, 17, 0}, {17, 13, 1}, {19, 15, 1},
		{20, 15, 0}, {29, 5, 1}, {33, 8, 1}, {33, 9, 0}, {28, 5, 0}};
	for (auto p : probes)
		EXPECT_EQ(stg.requested_tiles[p.c][p.r], p.on) << p.c << "," << p.r;
	scenery_take_none();
	EXPECT_EQ(count(stg.requested_tiles), 0);
}

TEST_F(Scenery, SelectionOfAnInstallComesFromItsTileFolders)
{
	// Row 13, column 17 is the tile "+40-010"; row 0, column 0 is "-90-180"; row 17, column 35 "+80+170".
	put("Planet Scenery/Pack A/World nav data/+40-010/x.svtile", "x");
	put("Planet Scenery/Pack B/World nav data/-90-180/y.svtile", "y");
	put("Planet Scenery/Pack B/World nav data/+80+170/z.svtile", "z");
	dir.write("inst/Planet Scenery/Pack B/World nav data/+00+000/.keep", ""); // hidden only: not a tile
	// Tiles in these two packages are on disk but do not count, so the totals below stay at three,
	// from Pack A and Pack B.
	put("Planet Scenery/Skyvane 12 Demo Areas/World nav data/+10+010/d.svtile", "d");
	put("Planet Scenery/World Airports/World nav data/+20+020/g.svtile", "g");
	put("Planet Scenery/loose file.txt", "f");
	// An old selection is replaced, not added to; if this tile survived, the count would be four.
	stg.requested_tiles[1][1] = 1;
	scenery_from_install(0);
	EXPECT_EQ(count(stg.requested_tiles), 3);
	EXPECT_EQ(count(stg.installed_tiles), 3);
	EXPECT_EQ(stg.installed_tiles[17][13], 1);
	EXPECT_EQ(stg.installed_tiles[0][0], 1);
	EXPECT_EQ(stg.installed_tiles[35][17], 1);
	EXPECT_EQ(stl_printf("%+03d%+04d/", 13 * 10 - 90, 17 * 10 - 180), "+40-010/");

	// With no folder at the destination the scan finds nothing and must also clear the grids
	// filled above.
	dest_dir_path = dir.path() + "/no install/";
	scenery_from_install(0);
	EXPECT_EQ(count(stg.requested_tiles), 0);
	EXPECT_EQ(count(stg.installed_tiles), 0);
}

// The demo's tiles, written where its release puts them, are found by the scan alone (no manifest)
// at their own column and row.
TEST_F(Scenery, DemoReleaseTilesAreWhereTheScanFindsThem)
{
	std::vector<skv_fake::release_file> tiles;
	for (const auto& f : skv_fake::make_demo_release().files)
		if (f.scenery)
			tiles.push_back(f);
	ASSERT_FALSE(tiles.empty());
	for (const auto& f : tiles)
		put(f.path, f.content);
	scenery_from_install(0);
	EXPECT_EQ(count(stg.installed_tiles), (int)tiles.size());
	for (const auto& f : tiles)
		EXPECT_EQ(stg.installed_tiles[f.col][f.row], 1) << f.path;
}

// A manifest scenery file on disk outside the scanned package folders is installed scenery too:
// the update keeps it instead of deleting it as outside the selection.
TEST_F(Scenery, ManifestSceneryOnDiskCountsAsInstalled)
{
	put("Planet Scenery/Loose/+40+010/a.svtile", "a");
	add_scenery("Planet Scenery/Loose/+40+010/a.svtile", 19, 19, 13, 13, k_hash_a);
	add_scenery("Planet Scenery/Loose/-10+020/b.svtile", 20, 20, 8, 8, "NONE");	// not on disk
	put("Planet Scenery/Loose/+00+000/c.svtile", "c");
	// This file is on disk, but the manifest wants it gone, so its tile is not taken as installed
	// and the file is later deleted.
	add_scenery("Planet Scenery/Loose/+00+000/c.svtile", 18, 18, 9, 9, k_hash_a).sig_want = "GONE";
	put("Resources/d.dat", "d");
	add_file("Resources/d.dat", k_hash_a, k_hash_a).tile_max_col = 3;	// not scenery
	put("Planet Scenery/Loose/wide.svtile", "w");
	add_scenery("Planet Scenery/Loose/wide.svtile", 30, 31, 2, 2, k_hash_a);
	scenery_from_install(0);
	// One tile comes from a.svtile and two from wide.svtile, which spans columns 30 and 31. The
	// absent, the unwanted and the non-scenery file add none.
	EXPECT_EQ(count(stg.installed_tiles), 3);
	EXPECT_EQ(count(stg.requested_tiles), 3);
	EXPECT_EQ(stg.installed_tiles[19][13], 1);
	EXPECT_EQ(stg.installed_tiles[30][2], 1);
	EXPECT_EQ(stg.requested_tiles[31][2], 1);
	recalc_disk_sizes();
	EXPECT_EQ(stg.delete_count, 1) << "only the file the manifest says must go";
	EXPECT_EQ(file(2).want_delete, 1);
	// b.svtile is absent from disk, but its tile is not selected, so it is not fetched.
	EXPECT_EQ(stg.fetch_count, 0);
}

TEST_F(Scenery, AvailableTilesAndTakeAll)
{
	add_scenery("s1", 0, 1, 0, 0, "NONE");
	add_scenery("s2", 30, 30, 10, 12, "NONE");
	add_file("not scenery", k_hash_a).tile_max_col = 20;
	stg.download_total = 5;
	stg.fetch_count = 5;
	init_directory();
	// s1 covers two columns in one row and s2 one column in three rows: 2 + 3 = 5. The plain file
	// adds nothing in spite of its column range.
	EXPECT_EQ(count(stg.available_tiles), 5);
	EXPECT_EQ(stg.download_total, 0);
	EXPECT_EQ(stg.fetch_count, 0);
	// This tile is not available, so taking all must drop it and not merely add to the selection.
	stg.requested_tiles[5][5] = 1;
	scenery_take_all();
	EXPECT_EQ(count(stg.requested_tiles), 5);
	EXPECT_EQ(stg.requested_tiles[30][11], 1);
	EXPECT_EQ(stg.requested_tiles[5][5], 0);
}

TEST_F(Scenery, TotalsFollowTheFileChoice)
{
	stg.requested_tiles[0][0] = 1;
	add_file("sim/a", k_hash_a).download_size = 10, file(0).disk_size = 12;
	add_file("sim/b", k_hash_a, k_hash_a).download_size = 1000;	// kept
	add_scenery("scn/in", 0, 0, 0, 0, "NONE").download_size = 20;
	file(2).disk_size = 24;
	add_scenery("scn/out", 3, 3, 3, 3, k_hash_b);			// outside the selection: deleted
	add_file("sim/gone", "GONE", k_hash_b);
	recalc_disk_sizes();
	// sim/a and scn/in are fetched: 10 + 20 to download, 12 + 24 on disk. sim/b already has the
	// wanted hash, so its 1000 stays out. The two deletions are scn/out, whose tile is not
	// requested, and sim/gone.
	EXPECT_EQ(stg.download_total, 30);
	EXPECT_EQ(stg.disk_total, 36);
	EXPECT_EQ(stg.fetch_count, 2);
	EXPECT_EQ(stg.delete_count, 2);

	// Nothing to fetch, only deletions.
	file(0).sig_have = k_hash_a;
	file(2).sig_have = k_hash_a;
	recalc_disk_sizes();
	EXPECT_EQ(stg.download_total, 0);
	EXPECT_EQ(stg.disk_total, 0);
	EXPECT_EQ(stg.fetch_count, 0);
	EXPECT_EQ(stg.delete_count, 2);
}

} // namespace
