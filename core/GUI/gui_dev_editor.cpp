/*
 * Opens a window on a live widget tree so that it can be browsed and edited in place. A selection
 * made in the hierarchy arrives in ReceiveMessage(), which replaces the property panel and hands
 * the same widget to the inspector overlay. Before a frame the editor looks for its root among the
 * live widgets and only then lets the hierarchy walk it; a lost root leads to close(). The console
 * commands reach the same constructor through a typed address or a mouse pick.
 */
#include "core/GUI/gui_dev_editor.h"

#include <cstdio>

#include "core/GUI/v11_ui_builder.h"
#include "core/GUI/gui_dev_hierarchy.h"
#include "core/GUI/gui_dev_inspector.h"
#include "core/GUI/gui_dev_property_grid.h"
#include "core/GUI/gui_floating_window.h"
#include "core/GUI/gui_floating_window_mgr.h"

namespace {

// Depth-first, stopping at the first match. A null w ends the branch before the comparison, so a
// missing root or child cannot match.
bool ued_in_tree(const gui_widget* w, const void* address)
{
	if (!w)
		return false;
	if (w == address)
		return true;
	for (int i = 0; i < w->count_children(); ++i)
		if (ued_in_tree(w->get_nth_child(i), address))
			return true;
	return false;
}

} // namespace

bool gui_dev_widget_is_live(const void* address)
{
	if (!address)
		return false;
	if (gui_widget_controller* root = gui_widget_controller::get_root_controller())
		if (ued_in_tree(root->get_root_widget(), address))
			return true;
	if (!g_window_mgr)
		return false;
	if (ued_in_tree(g_window_mgr->get_root_widget(), address))
		return true;
	// Hidden windows are not under the desktop; their clients' trees are live all the same.
	for (gui_floating_window_controller* w : g_window_mgr->get_window_controllers())
		if (w && w->m_client && ued_in_tree(w->m_client->get_root_widget(), address))
			return true;
	return false;
}

// The hierarchy callbacks get the editor back as a bare pointer. It must be exactly the
// gui_ui_editor pointer the constructor passed as setup data, since the cast checks nothing.
gui_widget* gui_ui_editor_edited_root(void* editor) { return static_cast<gui_ui_editor*>(editor)->edited_root(); }

gui_ui_editor::gui_ui_editor(gui_widget* widget) : gui_layout_widget_controller("ui editor"), m_root(widget)
{
	// Made before the layout because the checkboxes bind to its flags by address.
	m_inspector = new gui_widget_hierarchy_inspector(widget);

	v11_ui_builder b(this, false);
	b.START_packer("ui_editor");
	b.PROP_packer_set_padding(8, 8);
	b.pack_top();
	b.START_row(gui_rc_left, (gui_row_col_align_v_t)2, "top buttons");
	b.PROP_row_col_set_padding(0, 0, 0, 8, 8);
	b.ADD_small_checkbox("Show Selection", bind_bool(&m_inspector->show_selection), "", 0, -1);
	b.ADD_small_checkbox("Show Frames", bind_bool(&m_inspector->show_frames), "", 0, -1);
	b.ADD_small_checkbox("Select in View", bind_bool(&m_inspector->select_in_view), "", 0, -1);
	b.END_row();
	b.pack_fill();
	b.START_h_splitter(ctl_panes, ctl_panes, ctl_split);
	b.split_limits(5, 9999, 5, 9999);
	b.ADD_wc_placeholder(0);
	b.ADD_wc_placeholder(1);
	b.END_h_splitter();
	b.END_packer();
	b.finish();

	const UTL_postcard before = make_postcard(msg_before, 0);
	const UTL_postcard after = make_postcard(msg_after, 1);
	const UTL_postcard after_big = make_postcard(msg_after_big, 0);
	// The editor is setup data, root item and selection listener in one. This constructor already
	// walks the tree through edited_root(), so m_root has to be set by now.
	m_hierarchy = new gui_hierarchy_controller_internal(setup_gui_hierarchy, this, this, &__gui_ui_editor_info, this,
		msg_selection, nullptr, before, after, after_big);
	// A borrowed pointer into the hierarchy controller, which is why close() lets the inspector go
	// before the hierarchy.
	m_inspector->hierarchy = &m_hierarchy->contents();
	add_sub_widget_controller(0, m_hierarchy);

	if (g_window_mgr)
	{
		g_window_mgr->get_desktop()->add(m_inspector, 6, 0, true);
		g_window_mgr->set_window_positioning_mode(m_inspector, 3, -1);
	}
}

gui_ui_editor::~gui_ui_editor()
{
	// After close() m_inspector is null and this does nothing. Otherwise an inspector with a
	// window goes through the window manager and one without is deleted directly, not both.
	if (m_inspector && g_window_mgr)
	{
		m_inspector->root = nullptr;
		if (g_window_mgr->has_window(m_inspector))
			g_window_mgr->destroy_window(m_inspector, 1);
		else
			delete m_inspector;
	}
	m_inspector = nullptr;
}

