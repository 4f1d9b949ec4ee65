/*
 * Builds the table of functions through which the framework drives the GUI. Mouse input is packed
 * into click events for the event dispatcher, keys go to the commander chain, and roots, frame
 * drawing and garbage collection go to the widget controller's static functions. The adapters keep
 * no state of their own.
 */
#include "core/GUI/gui_framework_hooks.h"

#include "core/GUI/gui_commander.h"
#include "core/GUI/gui_event_dispatcher.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/OGL/OGL_transform.h"
#include "core/ui/gui_hooks.h"

namespace {

click_event_info_t click(float x, float y, int button, double time)
{
	click_event_info_t info;
	info.x = x;
	info.y = y;
	info.button = button;
	// The gesture code ends a drag early when its update flag is zero; one hook call is one real
	// move, so it counts as the last of its batch.
	info.last_of_batch = 1;
	info.time = time;
	return info;
}

void draw_frame(const int* bounds)
{
	gui_widget_controller::begin_widgets_per_frame(bounds);
	glAllPushMatrix();
	// Bounds are left, bottom, right, top, while the projection takes left, right, bottom, top.
	// With bounds 0, 0, 800, 600 one unit is one bounds unit and y grows upwards.
	glProjOrthof((float)bounds[0], (float)bounds[2], (float)bounds[1], (float)bounds[3], -1.0f, 1.0f);
	OGL_LoadIdentity();
	gui_widget_controller::monitor_widgets_per_frame(bounds, bounds, nullptr);
	glAllPopMatrix();
	gui_widget_controller::end_widgets_per_frame();
}

void set_garbage_collection(bool on)
{
	if (on)
		gui_widget_controller::reenable_garbage_collection();
	else
		gui_widget_controller::disable_garbage_collection();
}

bool mouse_down(float x, float y, int button, double time)
{
	// Focus is touched only after the dispatcher took the click, and the result of try_take_focus
	// does not change what is returned.
	if (!gui_event_dispatcher::event_mouse_down(click(x, y, button, time), 1))
		return false;
	if (gui_widget_controller* root = gui_widget_controller::get_root_controller())
		if (gui_commander* widget = root->get_root_widget())
			widget->try_take_focus();
	return true;
}

bool mouse_up(float x, float y, int button, double time)
{
	return gui_event_dispatcher::event_mouse_up(click(x, y, button, time));
}

void mouse_move(float x, float y, double time)
{
	gui_event_dispatcher::event_mouse_move(x, y);
	// The hook does not say which button is held, so both are sent; a gesture helper declines
	// drags for a finger that is not down.
	gui_event_dispatcher::event_mouse_drag(click(x, y, 0, time));
	gui_event_dispatcher::event_mouse_drag(click(x, y, 1, time));
}

}  // namespace

MACIBM_gui_hooks GUI_framework_hooks()
{
	MACIBM_gui_hooks hooks;
	hooks.get_root = [] { return gui_widget_controller::get_root_controller(); };
	hooks.set_root = [](gui_widget_controller* root, gui_tight_loop_state loop) {
		gui_widget_controller::set_root_controller(root, loop);
	};
	// Reads g_window_mgr at each call, so the window manager may be created after the hooks are
	// installed.
	hooks.desktop_root = []() -> gui_widget_controller* { return g_window_mgr; };
	hooks.draw_frame = draw_frame;
	hooks.set_garbage_collection = set_garbage_collection;
	hooks.mouse_down = mouse_down;
	hooks.mouse_up = mouse_up;
	hooks.mouse_move = mouse_move;
	hooks.mouse_wheel = [](float x, float y, int clicks) { gui_event_dispatcher::event_mouse_wheel(x, y, clicks); };
	hooks.send_synthetic_drags = gui_event_dispatcher::send_synthetic_drag_events;
	hooks.key = gui_commander::dispatch_keyboard_input;
	return hooks;
}
