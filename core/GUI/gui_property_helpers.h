/*
 * Splits property editing into declaring and accessing. A spec function receives the interface and
 * calls its add functions for a record, with modifiers following the property they refine. Helpers
 * then carry what is needed to reach a field, and the table works through their virtual get and
 * set without knowing the field's type. Extra behaviour such as sub-editors, summaries and
 * commands is supplied as plain function pointers, most of them paired with a caller's data
 * pointer.
 */
#pragma once
// The object property editor's declarations: the interface a function declaring a record's properties talks to,
// and the helpers that turn one declared field of a record into a table cell and back. Fields
// are found by paths resolved against the record's type description.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/GUI/gui_table_content.h"
#include "core/TEX/TEX_image_desc.h"

struct typeinfo_t;
class gui_property_table_content;
class gui_widget_controller;
class UTL_postcard;

// Makes the sub-editor for one field. Returning null is allowed and leaves the property without
// one. The postcards are the editor's own, so the new controller can announce its changes to the
// same receivers.
typedef gui_widget_controller* (*gui_prop_factory_func)(const std::string& name, void* field, void* data,
	const UTL_postcard& before_change, const UTL_postcard& after_change, const UTL_postcard& after_big_change,
	const UTL_postcard& refused);
// Turns a field into text; the const pointer keeps it from altering the record.
typedef std::string (*gui_prop_summary_func)(const void* field, void* data);
typedef bool (*gui_prop_parse_func)(void* field, void* data, const std::string& text);
typedef void (*gui_prop_command_func)(char* object, void* data);
// Runs on every read and every write of a cell, so it should be cheap and give a stable order.
// With items {10,"Low"} and {20,"High"}, a field of 20 is shown as index 1, and writing index 1
// stores 20.
typedef void (*gui_prop_enum_fill_func)(std::vector<std::pair<int, std::string>>& items, void* data);
typedef int (*gui_prop_count_func)(void* object, void* data);
// Gives the address of one record by index, which lets the records lie anywhere and not only in
// one array.
typedef void* (*gui_prop_element_func)(void* object, int index, void* data);

class gui_property_table_interface
{
public:
	virtual void begin_spec(const typeinfo_t* type) = 0;
	virtual void end_spec() = 0;
	// open: 0 closed, 1 open.
	virtual void begin_group(const char* name, int open) = 0;
	virtual void end_group() = 0;
	virtual void add_bool_prop(const char* name, const char* path) = 0;
	virtual void add_visible_prop(const char* name, const char* path) = 0;
	virtual void add_int_prop(const char* name, const char* path, int min, int max) = 0;
	virtual void add_float_prop(const char* name, const char* path, float min, float max, int decimals) = 0;
	virtual void add_string_prop(const char* name, const char* path) = 0;
	virtual void add_enum_prop(const char* name, const char* path) = 0;
	virtual void add_dynamic_enum_prop(const char* name, const char* path, gui_prop_enum_fill_func fill,
		void* data) = 0;
	virtual void add_texture_prop(const char* name, const char* path, tex_filter_type filter) = 0;
	virtual void add_command_prop(const char* name, const char* image, gui_prop_command_func command,
		void* data) = 0;
	virtual void add_custom_prop(const char* name, const char* path) = 0;
	// Takes an address in place of a path, so the value may lie outside the described record.
	virtual void add_float_ptr(const char* name, float* target, float min, float max, int decimals) = 0;
	// The modifiers refine the helper added last.
	virtual void set_big_edit() = 0;
	virtual void set_factory(gui_prop_factory_func factory, void* data) = 0;
	// A null parse makes the text read-only.
	virtual void set_summary(gui_prop_summary_func summary, gui_prop_parse_func parse, void* data) = 0;
	virtual void set_perma_field() = 0;
	// Several records side by side, one per value column; for the whole table.
	virtual void set_array_handlers(gui_prop_count_func count, gui_prop_element_func element, void* data) = 0;
	// Freed with the editor; null when memory is exhausted.
	virtual void* alloc_temp_mem(size_t bytes) = 0;

protected:
	// Protected and not virtual, so nobody can delete an implementation through this interface;
	// its owner must destroy it by its own type.
	~gui_property_table_interface() = default;
};

