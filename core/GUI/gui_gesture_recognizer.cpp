/*
 * Runs gesture recognizers as state machines fed by up to two fingers. The inform_click functions
 * update finger positions, centroid and velocities, then call a subclass hook; the gesture_
 * functions change state through set_state and send what it allows through report and deliver to
 * the widget. A recognizer can depend on the failure of others, and its reports are then held
 * until those fail or one of them runs. The set of active gestures, the arbiter and the list of
 * reporting recognizers are static state shared by all recognizers.
 */
#include "core/GUI/gui_gesture_recognizer.h"

#include <algorithm>

#include "core/GUI/gui_widget.h"

namespace {

// The fourth int of an event: set on every real move (the last of a batch of synthetic ones); a
// move without it only moves the finger's point.
int update_flag(const click_event_info_t& e)
{
	// The members are bound by position, so reordering click_event_info_t would silently change
	// which one is returned.
	const auto& [x, y, finger, flag, time] = e;
	return flag;
}

// The value indexes m_fingers, which has entries for 0 and 1 only, so the inform_click functions
// drop other buttons before touching it.
bool valid_finger(int finger) { return finger == 0 || finger == 1; }

// Walks the active set as it is now; members removed during the walk are skipped.
template <typename F> void for_each_active(F f)
{
	// A callback can erase from the set or destroy a recognizer, which would invalidate a direct
	// walk. The copy is only compared by address until the set confirms that the member is still
	// there.
	const std::vector<gui_gesture_recognizer*> snapshot(gui_gesture_recognizer::s_active_gestures.begin(),
		gui_gesture_recognizer::s_active_gestures.end());
	for (gui_gesture_recognizer* r : snapshot)
		if (gui_gesture_recognizer::s_active_gestures.count(r))
			f(r);
}

// Recognizers telling their widget that they began or were recognized. A failure elsewhere that
// this causes (a waiting recognizer dying) resets the finished gestures; these are kept, so that
// the dispatcher still sees that the event started a gesture.
std::vector<gui_gesture_recognizer*> s_reporting;

// The row for (from, to), or -1 when the change is not allowed.
int transition_row(gesture_state_t from, gesture_state_t to)
{
	struct pick
	{
		gesture_state_t from, to;
		int row;
	};
	// The row numbers index s_allowed_transitions, so both tables must stay in step; possible to
	// began, for example, is row 8, which is reported. No pair leaves failed or cancelled, so a
	// recognizer in those states stays there until reset_internal.
	static constexpr pick picks[] = {
		{gesture_state_ready, gesture_state_tracking, 0},
		{gesture_state_tracking, gesture_state_possible, 1},
		{gesture_state_possible, gesture_state_ended, 2},
		{gesture_state_possible, gesture_state_failed, 3},
		{gesture_state_possible, gesture_state_began, 8},
		{gesture_state_ended, gesture_state_failed, 4},
		{gesture_state_began, gesture_state_changed, 9},
		{gesture_state_began, gesture_state_cancelled, 10},
		{gesture_state_began, gesture_state_ended, 11},
		{gesture_state_changed, gesture_state_changed, 12},
		{gesture_state_changed, gesture_state_cancelled, 13},
		{gesture_state_changed, gesture_state_ended, 14},
	};
	for (const pick& p : picks)
		if (p.from == from && p.to == to)
			return p.row;
	return -1;
}

} // namespace

// ---- recognizer ----

const gui_gesture_recognizer::transition gui_gesture_recognizer::s_allowed_transitions[15] = {
	{gesture_state_ready, gesture_state_tracking, false},
	{gesture_state_tracking, gesture_state_possible, false},
	{gesture_state_possible, gesture_state_ended, true},
	{gesture_state_possible, gesture_state_failed, false},
	{gesture_state_ended, gesture_state_failed, false},
	{gesture_state_ready, gesture_state_tracking, false},
	{gesture_state_tracking, gesture_state_possible, false},
	{gesture_state_possible, gesture_state_failed, false},
	{gesture_state_possible, gesture_state_began, true},
	{gesture_state_began, gesture_state_changed, true},
	{gesture_state_began, gesture_state_cancelled, true},
	{gesture_state_began, gesture_state_ended, true},
	{gesture_state_changed, gesture_state_changed, true},
	{gesture_state_changed, gesture_state_cancelled, true},
	{gesture_state_changed, gesture_state_ended, true},
};

// Holds recognizers from the moment they become possible until they are reset or destroyed. It
// does not own them.
std::set<gui_gesture_recognizer*> gui_gesture_recognizer::s_active_gestures;

