/*
 * Keeps named float and int values in one linked list per type, newest first, and lets callers
 * look them up, change, reset and dump them. A constructor fills in the value, setter and filters,
 * then init() publishes the stat at the head of its list; the destructor unlinks it. A change
 * through set_float() or set_int() runs the stat's setter, and the default setters filter the
 * value, compare it with the stored one and mark the stat modified only on a difference. One spin
 * lock guards the lists and the subscribers. The timers bypass this path and add seconds straight
 * to m_value.
 */
#include "core/types/UTL_stat.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <sstream>
#include <vector>

#include "core/types/UTL_thread.h"
#include "core/types/log.h"
#include "core/types/ytim_state.h"

namespace {
// Constant-initialised, so stats may register from any static initialiser.
UTL_stat* s_all_stats[UTL_stat_type_count] = {};
// Not recursive: code holding it must not call first(), find(), subscribe() or construct a stat,
// or it spins forever.
std::atomic<int32_t> s_registry_lock{0};

std::vector<UTL_stat_subscriber*>& subscribers()
{
	// Created on first use and never deleted, so subscribers can register during static
	// initialisation and still leave during static destruction.
	static auto* list = new std::vector<UTL_stat_subscriber*>();
	return *list;
}

void same_as_set_float(UTL_stat* s, float v) { UTL_stat::SetFloat(s, v); }
void same_as_set_int(UTL_stat* s, int v) { UTL_stat::SetInt(s, v); }

// Types outside 0 to 5 share list 0, while m_type keeps the number as given. Every access to a
// list by type must use the same mapping, or the destructor would search the wrong list.
UTL_stat_type list_index(UTL_stat_type type)
{
	return type >= 0 && type < UTL_stat_type_count ? type : 0;
}
} // namespace

// Constant-initialised pointers, so a stat built by another file's static initialiser already
// finds a setter here.
UTL_stat::float_setter UTL_stat_float_plugin_write_protected = &same_as_set_float;
UTL_stat::int_setter UTL_stat_int_plugin_write_protect = &same_as_set_int;

thread_local bool UTL_stat::s_set_from_prefs = false;
bool UTL_stat::s_any_is_user_modified = false;
UTL_remote_cmd* UTL_remote_cmd::cmd_list = nullptr;

void UTL_stat::init(void* value, bool is_int, const char* name, UTL_stat_type type)
{
	// The name is kept as a pointer, so the string must outlive the stat.
	m_type = type;
	m_name = name;
	// Alignment of int and float leaves bit 0 of the address free to carry the type.
	m_value_ref = reinterpret_cast<uintptr_t>(value) | (is_int ? 1 : 0);
	UTL_spin_locker g(s_registry_lock);
	UTL_stat*& head = s_all_stats[list_index(type)];
	m_link = reinterpret_cast<uintptr_t>(head);
	head = this;
}

UTL_stat::UTL_stat(const char* name, UTL_stat_type type, float def, float_setter setter)
{
	m_value = def;
	m_setter.f = setter ? setter : &SetFloat;
	init(&m_value, false, name, type);
}

UTL_stat::UTL_stat(const char* name, UTL_stat_type type, float def, float_filter filter, float_setter setter)
{
	// The value, setter and filters must be in place before init(), which makes the stat reachable
	// from other threads.
	m_value = def;
	m_setter.f = setter ? setter : &SetFloat;
	m_filters = new filter_block{std::move(filter), nullptr};
	init(&m_value, false, name, type);
}

UTL_stat::UTL_stat(float* value, const char* name, UTL_stat_type type, float_setter setter)
{
	m_value = 0.0f;
	m_setter.f = setter ? setter : &SetFloat;
	init(value, false, name, type);
}

UTL_stat::UTL_stat(float* value, const char* name, UTL_stat_type type, float_filter filter, float_setter setter)
{
	m_value = 0.0f;
	m_setter.f = setter ? setter : &SetFloat;
	m_filters = new filter_block{std::move(filter), nullptr};
	init(value, false, name, type);
}