// Both pointers are untyped and object comes before ref. The function has to cast them back to the
// types that the caller passed in.
typedef void (*gui_prop_spec_func)(gui_property_table_interface* spec, void* object, void* ref);

// Base for one declared property: where its field is, plus the optional hooks set by the
// modifiers. It cannot be copied, so a helper is handled by pointer and keeps its identity.
class gui_prop_helper
{
public:
	gui_prop_helper() = default;
	gui_prop_helper(const gui_prop_helper&) = delete;
	gui_prop_helper& operator=(const gui_prop_helper&) = delete;
	virtual ~gui_prop_helper() = default;

	// object is the record's start; element e of the field lies at object + offset + e * size.
	virtual void get(char* object, int element, pnl_cell_content& cell) = 0;
	virtual void set(char* object, int element, const pnl_cell_content& cell) = 0;
	// By default a property counts as open but cannot be toggled; the group helper overrides all
	// three functions.
	virtual bool is_open() { return true; }
	virtual bool can_open() { return false; }
	virtual void toggle_open() {}

	std::string name;
	int32_t depth = 0;
	// In bytes from the start of the record, so one helper serves any number of records of the
	// same type.
	int64_t offset = 0;
	int32_t dim = 0;
	// While this is null there is no sub-editor for the property.
	gui_prop_factory_func factory = nullptr;
	void* factory_data = nullptr;
	gui_prop_summary_func summary = nullptr;
	gui_prop_parse_func parse = nullptr;
	void* summary_data = nullptr;
	bool big_edit = false;
};

// Needs a 32-bit integer field; it differs from the eyeball helper only in the cell type it asks
// for.
class gui_prop_helper_check_box : public gui_prop_helper
{
public:
	void get(char* object, int element, pnl_cell_content& cell) override;
	void set(char* object, int element, const pnl_cell_content& cell) override;
};

class gui_prop_helper_eyeball : public gui_prop_helper
{
public:
	void get(char* object, int element, pnl_cell_content& cell) override;
	void set(char* object, int element, const pnl_cell_content& cell) override;
};

// The range is kept as integers but goes into the cell as floats, the form the cell's limits have.
class gui_prop_helper_int : public gui_prop_helper
{
public:
	gui_prop_helper_int(int lo, int hi) : min(lo), max(hi) {}
	void get(char* object, int element, pnl_cell_content& cell) override;
	void set(char* object, int element, const pnl_cell_content& cell) override;
	int32_t min, max;
};

// The range and the number of decimals go into the cell; set stores the float without rounding or
// clamping it.
class gui_prop_helper_float : public gui_prop_helper
{
public:
	gui_prop_helper_float(float lo, float hi, int places) : min(lo), max(hi), decimals(places) {}
	void get(char* object, int element, pnl_cell_content& cell) override;
	void set(char* object, int element, const pnl_cell_content& cell) override;
	float min, max;
	int decimals;
};

// Edits the float at target; the record plays no part.
class gui_prop_ptr_helper_float : public gui_prop_helper
{
public:
	gui_prop_ptr_helper_float(float lo, float hi, int places, float* where)
		: min(lo), max(hi), decimals(places), target(where)
	{
	}
	void get(char* object, int element, pnl_cell_content& cell) override;
	void set(char* object, int element, const pnl_cell_content& cell) override;
	float min, max;
	int decimals;
	// Not owned, and used on each get and set, so the float must live as long as the helper. Every
	// record and element shows this same value.
	float* target;
};

class gui_prop_helper_string : public gui_prop_helper
{
public:
	void get(char* object, int element, pnl_cell_content& cell) override;
	void set(char* object, int element, const pnl_cell_content& cell) override;
};

