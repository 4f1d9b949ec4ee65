// Deferred destruction and the transfer pipes' completion steps on Mesa's software driver under
// validation. Queues are retired by hand (wait, then complete), so every step runs at a point the
// test chooses; a hook on volk's destroy functions counts what the destruction steps free.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_command_pool.h"
#include "core/gfx/Vulkan/gfx_vk_deferred.h"
#include "core/gfx/Vulkan/gfx_vk_image.h"
#include "core/gfx/Vulkan/gfx_vk_managed_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/Vulkan/gfx_vk_transfer.h"
#include "core/thread/UTL_runloop.h"
#include "core/thread/app_threads.h"
#include "kit/own_threadpool.h"
#include "vk_destroy_counter.h"
#include "vk_device_test.h"
#include "vk_raw_objects.h"

namespace {

// The tests put work on a queue, request a step or release an object, check that nothing has
// happened yet, then retire the queue and check the effect. keep_root_busy() supplies the
// unretired submission and drain() is where held steps run. One group calls
// GFX_perform_after_queue_idle directly, from this thread, from a worker and with a pool, and then
// follows it through images and managed buffers. The other drives transfer coordinators and reads
// the order of events from a log and from the queue's generation counter. Checks placed before
// drain() depend on nothing else retiring the queue, so the order of submit, request and drain
// must be kept.
class VkDeferred : public skv_test::vk_device_test
{
protected:
	void SetUp() override
	{
		vk_device_test::SetUp();
		if (!device)
			return;
		// Any work left from setting up the device would keep the queues busy, and a test's first
		// request would then be held instead of running at once.
		device->wait_idle();
	}

	void TearDown() override
	{
		// The base set-up may leave no device, and tear-down still runs then, so the pointer is
		// checked here as well.
		if (device)
			device->wait_idle();
		vk_device_test::TearDown();
	}

	// Root-queue work that stays unretired until the next drain().
	void keep_root_busy()
	{
		// The command buffer records nothing. Being submitted and not yet retired is what counts
		// as busy, however fast the driver finishes it.
		auto cb = recording("busy");
		cb->end();
		cb->submit(false);
	}

	gfx_vk_memory_controller::pool_collection* pool_one()
	{
		// The image test takes its memory from pool 1, so presence in this collection's
		// allocations tells whether that memory is still held. The pointer serves only as a key,
		// which is why it can be looked up after the free.
		return device->get_vk_memory_controller()->find_pool_collection(1);
	}

