#include "core/GUI/gui_widget_controller.h"

gui_widget_controller* gui_widget_controller::s_root = nullptr;
gui_tight_loop_state gui_widget_controller::s_tight_loop = 0;

void gui_widget_controller::set_root_controller(gui_widget_controller* controller, gui_tight_loop_state state)
{
	s_root = controller;
	s_tight_loop = state;
}

gui_floating_window_mgr::gui_floating_window_mgr() { m_root_widget = new gui_commander; }

gui_floating_window_mgr::~gui_floating_window_mgr() { delete m_root_widget; }

gui_floating_window_mgr* g_window_mgr = new gui_floating_window_mgr;
