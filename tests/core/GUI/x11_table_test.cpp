// A house-style scrolling table on the real main window (X display, lavapipe, validation on):
// header, indented rows, icon cells, a selected row, a cell being edited and an open choice popup
// with the pointer over one of its lines (XTest moves and clicks, routed through the window layer
// and the popup focus), laid out by the per-frame cycle and shot through the screenshot capture;
// and the edit's cut, copy and paste through the X clipboard.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/GUI/gui_builder.h"
#include "core/GUI/gui_event_dispatcher.h"
#include "core/GUI/gui_palette.h"
#include "core/GUI/gui_table_dynamic.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/gfx/gfx_storage.h"
#include "kit/environment.h"
#include "kit/png_pixels.h"
#include "core/ui/qtim.h"
#include "core/ui/win_desktop.h"
#include "core/ui/wmgr_capture.h"
#include "core/ui/x11_test_util.h"
#include "kit/gui_window.h"
#include "kit/temp_dir.h"
#include "kit/window_grab.h"
#include "kit/window_pixels.h"

namespace {

// Three columns: a name (indented under a group), an icon and a value (text or a choice).
class x11_tbl_model : public pnl_table_content
{
public:
	static constexpr int k_rows = 8;
	int selected_row = 5;
	int choice = 0;
	std::string values[k_rows] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"};

	int get_num_columns() const override { return 3; }
	int get_num_rows() const override { return k_rows; }
	void get_nth_cell(int col, int row, pnl_cell_content& c) const override
	{
		c.reset();
		c.selected = row == selected_row;
		const int item = k_rows - 1 - row; // the first item on the top row
		if (col == 0)
		{
			c.type = 1;
			c.text = "Item " + std::to_string(item);
			c.selectable = 1;
			c.disclosure = item == 0 ? 2 : 5;
			c.indent_level = item == 0 ? 0 : 1;
		}
		else if (col == 1)
		{
			c.type = 7 + item % 4;
			c.int_value = item % 2;
			c.editable = 1;
		}
		else if (row == 1)
		{
			c.type = 4;
			c.text = "north-south-east-west-up";
			c.int_value = choice;
			c.editable = 1;
		}
		else
		{
			c.type = 1;
			c.text = values[row];
			c.editable = 1;
			c.selectable = row == selected_row;
		}
	}
	void set_nth_cell(int col, int row, const pnl_cell_content& c) override
	{
		if (col == 2 && row == 1)
			choice = c.int_value;
		else if (col == 2)
			values[row] = c.text;
	}
	void select_cell(int, int row, int) override { selected_row = row; }
	void disclose_cell(int, int) override {}
	std::string get_nth_header(int col) const override { return col == 0 ? "Name" : col == 1 ? "On" : "Value"; }
	bool can_drag_to(int) const override { return false; }
	void do_drag_to(int) override {}
	int external_drag(int, int, float, float, float*, int) override { return 0; }
};

class x11_tbl_screen : public gui_layout_widget_controller
{
public:
	explicit x11_tbl_screen(x11_tbl_model* model) : gui_layout_widget_controller("table gallery")
	{
		gui_builder b(this, &g_pln_theme, 1.0f);
		table = ADD_scrolling_table(b, model, true, false, 28);
		table->set_column_width(1, 40, 0);
		table->set_column_width(2, 160, 0);
		b.finish();
	}
	pnl_table* table = nullptr;
};

class X11TableLavapipe : public skv_test::gui_window_test
{
protected:
	void TearDown() override
	{
		gui_widget_controller::set_root_controller(nullptr, 0);
		delete screen;
		screen = nullptr;
		WIN_clipboard_reset();
		gui_window_test::TearDown();
	}

	// The shot's pixel at a global point (the file's rows run from the top).
	uint32_t shot_at(int gx, int gy) const
	{
		const int x = gx - global[0], y = shot.height - 1 - (gy - global[1]);
		const uint8_t* p = &shot.rgba[(size_t(y) * shot.width + x) * 4];
		return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
	}
	// Pixels of the box within tolerance of the colour (or beyond it).
	int shot_count(const float* box, uint32_t colour, int tolerance, bool near) const
	{
		int n = 0;
		for (int y = (int)box[1]; y < (int)box[3]; ++y)
			for (int x = (int)box[0]; x < (int)box[2]; ++x)
				n += skv_test::near_colour(shot_at(x, y), colour, tolerance) == near;
		return n;
	}
	static int area(const float* box) { return (int)((box[2] - box[0]) * (box[3] - box[1])); }

	void make_screen()
	{
		screen = new x11_tbl_screen(&model);
		screen->get_root_widget()->set_bounds(global);
		gui_widget_controller::set_root_controller(screen, 0);
		table = screen->table;
		draw_frame();
	}

