#include "core/GUI/gui_squisher.h"

#include "core/GUI/gui_packer.h"
#include "core/GUI/gui_providers.h"

gui_squisher::gui_squisher(int id, gui_widget* parent, gui_controls_provider* provider)
	: gui_widget(id, parent, 0), m_provider(provider)
{
	// A builder without a controller hands no provider: there is then no value to follow, and the
	// squisher reads 0 (collapsed) everywhere below.
	if (m_provider)
		m_provider->control_subscribe(id, this, 0, 0);
}

void gui_squisher::minimum_width(int& out)
{
	out = 0;
	gui_widget* child = get_last_child();
	// Any value but exactly 0 keeps the size, also one that collapses the content at repack; no
	// provider reads as 0.
	if (child && m_provider && m_provider->get_control_value(get_id()) != 0.0f)
		out = gui_width_for_widget(child, 0, 0);
}

void gui_squisher::minimum_height(int width, int& out)
{
	out = 0;
	gui_widget* child = get_last_child();
	// No provider reads as 0, as for the width.
	if (child && m_provider && m_provider->get_control_value(get_id()) != 0.0f)
		out = gui_height_for_widget(child, 0, 0, width);
}

void gui_squisher::repack()
{
	gui_widget* child = get_nth_child(0);
	if (!child)
		return;
	int bounds[4];
	get_bounds(bounds);
	const int w = bounds[2] - bounds[0], h = bounds[3] - bounds[1];
	gui_compute_child_bounds_for_space(child, gui_width_for_widget(child, w, 0),
		gui_height_for_widget(child, h, 0, w), bounds);

	const float value = m_provider ? m_provider->get_control_value(get_id()) : 0.0f;  // none: collapsed
	// Converting NaN or a value beyond int's range is undefined: such a value counts as 0.
	const bool shown = value >= -2147483648.0f && value < 2147483648.0f && (int)value != 0;
	if (shown)
	{
		child->set_bounds(bounds);
		return;
	}
	if (child->is_in_focus_chain())
		if (gui_commander* focused = get_focused_child())
			focused->give_up_focus();
	child->set_bounds(bounds[0], bounds[1], bounds[0], bounds[1]);
}

void gui_squisher::ReceiveMessage(long, long)
{
	inval_repack(gui_repack_self | gui_repack_min_width | gui_repack_min_height);
}
