/*
 * Turns a record's property declarations into an editable table. Each declaration appends a helper
 * with its name, nesting depth and, given a path, its place in the record; begin_spec must come
 * first because paths are resolved against its type. rebuild_cache derives the visible rows from
 * the helpers, and cell reads and writes go through a row's helper to the record behind the
 * column, with broadcasts around each write. A folder scan fills a sorted set of image names,
 * which the two static callbacks filter and complete.
 */
#include "core/GUI/gui_property_content.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <sstream>
#include <vector>

#include "core/files/FILE_listing.h"
#include "core/types/UTL_typeinfo.h"
#include "core/types/assert.h"
#include "core/types/hl_string.h"
#include "core/types/reserve.h"

gui_property_table_content::~gui_property_table_content()
{
	for (gui_prop_helper* h : helpers)
		delete h;
	// These blocks come from malloc_retry, so they are freed, not deleted; they live as long as
	// the table.
	for (void* b : temp_blocks)
		std::free(b);
}

// ---- property declarations ----

void gui_property_table_content::begin_spec(const typeinfo_t* type)
{
	// Just the type and depth are reset. Helpers already declared stay, so a second spec appends
	// to them.
	spec_type = type;
	depth = 0;
}

// Newly declared properties become rows here, not when they are added.
void gui_property_table_content::end_spec() { rebuild_cache(); }

void gui_property_table_content::add(gui_prop_helper* h, const char* name, const char* path)
{
	h->name = name ? name : "";
	h->depth = depth;
	if (path)
	{
		// An unresolved path would later read and write before the record.
		const uint64_t off = offset_from_path(spec_type, path);
		YQ_ASSERT_MSG(off != (uint64_t)-1, "Property path does not resolve: %s", path);
		h->offset = (int64_t)off;
		h->dim = dim_from_path(spec_type, path);
	}
	// From here on the table owns the helper and deletes it in its destructor.
	helpers.push_back(h);
}

gui_prop_helper* gui_property_table_content::last(const char* op) const
{
	YQ_ASSERT_MSG(!helpers.empty(), "%s with no property declared", op);
	return helpers.back();
}

void gui_property_table_content::begin_group(const char* name, int open)
{
	// The group itself sits at the current depth and its members one deeper, which is how
	// rebuild_cache finds them. Each begin_group needs its end_group.
	add(new gui_prop_helper_group(open), name, nullptr);
	++depth;
}

void gui_property_table_content::end_group() { --depth; }

void gui_property_table_content::add_bool_prop(const char* name, const char* path)
{
	add(new gui_prop_helper_check_box, name, path);
}

void gui_property_table_content::add_visible_prop(const char* name, const char* path)
{
	add(new gui_prop_helper_eyeball, name, path);
}

void gui_property_table_content::add_int_prop(const char* name, const char* path, int min, int max)
{
	add(new gui_prop_helper_int(min, max), name, path);
}

void gui_property_table_content::add_float_prop(const char* name, const char* path, float min, float max,
	int decimals)
{
	add(new gui_prop_helper_float(min, max, decimals), name, path);
}

void gui_property_table_content::add_string_prop(const char* name, const char* path)
{
	add(new gui_prop_helper_string, name, path);
}

void gui_property_table_content::add_enum_prop(const char* name, const char* path)
{
	// The helper needs the field's enum description when it is built, before add resolves the
	// path, so the path is checked here too.
	const fieldinfo_t* f = fieldinfo_from_path(spec_type, path);
	YQ_ASSERT_MSG(f, "Property path does not resolve: %s", path);
	add(new gui_prop_helper_enum(f->info), name, path);
}

void gui_property_table_content::add_dynamic_enum_prop(const char* name, const char* path,
	gui_prop_enum_fill_func fill, void* data)
{
	add(new gui_prop_helper_enum_dynamic(fill, data), name, path);
}

void gui_property_table_content::add_texture_prop(const char* name, const char* path, tex_filter_type filter)
{
	const fieldinfo_t* f = fieldinfo_from_path(spec_type, path);
	YQ_ASSERT_MSG(f, "Property path does not resolve: %s", path);
	gui_prop_helper* h;
	// An array's descriptor sizes all its elements: the kind follows one element's size, so an
	// array of handles is never read as texture slots.
	const uint64_t element_size = f->dim > 0 ? f->size / (uint64_t)f->dim : f->size;
	// Four 8-byte handles have size 32 and dim 4, so the element size is 8 and the handle helper
	// is chosen; the full 32 would have picked the texture helper.
	if (f->kind == TI_STRUCT && element_size == 8)
		h = new gui_prop_helper_texture_image_handle(this, filter);
	else if (f->kind == TI_STRUCT)
		h = new gui_prop_helper_texture(this, filter);
	else
		h = new gui_prop_helper_texture_obj_ptr(this, filter);
	add(h, name, path);
}

