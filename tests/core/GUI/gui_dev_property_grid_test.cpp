// The property grid: defaults per key, the cells of property and measured rows, key and value
// edits, the add button and the code printed by "{}".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "core/GUI/gui_dev_property_grid.h"
#include "core/GUI/gui_table_dynamic.h"
#include "core/GUI/gui_table_policy.h"
#include "core/GUI/gui_widget.h"
#include "kit/gui_recorded.h"

namespace {

// A widget whose minimum size is known.
struct pgt_sized : gui_widget
{
	pgt_sized() : gui_widget(nullptr, 0) {}
	void minimum_width(int& out) override
	{
		// Counts the measurements, so that a test can tell minima taken from the cache from minima
		// worked out again.
		++width_asks;
		out = 40;
	}
	// The height depends on the width asked for, so a printed height shows which width was passed:
	// 1000 / 100 gives 10 for the actual width, while the minimum width 40 would give 25. A width
	// of zero or less is treated as 1 to avoid dividing by zero.
	void minimum_height(int width, int& out) override { out = 1000 / (width > 0 ? width : 1); }
	int width_asks = 0;
};

// Google Test allows one stdout capture at a time, so fn must not start another.
std::string pgt_capture(const std::function<void()>& fn)
{
	testing::internal::CaptureStdout();
	fn();
	return testing::internal::GetCapturedStdout();
}

using GuiDevPropertyGrid = skv_test::gui_recorded<>;

TEST_F(GuiDevPropertyGrid, DefaultsForEveryKey)
{
	const struct
	{
		gui_property_t key;
		gui_property_value want;
	} table[] = {
		{gui_padding_all, 0.0f}, {gui_padding_left, 0.0f}, {gui_padding_right, 0.0f}, {gui_padding_bottom, 0.0f},
		{gui_padding_top, 0.0f}, {gui_padding_horizontal, 0.0f}, {gui_padding_vertical, 0.0f},
		{gui_margin_all, 0.0f}, {gui_margin_left, 0.0f}, {gui_margin_right, 0.0f}, {gui_margin_bottom, 0.0f},
		{gui_margin_top, 0.0f}, {gui_pack_position, gui_position_left}, {gui_align_h, gui_position_left},
		{gui_align_v, gui_position_bottom}, {gui_width, 0.0f}, {gui_width_ratio, 0.0f},
		{gui_width_extra_ratio, 0.0f}, {gui_width_min, 0.0f}, {gui_width_max, 0.0f}, {gui_height, 0.0f},
		{gui_height_ratio, 0.0f}, {gui_height_extra_ratio, 0.0f}, {gui_height_min, 0.0f}, {gui_height_max, 0.0f},
		{gui_bkgnd_image, std::string()}, {gui_bkgnd_mode, gui_bkgnd_stretch_x}, {gui_trace_repack, 0.0f},
	};
	// Ties the table to the number of keys: the last test fills every key below gui_property_count
	// and also arrives at 28, so a new key needs a row here.
	ASSERT_EQ(std::size(table), 28u);
	for (const auto& row : table)
		EXPECT_TRUE(default_for_key(row.key) == row.want) << gui_property_name(row.key);
}

TEST_F(GuiDevPropertyGrid, CellsOfPropertyAndMeasuredRows)
{
	pgt_sized w;
	// Gives an actual size of 110 - 10 = 100 by 70 - 20 = 50, the source of the measured texts
	// below.
	w.set_bounds(10, 20, 110, 70);
	w.set_property_float(gui_padding_left, 3.25f);
	w.set_property_enum(gui_align_v, gui_position_top);
	w.set_property_string(gui_bkgnd_image, "x.png");
	// The widget serves both as the property table and as the object to measure. Three properties
	// plus three measured rows make six. Cells are addressed by column, then row, and the property
	// rows follow key order.
	property_content pc(&w, &w);
	ASSERT_EQ(pc.get_num_rows(), 6);
	pnl_cell_content c;

	pc.get_nth_cell(0, 0, c);
	EXPECT_EQ(c.type, 6);
	EXPECT_EQ(c.text, "delete_keyframe.png");
	EXPECT_EQ(c.editable, 1);
	pc.get_nth_cell(1, 0, c);
	EXPECT_EQ(c.type, 4);
	EXPECT_EQ(c.text.substr(0, 32), "gui_padding_all-gui_padding_left");
	// The number is a position in the dash-separated list: gui_padding_all is 0 and the row's own
	// key, gui_padding_left, is 1.
	EXPECT_EQ(c.int_value, 1);
	EXPECT_EQ(c.text.find("gui_align_v"), std::string::npos) << "keys the table holds are not offered";
	pc.get_nth_cell(2, 0, c);
	EXPECT_EQ(c.type, 3);
	EXPECT_FLOAT_EQ(c.float_value, 3.25f);
	EXPECT_EQ(c.precision, 2);
	pc.get_nth_cell(2, 1, c);
	EXPECT_EQ(c.type, 4);
	EXPECT_EQ(c.text, "gui_position_bottom-gui_position_top-gui_position_center-gui_position_fill");
	EXPECT_EQ(c.int_value, 1);
	pc.get_nth_cell(2, 2, c);
	EXPECT_EQ(c.type, 1);
	EXPECT_EQ(c.text, "x.png");

	const struct
	{
		int row, col, type;
		const char* text;
	} measured[] = {
		{3, 0, 0, ""},
		{3, 1, 1, "Requested Dimensions"},
		{3, 2, 1, "40 x 10 (actual width: 100)"},
		{4, 1, 1, "Bounds"},
		{4, 2, 1, "(10,20 -> 110,70)"},
		{5, 0, 6, "delete_keyframe.png"},
		{5, 1, 1, "Dimensions"},
		{5, 2, 1, "100 x 50"},
	};
	for (const auto& m : measured)
	{
		// The table above lists the row first, but the call takes the column first. Since c is
		// reused, the empty text expected at row 3, column 0 also shows that the "x.png" read
		// before does not linger.
		pc.get_nth_cell(m.col, m.row, c);
		EXPECT_EQ(c.type, m.type) << m.row << "," << m.col;
		EXPECT_EQ(c.text, m.text) << m.row << "," << m.col;
	}
	// Fresh minima are not measured again, and reading marks nothing for repacking.
	const int asks = w.width_asks;
	// Clears the pending bits first, so that the zero checked after the read proves the read set
	// none, and the full set checked later can only come from the click.
	w.reval_repack(gui_repack_all);
	pc.get_nth_cell(2, 3, c);
	EXPECT_EQ(w.width_asks, asks);
	EXPECT_EQ(w.get_repack_bits(), 0);

	// The image of "Dimensions" prints the minima and marks the widget for repacking.
	const std::string out = pgt_capture([&] { pc.set_nth_cell(0, 5, c); });
	EXPECT_EQ(out, "40, 10 (for 100\n");
	EXPECT_EQ(w.get_repack_bits(), gui_repack_all);
	// The image of a property row removes it.
	pc.set_nth_cell(0, 0, c);
	EXPECT_FALSE(w.has_property(gui_padding_left));
}

// A table draws an image cell as one of four stacked states (disabled, normal, hovered, pressed):
// the row buttons' pictures are such sheets, so a state is the whole square glyph, not a strip.
TEST_F(GuiDevPropertyGrid, RowButtonPicturesAreFourStateSheets)
{
	for (const char* name : {"delete_keyframe.png", "add_keyframe.png"})
	{
		int w = 0, h = 0;  // of the whole picture
		gui_table_image_size(name, 4, w, h);
		// Without this a 0 by 0 picture would pass the ratio check below, as 0 equals 4 * 0.
		EXPECT_GT(w, 0) << name;
		EXPECT_EQ(h, 4 * w) << name;
	}
}

TEST_F(GuiDevPropertyGrid, KeyChangesKeepOrResetTheValue)
{
	// A row's key changed through its dropdown: the position in the row's own list of keys.
	auto change_key = [](gui_property_table& props, gui_property_t from, gui_property_t to) {
		property_content pc(&props);
		int row = 0;
		// The search has no end check, so the key must be in the table.
		while (props.get_nth_property(row).first != from)
			++row;
		pnl_cell_content c;
		pc.get_nth_cell(1, row, c);
		std::vector<std::string> names;
		size_t start = 0;
		// Splits at each dash, which cannot occur inside a key name. The last name has no dash
		// after it, so it is stored before the loop ends.
		for (size_t dash = c.text.find('-'); ; dash = c.text.find('-', start))
		{
			names.push_back(c.text.substr(start, dash - start));
			if (dash == std::string::npos)
				break;
			start = dash + 1;
		}
		// The wanted key must not already be in the table: such keys are not offered, and the
		// position would then fall one past the list.
		c.int_value = (int)(std::find(names.begin(), names.end(), gui_property_name(to)) - names.begin());
		pc.set_nth_cell(1, row, c);
	};
	gui_property_table p;
	p.set_property_float(gui_padding_left, 5.0f);
	change_key(p, gui_padding_left, gui_bkgnd_image);
	// A float cannot carry over to a key that holds a string, so the new key starts from its
	// default, the empty text.
	EXPECT_EQ(p.get_property_string(gui_bkgnd_image), std::string());
	EXPECT_FALSE(p.has_property(gui_padding_left));

	p.set_property_enum(gui_align_h, gui_position_left);
	change_key(p, gui_align_h, gui_pack_position);
	EXPECT_EQ(p.get_property_enum(gui_pack_position), gui_position_left);

	p.set_property_enum(gui_pack_position, gui_position_top);
	change_key(p, gui_pack_position, gui_align_h);
	EXPECT_EQ(p.get_property_enum(gui_align_h), gui_position_left) << "top is not allowed horizontally";

	// Values: a dropdown index outside the list is ignored; floats and texts replace the value.
	property_content pc(&p);
	pnl_cell_content c;
	// Row 0 is now gui_align_h, the lower of the two keys left. The cell's type selects the field
	// that is read: 4 the list position, 3 the float, 1 the text.
	c.type = 4;
	c.int_value = 9;
	pc.set_nth_cell(2, 0, c);
	EXPECT_EQ(p.get_property_enum(gui_align_h), gui_position_left);
	c.int_value = 2;
	pc.set_nth_cell(2, 0, c);
	EXPECT_EQ(p.get_property_enum(gui_align_h), gui_position_center);
	c.type = 3;
	c.float_value = 1.5f;
	pc.set_nth_cell(2, 0, c);
	// The cell's type decides what is stored, not the key: this enum key now holds a float, and
	// next a string.
	EXPECT_EQ(p.get_property_float(gui_align_h), 1.5f);
	c.type = 1;
	c.text = "panel.png";
	pc.set_nth_cell(2, 0, c);
	EXPECT_EQ(p.get_property_string(gui_align_h), "panel.png");
}

TEST_F(GuiDevPropertyGrid, AddButtonPrintingAndRowFollowing)
{
	pgt_sized w;
	gui_widget_editor pane(&w);
	EXPECT_EQ(pane.table()->get_root_widget()->get_parent()->get_id(), 100);
	EXPECT_EQ(pgt_capture([&] { pane.btn_command_received(gui_widget_editor::cmd_print); }), "\n")
		<< "an empty table prints an empty line";
	// With no properties set, just the three measured rows remain.
	EXPECT_EQ(pane.contents().get_num_rows(), 3);

	w.set_property_float(gui_padding_all, 1.0f);
	w.set_property_float(gui_padding_right, 2.0f);
	// gui_padding_all and gui_padding_right are taken, so the first free key in order is
	// gui_padding_left, added with its default.
	pane.btn_command_received(gui_widget_editor::cmd_add);
	EXPECT_EQ(w.get_property_float(gui_padding_left), 0.0f);
	EXPECT_EQ(pane.contents().update_per_frame(), 1) << "the first call reports a change";
	EXPECT_EQ(pane.contents().update_per_frame(), 0);
	w.clear_property(gui_padding_right);
	EXPECT_EQ(pane.contents().update_per_frame(), 1) << "a change made elsewhere shows within a frame";

	w.set_property_enum(gui_align_v, gui_position_top);
	w.set_property_string(gui_bkgnd_image, "a.png");
	// Key 40 lies beyond the 28 known ones, so its name prints as INVALID, while in the next line
	// it is the value that has no printable name.
	w.set_key((gui_property_t)40, gui_property_value(gui_bkgnd_zoom));
	w.set_property_enum(gui_align_h, (gui_enum_t)12);
	// Lines come out in key order, not in the order of setting: gui_align_h was set last but
	// prints before gui_align_v. An empty line closes the output.
	EXPECT_EQ(pgt_capture([&] { pane.btn_command_received(gui_widget_editor::cmd_print); }),
		"b.PROP_set_float(\"gui_padding_all\",1.000000);\n"
		"b.PROP_set_float(\"gui_padding_left\",0.000000);\n"
		"b.PROP_set_enum(\"gui_align_h\",INVALID);\n"
		"b.PROP_set_enum(\"gui_align_v\",gui_position_top);\n"
		"b.PROP_set_string(\"gui_bkgnd_image\",\"a.png\");\n"
		"b.PROP_set_enum(\"INVALID\",gui_bkgnd_zoom);\n\n");
	// The loop below does not touch key 40, so leaving it in would make the size 29.
	w.clear_property((gui_property_t)40);

	// The plus button greys at 28 keys; then every key dropdown offers only its own key.
	EXPECT_TRUE(pane.is_cmnd_btn_enabled(gui_widget_editor::cmd_add));
	for (int k = 0; k < gui_property_count; ++k)
		if (!w.has_property((gui_property_t)k))
			w.set_key((gui_property_t)k, default_for_key((gui_property_t)k));
	EXPECT_EQ(w.size(), 28);
	EXPECT_FALSE(pane.is_cmnd_btn_enabled(gui_widget_editor::cmd_add));
	EXPECT_TRUE(pane.is_cmnd_btn_enabled(gui_widget_editor::cmd_print));
	pnl_cell_content c;
	// With every key present the row number equals the key's position, so row 5 is the sixth key.
	pane.contents().get_nth_cell(1, 5, c);
	EXPECT_EQ(c.text, "gui_padding_horizontal");
	EXPECT_EQ(c.int_value, 0);
}

} // namespace
