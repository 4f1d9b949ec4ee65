// The property table model: row order and groups, the selection and its messages, columns with
// and without array handlers, summaries and refused parses, texture-name scanning, filtering and
// completion, and the fatal end of a path that does not resolve.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "core/GUI/gui_property_content.h"
#include "core/types/UTL_typeinfo.h"
#include "kit/death.h"
#include "kit/gui_reset.h"
#include "kit/temp_dir.h"

namespace {

struct pc_rec
{
	int32_t a = 1;
	int32_t b = 2;
	int32_t c = 3;
	int32_t arr[3] = {10, 11, 12};
};

const fieldinfo_t pc_rec_fields[] = {
	TYPEINFO_FIELD(pc_rec, a), TYPEINFO_FIELD(pc_rec, b), TYPEINFO_FIELD(pc_rec, c), TYPEINFO_FIELD(pc_rec, arr), {}};
const typeinfo_t pc_rec_info = {"pc_rec", sizeof(pc_rec), 4, pc_rec_fields, 0, nullptr};

// Records every message the model sends.
struct pc_listener : UTL_listener
{
	void ReceiveMessage(long msg, long param) override { got.push_back({msg, param}); }
	std::vector<std::pair<long, long>> got;
};

std::vector<std::string> pc_names(const gui_property_table_content& c)
{
	std::vector<std::string> out;
	for (gui_prop_helper* h : c.rows)
		out.push_back(h->name);
	return out;
}

using PropertyContent = skv_test::gui_test;
using pc_msgs = std::vector<std::pair<long, long>>;

TEST_F(PropertyContent, RowsGroupsAndSelection)
{
	gui_property_table_content flat;
	flat.begin_spec(&pc_rec_info);
	flat.add_int_prop("A", "a", 0, 9);
	flat.add_int_prop("B", "b", 0, 9);
	flat.add_int_prop("C", "c", 0, 9);
	flat.end_spec();
	EXPECT_EQ(pc_names(flat), (std::vector<std::string>{"C", "B", "A"}));

	gui_property_table_content c;
	pc_listener l;
	c.AddListener(&l);
	c.begin_spec(&pc_rec_info);
	c.begin_group("G", 0);
	c.add_int_prop("P", "a", 0, 9);
	c.add_int_prop("Q", "b", 0, 9);
	c.end_group();
	c.add_int_prop("R", "c", 0, 9);
	c.end_spec();
	l.got.clear();	// the first build clears the initial column -1 and says so
	EXPECT_EQ(pc_names(c), (std::vector<std::string>{"R", "G"}));
	c.disclose_cell(0, 1);
	EXPECT_EQ(pc_names(c), (std::vector<std::string>{"R", "Q", "P", "G"}));

	c.select_cell(0, 1, 1);	 // column 0 counts as 1
	EXPECT_EQ(c.selected_helper->name, "Q");
	EXPECT_EQ(c.selected_column, 1);
	int row = -2, col = -2;
	c.get_row_col_of_selection(row, col);
	EXPECT_EQ(row, 1);
	EXPECT_EQ(col, 1);
	c.select_cell(1, 1, 0);	 // the same again: nothing sent
	EXPECT_EQ(l.got, (pc_msgs{{1, 0}}));
	c.rebuild_cache();	// the selected row stays visible: kept, nothing sent
	EXPECT_EQ(c.selected_helper->name, "Q");
	EXPECT_EQ(l.got, (pc_msgs{{1, 0}}));

	c.disclose_cell(0, 3);	// closing G hides Q
	EXPECT_EQ(pc_names(c), (std::vector<std::string>{"R", "G"}));
	EXPECT_EQ(c.selected_helper, nullptr);
	EXPECT_EQ(c.selected_column, 0);
	EXPECT_EQ(l.got, (pc_msgs{{1, 0}, {1, 0}}));
	c.get_row_col_of_selection(row, col);
	EXPECT_EQ(row, -1);
}

int pc_count3(void*, void*) { return 3; }
void* pc_element(void* data, int index, void*) { return static_cast<pc_rec*>(data) + index; }
int pc_count2(void*, void*) { return 2; }
int pc_columns = 3;
int pc_count_var(void*, void*) { return pc_columns; }

TEST_F(PropertyContent, ColumnsAndArrays)
{
	pc_rec recs[3];
	recs[1].b = 77;
	gui_property_table_content plain;
	plain.begin_spec(&pc_rec_info);
	plain.add_int_prop("B", "b", 0, 99);
	plain.end_spec();
	plain.set_data(&recs[0]);
	EXPECT_EQ(plain.get_num_columns(), 2);
	EXPECT_EQ(plain.get_nth_header(0), "Name");
	EXPECT_EQ(plain.get_nth_header(1), "Value");

	gui_property_table_content c;
	c.begin_spec(&pc_rec_info);
	c.add_int_prop("B", "b", 0, 99);
	c.set_array_handlers(pc_count3, pc_element, nullptr);
	c.end_spec();
	EXPECT_EQ(c.get_num_columns(), 2);	// no record yet
	// Without a record the value cells are empty and writes do nothing, not even announce.
	pc_listener silent;
	c.AddListener(&silent);
	pnl_cell_content none;
	c.get_nth_cell(1, 0, none);
	EXPECT_EQ(none.type, 0);
	none.int_value = 5;
	c.set_nth_cell(1, 0, none);
	EXPECT_TRUE(silent.got.empty());
	c.RemoveListener(&silent);
	c.set_data(recs);
	EXPECT_EQ(c.get_num_columns(), 4);
	pnl_cell_content cell;
	c.get_nth_cell(2, 0, cell);
	EXPECT_EQ(cell.int_value, 77);
	// The limits as floats; a property with a field has no text box.
	EXPECT_EQ(cell.min_value, 0.0f);
	EXPECT_EQ(cell.max_value, 99.0f);
	EXPECT_EQ(cell.frameless, 1);
	EXPECT_EQ(cell.font_style, -1);

	// A count without element function: column c shows element c - 1 of array fields only.
	gui_property_table_content arrays;
	arrays.begin_spec(&pc_rec_info);
	arrays.add_int_prop("Arr", "arr", 0, 99);
	arrays.add_int_prop("A", "a", 0, 99);
	arrays.set_array_handlers(pc_count2, nullptr, nullptr);
	arrays.end_spec();
	arrays.set_data(&recs[0]);
	arrays.get_nth_cell(2, 1, cell);
	EXPECT_EQ(cell.int_value, 11);
	arrays.get_nth_cell(2, 0, cell);
	EXPECT_EQ(cell.type, 0);
	EXPECT_EQ(cell.frameless, 0) << "a column past the field's elements is an empty cell";
	arrays.get_nth_cell(1, 0, cell);
	EXPECT_EQ(cell.int_value, 1);

	// Fewer records side by side: a selection in a column that went is cleared and announced.
	pc_columns = 3;
	gui_property_table_content shrink;
	pc_listener heard;
	shrink.AddListener(&heard);
	shrink.begin_spec(&pc_rec_info);
	shrink.add_int_prop("B", "b", 0, 99);
	shrink.set_array_handlers(pc_count_var, pc_element, nullptr);
	shrink.end_spec();
	shrink.set_data(recs);
	EXPECT_TRUE(shrink.recheck_size_per_frame());
	shrink.select_cell(3, 0, 0);
	heard.got.clear();
	EXPECT_FALSE(shrink.recheck_size_per_frame());
	pc_columns = 1;
	EXPECT_TRUE(shrink.recheck_size_per_frame());
	EXPECT_EQ(shrink.selected_helper, nullptr);
	EXPECT_EQ(shrink.selected_column, -1);
	EXPECT_EQ(heard.got, (pc_msgs{{1, 0}}));
}

std::string pc_summary(const void* field, void*) { return "#" + std::to_string(*static_cast<const int32_t*>(field)); }
bool pc_parse(void* field, void*, const std::string& text)
{
	if (text.empty() || text[0] != '#')
		return false;
	*static_cast<int32_t*>(field) = std::stoi(text.substr(1));
	return true;
}

TEST_F(PropertyContent, SummariesParsesAndMessages)
{
	pc_rec rec;
	gui_property_table_content c;
	pc_listener l;
	c.AddListener(&l);
	c.begin_spec(&pc_rec_info);
	c.add_custom_prop("RO", "a");
	c.set_summary(pc_summary, nullptr, nullptr);
	c.add_custom_prop("RW", "b");
	c.set_summary(pc_summary, pc_parse, nullptr);
	c.add_int_prop("Big", "c", 0, 9);
	c.set_big_edit();
	c.end_spec();
	c.set_data(&rec);
	l.got.clear();

	pnl_cell_content cell;
	c.get_nth_cell(1, 2, cell);
	EXPECT_EQ(cell.text, "#1");
	EXPECT_EQ(cell.type, 1);
	EXPECT_EQ(cell.editable, 0);
	c.get_nth_cell(1, 1, cell);
	EXPECT_EQ(cell.editable, 1);

	cell.text = "nope";
	c.set_nth_cell(1, 1, cell);
	EXPECT_EQ(rec.b, 2);
	EXPECT_EQ(l.got, (pc_msgs{{2, 0}, {4, 0}}));
	l.got.clear();
	cell.text = "#9";
	c.set_nth_cell(1, 1, cell);
	EXPECT_EQ(rec.b, 9);
	EXPECT_EQ(l.got, (pc_msgs{{2, 0}, {3, 0}}));
	l.got.clear();
	c.get_nth_cell(1, 0, cell);
	cell.int_value = 4;
	c.set_nth_cell(1, 0, cell);
	EXPECT_EQ(rec.c, 4);
	EXPECT_EQ(l.got, (pc_msgs{{2, 0}, {3, 1}}));
	l.got.clear();
	c.set_nth_cell(0, 0, cell);	 // the name column is never written
	EXPECT_TRUE(l.got.empty());
	void* block = c.alloc_temp_mem(64);
	EXPECT_NE(block, nullptr);	// freed with the model
}

TEST_F(PropertyContent, TextureNamesScanFilterAndComplete)
{
	skv_test::temp_dir dir;
	for (const char* f : {"a.PNG", "b.Dds", "c.tga", "png", "sub/abc1.png", "sub/abc2.png", "textures_wood/Floor_01.png",
			 "wood.png", "deep/x/y.bmp"})
		dir.write(f, "x");
	// A link back up: the scan must not follow it.
	ASSERT_EQ(symlink(dir.path().c_str(), (dir / "deep/x/loop").c_str()), 0);
	gui_property_table_content c;
	c.load_texture_names_from_dir(dir.path() + "/");
	EXPECT_EQ(std::vector<std::string>(c.texture_names.begin(), c.texture_names.end()),
		(std::vector<std::string>{"a.PNG", "b.Dds", "deep/x/y.bmp", "png", "sub/abc1.png", "sub/abc2.png",
			"textures_wood/Floor_01.png", "wood.png"}));

	std::vector<std::string> matches;
	gui_property_table_content::tex_filter_cb("Wood floor", matches, &c);
	EXPECT_EQ(matches, (std::vector<std::string>{"textures_wood/Floor_01.png"}));
	gui_property_table_content::tex_filter_cb("  ", matches, &c);
	EXPECT_EQ(matches.size(), 8u);

	std::string text = "sub/ab";
	EXPECT_EQ(gui_property_table_content::tex_complete_cb(text, &c), 1);
	EXPECT_EQ(text, "sub/abc");
	text = "x";
	EXPECT_EQ(gui_property_table_content::tex_complete_cb(text, &c), 0);
	EXPECT_EQ(text, "x");

	gui_property_table_content missing;
	missing.load_texture_names_from_dir(dir.path() + "/nothing/");
	EXPECT_TRUE(missing.texture_names.empty());
}

// A link to a folder is scanned like the folder; only a link back to a folder above stops.
TEST_F(PropertyContent, TextureScanFollowsFolderLinksButNotLoops)
{
	skv_test::temp_dir dir;
	for (const char* f : {"sub/abc1.png", "top.png", "deep/x/y.bmp"})
		dir.write(f, "x");
	ASSERT_EQ(symlink((dir / "sub").c_str(), (dir / "linked").c_str()), 0);
	ASSERT_EQ(symlink(dir.path().c_str(), (dir / "deep/x/loop").c_str()), 0);
	gui_property_table_content c;
	c.load_texture_names_from_dir(dir.path() + "/");
	EXPECT_EQ(std::vector<std::string>(c.texture_names.begin(), c.texture_names.end()),
		(std::vector<std::string>{"deep/x/y.bmp", "linked/abc1.png", "sub/abc1.png", "top.png"}));
}

TEST(PropertyContentDeath, UnresolvedPathIsFatalNamingIt)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			gui_property_table_content c;
			c.begin_spec(&pc_rec_info);
			c.add_int_prop("X", "no_such.field", 0, 1);
		},
		"no_such.field");
}

} // namespace
