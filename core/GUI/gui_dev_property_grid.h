#pragma once
// The GUI editor's right pane: the layout properties of one widget as an editable three-column
// grid (property_content), three measured rows, a button adding the next missing property and a
// button printing the properties as builder code. Main thread only.
#include <string>

#include "core/GUI/gui_property_table.h"
#include "core/GUI/gui_table_content.h"
#include "core/GUI/gui_widget_controller.h"

class scrolling_table;

// An enum key's first allowed value, an empty string for a string key, else 0.0.
gui_property_value default_for_key(gui_property_t key);

class gui_widget_editor : public gui_layout_widget_controller
{
public:
	enum : int
	{
		cmd_add = 101,
		cmd_print = 102,
	};
	explicit gui_widget_editor(gui_widget* widget);
	~gui_widget_editor() override;

	void btn_command_received(int id) override;
	bool is_cmnd_btn_enabled(int id) override;

	gui_widget* widget() const { return m_widget; }
	property_content& contents() { return m_contents; }
	scrolling_table* table() const { return m_table; }

private:
	property_content m_contents;
	gui_widget* m_widget;
	scrolling_table* m_table = nullptr;
};