void gui_property_table_content::add_command_prop(const char* name, const char* image,
	gui_prop_command_func command, void* data)
{
	add(new gui_prop_helper_command(image ? image : "", command, data), name, nullptr);
}

void gui_property_table_content::add_custom_prop(const char* name, const char* path)
{
	add(new gui_prop_helper_custom, name, path);
}

void gui_property_table_content::add_float_ptr(const char* name, float* target, float min, float max, int decimals)
{
	add(new gui_prop_ptr_helper_float(min, max, decimals, target), name, nullptr);
}

// Applies to the property declared last, so it must directly follow that declaration. The flag is
// passed on with msg_did_change.
void gui_property_table_content::set_big_edit() { last("set_big_edit")->big_edit = true; }

void gui_property_table_content::set_factory(gui_prop_factory_func factory, void* data)
{
	gui_prop_helper* h = last("set_factory");
	h->factory = factory;
	h->factory_data = data;
}

void gui_property_table_content::set_summary(gui_prop_summary_func summary, gui_prop_parse_func parse, void* data)
{
	gui_prop_helper* h = last("set_summary");
	h->summary = summary;
	h->parse = parse;
	h->summary_data = data;
}

void gui_property_table_content::set_perma_field()
{
	// Called for its check that a property exists. The stored index stays good because helpers are
	// only ever appended.
	last("set_perma_field");
	perma_row = (int32_t)helpers.size() - 1;
	perma_element = 0;
}

void gui_property_table_content::set_array_handlers(gui_prop_count_func count, gui_prop_element_func element,
	void* data)
{
	// With an element function each value column is a record of its own; without one the columns
	// are the array elements of a single record.
	count_func = count;
	element_func = element;
	array_data = data;
}

void* gui_property_table_content::alloc_temp_mem(size_t bytes)
{
	void* p = malloc_retry(bytes);
	temp_blocks.push_back(p);
	return p;
}

// ---- table model ----

int gui_property_table_content::get_num_columns() const
{
	// One name column and one value column, until there is both a record and a count function. A
	// count of 3 gives 4 columns.
	if (!data || !count_func)
		return 2;
	return count_func(data, array_data) + 1;
}

void* gui_property_table_content::record_for(int index) const
{
	return element_func ? element_func(data, index, array_data) : data;
}

void gui_property_table_content::get_nth_cell(int column, int row, pnl_cell_content& cell) const
{
	gui_prop_helper* h = rows[row];
	cell = pnl_cell_content();
	// A property with a field shows its value without the text box.
	cell.frameless = h->offset != -1 ? 1 : 0;
	// The name is marked along with its row whichever value column is selected; a value is marked
	// in its own column alone.
	cell.selected = column == 0 ? h == selected_helper : (h == selected_helper && column == selected_column);
	if (column == 0)
	{
		cell.type = 1;
		cell.text = h->name;
		cell.indent_level = h->depth;
		// 2 is an open group, 4 a closed one and 5 a row that cannot open.
		cell.disclosure = h->can_open() ? (h->is_open() ? 2 : 4) : 5;
		return;
	}
	char* record = static_cast<char*>(record_for(column - 1));
	if (!record)
		return;
	// For a single record, column n shows array element n - 1. A field of dim 3 fills columns 1 to
	// 3, and column 4 is reset to blank. Column 1 is exempt, so a field that is no array still
	// shows.
	if (!element_func && column >= 2 && column > h->dim)
	{
		cell = pnl_cell_content();
		return;
	}
	// A summary function takes the place of the helper's own display, and its text can be edited
	// only when a parse function can read it back.
	if (h->summary)
	{
		cell.text = h->summary(record + h->offset, h->summary_data);
		cell.type = 1;
		cell.editable = h->parse ? 1 : 0;
		return;
	}
	// With an element function the column already chose the record, so index 0 is read; otherwise
	// column 3 reads element 2.
	h->get(record, element_func ? 0 : column - 1, cell);
}

