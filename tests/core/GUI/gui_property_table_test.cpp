/*
 * Exercises a table that maps GUI property keys to a float, an enum or a string, along with the
 * functions that name and classify keys and enum values. Reads go through chains of keys ending in
 * a default, where an entry of another kind is passed over like a missing one. Entries are kept in
 * key order whatever the order of setting, and both the row indices and the generated code depend
 * on that. Edits are observed through a subclass that counts notifications, so the expected counts
 * depend on the exact sequence of calls within a test.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/GUI/gui_property_table.h"

namespace {

// Counts the change notifications.
struct counted_table : gui_property_table
{
	// Counting is all the override does, so edits shows how often the table reported a change, not
	// what changed.
	void notify_prop_edited() override { ++edits; }
	int edits = 0;
};

TEST(GuiPropertyTable, FallbackChainsReadOnlyTheExpectedAlternative)
{
	counted_table t;
	t.set_property_float(gui_padding_all, 4.0f);
	t.set_property_float(gui_padding_left, 8.0f);
	t.set_property_string(gui_width, "100");
	ASSERT_EQ(t.size(), 3);
	EXPECT_EQ(t.get_nth_property(0).first, gui_padding_all);
	EXPECT_EQ(t.get_nth_property(1).first, gui_padding_left);
	EXPECT_EQ(t.get_property_float(gui_padding_left, gui_padding_horizontal, gui_padding_all, 0.0f), 8.0f);
	// Right and horizontal are absent, so the chain reaches gui_padding_all and gives 4. The next
	// read doesn't list that key and ends at its default 0, so there is no built-in fallback
	// between paddings.
	EXPECT_EQ(t.get_property_float(gui_padding_right, gui_padding_horizontal, gui_padding_all, 0.0f), 4.0f);
	EXPECT_EQ(t.get_property_float(gui_padding_top, gui_padding_vertical, 0.0f), 0.0f);
	// A text where a number is read counts as absent.
	EXPECT_TRUE(t.has_property(gui_width));
	EXPECT_FALSE(t.get_property_float(gui_width).has_value());
	EXPECT_EQ(t.get_property_float(gui_width, -1.0f), -1.0f);
	EXPECT_EQ(t.get_property_string(gui_width, ""), "100");
	// The first key is absent and gui_width holds a string, which leaves the default.
	EXPECT_EQ(t.get_property_enum(gui_pack_position, gui_width, gui_position_fill), gui_position_fill);
	EXPECT_FALSE(t.get_property(gui_height).has_value());

	// The enum and string chains take the first key, in the order given, holding their kind.
	t.set_property_enum(gui_align_v, gui_position_top);
	t.set_property_string(gui_bkgnd_image, "a.png");
	EXPECT_EQ(t.get_property_enum(gui_align_v, gui_align_h, gui_position_fill), gui_position_top);
	EXPECT_EQ(t.get_property_enum(gui_align_h, gui_width, gui_align_v, gui_position_fill), gui_position_top);
	EXPECT_EQ(t.get_property_enum(gui_align_v, gui_align_h, gui_pack_position, gui_position_fill), gui_position_top);
	EXPECT_EQ(t.get_property_enum(gui_align_h, gui_pack_position, gui_width, gui_position_fill), gui_position_fill);
	EXPECT_EQ(t.get_property_string(gui_width, gui_bkgnd_image, ""), "100");
	EXPECT_EQ(t.get_property_string(gui_padding_all, gui_bkgnd_image, ""), "a.png");
	EXPECT_EQ(t.get_property_string(gui_padding_all, gui_height, gui_bkgnd_image, ""), "a.png");
	EXPECT_EQ(t.get_property_string(gui_width, gui_padding_all, gui_bkgnd_image, ""), "100");
	// A float, an enum and a missing key in turn: none holds a string, so the default comes back.
	EXPECT_EQ(t.get_property_string(gui_padding_all, gui_align_v, gui_height, "none"), "none");
}

TEST(GuiPropertyTable, ChangesNotifyOnlyWhenSomethingCouldChange)
{
	counted_table t;
	// Clearing an empty table or an absent key changes nothing and must stay silent.
	t.clear();
	t.clear_property(gui_width);
	EXPECT_EQ(t.edits, 0);
	t.set_property_float(gui_width, 120.0f);
	t.set_property_float(gui_width, 120.0f); // unchanged still notifies
	EXPECT_EQ(t.edits, 2);
	t.clear_property(gui_height);
	EXPECT_EQ(t.edits, 2);

	// Moving a row onto a key that has an entry replaces it: one entry fewer, one notification.
	t.set_property_enum(gui_pack_position, gui_position_top);
	t.set_property_float(gui_height, 30.0f);
	ASSERT_EQ(t.size(), 3); // pack position, width, height
	t.edits = 0;
	// Row 2 is the height. Its 30 moves onto the pack position and replaces the enum there, so a
	// key isn't bound to one kind of value. The rows are then pack position (0) and width (1).
	t.set_nth_property_key(2, gui_pack_position);
	EXPECT_EQ(t.edits, 1);
	ASSERT_EQ(t.size(), 2);
	EXPECT_EQ(t.get_property_float(gui_pack_position), 30.0f);
	t.set_nth_property_key(0, gui_pack_position); // its own key: nothing
	EXPECT_EQ(t.edits, 1);
	t.set_nth_property_value(1, 7.0f);
	EXPECT_EQ(t.get_property_float(gui_width), 7.0f);
	EXPECT_EQ(t.edits, 2);

	// 28 keys in all, less the two still set.
	EXPECT_EQ(t.compute_missing_properties().size(), 26u);
	// Two entries go at once, yet only one notification is added.
	t.clear();
	EXPECT_EQ(t.edits, 3);
	const auto missing = t.compute_missing_properties();
	ASSERT_EQ(missing.size(), 28u);
	EXPECT_EQ(missing.front(), gui_padding_all);
	EXPECT_EQ(missing.back(), gui_trace_repack);
}

TEST(GuiPropertyTable, ToCodeWritesBuilderCalls)
{
	gui_property_table t;
	EXPECT_EQ(t.to_code(), "");
	// Width is set first but written second, as the code follows key order. Keys are quoted, enum
	// values are bare names and floats get six decimals.
	t.set_property_float(gui_width, 120.0f);
	t.set_property_enum(gui_pack_position, gui_position_top);
	EXPECT_EQ(t.to_code(), "b.PROP_set_enum(\"gui_pack_position\",gui_position_top);\n"
						   "b.PROP_set_float(\"gui_width\",120.000000);\n");
	gui_property_table s;
	// Strings go out as they are, without escaping, and are not cut short.
	const std::string text = "a\"b\\c\n" + std::string(600, 'x');
	s.set_property_string(gui_bkgnd_image, text);
	EXPECT_EQ(s.to_code(), "b.PROP_set_string(\"gui_bkgnd_image\",\"" + text + "\");\n");
}

TEST(GuiPropertyNames, NamesKindsAndOutOfRangeValues)
{
	// Casts make values outside the 28 keys, on both sides; each must give the fallback text
	// instead of reading beyond a table.
	EXPECT_STREQ(gui_property_name((gui_property_t)28), "INVALID");
	EXPECT_STREQ(gui_property_name((gui_property_t)-1), "INVALID");
	EXPECT_STREQ(gui_property_desc((gui_property_t)28), "Unknown");
	EXPECT_STREQ(gui_enum_name((gui_enum_t)11), "INVALID");
	EXPECT_STREQ(gui_enum_desc((gui_enum_t)11), "(Unknown)");
	EXPECT_STREQ(gui_property_desc(gui_align_v), "vertical alignmetn within parent");
	// Only a whole name matches: this one is merely the start of gui_padding_all. Case counts too,
	// as the upper-case enum name below shows.
	EXPECT_EQ(gui_property_from_name("gui_padding"), -1);
	EXPECT_EQ(gui_property_from_name("gui_trace_repack"), gui_trace_repack);
	EXPECT_EQ(gui_enum_from_name("GUI_BKGND_ZOOM"), -1);
	EXPECT_EQ(gui_enum_from_name("gui_bkgnd_zoom"), gui_bkgnd_zoom);
	// Name and lookup must be inverse for every key; two keys sharing a name would fail here,
	// since the lookup can return just one of them.
	for (int k = 0; k < gui_property_count; ++k)
		EXPECT_EQ(gui_property_from_name(gui_property_name((gui_property_t)k)), k);

	EXPECT_TRUE(gui_is_property_ideally_enum(gui_bkgnd_mode));
	EXPECT_TRUE(gui_is_property_ideally_string(gui_bkgnd_image));
	EXPECT_TRUE(gui_is_property_ideally_float(gui_trace_repack));
	// A value outside the known keys is classed as float.
	EXPECT_TRUE(gui_is_property_ideally_float((gui_property_t)40));
	// Comparing vectors checks the order of the choices as well. A key that takes no enum gives an
	// empty list.
	EXPECT_EQ(get_enums_for_property(gui_align_h),
		(std::vector<gui_enum_t>{gui_position_left, gui_position_right, gui_position_center, gui_position_fill}));
	EXPECT_TRUE(get_enums_for_property(gui_width).empty());
}

} // namespace
