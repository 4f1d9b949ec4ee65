#pragma once
// The developer tools' typed hierarchy: a table model that shows a tree of arbitrary objects as an
// indented list with disclosure triangles, one selected object and editing operations, all
// answered by callbacks registered per type record; the controller that shows it with its five
// buttons; and the registration of widget trees for the GUI editor. Main thread only.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/GUI/gui_table_content.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/thread/UTL_message.h"
#include "core/types/UTL_typeinfo.h"

class gui_widget;
class scrolling_table;

// Every callback may be null. insert and remove answer the question "possible?" in *flag when
// given one (changing nothing) and act when flag is null.
struct gui_hierarchy_cbs
{
	int (*child_count)(void* item, void* ref) = nullptr;
	std::string (*child_name)(void* item, int index, void* ref) = nullptr;
	void* (*child)(void* item, int index, void* ref) = nullptr;
	const typeinfo_t* (*child_type)(void* item, int index, void* ref) = nullptr;
	void* (*insert)(void* item, int index, void* ref, int* flag) = nullptr;
	void (*remove)(void* item, int index, void* ref, int* flag) = nullptr;
	void (*rename)(void* item, const std::string& name, void* ref) = nullptr;
	void (*swap)(void* item, int a, int b, void* ref) = nullptr;
	int (*visibility)(void* item, void* ref) = nullptr;
	void (*toggle_visibility)(void* item, int alt, void* ref) = nullptr;
};

class gui_hierarchy_table_interface
{
public:
	// Adds the type or replaces all its callbacks and its ref.
	virtual void register_type(const typeinfo_t* type, const gui_hierarchy_cbs& cbs, void* ref) = 0;

protected:
	~gui_hierarchy_table_interface() = default;
};

// The object and type of a selection, as the selection message points to it.
struct gui_hierarchy_selection
{
	void* item = nullptr;
	const typeinfo_t* type = nullptr;
};

class gui_hierarchy_controller
{
public:
	// Selects the object and scrolls every table to it, also when it was selected already.
	virtual void set_selection(const typeinfo_t* type, void* item) = 0;
	virtual gui_hierarchy_selection get_selection() const = 0;
	// Opens the object's row and rebuilds.
	virtual void disclose(void* item) = 0;

protected:
	~gui_hierarchy_controller() = default;
};

class gui_hierarchy_contents : public dynamic_table_content,
							   public gui_hierarchy_table_interface,
							   public UTL_broadcaster,
							   public gui_hierarchy_controller
{
public:
	struct type_handler_t
	{
		gui_hierarchy_cbs cbs;
		void* ref = nullptr;
	};
	struct hierarchy_item_t
	{
		std::string name;
		void* item = nullptr;
		const typeinfo_t* type = nullptr;
		int level = 0;
	};

	gui_hierarchy_contents(void* root, const typeinfo_t* root_type, long selection_message, const UTL_postcard& before,
		const UTL_postcard& after, const UTL_postcard& after_big_change);
	~gui_hierarchy_contents() override = default;

	int get_num_columns() const override { return 2; }
	int get_num_rows() const override { return (int)m_rows.size(); }
	void get_nth_cell(int col, int row, pnl_cell_content& out) const override;
	void set_nth_cell(int col, int row, const pnl_cell_content& cell) override;
	void select_cell(int col, int row, int modifiers) override;
	void disclose_cell(int col, int row) override;
	std::string get_nth_header(int) const override { return "Name"; }
	bool can_drag_to(int) const override { return false; }
	void do_drag_to(int) override {}
	int external_drag(int, int, float, float, float*, int) override { return 0; }
	uint16_t update_per_frame() override { return 0; }
	void get_row_col_of_selection(int& row, int& col) const override;

	void register_type(const typeinfo_t* type, const gui_hierarchy_cbs& cbs, void* ref) override;
	void set_selection(const typeinfo_t* type, void* item) override;
	gui_hierarchy_selection get_selection() const override { return {m_selected, m_selected_type}; }
	void disclose(void* item) override;

	void rebuild_cache();
	// The rows a rebuild would make differ from the rows held (the tree changed elsewhere). Visits
	// the objects the way a rebuild does, creating no disclosure entries.
	bool rows_stale() const;

	bool can_add_now();
	bool can_delete_now();
	bool can_dupe_now();
	bool can_up_now();
	bool can_down_now();
	void do_add_now();
	void do_delete_now();
	void do_dupe_now();
	void do_up_now();
	void do_down_now();

	const type_handler_t* get_handler(const typeinfo_t* type) const;
	// The row of the item's parent; -1 when the parent is the root (or the item has no row).
	int get_parent_for_item(void* item) const;
	// The item's index among the parent's children; -1 when it is not among them.
	int get_index_for_item(const type_handler_t* handler, void* parent, void* item) const;

	const std::vector<hierarchy_item_t>& rows() const { return m_rows; }
	void* root() const { return m_root; }

private:
	struct parent_info
	{
		void* item;
		const typeinfo_t* type;
		const type_handler_t* handler;
	};
	void visit(void* item, const typeinfo_t* type, const std::string& name, int level);
	void visit_items(void* item, const typeinfo_t* type, int level, std::vector<void*>& out) const;
	parent_info parent_of_selection() const;
	// The selection's parent and its place among the parent's children; index -1 when nothing is
	// selected, the parent's type does not offer what offers() asks for, or it is not found.
	struct selection_slot
	{
		parent_info parent{};
		int index = -1;
	};
	selection_slot slot_of_selection(bool (*offers)(const gui_hierarchy_cbs&)) const;
	// Whether the slot has a sibling after it.
	static bool has_next(const selection_slot& s);
	// Swaps children a and b of the parent around the listeners' notices and selects the child
	// now at selected.
	void swap_selection(const parent_info& p, int a, int b, int selected);
	// Stores and broadcasts when the object differs from the selected one.
	void select(void* item, const typeinfo_t* type);
	void broadcast_selection();

	std::map<const typeinfo_t*, type_handler_t> m_handlers;
	void* m_root;
	const typeinfo_t* m_root_type;
	std::vector<hierarchy_item_t> m_rows;
	std::map<void*, int> m_disclosure;
	void* m_selected = nullptr;
	const typeinfo_t* m_selected_type = nullptr;
	gui_hierarchy_selection m_message_pair;
	long m_selection_message;
	UTL_postcard m_before, m_after, m_after_big_change;
};