float gui_ui_editor::get_control_value(int id)
{
	if (id == ctl_panes)
		return 1.0f;
	if (id == ctl_split)
		return m_split;
	return 0.0f;
}

void gui_ui_editor::set_control_value(int id, float value)
{
	if (id == ctl_split)
		m_split = value;
	gui_layout_widget_controller::set_control_value(id, value);
}

void gui_ui_editor::drop_panel()
{
	if (!m_panel)
		return;
	// The widget leaves its parent, then the controller leaves placeholder 1, then deletion is
	// scheduled; the slot is free for the panel ReceiveMessage() adds next.
	if (gui_widget* r = m_panel->get_root_widget())
		r->set_parent(nullptr);
	if (m_panel->get_parent_controller())
		internal_remove_child_widget_controller(m_panel, true, find_by_id(1));
	m_panel->schedule_delete();
	m_panel = nullptr;
}

void gui_ui_editor::ReceiveMessage(long msg, long param)
{
	if (msg != msg_selection || m_closed)
		return;
	// The old panel goes even when nothing replaces it: a cleared selection arrives with a null
	// type, matches neither branch and leaves show null.
	drop_panel();
	m_shown = nullptr;
	const auto* sel = reinterpret_cast<const gui_hierarchy_selection*>(param);
	gui_widget* show = nullptr;
	if (sel && sel->type == &__gui_ui_editor_info)
		show = m_root;
	else if (sel && sel->type == &__gui_widget_info)
		show = static_cast<gui_widget*>(sel->item);
	if (show)
	{
		m_panel = new gui_widget_editor(show);
		add_sub_widget_controller(1, m_panel);
		m_shown = show;
	}
	if (m_inspector)
		m_inspector->selected = show;
}

void gui_ui_editor::close()
{
	// Set first so that selection messages sent during the teardown are ignored.
	m_closed = true;
	drop_panel();
	m_shown = nullptr;
	if (m_inspector)
	{
		m_inspector->root = nullptr;
		m_inspector->selected = nullptr;
		if (g_window_mgr && g_window_mgr->has_window(m_inspector))
			g_window_mgr->destroy_window(m_inspector, 1);
		m_inspector = nullptr;
	}
	// The rows and their cells must not read the dead tree while the window goes.
	if (m_hierarchy)
	{
		remove_sub_widget_controller(0, m_hierarchy);
		m_hierarchy->schedule_delete();
		m_hierarchy = nullptr;
	}
	// Last, because the editor touches none of its members after giving up its window.
	if (g_window_mgr && g_window_mgr->has_window(this))
		g_window_mgr->destroy_window(this, 1);
}

void gui_ui_editor::pre_per_frame()
{
	if (m_closed)
		return;
	// Has to precede rows_stale(), which reads the widgets under m_root.
	if (!gui_dev_widget_is_live(m_root))
	{
		close();
		return;
	}
	if (m_hierarchy && m_hierarchy->contents().rows_stale())
		m_hierarchy->contents().rebuild_cache();
}

gui_ui_editor* gui_ui_editor_edit(gui_widget* widget)
{
	gui_ui_editor* e = gui_ui_editor_open(widget);
	if (g_window_mgr)
		g_window_mgr->set_window_positioning_mode(e, 4, -1);
	return e;
}

gui_ui_editor* gui_ui_editor_open(gui_widget* widget)
{
	auto* e = new gui_ui_editor(widget);
	if (!g_window_mgr)
		return e;
	g_window_mgr->get_desktop()->add(e, 6, 3, true);
	g_window_mgr->set_window_flags(e, 95);
	g_window_mgr->set_window_title(e, "GUI editor");
	const int bounds[4] = {100, 100, 900, 600};
	g_window_mgr->set_window_position(e, bounds);
	return e;
}

void gui_dev_widget_edit_command(const std::vector<std::string>& words)
{
	if (words.size() < 4)
		return;
	void* address = nullptr;
	// Reads the %p form that gui_hierarchy_widget_name() prints, so the address can be taken from
	// an unnamed widget's row.
	if (sscanf(words[3].c_str(), "%p", &address) != 1)
		return;
	// Only an address found among the live widgets is used as one.
	if (!gui_dev_widget_is_live(address))
		return;
	gui_ui_editor_edit(static_cast<gui_widget*>(address));
}

void gui_dev_pick_window_command()
{
	if (!g_window_mgr)
		return;
	g_window_mgr->select_window_by_mouse([](gui_widget_controller* picked) {
		if (picked && picked->get_root_widget())
			gui_ui_editor_edit(picked->get_root_widget());
	});
}
