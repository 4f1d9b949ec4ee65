#include "core/thread/UTL_continuation.h"

#include "core/thread/UTL_runloop.h"
#include "core/thread/UTL_threadpool.h"
#include "core/types/assert.h"

namespace {

void resume_no_op(resume_base*) {}

constexpr const char* k_source = "core/thread/UTL_continuation";

}  // namespace

// Constant-initialised, so it is usable before any start-up code runs.
alignas(8) resume_base s_resume_base_no_op = {&resume_no_op};

void dispatch_resume_base_with_context(resume_base* target, execution_context ctx)
{
	if (ctx > ctx_main_runloop)
		return;
	if (!target)
		__yq_assert_handler("target != nullptr", k_source, 40, "Dispatch of an empty continuation");
	switch (ctx)
	{
	case ctx_inline:
		target->m_resume(target);
		return;
	case ctx_main_runloop:
		UTL_runloop_queue(target);
		return;
	default:
		if (!g_threadpool)
		{
			// After the threads were shut down, late work is dropped as the queued work was.
			if (UTL_runloop_is_closed())
				return;
			__yq_assert_handler("g_threadpool != nullptr", k_source, 52, "Pool work posted before the pool exists");
		}
		g_threadpool->queue_task_ll(target, UTL_threadpool::priority(int(ctx) - 1));
		return;
	}
}

void dispatch_resume_base_with_context(resume_target target)
{
	dispatch_resume_base_with_context(target.ptr(), target.tag());
}

UTL_continuation::UTL_continuation(UTL_continuation_group* group)
{
	if (group)
	{
		group->add_ref();
		m_target = resume_target(static_cast<resume_base*>(group), ctx_inline);
	}
}

UTL_continuation::UTL_continuation(const UTL_counted_handle<UTL_continuation_group>& group)
	: UTL_continuation(group.get())
{
}

void UTL_continuation::call()
{
	const resume_target t = m_target;
	m_target.word = 0;
	if (!t.ptr())
		__yq_assert_handler("!empty()", k_source, 75, "Call of an empty continuation");
	dispatch_resume_base_with_context(t);
}

void UTL_continuable::lock()
{
	// Held for an append or a swap only, so no back-off.
	while (m_spin.exchange(1, std::memory_order_acquire) != 0)
	{
	}
}

// Waiting continuations are forgotten without running (their targets are not freed); the vector
// frees its storage.
UTL_continuable::~UTL_continuable() = default;

void UTL_continuable::add_continuation(UTL_continuation&& c)
{
	if (c.empty())
		__yq_assert_handler("!c.empty()", k_source, 100, "An empty continuation cannot wait for an event");
	lock();
	if (m_done_flag.load(std::memory_order_relaxed))
	{
		unlock();
		const resume_target t = c.take();
		c = UTL_continuation();  // the caller's word becomes 0, context bits too
		dispatch_resume_base_with_context(t);
		return;
	}
	m_continuations.emplace_back(std::move(c));
	unlock();
}

void UTL_continuable::signal()
{
	lock();
	if (m_done_flag.load(std::memory_order_relaxed))
		__yq_assert_handler("m_done_flag == false", k_source, 120);
	std::vector<UTL_continuation> taken;
	taken.swap(m_continuations);
	m_done_flag.store(1, std::memory_order_release);
	unlock();
	for (UTL_continuation& c : taken)
		dispatch_resume_base_with_context(c.take());
}

void UTL_continuable::unsignal()
{
	lock();
	m_done_flag.store(0, std::memory_order_release);
	unlock();
}

UTL_continuation_group::~UTL_continuation_group()
{
	signal();
}

void UTL_continuation_group::resume(resume_base* r)
{
	static_cast<UTL_continuation_group*>(r)->release_ref();
}
