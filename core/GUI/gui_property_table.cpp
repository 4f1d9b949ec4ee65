/*
 * Stores GUI properties as a list of key and value pairs sorted by key, with at most one entry for
 * a key. Look-ups and changes share one binary search, and changes that take effect end in a
 * notification. Typed getters treat a value of another kind as missing, which lets the versions
 * with several keys fall through from a specific key to a general one. The second half maps keys
 * and enum values to names and back, and tells which kind of value suits a key.
 */
#include "core/GUI/gui_property_table.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace {

struct name_desc
{
	const char* name;
	const char* desc;
};

// Indexed directly by the key, so the rows must follow the order of gui_property_t. A row left out
// at the end would hold null pointers, which the name search would pass to strcmp. The names also
// appear in generated code, so renaming one changes that output.
constexpr name_desc k_properties[gui_property_count] = {
	{"gui_padding_all", ""},
	{"gui_padding_left", ""},
	{"gui_padding_right", ""},
	{"gui_padding_bottom", ""},
	{"gui_padding_top", ""},
	{"gui_padding_horizontal", ""},
	{"gui_padding_vertical", ""},
	{"gui_margin_all", ""},
	{"gui_margin_left", ""},
	{"gui_margin_right", ""},
	{"gui_margin_bottom", ""},
	{"gui_margin_top", ""},
	{"gui_pack_position", "alignment to pack within parent"},
	{"gui_align_h", "horizontal alignment within parent"},
	{"gui_align_v", "vertical alignmetn within parent"},
	{"gui_width", "override: fixed width"},
	{"gui_width_ratio", "override: width ratio of parent"},
	{"gui_width_extra_ratio", "extra width as parcent from parent"},
	{"gui_width_min", "limit: minimum width"},
	{"gui_width_max", "limit: maximum width"},
	{"gui_height", "override: fixed height"},
	{"gui_height_ratio", "override: height as ratio of parent"},
	{"gui_height_extra_ratio", "extra height as ratio of parent"},
	{"gui_height_min", "limit: minimum height"},
	{"gui_height_max", "limit: maximum height"},
	{"gui_bkgnd_image", "bkgnd image resource name"},
	{"gui_bkgnd_mode", "bkgnd image alignemnt"},
	{"gui_trace_repack", ""},
};

// Same rule as above: row number equals enum value. These names are written without quotes by
// to_code, so they must match the real enumerators.
constexpr name_desc k_enums[gui_enum_count] = {
	{"gui_position_left", "pack or align left"},
	{"gui_position_right", "pack or align right"},
	{"gui_position_bottom", "pack or align to bottom"},
	{"gui_position_top", "pack or align to top"},
	{"gui_position_center", "center in parent, either axis"},
	{"gui_position_fill", "grow to fill parnet, either axis"},
	{"gui_bkgnd_stretch_x", "bkgnd: stretch horizontally"},
	{"gui_bkgnd_stretch_y", "bkgnd: stretch vertically"},
	{"gui_bkgnd_stretch_xy", "bkgnd: stretch both dimensions"},
	{"gui_bkgnd_flood", "bkgnd: flood fill"},
	{"gui_bkgnd_zoom", "bkgnd: zoom to fit"},
};

const std::map<gui_property_t, std::vector<gui_enum_t>>& enum_keys()
{
	// Built on first use, so it does not depend on the start-up order of other globals. The order
	// within a list is the order callers receive. Horizontal alignment leaves out top and bottom,
	// vertical alignment left and right.
	static const std::map<gui_property_t, std::vector<gui_enum_t>> keys = {
		{gui_pack_position, {gui_position_left, gui_position_right, gui_position_bottom, gui_position_top,
								gui_position_center, gui_position_fill}},
		{gui_align_h, {gui_position_left, gui_position_right, gui_position_center, gui_position_fill}},
		{gui_align_v, {gui_position_bottom, gui_position_top, gui_position_center, gui_position_fill}},
		{gui_bkgnd_mode, {gui_bkgnd_stretch_x, gui_bkgnd_stretch_y, gui_bkgnd_stretch_xy, gui_bkgnd_flood,
							 gui_bkgnd_zoom}},
	};
	return keys;
}

const std::set<gui_property_t>& string_keys()
{
	static const std::set<gui_property_t> keys = {gui_bkgnd_image};
	return keys;
}

// Compares an entry with a bare key, the form lower_bound needs to search without building a dummy
// entry.
bool key_less(const gui_property_table::entry& e, gui_property_t key) { return e.first < key; }

