// Managed buffers on Mesa's software driver: moves to the device on either pipe, moves back to
// the host, new contents while a device copy exists, and the defragmentation hooks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_managed_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/gfx_transfer.h"
#include "kit/frame_loop.h"
#include "kit/vulkan_fixture.h"
#include "vk_destroy_counter.h"

namespace {

// Drives managed buffers between their host copy and their device copy on a real device and
// checks, at each stage, which copy get_current_ref() names, which state is reported and what is
// freed. test_buffer makes the transfer requests callable from a test. The fixture brings the
// device up and offers settle(), which pumps asynchronous work until a requested move has arrived.
// The residency fixture adds a readback of the current memory and a way to keep the root queue
// occupied. A move is requested first, inspected while it may still be running, and settled before
// its final state is checked.
class test_buffer : public gfx_vk_managed_buffer
{
public:
	using gfx_vk_managed_buffer::gfx_vk_managed_buffer;
	using gfx_managed_buffer::request_transfer_to_device;
	using gfx_managed_buffer::request_transfer_to_host;
};

constexpr uint64_t k_mib = 1024 * 1024;

class VkManagedBuffer : public skv_test::vulkan_test
{
protected:
	// The base fixture goes first, and a skip or fatal failure there ends the set-up with device
	// still null, which TearDown allows for.
	void SetUp() override
	{
		vulkan_test::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		const gfx_capability_report report = start();
		device = GFX_vk_get_device();
		ASSERT_NE(device, nullptr) << report.get_message();
		// The device is brought to life only if it has no transfer coordinator yet, since every
		// move below goes through one.
		if (!device->get_transfer_coordinator())
			device->come_to_life();
	}

	void TearDown() override
	{
		if (device)
		{
			// The GPU must be done with the buffers before the pool deletes them, and both steps
			// need the device that the base fixture is about to take down.
			device->wait_idle();
			device->get_resource_pool()->clean_up();
		}
		vulkan_test::TearDown();
	}