void gui_property_table_content::set_nth_cell(int column, int row, const pnl_cell_content& cell)
{
	if (column <= 0)
		return;
	gui_prop_helper* h = rows[row];
	char* record = static_cast<char*>(record_for(column - 1));
	if (!record)
		return;
	// Sent before anything is written, so listeners can still read the old value. Exactly one of
	// msg_refused and msg_did_change follows.
	BroadcastMessage(msg_will_change, 0);
	if (h->parse)
	{
		if (!h->parse(record + h->offset, h->summary_data, cell.text))
		{
			BroadcastMessage(msg_refused, 0);
			return;
		}
	}
	else
		h->set(record, element_func ? 0 : column - 1, cell);
	BroadcastMessage(msg_did_change, h->big_edit ? 1 : 0);
}

void gui_property_table_content::select_cell(int column, int row, int)
{
	// A click on the name column selects the first value column.
	set_sel(rows[row], std::max(column, 1));
}

void gui_property_table_content::set_sel(gui_prop_helper* helper, int column)
{
	if (helper == selected_helper && column == selected_column)
		return;
	selected_helper = helper;
	selected_column = column;
	BroadcastMessage(msg_selection_changed, 0);
}

void gui_property_table_content::disclose_cell(int, int row)
{
	rows[row]->toggle_open();
	// Row numbers taken before this call may mean other properties after it.
	rebuild_cache();
}

void gui_property_table_content::get_row_col_of_selection(int& row, int& column) const
{
	row = column = -1;
	if (!selected_helper)
		return;
	// The selected helper may not be among the visible rows; then both results stay -1.
	auto it = std::find(rows.begin(), rows.end(), selected_helper);
	if (it == rows.end())
		return;
	row = (int)(it - rows.begin());
	column = selected_column;
}

void gui_property_table_content::rebuild_cache()
{
	rows.clear();
	bool selection_visible = false;
	for (size_t i = 0; i < helpers.size(); ++i)
	{
		gui_prop_helper* h = helpers[i];
		rows.push_back(h);
		if (h == selected_helper)
			selection_visible = true;
		// Jumps over everything deeper than a closed row. With depths 0, 1, 1, 0 and the first
		// group closed, i moves to 2 and the loop goes on at 3. A plain property is never followed
		// by a deeper one, so only groups hide rows.
		if (!h->is_open())
			while (i + 1 < helpers.size() && helpers[i + 1]->depth > h->depth)
				++i;
	}
	std::reverse(rows.begin(), rows.end());
	// When the selected row is no longer shown, the selection is dropped and listeners are told.
	if (!selection_visible && (selected_helper || selected_column != 0))
	{
		selected_helper = nullptr;
		selected_column = 0;
		BroadcastMessage(msg_selection_changed, 0);
	}
	notify_row_col_count_changed();
}

bool gui_property_table_content::recheck_size_per_frame()
{
	// The count function is asked anew each call, since the number of records can change without a
	// message.
	const int n = get_num_columns();
	if (n == last_column_count)
		return false;
	last_column_count = n;
	notify_row_col_count_changed();
	// Columns run from 0 to n - 1, so a selection at n or beyond has lost its column.
	if (selected_column >= n && (selected_helper || selected_column != -1))
	{
		selected_helper = nullptr;
		selected_column = -1;
		BroadcastMessage(msg_selection_changed, 0);
	}
	return true;
}

bool gui_property_table_content::get_perma_info(std::string* name, gui_prop_factory_func* factory,
	void** factory_data, void** field) const
{
	gui_prop_helper* h = perma_helper();
	if (!h)
		return false;
	if (name)
		*name = h->name;
	if (factory)
		*factory = h->factory;
	if (factory_data)
		*factory_data = h->factory_data;
	// Always looks at the record numbered perma_element, whatever is selected.
	char* record = static_cast<char*>(element_func ? element_func(data, perma_element, array_data) : data);
	// A missing record gives a null field, yet the call still succeeds.
	if (field)
		*field = record ? record + h->offset : nullptr;
	return true;
}

bool gui_property_table_content::get_sel_info(std::string* name, gui_prop_factory_func* factory,
	void** factory_data, void** field) const
{
	if (!selected_helper)
		return false;
	if (name)
		*name = selected_helper->name;
	if (factory)
		*factory = selected_helper->factory;
	if (factory_data)
		*factory_data = selected_helper->factory_data;
	// Value column 1 is record index 0; the clamp keeps a column of 0 or -1 from giving a negative
	// index.
	char* record = static_cast<char*>(record_for(std::max(selected_column - 1, 0)));
	if (record && field)
		*field = record + selected_helper->offset;
	// Without a record the answer is false and field is untouched, though the name and factory
	// outputs have been filled.
	return record != nullptr;
}

