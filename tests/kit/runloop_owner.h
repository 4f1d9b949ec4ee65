#pragma once
// The main run loop for one test: started unless one runs already, and at the end, once what it
// holds has run, removed again if this owner started it, so later tests in the same process
// find none.
#include "core/thread/UTL_runloop.h"

namespace skv_test {

class runloop_owner
{
public:
	runloop_owner() = default;
	runloop_owner(const runloop_owner&) = delete;
	runloop_owner& operator=(const runloop_owner&) = delete;
	~runloop_owner() { stop(); }

	void start()
	{
		if (UTL_runloop_is_inited())
			return;
		UTL_runloop_init();
		m_own = true;
	}
	void stop()
	{
		if (!m_own)
			return;
		UTL_runloop_drain();
		UTL_runloop_shutdown();
		m_own = false;
	}

private:
	bool m_own = false;
};

} // namespace skv_test
