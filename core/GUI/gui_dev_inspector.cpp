/*
 * Draws frames over the edited widget tree and, in pick mode, turns a click into a selection in
 * the hierarchy. The controller holds the switches and pointers, and its one widget reads them
 * through m_owner at each draw and click, so a change made from outside takes effect at the next
 * one. Both paths check that the root is live before hovered_widget() walks the tree.
 */
#include "core/GUI/gui_dev_inspector.h"

#include "core/GUI/gui_dev_editor.h"
#include "core/GUI/gui_dev_hierarchy.h"
#include "core/GUI/gui_dev_overlay.h"
#include "core/GUI/v11_ui_builder.h"
#include "core/OGL/OGL_lines.h"
#include "core/ui/mnw.h"

gui_widget_hierarchy_inspector::gui_widget_hierarchy_inspector(gui_widget* r)
	: gui_widget_controller("inspector helper"), root(r)
{
	widget = new inspector(this);
	v11_ui_builder b(this, false);
	b.ADD_custom_widget(widget);
	b.finish();
}

gui_widget* gui_widget_hierarchy_inspector::hovered_widget() const
{
	if (!select_in_view || !root)
		return nullptr;
	// Walks the tree without a liveness check, so callers make that check first.
	return dbg_find_recursive((int)mnw.mx, (int)mnw.my, root);
}

void gui_widget_hierarchy_inspector::inspector::draw(OGL_draw_context* dc, const int*, const int*)
{
	gui_widget_hierarchy_inspector* o = m_owner;
	// The tree may have died since the editor last looked: only a live root is read.
	if (!o->root || !gui_dev_widget_is_live(o->root))
		return;
	int vis[4];
	if (!o->root->get_visible_bounds(vis) || vis[2] <= vis[0] || vis[3] <= vis[1])
		return;
	OGL_lines<OGL_stream_traits_draw_context> lines(dc);
	const float start[4] = {0, 1, 0, 0.8f};
	for (int k = 0; k < 4; ++k)
		lines.color[k] = start[k];
	dbg_draw_frames_recursive(lines, o->root, o->show_selection ? o->selected : nullptr, o->hovered_widget(),
		o->show_frames ? 1 : 0, vis);
	if (lines.point_count > 0)
		lines.end_line_strip();
}

gui_event_result gui_widget_hierarchy_inspector::inspector::click_down(float, float, int, int)
{
	gui_widget_hierarchy_inspector* o = m_owner;
	if (!o->select_in_view || !o->root || !o->hierarchy || !gui_dev_widget_is_live(o->root))
		return gui_pass_it_up;
	gui_widget* found = o->hovered_widget();
	if (!found)
		return gui_pass_it_up;
	// Rows are opened from the found widget up to the root before selecting, because
	// set_selection() scrolls to a row that has to exist by then.
	for (gui_widget* w = found; w && w != o->root; w = w->get_parent())
		o->hierarchy->disclose(w);
	o->hierarchy->disclose(o->root);
	o->hierarchy->set_selection(&__gui_widget_info, found);
	return gui_ate_it;
}
