/*
 * Presents one widget's layout properties as an editable grid and writes the edits back to its
 * property table. The model answers cell reads from the table itself, followed by three computed
 * rows, and rebuilds the menu choices on each read and write. The pane wraps that model in a
 * scrolling table and adds two buttons, which work on the widget directly. The widget is held by
 * plain pointer and must outlive the pane.
 */
#include "core/GUI/gui_dev_property_grid.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/GUI/v11_ui_builder.h"
#include "core/GUI/gui_table_dynamic.h"
#include "core/GUI/gui_table_policy.h"
#include "core/GUI/gui_widget.h"

namespace {

const char* const k_synth_prop_names[3] = {"Requested Dimensions", "Bounds", "Dimensions"};
const char* const k_delete_image = "delete_keyframe.png";

// Sorts keys by the sort of value they take: 0 enum, 1 string, 2 number. A key change compares the
// kinds of both keys to decide whether the old value can stay.
int pg_kind(gui_property_t key)
{
	if (gui_is_property_ideally_enum(key))
		return 0;
	if (gui_is_property_ideally_string(key))
		return 1;
	return 2;
}

// The row's own key and every key the table lacks, ascending.
std::vector<gui_property_t> pg_key_choices(const gui_property_table& props, gui_property_t own)
{
	std::vector<gui_property_t> keys = props.compute_missing_properties();
	keys.push_back(own);
	// A menu edit comes back as a bare index, so reading and writing must build the same order.
	// With own key 5 and lacking keys 2 and 9 the list is 2, 5, 9 and the row's index is 1.
	std::sort(keys.begin(), keys.end());
	return keys;
}

// Adds the separator after every name and then drops the last one; an empty list gives an empty
// string.
template <class T, class Name>
std::string pg_join(const std::vector<T>& items, char sep, Name name)
{
	std::string out;
	for (const T& item : items)
	{
		out += name(item);
		out += sep;
	}
	if (!out.empty())
		out.pop_back();
	return out;
}

} // namespace

gui_property_value default_for_key(gui_property_t key)
{
	if (gui_is_property_ideally_enum(key))
	{
		const std::vector<gui_enum_t>& allowed = get_enums_for_property(key);
		// The fallback keeps front() from being called on an empty list.
		return allowed.empty() ? (gui_enum_t)11 : allowed.front();
	}
	if (gui_is_property_ideally_string(key))
		return std::string();
	return 0.0f;
}

// ---- the grid model ----

void property_content::get_nth_cell(int col, int row, pnl_cell_content& out) const
{
	out.reset();
	const int n = property_count();
	// With n = 5 stored properties, rows 0 to 4 are editable entries and 5 to 7 the computed ones;
	// any other row stays a blank cell.
	if (row < 0 || row >= n + 3)
		return;
	if (row < n)
	{
		const gui_property_table::entry& e = m_props->get_nth_property(row);
		if (col == 0)
		{
			out.type = 6;
			out.text = k_delete_image;
			out.editable = 1;
		}
		else if (col == 1)
		{
			const std::vector<gui_property_t> keys = pg_key_choices(*m_props, e.first);
			out.type = 4;
			out.editable = 1;
			out.text = pg_join(keys, out.delimiter, [](gui_property_t k) { return gui_property_name(k); });
			out.int_value = (int)(std::find(keys.begin(), keys.end(), e.first) - keys.begin());
		}
		else if (col == 2)
		{
			out.editable = 1;
			// The cell type follows the value actually stored, not the key's ideal kind, and
			// set_nth_cell() picks its branch by the same type numbers.
			if (const gui_enum_t* v = std::get_if<gui_enum_t>(&e.second))
			{
				const std::vector<gui_enum_t>& allowed = get_enums_for_property(e.first);
				out.type = 4;
				out.text = pg_join(allowed, out.delimiter, [](gui_enum_t k) { return gui_enum_name(k); });
				out.int_value = (int)(std::find(allowed.begin(), allowed.end(), *v) - allowed.begin());
			}
			else if (const float* f = std::get_if<float>(&e.second))
			{
				out.type = 3;
				out.float_value = *f;
				out.precision = 2;
			}
			else
			{
				out.type = 1;
				out.text = std::get<std::string>(e.second);
			}
		}
		return;
	}
	const int synth = row - n;
	if (col == 0)
	{
		if (synth == 2)
		{
			out.type = 6;
			out.text = k_delete_image;
			out.editable = 1;
		}
		return;
	}
	out.type = 1;
	if (col == 1)
	{
		out.text = k_synth_prop_names[synth];
		return;
	}
	if (col != 2 || !m_widget)
		return;
	// The minimum height is asked for the current width. Bounds (10,20 -> 110,70) give a width of
	// 100 and, in the last row, "100 x 50".
	int b[4];
	m_widget->get_bounds(b);
	char buf[128];
	if (synth == 0)
	{
		// Refreshes only what is stale; nothing is marked for repacking.
		int w = 0, h = 0;
		m_widget->get_minimum_width(w);
		m_widget->get_minimum_height(b[2] - b[0], h);
		snprintf(buf, sizeof buf, "%d x %d (actual width: %d)", w, h, b[2] - b[0]);
	}
	else if (synth == 1)
		snprintf(buf, sizeof buf, "(%d,%d -> %d,%d)", b[0], b[1], b[2], b[3]);
	else
		snprintf(buf, sizeof buf, "%d x %d", b[2] - b[0], b[3] - b[1]);
	out.text = buf;
}