typedef void (*gui_hierarchy_setup_fn)(gui_hierarchy_table_interface* table, void* data);

// A scrolling two-column table over its own hierarchy model with five buttons below it: 2 add,
// 1 delete, 3 duplicate, 4 up, 5 down. Any message of the optional broadcaster rebuilds.
class gui_hierarchy_controller_internal : public gui_layout_widget_controller
{
public:
	gui_hierarchy_controller_internal(gui_hierarchy_setup_fn setup, void* setup_data, void* root,
		const typeinfo_t* root_type, UTL_listener* listener, long selection_message, UTL_broadcaster* broadcaster,
		const UTL_postcard& before, const UTL_postcard& after, const UTL_postcard& after_big_change);
	~gui_hierarchy_controller_internal() override;

	void btn_command_received(int id) override;
	bool is_cmnd_btn_enabled(int id) override;
	void ReceiveMessage(long, long) override { m_contents.rebuild_cache(); }

	gui_hierarchy_contents& contents() { return m_contents; }
	scrolling_table* table() const { return m_table; }

private:
	gui_hierarchy_contents m_contents;
	UTL_postcard m_before, m_after, m_after_big_change;
	scrolling_table* m_table = nullptr;
};

struct gui_hierarchy_editor_t
{
	gui_widget_controller* controller;
	gui_hierarchy_controller* hierarchy;
};
// A new controller for the caller to attach and own, and its selection interface.
gui_hierarchy_editor_t gui_make_hierarchy_editor(gui_hierarchy_setup_fn setup, void* setup_data, void* root,
	const typeinfo_t* root_type, UTL_listener* listener, long selection_message, UTL_broadcaster* broadcaster,
	const UTL_postcard& before, const UTL_postcard& after, const UTL_postcard& after_big_change);

// Type records of the GUI editor and of widgets, used as identities by the hierarchy.
extern const typeinfo_t __gui_ui_editor_info;
extern const typeinfo_t __gui_widget_info;

class gui_ui_editor;
// The edited root of the editor, for the editor's type handler (the editor provides it).
gui_widget* gui_ui_editor_edited_root(void* editor);

// Registers the editor type (one child: its edited root) and the widget type (children, names,
// visibility) on the table; editor is the ref of both.
void setup_gui_hierarchy(gui_hierarchy_table_interface* table, void* editor);
// A widget's row name: its debug name, or "Widget class <class>:<id>-<address> <text>".
std::string gui_hierarchy_widget_name(gui_widget* w);
