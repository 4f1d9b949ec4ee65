// Device threads and frames on Mesa's software driver under validation: per-thread records,
// their allocators, pools and command-buffer stacks, the frame marks and the idle waits.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_per_thread_data.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/gfx/Vulkan/gfx_vk_transfer.h"
#include "core/types/UTL_stat.h"
#include "core/thread/app_threads.h"
#include "core/ui/ytim.h"
#include "kit/gfx_fake.h"
#include "vk_device_test.h"

namespace {

// Fixture that gives the test's main thread a live device and a thread record. Tests about
// entering and leaving use on_thread() instead, so that they start on a thread without a record
// and leave the main thread's alone.
class VkDeviceThreads : public skv_test::vk_device_test
{
protected:
	void SetUp() override
	{
		vk_device_test::SetUp();
		// The base set-up can end without a device, in which case there is nothing to prepare.
		// TearDown makes the same check.
		if (!device)
			return;
		// A device without a coordinator still has to come to life. One that is already alive may
		// only lack a record for this thread. Entering is skipped when there is one, because a
		// second enter_thread() would add another record.
		if (!device->get_transfer_coordinator())
			device->come_to_life();
		else if (!device->get_thread_data())
			device->enter_thread();
	}

	void TearDown() override
	{
		// Finishes outstanding work first, so that nothing is in flight when the base class tears
		// down.
		if (device)
			device->wait_idle();
		vk_device_test::TearDown();
	}