// ---- texture names ----

void gui_property_table_content::load_texture_names_from_dir(const std::string& folder)
{
	texture_folder = folder;
	texture_names.clear();
	scan({});
}

namespace {

// A folder's identity on disk, links followed.
struct pc_folder_id
{
	dev_t dev;
	ino_t ino;
	bool operator==(const pc_folder_id&) const = default;
};

bool pc_folder_identity(const std::string& path, pc_folder_id& out)
{
	// stat looks through links, so a link and its target folder compare equal.
	struct stat st;
	if (stat(path.c_str(), &st) != 0)
		return false;
	out = {st.st_dev, st.st_ino};
	return true;
}

// Folders and links to folders are followed; a link back to a folder that the scan is inside of
// is not, since it would recurse for ever. `inside` holds the folders from the top down to here.
void pc_scan(const std::string& folder, const std::string& prefix, std::vector<pc_folder_id>& inside,
	std::set<std::string>& names_out)
{
	std::vector<std::string> names;
	std::vector<file_type_t> kinds;
	// Names are stored relative to the top folder: prefix "ui/" and file "a.png" give "ui/a.png".
	const std::string here = folder + prefix;
	opensave_getitems(here, file_type_all, names, kinds);
	for (size_t i = 0; i < names.size(); ++i)
	{
		const std::string& name = names[i];
		if (kinds[i] == file_type_folder)
		{
			pc_folder_id id{};
			const bool known = pc_folder_identity(here + name, id);
			// Compared with the enclosing folders only, so two links side by side to one folder
			// are both scanned. A folder that cannot be identified is scanned without this check.
			if (known && std::find(inside.begin(), inside.end(), id) != inside.end())
				continue;
			if (known)
				inside.push_back(id);
			pc_scan(folder, prefix + name + "/", inside, names_out);
			// Popped on the way out, so that inside again holds just the folders above this entry.
			if (known)
				inside.pop_back();
			continue;
		}
		// The last dot counts and case does not: "a.b.PNG" is taken.
		const size_t dot = name.rfind('.');
		const std::string ext = dot == std::string::npos ? name : name.substr(dot + 1);
		if (strcasecmp(ext.c_str(), "bmp") == 0 || strcasecmp(ext.c_str(), "png") == 0 ||
			strcasecmp(ext.c_str(), "dds") == 0)
			names_out.insert(prefix + name);
	}
}

} // namespace

void gui_property_table_content::scan(const std::string& prefix)
{
	if (texture_folder.empty())
		return;
	std::vector<pc_folder_id> inside;
	pc_folder_id top{};
	// The starting folder goes in first, so that a link back to it is caught as well.
	if (pc_folder_identity(texture_folder + prefix, top))
		inside.push_back(top);
	pc_scan(texture_folder, prefix, inside, texture_names);
}

void gui_property_table_content::tex_filter_cb(const std::string& typed, std::vector<std::string>& matches,
	void* context)
{
	// context must be the table itself. The folder is scanned again on each call, so files added
	// or removed since the last one are taken into account.
	auto* self = static_cast<gui_property_table_content*>(context);
	self->texture_names.clear();
	self->scan({});
	// A name matches when each typed word is found in it, in whatever order, so "wood dark" finds
	// "dark_wood.png". With no words, all names match.
	std::vector<std::string> words;
	std::istringstream in(typed);
	for (std::string w; in >> w;)
		words.push_back(w);
	matches.clear();
	for (const std::string& name : self->texture_names)
	{
		bool all = true;
		for (const std::string& w : words)
			if (!lo_case_find_str(w.c_str(), name.c_str()))
			{
				all = false;
				break;
			}
		if (all)
			matches.push_back(name);
	}
}

int gui_property_table_content::tex_complete_cb(std::string& text, void* context)
{
	auto* self = static_cast<gui_property_table_content*>(context);
	// In the sorted set, names that begin with text stand together, starting at the lower bound.
	// If the name there does not begin with it, none does.
	auto it = self->texture_names.lower_bound(text);
	if (it == self->texture_names.end() || it->compare(0, text.size(), text) != 0)
		return 0;
	std::string completion = *it;
	// Each further match goes through cut_to_match; a lone match completes to its full name.
	for (++it; it != self->texture_names.end() && it->compare(0, text.size(), text) == 0; ++it)
		cut_to_match(completion, *it);
	text = completion;
	return 1;
}