void gui_gesture_recognizer::reset_for_tests()
{
	// Only the shared state is cleared; each recognizer keeps its own state and links.
	s_active_gestures.clear();
	s_arbiter = nullptr;
	s_reporting.clear();
}

gui_gesture_recognizer::gui_gesture_recognizer(int id, gesture_type_t type, bool discrete, gui_widget* widget,
	const std::string& name)
	: m_id(id), m_widget(widget), m_type(type), m_discrete(discrete), m_name(name)
{
	if (m_widget)
		m_widget->add_gesture_recognizer(this);
}

gui_gesture_recognizer::~gui_gesture_recognizer()
{
	// Leaving the active set comes first, so a walk over it can no longer reach this
	// half-destroyed object.
	s_active_gestures.erase(this);
	if (s_arbiter)
		s_arbiter->recognizer_is_dying(this);
	if (m_widget)
		m_widget->remove_gesture_recognizer(this);
	// Each dependency is recorded at both ends, so both ends have to be unlinked or the other
	// recognizer would keep a dangling pointer.
	for (const gui_gesture_recognizer* d : m_dependencies)
		d->m_dependents.erase(this);
	// Those waiting on this one would wait forever. Their widgets may be going away with it (a
	// widget embedding both), so nothing is told: the held reports are dropped.
	for (gui_gesture_recognizer* w : m_dependents)
	{
		w->m_dependencies.erase(this);
		w->m_held.clear();
	}
}

void gui_gesture_recognizer::require_recognizer_to_fail(const gui_gesture_recognizer* other)
{
	if (!other || other == this)
		return;
	m_dependencies.insert(other);
	other->m_dependents.insert(this);
}

// Moves to next if the table allows it and returns whether the widget should hear of it. Leaving
// possible for began or ended first needs the consent of the arbiter and the delegate, where
// present. A refusal changes the target to failed, which is row 3 and unreported, so
// gesture_beginning then sends nothing.
bool gui_gesture_recognizer::set_state(gesture_state_t next)
{
	if (m_state == gesture_state_possible && (next == gesture_state_began || next == gesture_state_ended))
	{
		if (s_arbiter && !s_arbiter->gesture_can_begin_in_hierarchy(this))
			next = gesture_state_failed;
		else if (m_delegate && !m_delegate->delegate_says_gesture_can_begin(this))
			next = gesture_state_failed;
		else if (s_arbiter && !s_arbiter->gesture_is_first_or_can_run_simultaneously(this))
			next = gesture_state_failed;
	}
	const int row = transition_row(m_state, next);
	if (row < 0)
		return false;
	m_state = s_allowed_transitions[row].to;
	if (row == 3 || row == 4 || row == 7)
	{
		// The new state is already stored, because waiting recognizers look at it to decide
		// whether they are free. They send their held reports before the reset, since
		// reset_internal throws held reports away.
		gui_gesture_utils::handle_failure(this);
		gui_gesture_utils::reset_resettable_gestures();
	}
	// Taken from the row and not from m_state, which the reset above can have put back to ready.
	return s_allowed_transitions[row].reported;
}

void gui_gesture_recognizer::reset_internal()
{
	// Set directly, because the transition table has no row that leads back to ready.
	m_state = gesture_state_ready;
	m_held.clear();
	s_active_gestures.erase(this);
	reset();
}

bool gui_gesture_recognizer::wants_finger_event(bool down, const click_event_info_t& e)
{
	// A finger going down is accepted from tracking on, while drags and releases need at least
	// possible. The range test relies on the numeric order of the states.
	const gesture_state_t lo = down ? gesture_state_tracking : gesture_state_possible;
	if (m_state < lo || m_state > gesture_state_changed)
		return false;
	return derived_wants_finger_event(down, e);
}

void gui_gesture_recognizer::gesture_becoming_possible()
{
	// Each finger that goes down calls this, but only the first finds the tracking state; a second
	// finger must not restart a gesture under way.
	if (m_state != gesture_state_tracking)
		return;
	set_state(gesture_state_possible);
	s_active_gestures.insert(this);
}

void gui_gesture_recognizer::gesture_beginning(const gesture_internal_metadata_t& m)
{
	if (set_state(gesture_state_began))
		report(gesture_event_began, m);
}

void gui_gesture_recognizer::gesture_changing(const gesture_internal_metadata_t& m)
{
	if (m_state != gesture_state_began && m_state != gesture_state_changed)
		return;
	// The first change goes from began to changed and later ones from changed to changed; both
	// rows are reported.
	if (set_state(gesture_state_changed))
		report(gesture_event_changed, m);
}