UTL_stat::UTL_stat(int* value, const char* name, UTL_stat_type type, int_setter setter)
{
	m_int_value = 0;
	m_setter.i = setter ? setter : &SetInt;
	init(value, true, name, type);
}

UTL_stat::UTL_stat(int* value, const char* name, UTL_stat_type type, int_filter filter, int_setter setter)
{
	m_int_value = 0;
	m_setter.i = setter ? setter : &SetInt;
	m_filters = new filter_block{nullptr, std::move(filter)};
	init(value, true, name, type);
}

UTL_stat::~UTL_stat()
{
	{
		UTL_spin_locker g(s_registry_lock);
		UTL_stat*& head = s_all_stats[list_index(m_type)];
		if (head == this)
			head = next();
		else
			for (UTL_stat* p = head; p; p = p->next())
				if (p->next() == this)
				{
					// The predecessor keeps its own flag bits.
					p->m_link = reinterpret_cast<uintptr_t>(next()) | (p->m_link & k_flag_mask);
					break;
				}
	}
	delete m_filters;
}

void UTL_stat::set_plugin(bool owned_by_plugin)
{
	m_link = owned_by_plugin ? (m_link | k_plugin) : (m_link & ~k_plugin);
}

void UTL_stat::set_modified_bit()
{
	if (!s_set_from_prefs)
		m_link |= k_modified;
}

void UTL_stat::mark_as_changed() { set_modified_bit(); }

void UTL_stat::set_float(float v)
{
	if (!is_int())
		m_setter.f(this, v);
}

void UTL_stat::set_int(int v)
{
	if (is_int())
		m_setter.i(this, v);
}

void UTL_stat::SetFloat(UTL_stat* stat, float value)
{
	if (stat->is_int())
		return;
	// NaN acts as a command: it clears the modified and plug-in flags and leaves the value alone,
	// without running the filter.
	if (std::isnan(value))
	{
		stat->m_link &= ~k_flag_mask;
		return;
	}
	// Filtering comes before the comparison. With a filter that caps at 1 and a stored 1, setting
	// 5 changes nothing and leaves the stat unmarked.
	if (stat->m_filters && stat->m_filters->f)
		value = stat->m_filters->f(value);
	float* v = stat->float_ptr();
	if (*v != value || std::isnan(*v))
	{
		stat->set_modified_bit();
		*v = value;
	}
}

void UTL_stat::SetInt(UTL_stat* stat, int value)
{
	if (!stat->is_int())
		return;
	if (stat->m_filters && stat->m_filters->i)
		value = stat->m_filters->i(value);
	int* v = stat->int_ptr();
	if (*v != value)
	{
		stat->set_modified_bit();
		*v = value;
	}
}

float UTL_stat::GetFloat(const UTL_stat* stat) { return stat->is_int() ? 0.0f : *stat->float_ptr(); }
int UTL_stat::GetInt(const UTL_stat* stat) { return stat->is_int() ? *stat->int_ptr() : 0; }

float UTL_stat::GetFloatScaled(const UTL_stat* stat)
{
	return stat->is_int() ? 0.0f : *stat->float_ptr() / ytim_clock().prd_smoothed;
}

int UTL_stat::GetIntScaled(const UTL_stat* stat)
{
	// The cast drops the fraction: 5 per frame over 0.03 s is 166.67, returned as 166.
	return stat->is_int() ? (int)((float)*stat->int_ptr() / ytim_clock().prd_smoothed) : 0;
}

UTL_stat* UTL_stat::first(UTL_stat_type type)
{
	UTL_spin_locker g(s_registry_lock);
	return s_all_stats[list_index(type)];
}

