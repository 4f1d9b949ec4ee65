/*
 * Moves values between raw record memory and table cells. Each get marks the cell editable, sets
 * its type number and loads the value, and the matching set writes an edited cell back to the same
 * place. Most helpers reach the field through a byte offset and element number, while the pointer
 * and command helpers bypass that. Texture helpers also depend on the content object for the
 * folder that is cut from shown paths and put back before loading.
 */
#include "core/GUI/gui_property_helpers.h"

#include <cstring>

#include "core/GUI/gui_property_content.h"
#include "core/TEX/TEX_image_handle.h"
#include "core/TEX/tman.h"
#include "core/types/UTL_typeinfo.h"

namespace {

// The offset counts bytes but the element counts whole T values: for a float at offset 16, element
// 2 lies at byte 24. T must match the field's real type, since nothing checks the cast.
template <class T> T& prop_field(char* object, int64_t offset, int element)
{
	return reinterpret_cast<T*>(object + offset)[element];
}

// The cell's shared set-up for the three texture kinds.
void prop_texture_cell(gui_property_table_content* content, pnl_cell_content& cell)
{
	cell.editable = 1;
	cell.type = 5;
	cell.filter_func = &gui_property_table_content::tex_filter_cb;
	cell.completion_func = &gui_property_table_content::tex_complete_cb;
	// The content travels with the cell for use with the two callbacks.
	cell.filter_ref = content;
}

// A load whose failure is already known gives null, so the field is left empty.
TEX_obj* prop_load_texture(gui_property_table_content* content, tex_filter_type filter, const std::string& name)
{
	// Folder and name are joined without a separator, so the folder has to bring its own trailing
	// slash.
	TEX_obj* tex = tman.load_texture_obj(tex_fail_quiet, filter, 2, content->texture_folder + name, 1, nullptr, 0, 0);
	if (tex && tman_class::load_failed(tex))
	{
		// The load handed over a reference, which has to be given back before the pointer is
		// dropped.
		tex->release();
		tex = nullptr;
	}
	return tex;
}

} // namespace

std::string gui_prop_strip_folder(const std::string& path, const std::string& folder)
{
	// Folder "art/ui/" turns "art/ui/a.png" into "a.png". A path equal to the folder stays whole,
	// so the result is not empty for a path that has text.
	if (!folder.empty() && folder.size() < path.size() && path.compare(0, folder.size(), folder) == 0)
		return path.substr(folder.size());
	return path;
}

void gui_prop_helper_check_box::get(char* object, int element, pnl_cell_content& cell)
{
	cell.editable = 1;
	cell.type = 7;
	// The flag is read as a full 32-bit integer, so the field must be that wide; a one-byte bool
	// would pull in its neighbours.
	cell.int_value = prop_field<int32_t>(object, offset, element);
}

void gui_prop_helper_check_box::set(char* object, int element, const pnl_cell_content& cell)
{
	prop_field<int32_t>(object, offset, element) = cell.int_value;
}

void gui_prop_helper_eyeball::get(char* object, int element, pnl_cell_content& cell)
{
	cell.editable = 1;
	cell.type = 8;
	cell.int_value = prop_field<int32_t>(object, offset, element);
}

void gui_prop_helper_eyeball::set(char* object, int element, const pnl_cell_content& cell)
{
	prop_field<int32_t>(object, offset, element) = cell.int_value;
}

void gui_prop_helper_int::get(char* object, int element, pnl_cell_content& cell)
{
	cell.editable = 1;
	cell.type = 2;
	cell.int_value = prop_field<int32_t>(object, offset, element);
	cell.min_value = float(min);
	cell.max_value = float(max);
}

void gui_prop_helper_int::set(char* object, int element, const pnl_cell_content& cell)
{
	// The value is stored as it comes; the range is only passed along in the cell by get and not
	// applied again here.
	prop_field<int32_t>(object, offset, element) = cell.int_value;
}

void gui_prop_helper_float::get(char* object, int element, pnl_cell_content& cell)
{
	cell.editable = 1;
	cell.type = 3;
	cell.float_value = prop_field<float>(object, offset, element);
	cell.min_value = min;
	cell.max_value = max;
	cell.precision = decimals;
}

void gui_prop_helper_float::set(char* object, int element, const pnl_cell_content& cell)
{
	prop_field<float>(object, offset, element) = cell.float_value;
}

void gui_prop_ptr_helper_float::get(char*, int, pnl_cell_content& cell)
{
	cell.editable = 1;
	cell.type = 3;
	cell.float_value = *target;
	cell.min_value = min;
	cell.max_value = max;
	cell.precision = decimals;
}

void gui_prop_ptr_helper_float::set(char*, int, const pnl_cell_content& cell) { *target = cell.float_value; }

void gui_prop_helper_string::get(char* object, int element, pnl_cell_content& cell)
{
	cell.editable = 1;
	cell.type = 1;
	cell.text = prop_field<std::string>(object, offset, element);
}