void gui_gesture_recognizer::gesture_ending(const gesture_internal_metadata_t& m)
{
	if (set_state(gesture_state_ended))
		report(gesture_event_ended, m);
}

void gui_gesture_recognizer::gesture_recognized(const gesture_internal_metadata_t& m)
{
	// Ends in the same state as gesture_ending, but deliver treats the recognized event as a start
	// and lets it end the recognizers waiting on this one.
	if (set_state(gesture_state_ended))
		report(gesture_event_recognized, m);
}

// A continuous gesture that has begun is cancelled and its widget told directly, not through the
// held reports. One that is still possible, or a discrete one that has ended, fails without a word
// to the widget. In other states nothing happens.
void gui_gesture_recognizer::gesture_failing()
{
	if (!m_discrete && (m_state == gesture_state_began || m_state == gesture_state_changed))
	{
		set_state(gesture_state_cancelled);
		if (m_widget)
			m_widget->on_gesture_cancelled(m_id);
	}
	else if (m_state == gesture_state_possible || (m_discrete && m_state == gesture_state_ended))
		set_state(gesture_state_failed);
}

void gui_gesture_recognizer::report(gesture_event_t event, const gesture_internal_metadata_t& m)
{
	if (failure_dependencies_are_met())
	{
		deliver(event, m);
		return;
	}
	// Reached when some dependency is neither ready nor failed. If it is merely possible, the
	// report waits: its failure leads to fire_queued_events, its start to
	// die_because_of_dependency.
	m_held.emplace_back(event, m);
	// A dependency that already runs has won: waiting for its failure would hold the reports,
	// and keep this recognizer from being reset, for good.
	if (failure_dependencies_are_running())
		die_because_of_dependency();
}

void gui_gesture_recognizer::deliver(gesture_event_t event, const gesture_internal_metadata_t& m)
{
	m_last = m;
	if (event == gesture_event_began || event == gesture_event_recognized)
	{
		s_reporting.push_back(this);
		// Recognizers waiting on this one die before the widget hears of the event, so their
		// cancellations reach their widgets first.
		gui_gesture_utils::handle_running(this);
		s_reporting.pop_back();
	}
	dispatch_gesture_event_to_widget(m_id, event, m);
}

bool gui_gesture_recognizer::failure_dependencies_are_met() const
{
	return std::all_of(m_dependencies.begin(), m_dependencies.end(), [](const gui_gesture_recognizer* d) {
		// Ready counts like failed, since a dependency that is not taking part cannot win. With no
		// dependencies the test is true and reports go out at once.
		return d->m_state == gesture_state_ready || d->m_state == gesture_state_failed;
	});
}

bool gui_gesture_recognizer::failure_dependencies_are_running() const
{
	return std::any_of(m_dependencies.begin(), m_dependencies.end(), [](const gui_gesture_recognizer* d) {
		return d->m_state >= gesture_state_began && d->m_state <= gesture_state_cancelled;
	});
}

void gui_gesture_recognizer::die_because_of_dependency()
{
	// Dropped before failing, so that nothing the failure sets off can still deliver them.
	m_held.clear();
	gesture_failing();
}

void gui_gesture_recognizer::fire_queued_events()
{
	// Taken out first: a delivery may reach this recognizer again.
	const auto held = std::move(m_held);
	// A moved-from container has unspecified contents, so it is emptied explicitly.
	m_held.clear();
	// Delivered in the order of arrival, so the widget sees began before changed and ended.
	for (const auto& [event, metadata] : held)
		deliver(event, metadata);
}

void gui_gesture_recognizer::dispatch_gesture_event_to_widget(int id, gesture_event_t event,
	const gesture_metadata_t& metadata)
{
	if (m_widget)
		m_widget->on_gesture_event(id, event, metadata);
}

// ---- finger tracker ----

