#include "core/GUI/gui_wc_placeholder.h"

#include "core/GUI/gui_widget_controller.h"

void gui_wc_placeholder::child_added(gui_widget* child)
{
	// Only the child's own controller: one found above the placeholder owns the placeholder too.
	gui_commander* target = child;
	if (gui_widget_controller* c = child->get_owning_controller(); c && c != get_owning_controller())
		target = c;
	// The focus may only be moved to a command descendant.
	for (gui_commander* p = target->get_command_parent(); p; p = p->get_command_parent())
		if (p == this)
		{
			move_my_focus_to(target);
			return;
		}
}
