// Property helpers through the table model: what each kind shows and writes, the enum labels,
// the dynamic enum, commands, the float pointer over several records, closed groups, the texture
// kinds chosen by field shape, the folder taken off texture paths and a failed texture load.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstddef>
#include <string>
#include <vector>

#include "core/GUI/gui_property_content.h"
#include "core/TEX/TEX_image_handle.h"
#include "core/TEX/TEX_obj.h"
#include "core/types/UTL_typeinfo.h"
#include "kit/gui_recorded.h"
#include "kit/temp_dir.h"

namespace {

// The values have gaps on purpose of the lookups: ph_green is stored as 4 but is item 1 in the
// label list, so a cell index can't be mistaken for a stored value.
enum ph_color : int32_t
{
	ph_red = 0,
	ph_green = 4,
	ph_blue = 7
};
TYPEINFO_DECLARE(ph_color)

struct ph_rec
{
	// 5 rather than 1, so that reading it through the bool property shows the integer reaching the
	// cell as it is, not reduced to 0 or 1.
	int32_t flag = 5;
	int32_t vis = 1;
	ph_color color = ph_green;
	int32_t dyn = 2;
	float f = 1.5f;
	std::string s = "text";
	TEX_field tex;
	TEX_obj* texp = nullptr;
	image_handle ih;
};

// The order here is the item order of the enum cell: its int_value is a position in this list, not
// the enumerator. The null entry ends the list and is not among the 3 counted below.
const enuminfo_t ph_color_enums[] = {{"Red", ph_red}, {"Green", ph_green}, {"Blue", ph_blue}, {nullptr, 0}};
const typeinfo_t __ph_color_info = {"ph_color", sizeof(ph_color), 0, nullptr, 3, ph_color_enums};
const typeinfo_t ph_opaque_info = {"opaque", 8, 0, nullptr, 0, nullptr};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The last three entries share one opaque type info, so it can't tell them apart; they differ in
// kind, offset and size. The empty entry closes the table.
const fieldinfo_t ph_rec_fields[] = {TYPEINFO_FIELD(ph_rec, flag), TYPEINFO_FIELD(ph_rec, vis),
	TYPEINFO_FIELD(ph_rec, color), TYPEINFO_FIELD(ph_rec, dyn), TYPEINFO_FIELD(ph_rec, f), TYPEINFO_FIELD(ph_rec, s),
	{"tex", TI_STRUCT, offsetof(ph_rec, tex), sizeof(TEX_field), 0, &ph_opaque_info, INT_MIN, INT_MAX, FLT_MIN,
		FLT_MAX, nullptr},
	{"texp", TI_POINTER, offsetof(ph_rec, texp), sizeof(TEX_obj*), 0, &ph_opaque_info, INT_MIN, INT_MAX, FLT_MIN,
		FLT_MAX, nullptr},
	{"ih", TI_STRUCT, offsetof(ph_rec, ih), sizeof(image_handle), 0, &ph_opaque_info, INT_MIN, INT_MAX, FLT_MIN,
		FLT_MAX, nullptr},
	{}};
#pragma GCC diagnostic pop
// 9 counts the fields before the empty entry and must grow with the table.
const typeinfo_t ph_rec_info = {"ph_rec", sizeof(ph_rec), 9, ph_rec_fields, 0, nullptr};

std::vector<std::pair<int, std::string>> ph_items;
// data must point to a vector of value and label pairs. Assigning replaces whatever out held, so
// repeated fills don't pile up items.
void ph_fill(std::vector<std::pair<int, std::string>>& out, void* data)
{
	out = *static_cast<std::vector<std::pair<int, std::string>>*>(data);
}

char* ph_command_object = nullptr;
void* ph_command_data = nullptr;
// Only stores its arguments, so a test can compare the addresses after triggering the command;
// data is never dereferenced.
void ph_command(char* object, void* data)
{
	ph_command_object = object;
	ph_command_data = data;
}

// The framework builds a new fixture for each test, so rec starts from its default values every
// time.
class PropertyHelpers : public skv_test::gui_recorded<>
{
protected:
	// The cell of the property declared n-th (rows count from the bottom).
	pnl_cell_content ph_cell(gui_property_table_content& c, int column, int declared)
	{
		pnl_cell_content cell;
		// With 8 rows, the property declared first (0) is row 7. Only visible rows count, so
		// members of a closed group take no number, and the same property can have another number
		// once the group opens.
		c.get_nth_cell(column, c.get_num_rows() - 1 - declared, cell);
		return cell;
	}
	void ph_write(gui_property_table_content& c, int column, int declared, const pnl_cell_content& cell)
	{
		c.set_nth_cell(column, c.get_num_rows() - 1 - declared, cell);
	}
	ph_rec rec;
};

TEST_F(PropertyHelpers, KindsShowAndWrite)
{
	std::vector<std::pair<int, std::string>> none;
	// Value 2 occurs twice and rec.dyn starts at 2, so the lookup has two candidates, items 1 and
	// 2.
	std::vector<std::pair<int, std::string>> twice = {{1, "a"}, {2, "b"}, {2, "c"}};
	gui_property_table_content c;
	c.begin_spec(&ph_rec_info);
	c.add_bool_prop("Flag", "flag");					   // 0
	c.add_visible_prop("Visible", "vis");				   // 1
	c.add_enum_prop("Colour", "color");					   // 2
	c.add_dynamic_enum_prop("Empty", "dyn", ph_fill, &none);  // 3
	c.add_dynamic_enum_prop("Twice", "dyn", ph_fill, &twice); // 4
	// &none serves here merely as a recognisable address to be handed back to ph_command.
	c.add_command_prop("Do", "button_go.png", ph_command, &none); // 5
	c.add_float_prop("F", "f", 0.0f, 2.0f, 2);			   // 6
	c.add_string_prop("S", "s");						   // 7
	c.end_spec();
	c.set_data(&rec);
	ASSERT_EQ(c.get_num_rows(), 8);

	pnl_cell_content cell = ph_cell(c, 1, 0);
	EXPECT_EQ(cell.type, 7);
	EXPECT_EQ(cell.int_value, 5);
	EXPECT_EQ(cell.editable, 1);
	// Writes reuse the cell just read and change one member, so the type and the other members go
	// back as the model supplied them.
	cell.int_value = 0;
	ph_write(c, 1, 0, cell);
	EXPECT_EQ(rec.flag, 0);
	cell = ph_cell(c, 1, 1);
	EXPECT_EQ(cell.type, 8);
	EXPECT_EQ(cell.int_value, 1);
	cell.int_value = 0;
	ph_write(c, 1, 1, cell);
	EXPECT_EQ(rec.vis, 0);

	cell = ph_cell(c, 1, 2);
	EXPECT_EQ(cell.type, 4);
	EXPECT_EQ(cell.text, "Red-Green-Blue");
	EXPECT_EQ(cell.int_value, 1);
	rec.color = ph_color(3);  // no enumerator: the first item
	EXPECT_EQ(ph_cell(c, 1, 2).int_value, 0);
	// The cell still comes from the read before the colour became 3. Index 2 selects "Blue", so 7
	// is stored, not 2.
	cell.int_value = 2;
	ph_write(c, 1, 2, cell);
	EXPECT_EQ(rec.color, ph_blue);

	// With no items there is nothing to match rec.dyn against: the text is empty and the index
	// falls back to 0.
	cell = ph_cell(c, 1, 3);
	EXPECT_EQ(cell.text, "");
	EXPECT_EQ(cell.int_value, 0);
	cell = ph_cell(c, 1, 4);
	EXPECT_EQ(cell.text, "a-b-c");
	EXPECT_EQ(cell.int_value, 2);  // the later of two equal values
	// Item 0 is {1, "a"}, so its paired value 1 goes into the record.
	cell.int_value = 0;
	ph_write(c, 1, 4, cell);
	EXPECT_EQ(rec.dyn, 1);

	cell = ph_cell(c, 1, 5);
	EXPECT_EQ(cell.type, 6);
	EXPECT_EQ(cell.text, "button_go.png");
	// Writing a command cell runs the command, even though nothing in the cell was changed. The
	// callback gets the record's address and the data pointer given at declaration.
	ph_write(c, 1, 5, cell);
	EXPECT_EQ(ph_command_object, reinterpret_cast<char*>(&rec));
	EXPECT_EQ(ph_command_data, &none);

	cell = ph_cell(c, 1, 6);
	EXPECT_EQ(cell.type, 3);
	EXPECT_EQ(cell.float_value, 1.5f);
	EXPECT_EQ(cell.precision, 2);
	EXPECT_EQ(cell.min_value, 0.0f);
	EXPECT_EQ(cell.max_value, 2.0f);
	// 0.75 lies within the 0 to 2 range and is exact in binary, so it can be compared with plain
	// equality.
	cell.float_value = 0.75f;
	ph_write(c, 1, 6, cell);
	EXPECT_EQ(rec.f, 0.75f);
	cell = ph_cell(c, 1, 7);
	EXPECT_EQ(cell.type, 1);
	EXPECT_EQ(cell.text, "text");
	cell.text = "new";
	ph_write(c, 1, 7, cell);
	EXPECT_EQ(rec.s, "new");
}

int ph_count3(void*, void*) { return 3; }
// The pointer given to set_data is the start of the array, and the index steps by whole records.
// ph_count3 ignores its arguments, so its 3 must match the array length in the test.
void* ph_element(void* data, int index, void*) { return static_cast<ph_rec*>(data) + index; }

TEST_F(PropertyHelpers, FloatPointerIgnoresTheRecordAndClosedGroupsHide)
{
	ph_rec three[3];
	float shared = 0.25f;
	gui_property_table_content c;
	c.begin_spec(&ph_rec_info);
	c.add_float_ptr("Shared", &shared, 0.0f, 1.0f, 2);
	c.begin_group("Closed", 0);
	c.add_bool_prop("Flag", "flag");
	// Inner is declared open but sits inside a closed group, so its own state has no visible
	// effect until Closed is opened.
	c.begin_group("Inner", 1);
	c.add_bool_prop("Vis", "vis");
	c.end_group();
	c.end_group();
	c.add_float_prop("F", "f", 0.0f, 2.0f, 1);
	c.set_array_handlers(ph_count3, ph_element, nullptr);
	c.end_spec();
	c.set_data(three);
	// One label column plus one for each of the three records.
	ASSERT_EQ(c.get_num_columns(), 4);
	for (int col = 1; col <= 3; ++col)
		EXPECT_EQ(ph_cell(c, col, 0).float_value, 0.25f) << col;
	// A write through the last record's column changes the one float that all three columns read.
	pnl_cell_content cell = ph_cell(c, 3, 0);
	cell.float_value = 0.5f;
	ph_write(c, 3, 0, cell);
	EXPECT_EQ(shared, 0.5f);

	// Shared, Closed, F: the members of the closed group stay hidden.
	ASSERT_EQ(c.get_num_rows(), 3);
	EXPECT_EQ(ph_cell(c, 0, 1).text, "Closed");
	EXPECT_EQ(ph_cell(c, 0, 1).disclosure, 4);
	EXPECT_EQ(ph_cell(c, 0, 2).text, "F");
	// This call takes the row as counted from the bottom; in a table of three the middle row is 1
	// from either end. Opening reveals Flag, Inner and Vis, as Inner was already open: 3 + 3 = 6
	// rows.
	c.disclose_cell(0, 1);
	EXPECT_EQ(c.get_num_rows(), 6);
	EXPECT_EQ(ph_cell(c, 0, 1).disclosure, 2);
	// Position 2 was F while the group was closed; now it is Flag, one level in.
	EXPECT_EQ(ph_cell(c, 0, 2).indent_level, 1);
	EXPECT_EQ(ph_cell(c, 0, 0).disclosure, 5);
}

TEST(PropertyHelperFolder, StripsOnlyAtTheStart)
{
	struct row
	{
		const char* path;
		const char* folder;
		const char* shown;
	} rows[] = {
		{"/t/a/b.png", "/t/", "a/b.png"},
		{"/x/t/a.png", "/t/", "/x/t/a.png"},
		{"/t/", "/t/", "/t/"},	// not shorter than the path
		{"a.png", "", "a.png"},
	};
	for (const row& r : rows)
		EXPECT_EQ(gui_prop_strip_folder(r.path, r.folder), r.shown) << r.path;
}

TEST_F(PropertyHelpers, TextureKindsByFieldShapeAndFailedLoads)
{
	skv_test::temp_dir dir;
	gui_property_table_content c;
	// The slash belongs to the folder that is taken off: without it, "old.png" would keep a
	// leading slash.
	c.load_texture_names_from_dir(dir.path() + "/");
	c.begin_spec(&ph_rec_info);
	c.add_texture_prop("Field", "tex", 2);
	c.add_texture_prop("Pointer", "texp", 2);
	c.add_texture_prop("Handle", "ih", 2);
	c.end_spec();
	c.set_data(&rec);
	// dynamic_cast gives null for another class, so these lines pin which helper each field got,
	// in order of declaration.
	EXPECT_NE(dynamic_cast<gui_prop_helper_texture*>(c.helpers[0]), nullptr);
	EXPECT_NE(dynamic_cast<gui_prop_helper_texture_obj_ptr*>(c.helpers[1]), nullptr);
	EXPECT_NE(dynamic_cast<gui_prop_helper_texture_image_handle*>(c.helpers[2]), nullptr);
	// The pointer kind holds a texture already: it is shown without the folder and let go of
	// when the field is written.
	TEX_obj* held = new TEX_obj(-1, dir.path() + "/old.png", 0, 1, 2, tex_fail_quiet, 0, nullptr, 0, false);
	// A second reference, held by the test. Writing the field drops the one rec.texp stands for,
	// and held must stay alive for its count to be read afterwards.
	held->retain();
	rec.texp = held;

	for (int i = 0; i < 3; ++i)
	{
		pnl_cell_content cell = ph_cell(c, 1, i);
		EXPECT_EQ(cell.type, 5);
		EXPECT_EQ(cell.text, i == 1 ? "old.png" : "");
		EXPECT_EQ(cell.filter_ref, &c);
		EXPECT_NE(cell.filter_func, nullptr);
		// No such file is created in the temporary folder, so all three writes end in a failed
		// load.
		cell.text = "missing.png";
		ph_write(c, 1, i, cell);
	}
	// The TEX_field keeps the requested name without a texture, so its cell goes on showing it.
	// The pointer and the handle just end up empty.
	EXPECT_EQ(rec.tex.get_tex(), nullptr);
	EXPECT_EQ(rec.tex.get_name(), "missing.png");
	EXPECT_EQ(ph_cell(c, 1, 0).text, "missing.png");
	EXPECT_EQ(rec.texp, nullptr);
	EXPECT_EQ(held->get_ref_count(), 1) << "the field's reference is gone";
	held->release();
	EXPECT_TRUE(rec.ih.empty());
}

} // namespace
