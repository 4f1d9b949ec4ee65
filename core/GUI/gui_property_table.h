#pragma once
// Every widget's named layout properties: paddings, margins, pack position and alignment, size
// overrides and limits, a background image and the packer's trace switch. Containers read them
// when they measure and place children; the builder writes them.
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

enum gui_property_t : int
{
	gui_padding_all,
	gui_padding_left,
	gui_padding_right,
	gui_padding_bottom,
	gui_padding_top,
	gui_padding_horizontal,
	gui_padding_vertical,
	gui_margin_all,
	gui_margin_left,
	gui_margin_right,
	gui_margin_bottom,
	gui_margin_top,
	gui_pack_position,
	gui_align_h,
	gui_align_v,
	gui_width,
	gui_width_ratio,
	gui_width_extra_ratio,
	gui_width_min,
	gui_width_max,
	gui_height,
	gui_height_ratio,
	gui_height_extra_ratio,
	gui_height_min,
	gui_height_max,
	gui_bkgnd_image,
	gui_bkgnd_mode,
	gui_trace_repack,
	gui_property_count
};

enum gui_enum_t : int
{
	gui_position_left,
	gui_position_right,
	gui_position_bottom,
	gui_position_top,
	gui_position_center,
	gui_position_fill,
	gui_bkgnd_stretch_x,
	gui_bkgnd_stretch_y,
	gui_bkgnd_stretch_xy,
	gui_bkgnd_flood,
	gui_bkgnd_zoom,
	gui_enum_count
};

// The background modes a container's constructor takes (gui_bkgnd_stretch_x .. gui_bkgnd_zoom).
typedef gui_enum_t bkgnd_mode_t;

// Any property may hold any alternative; a reader treats another alternative as absent.
typedef std::variant<gui_enum_t, float, std::string> gui_property_value;

class gui_property_table
{
public:
	typedef std::pair<gui_property_t, gui_property_value> entry;
	typedef std::vector<entry>::const_iterator const_iterator;

	gui_property_table() = default;
	virtual ~gui_property_table() = default;

	// Called after every change of the table.
	virtual void notify_prop_edited() {}

	const_iterator find_key(gui_property_t key) const;
	const_iterator end() const { return m_entries.end(); }
	bool has_property(gui_property_t key) const { return find_key(key) != end(); }
	bool empty() const { return m_entries.empty(); }
	int size() const { return (int)m_entries.size(); }
	const entry& get_nth_property(int index) const { return m_entries[index]; }

	std::optional<gui_property_value> get_property(gui_property_t key) const;
	std::optional<float> get_property_float(gui_property_t key) const;
	std::optional<gui_enum_t> get_property_enum(gui_property_t key) const;
	std::optional<std::string> get_property_string(gui_property_t key) const;
	// The first key, in the order given, whose entry holds the wanted alternative; else the default.
	float get_property_float(gui_property_t key, float def) const;
	float get_property_float(gui_property_t key1, gui_property_t key2, float def) const;
	float get_property_float(gui_property_t key1, gui_property_t key2, gui_property_t key3, float def) const;
	gui_enum_t get_property_enum(gui_property_t key, gui_enum_t def) const;
	gui_enum_t get_property_enum(gui_property_t key1, gui_property_t key2, gui_enum_t def) const;
	gui_enum_t get_property_enum(gui_property_t key1, gui_property_t key2, gui_property_t key3, gui_enum_t def) const;
	std::string get_property_string(gui_property_t key, const std::string& def) const;
	std::string get_property_string(gui_property_t key1, gui_property_t key2, const std::string& def) const;
	std::string get_property_string(gui_property_t key1, gui_property_t key2, gui_property_t key3,
		const std::string& def) const;

	// Each change notifies, also when the value stays the same.
	void set_key(gui_property_t key, gui_property_value&& value);
	void set_property(gui_property_t key, gui_property_value value) { set_key(key, std::move(value)); }
	void set_property_float(gui_property_t key, float value) { set_key(key, gui_property_value(value)); }
	void set_property_enum(gui_property_t key, gui_enum_t value) { set_key(key, gui_property_value(value)); }
	void set_property_string(gui_property_t key, std::string value)
	{
		set_key(key, gui_property_value(std::move(value)));
	}
	// Nothing, and no notification, when there is no such entry (or no entry at all).
	void clear_property(gui_property_t key);
	void clear();
	// By position in the sorted table, for a property list's edited row; a position outside the
	// table is ignored.
	void set_nth_property_value(int index, gui_property_value&& value);
	// Moving the row onto a key that has an entry replaces that entry: the table loses one.
	void set_nth_property_key(int index, gui_property_t key);

	// The keys without an entry, ascending.
	std::vector<gui_property_t> compute_missing_properties() const;
	// One builder call per entry, in key order, each ending in a line break.
	std::string to_code() const;

private:
	std::vector<entry> m_entries; // sorted by key, one entry per key
};

const char* gui_property_name(gui_property_t key);
const char* gui_property_desc(gui_property_t key);
// The key whose name equals the text exactly; else -1.
gui_property_t gui_property_from_name(const char* name);
const char* gui_enum_name(gui_enum_t value);
const char* gui_enum_desc(gui_enum_t value);
gui_enum_t gui_enum_from_name(const char* name);

bool gui_is_property_ideally_enum(gui_property_t key);
bool gui_is_property_ideally_string(gui_property_t key);
// Neither enum nor string (keys out of range count as float).
bool gui_is_property_ideally_float(gui_property_t key);
// The allowed values of an enum key, ascending; one shared empty list for any other key.
const std::vector<gui_enum_t>& get_enums_for_property(gui_property_t key);
