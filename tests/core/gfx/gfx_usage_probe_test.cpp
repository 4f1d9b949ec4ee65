#include <gtest/gtest.h>

#include <coroutine>
#include <exception>
#include <vector>

#include "core/gfx/gfx_queue.h"
#include "core/gfx/gfx_usage_probe.h"
#include "core/thread/UTL_runloop.h"
#include "kit/frame_loop.h"
#include "kit/gfx_fake.h"

using skv_test::fake_command_buffer;
using skv_test::fake_device;

namespace {

// Holds the probe's handle, records when its continuation ran and lets go on request.
struct waiter
{
	explicit waiter(gfx_object_handle<gfx_usage_probe> probe)
	{
		probe->add_continuation(UTL_make_continuation(ctx_inline, [this] { signalled = true; }));
		handle = std::move(probe);
	}
	bool signalled = false;
	gfx_object_handle<gfx_usage_probe> handle;
};

// Puts one command buffer in flight on the queue; finish() retires it.
struct in_flight
{
	in_flight(gfx_queue* queue, gfx_logical_device* device)
		: queue(queue), cb(gfx_object_handle<fake_command_buffer>::adopt(new fake_command_buffer(queue, device)))
	{
		cb->begin();
	}
	void finish()
	{
		cb->complete();
		queue->complete_inflight_buffers();
	}
	gfx_queue* queue;
	gfx_object_handle<fake_command_buffer> cb;
};

struct detached
{
	struct promise_type
	{
		detached get_return_object() { return {}; }
		std::suspend_never initial_suspend() noexcept { return {}; }
		std::suspend_never final_suspend() noexcept { return {}; }
		void return_void() {}
		void unhandled_exception() { std::terminate(); }
	};
};

detached wait_on(gfx_object_handle<gfx_usage_probe> probe, int& stage)
{
	stage = 1;
	// Named: GCC 12 may destroy a temporary awaiter of a co_await twice.
	await_usage_probe until_idle{ctx_main_runloop, std::move(probe)};
	co_await until_idle;
	stage = 2;
}

} // namespace

TEST(GfxUsageProbe, IdleQueuesSignalOnceTheHoldersLetGo)
{
	fake_device device(true, true);
	waiter w(gfx_usage_probe_factory::make_probe(&device, {}));
	EXPECT_FALSE(w.signalled);
	EXPECT_EQ(w.handle->get_ref_count(), 1);  // idle queues gave their references back at once

	gfx_object_handle<gfx_usage_probe> second = w.handle;
	w.handle.reset();
	EXPECT_FALSE(w.signalled);	// another holder keeps it
	second.reset();
	EXPECT_TRUE(w.signalled);
}

TEST(GfxUsageProbe, WaitsForTheWorkInFlightOnItsQueues)
{
	struct
	{
		bool async_and_transfer;
		int queues_to_finish;  // root first, then async compute, then transfer
	} cases[] = {{false, 1}, {true, 3}};
	for (const auto& c : cases)
	{
		fake_device device(c.async_and_transfer, c.async_and_transfer);
		std::vector<in_flight> work;
		work.emplace_back(device.get_root_queue(), &device);
		if (c.async_and_transfer)
		{
			work.emplace_back(device.get_async_compute_queue(), &device);
			work.emplace_back(device.get_transfer_queue(), &device);
		}
		waiter w(gfx_usage_probe_factory::make_probe(&device, {}));
		w.handle.reset();
		for (int i = 0; i < c.queues_to_finish; ++i)
		{
			EXPECT_FALSE(w.signalled) << i;
			work[i].finish();
		}
		EXPECT_TRUE(w.signalled);
	}

	// Only the queues listed count; null entries are skipped.
	fake_device device(true, true);
	in_flight root(device.get_root_queue(), &device);
	in_flight transfer(device.get_transfer_queue(), &device);
	waiter w(gfx_usage_probe_factory::make_probe(&device, {nullptr, device.get_transfer_queue()}));
	w.handle.reset();
	EXPECT_FALSE(w.signalled);
	transfer.finish();
	EXPECT_TRUE(w.signalled);
	root.finish();
}

TEST(GfxUsageProbe, AwaiterResumesTheCoroutineInItsContext)
{
	skv_test::frame_loop loop(0, 0);
	fake_device device;
	in_flight root(device.get_root_queue(), &device);
	int stage = 0;
	wait_on(gfx_usage_probe_factory::make_probe(&device, {}), stage);
	EXPECT_EQ(stage, 1);
	root.finish();
	EXPECT_EQ(stage, 1);  // signalled, but the coroutine goes on in the main run loop
	loop.frame();
	EXPECT_EQ(stage, 2);
}