UTL_stat* UTL_stat::find(const char* name)
{
	UTL_spin_locker g(s_registry_lock);
	// With duplicate names the lowest-numbered list wins, and within a list the newest stat.
	for (UTL_stat* head : s_all_stats)
		for (UTL_stat* s = head; s; s = s->next())
			if (strcmp(s->m_name, name) == 0)
				return s;
	return nullptr;
}

void UTL_stat::subscribe(UTL_stat_subscriber* subscriber)
{
	UTL_spin_locker g(s_registry_lock);
	subscribers().push_back(subscriber);
}

void UTL_stat::unsubscribe(UTL_stat_subscriber* subscriber)
{
	UTL_spin_locker g(s_registry_lock);
	auto& list = subscribers();
	// Removes one entry per call, so a subscriber added twice needs two calls; an unknown one is
	// ignored.
	for (auto it = list.begin(); it != list.end(); ++it)
		if (*it == subscriber)
		{
			list.erase(it);
			break;
		}
}

void UTL_stat::reset_stats(UTL_stat_type type)
{
	// The callbacks run on a copy with the lock released, so they may call functions that take it,
	// and they still see the values from before the reset.
	std::vector<UTL_stat_subscriber*> told;
	{
		UTL_spin_locker g(s_registry_lock);
		told = subscribers();
	}
	for (UTL_stat_subscriber* s : told)
		s->on_stats_reset(type);
	UTL_spin_locker g(s_registry_lock);
	// Zero bits are also 0.0f, so one store serves both union members. Variables bound from
	// outside keep their values.
	for (UTL_stat* s = s_all_stats[list_index(type)]; s; s = s->next())
		s->m_int_value = 0;
}

void UTL_stat::dump_modified()
{
	static const char* const k_header = "========= MODIFIED ART CONTROLS =========\n";
	std::ostringstream text;
	bool any = false;
	{
		UTL_spin_locker g(s_registry_lock);
		for (UTL_stat* s = s_all_stats[UTL_stat_tunable]; s; s = s->next())
		{
			if (!s->is_modified())
				continue;
			// The header waits for the first modified stat, so an unmodified set logs nothing; the
			// same line closes the dump.
			if (!any)
				text << k_header;
			any = true;
			text << " " << (s->is_plugin() ? "PLG" : "SIM") << ": " << s->m_name << ": ";
			if (s->is_int())
				text << *s->int_ptr();
			else
				text << *s->float_ptr();
			text << "\n";
		}
	}
	if (!any)
		return;
	text << k_header;
	xer_locked() << text.str();
}

bool UTL_stat::has_user_modified_controls() { return s_any_is_user_modified; }

int64_t UTL_stat_clock_usec()
{
	timespec ts;
	if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
		return 0;
	return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

void UTL_cpu_timer_stat::start() { m_start_usec = UTL_stat_clock_usec(); }

void UTL_cpu_timer_stat::stop()
{
	// start() must come first, since a start of 0 would count the clock's whole reading. Starting
	// at 1000000 and stopping at 1250000 adds 0.25, and the end becomes the next start.
	int64_t now = UTL_stat_clock_usec();
	int32_t delta = (int32_t)(now - m_start_usec);
	m_start_usec = now;
	m_value += (float)(delta / 1000000.0);
}

void UTL_avg_cpu_timer_stat::start() { m_start_usec = UTL_stat_clock_usec(); }

void UTL_avg_cpu_timer_stat::stop()
{
	int64_t now = UTL_stat_clock_usec();
	int32_t delta = (int32_t)(now - m_start_usec);
	m_start_usec = now;
	m_last_interval = (float)(delta / 1000000.0);
	m_value += m_last_interval;
}

// next takes the old head before cmd_list moves to this command. Nothing unlinks it, so it must
// outlive any walk of the list.
UTL_remote_cmd::UTL_remote_cmd(const char* name, std::function<void()> action)
	: next(cmd_list), action(std::move(action)), name(name)
{
	cmd_list = this;
}
