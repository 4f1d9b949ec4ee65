#pragma once
// The cell table's model side: the cell record exchanged between a model and the tables that show
// it, the abstract model with its subscriber lists, the model whose rows change from frame to frame
// and the developer tools' property model. Rows count from the bottom (row 0 is lowest on screen).
#include <cstdint>
#include <string>
#include <vector>

class pnl_table;
class pnl_table_header;
class gui_property_table;
class gui_widget;

typedef void (*pnl_filter_func)(const std::string& text, std::vector<std::string>& suggestions, void* ref);
typedef int (*pnl_completion_func)(std::string& text, void* ref);

// One cell: 0 empty, 1 text, 2 integer, 3 real, 4 choice, 5 text with suggestions, 6 image,
// 7 option button, 8 show/hide, 9 lock, 10 link. Disclosure: 0 none, 1/2 open (2 clickable),
// 3/4 closed (4 clickable), 5 a leaf keeping the triangle's space.
struct pnl_cell_content
{
	int32_t type = 0;
	int32_t selected = 0;
	int32_t disclosure = 0;
	int32_t indent_level = 0;
	std::string text;
	char delimiter = '-';
	std::string icon;
	int32_t int_value = 0;
	float float_value = 0.0f;
	std::string background;
	int32_t background_rows = 1;
	int32_t background_row = 0;
	pnl_filter_func filter_func = nullptr;
	pnl_completion_func completion_func = nullptr;
	void* filter_ref = nullptr;
	int32_t precision = 0;
	// The limits of a number cell; carried for its editors, the table does not clamp.
	float min_value = 0.0f;
	float max_value = 0.0f;
	// A gui_font_style for the text in place of the column's (or group's) font; -1: that font.
	int32_t font_style = -1;
	int32_t text_color = -1;
	int32_t editable = 0;
	// Non-zero: an editable, unselected cell shows its text without the text box behind it.
	int32_t frameless = 0;
	int32_t selectable = 0;
	int32_t draggable = 0;
	int32_t double_clickable = 0;
	std::string help_tip;

	// Back to the producer's starting state; the two values are left as they are.
	void reset();
	// The text when there is one, else the value of a number cell ("%f" / "%d"), else "".
	std::string to_string() const;
};

class pnl_table_content
{
public:
	pnl_table_content() = default;
	pnl_table_content(const pnl_table_content&) = delete;
	pnl_table_content& operator=(const pnl_table_content&) = delete;
	// Every subscribed widget forgets this model.
	virtual ~pnl_table_content();

	virtual int get_num_columns() const = 0;
	virtual int get_num_rows() const = 0;
	virtual void get_nth_cell(int col, int row, pnl_cell_content& out) const = 0;
	virtual void set_nth_cell(int col, int row, const pnl_cell_content& cell) = 0;
	// modifiers: 1 with shift down, else 0.
	virtual void select_cell(int col, int row, int modifiers) = 0;
	virtual void double_click_cell(int, int) {}
	virtual void disclose_cell(int col, int row) = 0;
	virtual std::string get_nth_header(int col) const = 0;
	// 0 left, 1 centred, 2 right.
	virtual int get_nth_header_h_alignment(int) const { return 0; }
	virtual bool can_drag_to(int row) const = 0;
	virtual void do_drag_to(int row) = 0;
	// Non-zero when the model started a drag of its own; cell_bounds is the cell in window units.
	virtual int external_drag(int col, int row, float x, float y, float* cell_bounds, int button) = 0;
	virtual bool is_sortable() const { return false; }
	virtual bool can_sort_by_column(int) const { return is_sortable(); }
	virtual void sort_by_column(int, bool) {}
	virtual int get_sort_column() const { return -1; }
	virtual bool sort_order_is_descending() const { return true; }
	virtual bool default_to_descending_sort_order() const { return true; }

	void subscribe(pnl_table* table);
	void subscribe(pnl_table_header* header);
	// The first entry for the widget; nothing when it is not listed.
	void unsubscribe(pnl_table* table);
	void unsubscribe(pnl_table_header* header);
	// After the row or column count changed: every table and header lays itself out again.
	void notify_row_col_count_changed();
	void reveal_cell(int row, int col) const;
	void reveal_cells(int row1, int col1, int row2, int col2) const;
	void reveal_row(int row) const;
	void reveal_column(int col) const;

	const std::vector<pnl_table*>& get_tables() const { return m_tables; }
	const std::vector<pnl_table_header*>& get_headers() const { return m_headers; }

private:
	std::vector<pnl_table*> m_tables;
	std::vector<pnl_table_header*> m_headers;
};

// A model whose rows or selection change while it is shown.
class dynamic_table_content : public pnl_table_content
{
public:
	enum : uint16_t
	{
		rows_changed = 0x1,
		selection_changed = 0x100,
	};
	// Once per frame: bit 0 the row or column count changed since the last call, bit 8 the
	// selection changed.
	virtual uint16_t update_per_frame() = 0;
	// A negative row or column: no selection.
	virtual void get_row_col_of_selection(int& row, int& col) const = 0;

	int get_selected_row() const;
	// Every table of this model scrolls the selected cell into view.
	void reveal_selection();
};

// The developer tools' property grid over one widget's property table: a key column, a value
// column and a spare one, three rows beyond the properties for new entries. The cells are the
// tools' business.
class property_content : public dynamic_table_content
{
public:
	// The widget (not owned) is measured for the three rows after the properties.
	explicit property_content(gui_property_table* props, gui_widget* widget = nullptr)
		: m_props(props), m_widget(widget)
	{
	}

	int get_num_columns() const override { return 3; }
	int get_num_rows() const override;
	// Both with the developer tools (gui_dev_property_grid.cpp).
	void get_nth_cell(int col, int row, pnl_cell_content& out) const override;
	void set_nth_cell(int col, int row, const pnl_cell_content& cell) override;
	void select_cell(int, int row, int) override { m_selected_row = row; }
	void disclose_cell(int, int) override {}
	std::string get_nth_header(int col) const override { return col == 1 ? "Value" : "Key"; }
	bool can_drag_to(int) const override { return false; }
	void do_drag_to(int) override {}
	int external_drag(int, int, float, float, float*, int) override { return 0; }
	uint16_t update_per_frame() override;
	void get_row_col_of_selection(int& row, int& col) const override
	{
		row = m_selected_row;
		col = 0;
	}

private:
	int property_count() const;

	int32_t m_selected_row = -1;
	gui_property_table* m_props;
	gui_widget* m_widget;
	int32_t m_last_count = -1;
};
