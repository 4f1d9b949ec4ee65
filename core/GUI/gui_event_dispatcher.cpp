#include "core/GUI/gui_event_dispatcher.h"

gui_event_receiver* gui_event_dispatcher::s_receiver = nullptr;

bool gui_event_dispatcher::event_mouse_down(const click_event_info_t& info, int unused)
{
	return s_receiver && s_receiver->mouse_down(info, unused);
}

bool gui_event_dispatcher::event_mouse_up(const click_event_info_t& info)
{
	return s_receiver && s_receiver->mouse_up(info);
}

void gui_event_dispatcher::event_mouse_move(float x, float y)
{
	if (s_receiver)
		s_receiver->mouse_move(x, y);
}

void gui_event_dispatcher::event_mouse_drag(const click_event_info_t& info)
{
	if (s_receiver)
		s_receiver->mouse_drag(info);
}

void gui_event_dispatcher::event_mouse_wheel(float x, float y, int clicks)
{
	if (s_receiver)
		s_receiver->mouse_wheel(x, y, clicks);
}

void gui_event_dispatcher::send_synthetic_drag_events()
{
	if (s_receiver)
		s_receiver->synthetic_drags();
}

void gui_event_dispatcher::unsubscribe_widget_from_events_recursive(gui_widget*, bool) {}
