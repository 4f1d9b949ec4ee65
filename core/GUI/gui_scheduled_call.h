#pragma once
// The GUI's per-frame timers. A timer is examined once per GUI frame on the main thread against
// the frame clock's real time; it never interrupts anything. A periodic timer keeps its phase:
// each firing advances its start by one interval, so a late timer catches up one firing a frame.
// gui_scheduled_call is a one-shot timer that runs a function after a delay, then deletes itself.
#include <functional>
#include <memory>
#include <set>

class gui_timer
{
public:
	explicit gui_timer(float interval) : m_interval(interval) {}
	// Leaves the running set and the delete list.
	virtual ~gui_timer();
	gui_timer(const gui_timer&) = delete;
	gui_timer& operator=(const gui_timer&) = delete;

	virtual void timer_fired() = 0;

	// A running timer keeps its start: to restart, stop and start.
	void timer_start();
	void timer_stop();
	void set_interval(float interval) { m_interval = interval; }
	// Starts (keeping a running timer's start) and fires at the first frame at or after time.
	void schedule_for(float time);
	bool is_running() const;
	float get_interval() const { return m_interval; }
	float get_start() const { return m_start; }

	// The per-frame step: fires the due timers (not in a modal frame), then deletes the timers
	// queued for deletion.
	static void timers_per_frame();
	// Stops the timer; the next timer step deletes it.
	static void schedule_delete(gui_timer* timer);

	// Deletes the queued timers and forgets the running ones (test fixtures).
	static void reset_for_tests();

private:
	float m_interval;
	float m_start = 0.0f;
};

// Ordered by address.
std::set<gui_timer*>& get_timer_list();
std::set<gui_timer*>& get_delete_work_list();

class gui_scheduled_call;

// Refers to a scheduled call without owning it. Firing runs the call now; cancelling drops it
// unrun. Both do nothing once the call has run or was cancelled.
class gui_scheduled_call_handle
{
public:
	gui_scheduled_call_handle() = default;
	void fire();
	void cancel();
	bool pending() const;

private:
	friend class gui_scheduled_call;
	std::weak_ptr<gui_scheduled_call*> m_call;
};

class gui_scheduled_call : public gui_timer
{
public:
	gui_scheduled_call(std::function<void()> fn, float delay);
	~gui_scheduled_call() override;

	// Runs the function once, then queues the call's deletion.
	void timer_fired() override;

	// Main thread. The delay counts from the frame clock's current real time. An empty function
	// schedules nothing and gives an inert handle.
	static gui_scheduled_call_handle schedule_call(std::function<void()> fn, float delay);

private:
	friend class gui_scheduled_call_handle;
	void cancel();

	std::function<void()> m_fn;
	// Cleared when the call has run or was cancelled; handles watch it.
	std::shared_ptr<gui_scheduled_call*> m_self;
};

// Hands a drain's poll to the GUI timers (UTL_set_main_thread_timer).
void gui_schedule_for_drain(std::function<void()> fn, float delay);
