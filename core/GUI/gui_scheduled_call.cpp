#include "core/GUI/gui_scheduled_call.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "core/thread/UTL_drain.h"
#include "core/ui/ytim.h"

namespace {

struct scheduled
{
	double due;
	unsigned long order;
	std::function<void()> fn;
};

std::mutex s_lock;
std::vector<scheduled> s_calls;
unsigned long s_next_order = 0;

}  // namespace

void gui_scheduled_call::schedule_call(std::function<void()> fn, float delay)
{
	std::lock_guard<std::mutex> guard(s_lock);
	s_calls.push_back(scheduled{ytim.real_time + (double)delay, s_next_order++, std::move(fn)});
}

namespace {
// The drains' polls wait on this list.
const bool s_is_the_timer = (UTL_set_main_thread_timer(&gui_scheduled_call::schedule_call), true);
}  // namespace

int gui_scheduled_call::fire_due_calls()
{
	const double now = ytim.real_time;
	std::vector<scheduled> due;
	{
		std::lock_guard<std::mutex> guard(s_lock);
		auto split = std::stable_partition(s_calls.begin(), s_calls.end(),
			[now](const scheduled& s) { return s.due > now; });
		std::move(split, s_calls.end(), std::back_inserter(due));
		s_calls.erase(split, s_calls.end());
	}
	std::sort(due.begin(), due.end(), [](const scheduled& a, const scheduled& b) {
		return a.due != b.due ? a.due < b.due : a.order < b.order;
	});
	for (scheduled& s : due)
	{
		std::function<void()> fn = std::move(s.fn);
		fn();
	}  // each call is deleted once it has fired
	return (int)due.size();
}

int gui_scheduled_call::pending_count()
{
	std::lock_guard<std::mutex> guard(s_lock);
	return (int)s_calls.size();
}

void gui_scheduled_call::clear_all()
{
	std::vector<scheduled> dropped;
	{
		std::lock_guard<std::mutex> guard(s_lock);
		dropped.swap(s_calls);
	}
}
