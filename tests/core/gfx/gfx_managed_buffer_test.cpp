/*
 * Follows managed buffers as a controller moves them between host and device memory according to
 * how recently they were used and how much warm memory is allowed. A test creates fake buffers,
 * uses or announces them, and then runs frames of a chosen length with a paging pass after each. A
 * fake transfer stays open until finish_transfer is called, so the states during a copy can be
 * checked too. Buffers whose last reference goes are queued in the controller and freed by a later
 * pass. The counters are process-wide statistics, so running totals are compared with values read
 * earlier in the test.
 */
#include "core/gfx/gfx_managed_buffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/types/UTL_stat.h"
#include "kit/death.h"
#include "kit/frame_loop.h"
#include "kit/command_line.h"
#include "kit/gfx_fake.h"
#include "kit/sizes.h"

namespace {

using skv_test::fake_managed_buffer;
using handle = gfx_object_handle<fake_managed_buffer>;

using skv_test::MiB;

// The lookup result is used directly, so the name must be that of a registered statistic.
float stat(const char* name) { return UTL_stat::find(name)->m_value; }

// The paging switch is itself a statistic, which makes it process-wide: it stays off for later
// tests unless it is set back.
void set_paging(bool on) { UTL_stat::find("gfx/managed_buffers/paging_enabled")->m_value = on ? 1.0f : 0.0f; }

// The controller starts with a warm budget of 0. Unless a test raises it, a warm buffer goes cold
// at the next pass.
class ManagedBuffer : public ::testing::Test
{
protected:
	void SetUp() override
	{
		loop.device().set_managed_buffer_controller(&controller);
		loop.frame(10.0);  // well past the times a new buffer starts with
	}
	void TearDown() override
	{
		// Undoes what a test may have switched off, then unlinks the controller while it is still
		// alive, since the fixture's members are destroyed after this.
		set_paging(true);
		loop.device().set_managed_buffer_controller(nullptr);
	}

	// The handle takes over the reference a new buffer is born with, so dropping the handle can
	// end the buffer's life.
	handle make(uint64_t size) { return handle::adopt(new fake_managed_buffer(&loop.device(), &controller, size)); }
	// A buffer just used from host memory, where paging left it.
	handle make_used_from_host(uint64_t size)
	{
		// With paging on, fetch_ref would start the move to the device at once. Switching it off
		// for this one use leaves the buffer hot but still in host memory.
		handle b = make(size);
		set_paging(false);
		b->fetch_ref();
		set_paging(true);
		return b;
	}

	// One frame of the given length, then the paging pass that the backend's frame start runs.
	void pass(double seconds)
	{
		// The clock has to move before the pass, which judges buffers by the time since their last
		// use and last move.
		loop.frame(seconds);
		loop.device().mark_start_of_frame(nullptr);
		controller.do_per_frame_work();
	}

