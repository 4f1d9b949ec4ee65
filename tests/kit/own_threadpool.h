#pragma once
// A thread pool of the test's own.
#include <gtest/gtest.h>

#include "core/thread/UTL_threadpool.h"
#include "kit/frame_loop.h"

namespace skv_test {

// A pool of two workers for a test when the process has none; stop() waits for it to go idle
// (failing the test if it does not) and removes it again.
class own_threadpool
{
public:
	void start()
	{
		if (g_threadpool)
			return;
		m_pool = new UTL_threadpool(2, 1, 1);
		g_threadpool = m_pool;
	}
	void stop()
	{
		if (!m_pool)
			return;
		EXPECT_TRUE(frame_loop::wait_pool_idle());
		g_threadpool = nullptr;
		delete m_pool;
		m_pool = nullptr;
	}

private:
	UTL_threadpool* m_pool = nullptr;
};

} // namespace skv_test