// Items are the enumerators of the field's type, in declaration order.
class gui_prop_helper_enum : public gui_prop_helper
{
public:
	// A null type, or one without enumerators, leaves all three members empty.
	explicit gui_prop_helper_enum(const typeinfo_t* enum_type);
	void get(char* object, int element, pnl_cell_content& cell) override;
	void set(char* object, int element, const pnl_cell_content& cell) override;
	std::string labels;
	// From enumerator value to item index, the reverse of values. Reading a field with an unlisted
	// value adds that value here with index 0.
	std::map<int32_t, int32_t> index_of;
	std::vector<int32_t> values;
};

class gui_prop_helper_enum_dynamic : public gui_prop_helper
{
public:
	gui_prop_helper_enum_dynamic(gui_prop_enum_fill_func f, void* d) : fill(f), fill_data(d) {}
	void get(char* object, int element, pnl_cell_content& cell) override;
	void set(char* object, int element, const pnl_cell_content& cell) override;
	gui_prop_enum_fill_func fill;
	// Handed to fill unchanged and not owned, so it must stay valid as long as the helper is in
	// use.
	void* fill_data;
};

// The three texture kinds show the path less the content's texture folder and offer its name
// filter and completion while typing.
class gui_prop_helper_texture_image_handle : public gui_prop_helper
{
public:
	gui_prop_helper_texture_image_handle(gui_property_table_content* c, tex_filter_type f) : content(c), filter(f) {}
	void get(char* object, int element, pnl_cell_content& cell) override;
	void set(char* object, int element, const pnl_cell_content& cell) override;
	// Borrowed, and used by both get and set for its texture folder, so it must outlive the
	// helper.
	gui_property_table_content* content;
	tex_filter_type filter;
};

// For a TEX_field, which takes folder and name separately and gives its own name back, so no path
// is stripped here.
class gui_prop_helper_texture : public gui_prop_helper
{
public:
	gui_prop_helper_texture(gui_property_table_content* c, tex_filter_type f) : content(c), filter(f) {}
	void get(char* object, int element, pnl_cell_content& cell) override;
	void set(char* object, int element, const pnl_cell_content& cell) override;
	gui_property_table_content* content;
	tex_filter_type filter;
};

// For a bare TEX_obj pointer that owns a reference. The helper releases the old texture by hand,
// so the field must hold null or a counted texture before the first set.
class gui_prop_helper_texture_obj_ptr : public gui_prop_helper
{
public:
	gui_prop_helper_texture_obj_ptr(gui_property_table_content* c, tex_filter_type f) : content(c), filter(f) {}
	void get(char* object, int element, pnl_cell_content& cell) override;
	void set(char* object, int element, const pnl_cell_content& cell) override;
	gui_property_table_content* content;
	tex_filter_type filter;
};

// A cell that acts as a button: get shows the image name and set calls the command, with no field
// involved.
class gui_prop_helper_command : public gui_prop_helper
{
public:
	gui_prop_helper_command(std::string img, gui_prop_command_func cmd, void* data)
		: image(std::move(img)), command(cmd), command_data(data)
	{
	}
	void get(char* object, int element, pnl_cell_content& cell) override;
	void set(char* object, int element, const pnl_cell_content& cell) override;
	std::string image;
	gui_prop_command_func command;
	void* command_data;
};

// Leaves the cell untouched and ignores writes, so the property's own hooks have to do the work.
class gui_prop_helper_custom : public gui_prop_helper
{
public:
	void get(char*, int, pnl_cell_content&) override {}
	void set(char*, int, const pnl_cell_content&) override {}
};

class gui_prop_helper_group : public gui_prop_helper
{
public:
	explicit gui_prop_helper_group(int o) : open(o) {}
	void get(char*, int, pnl_cell_content&) override {}
	void set(char*, int, const pnl_cell_content&) override {}
	bool is_open() override { return open != 0; }
	bool can_open() override { return true; }
	// Works only for 0 and 1: 1 becomes 0 and 0 becomes 1. Any other start value would never reach
	// 0 and so never close.
	void toggle_open() override { open = 1 - open; }
	int32_t open;
};

// The path with the folder taken off its start; unchanged when the folder is empty, not shorter
// or not at its start.
std::string gui_prop_strip_folder(const std::string& path, const std::string& folder);
