#include "core/GUI/gui_defer.h"

std::list<gui_defer*>& deferred()
{
	static std::list<gui_defer*>* s_deferred = new std::list<gui_defer*>;
	return *s_deferred;
}

gui_defer::gui_defer() { deferred().push_back(this); }

void gui_defer::do_all_deferred_work()
{
	std::list<gui_defer*>& q = deferred();
	while (!q.empty())
	{
		// Off the queue before the work runs, so that the work may queue more.
		gui_defer* item = q.front();
		q.pop_front();
		item->do_deferred_work();
		delete item;
	}
}

void gui_defer::reset_for_tests()
{
	std::list<gui_defer*>& q = deferred();
	while (!q.empty())
	{
		gui_defer* item = q.front();
		q.pop_front();
		delete item;
	}
}
