#pragma once
// Waiting for the builds a start-up step queues on a continuation group, by helping the pool.
#include <atomic>

#include "core/thread/UTL_continuation.h"
#include "core/thread/UTL_drain.h"

namespace skv_test {

// Runs add with a fresh group, then helps the pool until every build it queued is done.
template <class F>
void build_on_pool(F add)
{
	UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
	add(group.get());
	std::atomic<bool> built{false};
	group->add_continuation(UTL_make_continuation(ctx_inline, [&built] { built = true; }));
	group.reset();
	UTL_drain_threadpool_until([&built] { return built.load(); });
}

} // namespace skv_test
