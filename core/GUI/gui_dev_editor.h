#pragma once
// The GUI editor: its own OS window over a live widget tree with three overlay switches, the tree
// as a hierarchy on the left and the selected widget's property grid on the right, and the
// inspector overlay over the whole desktop. The editor closes itself when its edited root leaves
// the live trees; rows and the pane of a widget that died go before the next draw.
#include <string>
#include <vector>

#include "core/GUI/gui_widget_controller.h"

class gui_hierarchy_controller_internal;
class gui_widget_editor;
class gui_widget_hierarchy_inspector;

// Whether the address is a widget of a live tree (the root controller's and every floating
// window's). Compares addresses only; nothing at the address is read.
bool gui_dev_widget_is_live(const void* address);

class gui_ui_editor : public gui_layout_widget_controller
{
public:
	enum : int
	{
		msg_selection = 4,
		msg_before = 5,
		msg_after = 6,
		msg_after_big = 7,
		ctl_panes = 2,
		ctl_split = 3,
	};
	explicit gui_ui_editor(gui_widget* widget);
	~gui_ui_editor() override;

	float get_control_value(int id) override;
	void set_control_value(int id, float value) override;
	void ReceiveMessage(long msg, long param) override;
	// Closes the editor when its root died; rebuilds the rows when the tree changed.
	void pre_per_frame() override;

	gui_widget* edited_root() const { return m_root; }
	gui_widget* shown_widget() const { return m_shown; }
	gui_widget_editor* property_panel() const { return m_panel; }
	gui_widget_hierarchy_inspector* inspector() const { return m_inspector; }
	gui_hierarchy_controller_internal* hierarchy() const { return m_hierarchy; }
	float split_position() const { return m_split; }
	bool closed() const { return m_closed; }

private:
	void drop_panel();
	void close();

	gui_widget* m_root;
	gui_widget* m_shown = nullptr;
	gui_widget_editor* m_panel = nullptr;
	gui_widget_hierarchy_inspector* m_inspector = nullptr;
	gui_hierarchy_controller_internal* m_hierarchy = nullptr;
	float m_split = 250.0f;
	bool m_closed = false;
};

// A new editor on the widget in its own OS window titled "GUI editor".
gui_ui_editor* gui_ui_editor_edit(gui_widget* widget);
// The same on the desktop, not yet popped out.
gui_ui_editor* gui_ui_editor_open(gui_widget* widget);

// The console commands' actions. "gui widget edit <address>": the editor on the live widget at
// that address; anything else does nothing. "gui pick window": the next click picks a window.
void gui_dev_widget_edit_command(const std::vector<std::string>& words);
void gui_dev_pick_window_command();