	x11_tbl_model model;
	x11_tbl_screen* screen = nullptr;
	pnl_table* table = nullptr;
	ui_test::png_pixels shot;
};

TEST_F(X11TableLavapipe, GalleryShot)
{
	if (!device)
		return;
	make_screen();
	ASSERT_TRUE(table);
	// A click on the choice cell of the second row from the bottom opens its popup below it; the
	// release lands on the cell, outside the popup, and picks nothing.
	float choice_cell[4];
	table->get_cell_bounds(1, 2, choice_cell);
	move_to((int)choice_cell[0] + 20, (int)(choice_cell[1] + choice_cell[3]) / 2);
	skv_test::pointer_button(true);
	ASSERT_TRUE(skv_test::pump_x_until([&] { return table->is_popup_open(); }));
	skv_test::pointer_button(false);
	ASSERT_TRUE(skv_test::pump_x_until([&] { return !gui_event_dispatcher::button_down[0]; }));
	ASSERT_TRUE(table->is_popup_open());
	EXPECT_EQ(gui_get_popup_focus(), table);
	EXPECT_EQ(model.choice, 0);
	// The cell of row 3 in the value column is edited.
	table->edit_text_at(2, 3);
	ASSERT_TRUE(table->is_editing());
	ASSERT_TRUE(table->is_popup_open());
	// The pointer over the popup's third line (item 2; the current choice is item 0).
	const float h = table->get_draw_policy().get_popup_row_height();
	const float* pr = table->get_popup_rect();
	float hover_line[4] = {pr[0] + 6, pr[1] + 4 + 2 * h + 2, pr[2] - 6, pr[1] + 4 + 3 * h - 2};
	const int hx = (int)((hover_line[0] + hover_line[2]) / 2), hy = (int)((hover_line[1] + hover_line[3]) / 2);
	move_to(hx, hy);
	ASSERT_TRUE(skv_test::pump_x_until([&] {
		const std::pair<float, float> p = table->get_last_hover_xy();
		return std::fabs(p.first - (float)hx) <= 1 && std::fabs(p.second - (float)hy) <= 1;
	}));

	skv_test::temp_dir dir;
	const std::string path = dir / "table.png";
	draw_frame();
	qtim.prime_screenshot_with_name(path, w);
	for (int i = 0; i < 300 && screenshot_handler::s_count.load() > 0; ++i)
		draw_frame();
	ASSERT_EQ(screenshot_handler::s_count.load(), 0);
	wmgr_halt_all_capture();
	shot = ui_test::read_png(path);
	ASSERT_TRUE(shot.ok);
	ASSERT_EQ(shot.width, width);
	ASSERT_EQ(shot.height, height);

	// The selected row in palette colour 0, across its cells, where no text or icon lies.
	const float* pal = gui_palette_colors();
	const uint32_t sel_rgb = uint32_t(std::lround(pal[0] * 255)) << 16 | uint32_t(std::lround(pal[1] * 255)) << 8 |
							 uint32_t(std::lround(pal[2] * 255));
	float sel[4];
	table->get_cell_bounds(5, 0, sel);
	float sel_right[4];
	table->get_cell_bounds(5, 2, sel_right);
	const float sel_strip[4] = {sel[0] + 2, sel[1] + 1, sel_right[2] - 2, sel[1] + 3};
	EXPECT_GT(shot_count(sel_strip, sel_rgb, 16, true), area(sel_strip) * 9 / 10);

	// The edit box is light.
	float edit[4];
	table->get_cell_bounds(3, 2, edit);
	const float edit_inner[4] = {edit[0] + 4, edit[1] + 5, edit[2] - 4, edit[3] - 5};
	EXPECT_GT(shot_count(edit_inner, 0xffffff, 60, true), area(edit_inner) / 2);

	// The popup's hovered line in colour 23.
	EXPECT_GT(shot_count(hover_line, skv_test::colr_rgb(23), 16, true), area(hover_line) * 8 / 10);

	// Ink in a plain text cell and in the header over the value column.
	const uint32_t bkgnd = skv_test::colr_rgb(28);
	float text_cell[4];
	table->get_cell_bounds(6, 0, text_cell);
	EXPECT_GT(shot_count(text_cell, bkgnd, 24, false), 20);
	float icon_cell[4];
	table->get_cell_bounds(7, 1, icon_cell);
	EXPECT_GT(shot_count(icon_cell, bkgnd, 24, false), 20);
	float top_cell[4];
	table->get_cell_bounds(7, 2, top_cell);
	const float header_band[4] = {top_cell[0], top_cell[3] + 6, top_cell[2], top_cell[3] + 20};
	EXPECT_GT(shot_count(header_band, shot_at((int)top_cell[0] + 1, (int)top_cell[3] + 19), 30, false), 10);
}

TEST_F(X11TableLavapipe, CutCopyPasteThroughTheClipboard)
{
	if (!device)
		return;
	make_screen();
	ASSERT_TRUE(table);
	table->edit_text_at(2, 4);
	ASSERT_EQ(table->get_edit_text(), "echo");
	table->SetSelection(1, 3);
	table->handle_keyboard_input('c', 67, 4 | 8);
	std::string clip;
	ASSERT_TRUE(WIN_clipboard_get_text(clip));
	EXPECT_EQ(clip, "ch");
	table->SetSelection(0, 2);
	table->handle_keyboard_input('x', 88, 4 | 8);
	EXPECT_EQ(table->get_edit_text(), "ho");
	ASSERT_TRUE(WIN_clipboard_get_text(clip));
	EXPECT_EQ(clip, "ec");
	table->SetSelection(2, 2);
	table->handle_keyboard_input('v', 86, 4 | 8);
	EXPECT_EQ(table->get_edit_text(), "hoec");
	table->handle_keyboard_input(13, 0, 8);
	EXPECT_EQ(model.values[4], "hoec");
	draw_frame();
}

} // namespace