	// Declared before the controller, which is built from its device and must be destroyed before
	// it.
	skv_test::frame_loop loop{0, 0};
	gfx_managed_buffer_controller controller{&loop.device()};
};

TEST_F(ManagedBuffer, UnusedDeviceBufferCoolsDownAndMovesToTheHost)
{
	handle b = make(MiB);
	// A new buffer lies in host memory. Its first use starts the move to the device without
	// waiting for a paging pass.
	b->fetch_ref();
	ASSERT_EQ(b->transfers.size(), 1u);
	EXPECT_TRUE(b->transfers[0].to_device);
	b->finish_transfer();
	EXPECT_EQ(b->get_state(), gfx_managed_buffer::state_device);
	EXPECT_EQ(b->m_region, gfx_memory_region_device);
	EXPECT_EQ(b->fetch_ref().buffer, b->device_buffer);

	// This advances the clock without paging. touch then renews the use but not the move, which
	// pulls the two ages apart before the pass looks at them.
	loop.frame(1.4);
	b->touch();
	pass(0.6);	// unused 0.6 s, moved 2 s ago
	EXPECT_EQ(b->get_usage_state(), gfx_managed_buffer::usage_warm);
	EXPECT_EQ(b->transfers.size(), 1u);

	pass(1.0 / 60);	 // nothing fits a warm budget of 0
	EXPECT_EQ(b->get_usage_state(), gfx_managed_buffer::usage_cold);
	// Going cold and starting the move back happen in the same pass. The state and region change
	// to host when the copy finishes.
	ASSERT_EQ(b->transfers.size(), 2u);
	EXPECT_FALSE(b->transfers[1].to_device);
	EXPECT_EQ(b->transfers[1].ref.buffer, b->device_buffer);
	b->finish_transfer();
	EXPECT_EQ(b->get_state(), gfx_managed_buffer::state_host);
	EXPECT_EQ(b->m_region, gfx_memory_region_host);
}

// The device-neutral frame start leaves paging to the backend, whose frame start runs it once.
TEST_F(ManagedBuffer, TheDevicesOwnFrameStartDoesNotPage)
{
	handle b = make_used_from_host(MiB);
	// A hot buffer in host memory is due for a move, so paging inside the frame start would show
	// up as a transfer here.
	loop.frame(0.5);
	loop.device().mark_start_of_frame(nullptr);
	EXPECT_TRUE(b->transfers.empty());
	controller.do_per_frame_work();
	EXPECT_EQ(b->transfers.size(), 1u);
}

TEST_F(ManagedBuffer, HotBufferIsLeftAloneRightAfterItsMove)
{
	handle b = make_used_from_host(MiB);
	loop.frame(0.3);
	pass(0.1);	// used 0.4 s ago from host memory: moves
	ASSERT_EQ(b->transfers.size(), 1u);
	b->finish_transfer();

	pass(0.3);	// unused 0.7 s, but moved only 0.3 s ago
	EXPECT_EQ(b->get_usage_state(), gfx_managed_buffer::usage_hot);
	// Now 0.6 s since the move and 1 s since the last use. Both ages must be large enough before a
	// hot device buffer cools.
	pass(0.3);
	EXPECT_EQ(b->get_usage_state(), gfx_managed_buffer::usage_warm);
}

TEST_F(ManagedBuffer, HotBufferInHostMemoryStaysHot)
{
	handle b = make_used_from_host(MiB);
	// A use 10 s old no longer earns a move to the device, as one 0.4 s old does, and a hot buffer
	// in host memory is not cooled either.
	pass(10.0);
	EXPECT_EQ(b->get_usage_state(), gfx_managed_buffer::usage_hot);
	EXPECT_EQ(b->get_state(), gfx_managed_buffer::state_host);
	EXPECT_TRUE(b->transfers.empty());
}

TEST_F(ManagedBuffer, OneTransferWhileInTransfer)
{
	handle b = make(MiB);
	const float uses = stat("gfx/managed_buffers/agp/count");
	for (int frame = 0; frame < 5; ++frame)
	{
		// Until the copy finishes, users keep getting the host buffer, and neither further uses
		// nor passes start a second transfer.
		EXPECT_EQ(b->fetch_ref().buffer, b->host_buffer);
		pass(1.0);
	}
	EXPECT_EQ(b->transfers.size(), 1u);
	EXPECT_EQ(b->get_state(), gfx_managed_buffer::state_in_transfer);
	// Five uses raise the count by one: those made while the copy is running are not counted as
	// host-memory uses.
	EXPECT_EQ(stat("gfx/managed_buffers/agp/count") - uses, 1.0f);
	b->finish_transfer();
	b->fetch_ref();
	pass(0.1);
	EXPECT_EQ(b->transfers.size(), 1u);
}

TEST_F(ManagedBuffer, PagingDisabledChangesStatesOnly)
{
	handle b = make(MiB);
	b->fetch_ref();
	// The move has to finish while the buffer is still of interest to paging, so that b starts the
	// rest of the test hot and in device memory.
	b->finish_transfer();
	set_paging(false);
	handle c = make(MiB);
	// Read after both buffers exist: c is already among the cold ones and b among the hot ones.
	const float cold = stat("gfx/managed_buffers/cold/count");
	const float hot = stat("gfx/managed_buffers/hot/count");
	// An announced use lifts a cold buffer to warm, not to hot.
	c->hint_future_usage();
	EXPECT_EQ(c->get_usage_state(), gfx_managed_buffer::usage_warm);

	pass(1.0);
	EXPECT_EQ(b->get_usage_state(), gfx_managed_buffer::usage_warm);
	EXPECT_EQ(c->get_usage_state(), gfx_managed_buffer::usage_cold);  // the warm budget is 0
	pass(0.1);
	EXPECT_EQ(b->get_usage_state(), gfx_managed_buffer::usage_cold);
	// c went from cold to warm and back, so it cancels out. The one extra cold buffer, and the one
	// hot buffer fewer, is b.
	EXPECT_EQ(stat("gfx/managed_buffers/cold/count"), cold + 1);
	EXPECT_EQ(stat("gfx/managed_buffers/hot/count"), hot - 1);

	// Usage states still follow real use with paging off, but no transfer starts.
	c->fetch_ref();
	pass(0.1);
	EXPECT_EQ(c->get_usage_state(), gfx_managed_buffer::usage_hot);
	EXPECT_EQ(b->transfers.size(), 1u);	 // only its move before paging was turned off
	EXPECT_EQ(b->get_state(), gfx_managed_buffer::state_device);
	EXPECT_TRUE(c->transfers.empty());
	EXPECT_EQ(c->get_state(), gfx_managed_buffer::state_host);
}

TEST_F(ManagedBuffer, DeletionWaitsForTheTransfer)
{
	const float alive = stat("gfx/managed_buffers/count");
	handle b = make(MiB);
	b->fetch_ref();
	// The plain pointer stays valid after the handle is reset because the running transfer holds a
	// reference.
	fake_managed_buffer* raw = b.get();
	b.reset();	// the running copy still holds it
	pass(0.1);
	EXPECT_EQ(controller.pending_deletion_count(), 0u);
	EXPECT_EQ(stat("gfx/managed_buffers/count"), alive + 1);

	raw->finish_transfer();	 // the copy's release hands it to the controller
	EXPECT_EQ(controller.pending_deletion_count(), 1u);
	EXPECT_EQ(stat("gfx/managed_buffers/count"), alive + 1);
	bool live = false;
	// A buffer waiting for deletion has already left the controller's list, although the count
	// statistic includes it until a pass frees it.
	controller.get_buffers([&](const std::vector<gfx_managed_buffer*>& list) { live = !list.empty(); });
	EXPECT_FALSE(live);

	pass(0.1);
	EXPECT_EQ(controller.pending_deletion_count(), 0u);
	EXPECT_EQ(stat("gfx/managed_buffers/count"), alive);
}

TEST_F(ManagedBuffer, HandedOverBufferStillHeldWaits)
{
	handle b = make(MiB);
	fake_managed_buffer* raw = b.get();
	// With no transfer running, dropping the last handle queues the buffer at once. It still
	// exists until the next pass, so raw may be used up to there.
	b.reset();
	EXPECT_EQ(controller.pending_deletion_count(), 1u);
	raw->retain();	// taken up again by someone holding a plain pointer
	// The pass skips a queued buffer that has been retained again and leaves it in the queue. Once
	// the reference is gone, the next pass frees it.
	pass(0.1);
	EXPECT_EQ(controller.pending_deletion_count(), 1u);
	raw->release();
	pass(0.1);
	EXPECT_EQ(controller.pending_deletion_count(), 0u);
}

TEST_F(ManagedBuffer, Statistics)
{
	// The expected vectors below list their values in this order.
	const char* names[] = {"gfx/managed_buffers/count", "gfx/managed_buffers/host/bytes",
		"gfx/managed_buffers/host/count", "gfx/managed_buffers/device/bytes", "gfx/managed_buffers/device/count",
		"gfx/managed_buffers/hot/bytes", "gfx/managed_buffers/warm/bytes", "gfx/managed_buffers/cold/bytes",
		"gfx/managed_buffers/agp/count", "gfx/managed_buffers/agp/bytes"};
	std::vector<float> before;
	for (const char* name : names)
		before.push_back(stat(name));
	auto delta = [&] {
		std::vector<float> d;
		for (size_t i = 0; i < std::size(names); ++i)
			d.push_back(stat(names[i]) - before[i]);
		return d;
	};
	const float M = float(MiB);
	{
		handle a = make(MiB);
		handle b = make(3 * MiB);
		// New buffers count as cold and in host memory: 1 + 3 = 4 MiB under both headings.
		EXPECT_EQ(delta(), (std::vector<float>{2, 4 * M, 2, 0, 0, 0, 0, 4 * M, 0, 0}));
		a->hint_future_usage();
		b->fetch_ref();
		b->finish_transfer();
		// The 1 MiB buffer is announced, so it is warm and still in host memory. The 3 MiB buffer
		// was used once from there and is now hot and on the device.
		EXPECT_EQ(delta(), (std::vector<float>{2, M, 1, 3 * M, 1, 3 * M, M, 0, 1, 3 * M}));
		b->fetch_ref();  // from device memory: not a host-memory use
		EXPECT_EQ(delta(), (std::vector<float>{2, M, 1, 3 * M, 1, 3 * M, M, 0, 1, 3 * M}));
	}
	// Closing the block only queues the buffers. This pass frees them and takes them out of the
	// counters.
	pass(0.1);
	// Deleted buffers leave the counters; host-memory uses stay counted.
	EXPECT_EQ(delta(), (std::vector<float>{0, 0, 0, 0, 0, 0, 0, 0, 1, 3 * M}));
}

TEST_F(ManagedBuffer, LargeFlag)
{
	// The limit itself already counts as large.
	EXPECT_FALSE(make(gfx_managed_buffer::k_large_size - 1)->is_large());
	EXPECT_TRUE(make(gfx_managed_buffer::k_large_size)->is_large());
}

// Warm buffers announced just now, in host memory: which of them the first pass starts moving.
TEST_F(ManagedBuffer, WarmMovesWithinBudgetAndMovementLimit)
{
	struct row
	{
		std::vector<uint64_t> sizes;  // MiB
		uint64_t budget;			  // MiB
		bool infinite;
		std::vector<bool> moved;
		float missed;
	};
	// In one frame 40 + 40 = 80 MiB may start moving but 60 + 60 = 120 may not. A buffer held back
	// by that limit stays warm and is not missed. In the last row 60 + 30 = 90 MiB fits the budget
	// of 100, while the third buffer would make 150, so it is counted as missed and goes cold.
	const row rows[] = {
		{{60, 60, 60}, 1024, false, {true, false, false}, 0},
		{{40, 40, 40}, 1024, false, {true, true, false}, 0},
		{{150, 10}, 1024, false, {true, false}, 0},	 // the first move of a frame always starts
		{{60, 60, 60}, 1024, true, {true, true, true}, 0},
		{{60, 30, 60}, 100, false, {true, true, false}, 1},
	};
	for (const row& r : rows)
	{
		SCOPED_TRACE(testing::Message() << "row with " << r.sizes.size() << " buffers, budget " << r.budget
										<< (r.infinite ? ", infinite" : ""));
		// The controller picks up the option when it is built: the line is cleared right after,
		// and the infinite row still moves everything.
		skv_test::set_command_line(r.infinite ? std::vector<const char*>{"--gfx_agp_infinite_transfers"}
											  : std::vector<const char*>{});
		auto local = std::make_unique<gfx_managed_buffer_controller>(&loop.device());
		skv_test::set_command_line({});
		local->set_warm_budget(r.budget * MiB);
		std::vector<handle> buffers;
		for (uint64_t size : r.sizes)
		{
			buffers.push_back(handle::adopt(new fake_managed_buffer(&loop.device(), local.get(), size * MiB)));
			buffers.back()->hint_future_usage();
		}
		loop.frame(0.1);
		local->do_per_frame_work();
		for (size_t i = 0; i < buffers.size(); ++i)
			EXPECT_EQ(!buffers[i]->transfers.empty(), r.moved[i]) << "buffer " << i;
		EXPECT_EQ(stat("gfx/managed_buffers/missed/count"), r.missed);
		// The one buffer that can be missed in these rows is 60 MiB.
		EXPECT_EQ(stat("gfx/managed_buffers/missed/bytes"), r.missed * 60 * MiB);
		for (size_t i = 0; i < buffers.size(); ++i)
			EXPECT_EQ(buffers[i]->get_usage_state(),
				r.missed && i == 2 ? gfx_managed_buffer::usage_cold : gfx_managed_buffer::usage_warm);
		// A running copy holds a reference to its buffer, so the copies finish first. The handles
		// go next, and the controller the buffers are registered with goes last.
		for (handle& b : buffers)
			while (b->in_transfer())
				b->finish_transfer();
		buffers.clear();
		local.reset();
	}
}

TEST_F(ManagedBuffer, SkippedWarmBufferMovesNextFrame)
{
	// A large budget leaves the movement limit as the only reason to skip: 120 MiB is too much for
	// one frame but well within 1024.
	controller.set_warm_budget(1024 * MiB);
	handle a = make(60 * MiB);
	handle b = make(60 * MiB);
	a->hint_future_usage();
	b->hint_future_usage();
	pass(0.1);
	EXPECT_EQ(a->transfers.size() + b->transfers.size(), 1u);
	pass(0.1);	// the first still in transfer only takes budget
	EXPECT_EQ(a->transfers.size(), 1u);
	EXPECT_EQ(b->transfers.size(), 1u);
	a->finish_transfer();
	b->finish_transfer();
	pass(0.1);
	EXPECT_EQ(stat("gfx/managed_buffers/missed/count"), 0.0f);
}

// A warm buffer moved within the last second is kept only while the warm budget takes it.
TEST_F(ManagedBuffer, KeptWarmBufferBeyondTheBudgetIsDemoted)
{
	controller.set_warm_budget(1024 * MiB);
	handle a = make(60 * MiB);
	a->hint_future_usage();
	pass(0.1);
	ASSERT_EQ(a->transfers.size(), 1u);
	a->finish_transfer();
	pass(0.1);
	EXPECT_EQ(a->get_usage_state(), gfx_managed_buffer::usage_warm) << "kept within the budget";
	EXPECT_EQ(a->transfers.size(), 1u);

	// 60 MiB no longer fits. The buffer is sent back although it reached the device only moments
	// ago.
	controller.set_warm_budget(30 * MiB);
	pass(0.1);
	EXPECT_EQ(a->get_usage_state(), gfx_managed_buffer::usage_cold);
	ASSERT_EQ(a->transfers.size(), 2u);
	EXPECT_FALSE(a->transfers[1].to_device);
	a->finish_transfer();
}

TEST(ManagedBufferDeathTest, Failures)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			skv_test::fake_device device;
			auto* b = new fake_managed_buffer(&device, nullptr, 64);
			b->update_state(gfx_managed_buffer::state_in_transfer);
			b->release();
		},
		"Managed buffer is in transfer state at the end of its life");
	// The buffer was created without this controller, so it is not in the list that registration
	// for deletion searches.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			skv_test::fake_device device;
			gfx_managed_buffer_controller controller(&device);
			auto* b = new fake_managed_buffer(&device, nullptr, 64);
			controller.register_buffer_for_deletion(b);
		},
		"iterator != m_buffers.end\\(\\)");
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			gfx_managed_buffer_controller controller(nullptr);
		},
		"device");
}

}  // namespace
