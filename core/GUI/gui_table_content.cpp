/*
 * Carries a model's news to the widgets showing it and holds the shared cell record's helpers.
 * Tables and headers enter themselves in the model's two lists; count changes and the model's end
 * reach both, reveal requests only the tables. A selection reveal asks the derived model for its
 * row and column, then takes the same path. The property model detects a changed count by polling
 * and only returns a flag; it does not notify the widgets itself.
 */
#include "core/GUI/gui_table_content.h"

#include <algorithm>
#include <cstdio>

#include "core/GUI/gui_property_table.h"
#include "core/GUI/gui_table.h"
#include "core/GUI/gui_table_policy.h"

void pnl_cell_content::reset()
{
	// A record reused for another cell still holds the previous number, so set the value along
	// with type 2 or 3.
	type = selected = disclosure = indent_level = 0;
	text.clear();
	delimiter = '-';
	icon.clear();
	background.clear();
	background_rows = 1;
	background_row = 0;
	filter_func = nullptr;
	completion_func = nullptr;
	filter_ref = nullptr;
	precision = 0;
	min_value = max_value = 0.0f;
	font_style = -1;
	text_color = -1;
	editable = frameless = selectable = draggable = double_clickable = 0;
	help_tip.clear();
}

std::string pnl_cell_content::to_string() const
{
	if (!text.empty())
		return text;
	// The longest "%f" of a finite float takes 48 bytes: sign, 39 digits, point, six decimals and
	// the terminator.
	char buf[64];
	if (type == 3)
	{
		std::snprintf(buf, sizeof buf, "%f", (double)float_value);
		return buf;
	}
	if (type == 2)
	{
		std::snprintf(buf, sizeof buf, "%d", int_value);
		return buf;
	}
	return {};
}

pnl_table_content::~pnl_table_content()
{
	// Copies: a widget told to forget us must not change the lists we walk.
	const std::vector<pnl_table*> tables = m_tables;
	const std::vector<pnl_table_header*> headers = m_headers;
	// Emptied before the calls, so a widget that unsubscribes in reply finds no entry. The derived
	// model is already destroyed, so its cells can't be queried.
	m_tables.clear();
	m_headers.clear();
	for (pnl_table* t : tables)
		t->notify_content_gone(this);
	for (pnl_table_header* h : headers)
		h->notify_content_gone(this);
}

// Duplicates are kept: a table subscribed twice is notified twice and needs two unsubscribes.
void pnl_table_content::subscribe(pnl_table* table) { m_tables.push_back(table); }
void pnl_table_content::subscribe(pnl_table_header* header) { m_headers.push_back(header); }

void pnl_table_content::unsubscribe(pnl_table* table)
{
	auto it = std::find(m_tables.begin(), m_tables.end(), table);
	if (it != m_tables.end())
		m_tables.erase(it);
}

void pnl_table_content::unsubscribe(pnl_table_header* header)
{
	auto it = std::find(m_headers.begin(), m_headers.end(), header);
	if (it != m_headers.end())
		m_headers.erase(it);
}

void pnl_table_content::notify_row_col_count_changed()
{
	for (pnl_table* t : m_tables)
		t->notify_row_col_count_changed();
	for (pnl_table_header* h : m_headers)
		h->notify_row_col_count_changed();
}

void pnl_table_content::reveal_cell(int row, int col) const
{
	for (pnl_table* t : m_tables)
		t->reveal_cell(row, col);
}

void pnl_table_content::reveal_cells(int row1, int col1, int row2, int col2) const
{
	for (pnl_table* t : m_tables)
		t->reveal_cells(row1, col1, row2, col2);
}

void pnl_table_content::reveal_row(int row) const
{
	for (pnl_table* t : m_tables)
		t->reveal_row(row);
}

void pnl_table_content::reveal_column(int col) const
{
	for (pnl_table* t : m_tables)
		t->reveal_column(col);
}

int dynamic_table_content::get_selected_row() const
{
	int row = -1, col = -1;
	get_row_col_of_selection(row, col);
	return row;
}

void dynamic_table_content::reveal_selection()
{
	int row = -1, col = -1;
	get_row_col_of_selection(row, col);
	if (row >= 0 && col >= 0)
		reveal_cell(row, col);
}

int property_content::property_count() const { return m_props ? m_props->size() : 0; }

int property_content::get_num_rows() const { return property_count() + 3; }

uint16_t property_content::update_per_frame()
{
	const int n = property_count();
	// The count starts at -1, so the first call reports a change even with no properties.
	if (n == m_last_count)
		return 0;
	m_last_count = n;
	return rows_changed;
}
