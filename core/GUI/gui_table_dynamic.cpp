/*
 * Polls the model once per frame through the table and turns the returned change bits into a
 * repack, an immediate scroll or a delayed one. The controller's constructor builds the widget
 * tree around a table that already exists, because the header placed first comes from that table.
 * Both the scrolling controller and ADD_scrolling_table put the heading outside the scroll area,
 * so it stays in place while rows move.
 */
#include "core/GUI/gui_table_dynamic.h"

#include <algorithm>
#include <cmath>

#include "core/GUI/gui_builder.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_scroller.h"

// ---- dynamic table ----

dynamic_table::dynamic_table(dynamic_table_content* model, const gui_table_drawing_policy& policy)
	: pnl_table(model, policy, nullptr)
{
	// Starts without a parent widget, so nothing but this table would delete it until get_header
	// hands it out.
	m_header = new pnl_table_header(model, nullptr, this, policy.heading_font);
}

dynamic_table::~dynamic_table()
{
	if (!m_header_taken)
		delete m_header;
}

pnl_table_header* dynamic_table::get_header()
{
	// Set on the first call, whatever the caller then does with the pointer; a header fetched but
	// never placed in a tree is deleted by nobody.
	m_header_taken = true;
	return m_header;
}

void dynamic_table::get_selection_bounds(float* out)
{
	dynamic_table_content* model = get_dynamic_model();
	const int cols = model ? model->get_num_columns() : 0, rows = model ? model->get_num_rows() : 0;
	int row = -1, col = -1;
	if (model)
		model->get_row_col_of_selection(row, col);
	// A selection beyond the current counts is treated as none: row 5 of a 5-row model falls
	// through to the last column of row 4.
	if (row >= 0 && col >= 0 && row < rows && col < cols)
		get_cell_bounds(row, col, out);
	else if (rows > 0 && cols > 0)
		get_cell_bounds(rows - 1, cols - 1, out);
	else
	{
		const Bbox2 b = get_bounds();
		out[0] = out[2] = (float)b.left;
		out[1] = out[3] = (float)b.bottom;
	}
}

uint16_t dynamic_table::update_per_frame_detailed()
{
	dynamic_table_content* model = get_dynamic_model();
	if (!model)
		return 0;
	const uint16_t bits = model->update_per_frame();
	// A change in rows alters the table's height, so the minimum height alone is marked stale.
	if (bits & dynamic_table_content::rows_changed)
		inval_repack(gui_repack_min_height);
	return bits;
}

bool dynamic_table::update_per_frame()
{
	return (update_per_frame_detailed() & dynamic_table_content::selection_changed) != 0;
}

// ---- scrolling table ----

scrolling_table::scrolling_table(const std::string& name, dynamic_table_content* model, bool with_header,
	bool scroll_horizontally, colr_enum background, const gui_table_drawing_policy& policy)
	: gui_widget_controller(name)
{
	m_table = new dynamic_table(model, policy);
	m_table->set_column_width(0, 100.0f, 1.0f);
	gui_builder b(this, &g_pln_theme, 1.0f);
	b.START_packer({});
	b.pack_top();
	if (with_header)
	{
		b.ADD_custom_widget(m_table->get_header());
		b.ADD_placard_image_h("separator_hor_tight.png");
		b.ADD_spacer_v(4);
	}
	b.pack_fill();
	b.START_scroll_controller(scroll_horizontally ? 1 : 0, 1, {});
	// Must be read between START_scroll_controller and the table's own widget, while the current
	// container is the scroll content, whose parent is the controller. A parent of another type
	// leaves null, which scroll_to_top checks for.
	m_scroller = dynamic_cast<gui_scroll_controller*>(b.get_current_container()->get_parent());
	b.ADD_custom_widget(m_table);
	// Background -1 is no colour: no decorator.
	if (background != -1)
		b.PROP_add_decorator_solid_bkgnd(background, 0.6f);
	b.END_scroll_controller();
	b.END_packer();
	b.finish();
}

pnl_table* ADD_scrolling_table(gui_builder& b, pnl_table_content* content, bool header, bool scroll_horizontally,
	colr_enum background)
{
	gui_table_drawing_policy policy(0);
	auto* table = new pnl_table(content, policy, nullptr);
	b.START_packer({});
	b.pack_top();
	if (header)
	{
		b.ADD_custom_widget(new pnl_table_header(content, nullptr, table, policy.heading_font));
		b.ADD_placard_image_h("separator_hor_tight.png");
		b.ADD_spacer_v(4);
	}
	b.pack_fill();
	b.START_scroll_controller(scroll_horizontally ? 1 : 0, 1, {});
	b.ADD_custom_widget(table);
	table->set_column_width(0, 100.0f, 1.0f);
	b.PROP_add_decorator_solid_bkgnd(background, 1.0f);
	b.END_scroll_controller();
	b.END_packer();
	return table;
}

scrolling_table::~scrolling_table()
{
	// The table goes first; the rest of the tree goes with the controller.
	delete m_table;
	m_table = nullptr;
}

void scrolling_table::reveal_selection()
{
	float r[4];
	m_table->get_selection_bounds(r);
	Bbox2 box;
	// The bounds may come with corners in either order, so they are sorted before the cast to int
	// drops fractions.
	box.left = (int)std::min(r[0], r[2]);
	box.right = (int)std::max(r[0], r[2]);
	box.bottom = (int)std::min(r[1], r[3]);
	box.top = (int)std::max(r[1], r[3]);
	m_table->reveal_rect(box, 0.0f);
}

void scrolling_table::pre_per_frame()
{
	// Counted down before the poll, so a delay set in this call starts running in the next: set to
	// 2 in frame N, it is 1 in N+1 and reveals in N+2. Both 0 and -1 mean idle.
	if (m_reveal_countdown > 0)
	{
		if (--m_reveal_countdown == 0)
			reveal_selection();
	}
	const uint16_t bits = m_table->update_per_frame_detailed();
	// Rows that change without a selection change leave the scroll position alone.
	if (!(bits & dynamic_table_content::selection_changed))
		return;
	// New rows have only requested a repack at this point; the wait lets the layout catch up
	// before the cell's rectangle is used.
	if (bits & dynamic_table_content::rows_changed)
		m_reveal_countdown = 2;
	else
		reveal_selection();
}

void scrolling_table::request_scroll_update()
{
	// Takes in pending model changes first, so the reveal works from the current selection. It
	// follows at once, without the countdown.
	m_table->update_per_frame();
	reveal_selection();
}

void scrolling_table::scroll_to_top()
{
	m_table->update_per_frame();
	// A distance meant to exceed the height of the content; stopping at the top is left to the
	// content area.
	if (m_scroller)
		m_scroller->get_content_area()->scroll_by(0.0f, 9999999.0f);
}

void scrolling_table::set_column_width(int col, float width, float weight) { m_table->set_column_width(col, width, weight); }

void scrolling_table::set_column_font_style(int col, const gui_font_style_info& font)
{
	m_table->get_draw_policy().set_column_font(col, font);
}
