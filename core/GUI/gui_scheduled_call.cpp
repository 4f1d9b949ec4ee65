#include "core/GUI/gui_scheduled_call.h"

#include <cmath>
#include <vector>

#include "core/ui/gui_hacked_mode.h"
#include "core/thread/UTL_drain.h"
#include "core/ui/ytim.h"

std::set<gui_timer*>& get_timer_list()
{
	static std::set<gui_timer*>* s_list = new std::set<gui_timer*>;
	return *s_list;
}

std::set<gui_timer*>& get_delete_work_list()
{
	static std::set<gui_timer*>* s_list = new std::set<gui_timer*>;
	return *s_list;
}

namespace {

// Each timer comes off the list before it is deleted: its destructor looks there too.
void delete_queued_timers()
{
	std::set<gui_timer*>& dl = get_delete_work_list();
	while (!dl.empty())
	{
		gui_timer* t = *dl.begin();
		dl.erase(dl.begin());
		delete t;
	}
}

}  // namespace

gui_timer::~gui_timer()
{
	get_timer_list().erase(this);
	// Destroyed by someone else while queued: the list must not delete it again.
	get_delete_work_list().erase(this);
}

void gui_timer::timer_start()
{
	if (get_timer_list().insert(this).second)
		m_start = (float)ytim.real_time;
}

void gui_timer::timer_stop() { get_timer_list().erase(this); }

bool gui_timer::is_running() const { return get_timer_list().count(const_cast<gui_timer*>(this)) != 0; }

void gui_timer::schedule_for(float time)
{
	timer_start();
	m_interval = std::max(0.0f, time - m_start);
}

void gui_timer::schedule_delete(gui_timer* timer)
{
	timer->timer_stop();
	get_delete_work_list().insert(timer);
}

void gui_timer::timers_per_frame()
{
	if (!running_gui_in_hacked_mode)
	{
		// Timers started by the firings below wait for the next frame.
		const std::vector<gui_timer*> copy(get_timer_list().begin(), get_timer_list().end());
		for (gui_timer* t : copy)
		{
			if (!get_timer_list().count(t))
				continue;  // stopped or destroyed earlier in this pass
			const double now = ytim.real_time;
			const float due = t->m_start + t->m_interval;
			if (!(now >= (double)due))
				continue;  // also a NaN start or interval
			const float interval = t->m_interval;
			t->timer_fired();
			// A one-shot call is queued for deletion by now but deleted only below; a timer
			// that is in neither set may have been destroyed by its own firing.
			if (get_timer_list().count(t) || get_delete_work_list().count(t))
				t->m_start = t->m_start + interval;
		}
	}
	delete_queued_timers();
}

void gui_timer::reset_for_tests()
{
	delete_queued_timers();
	// Scheduled calls belong to nobody else: delete them; other timers belong to their owners.
	const std::vector<gui_timer*> running(get_timer_list().begin(), get_timer_list().end());
	for (gui_timer* t : running)
		if (dynamic_cast<gui_scheduled_call*>(t))
			delete t;
	get_timer_list().clear();
}

// ---- gui_scheduled_call ----

gui_scheduled_call::gui_scheduled_call(std::function<void()> fn, float delay)
	: gui_timer(delay), m_fn(std::move(fn)), m_self(std::make_shared<gui_scheduled_call*>(this))
{
	timer_start();
}

gui_scheduled_call::~gui_scheduled_call() { *m_self = nullptr; }

void gui_scheduled_call::timer_fired()
{
	if (*m_self == nullptr)
		return;  // already ran
	*m_self = nullptr;
	// Moved out: the function may schedule or cancel anything, this call included.
	std::function<void()> fn = std::move(m_fn);
	m_fn = nullptr;
	timer_stop();
	schedule_delete(this);
	if (fn)
		fn();
}

void gui_scheduled_call::cancel()
{
	*m_self = nullptr;
	m_fn = nullptr;
	schedule_delete(this);
}

gui_scheduled_call_handle gui_scheduled_call::schedule_call(std::function<void()> fn, float delay)
{
	gui_scheduled_call_handle h;
	if (!fn)
		return h;
	auto* call = new gui_scheduled_call(std::move(fn), delay);
	h.m_call = call->m_self;
	return h;
}

void gui_scheduled_call_handle::fire()
{
	if (auto p = m_call.lock(); p && *p)
		(*p)->timer_fired();
}

void gui_scheduled_call_handle::cancel()
{
	if (auto p = m_call.lock(); p && *p)
		(*p)->cancel();
}

bool gui_scheduled_call_handle::pending() const
{
	auto p = m_call.lock();
	return p && *p;
}

// The drains' polls wait on the GUI timers.
void gui_schedule_for_drain(std::function<void()> fn, float delay) { gui_scheduled_call::schedule_call(std::move(fn), delay); }
