/*
 * Keeps one layering widget as the real root for the controller's whole life and treats the widget
 * handed in as root as its bottom layer. A sub-controller joins or leaves the controller tree and
 * the widget tree in separate steps, after which the keyboard focus is offered on. m_bottom stays
 * null until a root is given, and the calls by id do nothing until then.
 */
#include "core/GUI/gui_layering_controller.h"

#include "core/GUI/gui_layering_widget.h"

gui_layering_widget_controller::gui_layering_widget_controller(std::string name)
	: gui_widget_controller(std::move(name)), m_layering(new gui_layering_widget(nullptr))
{
	// The base version is named because the override below would make the layering widget its own
	// bottom layer.
	gui_widget_controller::set_this_as_my_root_widget(m_layering);
}

gui_layering_widget_controller::~gui_layering_widget_controller()
{
	// The base deletes the layering widget with the bottom layer in it.
	m_bottom = nullptr;
}

void gui_layering_widget_controller::show_by_id(int id) { set_opacity_by_id(id, 1.0f); }
void gui_layering_widget_controller::hide_by_id(int id) { set_opacity_by_id(id, 0.0f); }

void gui_layering_widget_controller::set_opacity_by_id(int id, float opacity)
{
	if (!m_bottom)
		return;
	if (gui_widget* w = m_bottom->find_by_id(id))
		w->set_opacity(opacity);
}

void gui_layering_widget_controller::set_this_as_my_root_widget(gui_widget* w)
{
	// Passing the current bottom layer again has to stop here, or it would be deleted and then
	// installed.
	if (w == m_bottom)
		return;
	// Only the layer this call installed: the last child may be a sub-controller's layer when no
	// bottom layer was given yet.
	if (gui_widget* old = m_bottom)
	{
		m_bottom = nullptr;
		delete old;
	}
	m_bottom = w;
	if (!w)
		return;
	w->set_parent(m_layering);
	gui_commander* target = get_default_focus_target();
	if (target != this)
		set_latent_focus_to(target);
}

void gui_layering_widget_controller::offer_focus(gui_commander* c)
{
	if (!c || c == get_command_focus())
		return;
	c->try_take_focus();
}

void gui_layering_widget_controller::add_layered_widget_controller(gui_widget_controller* sub)
{
	if (!sub)
		return;
	internal_add_child_widget_controller(sub, true, m_layering);
	if (gui_widget* root = sub->get_root_widget())
		root->set_parent_front(m_layering);
	offer_focus(sub->get_default_focus_target());
}

void gui_layering_widget_controller::remove_layered_widget_controller(gui_widget_controller* sub)
{
	if (!sub)
		return;
	// The root is taken out of the layering widget first, so it is no longer deleted along with
	// that widget.
	if (gui_widget* root = sub->get_root_widget())
		root->set_parent(nullptr);
	internal_remove_child_widget_controller(sub, true, m_layering);
	if (!get_child_controllers().empty())
		offer_focus(get_child_controllers().back()->get_latent_focus());
	else if (m_bottom)
		offer_focus(m_bottom->get_latent_focus());
}
