#include "core/gfx/Vulkan/gfx_vk_deferred.h"

#include <algorithm>

#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_queue.h"
#include "core/gfx/gfx_usage_probe.h"
#include "core/thread/UTL_continuation.h"
#include "core/thread/UTL_threadpool.h"
#include "core/thread/app_threads.h"

namespace {

// An empty list means every queue of the device: the root, async-compute and transfer queues,
// and a presentation queue of its own where there is one, since its command buffers read
// images too.
gfx_vk_queue_list probed_queues(gfx_logical_device* device, const gfx_vk_queue_list& queues)
{
	if (!queues.empty() || !device)
		return queues;
	gfx_vk_queue_list all;
	for (gfx_queue* q : device->get_all_queues())
		if (q && std::find(all.begin(), all.end(), q) == all.end())
			all.push_back(q);
	return all;
}

}  // namespace

void GFX_vk_probe_queues(gfx_logical_device* device, const gfx_vk_queue_list& queues, std::function<void()> fn)
{
	if (!device && queues.empty())
	{
		fn();
		return;
	}
	gfx_object_handle<gfx_usage_probe> probe = gfx_usage_probe_factory::make_probe(device, probed_queues(device, queues));
	probe->add_continuation(UTL_make_continuation(ctx_inline, std::move(fn)));
	// The queues hold the probe from here; it fires when the last of them retires its generation
	// (now, when all of them already have).
}

void GFX_perform_after_queue_idle_fn(gfx_logical_device* device, std::function<void()> deleter,
	const gfx_vk_queue_list& queues)
{
	if (THREAD_is_inited() && !THREAD_is_main_thread())
	{
		UTL_run_continuation(ctx_main_runloop, [device, deleter = std::move(deleter), queues]() mutable {
			GFX_perform_after_queue_idle_fn(device, std::move(deleter), queues);
		});
		return;
	}
	const execution_context where = g_threadpool ? ctx_pool_background : ctx_inline;
	if (!device && queues.empty())
	{
		// No device, nothing to wait for.
		UTL_run_continuation(where, std::move(deleter));
		return;
	}
	// An empty list is the factory's: the root, async-compute and transfer queues.
	gfx_object_handle<gfx_usage_probe> probe = gfx_usage_probe_factory::make_probe(device, queues);
	// Before the pool exists (start-up, tests without one) the deleter runs where the queues
	// retired.
	probe->add_continuation(UTL_make_continuation(where, std::move(deleter)));
}
