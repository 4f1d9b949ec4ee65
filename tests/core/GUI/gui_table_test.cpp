// The cell table on the recording device with the GUI fonts and the built art: the cell record
// and the model's subscriber lists, column and row geometry, presses, popups, keys, editing and
// row drags against a fake model, the drawing policy's cells and popups, the header's sorting,
// and the dynamic and scrolling tables' per-frame reveal.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/GUI/gui_builder.h"
#include "core/GUI/gui_click_speed.h"
#include "core/GUI/gui_event_dispatcher.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_images.h"
#include "core/GUI/gui_packer.h"
#include "core/GUI/gui_popup.h"
#include "core/GUI/gui_property_table.h"
#include "core/GUI/gui_scroller.h"
#include "core/GUI/gui_table.h"
#include "core/GUI/gui_table_dynamic.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/colr.h"
#include "core/TEX/TEX_obj.h"
#include "core/types/ytim_state.h"
#include "kit/draw_log.h"
#include "kit/drawn_vertices.h"
#include "kit/gui_recorded.h"

namespace {

// Flag that key() adds to every key it sends. The tests combine it with 1 for shift and with 4 for
// the clipboard keys.
constexpr int tbl_down = 8;

// A grid of cells the test fills; every call the table makes is logged.
class tbl_model : public dynamic_table_content
{
public:
	// The store is sized once, row by row. Lowering rows later just narrows what the model
	// answers, but changing cols also changes which element at() and get_nth_cell find, since both
	// index with the current cols.
	tbl_model(int c, int r) : cols(c), rows(r), cells((size_t)(c * r)) {}

	int cols, rows;
	std::vector<pnl_cell_content> cells;
	std::vector<std::string> log;
	bool sortable = false, descending = true, default_descending = true, allow_drop = true;
	int sort_col = -1;
	// Bits the next update_per_frame reports; the tests use 0x100 for a changed selection and
	// 0x101 for that together with changed rows.
	uint16_t bits = 0;
	int sel_row = -1, sel_col = -1;

	pnl_cell_content& at(int col, int row) { return cells[(size_t)(row * cols + col)]; }
	// Every cell a plain text cell with its name, e.g. "c1r0".
	void fill_text(int editable, int selectable = 0)
	{
		// Sets type, text and the two flags and leaves every other field of the cell alone, so an
		// indent or a disclosure set earlier survives.
		for (int r = 0; r < rows; ++r)
			for (int c = 0; c < cols; ++c)
			{
				pnl_cell_content& x = at(c, r);
				x.type = 1;
				x.text = "c" + std::to_string(c) + "r" + std::to_string(r);
				x.editable = editable;
				x.selectable = selectable;
			}
	}

	int get_num_columns() const override { return cols; }
	int get_num_rows() const override { return rows; }
	void get_nth_cell(int col, int row, pnl_cell_content& out) const override
	{
		// A cell outside the grid leaves out untouched: the caller sees what it put there, such as
		// a reset record of type 0.
		if (col >= 0 && col < cols && row >= 0 && row < rows)
			out = cells[(size_t)(row * cols + col)];
	}
	void set_nth_cell(int col, int row, const pnl_cell_content& cell) override
	{
		// The line reads set, column, row, text form, int value, so picking item 1 of a-b-c in
		// column 0, row 1 gives "set 0 1 a-b-c 1". An empty text form leaves two blanks in a row.
		log.push_back("set " + std::to_string(col) + " " + std::to_string(row) + " " + cell.to_string() + " " +
					  std::to_string(cell.int_value));
		// Stored as well as logged, so the table reads the new value back at its next fetch.
		at(col, row) = cell;
	}
	void select_cell(int col, int row, int m) override
	{
		log.push_back("select " + std::to_string(col) + " " + std::to_string(row) + " " + std::to_string(m));
	}
	void double_click_cell(int col, int row) override
	{
		log.push_back("double " + std::to_string(col) + " " + std::to_string(row));
	}
	void disclose_cell(int col, int row) override
	{
		log.push_back("disclose " + std::to_string(col) + " " + std::to_string(row));
	}
	std::string get_nth_header(int col) const override { return "H" + std::to_string(col); }
	bool can_drag_to(int) const override { return allow_drop; }
	void do_drag_to(int row) override { log.push_back("drop " + std::to_string(row)); }
	// A result of 1 says the model deals with the drag; 0 leaves it to the table, which then
	// offers itself as the payload.
	int external_drag(int, int, float, float, float*, int) override { return 1; }
	bool is_sortable() const override { return sortable; }
	void sort_by_column(int col, bool desc) override
	{
		log.push_back("sort " + std::to_string(col) + (desc ? " desc" : " asc"));
	}
	int get_sort_column() const override { return sort_col; }
	bool sort_order_is_descending() const override { return descending; }
	bool default_to_descending_sort_order() const override { return default_descending; }
	uint16_t update_per_frame() override
	{
		// The bits are handed out once and cleared, so a change is seen in a single frame.
		const uint16_t b = bits;
		bits = 0;
		return b;
	}
	void get_row_col_of_selection(int& row, int& col) const override
	{
		row = sel_row;
		col = sel_col;
	}
};

// An editable choice cell listing the text's items.
void tbl_choice(pnl_cell_content& c, const char* items)
{
	// Type 4 keeps all its choices in text, split at the delimiter '-', and the index of the
	// chosen one in int_value.
	c.type = 4;
	c.text = items;
	c.editable = 1;
}

// A table whose clipboard the test holds; a write may be refused.
class tbl_table : public pnl_table
{
public:
	using pnl_table::pnl_table;
	std::string clip;
	bool have_clip = false, put_works = true;

protected:
	bool clipboard_put(const std::string& t) override
	{
		// A refusal leaves clip as it was, so a test can tell a failed write from one that stored
		// an empty string.
		if (!put_works)
			return false;
		clip = t;
		have_clip = true;
		return true;
	}
	bool clipboard_get(std::string& out) override
	{
		if (have_clip)
			out = clip;
		return have_clip;
	}
};

// The recording device, a settable frame clock and a root widget that is the command root.
class GuiTable : public skv_test::gui_recorded<>
{
protected:
	ytim_state clock;
	gui_widget* root = nullptr;

	void SetUp() override
	{
		// The recording device has to exist before any widget is made, and the clock before any
		// table asks the time; the root becomes the command root so that tables below it can take
		// the keyboard focus.
		gui_recorded::SetUp();
		ytim_set_clock(&clock);
		root = new gui_widget(nullptr, 0);
		root->set_bounds(0, 0, 600, 400);
		gui_commander::set_root(root);
	}
	void TearDown() override
	{
		// The focus chain lets go of root before root is deleted, and the deletion takes the
		// tables a test left under it. Models on a test's stack are gone by then; their destructor
		// has already detached those tables.
		gui_commander::set_root(nullptr);
		delete root;
		ytim_set_clock(nullptr);
		gui_recorded::TearDown();
	}