template <typename T> std::optional<T> alternative(const gui_property_table& t, gui_property_t key)
{
	auto it = t.find_key(key);
	if (it == t.end())
		return std::nullopt;
	// A key that holds another kind counts as absent: asking for a float where a string is stored
	// gives nullopt, not a conversion.
	if (const T* v = std::get_if<T>(&it->second))
		return *v;
	return std::nullopt;
}

} // namespace

// ---- look-ups ----

gui_property_table::const_iterator gui_property_table::find_key(gui_property_t key) const
{
	// lower_bound gives the first entry not less than the key, which may be a larger key, so
	// equality is tested as well.
	auto it = std::lower_bound(m_entries.begin(), m_entries.end(), key, key_less);
	return it != m_entries.end() && it->first == key ? it : m_entries.end();
}

std::optional<gui_property_value> gui_property_table::get_property(gui_property_t key) const
{
	auto it = find_key(key);
	if (it == end())
		return std::nullopt;
	// Returns a copy, so the result stays valid when the table changes later.
	return it->second;
}

std::optional<float> gui_property_table::get_property_float(gui_property_t key) const
{
	return alternative<float>(*this, key);
}

std::optional<gui_enum_t> gui_property_table::get_property_enum(gui_property_t key) const
{
	return alternative<gui_enum_t>(*this, key);
}

std::optional<std::string> gui_property_table::get_property_string(gui_property_t key) const
{
	return alternative<std::string>(*this, key);
}

float gui_property_table::get_property_float(gui_property_t key, float def) const
{
	// This calls the one-argument overload that returns an optional, so it does not recurse.
	return get_property_float(key).value_or(def);
}

float gui_property_table::get_property_float(gui_property_t key1, gui_property_t key2, float def) const
{
	if (auto v = get_property_float(key1))
		return *v;
	return get_property_float(key2, def);
}

float gui_property_table::get_property_float(gui_property_t key1, gui_property_t key2, gui_property_t key3,
	float def) const
{
	// The first key holding a float wins. With keys gui_padding_left, gui_padding_horizontal and
	// gui_padding_all, a table with only gui_padding_all = 8 gives 8; adding
	// gui_padding_horizontal = 4 makes it 4. A stored 0 counts as found and stops the search.
	if (auto v = get_property_float(key1))
		return *v;
	return get_property_float(key2, key3, def);
}

gui_enum_t gui_property_table::get_property_enum(gui_property_t key, gui_enum_t def) const
{
	return get_property_enum(key).value_or(def);
}

gui_enum_t gui_property_table::get_property_enum(gui_property_t key1, gui_property_t key2, gui_enum_t def) const
{
	if (auto v = get_property_enum(key1))
		return *v;
	return get_property_enum(key2, def);
}

gui_enum_t gui_property_table::get_property_enum(gui_property_t key1, gui_property_t key2, gui_property_t key3,
	gui_enum_t def) const
{
	if (auto v = get_property_enum(key1))
		return *v;
	return get_property_enum(key2, key3, def);
}

std::string gui_property_table::get_property_string(gui_property_t key, const std::string& def) const
{
	return get_property_string(key).value_or(def);
}

std::string gui_property_table::get_property_string(gui_property_t key1, gui_property_t key2,
	const std::string& def) const
{
	if (auto v = get_property_string(key1))
		return *v;
	return get_property_string(key2, def);
}

std::string gui_property_table::get_property_string(gui_property_t key1, gui_property_t key2, gui_property_t key3,
	const std::string& def) const
{
	if (auto v = get_property_string(key1))
		return *v;
	return get_property_string(key2, key3, def);
}

// ---- changes ----

void gui_property_table::set_key(gui_property_t key, gui_property_value&& value)
{
	// The same position serves both cases: the entry to overwrite, or the place where an insertion
	// keeps the list sorted. Any kind of value is accepted for any key.
	auto it = std::lower_bound(m_entries.begin(), m_entries.end(), key, key_less);
	if (it != m_entries.end() && it->first == key)
		it->second = std::move(value);
	else
		m_entries.insert(it, entry(key, std::move(value)));
	// Sent even if the new value equals the old one.
	notify_prop_edited();
}

void gui_property_table::clear_property(gui_property_t key)
{
	auto it = std::lower_bound(m_entries.begin(), m_entries.end(), key, key_less);
	// Removing an absent key changes nothing, so nobody is notified.
	if (it == m_entries.end() || it->first != key)
		return;
	m_entries.erase(it);
	notify_prop_edited();
}

void gui_property_table::clear()
{
	if (m_entries.empty())
		return;
	m_entries.clear();
	notify_prop_edited();
}

