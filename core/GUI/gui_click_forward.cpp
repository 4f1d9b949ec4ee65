#include "core/GUI/gui_click_forward.h"

#include "core/GUI/gui_callbacks.h"
#include "core/GUI/gui_floating_window_mgr.h"

click_fwd_widget::click_fwd_widget(std::function<void(int, int)>&& on_click)
	: gui_widget(-1, nullptr, 0), m_on_click(std::move(on_click))
{
}

void click_fwd_widget::click_up(float x, float y, int)
{
	gui_widget_controller* owner = get_owning_controller();
	// Hidden first, so that what the callback looks for under the point is not the overlay.
	if (owner && g_window_mgr->window_is_visible(owner))
		g_window_mgr->get_desktop()->finalize_hide(owner);
	if (m_on_click)
		m_on_click((int)x, (int)y);
	// The widget is still in its own handler: the window goes after the event.
	if (owner)
		gui_deferred_call::defer_call([owner] { g_window_mgr->destroy_window(owner, 1); });
}

click_fwd_widget_controller::click_fwd_widget_controller(std::function<void(int, int)>&& on_click)
	: gui_widget_controller("click fwd")
{
	set_this_as_my_root_widget(new click_fwd_widget(std::move(on_click)));
}