	// A style-0 table of the model at (0, 0)-(w, h), laid out.
	tbl_table* make(tbl_model& m, int w = 300, int h = 100)
	{
		// Owned by root. The fixed row height of 20 replaces the one fitted to the font, so the
		// tests can count in round numbers, and it has to be set before the repack that uses it.
		auto* t = new tbl_table(&m, gui_table_drawing_policy(0), root);
		t->get_draw_policy().row_height = 20;
		t->set_bounds(0, 0, w, h);
		t->repack();
		return t;
	}
	static void key(pnl_table* t, int ch, int vk = 0, int flags = 0) { t->handle_keyboard_input(ch, vk, flags | tbl_down); }
	// The middle of popup line i (0 at the bottom).
	static float popup_line_y(pnl_table* t, int i)
	{
		const float h = t->get_draw_policy().get_popup_row_height();
		return t->get_popup_rect()[1] + 4.0f + ((float)i + 0.5f) * h;
	}
	// Draws the widget over (0, 0)-(width, height) and flushes the draw context.
	void tbl_draw(gui_widget* w, int width, int height)
	{
		const int b[4] = {0, 0, width, height};
		w->draw(&dc, b, b);
		// Stopping and restarting the context hands the batched drawing to the command buffer;
		// without it the log and the records could still miss it.
		dc.stop_using_ctx();
		dc.start_using_ctx();
	}
	static void tbl_layout(gui_widget* w)
	{
		// A parent is laid out before its children because its repack gives them their bounds. The
		// bits are cleared on the way, so a bit found set afterwards comes from a later change.
		w->reval_repack(gui_repack_all);
		w->repack();
		for (int i = 0; i < w->count_children(); ++i)
			tbl_layout(w->get_nth_child(i));
	}
};

// ---- the model ----

TEST_F(GuiTable, CellRecordResetAndText)
{
	pnl_cell_content c;
	c.type = 4;
	c.delimiter = '/';
	c.background_rows = 7;
	c.text_color = 3;
	c.text = "x";
	c.int_value = 9;
	c.reset();
	EXPECT_EQ(c.delimiter, '-');
	EXPECT_EQ(c.background_rows, 1);
	EXPECT_EQ(c.text_color, -1);
	EXPECT_EQ(c.type, 0);
	EXPECT_TRUE(c.text.empty());
	EXPECT_EQ(c.int_value, 9) << "the values are not part of the reset";

	tbl_model m(1, 1);
	pnl_table* t = make(m);
	// to_string prefers the text and falls back to the number, with six decimals for a float.
	// format_content is what the cell shows and goes by the type: 1.5 with precision 2 shows 1.50,
	// an int ignores the text, and choice 3 of a-b--c is c because the empty piece counts as
	// choice 2. An index past the list shows nothing.
	const struct
	{
		int type;
		std::string text;
		int iv;
		float fv;
		int precision;
		std::string to_string, shown;
	} cases[] = {
		{3, "", 0, 1.5f, 2, "1.500000", "1.50"},
		{2, "", 42, 0, 0, "42", "42"},
		{2, "text wins", 42, 0, 0, "text wins", "42"},
		{4, "a-b--c", 1, 0, 0, "a-b--c", "b"},
		{4, "a-b--c", 2, 0, 0, "a-b--c", ""},
		{4, "a-b--c", 3, 0, 0, "a-b--c", "c"},
		{4, "a-b--c", 4, 0, 0, "a-b--c", ""},
		{7, "", 1, 0, 0, "", ""},
	};
	for (const auto& k : cases)
	{
		SCOPED_TRACE(k.type * 100 + k.iv);
		pnl_cell_content x;
		x.reset();
		x.type = k.type;
		x.text = k.text;
		x.int_value = k.iv;
		x.float_value = k.fv;
		x.precision = k.precision;
		EXPECT_EQ(x.to_string(), k.to_string);
		EXPECT_EQ(t->format_content(x), k.shown);
	}
}

TEST_F(GuiTable, ChoiceListKeepsEmptyPieces)
{
	tbl_model m(1, 1);
	tbl_choice(m.at(0, 0), "a-b--c");
	pnl_table* t = make(m);
	// Rows keep to the top of the table: in a height of 100 the single row of 20 sits at 80 to
	// 100, so y 90 hits it.
	ASSERT_EQ(t->click_down(50, 90, 0, 1), gui_ate_it);
	ASSERT_TRUE(t->is_popup_open());
	EXPECT_EQ(t->get_popup_items(), (std::vector<std::string>{"a", "b", "", "c"}));
	EXPECT_EQ(gui_get_popup_focus(), t);
}

TEST_F(GuiTable, DestroyedModelLeavesItsWidgetsInert)
{
	// On the heap so that it can be deleted while the table and header still subscribe to it and
	// an edit is running.
	auto* m = new tbl_model(2, 2);
	m->fill_text(1);
	tbl_table* t = make(*m);
	auto* h = new pnl_table_header(m, root, t);
	h->set_bounds(0, 100, 300, 117);
	ASSERT_EQ(m->get_tables().size(), 1u);
	ASSERT_EQ(m->get_headers().size(), 1u);
	t->edit_text_at(0, 0);
	ASSERT_TRUE(t->is_editing());
	delete m;
	EXPECT_EQ(t->get_model(), nullptr);
	EXPECT_EQ(h->get_model(), nullptr);
	EXPECT_FALSE(t->is_editing());
	// The edit is dropped with its keyboard focus: keys reach the window's bindings again.
	EXPECT_FALSE(t->has_focus());
	// A false answer means no widget took the key: the table is out of the focus chain, not just
	// idle.
	EXPECT_FALSE(gui_commander::dispatch_keyboard_input('x', 'X', tbl_down));
	// Nothing reaches the dead model: presses, keys, tips, drags, drawing, text.
	EXPECT_EQ(t->click_down(50, 90, 0, 1), gui_pass_it_up);
	t->click_up(50, 90, 0);
	key(t, 'x', 'X');
	key(t, 13);
	std::string tip;
	EXPECT_EQ(t->get_help_tip(50, 90, &tip), gui_pass_it_up);
	EXPECT_EQ(t->drag_drop(50, 50, t), 0);
	EXPECT_EQ(h->click_down(50, 108, 0, 1), gui_pass_it_up);
	int b[4] = {0, 0, 300, 100};
	t->draw(&dc, b, b);
	h->draw(&dc, b, b);
	EXPECT_EQ(t->get_text(), "");
	EXPECT_EQ(h->get_text(), "");
	mouse_cursor_type cursor = mc_default;
	EXPECT_EQ(t->cursor_adjust(50, 90, &cursor), gui_pass_it_up);
	EXPECT_TRUE(t->get_synthetic_click_items().empty());
	t->edit_text_at(0, 0);
	EXPECT_FALSE(t->is_editing());
	int mw = 0;
	h->minimum_width(mw);
	EXPECT_EQ(mw, 0);
	// A widget that dies first leaves the model's lists.
	tbl_model m2(1, 1);
	{
		// The scope destroys the headers and the table while m2 lives on; each has to take itself
		// off the list it is on, and with two headers one leaving must not disturb the other.
		pnl_table t2(&m2, gui_table_drawing_policy(0), nullptr);
		pnl_table_header h2(&m2, nullptr, &t2);
		pnl_table_header h3(&m2, nullptr, &t2);
		EXPECT_EQ(m2.get_headers().size(), 2u);
	}
	EXPECT_TRUE(m2.get_tables().empty());
	EXPECT_TRUE(m2.get_headers().empty());
}

TEST_F(GuiTable, CountChangesReachEverySubscribedWidget)
{
	tbl_model m(2, 2), other(2, 2);
	tbl_table* t = make(m);
	auto* h = new pnl_table_header(&m, root, t);
	h->set_bounds(0, 100, 300, 117);
	tbl_table* bystander = make(other);
	// Clears the repack bits everywhere, so the ones found below come from the notification alone.
	tbl_layout(root);
	int height = 0;
	t->get_minimum_height(300, height);
	ASSERT_EQ(height, 40);
	for (gui_widget* w : {(gui_widget*)t, (gui_widget*)h, (gui_widget*)bystander})
		ASSERT_EQ(w->get_repack_bits(), 0);

	m.rows = 5;
	m.notify_row_col_count_changed();
	EXPECT_EQ(t->get_repack_bits(), gui_repack_min_width | gui_repack_min_height);
	EXPECT_EQ(h->get_repack_bits(), gui_repack_min_width | gui_repack_min_height);
	EXPECT_EQ(bystander->get_repack_bits(), 0) << "another model's table";
	t->get_minimum_height(300, height);
	EXPECT_EQ(height, 100) << "the cached height was dropped";
}

TEST_F(GuiTable, PropertyModelAnswers)
{
	gui_property_table props;
	props.set_property_float(gui_padding_left, 3);
	props.set_property_float(gui_padding_right, 4);
	property_content pc(&props);
	EXPECT_EQ(pc.get_num_columns(), 3);
	// Two properties give 5 rows and a third makes it 6, so each property is worth one row on top
	// of three others.
	EXPECT_EQ(pc.get_num_rows(), 5);
	EXPECT_EQ(pc.get_nth_header(0), "Key");
	EXPECT_EQ(pc.get_nth_header(1), "Value");
	EXPECT_EQ(pc.get_nth_header(2), "Key");
	EXPECT_FALSE(pc.is_sortable());
	EXPECT_EQ(pc.get_sort_column(), -1);
	EXPECT_EQ(pc.update_per_frame(), 1) << "the count differs from the one seen last";
	EXPECT_EQ(pc.update_per_frame(), 0);
	props.set_property_float(gui_padding_top, 1);
	EXPECT_EQ(pc.update_per_frame(), 1);
	pc.select_cell(2, 4, 0);
	// The start values differ from the answer, so the test sees both being written: the row is
	// kept, while the selected column, 2, comes back as 0.
	int row = 0, col = 9;
	pc.get_row_col_of_selection(row, col);
	EXPECT_EQ(row, 4);
	EXPECT_EQ(col, 0);
	EXPECT_EQ(pc.get_selected_row(), 4);
	// No drags, no groups; the base's sorting answers.
	EXPECT_FALSE(pc.can_drag_to(1));
	pc.do_drag_to(1);
	pc.disclose_cell(0, 1);
	float cell[4] = {};
	EXPECT_EQ(pc.external_drag(0, 1, 0, 0, cell, 0), 0);
	pc.double_click_cell(0, 1);
	pc.sort_by_column(0, false);
	EXPECT_TRUE(pc.sort_order_is_descending());
	EXPECT_TRUE(pc.default_to_descending_sort_order());
	EXPECT_EQ(pc.get_num_rows(), 6) << "nothing above changed the properties";
}

// ---- geometry ----

TEST_F(GuiTable, ColumnLayout)
{
	// Columns without a width of their own repeat the last one set, and the free width is shared
	// by weight. In the second case the widths are 100, 50, 50, 50; the missing 150 goes to the
	// three columns of weight 1, 50 each, so the edges are 100 apart.
	const struct
	{
		int cols;
		std::vector<float> widths, weights;
		int width;
		std::vector<float> edges;
	} cases[] = {
		{3, {}, {}, 300, {100, 200, 300}},
		{4, {100, 50}, {0, 1}, 400, {100, 200, 300, 400}},
		{2, {100, 50}, {0, 1}, 100, {100, 150}},  // no free width: clamped at 0
		{1, {100}, {1}, 250, {250}},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.cols * 1000 + c.width);
		tbl_model m(c.cols, 2);
		tbl_table* t = make(m, c.width);
		for (size_t i = 0; i < c.widths.size(); ++i)
			t->set_column_width((int)i, c.widths[i], c.weights[i]);
		t->repack();
		EXPECT_EQ(t->get_column_edges(), c.edges);
		delete t;
	}
	tbl_model m(3, 2);
	tbl_table* t = make(m);
	EXPECT_EQ(t->find_column(100), 1) << "an edge belongs to the column right of it";
	EXPECT_EQ(t->find_column(99.5f), 0);
	EXPECT_EQ(t->find_column(450), 3) << "past the edges the last width is extrapolated, limited to the count";
	// Edges end at 300 and the last width is 100, so column 4 ends two widths further.
	EXPECT_EQ(t->get_column_right(4), 500);
	int mw = 0;
	t->minimum_width(mw);
	EXPECT_EQ(mw, 0);
	// The fraction is dropped, 80.7 to 80, and columns 1 and 2 repeat the set width: 240 in all.
	t->set_column_width(0, 80.7f, 0);
	t->minimum_width(mw);
	EXPECT_EQ(mw, 80 + 2 * 80);
}

TEST_F(GuiTable, ColumnsBeforeLayoutAndOfNoWidth)
{
	tbl_model m(3, 2);
	auto* t = new pnl_table(&m, gui_table_drawing_policy(0), root);
	t->set_bounds(0, 0, 300, 100);
	// No repack has run and no width was set.
	for (int c = 0; c < 4; ++c)
		EXPECT_EQ(t->get_column_right(c), c * 10.0f);
	EXPECT_EQ(t->find_column(150), 1) << "the columns are laid out first";
	EXPECT_EQ(t->get_column_edges().size(), 3u);

	tbl_model m2(2, 1);
	auto* z = new pnl_table(&m2, gui_table_drawing_policy(0), root);
	z->set_bounds(0, 0, 100, 20);
	// The second column adds nothing, so both edges are 100 and there is no last width to
	// extrapolate x 150 by.
	z->set_column_width(0, 100, 0);
	z->set_column_width(1, 0, 0);
	z->repack();
	ASSERT_EQ(z->get_column_edges(), (std::vector<float>{100, 100}));
	EXPECT_EQ(z->find_column(150), 1) << "a last column of no width answers itself";
}

TEST_F(GuiTable, RowsKeepToTheTop)
{
	tbl_model m(1, 2);
	tbl_table* t = make(m, 300, 100);
	// Two rows of 20 in a height of 100 leave 60 below them, so row 0 spans 60 to 80 and row 1 80
	// to 100.
	EXPECT_EQ(t->get_bottom_gap(), 60);
	float r[4];
	t->get_cell_bounds(0, 0, r);
	EXPECT_EQ(r[1], 60);
	EXPECT_EQ(r[3], 80);
	t->get_cell_bounds(1, 0, r);
	EXPECT_EQ(r[1], 80);
	EXPECT_EQ(r[3], 100);
	EXPECT_EQ(t->find_row(65), 0);
	EXPECT_EQ(t->find_row(85), 1);
	// find_row clamps to row 0 in the gap; callers that must not hit a row there have to check the
	// gap themselves, as the tip does below.
	EXPECT_EQ(t->find_row(10), 0);
	int mh = 0;
	t->minimum_height(0, mh);
	EXPECT_EQ(mh, 40);
	// A tip asked for in the space below the rows is passed on: row 0 does not answer for it.
	m.at(0, 0).help_tip = "tip";
	std::string tip;
	EXPECT_EQ(t->get_help_tip(50, 70, &tip), gui_ate_it);
	EXPECT_EQ(t->get_help_tip(50, 30, &tip), gui_pass_it_up);
	// Separators shift every cell 8 to the right without narrowing it: 0 to 300 becomes 8 to 308.
	t->get_draw_policy().separators = true;
	t->get_cell_bounds(0, 0, r);
	EXPECT_EQ(r[0], 8);
	EXPECT_EQ(r[2], 308);
}

TEST_F(GuiTable, PressLeftOfAnIndentedCell)
{
	tbl_model m(2, 1);
	m.fill_text(0, 1);
	// Three levels of 10 move the cell from 100 to 130, and x 115 lies between the column edge and
	// the drawn cell.
	m.at(1, 0).indent_level = 3; // column 1 drawn from 130
	tbl_table* t = make(m, 200, 20);
	int row = -1, col = -1;
	float b[4];
	pnl_cell_content c;
	// Column 0 is not indented: the gap 100..130 belongs to nobody.
	EXPECT_FALSE(t->get_hovered_cell(115, 10, row, col, b, &c));
	EXPECT_EQ(t->click_down(115, 10, 0, 1), gui_pass_it_up);
	EXPECT_TRUE(m.log.empty());
	// An indented neighbour spills into that space and owns it.
	m.at(0, 0).indent_level = 2; // 20..120
	EXPECT_TRUE(t->get_hovered_cell(115, 10, row, col, b, &c));
	EXPECT_EQ(col, 0);
	EXPECT_EQ(b[0], 20);
	EXPECT_EQ(t->click_down(115, 10, 0, 1), gui_ate_it);
	EXPECT_EQ(m.log, (std::vector<std::string>{"select 0 0 0"}));
	EXPECT_TRUE(t->get_hovered_cell(140, 10, row, col, b, &c));
	EXPECT_EQ(col, 1);
}

// ---- interaction ----