void gui_gesture_helper::inform_click_down(const click_event_info_t& e)
{
	if (!valid_finger(e.button))
		return;
	// Done before the finger is recorded, so that finger_down already finds the recognizer
	// possible and may begin the gesture.
	gesture_becoming_possible();
	finger& f = m_fingers[e.button];
	f.down = true;
	f.curr[0] = f.prev[0] = f.init[0] = e.x;
	f.curr[1] = f.prev[1] = f.init[1] = e.y;
	f.curr_time = f.prev_time = f.init_time = e.time;
	// The finger is already counted, so 1 means that it is the only one and the gesture's origin
	// is set here. A second finger keeps the origin but moves the centroid: with fingers at x 10
	// and then 30 it goes from 10 to 20, and both centroid vectors show 10.
	if (get_finger_count() == 1)
	{
		m_tracking = true;
		m_curr_time = m_prev_time = m_init_time = e.time;
		recompute_centroid();
		copy2(m_curr_centroid, m_init_centroid);
		copy2(m_curr_centroid, m_prev_centroid);
	}
	else
	{
		m_prev_time = m_curr_time;
		m_curr_time = e.time;
		copy2(m_curr_centroid, m_prev_centroid);
		recompute_centroid();
	}
	finger_down(e);
}

void gui_gesture_helper::inform_click_drag(const click_event_info_t& e)
{
	if (!valid_finger(e.button))
		return;
	finger& f = m_fingers[e.button];
	const float r = std::clamp(m_blend, 0.0f, 1.0f);
	copy2(f.curr, f.prev);
	f.prev_time = f.curr_time;
	// Blends the event with the old position. With a blend of 0.25, an old x of 100 and an event
	// at 200 the finger moves to 125; a blend of 1 follows the event exactly.
	f.curr[0] = r * e.x + (1.0f - r) * f.curr[0];
	f.curr[1] = r * e.y + (1.0f - r) * f.curr[1];
	// Without the flag, times, centroid, velocities and finger_move all wait for the last move of
	// the batch.
	if (!update_flag(e))
		return;
	m_prev_time = m_curr_time;
	copy2(m_curr_centroid, m_prev_centroid);
	f.curr_time = e.time;
	m_curr_time = e.time;
	recompute_centroid();
	// Two events with the same time would divide by zero, so the velocity is then left as it was.
	if (m_curr_time != m_prev_time)
	{
		const float dt = (float)(m_curr_time - m_prev_time);
		// Half new speed and half old value, which smooths jitter. Starting from 0, a move of 20
		// in 0.1 time units, a speed of 200, gives 100, and a second such move gives 150.
		for (int i = 0; i < 2; ++i)
			m_recent_velocity[i] =
				0.5f * (m_curr_centroid[i] - m_prev_centroid[i]) / dt + 0.5f * m_recent_velocity[i];
	}
	if (m_curr_time != m_init_time)
	{
		// Measures from the gesture's origin instead of the previous update, with the same
		// half-and-half smoothing.
		const float dt = (float)(m_curr_time - m_init_time);
		for (int i = 0; i < 2; ++i)
			m_average_velocity[i] =
				0.5f * (m_curr_centroid[i] - m_init_centroid[i]) / dt + 0.5f * m_average_velocity[i];
	}
	finger_move(e.time);
}

void gui_gesture_helper::inform_click_up(const click_event_info_t& e)
{
	if (!valid_finger(e.button))
		return;
	m_fingers[e.button].down = false;
	// When the last finger lifts, the centroid stays where it was, so finger_up can still read the
	// final position. If one remains, the centroid jumps to it.
	if (get_finger_count() > 0)
	{
		copy2(m_curr_centroid, m_prev_centroid);
		recompute_centroid();
	}
	finger_up(e);
}

void gui_gesture_helper::inform_click_cancel(const click_event_info_t& e)
{
	if (!valid_finger(e.button))
		return;
	m_fingers[e.button].down = false;
	finger_cancel(e);
}

bool gui_gesture_helper::derived_wants_finger_event(bool down, const click_event_info_t& e)
{
	// Later events are wanted only for a finger whose press was seen here, so a drag or release
	// that began elsewhere is ignored.
	return down || (valid_finger(e.button) && m_fingers[e.button].down);
}

void gui_gesture_helper::reset()
{
	m_tracking = false;
	m_fingers[0].down = m_fingers[1].down = false;
	// Velocities are cleared here because a new press does not set them; positions and centroids
	// are overwritten by the next first finger.
	m_average_velocity[0] = m_average_velocity[1] = 0.0f;
	m_recent_velocity[0] = m_recent_velocity[1] = 0.0f;
	gesture_reset();
}

void gui_gesture_helper::recompute_centroid()
{
	float points[4];
	int n = 0;
	for (const finger& f : m_fingers)
		if (f.down)
		{
			points[2 * n] = f.curr[0];
			points[2 * n + 1] = f.curr[1];
			++n;
		}
	gui_gesture_utils::compute_centroid(points, n, m_curr_centroid);
}