	// Runs fn on a thread of its own and waits for it.
	template <class F>
	static void on_thread(F&& fn)
	{
		// Joining before the return lets the callers capture their locals by reference.
		std::thread t(std::forward<F>(fn));
		t.join();
	}

};

// Each enter_thread() adds a record and makes it the current one. Leaving removes the newest and
// does not fall back to the older.
TEST_F(VkDeviceThreads, EnteringTwiceMakesANewerRecordAndLeavingDropsOnlyIt)
{
	on_thread([&] {
		// The main thread already has a record of its own, so the counts are compared with this
		// starting value.
		const size_t before = device->get_thread_record_count();
		device->enter_thread();
		gfx_vk_per_thread_data* first = device->get_thread_data();
		device->enter_thread();
		gfx_vk_per_thread_data* second = device->get_thread_data();
		EXPECT_NE(first, second);
		EXPECT_EQ(device->get_thread_record_count(), before + 2);
		EXPECT_EQ(gfx_logical_device::get_tls_device(), device);

		device->exit_thread();
		// Of the two records one is left in the device's count, yet the thread itself no longer
		// has a current record or device.
		EXPECT_EQ(device->get_thread_record_count(), before + 1);
		EXPECT_EQ(device->get_thread_data(), nullptr);
		EXPECT_EQ(gfx_logical_device::get_tls_device(), nullptr);
	});
}

TEST_F(VkDeviceThreads, LeavingWithoutEnteringOnlyClearsTheCurrentDevice)
{
	on_thread([&] {
		const size_t before = device->get_thread_record_count();
		// Sets the current device without creating a record, so that exit_thread() finds nothing
		// to remove and has only the thread's device pointer to clear.
		gfx_logical_device::set_tls_device(device);
		device->exit_thread();
		EXPECT_EQ(device->get_thread_record_count(), before);
		EXPECT_EQ(gfx_logical_device::get_tls_device(), nullptr);
	});
}

TEST_F(VkDeviceThreads, GraphicsThreadsEnterTheRootDeviceBeforeTheirFunction)
{
	ASSERT_EQ(gfx_logical_device::get_root_device(), device);
	// Carries the new thread's findings back. The plain fields are written before done is stored,
	// so a reader that has seen done as true also sees them.
	struct seen
	{
		gfx_vk_logical_device* device;
		std::atomic<bool> done{false};
		gfx_logical_device* current = nullptr;
		gfx_vk_per_thread_data* record = nullptr;
	} s{device};
	unsigned long id = 0;
	// The lambda captures nothing, as it must convert to a plain function pointer. Its state
	// travels through the void pointer instead.
	THREAD_create(
		[](void* p) -> void* {
			auto* s = static_cast<seen*>(p);
			s->current = gfx_logical_device::get_tls_device();
			s->record = s->device->get_thread_data();
			s->done.store(true);
			return nullptr;
		},
		&s, &id, nullptr, nullptr, 1);
	// The structure lives on this stack, so the test may not go on until the thread has made its
	// last access, which is the store to done.
	while (!s.done.load())
		std::this_thread::yield();
	EXPECT_EQ(s.current, device);
	EXPECT_NE(s.record, nullptr);
}

TEST_F(VkDeviceThreads, EnteringMakesTheDefaultAllocatorsThatLaterRequestsFind)
{
	on_thread([&] {
		device->enter_thread();
		gfx_vk_per_thread_data* record = device->get_thread_data();
		ASSERT_EQ(record->m_host_allocators.size(), 2u);
		ASSERT_EQ(record->m_device_allocators.size(), 1u);
		gfx_buffer_allocator* vertex_storage = record->m_host_allocators[0].get();
		EXPECT_EQ(vertex_storage->get_usage(), gfx_buffer_usage_vertex | gfx_buffer_usage_storage);
		// A request is met by an allocator whose usage includes it: asking for vertex finds the
		// allocator made for vertex and storage together.
		EXPECT_EQ(device->get_host_buffer_allocator(gfx_buffer_usage_vertex), vertex_storage);
		EXPECT_EQ(device->get_device_buffer_allocator(gfx_buffer_usage_index),
			record->m_device_allocators[0].get());
		// A usage nobody holds gets an allocator of its own.
		gfx_buffer_allocator* constant = device->get_host_buffer_allocator(gfx_buffer_usage_constant);
		EXPECT_EQ(record->m_host_allocators.size(), 3u);
		EXPECT_EQ(constant->get_usage(), gfx_buffer_usage_constant);
		device->exit_thread();
	});
}

// The command pool belongs to a thread and a queue family, so a second command buffer for the same
// queue must reuse it. The stack of active command buffers is separate from that.
TEST_F(VkDeviceThreads, CommandBuffersOfOneQueueShareTheThreadsPoolAndStack)
{
	auto a = device->create_command_buffer(gfx_queue_type_graphics, "first");
	gfx_vk_per_thread_data* record = device->get_thread_data();
	const uint32_t family = device->get_generic_queue()->get_queue_family_index();
	gfx_vk_command_pool* pool = record->m_command_pools[family];
	ASSERT_NE(pool, nullptr);
	auto b = device->create_command_buffer(gfx_queue_type_graphics, "second");
	EXPECT_EQ(record->m_command_pools[family], pool);

	// Creating command buffers does not activate them. Only pushing does, the last one pushed is
	// the active one, and popping brings back the one below until none is left.
	EXPECT_EQ(device->get_active_command_buffer(), nullptr);
	device->push_command_buffer(a.get());
	device->push_command_buffer(b.get());
	EXPECT_EQ(device->get_active_command_buffer(), b.get());
	device->pop_command_buffer();
	EXPECT_EQ(device->get_active_command_buffer(), a.get());
	device->pop_command_buffer();
	EXPECT_EQ(device->get_active_command_buffer(), nullptr);
}

TEST_F(VkDeviceThreads, BufferAlignmentFollowsTheUsageLimits)
{
	const VkPhysicalDeviceLimits& limits = device->get_vk_physical_device()->m_properties.limits;
	EXPECT_EQ(device->get_alignment_for_buffer_usage(gfx_buffer_usage_constant),
		limits.minUniformBufferOffsetAlignment);
	EXPECT_EQ(device->get_alignment_for_buffer_usage(gfx_buffer_usage_vertex), 4u);
	const uint64_t storage = limits.minStorageBufferOffsetAlignment;
	// With several usages the alignment has to satisfy each of them. The 4 for vertex data is
	// rounded up to a multiple of the storage limit: a limit of 16 gives (4 + 15) / 16 * 16 = 16,
	// and a limit of 1 leaves 4.
	EXPECT_EQ(device->get_alignment_for_buffer_usage(gfx_buffer_usage_vertex | gfx_buffer_usage_storage),
		(4 + storage - 1) / storage * storage);
}

// SetUp has already brought the device to life, so this only looks at what that left behind.
TEST_F(VkDeviceThreads, ComingToLifeMakesTheCoordinatorAndTheEmptyBuffer)
{
	EXPECT_NE(device->get_transfer_coordinator(), nullptr);
	gfx_buffer_static* empty = device->get_empty_buffer();
	ASSERT_NE(empty, nullptr);
	EXPECT_EQ(empty->get_name(), "Empty");
	EXPECT_EQ(empty->m_size, 256u);
}

// Logs its commits into a shared list, so the order of the frame end shows.
class named_allocator : public skv_test::fake_buffer_allocator
{
public:
	named_allocator(gfx_logical_device* device, std::string name, std::vector<std::string>& log)
		: fake_buffer_allocator(device, gfx_buffer_usage_vertex), m_tag(std::move(name)), m_log(log)
	{
		// Starts with one retired allocation, so that the frame end has something to commit and
		// each allocator leaves one entry in the log.
		m_retired.push_back(allocate_buffer(64));
	}
	void commit_buffer(buffer_allocation*) override { m_log.push_back(m_tag); }

