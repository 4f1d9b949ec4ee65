/*
 * Keeps a stack of controllers in step with a transition container looked up by id in the stack's
 * own widget tree. A push or pop detaches the outgoing controller, queues the container's move to
 * the incoming one and attaches that as the child controller. Each push also stores the opposite
 * transition in m_reverse, which runs parallel to m_stack and is used up by the matching pop. A
 * popped controller that animates out is held against deletion until the container reports back
 * through delete_cb. The navigation stack adds a typed list of pages on top, and the simple stack
 * builds its own container.
 */
#include "core/GUI/gui_stack_widget_controller.h"

#include <algorithm>
#include <cassert>

#include "core/GUI/gui_builder.h"
#include "core/GUI/gui_event_dispatcher.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_packer.h"
#include "core/files/translate.h"
#include "core/types/log.h"
#include "core/ui/yqlm_vk.h"

gui_stack_widget_controller::gui_stack_widget_controller(std::string name, int container_id)
	: gui_widget_controller(std::move(name)), m_container_id(container_id)
{
}

gui_stack_widget_controller::~gui_stack_widget_controller()
{
	if (gui_transition_container* c = find_container())
		c->halt();
	// The bound is written i + 1 < size because size() - 1 would wrap around on an empty stack.
	// The top is left out since it goes with the child controllers.
	for (size_t i = 0; i + 1 < m_stack.size(); ++i)
		m_stack[i]->schedule_delete();
}

gui_transition_container* gui_stack_widget_controller::find_container()
{
	// Null before the tree exists, and also when the id belongs to a widget of another type, so
	// callers must test the result.
	return m_root_widget ? dynamic_cast<gui_transition_container*>(m_root_widget->find_by_id(m_container_id))
						 : nullptr;
}

gui_commander* gui_stack_widget_controller::get_default_focus_target()
{
	gui_transition_container* c = find_container();
	if (!c)
		return this;
	// Focus goes to the shown controller's own choice first, then to the container, and to this
	// controller only when there is no container.
	if (c->count_children() > 0)
		if (gui_widget_controller* content = c->get_child().second)
			return content->get_default_focus_target();
	return c;
}

void gui_stack_widget_controller::push_sub_widget_controller(gui_widget_controller* controller,
	const xon_info_t& info)
{
	gui_transition_container* c = find_container();
	assert(c && "stack without its transition container");
	// A controller twice on the stack would be popped into itself.
	if (!c || !controller || contains(controller))
		return;
	// The first controller has nothing to animate away from, so it is placed directly and info
	// serves only to fill m_reverse.
	if (m_stack.empty())
		c->init_contents({controller->get_root_widget(), controller});
	else
	{
		// top() still names the covered controller here, because the new one joins m_stack only
		// after the transition is queued.
		if (gui_widget_controller* old = top())
			internal_remove_child_widget_controller(old, false, nullptr);
		c->queue_xon({controller->get_root_widget(), controller}, info, nullptr);
	}
	m_stack.push_back(controller);
	// One entry per push keeps both vectors the same length: after pushing A and B,
	// m_reverse.back() undoes B's push.
	m_reverse.push_back(create_xon_antonym(info));
	internal_add_child_widget_controller(controller, true, c);
}

void gui_stack_widget_controller::pop_sub_widget_controller(gui_widget_controller* controller)
{
	internal_pop_sub_widget_controller(controller, false);
}

void gui_stack_widget_controller::pop_delete_sub_widget_controller(gui_widget_controller* controller)
{
	internal_pop_sub_widget_controller(controller, true);
}

void gui_stack_widget_controller::internal_pop_sub_widget_controller(gui_widget_controller* controller, bool del)
{
	gui_transition_container* c = find_container();
	assert(c && "stack without its transition container");
	assert(!m_stack.empty() && controller == top() && "pop of a controller that is not the top");
	if (!c || m_stack.empty() || controller != top())
		return;
	// Deletion is only scheduled here; the hold taken below delays it while the controller is
	// still on screen.
	if (del)
		controller->schedule_delete();
	internal_remove_child_widget_controller(controller, true, nullptr);
	m_stack.pop_back();
	// The last controller leaves without a transition, so no hold is taken that a callback would
	// have to release.
	if (m_stack.empty())
	{
		m_reverse.clear();
		return;
	}
	gui_widget_controller* below = m_stack.back();
	// Taken for either kind of pop, since delete_cb releases without knowing which it was. It
	// comes before the queueing so that the release cannot run ahead of it.
	controller->hold_deletion();
	c->queue_xon({below->get_root_widget(), below}, m_reverse.back(), &delete_cb);
	m_reverse.pop_back();
	internal_add_child_widget_controller(below, false, c);
}

