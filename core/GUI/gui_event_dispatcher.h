#pragma once
// Pointer events in global UI units, on their way into the widget tree. Until the widget tree
// exists a receiver may be installed here; without one every event goes nowhere and the press
// and the release report that no widget took them.

class gui_widget;

struct click_event_info_t
{
	float x = 0.0f, y = 0.0f; // UI units
	int button = 0;
	int click_count = 1;
	double time = 0.0; // seconds since start
};

// What the widget tree does with the events; every operation may be overridden on its own.
class gui_event_receiver
{
public:
	virtual ~gui_event_receiver() = default;
	virtual bool mouse_down(const click_event_info_t&, int) { return false; }
	virtual bool mouse_up(const click_event_info_t&) { return false; }
	virtual void mouse_move(float, float) {}
	virtual void mouse_drag(const click_event_info_t&) {}
	virtual void mouse_wheel(float, float, int) {}
	// Once per frame: a drag at the last position for held buttons that had none this frame.
	virtual void synthetic_drags() {}
};

class gui_event_dispatcher
{
public:
	// True when a widget took the press (or the release).
	static bool event_mouse_down(const click_event_info_t& info, int unused);
	static bool event_mouse_up(const click_event_info_t& info);
	static void event_mouse_move(float x, float y);
	// Each button's drag; the receiver decides whether one is in progress.
	static void event_mouse_drag(const click_event_info_t& info);
	static void event_mouse_wheel(float x, float y, int clicks);
	// Once per frame, before the GUI draws.
	static void send_synthetic_drag_events();
	// A widget subtree leaves the pointer state (mouse focus, eligible widgets, gestures, drop
	// target) before it leaves the tree; with cancel, widgets holding a button get click_cancel.
	// The receiver keeps no widgets, so there is nothing to forget yet.
	static void unsubscribe_widget_from_events_recursive(gui_widget* widget, bool cancel);

	// Null: no widget tree.
	static gui_event_receiver* s_receiver;
};
