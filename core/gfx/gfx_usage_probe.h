#pragma once
// Tells, without blocking, when the GPU has finished everything submitted so far on a set of
// queues. The reference count does the counting: the creator holds one reference and every
// probed queue one more until it completes the generation that was current when probed. The
// last release destroys the probe, which signals its continuations.
#include <coroutine>
#include <cstdint>

#include <llvm/ADT/SmallVector.h>

#include "core/gfx/gfx_object.h"
#include "core/thread/UTL_continuation.h"

class gfx_queue;

class gfx_usage_probe : public gfx_resource, public UTL_continuable
{
public:
	// Retains the probe until the queue has completed its current generation.
	void probe_queue(gfx_queue* queue);

protected:
	explicit gfx_usage_probe(gfx_logical_device* device) : gfx_resource(device, "") {}
	// Runs the waiting continuations, in the order added.
	~gfx_usage_probe() override;
};

class gfx_usage_probe_actual final : public gfx_usage_probe
{
public:
	explicit gfx_usage_probe_actual(gfx_logical_device* device) : gfx_usage_probe(device) {}
};

class gfx_usage_probe_factory
{
public:
	// A new probe on every non-null queue of the list; an empty list probes the device's root,
	// async compute and transfer queues, each when present.
	static gfx_object_handle<gfx_usage_probe> make_probe(gfx_logical_device* device,
		const llvm::SmallVector<gfx_queue*, 8>& queues);
};

// co_await: resumes the coroutine in the given context once the probe signals.
struct await_usage_probe
{
	uint8_t m_execution_tag = ctx_inline;
	gfx_object_handle<gfx_usage_probe> m_probe;

	bool await_ready() const noexcept { return false; }
	bool await_suspend(std::coroutine_handle<> h);
	void await_resume() const noexcept {}
};
