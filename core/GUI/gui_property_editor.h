#pragma once
// The object property editor on screen: a controller owning one property table model with its
// table, hosting a sub-editor for the selected (or permanent) property in a placeholder, and
// turning the model's messages into the caller's four postcards; a titled scrolling wrapper that
// stacks up to five of them; and a maker for a wrapper with one or two.
#include <string>
#include <vector>

#include "core/GUI/gui_property_content.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/thread/UTL_message.h"

class pnl_table;

class gui_property_table_controller : public gui_layout_widget_controller
{
public:
	// Without a host the controller shows the sub-editor itself, in its placeholder 1 under the
	// table. A non-empty texture folder (ending in "/") is scanned for texture names.
	gui_property_table_controller(gui_prop_spec_func spec, void* ref, void* object, const std::string& texture_folder,
		const UTL_postcard& before_change, const UTL_postcard& after_change, const UTL_postcard& after_big_change,
		const UTL_postcard& refused, gui_layout_widget_controller* host, int placeholder_id);
	~gui_property_table_controller() override;

	// A sub-editor living in another controller's placeholder goes to the deletion list.
	void will_be_deleted() override;
	// Rebuilds the sub-editor when the number of records side by side changed.
	void pre_per_frame() override;
	// 1 selection changed, 2 before-change, 3 after-change (or after-big-change), 4 refused.
	void ReceiveMessage(long message, long param) override;

	gui_property_table_content& get_content() { return m_content; }
	pnl_table* get_table() const { return m_table; }
	gui_widget_controller* get_sub_editor() const { return m_sub_editor; }
	gui_layout_widget_controller* get_host() const { return m_host; }
	int get_placeholder_id() const { return m_placeholder_id; }

private:
	// For the permanent row, or else the selected one; none without factory or record.
	void make_sub_editor(bool permanent);
	void remove_sub_editor();

	gui_property_table_content m_content;
	UTL_postcard m_before_change;
	UTL_postcard m_after_change;
	UTL_postcard m_after_big_change;
	UTL_postcard m_refused;
	gui_widget_controller* m_sub_editor = nullptr;
	gui_layout_widget_controller* m_host;
	int32_t m_placeholder_id;
	pnl_table* m_table = nullptr;
};

class gui_property_table_wrapper : public gui_layout_widget_controller
{
public:
	// An empty title gives no header; any other is shown upper-cased.
	explicit gui_property_table_wrapper(const std::string& title);
	~gui_property_table_wrapper() override = default;

	// Every property controller goes to the deletion list, the last added first.
	void will_be_deleted() override;

	// Attached at the placeholder numbered by the new list length (1 to 5).
	void add_controller(gui_property_table_controller* c);
	const std::vector<gui_property_table_controller*>& get_controllers() const { return m_controllers; }

private:
	std::vector<gui_property_table_controller*> m_controllers;
};

gui_property_table_wrapper* gui_make_property_editor(const std::string& title, gui_prop_spec_func spec, void* ref,
	void* object, const std::string& texture_folder, const UTL_postcard& before_change,
	const UTL_postcard& after_change, const UTL_postcard& after_big_change, const UTL_postcard& refused,
	gui_layout_widget_controller* host, int placeholder_id);
gui_property_table_wrapper* gui_make_property_editor(const std::string& title, gui_prop_spec_func spec, void* ref,
	void* object, gui_prop_spec_func spec2, void* ref2, void* object2, const std::string& texture_folder,
	const UTL_postcard& before_change, const UTL_postcard& after_change, const UTL_postcard& after_big_change,
	const UTL_postcard& refused, gui_layout_widget_controller* host, int placeholder_id);