	std::string m_tag;
	std::vector<std::string>& m_log;
};

// The thread that ends the frame works off its own record at once. Another thread's record is only
// marked, and its owner catches up at its next allocator request.
TEST_F(VkDeviceThreads, FrameEndMarksHostAllocatorsFirstAndLeavesOtherThreadsToTheirOwners)
{
	std::vector<std::string> log;
	gfx_vk_per_thread_data* record = device->get_thread_data();
	// The device allocator is added first on purpose. The expected log has the host one in front,
	// so the order cannot come from the order of insertion.
	record->add_allocator(true, gfx_object_handle<gfx_buffer_allocator>::adopt(new named_allocator(device, "device", log)));
	record->add_allocator(false, gfx_object_handle<gfx_buffer_allocator>::adopt(new named_allocator(device, "host", log)));

	// Handshake between the threads: 1 means the worker has its record, 2 means the frame has
	// ended. Without it the frame could end before the worker's record exists, and
	// pending_frames() would not be 1.
	std::atomic<int> step{0};
	gfx_vk_per_thread_data* worker = nullptr;
	std::thread t([&] {
		device->enter_thread();
		worker = device->get_thread_data();
		step.store(1);
		while (step.load() != 2)
			std::this_thread::yield();
		// The owner works off the frame end at its next request.
		EXPECT_EQ(worker->pending_frames(), 1u);
		// The allocator itself is not needed here. The request is made for its side effect of
		// working off the pending frame.
		device->get_host_buffer_allocator(gfx_buffer_usage_index);
		EXPECT_EQ(worker->pending_frames(), 0u);
		device->exit_thread();
	});
	while (step.load() != 1)
		std::this_thread::yield();
	device->mark_end_of_frame();
	step.store(2);
	t.join();
	EXPECT_EQ(log, (std::vector<std::string>{"host", "device"}));
	EXPECT_EQ(record->pending_frames(), 0u);
}

TEST_F(VkDeviceThreads, FrameStartZeroesTheDescriptorStatistics)
{
	// Descriptor pools that earlier tests left for the life of the process (the probe resolve's)
	// add their averages after the zeroing: idle frames bring those to a steady value, which is 0
	// when there are none. Each frame start must then report that value afresh.
	for (int i = 0; i < 40; ++i)
		device->mark_start_of_frame(nullptr);
	for (const char* name : {"gfx/vulkan/descriptors/dynamic/average_usage",
			 "gfx/vulkan/descriptors/dynamic/average_working_set", "gfx/vulkan/descriptors/static/sets/free",
			 "gfx/vulkan/descriptors/static/sets/allocated"})
	{
		UTL_stat* stat = UTL_stat::find(name);
		ASSERT_NE(stat, nullptr) << name;
		device->mark_start_of_frame(nullptr);
		// Two frame starts in a row must give the same value. If the statistic were added to
		// without being zeroed, a steady value other than 0 would grow.
		const float steady = stat->m_value;
		device->mark_start_of_frame(nullptr);
		EXPECT_EQ(stat->m_value, steady) << name;
		// Disturbs the value by 5 and expects the next frame start to restore it: with a steady
		// value of 0 it goes from 0 to 5 and back to 0.
		stat->m_value = steady + 5.0f;
		device->mark_start_of_frame(nullptr);
		EXPECT_EQ(stat->m_value, steady) << name;
	}
}

TEST_F(VkDeviceThreads, AFrameWithoutPresentationsAddsAlmostNoWait)
{
	// The counter is a running total that other tests may have raised, so only its growth over
	// this one frame is checked.
	const double before = ytim.gpu_wait_total;
	device->mark_end_of_frame();
	EXPECT_LT(ytim.gpu_wait_total - before, 0.05);
	EXPECT_GE(ytim.gpu_wait_total, before);
}

TEST_F(VkDeviceThreads, PendingTransfersKeepTheDeviceBusy)
{
	device->wait_idle();
	ASSERT_TRUE(device->is_idle());
	auto staging = device->get_transfer_coordinator()->create_transfer_buffer(gfx_buffer_usage_none,
		gfx_transfer_readback, 256, "busy test");
	// The fill is encoded but nothing has flushed it yet. The device must count such work as
	// pending, or a caller could take it for idle too early.
	device->get_transfer_coordinator()->encode_transfers(gfx_transfer_execution_root,
		[&](gfx_transfer_encoder* encoder) { encoder->fill_buffer(staging->fetch_ref(), 0xAB); });
	EXPECT_FALSE(device->is_idle());
	device->wait_idle();
	EXPECT_TRUE(device->is_idle());
}

TEST_F(VkDeviceThreads, IdleWaitFlushesUntilNoWorkIsLeftThenCallsBackOnce)
{
	gfx_transfer_coordinator* coordinator = device->get_transfer_coordinator();
	auto staging = coordinator->create_transfer_buffer(gfx_buffer_usage_none, gfx_transfer_readback, 256, "idle test");
	// Trace of the chain: the first completion lowers this to 2 and encodes again, the second
	// lowers it to 1 and encodes again, the third reaches 0 and stops, which makes three fills.
	int remaining = 3;
	int fills = 0;
	// Each fill's completion encodes the next, as a coordinator that keeps producing work. The
	// transfer pipe counts a fill as work until its completion has run.
	std::function<void()> encode_next = [&] {
		// The lambdas capture the test's locals by reference, so the chain has to end before they
		// go out of scope. The wait below sees to that.
		coordinator->encode_transfers(gfx_transfer_execution_transfer_queue, [&](gfx_transfer_encoder* encoder) {
			encoder->fill_buffer(staging->fetch_ref(), 0x11);
			++fills;
			encoder->add_continuation(UTL_make_continuation(ctx_inline, [&] {
				if (--remaining > 0)
					encode_next();
			}));
		});
	};
	// Encodes the first fill only. The other two come into being during the wait, so a single
	// flush would not be enough.
	encode_next();
	int calls = 0;
	// Starts as true, so the check below fails if the callback never runs or runs while work is
	// left.
	bool had_work = true;
	device->wait_idle([&] {
		++calls;
		had_work = coordinator->has_work();
	});
	EXPECT_EQ(calls, 1);
	EXPECT_EQ(fills, 3);
	EXPECT_FALSE(had_work);
	EXPECT_TRUE(device->is_idle());
}

// The last pass's completions are committed after the callback, once the queues are unlocked.
TEST_F(VkDeviceThreads, IdleWaitCommitsItsLastPassAfterTheCallback)
{
	// Drains earlier work, so that the command buffer below is what the last pass has to complete.
	device->wait_idle();
	auto cb = recording("idle order");
	cb->end();
	cb->submit(false);
	// A start value that differs from the expected state, so a callback that was never called
	// cannot pass.
	int32_t in_callback = -1;
	device->wait_idle([&] { in_callback = cb->get_state(); });
	// Inside the callback the command buffer still counts as executing, and it is completed by the
	// time wait_idle returns. A callback must therefore not rely on completions of the last pass.
	EXPECT_EQ(in_callback, gfx_cb_executing);
	EXPECT_EQ(cb->get_state(), gfx_cb_completed);
}

} // namespace