TEST_F(GuiTable, ChoicePopupPicksOnlyAfterADragTime)
{
	// The release that belongs to the opening press picks just when that press is older than the
	// drag time of 0.4: after 0.3 the popup stays open for a second press, after 0.5 the item
	// under the pointer is taken.
	const struct
	{
		double wait;
		bool picks;
	} cases[] = {{0.3, false}, {0.5, true}};
	for (const auto& k : cases)
	{
		SCOPED_TRACE(k.wait);
		tbl_model m(1, 2);
		tbl_choice(m.at(0, 1), "a-b-c");
		tbl_table* t = make(m);
		clock.real_time = 10.0;
		ASSERT_EQ(t->click_down(50, 90, 0, 1), gui_ate_it);
		ASSERT_TRUE(t->is_popup_open());
		clock.real_time = 10.0 + k.wait;
		t->click_up(60, popup_line_y(t, 1), 0);
		if (k.picks)
		{
			EXPECT_EQ(m.log, (std::vector<std::string>{"set 0 1 a-b-c 1"}));
			EXPECT_FALSE(t->is_popup_open());
			EXPECT_EQ(gui_get_popup_focus(), nullptr);
		}
		else
		{
			EXPECT_TRUE(m.log.empty());
			EXPECT_TRUE(t->is_popup_open());
			// A later press and release inside the popup picks at once.
			ASSERT_EQ(t->click_down(60, popup_line_y(t, 2), 0, 1), gui_ate_it);
			t->click_up(60, popup_line_y(t, 2), 0);
			EXPECT_EQ(m.log, (std::vector<std::string>{"set 0 1 a-b-c 2"}));
		}
		delete t;
	}
	EXPECT_FLOAT_EQ(gui_click_speed_to_consider_a_drag, 0.4f);
}

TEST_F(GuiTable, TabWalksTheEditableTextCells)
{
	tbl_model m(3, 2);
	m.fill_text(1);
	m.at(1, 1).type = 7; // not a text cell: skipped
	tbl_table* t = make(m);
	t->edit_text_at(2, 0);
	ASSERT_TRUE(t->is_editing());
	EXPECT_TRUE(t->has_focus());
	// The walk goes right along a row and then down; rows count upwards from the bottom, so after
	// the last cell of row 0 it starts again at column 0 of row 1, the top one.
	key(t, 9, 9);
	EXPECT_EQ(t->get_edit_col(), 0);
	EXPECT_EQ(t->get_edit_row(), 1) << "past row 0 the walk goes to the top row";
	EXPECT_EQ(m.log.front(), "set 2 0 c2r0 0") << "the edit was committed first";
	// Flag 1 walks backwards: from column 0 of the top row back to the last cell of row 0.
	key(t, 9, 9, 1);
	EXPECT_EQ(t->get_edit_col(), 2);
	EXPECT_EQ(t->get_edit_row(), 0);
	key(t, 9, 9);
	key(t, 9, 9);
	EXPECT_EQ(t->get_edit_col(), 2) << "column 1 of the top row is skipped";
	EXPECT_EQ(t->get_edit_row(), 1);
	EXPECT_TRUE(t->has_focus());
}

TEST_F(GuiTable, TabOverAModelThatLostItsRowsOnlyCommits)
{
	// The rows go before the Tab, while the edit is handed back, or the model itself goes then;
	// the walk must fetch no cell after the hand-back.
	enum when_t { before_tab, by_the_commit, gone_by_the_commit };
	struct vanishing : tbl_model
	{
		// The trail lives outside the model because one case deletes the model during the commit
		// and the test still reads the trail afterwards.
		vanishing(when_t w, std::vector<std::string>& t) : tbl_model(3, 2), when(w), trail(t) {}
		void get_nth_cell(int col, int row, pnl_cell_content& out) const override
		{
			if (handed_back)
				trail.push_back("get " + std::to_string(col) + " " + std::to_string(row));
			tbl_model::get_nth_cell(col, row, out);
		}
		void set_nth_cell(int col, int row, const pnl_cell_content&) override
		{
			trail.push_back("set " + std::to_string(col) + " " + std::to_string(row));
			// Set before the branches: after delete this no member may be touched, and the flag is
			// what makes later fetches show up in the trail.
			handed_back = true;
			if (when == by_the_commit)
				rows = 0;
			else if (when == gone_by_the_commit)
				delete this;
		}
		when_t when;
		std::vector<std::string>& trail;
		bool handed_back = false;
	};
	for (when_t when : {before_tab, by_the_commit, gone_by_the_commit})
	{
		SCOPED_TRACE(when);
		std::vector<std::string> trail;
		auto* m = new vanishing(when, trail);
		m->fill_text(1);
		tbl_table* t = make(*m);
		t->edit_text_at(2, 0);
		ASSERT_TRUE(t->has_focus());
		if (when == before_tab)
		{
			m->rows = 0;
			// Told of the empty grid, the table still hands its open edit back at the Tab, so the
			// trail is the same in all three cases.
			t->notify_row_col_count_changed();
		}
		key(t, 9, 9);
		EXPECT_EQ(trail, std::vector<std::string>{"set 2 0"});
		EXPECT_FALSE(t->is_editing());
		EXPECT_FALSE(t->has_focus());
		// The table goes before the model it points to; in the third case the model has already
		// destroyed itself and must not be deleted twice.
		delete t;
		if (when != gone_by_the_commit)
			delete m;
	}
}

TEST_F(GuiTable, TabOverAModelThatKeptSomeCellsAsksOnlyForThose)
{
	// A 3 x 3 model shrinks while the edit is handed back, leaving text cells only where the case
	// says; the walk goes on over the cells it still has, in its order from the edited cell, and
	// asks for each at most once.
	struct shrinking : tbl_model
	{
		shrinking(int c, int r, std::vector<std::string> text, std::vector<std::string>& t)
			: tbl_model(3, 3), new_cols(c), new_rows(r), text_cells(std::move(text)), trail(t)
		{
		}
		void get_nth_cell(int col, int row, pnl_cell_content& out) const override
		{
			if (handed_back)
				trail.push_back(std::to_string(col) + " " + std::to_string(row));
			tbl_model::get_nth_cell(col, row, out);
		}
		void set_nth_cell(int, int, const pnl_cell_content&) override
		{
			// From here fetches are recorded. The new counts come before the loop because at()
			// indexes with cols. The committed text is dropped; what matters is that each
			// remaining cell becomes 1, a text cell, or 7, which the walk skips.
			handed_back = true;
			cols = new_cols;
			rows = new_rows;
			for (int r = 0; r < rows; ++r)
				for (int c = 0; c < cols; ++c)
					at(c, r).type = std::count(text_cells.begin(), text_cells.end(),
										std::to_string(c) + " " + std::to_string(r)) ? 1 : 7;
		}
		int new_cols, new_rows;
		std::vector<std::string> text_cells;
		std::vector<std::string>& trail;
		bool handed_back = false;
	};
	const std::vector<std::string> row0 = {"0 0", "1 0", "2 0"};
	const struct
	{
		// The first case edits (2, 2), the end of the top row. Going on, (0, 1) would be next, but
		// just row 0 is left, so the walk reaches (0, 0). The third case goes backwards: the rest
		// of the top row is gone, and the walk wraps to the last cell of row 0, (2, 0).
		int cols, rows;  // left after the hand-back
		int col, row;    // the edited cell
		int flags;       // 1: shift, backwards
		std::vector<std::string> text, asked;
		int edit_col, edit_row;  // -1: none found
	} cases[] = {
		{3, 1, 2, 2, 0, row0, {"0 0"}, 0, 0},
		{3, 2, 1, 2, 0, {"0 1"}, {"0 1"}, 0, 1},
		{3, 1, 2, 2, 1, row0, {"2 0"}, 2, 0},
		{1, 3, 2, 1, 1, {"0 1"}, {"0 1"}, 0, 1},
		{2, 3, 2, 1, 0, {"0 0"}, {"0 0"}, 0, 0},
		// The first cell the walk reaches is not asked again before the others: each takes its turn.
		{3, 1, 2, 2, 0, {"2 0"}, row0, 2, 0},
		{3, 1, 2, 2, 0, {}, row0, -1, -1},
		{3, 1, 2, 2, 1, {}, {"2 0", "1 0", "0 0"}, -1, -1},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.cols << "x" << c.rows << " from " << c.col << "," << c.row
										<< (c.flags ? " backwards" : ""));
		std::vector<std::string> trail;
		shrinking m(c.cols, c.rows, c.text, trail);
		m.fill_text(1);
		tbl_table* t = make(m);
		t->edit_text_at(c.col, c.row);
		ASSERT_TRUE(t->has_focus());
		key(t, 9, 9, c.flags);
		EXPECT_EQ(trail, c.asked);
		EXPECT_EQ(t->is_editing(), c.edit_col >= 0);
		if (c.edit_col >= 0)
		{
			EXPECT_EQ(t->get_edit_col(), c.edit_col);
			EXPECT_EQ(t->get_edit_row(), c.edit_row);
		}
		delete t;
	}
}

TEST_F(GuiTable, EditingKeysCommitOrDrop)
{
	// Return and two key codes without a character end the edit and hand it back, Escape drops it.
	const struct
	{
		int ch, vk;
		bool commits;
	} cases[] = {{13, 0, true}, {0, 187, true}, {0, 188, true}, {27, 0, false}};
	for (const auto& k : cases)
	{
		SCOPED_TRACE(k.ch * 1000 + k.vk);
		tbl_model m(1, 1);
		m.fill_text(1);
		tbl_table* t = make(m);
		t->edit_text_at(0, 0);
		// A new edit has its whole text selected, so the typed z replaces c0r0 instead of joining
		// it.
		key(t, 'z', 'Z');
		EXPECT_EQ(t->get_edit_text(), "z");
		key(t, k.ch, k.vk);
		EXPECT_FALSE(t->is_editing());
		EXPECT_FALSE(t->has_focus());
		EXPECT_EQ(m.log, k.commits ? std::vector<std::string>{"set 0 0 z 0"} : std::vector<std::string>{});
		delete t;
	}
}

// A widget that takes the keyboard focus and counts its losses.
struct tbl_focusable : gui_widget
{
	explicit tbl_focusable(gui_widget* parent) : gui_widget(parent, 0) {}
	bool can_take_focus() override { return true; }
	void will_lose_focus() override { ++lost; }
	int lost = 0;
};

TEST_F(GuiTable, EndingAnEditLeavesAnotherWidgetsFocus)
{
	auto* other = new tbl_focusable(root);
	ASSERT_TRUE(other->try_take_focus());
	tbl_model m(1, 1);
	m.fill_text(1);
	// Outside the command tree the table edits without the keyboard focus.
	pnl_table t(&m, gui_table_drawing_policy(0), nullptr);
	t.set_bounds(0, 0, 100, 20);
	t.repack();
	// Escape drops and return commits; neither may give up a focus the table does not hold.
	for (int ch : {27, 13})
	{
		SCOPED_TRACE(ch);
		t.edit_text_at(0, 0);
		ASSERT_TRUE(t.is_editing());
		key(&t, ch);
		EXPECT_FALSE(t.is_editing());
		EXPECT_TRUE(other->has_focus());
		EXPECT_EQ(other->lost, 0);
	}
}

TEST_F(GuiTable, NumbersReadBackFromTheEditText)
{
	// The leading number counts and the rest is ignored; text without one reads as 0, and a number
	// beyond int stops at INT_MAX or INT_MIN instead of wrapping.
	const struct
	{
		int type;
		std::string typed;
		int iv;
		float fv;
	} cases[] = {
		{2, "12abc", 12, 0},
		{2, "x", 0, 0},
		{2, "99999999999999999999", INT_MAX, 0},
		{2, "-99999999999999999999", INT_MIN, 0},
		{3, "2.25", 0, 2.25f},
		{3, "x", 0, 0.0f},
	};
	for (const auto& k : cases)
	{
		SCOPED_TRACE(k.typed);
		tbl_model m(1, 1);
		m.at(0, 0).type = k.type;
		m.at(0, 0).editable = 1;
		// A start value of 7 shows that typing x really writes 0 and does not keep the old number.
		m.at(0, 0).float_value = 7.0f;
		tbl_table* t = make(m);
		t->edit_text_at(0, 0);
		for (char c : k.typed)
			key(t, c);
		EXPECT_EQ(t->get_edit_text(), k.typed);
		t->commit_changes(1);
		if (k.type == 2)
			EXPECT_EQ(m.at(0, 0).int_value, k.iv);
		else
			EXPECT_FLOAT_EQ(m.at(0, 0).float_value, k.fv);
		delete t;
	}
}

// Suggestions for the edit text: "apple" and "apricot" for anything starting with "a".
void tbl_suggest(const std::string& text, std::vector<std::string>& out, void* ref)
{
	// ref counts the calls. Text that does not start with a leaves out as it came, so an empty
	// list of suggestions depends on out coming in empty.
	++*static_cast<int*>(ref);
	if (!text.empty() && text[0] == 'a')
		out = {"apple", "apricot"};
}

