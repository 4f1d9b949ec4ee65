/*
 * Signals waiters from the probe's destructor, so whoever drops the last reference, a queue
 * callback or a handle's owner, triggers the continuations.
 */
#include "core/gfx/gfx_usage_probe.h"

#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_queue.h"

gfx_usage_probe::~gfx_usage_probe() { signal(); }

void gfx_usage_probe::probe_queue(gfx_queue* queue)
{
	if (!queue)
		return;
	// Taken before the callback is registered, so its release always has a matching reference.
	retain();
	queue->add_generation_callback(queue->get_next_generation(),
		UTL_make_continuation(ctx_inline, [this] { release(); }));
}

gfx_object_handle<gfx_usage_probe> gfx_usage_probe_factory::make_probe(gfx_logical_device* device,
	const llvm::SmallVector<gfx_queue*, 8>& queues)
{
	// This handle keeps the probe from signalling while queues are still being added, even if
	// earlier ones have finished.
	auto probe = gfx_object_handle<gfx_usage_probe>::adopt(new gfx_usage_probe_actual(device));
	if (queues.empty())
	{
		probe->probe_queue(device->get_root_queue());
		probe->probe_queue(device->get_async_compute_queue());
		probe->probe_queue(device->get_transfer_queue());
	}
	else
		for (gfx_queue* queue : queues)
			probe->probe_queue(queue);
	return probe;
}

bool await_usage_probe::await_suspend(std::coroutine_handle<> h)
{
	m_probe->add_continuation(UTL_continuation(static_cast<resume_base*>(h.address()),
		static_cast<execution_context>(m_execution_tag & 7)));
	// The awaiter must give up its own reference, or the suspended coroutine would keep alive the
	// very probe whose destruction resumes it.
	m_probe.reset();
	return true;
}
