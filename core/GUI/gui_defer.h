#pragma once
// Work that must wait until the frame that asked for it is over: detaching a widget still on the
// call stack, a menu command after its menu closed. Constructing an item queues it; the end of
// each GUI frame (while garbage collection is enabled) and the synchronous alert loop run the
// queue in order of construction and delete each item after its work.
#include <list>

class gui_defer
{
public:
	// Items live on the heap and are deleted by the pass that runs them.
	gui_defer();
	virtual ~gui_defer() = default;
	gui_defer(const gui_defer&) = delete;
	gui_defer& operator=(const gui_defer&) = delete;

	virtual void do_deferred_work() = 0;

	// Until the queue is empty; items queued by running work join the tail and run in this pass.
	static void do_all_deferred_work();
	// Drops every queued item unrun (test fixtures).
	static void reset_for_tests();
};

// The queue, created empty on first use.
std::list<gui_defer*>& deferred();
