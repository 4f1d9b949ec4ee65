#pragma once
// What every gesture recognizer shares: the gesture kinds, states and events, the table of allowed
// state changes, the report record, the recognizer base with its failure dependencies and held
// reports, the global set of running recognizers, and the two-finger tracker the concrete
// recognizers derive from. A recognizer is attached to one widget (which does not own it); the
// event dispatcher feeds it finger events and arbitrates between recognizers and plain clicks.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/GUI/gui_event_dispatcher.h"
#include "core/GUI/gui_types.h"

class gui_widget;

// Seconds on the frame clock, as event times carry them.
using opaque_os_time = double;

enum gesture_type_t : int
{
	gesture_swipe = 0,
	gesture_drag = 1,
	gesture_pinch = 2,
	gesture_rotation = 3,
	gesture_tap = 4,
	gesture_long_press = 5,
	gesture_touch = 6,
};

// What a widget is told; a cancellation comes through on_gesture_cancelled instead.
enum gesture_event_t : int
{
	gesture_event_began = 0,
	gesture_event_changed = 1,
	gesture_event_ended = 2,
	gesture_event_recognized = 3,
};

enum gesture_state_t : int
{
	gesture_state_ready = 0,
	gesture_state_tracking = 1, // armed by a press on the widget
	gesture_state_possible = 2, // took a finger; in the active set
	gesture_state_began = 3,
	gesture_state_changed = 4,
	gesture_state_ended = 5, // a discrete gesture: recognized
	gesture_state_cancelled = 6,
	gesture_state_failed = 7,
};

// One record for every kind; each recognizer fills its own fields and leaves the rest zero.
struct gesture_metadata_t
{
	float location[2] = {};
	float swipe_start[2] = {};
	float swipe_speed = 0.0f;
	float drag_delta[2] = {};
	float drag_translation[2] = {};
	float drag_velocity[2] = {};
	float drag_average_velocity[2] = {};
	float drag_start[2] = {};
	int drag_axis = 0; // 1 horizontal, 2 vertical
	float rotation_delta = 0.0f;
	float rotation_total = 0.0f;
	float rotation_velocity = 0.0f;
	float rotation_average_velocity = 0.0f;
	float rotation_center[2] = {};
	float pinch_step = 0.0f;
	float pinch_total = 0.0f;
	float pinch_velocity = 0.0f;
	float pinch_average_velocity = 0.0f;
	float pinch_center[2] = {};
	int finger_count = 0;
};

// The recognizers' form of a report: the widget's part and when it was made.
struct gesture_internal_metadata_t : gesture_metadata_t
{
	opaque_os_time time = 0.0;
};

class gui_gesture_recognizer;

// A widget's say over its recognizers. Only the first is asked by the recognizer; the dispatcher
// asks the other two.
class gui_gesture_delegate
{
public:
	virtual ~gui_gesture_delegate() = default;
	virtual bool delegate_says_gesture_can_begin(gui_gesture_recognizer*) { return true; }
	virtual bool delegate_says_gesture_should_receive_finger(gui_gesture_recognizer*, const click_event_info_t&)
	{
		return true;
	}
	virtual bool delegate_says_gesture_can_run_simultaneously(gui_gesture_recognizer*, gui_gesture_recognizer*)
	{
		return false;
	}
};

// The event dispatcher's side of a start: it installs itself in gui_gesture_recognizer::s_arbiter.
// Without one every start is allowed (no press is being routed).
class gui_gesture_arbiter
{
public:
	virtual ~gui_gesture_arbiter() = default;
	virtual bool gesture_can_begin_in_hierarchy(gui_gesture_recognizer*) { return true; }
	virtual bool gesture_is_first_or_can_run_simultaneously(gui_gesture_recognizer*) { return true; }
	// The recognizer is being destroyed: forget every pointer to it.
	virtual void recognizer_is_dying(gui_gesture_recognizer*) {}
};

class gui_gesture_recognizer
{
public:
	struct transition
	{
		gesture_state_t from, to;
		bool reported; // the change is told to the widget
	};
	// Rows 0-4 serve discrete gestures, 5-14 continuous ones; set_state picks them by number.
	static const transition s_allowed_transitions[15];

	// Appends itself to the widget's recognizers.
	gui_gesture_recognizer(int id, gesture_type_t type, bool discrete, gui_widget* widget, const std::string& name);
	gui_gesture_recognizer(const gui_gesture_recognizer&) = delete;
	gui_gesture_recognizer& operator=(const gui_gesture_recognizer&) = delete;
	virtual ~gui_gesture_recognizer();