TEST_F(GuiTable, SuggestionPopupPicksOnlyAnItem)
{
	tbl_model m(1, 2);
	int calls = 0;
	pnl_cell_content& c = m.at(0, 1);
	// A type 5 cell is a text edit with a popup fed by filter_func; its text is empty here, so the
	// popup opens without items.
	c.type = 5;
	c.editable = 1;
	c.filter_func = tbl_suggest;
	c.filter_ref = &calls;
	tbl_table* t = make(m);
	ASSERT_EQ(t->click_down(50, 90, 0, 1), gui_ate_it);
	ASSERT_TRUE(t->is_editing());
	ASSERT_TRUE(t->is_popup_open());
	EXPECT_TRUE(t->get_popup_items().empty());
	// An empty list: a press in its band picks nothing and the edit goes on.
	const float* r = t->get_popup_rect();
	EXPECT_EQ(t->click_down(r[0] + 2, r[3] - 4, 0, 1), gui_ate_it);
	EXPECT_TRUE(t->is_editing());
	EXPECT_TRUE(m.log.empty());
	key(t, 'a', 'A');
	ASSERT_EQ(t->get_popup_items().size(), 2u);
	EXPECT_GT(calls, 1);
	r = t->get_popup_rect();
	ASSERT_EQ(t->click_down(r[0] + 2, popup_line_y(t, 1), 0, 1), gui_ate_it);
	EXPECT_EQ(m.log, (std::vector<std::string>{"set 0 1 apricot 0"}));
	EXPECT_FALSE(t->is_editing());
	EXPECT_FALSE(t->is_popup_open());
	EXPECT_EQ(gui_get_popup_focus(), nullptr);
}

// Ten suggestions for any text.
void tbl_suggest_ten(const std::string&, std::vector<std::string>& out, void*)
{
	out.clear();
	for (int i = 0; i < 10; ++i)
		out.push_back("s" + std::to_string(i));
}

TEST_F(GuiTable, LongSuggestionListScrollsWithinItsItems)
{
	tbl_model m(1, 2);
	pnl_cell_content& c = m.at(0, 1);
	c.type = 5;
	c.editable = 1;
	c.filter_func = tbl_suggest_ten;
	tbl_table* t = make(m);
	ASSERT_EQ(t->click_down(50, 90, 0, 1), gui_ate_it);
	ASSERT_EQ(t->get_popup_items().size(), 10u);
	const float h = t->get_draw_policy().get_popup_row_height();
	const float* r = t->get_popup_rect();
	const int visible = (int)((r[3] - r[1] - 8) / h);
	ASSERT_LT(visible, 10) << "the list hangs below the cell's bottom at 80 and is cut there";
	const int last = 10 - visible;
	EXPECT_EQ(t->get_popup_first_item(), last) << "the first item moved by the ten items that came";
	const float mx = r[0] + 2, my = (r[1] + r[3]) / 2;
	// Wheel steps move the first item one for one and are clamped to 0 and last, however large: -2
	// lands on last - 2, -100 on 0.
	EXPECT_EQ(t->scroll_wheel(mx, my, -2), gui_ate_it);
	EXPECT_EQ(t->get_popup_first_item(), last - 2);
	EXPECT_EQ(t->scroll_wheel(mx, my, -100), gui_ate_it);
	EXPECT_EQ(t->get_popup_first_item(), 0);
	t->hover(mx, r[1] + 2); // near the bottom: one down, already at the start
	EXPECT_EQ(t->get_popup_first_item(), 0);
	t->hover(mx, r[3] - 2); // near the top: one up
	EXPECT_EQ(t->get_popup_first_item(), 1);
	EXPECT_EQ(t->scroll_wheel(mx, my, 100), gui_ate_it);
	EXPECT_EQ(t->get_popup_first_item(), last);
	EXPECT_EQ(t->scroll_wheel(r[2] + 50, my, 1), gui_pass_it_up) << "outside the popup";
	// One step back, so the bottom line shows item last - 1, which the pick below must return.
	t->scroll_wheel(mx, my, -1);
	// A pick takes the item shown on that line.
	ASSERT_EQ(t->click_down(mx, r[1] + 4 + 0.5f * h, 0, 1), gui_ate_it);
	EXPECT_EQ(m.log, (std::vector<std::string>{"set 0 1 s" + std::to_string(last - 1) + " 0"}));
}

TEST_F(GuiTable, PressesInTheEditedCellPlaceTheCaret)
{
	tbl_model m(2, 1);
	m.fill_text(1);
	m.at(0, 0).text = "abcdefgh";
	// Two columns of 200, so x 150 and 190 are in column 0 and 250 is in column 1.
	tbl_table* t = make(m, 400, 20);
	ASSERT_EQ(t->click_down(150, 10, 0, 1), gui_ate_it);
	ASSERT_TRUE(t->is_editing());
	int s = -1, e = -1;
	t->GetSelection(&s, &e);
	EXPECT_EQ(s, 0);
	EXPECT_EQ(e, 8) << "a new edit selects the whole text";
	// A press far right of the text puts the caret at its end; a drag to the left edge selects all.
	ASSERT_EQ(t->click_down(190, 10, 0, 1), gui_ate_it);
	t->GetSelection(&s, &e);
	EXPECT_EQ(s, 8);
	EXPECT_EQ(e, 8);
	EXPECT_EQ(t->click_drag(0, 10, 0), gui_ate_it);
	// The drag runs backwards, so the start of the selection may be the larger end; min and max
	// make the check independent of that.
	t->GetSelection(&s, &e);
	EXPECT_EQ(std::min(s, e), 0);
	EXPECT_EQ(std::max(s, e), 8);
	ASSERT_EQ(t->click_down(190, 10, 0, 1), gui_ate_it);
	// The first press collapses the selection to the caret, so the full selection seen next is the
	// work of the double click.
	ASSERT_EQ(t->click_down(190, 10, 0, 2), gui_ate_it);
	t->GetSelection(&s, &e);
	EXPECT_EQ(std::max(s, e) - std::min(s, e), 8) << "a double click selects the whole text";
	EXPECT_TRUE(m.log.empty());
	// A press on another cell commits this edit and edits that one.
	ASSERT_EQ(t->click_down(250, 10, 0, 1), gui_ate_it);
	EXPECT_EQ(m.log, (std::vector<std::string>{"set 0 0 abcdefgh 0"}));
	EXPECT_EQ(t->get_edit_col(), 1);
	t->kill_edit(0);
	EXPECT_FALSE(t->is_editing());
	EXPECT_EQ(m.log.size(), 1u) << "killed without applying";
}

TEST_F(GuiTable, ClipboardKeysAndARefusedCut)
{
	tbl_model m(1, 1);
	m.at(0, 0).type = 1;
	m.at(0, 0).text = "hello";
	m.at(0, 0).editable = 1;
	tbl_table* t = make(m);
	t->edit_text_at(0, 0); // everything selected
	t->put_works = false;
	key(t, 'x', 88, 4);
	EXPECT_EQ(t->get_edit_text(), "hello") << "a cut the clipboard did not take deletes nothing";
	t->put_works = true;
	// Bytes 1 and 2 of hello, el. The cut leaves hlo, and pasting at its end, 3, gives hloel.
	t->SetSelection(1, 3);
	key(t, 'c', 67, 4);
	EXPECT_EQ(t->clip, "el");
	EXPECT_EQ(t->get_edit_text(), "hello");
	key(t, 'x', 88, 4);
	EXPECT_EQ(t->get_edit_text(), "hlo");
	t->SetSelection(3, 3);
	key(t, 'v', 86, 4);
	EXPECT_EQ(t->get_edit_text(), "hloel");
	// With nothing selected control-X types its character.
	t->SetSelection(0, 0);
	key(t, 'x', 88, 4);
	EXPECT_EQ(t->get_edit_text(), "xhloel");
	t->have_clip = false;
	key(t, 'v', 86, 4);
	EXPECT_EQ(t->get_edit_text(), "xhloel") << "no clipboard text, no paste";
}

TEST_F(GuiTable, TypedCharactersGoToTheEngineAsUtf8)
{
	tbl_model m(1, 1);
	m.at(0, 0).type = 1;
	m.at(0, 0).text = "abc";
	m.at(0, 0).editable = 1;
	tbl_table* t = make(m);
	t->edit_text_at(0, 0);
	// Replaces the whole text through the editor and keeps the edit going, so every case starts
	// from abc.
	const auto reset = [t] {
		const std::string abc = "abc";
		t->DoReplaceText(0, (int)t->get_edit_text().size(), abc.data(), abc.data() + abc.size());
	};
	// Every non-zero character is typed; one that is an engine key code acts as that key.
	const struct
	{
		int ch;
		const char* text;
		int caret;
	} cases[] = {
		{1, "abc", 0},      // Home
		{4, "abc", 3},      // End
		{8, "bc", 0},       // Backspace
		{10, "a\nbc", 2},  // a line feed is inserted
		{28, "abc", 0},     // Left
		{29, "abc", 2},     // Right
		{127, "ac", 1},     // Delete
		{0xD800, "abc", 1}, // a surrogate is no character
		{0x110000, "abc", 1},
	};
	// The caret starts at 1, between a and b: 8 removes a and ends at 0, 127 removes b and stays
	// at 1. The two values that are no characters change nothing.
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.ch);
		reset();
		t->SetSelection(1, 1);
		key(t, c.ch, 0);
		EXPECT_EQ(t->get_edit_text(), c.text);
		int s = -1, e = -1;
		t->GetSelection(&s, &e);
		EXPECT_EQ(s, c.caret);
		EXPECT_EQ(e, c.caret);
	}
	reset();
	t->SetSelection(1, 1);
	key(t, 0xE9); // a printable character beyond ASCII goes in as UTF-8
	// The literal is split because b and c are hexadecimal digits: written in one piece, they
	// would be read as part of the escape before them.
	EXPECT_EQ(t->get_edit_text(), "a\xC3\xA9"
								  "bc");
	key(t, 0, 8); // the Backspace key still acts
	EXPECT_EQ(t->get_edit_text(), "abc");
	EXPECT_EQ(t->get_key_filter_mask(), 6143);
}

TEST_F(GuiTable, RowDragsAndDrops)
{
	tbl_model m(1, 3);
	m.fill_text(0);
	m.at(0, 1).draggable = 1;
	tbl_table* t = make(m, 300, 60);
	// Row 1 spans 20 to 40, and this press at (50, 30) is the point from which the drag is
	// measured.
	EXPECT_EQ(t->click_down(50, 30, 0, 1), gui_pass_it_up) << "a drag start is passed on";
	// The sideways distance decides: 2 is too little whatever the height, 10 in the next call is
	// enough, and the row then follows from y.
	EXPECT_EQ(t->drag_within(52, 20, t), 0) << "10 down but 2 sideways";
	EXPECT_EQ(t->get_drop_row(), -1);
	EXPECT_EQ(t->drag_within(60, 5, t), 1);
	EXPECT_EQ(t->get_drop_row(), 0);
	EXPECT_EQ(t->drag_within(60, 60, t), 1);
	EXPECT_EQ(t->get_drop_row(), 3) << "above the top row";
	int other = 0;
	// The table knows its own rows by the payload being its own address, so any other address
	// stands for a foreign drag.
	EXPECT_EQ(t->drag_within(60, 5, reinterpret_cast<gui_drag_data*>(&other)), 0) << "only its own rows";
	m.allow_drop = false;
	EXPECT_EQ(t->drag_within(60, 5, t), 0);
	EXPECT_EQ(t->get_drop_row(), -1);
	EXPECT_EQ(t->drag_drop(60, 5, t), 0);
	EXPECT_TRUE(m.log.empty()) << "a refused drop moves nothing";
	m.allow_drop = true;
	EXPECT_EQ(t->drag_drop(60, 5, t), 1);
	EXPECT_EQ(m.log, (std::vector<std::string>{"drop 0"}));
	EXPECT_EQ(t->get_drop_row(), -1);
}

