#include "core/GUI/gui_widget_controller.h"

#include "core/GUI/gui_defer.h"
#include "core/GUI/gui_images.h"
#include "core/GUI/gui_scheduled_call.h"
#include "core/GUI/gui_widget.h"

gui_widget_controller* gui_widget_controller::s_root_controller = nullptr;
gui_tight_loop_state gui_widget_controller::s_tight_loop = 0;

gui_widget_controller::gui_widget_controller(std::string name) : m_debug_name(std::move(name)) {}

gui_widget_controller::~gui_widget_controller()
{
	delete m_root_widget;
	m_root_widget = nullptr;
	delete_providers();
	if (get_root() != this)
		set_command_parent(nullptr);
}

void gui_widget_controller::debug_get_all_children(std::vector<gui_commander*>& out)
{
	out.clear();
	if (m_root_widget)
		out.push_back(m_root_widget);
}

void gui_widget_controller::set_this_as_my_root_widget(gui_widget* root)
{
	gui_widget* parent = nullptr;
	if (m_root_widget)
	{
		parent = m_root_widget->get_parent();
		delete m_root_widget;
	}
	m_root_widget = root;
	if (!root)
		return;
	root->set_owning_controller(this);
	root->set_parent(parent);
}

void gui_widget_controller::set_root_controller(gui_widget_controller* controller, gui_tight_loop_state state)
{
	if (controller == s_root_controller)
		return;
	if (controller != get_root())
		set_root(controller);
	s_root_controller = controller;
	s_tight_loop = state;
}

namespace {
int s_gc_disabled = 0;
}

void gui_widget_controller::begin_widgets_per_frame(const int*)
{
	// Images fetched from here on belong to this frame.
	gui_mark_frame();
	if (s_gc_disabled == 0)
		gui_timer::timers_per_frame();
}

void gui_widget_controller::monitor_widgets_per_frame(const int bounds[4], const int*, void*)
{
	if (s_root_controller)
		s_root_controller->draw_frame(bounds);
}

void gui_widget_controller::end_widgets_per_frame()
{
	// Modal frames leave both for the next normal frame (or the alert loop's own pass).
	if (s_gc_disabled != 0)
		return;
	gui_defer::do_all_deferred_work();
	gui_purge_unused();
}

void gui_widget_controller::disable_garbage_collection() { ++s_gc_disabled; }

void gui_widget_controller::reenable_garbage_collection()
{
	if (s_gc_disabled > 0)
		--s_gc_disabled;
}

bool gui_widget_controller::garbage_collection_enabled() { return s_gc_disabled == 0; }

void gui_widget_controller::reset_for_tests()
{
	s_root_controller = nullptr;
	s_tight_loop = 0;
	s_gc_disabled = 0;
}

gui_floating_window_mgr::gui_floating_window_mgr() : gui_widget_controller("window manager")
{
	set_this_as_my_root_widget(new gui_widget(nullptr, 0));
}

gui_floating_window_mgr* g_window_mgr = new gui_floating_window_mgr;