	virtual void inform_click_down(const click_event_info_t&) = 0;
	virtual void inform_click_drag(const click_event_info_t&) = 0;
	virtual void inform_click_up(const click_event_info_t&) = 0;
	virtual void inform_click_cancel(const click_event_info_t&) = 0;
	virtual bool derived_wants_finger_event(bool down, const click_event_info_t&) = 0;
	virtual void reset() = 0;
	// This recognizer reports only once other has failed (or never started).
	virtual void require_recognizer_to_fail(const gui_gesture_recognizer* other);

	// ---- reporting, by the concrete recognizers ----
	void gesture_beginning(const gesture_internal_metadata_t&);
	void gesture_changing(const gesture_internal_metadata_t&);
	void gesture_ending(const gesture_internal_metadata_t&);
	void gesture_recognized(const gesture_internal_metadata_t&);
	void gesture_failing();

	// ---- state ----
	// Whether the change is reported; a change the table does not allow leaves the state.
	bool set_state(gesture_state_t next);
	bool is_active() const { return m_state >= gesture_state_began && m_state <= gesture_state_ended; }
	bool is_failed() const { return m_state == gesture_state_failed; }
	bool is_resettable() const { return m_state >= gesture_state_ended && m_held.empty(); }
	// Back to ready: held reports cleared, out of the active set, then reset().
	void reset_internal();
	bool wants_finger_event(bool down, const click_event_info_t&);
	// Armed to possible, joining the active set.
	void gesture_becoming_possible();

	// ---- failure dependencies ----
	bool failure_dependencies_are_met() const;
	bool failure_dependencies_are_running() const;
	bool is_finally_free_of_dependencies() const { return !m_held.empty() && failure_dependencies_are_met(); }
	bool is_dead_because_of_dependencies() const { return !m_held.empty() && failure_dependencies_are_running(); }
	void die_because_of_dependency();
	// Delivers the held reports in order and empties the queue.
	void fire_queued_events();
	void dispatch_gesture_event_to_widget(int id, gesture_event_t event, const gesture_metadata_t& metadata);

	// ---- accessors ----
	int get_id() const { return m_id; }
	gui_widget* get_widget() const { return m_widget; }
	gesture_type_t get_type() const { return m_type; }
	gesture_state_t get_state() const { return m_state; }
	bool is_discrete() const { return m_discrete; }
	const std::string& get_name() const { return m_name; }
	// Swipes: bits 1 and 2 one axis, 4 and 8 the other; drags: bits 1 and 2. Set by the kinds
	// that have directions.
	int get_direction_flags() const { return m_direction_flags; }
	bool has_held_reports() const { return !m_held.empty(); }
	const gesture_internal_metadata_t& get_last_metadata() const { return m_last; }
	gui_gesture_delegate* get_delegate() const { return m_delegate; }
	void set_delegate(gui_gesture_delegate* delegate) { m_delegate = delegate; }

	// Recognizers that became possible and were not reset since.
	static std::set<gui_gesture_recognizer*> s_active_gestures;
	static gui_gesture_arbiter* s_arbiter;
	// Forgets the active set and the arbiter; no recognizer is touched.
	static void reset_for_tests();

protected:
	int m_direction_flags = 0;

private:
	// Holds the report while a dependency may still start, else tells the widget.
	void report(gesture_event_t event, const gesture_internal_metadata_t& metadata);
	void deliver(gesture_event_t event, const gesture_internal_metadata_t& metadata);

	int m_id;
	gui_widget* m_widget;
	gesture_type_t m_type;
	gesture_state_t m_state = gesture_state_ready;
	bool m_discrete;
	std::set<const gui_gesture_recognizer*> m_dependencies;
	// Those that named this one in require_recognizer_to_fail, so that neither outlives the link.
	mutable std::set<gui_gesture_recognizer*> m_dependents;
	std::string m_name;
	std::vector<std::pair<gesture_event_t, gesture_internal_metadata_t>> m_held;
	gesture_internal_metadata_t m_last;
	gui_gesture_delegate* m_delegate = nullptr;
};

// Tracks up to two fingers (or mouse buttons) and their centroid for the concrete recognizers.
class gui_gesture_helper : public gui_gesture_recognizer
{
public:
	using gui_gesture_recognizer::gui_gesture_recognizer;

