#pragma once
// Deferred destruction of Vulkan handles: a deleter holding copies of the handles runs on a
// pool worker once the listed queues have finished everything submitted before the request.
#include <functional>
#include <utility>

#include <llvm/ADT/SmallVector.h>

class gfx_logical_device;
class gfx_queue;

typedef llvm::SmallVector<gfx_queue*, 8> gfx_vk_queue_list;

// An empty list stands for the device's root, async-compute and transfer queues. On the main
// thread (or before threads exist) the queues are probed at once; other threads hand the request
// to the main run loop first, so the probe always sees the main thread's submissions in order.
void GFX_perform_after_queue_idle_fn(gfx_logical_device* device, std::function<void()> deleter,
	const gfx_vk_queue_list& queues);

template <class D>
void GFX_perform_after_queue_idle(gfx_logical_device* device, D&& deleter, const gfx_vk_queue_list& queues = {})
{
	GFX_perform_after_queue_idle_fn(device, std::function<void()>(std::forward<D>(deleter)), queues);
}
