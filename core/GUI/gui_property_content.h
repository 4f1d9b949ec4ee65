#pragma once
// The property editor's table model: it takes the record's property declarations, owns the
// helpers, shows them as a name column and one or more value columns (rows count from the
// bottom, so the first declared property is on top), hides rows under closed groups, keeps the
// selection, and scans a texture folder for name filtering and completion. Messages to its
// listeners: 1 selection changed, 2 a value is about to be written, 3 written (parameter: the
// helper's big_edit), 4 a parse refused the text and nothing was written.
#include <set>
#include <string>
#include <vector>

#include "core/GUI/gui_property_helpers.h"
#include "core/GUI/gui_table_content.h"
#include "core/thread/UTL_message.h"

class gui_property_table_content : public gui_property_table_interface,
								   public dynamic_table_content,
								   public UTL_broadcaster
{
public:
	enum : long
	{
		msg_selection_changed = 1,
		msg_will_change = 2,
		msg_did_change = 3,
		msg_refused = 4,
	};

	gui_property_table_content() = default;
	~gui_property_table_content() override;

	// ---- property declarations ----
	void begin_spec(const typeinfo_t* type) override;
	void end_spec() override;
	void begin_group(const char* name, int open) override;
	void end_group() override;
	void add_bool_prop(const char* name, const char* path) override;
	void add_visible_prop(const char* name, const char* path) override;
	void add_int_prop(const char* name, const char* path, int min, int max) override;
	void add_float_prop(const char* name, const char* path, float min, float max, int decimals) override;
	void add_string_prop(const char* name, const char* path) override;
	void add_enum_prop(const char* name, const char* path) override;
	void add_dynamic_enum_prop(const char* name, const char* path, gui_prop_enum_fill_func fill, void* data) override;
	void add_texture_prop(const char* name, const char* path, tex_filter_type filter) override;
	void add_command_prop(const char* name, const char* image, gui_prop_command_func command, void* data) override;
	void add_custom_prop(const char* name, const char* path) override;
	void add_float_ptr(const char* name, float* target, float min, float max, int decimals) override;
	void set_big_edit() override;
	void set_factory(gui_prop_factory_func factory, void* data) override;
	void set_summary(gui_prop_summary_func summary, gui_prop_parse_func parse, void* data) override;
	void set_perma_field() override;
	void set_array_handlers(gui_prop_count_func count, gui_prop_element_func element, void* data) override;
	void* alloc_temp_mem(size_t bytes) override;

	// ---- table model ----
	int get_num_columns() const override;
	int get_num_rows() const override { return (int)rows.size(); }
	void get_nth_cell(int column, int row, pnl_cell_content& cell) const override;
	void set_nth_cell(int column, int row, const pnl_cell_content& cell) override;
	void select_cell(int column, int row, int extend) override;
	void disclose_cell(int column, int row) override;
	std::string get_nth_header(int column) const override { return column == 0 ? "Name" : "Value"; }
	bool can_drag_to(int) const override { return false; }
	void do_drag_to(int) override {}
	int external_drag(int, int, float, float, float*, int) override { return 0; }
	uint16_t update_per_frame() override { return 0; }
	void get_row_col_of_selection(int& row, int& column) const override;

	// ---- own ----
	void set_data(void* record) { data = record; }
	// folder must end in "/".
	void load_texture_names_from_dir(const std::string& folder);
	static void tex_filter_cb(const std::string& typed, std::vector<std::string>& matches, void* context);
	// Non-zero when text was completed.
	static int tex_complete_cb(std::string& text, void* context);
	// True when the column count changed; a selection in a vanished column is cleared.
	bool recheck_size_per_frame();
	void set_sel(gui_prop_helper* helper, int column);
	bool get_perma_info(std::string* name, gui_prop_factory_func* factory, void** factory_data, void** field) const;
	bool get_sel_info(std::string* name, gui_prop_factory_func* factory, void** factory_data, void** field) const;
	void rebuild_cache();

	// The record of value column index + 1 (the record itself without an element function).
	void* record_for(int index) const;
	gui_prop_helper* perma_helper() const { return perma_row < 0 ? nullptr : helpers[perma_row]; }

	std::set<std::string> texture_names;
	std::string texture_folder;
	std::vector<gui_prop_helper*> rows;
	std::vector<gui_prop_helper*> helpers;
	const typeinfo_t* spec_type = nullptr;
	void* data = nullptr;
	int32_t depth = 0;
	gui_prop_helper* selected_helper = nullptr;
	int32_t selected_column = -1;
	gui_prop_count_func count_func = nullptr;
	gui_prop_element_func element_func = nullptr;
	void* array_data = nullptr;
	int32_t last_column_count = -1;
	int32_t perma_row = -1;
	int32_t perma_element = 0;
	std::vector<void*> temp_blocks;

private:
	// Stores name and depth and appends; a path that does not resolve is fatal.
	void add(gui_prop_helper* h, const char* name, const char* path);
	gui_prop_helper* last(const char* op) const;
	void scan(const std::string& prefix);
};