	void inform_click_down(const click_event_info_t&) override;
	void inform_click_drag(const click_event_info_t&) override;
	void inform_click_up(const click_event_info_t&) override;
	void inform_click_cancel(const click_event_info_t&) override;
	// Every press; moves and releases of a finger that is down.
	bool derived_wants_finger_event(bool down, const click_event_info_t&) override;
	void reset() override;

	virtual void finger_down(const click_event_info_t&) {}
	virtual void finger_move(const opaque_os_time&) {}
	virtual void finger_up(const click_event_info_t&) {}
	virtual void finger_cancel(const click_event_info_t&) {}
	virtual void gesture_reset() {}

	// Share of each move the tracked point follows, 0 to 1 (1: the finger itself).
	void set_blend_ratio(float r) { m_blend = r; }

	// Points are x, y pairs; fingers 0 and 1.
	void get_curr_finger_loc(int finger, float* xy) const;
	void get_prev_finger_loc(int finger, float* xy) const;
	void get_init_finger_loc(int finger, float* xy) const;
	opaque_os_time get_curr_finger_loc_timestamp(int finger) const;
	opaque_os_time get_prev_finger_loc_timestamp(int finger) const;
	opaque_os_time get_init_finger_loc_timestamp(int finger) const;
	opaque_os_time get_curr_timestamp() const { return m_curr_time; }
	opaque_os_time get_prev_timestamp() const { return m_prev_time; }
	opaque_os_time get_init_timestamp() const { return m_init_time; }
	void get_curr_centroid(float* xy) const { copy2(m_curr_centroid, xy); }
	void get_prev_centroid(float* xy) const { copy2(m_prev_centroid, xy); }
	void get_init_centroid(float* xy) const { copy2(m_init_centroid, xy); }
	// Current minus initial, and current minus previous centroid.
	void get_abs_centroid_vector(float* xy) const;
	void get_rel_centroid_vector(float* xy) const;
	// Smoothed velocities, units per second: since the start, and recent.
	void get_abs_centroid_velocity(float* xy) const { copy2(m_average_velocity, xy); }
	void get_rel_centroid_velocity(float* xy) const { copy2(m_recent_velocity, xy); }
	void get_finger_status(bool* down) const;
	int get_finger_count() const;
	bool is_tracking() const { return m_tracking; }

protected:
	// The initial and previous centroids become the current one: what follows is measured from
	// here (a drag measures from where it began, not from the press).
	void restart_centroids_here()
	{
		copy2(m_curr_centroid, m_init_centroid);
		copy2(m_curr_centroid, m_prev_centroid);
	}

private:
	struct finger
	{
		bool down = false;
		float curr[2] = {}, prev[2] = {}, init[2] = {};
		opaque_os_time curr_time = 0.0, prev_time = 0.0, init_time = 0.0;
	};
	static void copy2(const float* from, float* to)
	{
		to[0] = from[0];
		to[1] = from[1];
	}
	// Mean of the fingers that are down; unchanged with none.
	void recompute_centroid();

	finger m_fingers[2];
	bool m_tracking = false;
	opaque_os_time m_curr_time = 0.0, m_prev_time = 0.0, m_init_time = 0.0;
	float m_curr_centroid[2] = {}, m_prev_centroid[2] = {}, m_init_centroid[2] = {};
	float m_average_velocity[2] = {}, m_recent_velocity[2] = {};
	float m_blend = 1.0f;
};

class gui_gesture_utils
{
public:
	// r began or was recognized: recognizers waiting on a dependency that now runs fail.
	static void handle_running(gui_gesture_recognizer* r);
	// r failed: recognizers whose dependencies are all out of the way get their held reports.
	static void handle_failure(gui_gesture_recognizer* r);
	static void reset_resettable_gestures();
	// Mean of n points given as x, y pairs; out unchanged when n < 1.
	static void compute_centroid(const float* points, int n, float* out);
	static bool is_gesture_safe_for_any_widget() { return true; }
	static bool is_gesture_safe_for_clickable_widget(const gui_widget* widget, const gui_gesture_recognizer* r);
	// A widget dragged along one axis (vertical or not) lets through the gestures across it.
	static bool is_gesture_safe_for_linear_widget(const gui_widget* widget, bool vertical,
		const gui_gesture_recognizer* r);
};
