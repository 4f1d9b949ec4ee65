/*
 * Builds two sample windows whose controls keep their state in plain members of their own
 * controller. Each constructor lays out its window through a builder, and the controls then reach
 * the controller by integer id. Values stored by set_control_value decide which buttons and radios
 * report themselves enabled. The free functions at the end create a controller and register it
 * with g_window_mgr, which must already exist.
 */
#include "core/GUI/gui_widget_test_screen.h"

#include "core/GUI/gui_builder.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_keyframe_editor.h"
#include "core/GUI/gui_table.h"
#include "core/GUI/gui_table_policy.h"
#include "core/files/case_map.h"
#include "core/types/hl_string.h"

void gui_test_content::get_nth_cell(int col, int row, pnl_cell_content& out) const
{
	// Clears a reused out, so nothing from an earlier cell survives.
	out = pnl_cell_content();
	out.type = 1;
	out.text = stl_printf("%d,%d", col, row);
	out.editable = 1;
	// Rows count from 0, so the fourth one is marked; its first cell reads "0,3".
	out.selected = out.frameless = row == 3 ? 1 : 0;
}

std::string gui_test_content::get_nth_header(int col) const { return stl_printf("H%d", col); }

gui_test_layout::gui_test_layout() : gui_layout_widget_controller("test widget controller")
{
	gui_builder b(this, &g_pln_theme, 1.0f);
	b.START_packer("outer packer");
	b.pack_top();

	b.START_row(gui_rc_h_center, gui_rc_v_center, "Combo Box");
	// Text ids map to m_texts[id - 9], so this one uses m_texts[3]; ids outside 9 to 12 would miss
	// the array.
	b.ADD_combo_box(12, 5, 150);
	b.END_row();

	b.START_row(gui_rc_h_center, gui_rc_v_center, "Button bar");
	b.ADD_action_button_std_text("Action", 0);
	b.ADD_action_button_std_icon("icon_add.png", 1);
	b.ADD_toggle_button_std_text("Toggle", 2, 0);
	b.ADD_toggle_button_std_icon("icon_add.png", 3);
	b.ADD_radio_button_std_text("Radio", 4, 5, 0, "focus_res_radio.png");
	b.ADD_radio_button_std_icon("icon_add.png", 4, 6);
	b.END_row();

	b.START_row(gui_rc_h_fill, gui_rc_v_center, "More buttons");
	// The ratio is set before its item: the spacer takes the spare width and pushes the two
	// buttons apart.
	b.PROP_row_col_set_fill_ratio(0.0f);
	b.ADD_action_button_std_text("Cancel", 8);
	b.PROP_row_col_set_fill_ratio(1.0f);
	b.ADD_spacer();
	b.PROP_row_col_set_fill_ratio(0.0f);
	b.ADD_action_button_std_text("OK", 7);
	b.END_row();

	b.START_row(gui_rc_h_fill, gui_rc_v_center, "live text");
	b.PROP_row_col_set_fill_ratio(1.0f);
	// Shares id 10 with the preview below, so both read m_texts[1].
	b.ADD_edit_text(10, 0, 0, 10, false, 3, false, "");
	b.END_row();

	b.START_row(gui_rc_h_fill, gui_rc_v_center, "preview");
	b.PROP_row_col_set_fill_ratio(1.0f);
	b.ADD_text(10, 0, 75);
	b.END_row();

	b.pack_bottom();
	b.ADD_edit_text(11, 0, 1, 40, false, 3, false, "");

	b.pack_fill();
	b.START_h_div(gui_rc_v_fill, "two main areas");
	b.PROP_row_col_set_fill_ratio(0.5f);
	b.START_scroll_controller(1, 1, "");
	// The table points at a member, so it must not be used after this controller is gone.
	pnl_table* table = new pnl_table(&m_content, gui_table_drawing_policy(0), nullptr);
	b.ADD_custom_widget(table);
	table->set_column_width(0, 100.0f, 0.0f);
	table->set_column_width(1, 100.0f, 0.0f);
	b.END_scroll_controller();
	b.START_scroll_controller(1, 1, "");
	b.ADD_edit_text(9, 0, 2, 200, false, 3, false, "");
	b.END_scroll_controller();
	b.END_h_div();
	b.END_packer();
	b.finish();
}

void gui_test_layout::get_filter_matches(int, const std::string& typed, std::vector<std::string>& matches)
{
	static const char* const words[] = {"alaska", "american", "delta", "jet blue", "southwest", "united"};
	// Keeps the list order; typing "TA" yields just "delta".
	for (const char* w : words)
		if (icontains(w, typed))
			matches.push_back(w);
}

void gui_test_layout::set_control_value(int id, float v)
{
	// The cast drops the fraction, so 0.9 is stored as 0 and counts as off.
	if (id == 2)
		m_toggle_value = (int32_t)v;
	else
		m_other_value = (int32_t)v;
}

bool gui_test_layout::is_rad_btn_enabled(int, int id)
{
	if (id == 5)
		return m_toggle_value != 0;
	if (id == 6)
		return m_other_value != 0;
	return true;
}

bool gui_test_layout::is_button_enabled(int id)
{
	// Ids other than 0 and 1, such as OK and Cancel, stay enabled.
	if (id == 0)
		return m_toggle_value != 0;
	if (id == 1)
		return m_other_value != 0;
	return true;
}

test_kf_wc::test_kf_wc() : gui_layout_widget_controller("test")
{
	UTL_keyframe_table<2>::keyframe k;
	k.values = {0.5f, 0.5f};
	k.time = 0.0f;
	m_table.keyframes.push_back(k);
	k.time = 1.0f;
	m_table.keyframes.push_back(k);
	// Runs once both keys are in, so that it covers the complete curve.
	m_table.recalc_coefficients();

	gui_builder b(this, &g_pln_theme, 1.0f);
	b.START_packer("test");
	b.pack_fill();
	b.ADD_wc_placeholder(0);
	b.END_packer();
	b.finish();

	gui_keyframe_editor_init init;
	init.value_min = 0.0f;
	init.value_max = 1.0f;
	init.auto_range = 1;
	init.time_labels = false;
	init.value_labels = false;
	init.cursor_line = true;
	m_editor = new gui_keyframe_editor(&m_table, &init, UTL_postcard(this, 1, 0), UTL_postcard(this, 2, 0),
		UTL_postcard(this, 3, 0));
	// The 0 must match the placeholder id given to the builder above.
	add_sub_widget_controller(0, m_editor);
}

gui_test_layout* gui_test_ui()
{
	gui_test_layout* c = new gui_test_layout();
	// Added first, because the calls below address the window through c.
	g_window_mgr->get_desktop()->add(c, 1, 3, true);
	g_window_mgr->set_window_title(c, "Test UI");
	g_window_mgr->set_window_flags(c, 31);
	const int ltrb[4] = {100, 100, 600, 400};
	g_window_mgr->set_window_position(c, ltrb);
	g_window_mgr->set_window_visible(c, 1);
	return c;
}

test_kf_wc* test_edit_widgets()
{
	test_kf_wc* c = new test_kf_wc();
	g_window_mgr->get_desktop()->add(c, 1, 3, true);
	const int ltrb[4] = {500, 50, 1000, 700};
	g_window_mgr->set_window_position(c, ltrb);
	g_window_mgr->set_window_flags(c, 29);
	return c;
}
