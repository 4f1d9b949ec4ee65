/*
 * Shows the scenery regions as a map and keeps the requested tiles in stg in step with them. The
 * regions are first derived from the grid; from then on m_selection leads, changed by the buttons
 * and shared with the map widget, and pre_per_frame carries it into the grid. The container puts
 * this map above the disk-space line.
 */
#include "app/Installer-f/ins_ui_world_map.h"

#include "app/Installer-f/ins_ui_pick_dest.h"
#include "app/Installer-f/scenery_picker_widget.h"
#include "core/installer/stg.h"
#include "core/GUI/gui_builder.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/v11_ui_builder.h"
#include "core/files/translate.h"
#include "core/types/log.h"

wrl_sel_t& ins_ui_world_map::wrl_sel() { return stg.requested_tiles; }

ins_ui_world_map::ins_ui_world_map(no_build_tag) : gui_layout_widget_controller("World map WC")
{
	// The tile sets are static and shared by all maps, so only the first one built fills them.
	if (s_10x10_tiles_for_region.empty())
		initialize_10x10_tiles();
}

std::unique_ptr<ins_ui_world_map> ins_ui_world_map::make_without_widgets()
{
	return std::unique_ptr<ins_ui_world_map>(new ins_ui_world_map(no_build_tag{}));
}

ins_ui_world_map::ins_ui_world_map() : ins_ui_world_map(no_build_tag{})
{
	// The regions must be chosen before the first frame, or pre_per_frame would sync an empty
	// selection to the grid.
	initialize_regions_from_wrl_sel();
	build_body();
}

void ins_ui_world_map::build_body()
{
	v11_ui_builder b(this, false);
	b.START_packer("Map scenery picker container");
	b.pack_bottom();
	b.START_row(gui_rc_right, gui_rc_v_fill, "All/none btns");
	b.PROP_row_col_set_padding(0, 0, 0, 0, 8);
	b.ADD_tertiary_btn(UTL_translate_string("Select All"), id_select_all, 60, 20);
	b.ADD_tertiary_btn(UTL_translate_string("Select None"), id_select_none, 60, 20);
	b.END_row();
	b.pack_fill();
	// The widget gets the address of m_selection, so the map and the two buttons work on the same
	// choice.
	b.ADD_custom_widget(new scenery_picker_widget(0, nullptr, &m_selection));
	b.END_packer();
	b.finish();
}

ins_ui_world_map::~ins_ui_world_map()
{
	skyvane_log_write(LOG_DEBUG, "SCN", "Scenery selection complete! User settled on the following regions:");
	for (int r = 0; r < 21; ++r)
	{
		// Looking up with find leaves the selection unchanged; a region without an entry counts as
		// not chosen.
		const auto it = m_selection.find(region_t(r));
		if (it != m_selection.end() && it->second)
			skyvane_log_write(LOG_DEBUG, "SCN", "\t%s", s_region_names[r]);
	}
}

void ins_ui_world_map::sync_regions_to_wrl_sel()
{
	sync_regions_to_wrl_sel_internal(m_selection, s_10x10_tiles_for_region, wrl_sel());
}

void ins_ui_world_map::pre_per_frame() { sync_regions_to_wrl_sel(); }

void ins_ui_world_map::btn_command_received(int id)
{
	// Only the selection changes here; the grid follows at the next pre_per_frame.
	for (int r = 0; r < 21; ++r)
		m_selection[region_t(r)] = id == id_select_all;
}

bool ins_ui_world_map::is_cmnd_btn_enabled(int id)
{
	bool all = true, any = false;
	for (int r = 0; r < 21; ++r)
	{
		const bool on = m_selection[region_t(r)];
		all = all && on;
		any = any || on;
	}
	// Each button is enabled only if it would change something. With 5 of 21 regions chosen both
	// are, with all 21 only "Select None", and with none only "Select All".
	return id == id_select_all ? !all : any;
}

// ---- the container ----

ins_ui_scenery_picker::ins_ui_scenery_picker(const std::string& enough_text, const std::string& too_little_text)
	: gui_layout_widget_controller("Scenery picker WC")
{
	{
		gui_builder b(this, &g_pln_theme, 1.0f);
		b.START_packer("Scenery picker container");
		b.pack_bottom();
		// The placeholder numbers are those passed to add_sub_widget_controller below, so the
		// layout has to be built before the two bodies are added.
		b.ADD_wc_placeholder(1);
		b.pack_fill();
		b.ADD_wc_placeholder(0);
		b.END_packer();
		b.finish();
	}
	m_disk_space = new ins_ui_show_disk_space(enough_text, too_little_text);
	add_sub_widget_controller(1, m_disk_space);
	m_map = new ins_ui_world_map();
	add_sub_widget_controller(0, m_map);
}

ins_ui_scenery_picker::~ins_ui_scenery_picker() = default;