TEST_F(GuiTable, TextCursorsAndTips)
{
	tbl_model m(2, 2);
	m.at(0, 1) = {};
	m.at(0, 1).type = 1;
	m.at(0, 1).text = "a";
	m.at(1, 1).type = 1;
	m.at(1, 1).text = "b";
	m.at(0, 0).type = 1;
	m.at(0, 0).text = "c";
	m.at(0, 0).editable = 1;
	m.at(0, 0).help_tip = "tip c";
	m.at(1, 0).type = 1;
	m.at(1, 0).text = "d";
	tbl_table* t = make(m, 200, 40);
	// Top row first, so row 1 comes before row 0; each cell is followed by a blank and each row by
	// a line break.
	EXPECT_EQ(t->get_text(), "a b \nc d \n");
	mouse_cursor_type cur = mc_default;
	EXPECT_EQ(t->cursor_adjust(50, 30, &cur), gui_pass_it_up) << "a plain cell";
	EXPECT_EQ(t->cursor_adjust(50, 10, &cur), gui_ate_it);
	EXPECT_EQ(cur, 18);
	t->edit_text_at(0, 0);
	EXPECT_EQ(t->cursor_adjust(50, 10, &cur), gui_ate_it);
	EXPECT_EQ(cur, 25);
	std::string tip;
	EXPECT_EQ(t->get_help_tip(50, 10, &tip), gui_ate_it);
	EXPECT_EQ(tip, "tip c");
	EXPECT_EQ(t->get_help_tip(150, 10, &tip), gui_pass_it_up);
	const auto items = t->get_synthetic_click_items();
	ASSERT_EQ(items.count("d"), 1u);
	EXPECT_EQ(items.at("d").left, 100);
}

TEST_F(GuiTable, PressesDiscloseToggleSelectAndDoubleClick)
{
	tbl_model m(2, 1);
	pnl_cell_content& g = m.at(0, 0);
	g.type = 1;
	g.text = "group";
	g.disclosure = 4;
	g.selectable = 1;
	g.double_clickable = 1;
	pnl_cell_content& o = m.at(1, 0);
	o.type = 8;
	o.editable = 1;
	tbl_table* t = make(m, 200, 20);
	// x 5 falls on the disclosure triangle in front of the text and does not select; x 60 is past
	// it. The second press of a double click sends double without another select.
	EXPECT_EQ(t->click_down(5, 10, 0, 1), gui_ate_it);
	EXPECT_EQ(t->click_down(60, 10, 0, 1), gui_ate_it);
	EXPECT_EQ(t->click_down(60, 10, 0, 2), gui_ate_it);
	// x 105 hits the icon at the cell's left end and flips the value from 0 to 1; x 150 misses it,
	// and the press is taken without a change.
	EXPECT_EQ(t->click_down(105, 10, 0, 1), gui_ate_it); // inside the icon square
	EXPECT_EQ(t->click_down(150, 10, 0, 1), gui_ate_it); // beside it: nothing handed back
	EXPECT_EQ(m.log, (std::vector<std::string>{"disclose 0 0", "select 0 0 0", "double 0 0", "set 1 0  1"}));
}

TEST_F(GuiTable, PopupsCloseWhenTheFocusGoesOrAPressLandsAway)
{
	tbl_model m(1, 2);
	tbl_choice(m.at(0, 1), "a-b-c");
	tbl_table* t = make(m);
	EXPECT_EQ(t->scroll_wheel(50, 50, 1), gui_pass_it_up) << "no popup";
	ASSERT_EQ(t->click_down(50, 90, 0, 1), gui_ate_it);
	ASSERT_TRUE(t->is_popup_open());
	// Another widget takes the popup focus: the choice popup is gone.
	gui_widget other(nullptr, 0);
	gui_take_popup_focus(&other);
	EXPECT_FALSE(t->is_popup_open());
	gui_lose_popup_focus(nullptr);
	// A press away from the popup closes it and goes on as a press.
	ASSERT_EQ(t->click_down(50, 90, 0, 1), gui_ate_it);
	ASSERT_TRUE(t->is_popup_open());
	EXPECT_EQ(t->click_down(550, 390, 0, 1), gui_pass_it_up);
	EXPECT_FALSE(t->is_popup_open());
	EXPECT_EQ(gui_get_popup_focus(), nullptr);
	t->click_cancel(0);
	EXPECT_TRUE(m.log.empty());

	// A suggestion popup stays open for a press elsewhere in the table.
	tbl_model s(1, 2);
	s.fill_text(1);
	s.at(0, 1).type = 5;
	s.at(0, 1).filter_func = tbl_suggest_ten;
	tbl_table* st = make(s);
	ASSERT_EQ(st->click_down(50, 90, 0, 1), gui_ate_it);
	ASSERT_TRUE(st->is_popup_open());
	st->click_down(5, 90, 0, 1);
	EXPECT_TRUE(st->is_popup_open()) << "on the edited cell, above the popup";
	// Its filter taken away ends the list; a filter set without an edit is closed by kill_edit.
	st->change_filter_to(nullptr, nullptr, nullptr, 0, 0);
	EXPECT_FALSE(st->is_popup_open());
	EXPECT_TRUE(st->get_popup_items().empty());
	st->kill_edit(0);
	// No edit is running now, so the popup hangs on the filter alone; kill_edit still has to close
	// it and give up the popup focus.
	st->change_filter_to(tbl_suggest_ten, nullptr, nullptr, 50, 80);
	ASSERT_TRUE(st->is_popup_open());
	st->kill_edit(0);
	EXPECT_FALSE(st->is_popup_open());
	EXPECT_EQ(gui_get_popup_focus(), nullptr);
}

// Completes any text that starts with "ap" to "apple".
int tbl_complete(std::string& text, void*)
{
	// The test for apple makes a second call answer 0, which tells the table that nothing is left
	// to complete; 1 is returned just when the text was changed.
	if (text.rfind("ap", 0) != 0 || text == "apple")
		return 0;
	text = "apple";
	return 1;
}

TEST_F(GuiTable, KeysThatMoveCompleteAndTabIntoUnselectedCells)
{
	tbl_model m(2, 1);
	m.fill_text(1, 1);
	m.at(0, 0).type = 5;
	m.at(0, 0).text = "ap";
	m.at(0, 0).filter_func = tbl_suggest_ten;
	m.at(0, 0).completion_func = tbl_complete;
	m.at(1, 0).text = "abcd";
	tbl_table* t = make(m, 400, 20);
	t->edit_text_at(0, 0);
	t->SetSelection(2, 2);
	// Tab completes before it walks: ap becomes apple, three bytes longer, and the caret moves
	// from 2 to 5 while the same cell stays in the edit.
	key(t, 9, 9);
	EXPECT_EQ(t->get_edit_text(), "apple") << "Tab completes in place";
	int s = -1, e = -1;
	t->GetSelection(&s, &e);
	EXPECT_EQ(s, 5) << "the caret moved past the added bytes";
	EXPECT_EQ(e, 5);
	EXPECT_TRUE(t->is_editing());
	key(t, 9, 9);
	EXPECT_EQ(t->get_edit_text(), "apple") << "nothing more to complete";

	// Home, End, Delete and a key with no character.
	t->commit_changes(1);
	m.log.clear();
	t->edit_text_at(1, 0);
	t->SetSelection(1, 1);
	key(t, 0, 36);
	t->GetSelection(&s, &e);
	EXPECT_EQ(s, 0);
	key(t, 0, 35);
	t->GetSelection(&s, &e);
	EXPECT_EQ(s, 4);
	t->SetSelection(1, 1);
	key(t, 0, 46);
	EXPECT_EQ(t->get_edit_text(), "acd");
	key(t, 0, 37);
	EXPECT_EQ(t->get_edit_text(), "acd") << "a key without character types nothing";
	// A selection given end first copies the same bytes.
	t->SetSelection(3, 1);
	key(t, 'c', 67, 4);
	EXPECT_EQ(t->clip, "cd");

	// Tab into an unselected selectable cell selects it first.
	key(t, 9, 9);
	EXPECT_EQ(m.log, (std::vector<std::string>{"set 1 0 acd 0", "select 0 0 0"}));
	EXPECT_EQ(t->get_edit_col(), 0);
}

TEST_F(GuiTable, ChangedWidthsAndAModelWithoutColumns)
{
	tbl_model m(2, 1);
	m.fill_text(0);
	tbl_table* t = make(m, 300, 20);
	t->set_column_width(0, 100, 0);
	t->set_column_width(1, 50, 1);
	t->set_column_width(5, 70, 0);  // beyond the set columns: ignored
	t->change_column_width(0, 150);
	t->change_column_width(3, 10);  // not a set column
	int w = 0;
	t->minimum_width(w);
	// 150 + 50. The table is 300 wide, and the free 100 goes to column 1, which has the whole
	// weight, so the edges become 150 and 300.
	EXPECT_EQ(w, 200);
	t->repack();
	EXPECT_EQ(t->get_column_right(0), 150);
	EXPECT_EQ(t->get_column_right(1), 300);

	tbl_model none(0, 2);
	tbl_table* n = make(none, 300, 40);
	EXPECT_EQ(n->find_column(120), 0);
	int row = -1, col = -1;
	EXPECT_FALSE(n->get_hovered_cell(50, 10, row, col, nullptr, nullptr));
	EXPECT_EQ(n->click_down(50, 10, 0, 1), gui_pass_it_up);
	std::string tip;
	EXPECT_EQ(n->get_help_tip(50, 10, &tip), gui_pass_it_up);
}

TEST_F(GuiTable, ImageCellsCentredIconsSelectedCellsAndTheTablesOwnDrag)
{
	// An editable image cell, an editable lock icon, a selected plain text, a draggable text.
	tbl_model m(4, 1);
	m.fill_text(0);
	m.cells[0].type = 6;
	m.cells[0].text = "lock.png";
	m.cells[1].type = 9;
	m.cells[0].editable = m.cells[1].editable = 1;
	m.cells[2].selectable = m.cells[2].selected = 1;
	m.cells[3].draggable = 1;
	const pnl_cell_content drag = m.cells[3];
	tbl_table* t = make(m, 400, 20);
	// Cells are 100 wide, so the icon of cell 1 is now centred at 150 and x 105 is beside it;
	// without center_icons that spot would be on the icon.
	t->get_draw_policy().center_icons = true;
	EXPECT_EQ(t->click_down(50, 10, 0, 1), gui_ate_it);
	EXPECT_EQ(t->click_down(105, 10, 0, 1), gui_ate_it) << "left of the centred icon";
	EXPECT_EQ(t->click_down(150, 10, 0, 1), gui_ate_it) << "on the centred icon";
	EXPECT_EQ(t->click_down(250, 10, 0, 1), gui_ate_it);
	EXPECT_EQ(m.log, (std::vector<std::string>{"set 0 0 lock.png 0", "set 1 0 c1r0 1", "select 2 0 0"}));

	// A model that leaves the drag to the table: the table is the payload.
	struct own_drag : tbl_model
	{
		using tbl_model::tbl_model;
		int external_drag(int, int, float, float, float*, int) override { return 0; }
	} d(1, 1);
	d.at(0, 0) = drag;
	tbl_table* dt = make(d, 100, 20);
	// Passed up even though the table has entered itself as the drag's focus: the press goes on as
	// the start of a drag, not as a click.
	EXPECT_EQ(dt->click_down(50, 10, 0, 1), gui_pass_it_up);
	EXPECT_EQ(gui_event_dispatcher::drag_focus[0], dt);
	// y 40 lies above the single row of 20, so the drop place is 1, the row count.
	EXPECT_EQ(dt->drag_enter(70, 40, dt), 1);
	EXPECT_EQ(dt->get_drop_row(), 1);
	dt->drag_leave(dt);
	EXPECT_EQ(dt->get_drop_row(), -1);
	// The outline follows the pointer; the payload's other answers do nothing.
	const size_t before = cb.records.size();
	dt->draw(&dc, 70.0f, 40.0f, 0);
	EXPECT_GT(cb.records.size(), before);
	dt->accept();
	dt->reject();
	dt->destroy();
	gui_do_drag(nullptr, 0);
}