void gui_prop_helper_string::set(char* object, int element, const pnl_cell_content& cell)
{
	prop_field<std::string>(object, offset, element) = cell.text;
}

gui_prop_helper_enum::gui_prop_helper_enum(const typeinfo_t* enum_type)
{
	if (!enum_type || !enum_type->enums)
		return;
	// The list ends at an entry with a null name. Enumerators A = 0 and B = 5 give labels "A-B",
	// values {0, 5} and index_of {0:0, 5:1}. If two names share a value, the later index wins.
	for (const enuminfo_t* e = enum_type->enums; e->name; ++e)
	{
		if (!values.empty())
			labels += "-";
		labels += e->name;
		index_of[e->value] = (int32_t)values.size();
		values.push_back(e->value);
	}
}

void gui_prop_helper_enum::get(char* object, int element, pnl_cell_content& cell)
{
	cell.editable = 1;
	cell.type = 4;
	cell.text = labels;
	// A value that is no enumerator shows the first item.
	cell.int_value = index_of[prop_field<int32_t>(object, offset, element)];
}

void gui_prop_helper_enum::set(char* object, int element, const pnl_cell_content& cell)
{
	// The cell holds an item index, not the enumerator's value, and it must lie within values.
	prop_field<int32_t>(object, offset, element) = values[cell.int_value];
}

void gui_prop_helper_enum_dynamic::get(char* object, int element, pnl_cell_content& cell)
{
	cell.editable = 1;
	cell.type = 4;
	std::vector<std::pair<int, std::string>> items;
	fill(items, fill_data);
	const int32_t v = prop_field<int32_t>(object, offset, element);
	// Item 0 is shown when no item matches the field; the record itself is left as it is.
	cell.int_value = 0;
	cell.text.clear();
	for (size_t i = 0; i < items.size(); ++i)
	{
		if (items[i].first == v)
			cell.int_value = (int32_t)i;
		if (i)
			cell.text += "-";
		cell.text += items[i].second;
	}
}

void gui_prop_helper_enum_dynamic::set(char* object, int element, const pnl_cell_content& cell)
{
	std::vector<std::pair<int, std::string>> items;
	// The list is built afresh, so the fill function must give the same order as it did for get,
	// or the index would pick another item.
	fill(items, fill_data);
	prop_field<int32_t>(object, offset, element) = items[cell.int_value].first;
}

void gui_prop_helper_texture_image_handle::get(char* object, int, pnl_cell_content& cell)
{
	prop_texture_cell(content, cell);
	TEX_obj* tex = prop_field<image_handle>(object, offset, 0).get_tex_obj();
	cell.text = tex ? gui_prop_strip_folder(tex->get_path(), content->texture_folder) : std::string();
}

void gui_prop_helper_texture_image_handle::set(char* object, int, const pnl_cell_content& cell)
{
	TEX_obj* tex = prop_load_texture(content, filter, cell.text);
	// The handle takes over the reference from the load, so there is no release here.
	if (tex)
		prop_field<image_handle>(object, offset, 0) = safe_handle<TEX_obj*>::adopt(tex);
	else
		prop_field<image_handle>(object, offset, 0).clear();
}

void gui_prop_helper_texture::get(char* object, int element, pnl_cell_content& cell)
{
	prop_texture_cell(content, cell);
	cell.text = prop_field<TEX_field>(object, offset, element).get_name();
}

void gui_prop_helper_texture::set(char* object, int element, const pnl_cell_content& cell)
{
	prop_field<TEX_field>(object, offset, element).set(content->texture_folder, cell.text, filter);
}

void gui_prop_helper_texture_obj_ptr::get(char* object, int element, pnl_cell_content& cell)
{
	prop_texture_cell(content, cell);
	TEX_obj* tex = prop_field<TEX_obj*>(object, offset, element);
	cell.text = tex ? gui_prop_strip_folder(tex->get_path(), content->texture_folder) : std::string();
}

void gui_prop_helper_texture_obj_ptr::set(char* object, int element, const pnl_cell_content& cell)
{
	// The new texture is loaded before the old one is released, so choosing the same one again
	// does not give up the old reference first. The slot owns one reference, and a failed load
	// leaves it null.
	TEX_obj* tex = prop_load_texture(content, filter, cell.text);
	TEX_obj*& slot = prop_field<TEX_obj*>(object, offset, element);
	if (slot)
		slot->release();
	slot = tex;
}

void gui_prop_helper_command::get(char*, int, pnl_cell_content& cell)
{
	// Resetting the whole cell drops whatever settings it held before.
	cell = pnl_cell_content();
	cell.editable = 1;
	cell.type = 6;
	cell.text = image;
}

// Writing the cell is what runs the command. It receives the start of the record, not a field
// address.
void gui_prop_helper_command::set(char* object, int, const pnl_cell_content&) { command(object, command_data); }
