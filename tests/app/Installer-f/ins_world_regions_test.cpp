// The world map's regions and tiles, the covering search with its start-up log, and the map
// controller's buttons, per-frame sync and closing log.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "app/Installer-f/ins_scenery.h"
#include "app/Installer-f/ins_ui_world_map.h"
#include "core/installer/stg.h"
#include "ins_engine_test_util.h"
#include "kit/gui_reset.h"

namespace {

// Checks the world map's region table, the search that turns chosen tiles into regions, and the
// map controller built on both. Helpers turn short tile lists into 36 by 18 grids, and region
// numbers back into tile lists, so expected results can be written as plain vectors. The later
// tests work on the global stg.requested_tiles: start-up reads it to choose regions and the
// per-frame call writes the choice back. Because that grid outlives a test, whichever test fills
// it has to clear it again.
typedef std::vector<std::pair<int, int>> wrt_tiles;

// The log without each entry's time stamp.
std::string wrt_untimed(const std::string& text)
{
	std::string out;
	size_t p = 0;
	while (p < text.size())
	{
		size_t end = text.find('\n', p);
		if (end == std::string::npos)
			end = text.size();
		const size_t space = text.find(' ', p);
		// Only a space inside the current line counts as the end of the stamp. A line without one
		// is kept whole instead of being cut at a space further down the log.
		const size_t from = space != std::string::npos && space < end ? space + 1 : p;
		// Adds a newline even when the last line had none, so expected text can end each entry
		// with "\n".
		out += text.substr(from, end - from) + "\n";
		p = end + 1;
	}
	return out;
}
typedef std::vector<int> wrt_regions;

// Clears the whole grid first, so nothing from an earlier fill survives. The indices are not
// checked: x must be 0 to 35 and y 0 to 17.
void wrt_fill(wrl_sel_t& g, const wrt_tiles& tiles)
{
	std::memset(g, 0, sizeof(wrl_sel_t));
	for (const auto& t : tiles)
		g[t.first][t.second] = 1;
}

// The union of the given regions' tiles, ordered by x and then y.
wrt_tiles wrt_tiles_of(std::initializer_list<int> regions)
{
	// The table is static and may still be empty when a test runs alone, so it is built on demand.
	if (ins_ui_world_map::s_10x10_tiles_for_region.size() != 21)
		ins_ui_world_map::initialize_10x10_tiles();
	wrt_tiles out;
	for (int x = 0; x < 36; ++x)
		for (int y = 0; y < 18; ++y)
			for (int r : regions)
				if (ins_ui_world_map::s_10x10_tiles_for_region[size_t(r)].test(size_t(wrl_bit(x, y))))
				{
					out.push_back({x, y});
					// One holding region is enough. Without the break, a tile shared by two of the
					// regions would be listed twice.
					break;
				}
	return out;
}

// Runs the search with all 21 regions allowed and returns the region numbers in the order the
// search gives them.
wrt_regions wrt_search(const wrt_tiles& tiles)
{
	wrl_sel_t g;
	wrt_fill(g, tiles);
	const auto map = ins_ui_world_map::make_without_widgets();
	wrt_regions out;
	for (auto r : map->find_optimal_covering_set(g, 21))
		out.push_back(int(r));
	return out;
}

TEST(WorldRegions, TilesOfTheTable)
{
	ins_ui_world_map::initialize_10x10_tiles();
	const auto& sets = ins_ui_world_map::s_10x10_tiles_for_region;
	ASSERT_EQ(sets.size(), 21u);
	// These counts add up to 756 while the union below holds 519 tiles, because regions overlap.
	const size_t counts[21] = {15, 21, 36, 41, 23, 52, 31, 63, 15, 22, 9, 20, 36, 46, 14, 45, 21, 23, 103, 76, 44};
	for (int r = 0; r < 21; ++r)
	{
		EXPECT_EQ(sets[size_t(r)].count(), counts[r]) << s_region_names[r];
		for (int x = 0; x < 36; ++x)
			for (int y = 0; y < 3; ++y)
				EXPECT_FALSE(sets[size_t(r)].test(size_t(wrl_bit(x, y)))) << r << " " << x << "," << y;
	}
	// The 21 tiles of rows 3..17 that no region holds.
	const wrt_tiles uncovered = {{0, 17}, {9, 17}, {10, 17}, {11, 17}, {12, 17}, {13, 11}, {13, 12}, {13, 17},
		{14, 11}, {14, 17}, {15, 7}, {15, 8}, {15, 17}, {16, 17}, {17, 17}, {25, 7}, {26, 3}, {26, 4}, {26, 5},
		{26, 6}, {26, 7}};
	wrt_tiles found;
	const wrl_tile_set all = ins_ui_world_map::all_region_tiles();
	// Walks x before y, the order in which the expected list is written, since the vectors are
	// compared element by element. Rows 3 to 17 hold 36 * 15 = 540 tiles, and 540 - 519 leaves the
	// 21 listed.
	for (int x = 0; x < 36; ++x)
		for (int y = 3; y < 18; ++y)
			if (!all.test(size_t(wrl_bit(x, y))))
				found.push_back({x, y});
	EXPECT_EQ(found, uncovered);
	EXPECT_EQ(all.count(), 519u);

	EXPECT_TRUE(sets[15].test(size_t(wrl_bit(35, 6))) && sets[15].test(size_t(wrl_bit(35, 7))));
	// The first argument is a bit mask of regions, bit r standing for region r: region 18 holds
	// (3,5) and region 17 does not.
	EXPECT_TRUE(ins_ui_world_map::set_contains_block(1 << 18, 3, 5));
	EXPECT_FALSE(ins_ui_world_map::set_contains_block(1 << 17, 3, 5));
	for (int x = 0; x < 36; ++x)
		for (int y = 0; y < 18; ++y)
			ASSERT_FALSE(ins_ui_world_map::set_contains_block(0, x, y));
	// Off the map no region holds a tile.
	for (const auto& [x, y] : wrt_tiles{{-1, 5}, {36, 5}, {3, -1}, {3, 18}})
		EXPECT_FALSE(ins_ui_world_map::set_contains_block((1 << 21) - 1, x, y)) << x << "," << y;

	// A set tile that no region holds makes the grid uncoverable, but only in rows 3 to 17. Tile
	// (13,1) lies below them and is ignored.
	wrl_sel_t g;
	wrt_fill(g, {{13, 11}});
	EXPECT_FALSE(ins_ui_world_map::wrl_sel_can_be_covered_by_regions(g));
	wrt_fill(g, {{13, 1}});
	EXPECT_TRUE(ins_ui_world_map::wrl_sel_can_be_covered_by_regions(g));
}

TEST(WorldRegions, SyncWritesOnlyTilesOnTheMap)
{
	ins_ui_world_map::initialize_10x10_tiles();
	wrl_sel_t g;
	// Every tile set: a sync with nothing chosen clears the map's tiles and nothing else.
	for (auto& col : g)
		for (int& v : col)
			v = 1;
	// Starts without entries. The sync adds one for each region it looks up, hence the size of 21
	// afterwards.
	wrl_region_selection none;
	sync_regions_to_wrl_sel_internal(none, ins_ui_world_map::s_10x10_tiles_for_region, g);
	EXPECT_EQ(g[5][1], 1) << "row 1 is not on the map";
	EXPECT_EQ(g[13][11], 1) << "a tile no region holds keeps its value";
	EXPECT_EQ(g[8][12], 0);
	EXPECT_EQ(none.size(), 21u);

	wrl_region_selection two;
	two[wrl_regions::region_t(0)] = true;
	two[wrl_regions::region_t(1)] = true;
	// Works on the grid the first sync left behind, so the 21 uncovered tiles are still 1 and
	// count in the total below: 15 + 21 - 3 = 33 region tiles, plus 21, makes 54.
	sync_regions_to_wrl_sel_internal(two, ins_ui_world_map::s_10x10_tiles_for_region, g);
	EXPECT_EQ(g[8][12], 1);
	EXPECT_EQ(g[2][11], 1);
	EXPECT_EQ(g[4][11], 0) << "region 19 is not chosen";
	int on = 0;
	for (int x = 0; x < 36; ++x)
		for (int y = 3; y < 18; ++y)
			on += g[x][y];
	EXPECT_EQ(on, 33 + 21) << "the two regions (36 tiles minus 3 shared) and the untouched uncovered tiles";
}

TEST(WorldRegions, DumpPrintsTheGridAndItsRepro)
{
	wrl_sel_t g;
	wrt_fill(g, {{0, 17}, {35, 0}, {3, 5}, {3, 9}});
	testing::internal::CaptureStdout();
	debug_dump_wrl_sel(g);
	const std::string out = testing::internal::GetCapturedStdout();
	// The dump prints the top row first, so row 17 opens the output and row 0 comes last, just
	// before the repro code.
	std::string row17 = "1 ", row0;
	for (int x = 1; x < 36; ++x)
		row17 += "0 ";
	for (int x = 0; x < 35; ++x)
		row0 += "0 ";
	row0 += "1 ";
	EXPECT_EQ(out.substr(0, row17.size() + 1), row17 + "\n");
	EXPECT_NE(out.find("\n" + row0 + "\nRepro:\n"
								  "for(xint x = 0; x < 36; ++x) for(xint y = 0; y < 18; ++y) wrl_sel[x][y] = 0;\n"
								  "wrl_sel[0][17] = true; \n\n\nwrl_sel[3][5] = true; wrl_sel[3][9] = true; \n"),
		std::string::npos)
		<< out;
	// The repro has one line for each x, left empty when the column has no set tile. The 26
	// characters are the two newlines before column 35's line and that line itself.
	EXPECT_EQ(out.substr(out.size() - 26), "\n\nwrl_sel[35][0] = true; \n");
}

// Each case lists the set tiles and the regions expected for them. Tile (8,12) alone picks region
// 0, which wastes 14 tiles where region 1 would waste 20. An empty result stands both for nothing
// to cover and for a tile no region holds, so a caller can't tell the two apart by the result.
TEST(CoveringSearch, ResultsAndTieBreaks)
{
	struct
	{
		const char* what;
		wrt_tiles tiles;
		wrt_regions want;
	} cases[] = {
		{"empty", {}, {}},
		{"region 0", wrt_tiles_of({0}), {0}},
		{"regions 0 and 10", wrt_tiles_of({0, 10}), {0, 10}},
		{"(8,12)", {{8, 12}}, {0}},
		{"(22,13)", {{22, 13}}, {10}},
		{"(8,12)+(2,11)", {{8, 12}, {2, 11}}, {1}},
		{"uncovered tile", {{8, 12}, {13, 11}}, {}},
		{"row 0 only", {{5, 0}}, {}},
		{"all 519", wrt_tiles_of({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}),
			{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
		{"tie 1", {{31, 13}, {20, 17}, {28, 15}}, {11, 12, 17}},
		{"tie 2", {{24, 10}, {33, 11}, {17, 8}}, {7, 8, 20}},
		{"tie 3", {{24, 10}, {29, 12}}, {8, 17}},
		{"tie 4", {{9, 11}, {12, 8}}, {0, 5}},
	};
	for (const auto& c : cases)
		EXPECT_EQ(wrt_search(c.tiles), c.want) << c.what;

	// The default grid of a new installation.
	scenery_from_install(1);
	const auto map = ins_ui_world_map::make_without_widgets();
	std::vector<int> got;
	for (auto r : map->find_optimal_covering_set(stg.requested_tiles, 21))
		got.push_back(int(r));
	EXPECT_EQ(got, (wrt_regions{0, 1, 2, 3, 9, 11, 15, 18}));
	// This test has no fixture to clear the global grid, and tests that expect an empty grid at
	// start-up would otherwise see the default tiles.
	std::memset(stg.requested_tiles, 0, sizeof(stg.requested_tiles));
}

TEST(CoveringSearch, WasteAndScore)
{
	const auto map = ins_ui_world_map::make_without_widgets();
	wrl_tile_set sel;
	sel.set(size_t(wrl_bit(8, 12)));
	// Waste is the size of the regions' union minus the selected tiles in it: 15 - 1 = 14, then 21
	// - 1 = 20, and 33 - 1 = 32 for both, their 3 shared tiles counted once.
	EXPECT_EQ(map->count_extraneous_blocks(1 << 0, sel), 14);
	EXPECT_EQ(map->count_extraneous_blocks(1 << 1, sel), 20);
	EXPECT_EQ(map->count_extraneous_blocks(3, sel), 32);
	// Holds the best region mask and its waste. 541 is more than any set can waste, so the first
	// covering set scored replaces it.
	std::pair<int, int> best{0, 541};
	EXPECT_TRUE(map->score_covering_set(2, sel, best));
	EXPECT_FALSE(map->score_covering_set(4, sel, best)) << "36 tiles waste more";
	EXPECT_TRUE(map->score_covering_set(1, sel, best));
	EXPECT_FALSE(map->score_covering_set(1, sel, best)) << "an equal waste keeps the earlier set";
	EXPECT_EQ(best, (std::pair<int, int>{1, 14}));

	// No set larger than max regions is searched: two regions' tiles need two.
	wrl_sel_t g;
	wrt_fill(g, wrt_tiles_of({0, 10}));
	EXPECT_TRUE(map->find_optimal_covering_set(g, 1).empty());
	EXPECT_EQ(map->find_optimal_covering_set(g, 2).size(), 2u);
}

class WorldMapStartup : public skv_test::gui_test
{
protected:
	void TearDown() override
	{
		std::memset(stg.requested_tiles, 0, sizeof(stg.requested_tiles));
		skv_test::gui_test::TearDown();
	}
	// Fills the global grid, runs the start-up mapping and returns what was logged. The text is
	// taken before the map is destroyed, so the map's closing log is not in it.
	std::string map_log(const wrt_tiles& tiles, std::vector<int>* chosen = nullptr)
	{
		ins_test::log_capture log;
		wrt_fill(stg.requested_tiles, tiles);
		auto map = ins_ui_world_map::make_without_widgets();
		map->initialize_regions_from_wrl_sel();
		if (chosen)
			for (const auto& [r, on] : map->selection())
				if (on)
					chosen->push_back(int(r));
		return wrt_untimed(log.text());
	}
};

TEST_F(WorldMapStartup, LogsTilesInLinesOfEightThenTheRegions)
{
	std::vector<int> chosen;
	const std::string text = map_log(wrt_tiles_of({9}), &chosen);
	EXPECT_EQ(chosen, std::vector<int>{9});
	const std::string head = "D/SCN: Found some or all of the scenery tiles in the following 10x10 regions:\n";
	const size_t at = text.find(head);
	ASSERT_NE(at, std::string::npos) << text;
	// 22 tiles: lines of 8, 8 and 6 entries, each entry with its two trailing spaces.
	std::vector<std::string> lines;
	// The opening bracket in the pattern picks out tile lines and passes over the indented region
	// names. The prefix "D/SCN: \t" is 8 characters long, which is what the + 8 and - 8 remove.
	for (size_t p = text.find("D/SCN: \t(", at); p != std::string::npos; p = text.find("D/SCN: \t(", p + 1))
		lines.push_back(text.substr(p + 8, text.find('\n', p) - p - 8));
	ASSERT_EQ(lines.size(), 3u) << text;
	// An entry such as "(14, 12)  " takes 10 characters, so eight fill 80 and the remaining six
	// fill 60.
	EXPECT_EQ(lines[0].size(), 80u);
	EXPECT_EQ(lines[1].size(), 80u);
	EXPECT_EQ(lines[2].size(), 60u);
	EXPECT_EQ(lines[0].substr(0, 20), "(14, 12)  (14, 13)  ");
	EXPECT_EQ(lines[2].substr(50), "(20, 14)  ");
	EXPECT_NE(text.find("D/SCN: Mapped those scenery tiles to the following regions:\n"), std::string::npos);
	EXPECT_NE(text.find("regions:\n", text.find("Mapped")), std::string::npos);
	const size_t mapped = text.find("Mapped those");
	EXPECT_NE(text.find("D/SCN: \tWestern Europe\n", mapped), std::string::npos);
	EXPECT_EQ(text.find("keep their setting"), std::string::npos);
}

TEST_F(WorldMapStartup, NineTilesWrapAndTheEmptyGridLogsHeadingsOnly)
{
	// Tile (1,1) is below the map's rows but is still listed, as the found lines print the grid as
	// it stands.
	const std::string nine = map_log({{1, 1}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 10}});
	EXPECT_NE(nine.find("D/SCN: \t(01, 01)  (02, 03)  (03, 04)  (04, 05)  (05, 06)  (06, 07)  (07, 08)  (08, 09)  \n"
						"D/SCN: \t(09, 10)  \n"),
		std::string::npos)
		<< nine;

	const std::string empty = map_log({});
	EXPECT_NE(empty.find("regions:\nD/SCN: Mapped those scenery tiles to the following regions:\n"), std::string::npos)
		<< empty;
	EXPECT_EQ(empty.find("D/SCN: \t"), std::string::npos) << empty;
}

TEST_F(WorldMapStartup, TilesOutsideEveryRegionAreLeftOutNotFatal)
{
	std::vector<int> chosen;
	const std::string text = map_log({{8, 12}, {13, 11}}, &chosen);
	// Called directly, the search returns nothing for these two tiles. Start-up sets (13,11) aside
	// first, so (8,12) still gets its region.
	EXPECT_EQ(chosen, std::vector<int>{0}) << text;
	EXPECT_NE(text.find("D/SCN: These scenery tiles lie in no region and keep their setting: (13, 11)  \n"),
		std::string::npos)
		<< text;
	EXPECT_NE(text.find("D/SCN: \t(08, 12)  (13, 11)  \n"), std::string::npos) << "the found lines list every tile";

	// The frame's sync keeps the left-out tile and the installed tile's region.
	auto map = ins_ui_world_map::make_without_widgets();
	wrt_fill(stg.requested_tiles, {{8, 12}, {13, 11}});
	map->initialize_regions_from_wrl_sel();
	// Writes the chosen regions into the global grid: region 0 brings in its other tiles, while
	// (13,11) belongs to no region and is not touched.
	map->pre_per_frame();
	EXPECT_EQ(stg.requested_tiles[13][11], 1);
	EXPECT_EQ(stg.requested_tiles[8][12], 1);
	EXPECT_EQ(stg.requested_tiles[12][13], 1) << "the rest of region 0";
}

TEST_F(WorldMapStartup, SelectAllNoneAndTheClosingLog)
{
	auto map = ins_ui_world_map::make_without_widgets();
	// The grid is empty here, so no region is chosen and only "select all" has anything to do.
	map->initialize_regions_from_wrl_sel();
	EXPECT_TRUE(map->is_cmnd_btn_enabled(ins_ui_world_map::id_select_all));
	EXPECT_FALSE(map->is_cmnd_btn_enabled(ins_ui_world_map::id_select_none));
	map->btn_command_received(ins_ui_world_map::id_select_all);
	for (int r = 0; r < 21; ++r)
		EXPECT_TRUE(map->selection()[wrl_regions::region_t(r)]);
	EXPECT_FALSE(map->is_cmnd_btn_enabled(ins_ui_world_map::id_select_all));
	EXPECT_TRUE(map->is_cmnd_btn_enabled(ins_ui_world_map::id_select_none));
	// The buttons change only the selection. The grid follows at the next per-frame call, so it is
	// checked after one.
	map->pre_per_frame();
	EXPECT_EQ(stg.requested_tiles[8][12], 1);
	map->btn_command_received(ins_ui_world_map::id_select_none);
	EXPECT_TRUE(map->is_cmnd_btn_enabled(ins_ui_world_map::id_select_all));
	EXPECT_FALSE(map->is_cmnd_btn_enabled(ins_ui_world_map::id_select_none));
	map->pre_per_frame();
	EXPECT_EQ(stg.requested_tiles[8][12], 0);

	// One chosen region enables both.
	map->selection()[wrl_regions::region_t(4)] = true;
	EXPECT_TRUE(map->is_cmnd_btn_enabled(ins_ui_world_map::id_select_all));
	EXPECT_TRUE(map->is_cmnd_btn_enabled(ins_ui_world_map::id_select_none));

	ins_test::log_capture log;
	// Drops region 4 from the check above, so that the closing log names just the two regions
	// chosen next.
	map->btn_command_received(ins_ui_world_map::id_select_none);
	map->selection()[wrl_regions::region_t(2)] = true;
	map->selection()[wrl_regions::region_t(0)] = true;
	// Destroying the map writes the closing log. It has to happen here, while the capture is
	// active and before its text is read; at the end of the scope it would come too late.
	map.reset();
	EXPECT_NE(wrt_untimed(log.text()).find("D/SCN: Scenery selection complete! User settled on the following regions:\n"
							  "D/SCN: \tEastern United States\n"
							  "D/SCN: \tEastern Canada, Greenland, & Iceland\n"),
		std::string::npos)
		<< log.text();
}

} // namespace
