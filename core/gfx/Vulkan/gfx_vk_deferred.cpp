#include "core/gfx/Vulkan/gfx_vk_deferred.h"

#include <atomic>
#include <memory>

#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_queue.h"
#include "core/thread/UTL_continuation.h"
#include "core/thread/UTL_threadpool.h"
#include "core/ui/app_threads.h"

namespace {

struct queue_probe
{
	std::atomic<int> outstanding{1};
	std::function<void()> fn;

	void arrive(const std::shared_ptr<queue_probe>& self)
	{
		if (self->outstanding.fetch_sub(1) == 1)
			self->fn();
	}
};

gfx_vk_queue_list probed_queues(gfx_logical_device* device, const gfx_vk_queue_list& queues)
{
	if (!queues.empty())
		return queues;
	gfx_vk_queue_list all;
	if (!device)
		return all;
	for (gfx_queue* q : device->get_all_queues())
	{
		bool seen = false;
		for (gfx_queue* o : all)
			seen = seen || o == q;
		if (q && !seen)
			all.push_back(q);
	}
	return all;
}

}  // namespace

void GFX_vk_probe_queues(gfx_logical_device* device, const gfx_vk_queue_list& queues, std::function<void()> fn)
{
	auto probe = std::make_shared<queue_probe>();
	probe->fn = std::move(fn);
	for (gfx_queue* q : probed_queues(device, queues))
	{
		probe->outstanding.fetch_add(1);
		q->add_generation_callback(q->get_next_generation(),
			UTL_make_continuation(ctx_inline, [probe] { probe->arrive(probe); }));
	}
	probe->arrive(probe);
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
	GFX_vk_probe_queues(device, queues, [deleter = std::move(deleter)]() mutable {
		// Before the pool exists (start-up, tests without one) the deleter runs where the
		// queues retired.
		if (g_threadpool)
			UTL_run_continuation(ctx_pool_background, std::move(deleter));
		else
			deleter();
	});
}
