#pragma once
// A controller owning a widget subtree, as far as the window layer needs one: its root
// commander and the process-wide root controller the GUI draws and routes input from.
#include "core/GUI/gui_commander.h"

// 0 normal, 1 a modal loop runs its own frames with a temporary root.
typedef int gui_tight_loop_state;

class gui_widget_controller
{
public:
	virtual ~gui_widget_controller() = default;

	// The root of this controller's widgets; null when it has none.
	gui_commander* get_root_widget() { return m_root_widget; }

	static void set_root_controller(gui_widget_controller* controller, gui_tight_loop_state state);
	static gui_widget_controller* get_root_controller() { return s_root; }

	static gui_tight_loop_state s_tight_loop;

	// One GUI frame over global bounds (left, bottom, right, top): the root controller draws
	// between begin and end.
	static void begin_widgets_per_frame(const int bounds[4]);
	static void monitor_widgets_per_frame(const int bounds[4], const int visible[4], void* unused);
	static void end_widgets_per_frame();

	// Timers, deferred work and controller deletion wait while disabled; the calls nest.
	static void disable_garbage_collection();
	static void reenable_garbage_collection();
	static bool garbage_collection_enabled();

	// Called once per GUI frame while this controller is the root.
	virtual void draw_frame(const int bounds[4]) { (void)bounds; }

protected:
	gui_commander* m_root_widget = nullptr;

private:
	static gui_widget_controller* s_root;
};

// Hosts controllers as windows inside the main window or in OS windows of their own; it owns
// the desktop as its root widget.
class gui_floating_window_mgr : public gui_widget_controller
{
public:
	gui_floating_window_mgr();
	~gui_floating_window_mgr() override;
};

// The one floating-window manager, made at start and never destroyed.
extern gui_floating_window_mgr* g_window_mgr;
