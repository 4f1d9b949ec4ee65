/*
 * Checks how a device times its GPU work with a ring of three timestamp queries. Passes on the
 * root queue take slots from the current query; the end of the frame marks it pending and moves
 * the write index on; a later frame end reads the results once they are there, merges the passes
 * into one busy time and frees the slots. The tests therefore record passes, end the frame, supply
 * timestamps by hand and end another frame.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/gfx/gfx_logical_device.h"
#include "core/types/UTL_stat.h"
#include "kit/gfx_fake.h"

using skv_test::fake_command_buffer;
using skv_test::fake_device;
using skv_test::fake_query;

namespace {

// A living device with coarse timers (or without) and a command buffer on its root queue.
struct timed_device
{
	explicit timed_device(bool coarse_timer = true, bool async = false, bool transfer = false)
		: device(async, transfer), cb(device.get_root_queue(), &device)
	{
		// Has to be set before the device comes to life, since it decides whether the frame
		// queries exist.
		device.m_coarse_timer = coarse_timer;
		// The current device is kept per thread, so the earlier one is saved here and put back by
		// the destructor.
		previous = gfx_logical_device::get_tls_device();
		gfx_logical_device::set_tls_device(&device);
		device.come_to_life_once();
	}
	~timed_device() { gfx_logical_device::set_tls_device(previous); }

	// Returns the timestamp entries the recorded descriptor got.
	gfx_timestamp_entries render_pass(fake_command_buffer& on, const std::string& name)
	{
		gfx_render_pass_begin_desc desc;
		desc.width = 64;
		desc.height = 64;
		on.begin_render_pass(nullptr, nullptr, desc, name);
		// Read from the record, not from desc: the timestamps are in the recorded copy.
		return on.record<gfx_command_begin_render_pass>(on.records.size() - 1).desc.timestamps;
	}
	gfx_timestamp_entries compute_pass(fake_command_buffer& on, const std::string& name)
	{
		gfx_command_begin_compute_pass record{};
		record.opcode = gfx_op_begin_compute_pass;
		record.name.set(name);
		on.encode_command(record, sizeof(record));
		return on.record<gfx_command_begin_compute_pass>(on.records.size() - 1).desc.timestamps;
	}
	gfx_timestamp_entries render_pass(const std::string& name) { return render_pass(cb, name); }
	gfx_timestamp_entries compute_pass(const std::string& name) { return compute_pass(cb, name); }

	fake_query* query(uint32_t entry) { return static_cast<fake_query*>(device.get_frame_query(entry).query.get()); }
	void stamp(uint32_t entry, const std::vector<uint64_t>& values, uint32_t first = 0)
	{
		for (uint32_t i = 0; i < values.size(); ++i)
			query(entry)->set_result(first + i, values[i]);
	}

	// Declared before cb, which is constructed from its root queue.
	fake_device device;
	fake_command_buffer cb;
	gfx_logical_device* previous;
};

} // namespace

TEST(GfxFrameTiming, OverlappingPassesCountOnceAndBadPassesAreSkippedButReset)
{
	timed_device t;
	for (uint32_t i = 0; i < 3; ++i)
	{
		ASSERT_NE(t.query(i), nullptr);
		EXPECT_EQ(t.query(i)->get_name(), "GFX device query");
		EXPECT_EQ(t.query(i)->get_slot_count(), 2048u);
		EXPECT_EQ(t.query(i)->get_type(), gfx_query_timestamp);
	}
	EXPECT_NE(t.query(0), t.query(1));

	// A render pass takes four slots and a compute pass two, so the passes start at 0, 4, 8 and 12
	// and use 14 slots together.
	const gfx_timestamp_entries first = t.render_pass("Scene");
	ASSERT_EQ(first.count, 1u);
	EXPECT_EQ(first.entries[0].query, t.query(0));
	EXPECT_EQ(first.entries[0].first_slot, 0u);
	EXPECT_EQ(first.entries[0].second_slot, 1u);
	EXPECT_EQ(first.entries[0].third_slot, 2u);
	EXPECT_EQ(first.entries[0].fourth_slot, 3u);
	EXPECT_EQ(t.render_pass("Clouds").entries[0].first_slot, 4u);
	EXPECT_EQ(t.render_pass("Backwards").entries[0].first_slot, 8u);
	EXPECT_EQ(t.cb.get_pass_name(), "Backwards");
	EXPECT_EQ(t.compute_pass("Backwards compute").entries[0].first_slot, 12u);

	t.device.mark_end_of_frame();
	EXPECT_TRUE(t.device.get_frame_query(0).pending_resolve);
	EXPECT_EQ(t.device.get_frame_query_write_index(), 1u);

	// [100, 150] with [120, 200] and [180, 260] with [190, 300] merge into [100, 300]; the third
	// pass ends before it starts and adds nothing, and so does the compute pass.
	t.stamp(0, {100, 150, 120, 200, 180, 260, 190, 300, 500, 510, 505, 400, 700, 690});
	t.device.mark_end_of_frame();
	// 300 - 100 = 200 ns, where adding up the four ranges would give 320. "Backwards" is dropped
	// whole: its first range, 500 to 510, is in order, but the second runs from 505 to 400.
	EXPECT_DOUBLE_EQ(t.device.m_last_gpu_busy_time, 2.0e-7);
	EXPECT_EQ(t.device.get_frame_query_read_index(), 1u);
	EXPECT_FALSE(t.device.get_frame_query(0).pending_resolve);
	EXPECT_EQ(t.device.get_frame_query(0).slots_used, 0u);
	EXPECT_TRUE(t.device.get_frame_query(0).passes.empty());
	// The slots of the two skipped passes, 8 to 13, are reset with the rest, ready for the next
	// use of this ring entry.
	for (uint32_t slot = 0; slot < 14; ++slot)
		EXPECT_TRUE(t.query(0)->can_write(slot) && !t.query(0)->has_result(slot)) << slot;
}

TEST(GfxFrameTiming, RingWaitsForResultsAndSkipsPendingEntries)
{
	timed_device t;
	t.compute_pass("Sky compute");
	t.device.mark_end_of_frame();  // entry 0 pending
	EXPECT_EQ(t.device.get_frame_query_write_index(), 1u);

	t.device.mark_end_of_frame();  // no results yet, nothing timed: both indices stay
	EXPECT_EQ(t.device.get_frame_query_read_index(), 0u);
	EXPECT_EQ(t.device.get_frame_query_write_index(), 1u);

	t.render_pass("Frame 2");
	t.device.mark_end_of_frame();
	t.render_pass("Frame 3");
	t.device.mark_end_of_frame();
	// Entries 0, 1 and 2 are now pending, and the write index has wrapped round to 0.
	EXPECT_EQ(t.device.get_frame_query_write_index(), 0u);

	// Entry 0 still waits for the GPU: this frame is not timed.
	EXPECT_EQ(t.render_pass("Frame 4").count, 0u);
	// Still the two slots of "Sky compute": the untimed pass took none.
	EXPECT_EQ(t.device.get_frame_query(0).slots_used, 2u);
	// The write index steps past the pending entry, while the read index stays on it until its
	// results arrive.
	t.device.mark_end_of_frame();
	EXPECT_EQ(t.device.get_frame_query_write_index(), 1u);
	EXPECT_EQ(t.device.get_frame_query_read_index(), 0u);

	t.stamp(0, {1000, 1400});
	t.device.mark_end_of_frame();
	EXPECT_EQ(t.device.get_frame_query_read_index(), 1u);
	EXPECT_DOUBLE_EQ(t.device.m_last_gpu_busy_time, 400e-9);
	// 0 to 10 and 5 to 20 overlap, giving 20 ns. The two frame ends below take the read index from
	// 1 through 2 back to 0.
	t.stamp(1, {0, 10, 5, 20});
	t.stamp(2, {0, 10, 5, 20});
	t.device.mark_end_of_frame();
	t.device.mark_end_of_frame();
	EXPECT_DOUBLE_EQ(t.device.m_last_gpu_busy_time, 20e-9);
	EXPECT_EQ(t.device.get_frame_query_read_index(), 0u);
}

TEST(GfxFrameTiming, OnlyRootQueuePassesOfDevicesWithCoarseTimersAreTimed)
{
	{
		// The inner scope destroys this device before the next is made, so the saved current
		// device is restored in order.
		timed_device t(false);
		for (uint32_t i = 0; i < 3; ++i)
			EXPECT_EQ(t.query(i), nullptr);
		EXPECT_EQ(t.render_pass("Scene").count, 0u);
		EXPECT_EQ(t.compute_pass("Sky").count, 0u);
		t.device.mark_end_of_frame();
		EXPECT_EQ(t.device.get_frame_query_write_index(), 0u);
		EXPECT_EQ(t.device.get_frame_query(0).slots_used, 0u);
		EXPECT_EQ(t.device.m_last_gpu_busy_time, 0.0);
	}
	timed_device t(true, true, true);
	// The queue decides, not the kind of pass: compute on the async queue is not timed, compute on
	// the root queue is.
	fake_command_buffer async(t.device.get_async_compute_queue(), &t.device);
	fake_command_buffer transfer(t.device.get_transfer_queue(), &t.device);
	EXPECT_EQ(t.compute_pass(async, "Async").count, 0u);
	EXPECT_EQ(t.render_pass(transfer, "Copy").count, 0u);
	EXPECT_EQ(t.device.get_frame_query(0).slots_used, 0u);
	EXPECT_EQ(t.compute_pass("Root").count, 1u);
}

TEST(GfxFrameTiming, PassesThatDoNotFitAreNotTimed)
{
	timed_device t;
	// 511 * 4 = 2044 slots; two more for "Odd" leave 2046 and 2047. The refused render pass takes
	// nothing, so "Last" still fits, which gives 511 + 2 = 513 passes.
	for (int i = 0; i < 511; ++i)
		ASSERT_EQ(t.render_pass("Tile").count, 1u);
	EXPECT_EQ(t.compute_pass("Odd").entries[0].first_slot, 2044u);
	// Two slots left: a render pass needs four.
	EXPECT_EQ(t.render_pass("Late").count, 0u);
	const gfx_timestamp_entries last = t.compute_pass("Last");
	ASSERT_EQ(last.count, 1u);
	EXPECT_EQ(last.entries[0].second_slot, 2047u);
	EXPECT_EQ(t.compute_pass("Full").count, 0u);
	EXPECT_EQ(t.device.get_frame_query(0).slots_used, 2048u);
	EXPECT_EQ(t.device.get_frame_query(0).passes.size(), 513u);
}

TEST(GfxFrameTiming, DumpPrintsOneFrameAndSwitchesItselfOff)
{
	UTL_stat* dump = UTL_stat::find("gfx/dump_queries");
	ASSERT_NE(dump, nullptr);
	timed_device t;
	t.compute_pass("Sky compute");
	t.render_pass("Scene");
	t.render_pass("Backwards");
	t.device.mark_end_of_frame();
	// Printed times count from the earliest start, 10: 10 to 40 becomes 0 to 30, and the 25 to 60
	// of "Scene" becomes 15 to 50. "Backwards" is left out.
	t.stamp(0, {10, 40, 20, 30, 25, 60, 70, 80, 75, 65});

	dump->m_value = 1.0f;
	testing::internal::CaptureStdout();
	t.device.mark_end_of_frame();
	EXPECT_EQ(testing::internal::GetCapturedStdout(),
		"  0:               0 ->              30                                     (           30               ns) "
		"Sky compute\n"
		"  1:              10 ->              20,              15 ->              50 (           10/           35 ns) "
		"Scene\n");
	EXPECT_EQ(dump->m_value, 0.0f);

	// The value went back to 0 after one dump, so this frame, in ring entry 1, prints nothing.
	t.render_pass("Quiet");
	t.device.mark_end_of_frame();
	t.stamp(1, {1, 2, 3, 4});
	testing::internal::CaptureStdout();
	t.device.mark_end_of_frame();
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}