	gfx_texture_desc small_image() const
	{
		return skv_test::target_desc(gfx_render_surface_format::rgba8, 4, 4, gfx_texusage_sampler);
	}
};

TEST_F(VkDeferred, IdleQueuesRunTheStepAtOnceBusyOnesWhenTheyRetire)
{
	int runs = 0;
	// Nothing is in flight and there is no pool, so the step runs inside the call and the count is
	// 1 on return.
	GFX_perform_after_queue_idle(device, [&] { ++runs; });
	EXPECT_EQ(runs, 1);

	keep_root_busy();
	GFX_perform_after_queue_idle(device, [&] { ++runs; });
	EXPECT_EQ(runs, 1) << "work submitted before the request is still running";
	drain();
	EXPECT_EQ(runs, 2);
	// A step left in the list after it ran would bring the count to 3 here.
	drain();
	EXPECT_EQ(runs, 2);
}

TEST_F(VkDeferred, WithAPoolTheStepRunsOnAWorker)
{
	// A request from a thread other than the main one travels through the run loop, which is not
	// the road tested here.
	if (THREAD_is_inited() && !THREAD_is_main_thread())
		GTEST_SKIP() << "another thread is the main thread";
	skv_test::own_threadpool pool;
	pool.start();
	// Steps append from worker threads, so the vector is touched only under this lock.
	std::mutex lock;
	std::vector<std::thread::id> ran_on;
	const auto step = [&] {
		std::lock_guard guard(lock);
		ran_on.push_back(std::this_thread::get_id());
	};
	// Idle queues dispatch the step at once, busy ones when they retire: a worker runs it either
	// way, never the thread that asked.
	GFX_perform_after_queue_idle(device, step);
	keep_root_busy();
	GFX_perform_after_queue_idle(device, step);
	// Retiring the queue only hands the second step to the pool. The wait that follows lets both
	// steps finish before the pool stops and the results are read.
	drain();
	EXPECT_TRUE(skv_test::frame_loop::wait_pool_idle());
	pool.stop();
	std::lock_guard guard(lock);
	ASSERT_EQ(ran_on.size(), 2u);
	for (std::thread::id id : ran_on)
		EXPECT_NE(id, std::this_thread::get_id());
}

// The device's list of all queues, which names a presentation queue of its own where the
// hardware has one.
struct all_queues_of : gfx_vk_logical_device
{
	static std::vector<gfx_vk_queue*>& of(gfx_vk_logical_device* device)
	{
		// Naming the member through the derived class satisfies protected access, while the
		// pointer still applies to the base type. No cast of the device is needed, and the result
		// refers to its live list, so changes made through it are seen by the device.
		return device->*(&all_queues_of::m_all_queues);
	}
};

TEST_F(VkDeferred, AnEmptyQueueListWaitsForTheRootAsyncAndTransferQueuesOnly)
{
	// A presentation queue of its own, busy with work of its own.
	gfx_vk_queue present_queue(device, device->get_generic_queue()->get_descriptor());
	present_queue.retrieve_queue(device->get_device());
	std::vector<gfx_vk_queue*>& all = all_queues_of::of(device);
	// The list now points at a local variable, so the entry has to be gone before this test
	// returns.
	all.push_back(&present_queue);
	gfx_vk_command_pool* pool = present_queue.create_command_pool(30, false);
	auto busy = gfx_object_handle<gfx_vk_command_buffer>::adopt(new gfx_vk_command_buffer(pool, "present busy"));
	busy->begin();
	busy->end();
	busy->submit(false);

	int runs = 0;
	GFX_perform_after_queue_idle(device, [&] { ++runs; });
	// A failed EXPECT carries on to the clean-up below, where a failed ASSERT would return with
	// the local queue still listed in the device.
	EXPECT_EQ(runs, 1) << "the root queue is idle; the presentation queue is not waited for";

	present_queue.wait_idle();
	present_queue.complete_inflight_buffers();
	// The last entry is the one pushed above. The command buffer is let go next, before the pool
	// it came from is destroyed.
	all.pop_back();
	busy = {};
	present_queue.destroy_command_pool(pool);
	drain();
}

TEST_F(VkDeferred, BeforeTheThreadSystemStartsAnyThreadIsHandledInline)
{
	if (THREAD_is_inited())
		GTEST_SKIP() << "the thread system runs in this process";
	int runs = 0;
	// With no thread system there is no main thread to forward to, so the worker runs the step
	// itself. The join makes the plain int safe to read afterwards.
	std::thread worker([&] { GFX_perform_after_queue_idle(device, [&] { ++runs; }); });
	worker.join();
	EXPECT_EQ(runs, 1);
}

TEST_F(VkDeferred, AWorkerRequestTravelsThroughTheRunLoopOnce)
{
	// Remembers what this test started, so that it shuts down just that and leaves a system that
	// was already running alone.
	const bool own_threads = !THREAD_is_inited();
	if (own_threads)
		THREAD_init();
	else if (!THREAD_is_main_thread())
		GTEST_SKIP() << "another thread is the main thread";
	const bool own_runloop = !UTL_runloop_is_inited();
	if (own_runloop)
		UTL_runloop_init();

	int runs = 0;
	std::thread worker([&] { GFX_perform_after_queue_idle(device, [&] { ++runs; }); });
	worker.join();
	EXPECT_EQ(runs, 0) << "waits for the main thread";
	// Submitted while the request travels: the probe, made on the main thread, waits for it too.
	keep_root_busy();
	// The drain makes the forwarded request on this thread. It finds the root queue busy and holds
	// the step, so the count stays 0 until the queue retires.
	UTL_runloop_drain();
	EXPECT_EQ(runs, 0);
	drain();
	EXPECT_EQ(runs, 1);
	// A second round through both the run loop and the queues shows that the request was not
	// posted or held twice.
	UTL_runloop_drain();
	drain();
	EXPECT_EQ(runs, 1);

	if (own_runloop)
		UTL_runloop_shutdown();
	if (own_threads)
		THREAD_shutdown();
}

TEST_F(VkDeferred, ImagesFreeWhatTheyOwnOnceTheQueuesPassed)
{
	skv_test::vk_raw_objects raw(device);
	// Declared after raw and so destroyed before it, which keeps whatever raw frees at the end of
	// the test out of the counts.
	skv_test::vk_destroy_counter counted;
	const skv_test::vk_raw_image foreign = raw.make_image(VK_FORMAT_R8G8B8A8_UNORM, 4, 4, 1, VK_SAMPLE_COUNT_1_BIT,
		VK_IMAGE_USAGE_SAMPLED_BIT);

	// Borrowed handles without memory: nothing to do.
	(new gfx_vk_image(device, "borrowed", small_image(), nullptr, foreign.image, foreign.view,
		 VK_IMAGE_LAYOUT_UNDEFINED, false))
		->release();
	drain();
	EXPECT_EQ(counted.images + counted.views, 0);

	// Borrowed handles with memory of ours: only the memory goes, after the wait.
	auto* borrowed = new gfx_vk_image(device, "borrowed with memory", small_image(), nullptr, foreign.image,
		foreign.view, VK_IMAGE_LAYOUT_UNDEFINED, false);
	gfx_vk_memory_request request;
	request.fill_requirements(device->get_device(), foreign.image);
	request.pool = 1;
	request.single_page = true;
	request.usage = VMA_MEMORY_USAGE_GPU_ONLY;
	// The allocation is attached to the wrapper by hand, giving an image that owns its memory but
	// not its handles.
	borrowed->m_allocation = device->get_vk_memory_controller()->allocate_memory(request, false);
	gfx_vk_allocation* memory = borrowed->m_allocation;
	ASSERT_NE(memory, nullptr);
	keep_root_busy();
	borrowed->release();
	EXPECT_EQ(pool_one()->allocations.count(memory), 1u);
	drain();
	EXPECT_EQ(pool_one()->allocations.count(memory), 0u);
	EXPECT_EQ(counted.images + counted.views, 0);

	// An image of our own: view, image and memory, after the wait.
	auto* owned = new gfx_vk_image(device, "owned", small_image(), nullptr);
	ASSERT_EQ(owned->create_image(1), VK_SUCCESS);
	memory = owned->get_allocation();
	keep_root_busy();
	owned->release();
	// The borrowed images added nothing to the counters, so they still stand at 0 and the 1 and 1
	// below belong to this image alone.
	EXPECT_EQ(counted.images + counted.views, 0);
	drain();
	EXPECT_EQ(counted.views, 1);
	EXPECT_EQ(counted.images, 1);
	EXPECT_EQ(pool_one()->allocations.count(memory), 0u);
}

TEST_F(VkDeferred, AManagedBufferThatNeverMovedDestroysOnlyItsHostBuffer)
{
	skv_test::vk_destroy_counter counted;
	auto* buffer = new gfx_vk_managed_buffer(device, "host only", nullptr, 4096, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
	// The device buffer appears only with a transfer to the device, which is not requested here.
	// That leaves one buffer to destroy.
	EXPECT_EQ(buffer->get_device_buffer(), VK_NULL_HANDLE);
	keep_root_busy();
	buffer->release();
	EXPECT_EQ(counted.buffers, 0);
	drain();
	EXPECT_EQ(counted.buffers, 1);
}

// ---------------------------------------------------------------------------------------------
// Transfer pipes. A coordinator whose transfer queue is the root queue itself runs the two-queue
// path (hand-over, then a "Transfer acquire" command buffer) on the driver's single queue.

class VkTransferSteps : public VkDeferred
{
protected:
	// The difference between two readings is the number of command buffers started in between. The
	// number is taken when recording starts, not at submission, as the count before the first
	// flush shows.
	uint64_t issued() const { return queue->get_next_generation(); }

	gfx_object_handle<gfx_transfer_buffer> target(gfx_transfer_coordinator& coordinator)
	{
		return coordinator.create_transfer_buffer(gfx_buffer_usage_none, gfx_transfer_readback, 64, "target");
	}
};

class logged_object : public gfx_object
{
public:
	// The log is held by reference and written in the destructor, so it has to outlive the last
	// reference to this object.
	explicit logged_object(std::vector<std::string>& log) : gfx_object("dependency"), m_log(log) {}
	~logged_object() override { m_log.push_back("released"); }

private:
	std::vector<std::string>& m_log;
};

TEST_F(VkTransferSteps, TheSynchronousPipeIsVisibleBeforeEncodeReturnsOnTheCallingThread)
{
	// Without a transfer queue, work asked for on it goes through the synchronous pipe.
	gfx_vk_transfer_coordinator coordinator(device, queue, nullptr);
	auto out = target(coordinator);
	bool returned = false;
	bool visible_inside = false;
	std::thread::id visible_on;
	int complete = 0;
	coordinator.encode_transfers(gfx_transfer_execution_transfer_queue, [&](gfx_transfer_encoder* e) {
		e->fill_buffer(out->fetch_ref(), 1);
		e->add_visibility_continuation(UTL_make_continuation(ctx_inline, [&] {
			// The flag is set only after encode_transfers returns, so reading false here proves
			// that the callback ran inside the call.
			visible_inside = !returned;
			visible_on = std::this_thread::get_id();
		}));
		e->add_continuation(UTL_make_continuation(ctx_inline, [&] { ++complete; }));
	});
	returned = true;
	EXPECT_TRUE(visible_inside);
	EXPECT_EQ(visible_on, std::this_thread::get_id());
	EXPECT_EQ(complete, 0);
	coordinator.flush();
	drain();
	EXPECT_EQ(complete, 1) << "completed by the synchronous retire step, no acquire needed";
	EXPECT_FALSE(coordinator.has_work());
}

TEST_F(VkTransferSteps, FlushingWithNothingOpenRecordsNothing)
{
	gfx_vk_transfer_coordinator coordinator(device, queue, queue);
	// Read before the flushes, so a command buffer opened by any of the four calls would show as a
	// higher number.
	const uint64_t before = issued();
	coordinator.get_sync_pipe()->flush();
	coordinator.get_async_pipe()->flush();
	coordinator.get_async_pipe()->flush_acquire_operations();
	coordinator.flush();
	EXPECT_EQ(issued(), before);
	EXPECT_FALSE(coordinator.has_work());
}

TEST_F(VkTransferSteps, TheTwoQueuePipeHandsOverThenAcquiresThenSignals)
{
	gfx_vk_transfer_coordinator coordinator(device, queue, queue);
	ASSERT_NE(coordinator.get_async_pipe(), coordinator.get_sync_pipe());
	auto out = target(coordinator);
	std::vector<std::string> log;
	const uint64_t before = issued();
	coordinator.encode_transfers(gfx_transfer_execution_transfer_queue, [&](gfx_transfer_encoder* e) {
		log.push_back("copy");
		e->fill_buffer(out->fetch_ref(), 2);
		e->add_visibility_continuation(UTL_make_continuation(ctx_inline, [&] { log.push_back("visibility"); }));
		e->add_continuation(UTL_make_continuation(ctx_inline, [&] { log.push_back("completion"); }));
	});
	EXPECT_EQ(issued(), before + 1) << "the \"Transfers\" command buffer";

	// Submitted; its acquire list is still empty, so the flush records no acquire.
	coordinator.flush();
	log.push_back("submitted");
	EXPECT_EQ(issued(), before + 1);
	// Waiting ends the GPU work but runs no completion steps; that takes
	// complete_inflight_buffers(). The flush in between therefore still finds an empty acquire
	// list.
	queue->wait_idle();
	coordinator.flush();
	EXPECT_EQ(issued(), before + 1) << "no hand-over before the transfer command buffer retires";

	// Retiring it hands the encoder over; the next flush records the acquire.
	queue->complete_inflight_buffers();
	coordinator.flush();
	EXPECT_EQ(issued(), before + 2) << "the \"Transfer acquire\" command buffer";
	log.push_back("acquire recorded");
	EXPECT_TRUE(coordinator.has_work());
	// Retires the acquire command buffer, which runs the visibility continuation first and the
	// completion after it.
	drain();
	EXPECT_EQ(log, (std::vector<std::string>{"copy", "submitted", "acquire recorded", "visibility", "completion"}));
	EXPECT_FALSE(coordinator.has_work());
}

TEST_F(VkTransferSteps, DependenciesAreReleasedWhenTheEncoderGoesAfterItsCompletion)
{
	gfx_vk_transfer_coordinator coordinator(device, queue, queue);
	auto out = target(coordinator);
	for (gfx_transfer_execution execution : {gfx_transfer_execution_root, gfx_transfer_execution_transfer_queue})
	{
		SCOPED_TRACE(int(execution));
		std::vector<std::string> log;
		auto* dependency = new logged_object(log);
		coordinator.encode_transfers(execution, [&](gfx_transfer_encoder* e) {
			e->fill_buffer(out->fetch_ref(), 3);
			e->add_dependency(dependency);
			e->add_continuation(UTL_make_continuation(ctx_inline, [&] { log.push_back("completion"); }));
		});
		// Drops the test's own reference, so the encoder's is the last and its end is what writes
		// "released".
		dependency->release();
		EXPECT_TRUE(log.empty());
		// The transfer queue road can need two rounds: the first retires the transfer, the second
		// records and retires the acquire. The bound ends the loop if an entry never comes.
		for (int round = 0; round < 3 && log.size() < 2; ++round)
		{
			coordinator.flush();
			drain();
		}
		EXPECT_EQ(log, (std::vector<std::string>{"completion", "released"}));
	}
}

}  // namespace
