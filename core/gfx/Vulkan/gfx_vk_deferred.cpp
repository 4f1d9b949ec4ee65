#include "core/gfx/Vulkan/gfx_vk_deferred.h"

#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_queue.h"
#include "core/gfx/gfx_usage_probe.h"
#include "core/thread/UTL_continuation.h"
#include "core/thread/UTL_threadpool.h"
#include "core/thread/app_threads.h"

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
