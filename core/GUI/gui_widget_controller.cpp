#include "core/GUI/gui_widget_controller.h"

gui_widget_controller* gui_widget_controller::s_root = nullptr;
gui_tight_loop_state gui_widget_controller::s_tight_loop = 0;

void gui_widget_controller::set_root_controller(gui_widget_controller* controller, gui_tight_loop_state state)
{
	s_root = controller;
	s_tight_loop = state;
}

namespace {
int s_gc_disabled = 0;
}

void gui_widget_controller::begin_widgets_per_frame(const int*) {}

void gui_widget_controller::monitor_widgets_per_frame(const int bounds[4], const int*, void*)
{
	if (s_root)
		s_root->draw_frame(bounds);
}

void gui_widget_controller::end_widgets_per_frame() {}

void gui_widget_controller::disable_garbage_collection() { ++s_gc_disabled; }

void gui_widget_controller::reenable_garbage_collection()
{
	if (s_gc_disabled > 0)
		--s_gc_disabled;
}

bool gui_widget_controller::garbage_collection_enabled() { return s_gc_disabled == 0; }

gui_floating_window_mgr::gui_floating_window_mgr() { m_root_widget = new gui_commander; }

gui_floating_window_mgr::~gui_floating_window_mgr() { delete m_root_widget; }

gui_floating_window_mgr* g_window_mgr = new gui_floating_window_mgr;