void gui_gesture_helper::get_curr_finger_loc(int finger, float* xy) const
{
	// For an invalid finger xy is left untouched, so the caller must have set it beforehand; the
	// timestamp getters return 0 instead.
	if (valid_finger(finger))
		copy2(m_fingers[finger].curr, xy);
}

void gui_gesture_helper::get_prev_finger_loc(int finger, float* xy) const
{
	if (valid_finger(finger))
		copy2(m_fingers[finger].prev, xy);
}

void gui_gesture_helper::get_init_finger_loc(int finger, float* xy) const
{
	if (valid_finger(finger))
		copy2(m_fingers[finger].init, xy);
}

opaque_os_time gui_gesture_helper::get_curr_finger_loc_timestamp(int finger) const
{
	return valid_finger(finger) ? m_fingers[finger].curr_time : 0.0;
}

opaque_os_time gui_gesture_helper::get_prev_finger_loc_timestamp(int finger) const
{
	return valid_finger(finger) ? m_fingers[finger].prev_time : 0.0;
}

opaque_os_time gui_gesture_helper::get_init_finger_loc_timestamp(int finger) const
{
	return valid_finger(finger) ? m_fingers[finger].init_time : 0.0;
}

void gui_gesture_helper::get_abs_centroid_vector(float* xy) const
{
	xy[0] = m_curr_centroid[0] - m_init_centroid[0];
	xy[1] = m_curr_centroid[1] - m_init_centroid[1];
}

void gui_gesture_helper::get_rel_centroid_vector(float* xy) const
{
	xy[0] = m_curr_centroid[0] - m_prev_centroid[0];
	xy[1] = m_curr_centroid[1] - m_prev_centroid[1];
}

void gui_gesture_helper::get_finger_status(bool* down) const
{
	down[0] = m_fingers[0].down;
	down[1] = m_fingers[1].down;
}

int gui_gesture_helper::get_finger_count() const { return (int)m_fingers[0].down + (int)m_fingers[1].down; }

// ---- utilities ----

void gui_gesture_utils::handle_running(gui_gesture_recognizer* r)
{
	for_each_active([r](gui_gesture_recognizer* other) {
		if (other != r && other->is_dead_because_of_dependencies())
			other->die_because_of_dependency();
	});
}

void gui_gesture_utils::handle_failure(gui_gesture_recognizer* r)
{
	for_each_active([r](gui_gesture_recognizer* other) {
		if (other != r && other->is_finally_free_of_dependencies())
			other->fire_queued_events();
	});
}

void gui_gesture_utils::reset_resettable_gestures()
{
	for_each_active([](gui_gesture_recognizer* r) {
		if (r->is_resettable() && std::find(s_reporting.begin(), s_reporting.end(), r) == s_reporting.end())
			r->reset_internal();
	});
}

void gui_gesture_utils::compute_centroid(const float* points, int n, float* out)
{
	// With no points out keeps its old value and the division by zero is avoided.
	if (n < 1)
		return;
	float sx = 0.0f, sy = 0.0f;
	for (int i = 0; i < n; ++i)
	{
		sx += points[2 * i];
		sy += points[2 * i + 1];
	}
	out[0] = sx / (float)n;
	out[1] = sy / (float)n;
}

bool gui_gesture_utils::is_gesture_safe_for_clickable_widget(const gui_widget* widget, const gui_gesture_recognizer* r)
{
	return r && r->get_widget() == widget;
}

bool gui_gesture_utils::is_gesture_safe_for_linear_widget(const gui_widget* widget, bool vertical,
	const gui_gesture_recognizer* r)
{
	if (!r)
		return false;
	// The widget's own gestures pass, as do types numbered above gesture_touch; only the remaining
	// types are judged by direction below.
	if (r->get_widget() == widget || (int)r->get_type() > gesture_touch)
		return true;
	const int flags = r->get_direction_flags();
	switch (r->get_type())
	{
	case gesture_swipe:
		// Bits 1 and 2 rule a swipe out for a horizontal widget, bits 4 and 8 for a vertical one.
		// Flags 5 are thus refused by both, while flags 1 pass for a vertical widget.
		if ((flags & 3) && !vertical)
			return false;
		return !(vertical && (flags & 12));
	case gesture_drag:
		// A drag has one bit for each case: 1 rules out a horizontal widget and 2 a vertical one.
		if ((flags & 1) && !vertical)
			return false;
		return !(vertical && (flags & 2));
	case gesture_rotation:
		return true;
	default:
		return false;
	}
}