TEST_F(GuiTable, EditorHostAnswers)
{
	tbl_model m(1, 1);
	m.fill_text(1);
	// Byte offsets: ab 0-1, two blanks 2-3, cd 4-5, blank 6, ef 7-8, the two-byte character 9-10,
	// g 11. WordBreak from 2 therefore lands on 6, behind cd.
	m.at(0, 0).text = "ab  cd ef\xC3\xA9" "g";
	tbl_table* t = make(m, 300, 20);
	t->edit_text_at(0, 0);
	const std::string& text = t->get_edit_text();
	const char* b = text.data();
	const char* e = b + text.size();
	EXPECT_EQ(t->WordBreak(b + 2, e), b + 6) << "spaces skipped, then the word";
	EXPECT_EQ(t->MBCS_Next(b + 8), b + 9);
	EXPECT_EQ(t->MBCS_Next(b + 9), b + 11) << "over a two-byte character";
	EXPECT_EQ(t->MBCS_Next(b + 10), b + 11) << "from inside a character";
	// At the end it still steps one byte on, so a caller has to compare with the end before it
	// reads.
	EXPECT_EQ(t->MBCS_Next(e), e + 1);
	const float all = t->MeasureString(b, e);
	// FitStringRev counts the bytes from the end that fit the width; one unit more than the whole
	// text admits all 12, half the width fewer.
	EXPECT_EQ(t->FitStringRev(b, e, all + 1), (int)text.size());
	EXPECT_LT(t->FitStringRev(b, e, all / 2), (int)text.size());

	// The edit offset counts a disclosure as 8 when the policy highlights disclosures.
	pnl_cell_content c;
	c.reset();
	c.disclosure = 2;
	c.indent_level = 1;
	t->get_draw_policy().disclosure_hilite = true;
	EXPECT_EQ(t->calculate_initial_edit_offset_x(c), (float)(int)t->get_draw_policy().indent_step + 8.0f);
	// A choice below the first shows nothing.
	c.type = 4;
	c.text = "a-b";
	c.int_value = -1;
	EXPECT_EQ(t->format_content(c), "");
	t->draw_popup(&dc);  // no popup: nothing
	EXPECT_EQ(pending_vertices(), 0u);

	// An edited cell the model no longer has gives the editor no bounds.
	m.cols = 0;
	// Filled with ones, so zeros in the result show that the bounds were written and not just left
	// alone.
	float out[4] = {1, 1, 1, 1};
	t->GetVisibleBounds(out);
	EXPECT_EQ(std::vector<float>(out, out + 4), std::vector<float>(4, 0.0f));
	m.cols = 1;
}

// ---- drawing and the header ----

TEST_F(GuiTable, RowHeightFollowsTheBodyFont)
{
	EXPECT_EQ(gui_table_drawing_policy::fit_row_height(20, 24), 24);
	EXPECT_EQ(gui_table_drawing_policy::fit_row_height(20, 15), 20);
	EXPECT_EQ(gui_table_drawing_policy::fit_row_height(20, 24.7f), 24);
	gui_table_drawing_policy p(0);
	// The policy's own height is worked out the same way: at least 20, otherwise the body font's
	// line height rounded down.
	const float line = std::floor(p.body_font.get_main_font()->get_line_height());
	EXPECT_EQ(p.row_height, std::max(20.0f, line));
	EXPECT_EQ(p.indent_step, 10);
	EXPECT_EQ(p.dropdown_image, "fill_box_popup.png");
	gui_table_drawing_policy odd(7);
	EXPECT_EQ(odd.indent_step, 10) << "styles outside 1..3 are style 0";
	EXPECT_TRUE(gui_table_drawing_policy(3).striped);
	EXPECT_TRUE(gui_table_drawing_policy(1).separators);
	gui_table_drawing_policy cf(0);
	// Setting column 2 on an empty list also creates entries 0 and 1, filled with the body font; a
	// column beyond the list gets the body font itself, by reference.
	cf.set_column_font(2, 19);
	ASSERT_EQ(cf.column_fonts.size(), 3u);
	EXPECT_EQ(cf.column_fonts[0].main_font, cf.body_font.main_font);
	EXPECT_EQ(&cf.column_font(9), &cf.body_font);
}

// The x of every drawn text run, by its string.
std::map<std::string, float> tbl_text_x(const std::vector<std::string>& lines)
{
	std::map<std::string, float> out;
	for (const std::string& l : lines)
	{
		float x = 0, y = 0;
		// A text line holds the position as (x, y) and the string in quotes at its very end, so
		// the key is what lies between the first quote and the last character. Other lines are
		// skipped, and a string drawn twice keeps its last x.
		const size_t at = l.find(" (");
		const size_t q = l.find('"');
		if (at == std::string::npos || q == std::string::npos || std::sscanf(l.c_str() + at, " (%g, %g)", &x, &y) != 2)
			continue;
		out[l.substr(q + 1, l.size() - q - 2)] = x;
	}
	return out;
}

TEST_F(GuiTable, LeafKeepsTheTrianglesSpace)
{
	skv_test::draw_log log(&cb);
	tbl_model m(1, 3);
	m.fill_text(0);
	// Row 2 is a group, row 1 a leaf without a triangle, row 0 a cell with no disclosure at all,
	// which starts further left.
	m.at(0, 2).disclosure = 2;
	m.at(0, 1).disclosure = 5;
	m.at(0, 0).disclosure = 0;
	tbl_table* t = make(m, 200, 60);
	tbl_draw(t, 200, 60);
	const auto xs = tbl_text_x(log.lines_starting("text"));
	ASSERT_EQ(xs.size(), 3u);
	EXPECT_EQ(xs.at("c0r1"), xs.at("c0r2")) << "a leaf lines up with its group";
	EXPECT_GT(xs.at("c0r1"), xs.at("c0r0") + 8);
	pnl_cell_content leaf = m.at(0, 1), group = m.at(0, 2);
	EXPECT_EQ(t->calculate_initial_edit_offset_x(leaf), t->calculate_initial_edit_offset_x(group));
}

TEST_F(GuiTable, TextWithoutRoomInItsCellIsNotDrawn)
{
	skv_test::draw_log log(&cb);
	tbl_model m(3, 1);
	m.fill_text(0);
	m.at(2, 0).indent_level = 30; // shifted up to the clip's right edge
	tbl_table* t = make(m, 300, 20);
	// Column 2 repeats the width of 100, so with 98 free units shared by two the edges are 2, 151
	// and 300. Column 2's content is then pushed 300 to the right, out of the clip.
	t->set_column_width(0, 2, 0); // narrower than the text's inset
	t->set_column_width(1, 100, 1);
	t->repack();
	tbl_draw(t, 300, 20);
	const auto xs = tbl_text_x(log.lines_starting("text"));
	EXPECT_EQ(xs.size(), 1u);
	EXPECT_EQ(xs.count("c1r0"), 1u);
}

// Draw bounds [l b r t] of every draw the log saw.
std::vector<std::vector<float>> tbl_draw_bounds(const std::vector<std::string>& lines)
{
	std::vector<std::vector<float>> out;
	for (const std::string& l : lines)
	{
		float x0, y0, x1, y1;
		const size_t at = l.find('[');
		if (at != std::string::npos && std::sscanf(l.c_str() + at, "[%g %g %g %g]", &x0, &y0, &x1, &y1) == 4)
			out.push_back({x0, y0, x1, y1});
	}
	return out;
}

TEST_F(GuiTable, SelectedRowIsFilledWithoutGaps)
{
	skv_test::draw_log log(&cb);
	tbl_model m(3, 1);
	m.fill_text(0);
	for (int c = 0; c < 3; ++c)
		m.at(c, 0).selected = 1;
	m.at(0, 0).indent_level = 2; // drawn 20 units further right
	m.at(2, 0).selected = 0;
	tbl_table* t = make(m, 300, 20);
	tbl_draw(t, 300, 20);
	const auto boxes = tbl_draw_bounds(log.lines_starting("draw"));
	auto has = [&](float l, float r) {
		// Compares exact edges and the full row height, so fills that overlap or leave a gap do
		// not pass: the first has to be 0 to 100 and the second 100 to 200, although the first
		// cell's content is shifted by 20.
		for (const auto& x : boxes)
			if (x[0] == l && x[2] == r && x[1] == 0 && x[3] == 20)
				return true;
		return false;
	};
	EXPECT_TRUE(has(0, 100)) << "the first cell from its own left edge";
	EXPECT_TRUE(has(100, 200)) << "the neighbour from where the first fill ended";
	EXPECT_FALSE(has(120, 200));
	EXPECT_FALSE(has(200, 300)) << "an unselected cell";
}

TEST_F(GuiTable, GroupBandStartsHigherAfterATriangle)
{
	// Style 1 tints open groups; a band starts one unit higher when the cell drawn before it (rows
	// are drawn from the bottom up, so the row below) shows a triangle.
	tbl_model m(1, 3);
	m.fill_text(0);
	auto* t = new tbl_table(&m, gui_table_drawing_policy(1), root);
	t->get_draw_policy().row_height = 20;
	t->set_bounds(0, 0, 200, 60);
	t->repack();
	ASSERT_EQ(t->get_bottom_gap(), 0);
	// The heights at which the group bands' corners lie.
	auto band_ys = [&](int d0, int d1, int d2) {
		m.at(0, 0).disclosure = d0;
		m.at(0, 1).disclosure = d1;
		m.at(0, 2).disclosure = d2;
		// Earlier drawing stays in the buffer, so the vertices are read from this index on.
		const size_t from = cb.records.size();
		tbl_draw(t, 200, 60);
		// The band is picked out by its exact colour; each height is kept once and sorted, so the
		// list does not depend on how the quads are split.
		const colr_class::rgba band = colr.resolve(32, 0.6f);
		std::vector<float> ys;
		for (const auto& d : skv_test::drawn_vertices(cb, from))
			if (d.r == band.r && d.g == band.g && d.b == band.b && d.a == band.a &&
				std::find(ys.begin(), ys.end(), d.y) == ys.end())
				ys.push_back(d.y);
		std::sort(ys.begin(), ys.end());
		return ys;
	};
	// Row 0 covers 0 to 20. Rows 1 and 2 follow a row with a triangle, so they start at 21 and 41
	// instead of 20 and 40.
	EXPECT_EQ(band_ys(1, 2, 1), (std::vector<float>{0, 20, 21, 40, 41, 60})) << "after a triangle one unit higher";
	// Disclosure 5 shows no triangle: the band above it starts at its row's bottom; row 1 itself is
	// no open group and has no band.
	EXPECT_EQ(band_ys(1, 5, 1), (std::vector<float>{0, 20, 40, 60}));
}

TEST_F(GuiTable, ImageCellsAndIconsSitOneUnitIn)
{
	// An image cell is plotted like the type icons: one unit in from the cell's left edge.
	skv_test::draw_log log(&cb);
	TEX_obj* img = gui_get_resource_tex_obj("disclose.png", 1, 4, 0);
	ASSERT_NE(img, nullptr);
	log.name(img->get_bindable().get(), "img");
	TEX_obj* lock = gui_get_resource_tex_obj("lock.png", 1, 2, 0);
	ASSERT_NE(lock, nullptr);
	log.name(lock->get_bindable().get(), "lock");
	tbl_model m(2, 1);
	m.at(0, 0).type = 6;
	m.at(0, 0).text = "disclose.png";
	m.at(1, 0).type = 9; // the lock icon
	tbl_table* t = make(m, 300, 20);
	tbl_draw(t, 300, 20);
	const auto image = tbl_draw_bounds(log.lines_starting("draw img"));
	const auto icon = tbl_draw_bounds(log.lines_starting("draw lock"));
	ASSERT_EQ(image.size(), 1u);
	ASSERT_EQ(icon.size(), 1u);
	EXPECT_EQ(image[0][0], 1.0f);
	// Two columns of 150, so the second cell starts at 150 and its icon one unit further.
	EXPECT_EQ(icon[0][0], 151.0f);
}

