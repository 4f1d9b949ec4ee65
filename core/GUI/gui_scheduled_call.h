#pragma once
// One-shot timers on the main thread: a function called once after a delay in seconds of
// the frame clock's real time, then deleted.
#include <functional>

class gui_scheduled_call
{
public:
	// Main thread (the delay counts from the frame clock's current real time).
	static void schedule_call(std::function<void()> fn, float delay);
	// Main thread, once per frame after the frame clock's update: runs the calls that are due,
	// earliest first. Calls scheduled while these run wait at least for the next frame.
	// Returns how many ran.
	static int fire_due_calls();
	// Calls waiting to fire.
	static int pending_count();
	// Drops every waiting call unrun (shutdown).
	static void clear_all();
};