void gui_stack_widget_controller::delete_cb(gui_xon_content content)
{
	if (content.second)
		content.second->release_deletion();
}

void gui_stack_widget_controller::lock_transition()
{
	if (gui_transition_container* c = find_container())
		c->lock_xon();
}

void gui_stack_widget_controller::unlock_transition()
{
	if (gui_transition_container* c = find_container())
		c->unlock_xon();
}

bool gui_stack_widget_controller::contains(const gui_widget_controller* controller) const
{
	return std::find(m_stack.begin(), m_stack.end(), controller) != m_stack.end();
}

// ---- navigation ----

gui_abstract_nav_page::gui_abstract_nav_page(std::string nav_name, std::string debug_name, std::string help_url,
	bool has_done, bool has_dismiss, bool decoration)
	: gui_layout_widget_controller_with_subscreens(std::move(debug_name)), m_nav_name(std::move(nav_name)),
	  m_help_url(std::move(help_url)), m_has_done(has_done), m_has_dismiss(has_dismiss), m_decoration(decoration)
{
	set_key_filter_mask(4095);
}

std::string gui_abstract_nav_page::get_done_button_text() const { return UTL_translate_string("Done"); }

std::string gui_abstract_nav_page::get_dismiss_button_text() const { return UTL_translate_string("Dismiss"); }

bool gui_abstract_nav_page::handle_keyboard_input(int, int virtual_key, int flags)
{
	if (!(flags & 8))
		return false;
	// Return with a done button presses it, or is left unhandled while that button is disabled.
	// Without a done button Return falls through and acts like Escape: dismiss if the page has it,
	// otherwise back.
	if (virtual_key == YQLM_VK_RETURN || virtual_key == YQLM_VK_ENTER)
	{
		if (has_done_btn())
		{
			if (!done_btn_is_enabled())
				return false;
			got_done_btn_click();
			return true;
		}
	}
	else if (virtual_key != YQLM_VK_ESCAPE)
		return false;
	if (has_dismiss_btn())
		got_dismiss_btn_click();
	else
		got_back_btn_click();
	return true;
}

void gui_nav_stack_widget_controller::push_sub_widget_controller(gui_abstract_nav_page* page, xon_info_t info)
{
	skyvane_log_write(LOG_INFO, "WIN", "Showing subscreen %s", page->get_debug_name().c_str());
	m_pages.push_back(page);
	// The qualified call reaches the base's push; the virtual overload with the same parameters is
	// overridden in this class to do nothing.
	gui_stack_widget_controller::push_sub_widget_controller(static_cast<gui_widget_controller*>(page), info);
}

void gui_nav_stack_widget_controller::pop_sub_widget_controller(gui_abstract_nav_page* page)
{
	// The page must be the top one: the last entry is dropped here without comparing it with page.
	if (!m_pages.empty())
		m_pages.pop_back();
	internal_pop_sub_widget_controller(page, false);
}

void gui_nav_stack_widget_controller::pop_delete_sub_widget_controller(gui_abstract_nav_page* page)
{
	if (!m_pages.empty())
		m_pages.pop_back();
	internal_pop_sub_widget_controller(page, true);
}

// ---- simple stack ----

gui_simple_stack_wc::gui_simple_stack_wc(const std::function<gui_widget_controller*(gui_simple_stack_wc*)>& first_page)
	: gui_stack_widget_controller("Simple stack", 0)
{
	{
		gui_builder b(this, &g_pln_theme, 1.0f);
		b.START_packer("Generic stack container");
		b.pack_fill();
		// Id 0 must match the container id given to the base constructor, or find_container()
		// finds nothing.
		b.ADD_custom_widget(new gui_transition_container(0, nullptr));
		b.END_packer();
		b.finish();
	}
	// Runs after the builder has finished, because the push looks the container up in the finished
	// tree.
	if (first_page)
		if (gui_widget_controller* page = first_page(this))
			push_sub_widget_controller(page, xon_info_t{0, 0.0f});
}
