#pragma once
// The scenery step's body: the world map of regions with "Select All" and "Select None"
// (ins_ui_world_map) above the disk-space line (ins_ui_scenery_picker). The map opens with the
// regions that best cover the scenery already chosen in the grid and writes its choice back into
// the grid every frame. Main thread only.
#include <bitset>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/Installer-f/ins_world_regions.h"
#include "core/GUI/gui_widget_controller.h"

class ins_ui_world_map : public gui_layout_widget_controller
{
public:
	typedef wrl_regions::region_t region_t;
	// One mark per region set of the 21 regions.
	typedef std::bitset<(1u << 21)> visited_t;

	// Builds the region tile sets when needed, chooses the regions from stg's grid, builds the body.
	ins_ui_world_map();
	// Logs the final choice.
	~ins_ui_world_map() override;

	void pre_per_frame() override;
	// 0 chooses every region, any other id none.
	void btn_command_received(int id) override;
	bool is_cmnd_btn_enabled(int id) override;

	// The grid of stg that the map reads and writes.
	static wrl_sel_t& wrl_sel();
	void sync_regions_to_wrl_sel();
	wrl_region_selection& selection() { return m_selection; }

	// ---- regions and tiles ----
	static std::vector<wrl_tile_set> s_10x10_tiles_for_region;
	static void initialize_10x10_tiles();
	// Any region of the 21-bit set holds (x, y).
	static bool set_contains_block(int set, int x, int y);
	// Tiles of rows 3..17 selected in the grid and held by no region of the set.
	static wrl_tile_set get_blocks_unaccounted_for(int set, const wrl_sel_t& grid);
	static bool wrl_sel_can_be_covered_by_regions(const wrl_sel_t& grid);
	// The union of every region's tiles.
	static wrl_tile_set all_region_tiles();

	// ---- covering search ----
	// The regions, ascending, of the complete cover of the grid's rows 3..17 with the fewest
	// unselected tiles (the first found of equal ones); empty when no cover exists.
	std::vector<region_t> find_optimal_covering_set(const wrl_sel_t& grid, int max_regions) const;
	void build_covering_set_recursive(int& current, wrl_tile_set& remaining, const wrl_tile_set& selection,
		int max_regions, visited_t& visited, std::pair<int, int>& best) const;
	int count_extraneous_blocks(int set, const wrl_tile_set& selection) const;
	bool score_covering_set(int set, const wrl_tile_set& selection, std::pair<int, int>& best) const;
	// Chooses the regions from stg's grid and logs what it found.
	void initialize_regions_from_wrl_sel();

	enum
	{
		id_select_all = 0,
		id_select_none = 1,
	};

private:
	struct no_build_tag
	{
	};

public:
	// The search and the start-up mapping without any widgets (tests, benchmarks).
	explicit ins_ui_world_map(no_build_tag);
	static std::unique_ptr<ins_ui_world_map> make_without_widgets();

private:
	void build_body();

	wrl_region_selection m_selection;
	// Owned here: 256 KiB, too big for the stack.
	mutable std::unique_ptr<visited_t> m_visited;
};

// The container of the scenery step: the map above the disk-space line.
class ins_ui_scenery_picker : public gui_layout_widget_controller
{
public:
	ins_ui_scenery_picker(const std::string& enough_text, const std::string& too_little_text);
	~ins_ui_scenery_picker() override;

	ins_ui_world_map* world_map() const { return m_map; }

private:
	ins_ui_world_map* m_map = nullptr;
	gui_widget_controller* m_disk_space = nullptr;
};