void gui_property_table::set_nth_property_value(int index, gui_property_value&& value)
{
	assert(index >= 0 && index < (int)m_entries.size());
	// Repeats the assert's test for builds where asserts are off; a bad index is then ignored
	// without a notification.
	if (index < 0 || index >= (int)m_entries.size())
		return;
	// Only the value changes, so the sort order holds. The new value may be of another kind than
	// the old.
	m_entries[index].second = std::move(value);
	notify_prop_edited();
}

void gui_property_table::set_nth_property_key(int index, gui_property_t key)
{
	assert(index >= 0 && index < (int)m_entries.size());
	if (index < 0 || index >= (int)m_entries.size() || m_entries[index].first == key)
		return;
	// The value is moved out before the entry is erased. Reinserting through set_key keeps the
	// order, so the index may change: with keys {1, 4, 7}, turning index 0 into 5 gives {4, 5, 7},
	// now at index 1. Turning it into 7 overwrites that entry and leaves {4, 7}. The one
	// notification comes from set_key.
	gui_property_value value = std::move(m_entries[index].second);
	m_entries.erase(m_entries.begin() + index);
	set_key(key, std::move(value));
}

std::vector<gui_property_t> gui_property_table::compute_missing_properties() const
{
	std::vector<gui_property_t> missing;
	// Walks the keys by number, so the result is in ascending key order.
	for (int k = 0; k < gui_property_count; ++k)
		if (!has_property((gui_property_t)k))
			missing.push_back((gui_property_t)k);
	return missing;
}

std::string gui_property_table::to_code() const
{
	std::string code;
	char line[512];
	// Lines come out in key order, not in the order of setting. A float is written with six
	// decimals, so 0.25 becomes 0.250000.
	for (const entry& e : m_entries)
	{
		const char* name = gui_property_name(e.first);
		if (const gui_enum_t* v = std::get_if<gui_enum_t>(&e.second))
			snprintf(line, sizeof(line), "b.PROP_set_enum(\"%s\",%s);\n", name, gui_enum_name(*v));
		else if (const float* f = std::get_if<float>(&e.second))
			snprintf(line, sizeof(line), "b.PROP_set_float(\"%s\",%f);\n", name, *f);
		else
		{
			// The text as it is: a long one must not be cut by the line buffer.
			code += std::string("b.PROP_set_string(\"") + name + "\",\"" + std::get<std::string>(e.second) + "\");\n";
			// Skips the append below, which would add the line buffer although this entry did not
			// fill it.
			continue;
		}
		code += line;
	}
	return code;
}

// ---- names and kinds ----

const char* gui_property_name(gui_property_t key)
{
	// The cast turns a negative key into a huge number, so one comparison guards both ends: -1
	// becomes 4294967295 and gives "INVALID".
	return (unsigned)key < gui_property_count ? k_properties[key].name : "INVALID";
}

const char* gui_property_desc(gui_property_t key)
{
	return (unsigned)key < gui_property_count ? k_properties[key].desc : "Unknown";
}

gui_property_t gui_property_from_name(const char* name)
{
	// A null name ends the loop at once and counts as not found. The match is exact, including
	// case.
	for (int k = 0; name && k < gui_property_count; ++k)
		if (strcmp(name, k_properties[k].name) == 0)
			return (gui_property_t)k;
	// Lies outside the table, so callers must test for it before using the key; gui_property_name
	// answers it with "INVALID".
	return (gui_property_t)-1;
}

const char* gui_enum_name(gui_enum_t value)
{
	return (unsigned)value < gui_enum_count ? k_enums[value].name : "INVALID";
}

const char* gui_enum_desc(gui_enum_t value)
{
	return (unsigned)value < gui_enum_count ? k_enums[value].desc : "(Unknown)";
}

gui_enum_t gui_enum_from_name(const char* name)
{
	for (int v = 0; name && v < gui_enum_count; ++v)
		if (strcmp(name, k_enums[v].name) == 0)
			return (gui_enum_t)v;
	return (gui_enum_t)-1;
}

bool gui_is_property_ideally_enum(gui_property_t key) { return enum_keys().count(key) != 0; }

bool gui_is_property_ideally_string(gui_property_t key) { return string_keys().count(key) != 0; }

bool gui_is_property_ideally_float(gui_property_t key)
{
	// Float is what remains, so a new key counts as float until it is entered in enum_keys or
	// string_keys.
	return !gui_is_property_ideally_enum(key) && !gui_is_property_ideally_string(key);
}

const std::vector<gui_enum_t>& get_enums_for_property(gui_property_t key)
{
	// A shared empty list lets the function return a reference for keys without enum choices too;
	// callers need not copy or free it.
	static const std::vector<gui_enum_t> none;
	auto it = enum_keys().find(key);
	return it != enum_keys().end() ? it->second : none;
}