TEST_F(GuiTable, FramelessCellsAndTheirOwnFontStyle)
{
	skv_test::draw_log log(&cb);
	TEX_obj* box = gui_get_resource_tex_obj("fill_box_text.png", 1, 2, 0);
	ASSERT_NE(box, nullptr);
	log.name(box->get_bindable().get(), "box");
	tbl_model m(3, 1);
	m.fill_text(1);
	m.at(0, 0).frameless = 1;	// no box behind its text
	m.at(2, 0).font_style = 14; // colour 24 in place of the column font's 51
	tbl_table* t = make(m, 300, 20);
	int b[4] = {0, 0, 300, 20};
	auto draw = [&] {
		t->draw(&dc, b, b);
		dc.stop_using_ctx();
		dc.start_using_ctx();
	};
	// The left edge of the text boxes drawn from the n-th box draw on.
	auto boxes_left = [&](size_t from) {
		const auto bounds = tbl_draw_bounds(log.lines_starting("draw box"));
		// Starts far to the right, so no box at all cannot pass for one at a cell's edge. The
		// total is returned too, as the starting index for the next look.
		float l = 1e9f;
		for (size_t i = from; i < bounds.size(); ++i)
			l = std::min(l, bounds[i][0]);
		return std::make_pair(l, bounds.size());
	};
	draw();
	const auto [left, count] = boxes_left(0);
	EXPECT_EQ(left, 100.0f) << "boxes behind the other two cells, none behind the frameless one";
	std::map<std::string, std::string> colour;
	for (const std::string& l : log.lines_starting("text"))
	{
		const size_t c = l.find(" c"), q = l.find('"');
		// The colour number runs from behind the first " c" to the next blank, and the drawn
		// string is the quoted part at the end.
		colour[l.substr(q + 1, l.size() - q - 2)] = l.substr(c + 2, l.find(' ', c + 1) - c - 2);
	}
	EXPECT_EQ(colour["c0r0"], "51");
	EXPECT_EQ(colour["c1r0"], "51");
	EXPECT_EQ(colour["c2r0"], "24");

	// While it is edited, the frameless cell has the editor's box.
	t->edit_text_at(0, 0);
	draw();
	EXPECT_EQ(boxes_left(count).first, 0.0f);
	t->kill_edit(0);

	// An edited cell with a box of its own gets the editor's box over it: two nine-slices of 54
	// indices each over that cell.
	const size_t before = log.lines_starting("draw box").size();
	t->edit_text_at(1, 0);
	draw();
	const std::vector<std::string> lines = log.lines_starting("draw box");
	// A nine-slice is nine quads of six indices, 54. The counts are added up because the two boxes
	// may arrive in one draw or in several.
	int indices = 0;
	for (size_t i = before; i < lines.size(); ++i)
	{
		unsigned p = 0, n = 0;
		float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
		if (std::sscanf(lines[i].c_str(), "draw box p%u n%u [%g %g %g %g]", &p, &n, &x0, &y0, &x1, &y1) == 6 &&
			x0 == 100.0f && x1 == 200.0f)
			indices += (int)n;
	}
	EXPECT_EQ(indices, 2 * 54);
	t->kill_edit(0);
}

TEST_F(GuiTable, EmptyModelDrawsOnlyStripes)
{
	skv_test::draw_log log(&cb);
	log.colours = true;
	for (int style : {0, 3})
	{
		SCOPED_TRACE(style);
		tbl_model m(2, 0);
		auto* t = new pnl_table(&m, gui_table_drawing_policy(style), root);
		t->set_bounds(0, 0, 200, 100);
		t->repack();
		const size_t before = log.lines_starting("draw").size();
		tbl_draw(t, 200, 100);
		const auto boxes = tbl_draw_bounds(log.lines_starting("draw"));
		// Draws from before are subtracted; the min keeps the unsigned difference from wrapping if
		// some lines carried no bounds.
		const size_t drawn = boxes.size() - std::min(boxes.size(), before);
		if (style == 0)
			EXPECT_EQ(drawn, 0u);
		else
		{
			// Stripes in phase with the rows that would keep to the top, from below the bottom up past
			// the top, across the clip.
			ASSERT_EQ(drawn, 1u) << "one batch of quads";
			// With rows of 24, say, 100 = 4 × 24 + 4: the lowest stripe's row would reach from -20
			// to 4, so the batch starts at -20.
			const float rh = t->get_draw_policy().row_height;
			const auto& u = boxes.back();
			EXPECT_EQ(u[0], 0);
			EXPECT_EQ(u[2], 200);
			EXPECT_FLOAT_EQ(u[1], std::fmod(100.0f, rh) - rh);
			EXPECT_GE(u[3], 100);
			EXPECT_EQ(t->click_down(50, 50, 0, 1), gui_pass_it_up);
		}
		delete t;
	}
}

TEST_F(GuiTable, PopupMarksTheChoiceOnItsShownLine)
{
	skv_test::draw_log log(&cb);
	log.colours = true;
	gui_table_drawing_policy p(0);
	const float h = p.get_popup_row_height();
	ASSERT_GT(h, 0);
	const float rect[4] = {10, 10, 110, 10 + 8 + 4 * h};
	pnl_cell_content cell;
	cell.reset();
	cell.type = 4;
	cell.int_value = 5;
	std::vector<std::string> items;
	for (int i = 0; i < 9; ++i)
		items.push_back("item" + std::to_string(i));
	p.draw_popup(&dc, rect, &cell, 0, -1, -1, false, items, 3);
	dc.stop_using_ctx();
	dc.start_using_ctx();
	// The mark: one solid quad over the third line from the bottom.
	const float lb = rect[1] + 4 + 2 * h;
	int marks = 0;
	for (const std::string& l : log.lines_starting("draw"))
	{
		float x0, y0, x1, y1;
		const size_t at = l.find('[');
		if (l.find(" rgba ") == std::string::npos || at == std::string::npos ||
			std::sscanf(l.c_str() + at, "[%g %g %g %g]", &x0, &y0, &x1, &y1) != 4)
			continue;
		++marks;
		EXPECT_NEAR(y0, lb, 0.01);
		EXPECT_NEAR(y1, lb + h, 0.01);
		EXPECT_NEAR(x0, 14, 0.01);
		EXPECT_NEAR(x1, 106, 0.01);
	}
	EXPECT_EQ(marks, 1);
	const auto xs = tbl_text_x(log.lines_starting("text"));
	EXPECT_EQ(xs.size(), 4u);
	EXPECT_EQ(xs.count("item3"), 1u);
	EXPECT_EQ(xs.count("item6"), 1u);
	EXPECT_EQ(xs.count("item7"), 0u);
}

TEST_F(GuiTable, HeaderSortsOnlySortableModels)
{
	tbl_model m(3, 1);
	tbl_table* t = make(m, 300, 20);
	auto* h = new pnl_table_header(&m, root, t);
	h->set_bounds(0, 20, 300, 37);
	int mh = 0;
	h->minimum_height(300, mh);
	EXPECT_EQ(mh, 17);
	int mw = 0;
	h->minimum_width(mw);
	EXPECT_EQ(mw, 400) << "one more column as wide as the last";
	EXPECT_EQ(h->get_text(), "H0 H1 H2 ");
	EXPECT_EQ(h->get_column_mouse_is_over(150), 1);
	EXPECT_EQ(h->get_column_mouse_is_over(100), -1) << "edges belong to no column";

	mouse_cursor_type cur = mc_default;
	EXPECT_EQ(h->click_down(150, 30, 0, 1), gui_pass_it_up);
	EXPECT_EQ(h->cursor_adjust(150, 30, &cur), gui_pass_it_up);
	EXPECT_EQ(cur, mc_default);

	m.sortable = true;
	m.sort_col = 1;
	m.descending = true;
	EXPECT_EQ(h->cursor_adjust(150, 30, &cur), gui_ate_it);
	EXPECT_EQ(cur, mc_button);
	const struct
	{
		float x;
		bool default_desc;
		std::string sorted;
	} cases[] = {
		{150, true, "sort 1 asc"},  // the sort column flips
		{250, true, "sort 2 desc"}, // another column: the model's default
		{250, false, "sort 2 asc"},
	};
	// The model just logs the sort and stays at column 1, descending, so each case starts from the
	// same state: pressing 1 flips to ascending, pressing 2 uses default_descending.
	for (const auto& c : cases)
	{
		m.log.clear();
		m.default_descending = c.default_desc;
		EXPECT_EQ(h->click_down(c.x, 30, 0, 1), gui_ate_it);
		// Columns are 100 wide, so x 250 gives 2. The press just marks the heading; the sort waits
		// for the release.
		EXPECT_EQ(h->get_pressed_column(), (int)(c.x / 100));
		h->click_up(c.x, 30, 0);
		EXPECT_EQ(m.log, std::vector<std::string>{c.sorted});
		EXPECT_EQ(h->get_pressed_column(), -1);
	}
	m.log.clear();
	h->click_down(150, 30, 0, 1);
	h->click_up(250, 30, 0);
	EXPECT_TRUE(m.log.empty()) << "released over another heading";
}

TEST_F(GuiTable, HeaderDrawsTheArrowOnlyWhenSortable)
{
	skv_test::draw_log log(&cb);
	tbl_model m(2, 1);
	m.sort_col = 0;
	tbl_table* t = make(m, 200, 20);
	auto* h = new pnl_table_header(&m, root, t);
	h->set_bounds(0, 20, 200, 37);
	int b[4] = {0, 20, 200, 37};
	auto draws = [&] {
		// Counts the draws added by this call alone; the first result covers whatever the header
		// draws besides the arrow.
		const size_t before = log.lines_starting("draw").size();
		h->draw(&dc, b, b);
		dc.stop_using_ctx();
		dc.start_using_ctx();
		return log.lines_starting("draw").size() - before;
	};
	const size_t without = draws();
	EXPECT_EQ(tbl_text_x(log.lines_starting("text")).size(), 2u);
	m.sortable = true;
	EXPECT_EQ(draws(), without + 1) << "the arrow";
}

TEST_F(GuiTable, IconsBackgroundsOwnColoursTheCaretAndTheDropMark)
{
	skv_test::draw_log log(&cb);
	tbl_model m(3, 1);
	m.fill_text(0);
	m.at(1, 0).icon = "lock.png";
	m.at(2, 0).background = "fill_box_text.png";
	m.at(2, 0).background_rows = 2;
	m.at(2, 0).text_color = 24;
	tbl_table* t = make(m, 300, 20);
	tbl_draw(t, 300, 20);
	int iw = 0, ih = 0;
	gui_table_image_size("lock.png", 1, iw, ih);
	ASSERT_GT(iw, 0);
	const auto xs = tbl_text_x(log.lines_starting("text"));
	EXPECT_EQ(xs.at("c0r0"), 3);
	EXPECT_EQ(xs.at("c1r0"), 100 + iw + 4 + 3) << "the icon's strip, then the usual inset";
	EXPECT_EQ(xs.at("c2r0"), 200 + 8) << "a background sheet insets the text by 8";
	bool own_colour = false;
	for (const std::string& l : log.lines_starting("text"))
		if (l.find("c2r0") != std::string::npos)
			own_colour = l.find(" c24 ") != std::string::npos;
	EXPECT_TRUE(own_colour);

	// The editor's caret: one unit wide at the caret's x.
	const size_t draws = log.lines_starting("draw").size();
	// Left and right are the same: the caret comes without a width of its own and is widened to
	// one unit, 40 to 41.
	const float caret[4] = {40, 2, 40, 18};
	t->get_draw_policy().DrawSelection(&dc, caret);
	dc.stop_using_ctx();
	dc.start_using_ctx();
	const auto boxes = tbl_draw_bounds(log.lines_starting("draw"));
	ASSERT_GT(boxes.size(), draws);
	EXPECT_EQ(boxes.back(), (std::vector<float>{40, 2, 41, 18}));

	// A row drag draws the insertion mark after the cells.
	t->set_bounds(0, 0, 300, 60);
	const int b[4] = {0, 0, 300, 60};
	m.at(0, 0).draggable = 1;
	// One draw without a drag is the measure; with a drag under way the same draw has to record
	// more.
	const size_t plain_records = [&] {
		const size_t before = cb.records.size();
		t->draw(&dc, b, b);
		return cb.records.size() - before;
	}();
	t->click_down(50, 10, 0, 1);
	ASSERT_EQ(t->drag_within(60, 40, t), 1);
	const size_t before = cb.records.size();
	t->draw(&dc, b, b);
	EXPECT_GT(cb.records.size() - before, plain_records);
}