	// Fills the whole buffer with 0x5a, so a later test can tell whether the contents survived a
	// round trip. The null pool keeps these buffers out of the resource pool's paging.
	gfx_object_handle<test_buffer> make(uint64_t size)
	{
		auto buffer =
			make_handle<test_buffer>(device, "managed test", nullptr, size, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
		void* data = buffer->begin_specify();
		memset(data, 0x5a, size_t(size));
		buffer->end_specify();
		return buffer;
	}

	// Runs the device's asynchronous work until the buffer settles in the state.
	void settle(test_buffer* buffer, gfx_managed_buffer::State state)
	{
		// The bound of 200 rounds turns a move that never completes into a failed assertion
		// instead of a hang. A buffer already in the state gets no round at all.
		for (int round = 0; round < 200 && buffer->get_state() != state; ++round)
		{
			device->flush_async_work();
			device->wait_idle();
		}
		ASSERT_EQ(buffer->get_state(), state);
	}

	gfx_vk_logical_device* device = nullptr;
};

// Memory refs carry the buffer as a plain integer, so the Vulkan handle is converted before the
// two are compared.
uint64_t handle(VkBuffer buffer)
{
	return reinterpret_cast<uint64_t>(buffer);
}

TEST_F(VkManagedBuffer, MovesToTheDevice)
{
	const struct
	{
		uint64_t size;
		// Whether reads go to the device copy while the copying is still under way. It goes with
		// size: 60 MiB is large, 1 MiB is not.
		bool switched_before_copy;
	} cases[] = {{60 * k_mib, true}, {1 * k_mib, false}};
	for (const auto& c : cases)
	{
		auto buffer = make(c.size);
		EXPECT_EQ(buffer->is_large(), c.switched_before_copy);
		// Until a move is requested, reads come from the host copy whatever the size.
		EXPECT_EQ(buffer->get_current_ref().buffer, handle(buffer->get_host_buffer()));
		buffer->request_transfer_to_device();
		ASSERT_NE(buffer->get_device_buffer(), VK_NULL_HANDLE) << "memory is served at once here";
		// On an idle device both copies may already be done; while one runs, only the large
		// buffer may read from its device copy.
		if (buffer->get_state() == gfx_managed_buffer::state_in_transfer)
		{
			EXPECT_EQ(buffer->get_current_ref().buffer,
				handle(c.switched_before_copy ? buffer->get_device_buffer() : buffer->get_host_buffer()));
		}
		settle(buffer.get(), gfx_managed_buffer::state_device);
		EXPECT_EQ(buffer->get_current_ref().buffer, handle(buffer->get_device_buffer()));
	}
}

TEST_F(VkManagedBuffer, TheResourcePoolsFrameUpkeepRunsThePagingPass)
{
	gfx_vk_resource_pool* pool = device->get_resource_pool();
	// The pool may already hold other buffers, so the test compares against this count rather than
	// zero.
	const size_t before = pool->pending_deletion_count();
	{
		// This buffer is given the pool, and the handle is the only one: closing the scope queues
		// the buffer for deletion instead of destroying it on the spot.
		auto buffer = make_handle<test_buffer>(device, "paged", pool, k_mib, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
		buffer->end_specify();
	}
	ASSERT_EQ(pool->pending_deletion_count(), before + 1) << "the last release hands the buffer to the pool";
	pool->update_generation(0);
	EXPECT_EQ(pool->pending_deletion_count(), before) << "the paging pass deleted it";
}

TEST_F(VkManagedBuffer, BackToTheHostFreesTheCopyAfterTheProbe)
{
	auto buffer = make(k_mib);
	buffer->request_transfer_to_device();
	settle(buffer.get(), gfx_managed_buffer::state_device);

	buffer->request_transfer_to_host();
	EXPECT_EQ(buffer->get_current_ref().buffer, handle(buffer->get_host_buffer())) << "reads the host at once";
	// The switch to the host copy is immediate, but the device copy is freed only when the state
	// reaches host.
	settle(buffer.get(), gfx_managed_buffer::state_host);
	EXPECT_EQ(buffer->get_device_buffer(), VK_NULL_HANDLE);
	EXPECT_EQ(buffer->get_device_allocation(), nullptr);
	// The last byte of the 0x5a fill from make() stands for the whole contents.
	EXPECT_EQ(static_cast<const uint8_t*>(buffer->begin_specify())[k_mib - 1], 0x5a) << "contents kept";
	buffer->end_specify();
}

// The allocations and bytes the device's allocator holds over all heaps.
std::pair<uint32_t, uint64_t> allocator_holds(gfx_vk_logical_device* device)
{
	gfx_vk_memory_controller* memory = device->get_vk_memory_controller();
	VmaBudget budgets[VK_MAX_MEMORY_HEAPS] = {};
	memory->retrieve_vma_budget(budgets, false);
	std::pair<uint32_t, uint64_t> held{0, 0};
	// The array has room for the largest heap count Vulkan allows; only the heaps this device has
	// are summed.
	for (uint32_t i = 0; i < memory->get_heap_count(); ++i)
	{
		held.first += budgets[i].statistics.allocationCount;
		held.second += budgets[i].statistics.allocationBytes;
	}
	return held;
}

TEST_F(VkManagedBuffer, DestroyingOneOnTheDeviceFreesBothCopies)
{
	auto buffer = make(k_mib);
	buffer->request_transfer_to_device();
	settle(buffer.get(), gfx_managed_buffer::state_device);
	ASSERT_NE(buffer->get_device_allocation(), nullptr);
	// Whatever the move left behind (its staging memory) is gone before the count.
	const auto quiet = [&] {
		// Several rounds are run because finishing one piece of work can release or queue another,
		// on the device or in the worker pool.
		for (int round = 0; round < 3; ++round)
		{
			device->flush_async_work();
			device->wait_idle();
			EXPECT_TRUE(skv_test::frame_loop::wait_pool_idle());
		}
	};
	quiet();
	const auto before = allocator_holds(device);
	// Drops the only handle. The second quiet() then lets deferred frees happen before the
	// allocator is asked again.
	buffer = {};
	quiet();
	const auto after = allocator_holds(device);
	EXPECT_EQ(before.first - after.first, 2u) << "the host copy and the device copy";
	// A lower bound, since an allocation may be larger than the buffer it backs: two copies of 1
	// MiB give at least 2 MiB.
	EXPECT_GE(before.second - after.second, 2 * k_mib);
}

TEST_F(VkManagedBuffer, NewContentsDropTheDeviceCopy)
{
	auto buffer = make(k_mib);
	buffer->request_transfer_to_device();
	settle(buffer.get(), gfx_managed_buffer::state_device);
	// There is no settle() after this write: the device copy must be gone and the host copy
	// current as soon as end_specify() returns.
	memset(buffer->begin_specify(), 1, k_mib);
	buffer->end_specify();
	EXPECT_EQ(buffer->get_state(), gfx_managed_buffer::state_host);
	EXPECT_EQ(buffer->get_device_buffer(), VK_NULL_HANDLE);
	EXPECT_EQ(buffer->get_current_ref().buffer, handle(buffer->get_host_buffer()));
}

TEST_F(VkManagedBuffer, DefragmentationOnlyFromTheDevice)
{
	auto buffer = make(k_mib);
	EXPECT_FALSE(buffer->begin_defragmentation()) << "host";
	buffer->request_transfer_to_device();
	// Holds right after the request because a buffer of 1 MiB takes the queued path, which still
	// has to complete.
	EXPECT_FALSE(buffer->begin_defragmentation()) << "in transfer";
	settle(buffer.get(), gfx_managed_buffer::state_device);
	EXPECT_TRUE(buffer->begin_defragmentation());
	// The defragmenting state is declared by the Vulkan class and not by the base's State, so the
	// two are compared as integers.
	EXPECT_EQ(int(buffer->get_state()), gfx_vk_managed_buffer::state_defragmenting);
	buffer->finish_defragmenter();
	EXPECT_EQ(buffer->get_state(), gfx_managed_buffer::state_device);
}

// A pattern that tells every byte's place apart within 251 bytes.
void fill_pattern(test_buffer* buffer, uint64_t size)
{
	// As 251 is no divisor of a power of two, a copy shifted by a page or block shows: offset 256
	// holds 5, not 0.
	auto* data = static_cast<uint8_t*>(buffer->begin_specify());
	for (uint64_t i = 0; i < size; ++i)
		data[i] = uint8_t(i % 251);
	buffer->end_specify();
}

class VkManagedBufferResidency : public VkManagedBuffer
{
protected:
	// The bytes of the buffer's current memory, copied out through the synchronous pipe.
	bool current_memory_holds_pattern(test_buffer* buffer, uint64_t size)
	{
		gfx_transfer_coordinator* coordinator = device->get_transfer_coordinator();
		auto out = coordinator->create_transfer_buffer(gfx_buffer_usage_none, gfx_transfer_readback, size, "read back");
		// Taken at the time of the call, so the readback covers whichever copy is current then,
		// host or device.
		const gfx_memory_ref source = buffer->get_current_ref();
		coordinator->encode_transfers(gfx_transfer_execution_root,
			[&](gfx_transfer_encoder* e) { e->copy_buffer(source, out->fetch_ref(), size); });
		// The readback memory holds the bytes only once the copy has run, so the device is drained
		// before they are read.
		device->wait_idle();
		const auto* bytes = static_cast<const uint8_t*>(out->m_host_data);
		for (uint64_t i = 0; i < size; ++i)
			if (bytes[i] != uint8_t(i % 251))
			{
				// Stops at the first wrong byte, so a bad copy gives one failure and not one for
				// each byte.
				ADD_FAILURE() << "byte " << i;
				return false;
			}
		return true;
	}

	// Root-queue work that no completion pass has seen yet.
	void keep_root_busy()
	{
		// An empty command buffer is enough: what counts is a submission that the queue has not
		// yet retired.
		gfx_object_handle<gfx_command_buffer> cb = device->create_command_buffer(gfx_queue_type_graphics, "busy");
		cb->begin();
		cb->end();
		cb->submit();
	}
};

TEST_F(VkManagedBufferResidency, FiftyMebibytesOrMoreTakeTheImmediatePath)
{
	const struct
	{
		// 52428800 is 50 * 1024 * 1024 written out, so raising k_large_size above 50 MiB fails
		// here. The row one byte below the constant shows that the limit itself counts as large.
		uint64_t size;
		bool large;
	} cases[] = {{4096, false}, {gfx_managed_buffer::k_large_size - 1, false}, {52428800, true}};
	for (const auto& c : cases)
	{
		auto buffer = make_handle<test_buffer>(device, "size", nullptr, c.size, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
		EXPECT_EQ(buffer->is_large(), c.large) << c.size;
	}
}

TEST_F(VkManagedBufferResidency, TheImmediateMoveSwitchesBeforeTheCopyRuns)
{
	// Exactly 50 MiB, the size shown above to be large, so this move takes the immediate path.
	const uint64_t size = 52428800;
	auto buffer = make_handle<test_buffer>(device, "immediate", nullptr, size, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
	fill_pattern(buffer.get(), size);
	buffer->request_transfer_to_device();
	ASSERT_NE(buffer->get_device_buffer(), VK_NULL_HANDLE) << "memory is served at once here";
	// The copy waits in the synchronous pipe's open command buffer, yet draws already read the
	// device copy: the pipe runs ahead of them on the same queue. (Nothing ran before the
	// switch, so the buffer may already count as resident.)
	EXPECT_TRUE(device->get_transfer_coordinator()->has_work());
	EXPECT_EQ(buffer->get_current_ref().buffer, handle(buffer->get_device_buffer()));
	EXPECT_GE(buffer->get_ref_count(), 2) << "the copy's encoder holds the buffer";
	settle(buffer.get(), gfx_managed_buffer::state_device);
	// settle() may have returned without a round, because the state can already be device. This
	// wait makes sure the copy is done and its encoder has let go of the buffer before the
	// references are counted.
	device->wait_idle();
	EXPECT_EQ(buffer->get_ref_count(), 1);
	EXPECT_TRUE(current_memory_holds_pattern(buffer.get(), size));
}

TEST_F(VkManagedBufferResidency, TheQueuedMoveSwitchesOnceTheCopyCompleted)
{
	const uint64_t size = 64 * 1024;
	auto buffer = make_handle<test_buffer>(device, "queued", nullptr, size, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
	fill_pattern(buffer.get(), size);
	buffer->request_transfer_to_device();
	ASSERT_NE(buffer->get_device_buffer(), VK_NULL_HANDLE);
	EXPECT_EQ(buffer->get_current_ref().buffer, handle(buffer->get_host_buffer()));
	// Submitted and executed, but not retired: still the host copy.
	device->get_transfer_coordinator()->flush();
	// Waits on the queue alone. The copy has then executed, but no completion pass has run, and
	// that pass is what switches the buffer over.
	device->get_generic_queue()->wait_idle();
	EXPECT_EQ(buffer->get_current_ref().buffer, handle(buffer->get_host_buffer()));
	EXPECT_EQ(buffer->get_state(), gfx_managed_buffer::state_in_transfer);
	settle(buffer.get(), gfx_managed_buffer::state_device);
	EXPECT_EQ(buffer->get_current_ref().buffer, handle(buffer->get_device_buffer()));
	EXPECT_EQ(buffer->get_ref_count(), 1);
	EXPECT_TRUE(current_memory_holds_pattern(buffer.get(), size));
}

TEST_F(VkManagedBufferResidency, MovingBackFreesTheDeviceCopyOnceTheGpuPassedIt)
{
	const uint64_t size = 64 * 1024;
	auto buffer = make_handle<test_buffer>(device, "back", nullptr, size, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
	fill_pattern(buffer.get(), size);
	buffer->request_transfer_to_device();
	settle(buffer.get(), gfx_managed_buffer::state_device);

	// Created after the move to the device has settled, so buffers destroyed during that move are
	// not counted.
	skv_test::vk_destroy_counter counted;
	// With a submission outstanding, the device copy has to outlive the request; on an idle queue
	// it could be gone before the checks below.
	keep_root_busy();
	buffer->request_transfer_to_host();
	EXPECT_EQ(buffer->get_current_ref().buffer, handle(buffer->get_host_buffer()));
	EXPECT_EQ(buffer->get_state(), gfx_managed_buffer::state_in_transfer);
	EXPECT_NE(buffer->get_device_buffer(), VK_NULL_HANDLE) << "draws before the switch may still read it";
	EXPECT_EQ(counted.buffers, 0);
	gfx_vk_queue* root = device->get_generic_queue();
	root->wait_idle();
	// The order matters: the queue is drained first, so that this pass finds the submission
	// finished and frees the device copy.
	root->complete_inflight_buffers();
	EXPECT_EQ(buffer->get_state(), gfx_managed_buffer::state_host);
	EXPECT_EQ(buffer->get_device_buffer(), VK_NULL_HANDLE);
	EXPECT_EQ(buffer->get_ref_count(), 1);
	EXPECT_EQ(counted.buffers, 1) << "the device copy only";
	// The current memory is the host copy again, so this reads back what the move left there.
	EXPECT_TRUE(current_memory_holds_pattern(buffer.get(), size));
}

} // namespace