void property_content::set_nth_cell(int col, int row, const pnl_cell_content& cell)
{
	const int n = property_count();
	// Handled before the range check below, which turns away the computed rows. The image in this
	// row calls debug_minima() and deletes nothing.
	if (row == n + 2 && col == 0)
	{
		if (m_widget)
			m_widget->debug_minima();
		return;
	}
	if (row < 0 || row >= n)
		return;
	const gui_property_t old_key = m_props->get_nth_property(row).first;
	if (col == 0)
		m_props->clear_property(old_key);
	else if (col == 1)
	{
		const std::vector<gui_property_t> keys = pg_key_choices(*m_props, old_key);
		if (cell.int_value < 0 || cell.int_value >= (int)keys.size())
			return;
		const gui_property_t new_key = keys[cell.int_value];
		if (new_key != old_key)
			m_props->set_nth_property_key(row, new_key);
		// Looked up by key, not by row, so it does not matter where the entry sits after the key
		// change.
		const std::optional<gui_property_value> moved = m_props->get_property(new_key);
		// The value survives when both keys are of one kind, so a number moves from one padding
		// key to another unchanged. A different kind, or an enum value the new key does not allow,
		// is replaced by the new key's default.
		bool reset = pg_kind(new_key) != pg_kind(old_key);
		if (!reset && pg_kind(new_key) == 0)
		{
			const std::vector<gui_enum_t>& allowed = get_enums_for_property(new_key);
			const gui_enum_t* v = moved ? std::get_if<gui_enum_t>(&*moved) : nullptr;
			reset = !v || std::find(allowed.begin(), allowed.end(), *v) == allowed.end();
		}
		if (reset)
			m_props->set_key(new_key, default_for_key(new_key));
	}
	else if (col == 2)
	{
		// Menu choices arrive as an index and are checked against the allowed list. Typed numbers
		// and text are stored as given and then also reported through notify_prop_edited().
		if (cell.type == 4)
		{
			const std::vector<gui_enum_t>& allowed = get_enums_for_property(old_key);
			if (cell.int_value >= 0 && cell.int_value < (int)allowed.size())
				m_props->set_nth_property_value(row, gui_property_value(allowed[cell.int_value]));
		}
		else if (cell.type == 3)
		{
			m_props->set_nth_property_value(row, gui_property_value(cell.float_value));
			m_props->notify_prop_edited();
		}
		else if (cell.type == 1)
		{
			m_props->set_nth_property_value(row, gui_property_value(cell.text));
			m_props->notify_prop_edited();
		}
	}
}

// ---- the pane ----

gui_widget_editor::gui_widget_editor(gui_widget* widget)
	: gui_layout_widget_controller("gui_widget_editor"), m_contents(widget, widget), m_widget(widget)
{
	v11_ui_builder b(this, false);
	b.START_packer("widget editor outer packer");
	b.pack_bottom();
	b.START_row(gui_rc_left, (gui_row_col_align_v_t)2, "btns");
	b.PROP_row_col_set_padding(0, 0, 0, 8, 8);
	b.ADD_icon_button("particle_editor/plus.png", cmd_add, false, true);
	b.ADD_tertiary_btn("{}", cmd_print, 15, 12);
	b.END_row();
	b.pack_fill();
	b.ADD_wc_placeholder(100);
	b.END_packer();
	b.finish();

	// The table keeps a pointer to m_contents and goes into placeholder 100, which the builder has
	// to create first.
	m_table = new scrolling_table("Hierarchy", &m_contents, false, false, (colr_enum)30, gui_table_drawing_policy(0));
	m_table->set_column_width(0, 30.0f, 0.0f);
	m_table->set_column_width(1, 150.0f, 1.0f);
	m_table->set_column_width(2, 120.0f, 1.0f);
	add_sub_widget_controller(100, m_table);
}

gui_widget_editor::~gui_widget_editor()
{
	// Detached under the same id before deletion. Members are destroyed after this body, so
	// m_contents outlives the table that points to it.
	if (m_table)
	{
		remove_sub_widget_controller(100, m_table);
		delete m_table;
		m_table = nullptr;
	}
}

void gui_widget_editor::btn_command_received(int id)
{
	if (id == cmd_add)
	{
		const std::vector<gui_property_t> missing = m_widget->compute_missing_properties();
		if (!missing.empty())
			m_widget->set_key(missing.front(), default_for_key(missing.front()));
	}
	else if (id == cmd_print)
	{
		// Flushed so that the code appears at once even when stdout is buffered.
		puts(m_widget->to_code().c_str());
		fflush(stdout);
	}
}

bool gui_widget_editor::is_cmnd_btn_enabled(int id)
{
	// The button stays enabled up to a size of 27; the command itself still copes with an empty
	// list by doing nothing.
	if (id == cmd_add)
		return m_widget->size() <= 27;
	return true;
}