TEST_F(GuiTable, PopupSkipsAChoiceScrolledOutAndLinesWithoutItems)
{
	skv_test::draw_log log(&cb);
	log.colours = true;
	gui_table_drawing_policy p(0);
	const float h = p.get_popup_row_height();
	// Three lines, but with item 1 first just b is left to show, on the bottom line; the two lines
	// above it stay empty.
	const float rect[4] = {10, 10, 110, 10 + 8 + 3 * h};
	pnl_cell_content cell;
	cell.reset();
	cell.type = 4;
	cell.int_value = 0;
	p.draw_popup(&dc, rect, &cell, 0, -1, -1, false, {"a", "b"}, 1);
	dc.stop_using_ctx();
	dc.start_using_ctx();
	int marks = 0;
	for (const std::string& l : log.lines_starting("draw"))
		marks += l.find(" rgba ") != std::string::npos;
	EXPECT_EQ(marks, 0) << "choice 0 lies below the first shown item";
	const auto xs = tbl_text_x(log.lines_starting("text"));
	EXPECT_EQ(xs.size(), 1u);
	EXPECT_EQ(xs.count("b"), 1u);
}

TEST_F(GuiTable, HeaderColoursThePressedHeadingAndSkipsEmptyOrHiddenOnes)
{
	skv_test::draw_log log(&cb);
	struct named : tbl_model
	{
		using tbl_model::tbl_model;
		std::string get_nth_header(int col) const override { return col == 1 ? "" : "H" + std::to_string(col); }
	} m(3, 1);
	m.sortable = true;
	tbl_table* t = make(m, 300, 20);
	auto* h = new pnl_table_header(&m, root, t, gui_font_style(14));  // colour 24
	h->set_bounds(0, 20, 300, 37);
	auto texts = [&](int clip_right) {
		int b[4] = {0, 20, 300, 37}, c[4] = {0, 20, clip_right, 37};
		const size_t before = log.lines_starting("text").size();
		h->draw(&dc, b, c);
		dc.stop_using_ctx();
		dc.start_using_ctx();
		const auto all = log.lines_starting("text");
		return std::vector<std::string>(all.begin() + (long)before, all.end());
	};
	ASSERT_EQ(h->click_down(50, 30, 0, 1), gui_ate_it);
	auto shown = texts(300);
	ASSERT_EQ(shown.size(), 2u) << "the empty heading is skipped";
	for (const std::string& l : shown)
	{
		// A pressed heading changes to colour 51; the others keep 24, the colour of the style
		// passed in.
		const bool pressed = l.find("\"H0\"") != std::string::npos;
		EXPECT_NE(l.find(pressed ? " c51 " : " c24 "), std::string::npos) << l;
	}
	h->click_cancel(0);
	EXPECT_EQ(h->get_pressed_column(), -1);
	// The third heading starts at 200, so 2 units remain of it; the empty second one is skipped as
	// before, which leaves H0.
	shown = texts(202);
	EXPECT_EQ(shown.size(), 1u) << "the third heading has no room left of the clip";

	// A heading font that has no font draws nothing.
	pnl_table_header none(&m, nullptr, t, gui_font_style(99));
	none.set_bounds(0, 20, 300, 37);
	int b[4] = {0, 20, 300, 37};
	const size_t before = log.lines_starting("text").size();
	none.draw(&dc, b, b);
	dc.stop_using_ctx();
	dc.start_using_ctx();
	EXPECT_EQ(log.lines_starting("text").size(), before);
}

// ---- dynamic and scrolling tables ----

TEST_F(GuiTable, DynamicTableSelectionBoundsAndHeader)
{
	tbl_model m(3, 4);
	{
		// The scope ends the table's life while the model goes on. Nobody took the header it made,
		// so it still belongs to the table.
		dynamic_table t(&m, gui_table_drawing_policy(0));
		t.get_draw_policy().row_height = 20;
		t.set_bounds(0, 0, 300, 100);
		t.repack();
		float r[4];
		// Four rows of 20 in 100 leave a gap of 20: the top row, 3, starts at 80, and row 1 at 40.
		t.get_selection_bounds(r);
		EXPECT_EQ(r[0], 200) << "no selection: the top row's last cell";
		EXPECT_EQ(r[1], 80);
		m.sel_row = 1;
		m.sel_col = 0;
		t.get_selection_bounds(r);
		EXPECT_EQ(r[0], 0);
		EXPECT_EQ(r[1], 40);
		m.bits = 0x101;
		// Clears the bits first, so the min_height bit below comes from the frame update that saw
		// 0x101.
		t.reval_repack(gui_repack_all);
		EXPECT_TRUE(t.update_per_frame());
		EXPECT_NE(t.get_repack_bits() & gui_repack_min_height, 0);
		EXPECT_EQ(m.get_headers().size(), 1u);
	}
	EXPECT_TRUE(m.get_headers().empty()) << "an untaken header goes with its table";
	tbl_model none(0, 0);
	dynamic_table e(&none, gui_table_drawing_policy(0));
	// With neither rows nor columns there is no cell to name, and the answer is an empty rectangle
	// at the table's lower left corner.
	e.set_bounds(10, 20, 300, 100);
	float r[4];
	e.get_selection_bounds(r);
	EXPECT_EQ(r[0], 10);
	EXPECT_EQ(r[1], 20);
	EXPECT_EQ(r[2], 10);
	EXPECT_EQ(r[3], 20);
}

TEST_F(GuiTable, ScrollingTableRevealsTheSelection)
{
	tbl_model m(1, 50);
	m.fill_text(0, 1);
	auto* st = new scrolling_table("tbl", &m, true, false, -1, gui_table_drawing_policy(0));
	gui_widget* top = st->get_root_widget();
	ASSERT_NE(top, nullptr);
	EXPECT_EQ(top->count_children(), 4) << "header, separator, spacer, scroll area";
	EXPECT_TRUE(st->get_table()->get_decorators().empty()) << "background -1: no decorator";
	EXPECT_TRUE(st->get_table()->header_taken());
	top->set_bounds(0, 0, 200, 200);
	tbl_layout(top);
	dynamic_table* t = st->get_table();
	gui_scroller* area = st->get_scroll_controller()->get_content_area();
	// A row counts as visible when it lies wholly inside the scroll area; one cut at an edge does
	// not.
	auto visible = [&](int row) {
		float r[4];
		t->get_cell_bounds(row, 0, r);
		const Bbox2 v = area->get_bounds();
		return r[1] >= v.bottom && r[3] <= v.top;
	};
	// The controller's per-frame step, then the layout pass that moves the scrolled content.
	auto frame = [&] {
		// In this order a reveal asked for in the step is in place by the end of the same frame;
		// the other way round it would show one frame later.
		st->pre_per_frame();
		tbl_layout(top);
	};
	ASSERT_TRUE(visible(49));
	ASSERT_FALSE(visible(0));
	// A selection change alone: revealed in the same frame.
	m.sel_row = 0;
	m.sel_col = 0;
	m.bits = 0x100;
	frame();
	EXPECT_TRUE(visible(0));
	// With a row change: two frames later.
	st->scroll_to_top();
	tbl_layout(top);
	ASSERT_TRUE(visible(49));
	m.bits = 0x101;
	frame();
	// The first frame sets the countdown to 2, the next leaves 1, and the third reaches 0 and
	// reveals. Changed rows also change the table's height, so a scroll made before the layout has
	// caught up would aim at old positions.
	EXPECT_EQ(st->get_reveal_countdown(), 2);
	EXPECT_FALSE(visible(0));
	frame();
	EXPECT_FALSE(visible(0));
	frame();
	EXPECT_TRUE(visible(0));
	EXPECT_EQ(st->get_reveal_countdown(), 0);
	// Asked directly, the selection comes into view at once.
	st->scroll_to_top();
	tbl_layout(top);
	ASSERT_FALSE(visible(0));
	// The two direct calls skip the countdown, but the content moves at the layout, so that still
	// has to follow.
	st->request_scroll_update();
	tbl_layout(top);
	EXPECT_TRUE(visible(0));
	st->scroll_to_top();
	tbl_layout(top);
	ASSERT_FALSE(visible(0));
	st->internal_scroll_update();
	tbl_layout(top);
	EXPECT_TRUE(visible(0));
	// A column font beyond the list grows it with the body font.
	st->set_column_font_style(2, gui_font_style_info(14));
	const gui_table_drawing_policy& pol = t->get_draw_policy();
	ASSERT_GE(pol.column_fonts.size(), 3u);
	EXPECT_EQ(pol.column_fonts[1].main_font, pol.body_font.main_font);
	EXPECT_EQ(pol.column_fonts[2].main_font, gui_font_style_info(14).main_font);
	delete st;

	auto* plain = new scrolling_table("tbl2", &m, false, false, 5, gui_table_drawing_policy(0));
	EXPECT_EQ(plain->get_root_widget()->count_children(), 1) << "no header, separator or spacer";
	EXPECT_EQ(plain->get_table()->get_decorators().size(), 1u);
	delete plain;
	EXPECT_TRUE(m.get_tables().empty());
	EXPECT_TRUE(m.get_headers().empty());
}

TEST_F(GuiTable, TheModelRevealsRowsColumnsAndBlocks)
{
	tbl_model m(1, 50);
	m.fill_text(0);
	auto* st = new scrolling_table("tbl", &m, false, false, -1, gui_table_drawing_policy(0));
	gui_widget* top = st->get_root_widget();
	top->set_bounds(0, 0, 200, 200);
	tbl_layout(top);
	dynamic_table* t = st->get_table();
	gui_scroller* area = st->get_scroll_controller()->get_content_area();
	auto visible = [&](int row) {
		// The reveal calls just request a position; laying out first puts the content there before
		// the bounds are compared.
		tbl_layout(top);
		float r[4];
		t->get_cell_bounds(row, 0, r);
		const Bbox2 v = area->get_bounds();
		return r[1] >= v.bottom && r[3] <= v.top;
	};
	ASSERT_FALSE(visible(0));
	m.reveal_row(0);
	EXPECT_TRUE(visible(0));
	m.reveal_cells(49, 0, 48, 0);
	EXPECT_TRUE(visible(49));
	EXPECT_FALSE(visible(0));
	// A column spans the whole table, top first: the view goes back up as far as it can.
	m.reveal_row(0);
	ASSERT_TRUE(visible(0));
	m.reveal_column(0);
	EXPECT_TRUE(visible(49));
	delete st;
}

TEST_F(GuiTable, HouseStyleScrollingTable)
{
	const struct
	{
		bool header;
		int background;
		int children;
		size_t decorators;
	} cases[] = {{true, -1, 4, 1}, {false, -1, 1, 1}, {false, 5, 1, 1}};  // always its background
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.header * 100 + c.background);
		tbl_model m(2, 3);
		gui_builder b(nullptr, &g_pln_theme, 1.0f);
		// The table joins the builder's tree, so it has to be used before top is deleted and is
		// not deleted on its own.
		pnl_table* t = ADD_scrolling_table(b, &m, c.header, false, c.background);
		b.finish();
		gui_widget* top = b.get_root();
		ASSERT_NE(top, nullptr);
		EXPECT_EQ(top->count_children(), c.children);
		if (c.header)
		{
			EXPECT_NE(dynamic_cast<pnl_table_header*>(top->get_nth_child(0)), nullptr);
		}
		EXPECT_EQ(t->get_decorators().size(), c.decorators);
		// Without a header none stays subscribed, so an unused one is not left behind with the
		// model.
		EXPECT_EQ(m.get_headers().size(), c.header ? 1u : 0u);
		top->set_bounds(0, 0, 300, 200);
		tbl_layout(top);
		// Column 0 set to 100 with weight 1: every column shares the free width equally.
		ASSERT_EQ(t->get_column_edges().size(), 2u);
		EXPECT_GT(t->get_column_edges()[0], 100.0f);
		// Both columns start at 100, the second repeating the first, and get equal shares, so the
		// second edge is twice the first whatever a scroll bar takes from the 300.
		EXPECT_EQ(t->get_column_edges()[1], 2 * t->get_column_edges()[0]);
		delete top;
		EXPECT_TRUE(m.get_tables().empty());
	}
}

} // namespace
