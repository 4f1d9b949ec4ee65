/*
 * Exercises the allocator that hands out ranges of large mapped chunks, and the typed streaming
 * buffers that map through it. A chunk that runs full is retired, moves in flight at the end of
 * the frame, becomes available once the queues have passed it, and is then reused or released. The
 * allocator tests drive this cycle without a device by moving queue counters by hand and calling
 * mark_end_of_frame(). The streaming tests use a fake device and check that sizes, strides and
 * frame generations carry through to the allocator, whose recorded tries, syncs and frees serve as
 * evidence.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/gfx/gfx_buffer_allocator.h"
#include "core/gfx/gfx_buffer_streaming.h"
#include "core/gfx/gfx_queue.h"
#include "core/types/log.h"
#include "kit/death.h"
#include "kit/frame_loop.h"
#include "kit/gfx_fake.h"

namespace {

using chunk = gfx_buffer_allocator::buffer_allocation;
using skv_test::fake_buffer_allocator;

constexpr uint64_t k_mib = 1048576;

// A queue whose two generation counters the test moves by hand.
struct hand_queue : gfx_queue
{
	hand_queue() : gfx_queue(gfx_queue_class_generic) {}
	// Equal values mean an idle queue. A committed value behind the next one, such as 4 and 2,
	// leaves work outstanding.
	void set(uint64_t next, uint64_t committed)
	{
		m_next_generation = next;
		m_committed_generation = committed;
	}
};

// An allocator without a device, on hand-moved queues.
struct allocator_fixture : testing::Test
{
	// Declared before the allocator, which keeps raw pointers to both queues, so that they outlive
	// it.
	hand_queue root, compute;
	gfx_object_handle<fake_buffer_allocator> a =
		gfx_object_handle<fake_buffer_allocator>::adopt(new fake_buffer_allocator(nullptr, gfx_buffer_usage_constant));

	allocator_fixture()
	{
		a->m_queue = &root;
		a->m_queue2 = &compute;
	}
	// Drops the mapped pointer and the generation for tests that look at nothing but the range.
	gfx_memory_ref take(uint64_t size)
	{
		uint64_t generation = 0;
		return a->__allocate_chunk(size, generation).second;
	}
};

typedef allocator_fixture GfxBufferAllocator;

// A device with a further compute-only queue that is not its async compute queue (one that only
// presents, say).
struct device_with_spare_compute_queue : skv_test::fake_device
{
	gfx_queue spare{gfx_queue_class_async_compute};
	std::vector<gfx_queue*> get_all_queues() override
	{
		// The extra queue has the compute class but is not what get_async_compute_queue() returns.
		// An allocator that picked its second queue by class from this list would wrongly wait for
		// it.
		std::vector<gfx_queue*> all = fake_device::get_all_queues();
		all.push_back(&spare);
		return all;
	}
};

} // namespace

// Chunks wait for exactly the device's root queue and its async compute queue, if it has one.
TEST(GfxBufferAllocatorQueues, AreTheDevicesRootAndAsyncComputeQueues)
{
	device_with_spare_compute_queue plain;
	auto a = gfx_object_handle<fake_buffer_allocator>::adopt(new fake_buffer_allocator(&plain, gfx_buffer_usage_vertex));
	EXPECT_EQ(a->m_queue, plain.get_root_queue());
	EXPECT_EQ(a->m_queue2, nullptr);

	skv_test::fake_device with_async(true);
	auto b =
		gfx_object_handle<fake_buffer_allocator>::adopt(new fake_buffer_allocator(&with_async, gfx_buffer_usage_vertex));
	EXPECT_EQ(b->m_queue, with_async.get_root_queue());
	ASSERT_NE(with_async.get_async_compute_queue(), nullptr);
	EXPECT_EQ(b->m_queue2, with_async.get_async_compute_queue());
}

TEST(GfxBufferAllocatorName, UsageWordsInFixedOrder)
{
	const struct
	{
		gfx_buffer_usage usage;
		const char* name;
	} cases[] = {
		{gfx_buffer_usage_vertex | gfx_buffer_usage_index, "Index Vertex Streaming Buffer"},
		{gfx_buffer_usage_constant, "Constant Streaming Buffer"},
		{gfx_buffer_usage_descriptor | gfx_buffer_usage_indirect | gfx_buffer_usage_storage,
			"Storage Indirect Descriptor Streaming Buffer"},
		{gfx_buffer_usage_none, "Streaming Buffer"},
	};
	// The flags are or-ed together, so their order in the source is lost; the word order comes
	// from the naming function alone.
	for (const auto& c : cases)
		EXPECT_EQ(gfx_buffer_allocator_name(c.usage), c.name);
	skv_test::fake_device device;
	EXPECT_EQ(device.get_host_buffer_allocator(gfx_buffer_usage_vertex | gfx_buffer_usage_index)->get_name(),
		"Index Vertex Streaming Buffer");
}

TEST_F(GfxBufferAllocator, RangesAreAlignedAndChunksSizedToTheRequest)
{
	EXPECT_EQ(a->get_alignment(), 16u);
	a->m_alignment = 256;
	EXPECT_EQ(take(300).offset, 0u);
	const gfx_memory_ref r = take(100);
	// The first range ends at 300 and the next multiple of 256 is 512. Just the start is aligned:
	// the chunk is then used up to 512 + 100 = 612.
	EXPECT_EQ(r.offset, 512u);
	EXPECT_EQ(r.size, 100u);
	EXPECT_EQ(a->get_current()->m_used, 612u);
	EXPECT_EQ(r.buffer, a->get_current()->m_buffer);

	// Exactly the default takes the default; one byte more is rounded up to 4096.
	take(k_mib);
	take(k_mib + 1);
	// The first two requests share one default chunk, hence three tries for four requests. 1048577
	// rounded up to a multiple of 4096 is 257 * 4096 = 1052672.
	EXPECT_EQ(a->tries, (std::vector<uint64_t>{k_mib, k_mib, 1052672}));
	// A new chunk starts its range at 0, without padding.
	EXPECT_EQ(a->get_current()->m_used, k_mib + 1);
}

TEST_F(GfxBufferAllocator, FailingAllocationsHalveDownToTheRequest)
{
	a->max_chunk = 400000;
	const gfx_memory_ref r = take(300000);
	// Half of 524288 is 262144, which could not hold the request, so the last try is the requested
	// size itself.
	EXPECT_EQ(a->tries, (std::vector<uint64_t>{k_mib, 524288, 300000}));
	EXPECT_EQ(r.size, 300000u);
	EXPECT_EQ(a->get_current()->m_capacity, 300000u);
}

TEST_F(GfxBufferAllocator, RetiredChunkWaitsForBothQueues)
{
	root.set(5, 5);
	compute.set(3, 3);
	take(k_mib);
	chunk* first = a->get_current();
	// The first request filled its chunk to the last byte, so even 16 bytes need a new one.
	take(16);  // frame N: the first chunk is retired
	EXPECT_EQ(a->m_retired, std::vector<chunk*>{first});
	a->mark_end_of_frame();
	EXPECT_EQ(a->commits, 1);
	// A chunk retired in this frame goes in flight even with both queues idle; it can become
	// available at a later frame end at the earliest.
	EXPECT_EQ(a->m_in_flight, std::vector<chunk*>{first});

	// Frame N+1: still in flight although the GPU is idle.
	take(k_mib);
	EXPECT_EQ(a->tries.size(), 3u);
	EXPECT_EQ(a->activations, 0);

	// The compute queue lags: still not done.
	root.set(6, 6);
	// The chunk went in flight when the next generations were 5 and 3. The root queue has
	// committed 6, but the compute queue just 2, so the chunk has to stay.
	compute.set(4, 2);
	a->mark_end_of_frame();
	// The second chunk was retired by the last request and is in flight too, so the check counts
	// this one chunk instead of comparing the whole list.
	EXPECT_EQ(std::count(a->m_in_flight.begin(), a->m_in_flight.end(), first), 1);
	compute.set(4, 3);
	a->mark_end_of_frame();
	ASSERT_FALSE(a->m_available.empty());
	EXPECT_EQ(a->m_available.front(), first);
	EXPECT_EQ(first->m_used, 0u);
	// On becoming available the chunk is stamped with the queues' current next generations, 6 and
	// 4, not those it waited for.
	EXPECT_EQ(first->m_generation, 6u);
	EXPECT_EQ(first->m_generation2, 4u);

	// Reused, not allocated again.
	take(k_mib);
	EXPECT_EQ(a->get_current(), first);
	EXPECT_EQ(a->activations, 1);
	EXPECT_EQ(a->tries.size(), 3u);
}

TEST_F(GfxBufferAllocator, AvailableChunksSortByClassThenCapacity)
{
	auto make = [&](int sort_class, uint64_t capacity) {
		a->sort_class = sort_class;
		chunk* c = a->allocate_buffer(capacity);
		// Placed straight in flight on queues that were never advanced, so the next frame end
		// makes all four chunks available and sorts them.
		a->m_in_flight.push_back(c);
		return c;
	};
	chunk* host_big = make(1, 2 * k_mib);
	chunk* device_big = make(0, 3 * k_mib);
	chunk* host_small = make(1, k_mib);
	chunk* device_small = make(0, k_mib);
	a->mark_end_of_frame();
	EXPECT_EQ(a->m_available, (std::vector<chunk*>{device_small, device_big, host_small, host_big}));
	// The first fit for 1.5 MiB is the device chunk.
	a->find_new_buffer(k_mib + k_mib / 2);
	// The 1 MiB device chunk is too small and the 3 MiB one comes next. The 2 MiB host chunk would
	// be a tighter fit, but the lower sort class goes first.
	EXPECT_EQ(a->get_current(), device_big);
}

TEST_F(GfxBufferAllocator, IdleChunksAreReleasedOnlyInPairs)
{
	a->sort_class = 0;
	chunk* one = a->allocate_buffer(k_mib);
	one->m_generation = 10;
	a->m_available.push_back(one);
	root.set(1000, 1000);
	a->mark_end_of_frame();
	// 990 generations idle, and still kept, because it is the sole available chunk.
	EXPECT_EQ(a->m_available.size(), 1u);

	chunk* two = a->allocate_buffer(2 * k_mib);
	two->m_generation = 10;
	a->m_available.push_back(two);
	// Both chunks are stamped 10. At 54 they have been idle for 44 generations and stay; at 55,
	// with 45, both are released together.
	root.set(54, 54);
	a->mark_end_of_frame();
	EXPECT_EQ(a->m_available.size(), 2u);
	root.set(55, 55);
	a->mark_end_of_frame();
	EXPECT_TRUE(a->m_available.empty());
	EXPECT_EQ(a->freed, (std::vector<uint64_t>{k_mib, 2 * k_mib}));
	EXPECT_EQ(a->get_generation(), 3u);
}

TEST_F(GfxBufferAllocator, DeletionReleasesEveryChunk)
{
	take(k_mib);
	take(k_mib);  // one retired
	a->mark_end_of_frame();  // now in flight
	take(k_mib);  // retired again
	a->m_available.push_back(a->allocate_buffer(4096));
	a->freed.clear();
	EXPECT_TRUE(a->will_delete());
	// One chunk from each place the allocator can hold one: current, retired, in flight and
	// available.
	EXPECT_EQ(a->freed.size(), 4u);
	EXPECT_EQ(a->get_current(), nullptr);
	EXPECT_TRUE(a->m_retired.empty() && a->m_in_flight.empty() && a->m_available.empty());
}

TEST_F(GfxBufferAllocator, InvalidateGivesTheTailBackButNeverGrowsTheRange)
{
	gfx_memory_ref r = take(100);
	// A kept size of 0 means the whole range: nothing is given back and all 100 bytes are synced.
	a->invalidate_chunk(r, 0);
	EXPECT_EQ(r.size, 100u);
	ASSERT_EQ(a->syncs.size(), 1u);
	EXPECT_EQ(a->syncs[0].second, 100u);

	// Last range: kept size rounded up to 16, the tail handed out next.
	a->invalidate_chunk(r, 20);
	// 20 rounds up to 32 so that the next range starts aligned at the new end of use.
	EXPECT_EQ(r.size, 32u);
	EXPECT_EQ(a->get_current()->m_used, 32u);
	EXPECT_EQ(take(8).offset, 32u);

	// Not the last range: only the size shrinks.
	a->invalidate_chunk(r, 5);
	// Another range follows now, so no bytes can be reused and the size needs no rounding.
	EXPECT_EQ(r.size, 5u);
	EXPECT_EQ(a->get_current()->m_used, 40u);

	// Near a chunk's end the rounded size is capped at what was mapped.
	a->m_alignment = 256;
	// Use stands at 40, so this range starts at 256 and ends 256 bytes before the chunk's end. The
	// next 100 bytes start there, leaving 156.
	take(a->get_current()->m_capacity - 512);
	gfx_memory_ref tail = take(100);
	const uint64_t used = a->get_current()->m_used;
	ASSERT_EQ(used, a->get_current()->m_capacity - 156);
	a->invalidate_chunk(tail, 50);
	// 50 would round up to 256, more than the 100 bytes mapped, so the range stays as it was.
	EXPECT_EQ(tail.size, 100u);
	EXPECT_EQ(a->get_current()->m_used, used);

	// A range of another chunk is left alone.
	gfx_memory_ref foreign{12345, 64, 0, 0};
	a->invalidate_chunk(foreign, 8);
	EXPECT_EQ(foreign.size, 64u);
}

TEST_F(GfxBufferAllocator, ExtensionOnlyAtTheEndOfTheCurrentChunkInItsFrame)
{
	uint64_t generation = 0;
	auto [p, r] = a->__allocate_chunk(16, generation);
	EXPECT_TRUE(a->can_extend_chunk(r, 64, generation));
	auto* q = static_cast<uint8_t*>(a->__extend_chunk(r, 64, generation));
	// The extension continues directly behind the first 16 bytes, so the caller sees one
	// contiguous range of 80.
	EXPECT_EQ(q, static_cast<uint8_t*>(p) + 16);
	EXPECT_EQ(r.size, 80u);
	// 80 bytes are in use, so a further 1 MiB would run past the chunk. The refused extension must
	// leave the range untouched.
	EXPECT_FALSE(a->can_extend_chunk(r, k_mib, generation));
	EXPECT_EQ(a->__extend_chunk(r, k_mib, generation), nullptr);
	EXPECT_EQ(r.size, 80u);

	a->mark_end_of_frame();
	EXPECT_FALSE(a->can_extend_chunk(r, 16, generation));
	// The range is still the last one in the chunk; the old generation alone caused the refusal
	// above. After the next request it is no longer last, and a current generation does not help.
	EXPECT_TRUE(a->can_extend_chunk(r, 16, a->get_generation()));
	take(16);
	EXPECT_FALSE(a->can_extend_chunk(r, 16, a->get_generation()));
}

// The chunk listing goes raw to the diagnostic stream, one line per chunk after the heading.
TEST_F(GfxBufferAllocator, DumpListsTheChunksOnTheDiagnosticStream)
{
	skv_test::log_capture log;
	take(100);
	a->dump();
	const std::string text = "\n" + log.text(); // every listing line starts a line of its own
	EXPECT_NE(text.find("\nConstant Streaming Buffer generation 0 alignment "), std::string::npos) << text;
	EXPECT_NE(text.find("\n  current: buffer="), std::string::npos) << text;
}

namespace {

// Says so on stderr, so that a death test sees the order.
struct dumping_device : skv_test::fake_device
{
	void dump_memory_stats() override { std::fprintf(stderr, "memory stats dumped\n"); }
};

} // namespace

TEST(GfxBufferAllocatorDeathTest, ExhaustionDumpsStatsThenAlerts)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// With chunks limited to 64 bytes even the final try at 100 fails. The pattern fixes the
	// order: the statistics have to come out before the alert.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			dumping_device device;
			auto* a = static_cast<fake_buffer_allocator*>(device.get_host_buffer_allocator(gfx_buffer_usage_vertex));
			a->max_chunk = 64;
			uint64_t generation;
			a->__allocate_chunk(100, generation);
		},
		"memory stats dumped(.|\n)*Failed to allocate a streaming GPU buffer(.|\n)*GPU host memory(.|\n)*"
		"lower rendering settings(.|\n)*Log.txt");
}

// What the exhaustion leaves in the log is the alert itself, nothing of its own before it.
TEST(GfxBufferAllocatorDeathTest, ExhaustionLogsTheAlertOnly)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The same folder in the re-run child and here.
	const std::string folder = testing::TempDir() + "gfx_streaming_exhaustion_log/";
	// The child repeats these two lines before it opens its log, so it starts with an empty
	// folder. The parent reads what the child left behind once it has died.
	std::filesystem::remove_all(folder);
	std::filesystem::create_directories(folder);
	EXPECT_DEATH(
		{
			skyvane_log_start(folder, 0);
			skv_test::show_alerts_on_stderr();
			dumping_device device;
			auto* a = static_cast<fake_buffer_allocator*>(device.get_host_buffer_allocator(gfx_buffer_usage_vertex));
			a->max_chunk = 64;
			uint64_t generation;
			a->__allocate_chunk(100, generation);
		},
		"Failed to allocate a streaming GPU buffer");
	std::ifstream in(folder + "Skyvane Installer Log.txt");
	const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	EXPECT_NE(text.find("Failed to allocate a streaming GPU buffer"), std::string::npos) << text;
	EXPECT_EQ(text.find("Failed to allocate a streaming buffer of"), std::string::npos) << text;
	std::filesystem::remove_all(folder);
}

// Streaming buffers map from the fake device's allocators.
namespace {

struct streaming_fixture : testing::Test
{
	skv_test::fake_device device;

	// Looking up the same usage again yields the same allocator, so a test can inspect or adjust
	// the one its streaming buffers map from.
	fake_buffer_allocator* host_allocator(gfx_buffer_usage usage)
	{
		return static_cast<fake_buffer_allocator*>(device.get_host_buffer_allocator(usage));
	}
};

typedef streaming_fixture GfxBufferStreaming;

} // namespace

TEST_F(GfxBufferStreaming, DeviceFindsTheFirstAllocatorCoveringTheUsage)
{
	gfx_buffer_allocator* vs = device.get_host_buffer_allocator(gfx_buffer_usage_vertex | gfx_buffer_usage_storage);
	// An allocator serves a request when its usage includes all the requested flags. Vertex plus
	// storage covers storage alone, but not vertex plus index, so that request gets a second
	// allocator.
	EXPECT_EQ(device.get_host_buffer_allocator(gfx_buffer_usage_storage), vs);
	gfx_buffer_allocator* vi = device.get_host_buffer_allocator(gfx_buffer_usage_vertex | gfx_buffer_usage_index);
	EXPECT_NE(vi, vs);
	EXPECT_EQ(vi->get_usage(), gfx_buffer_usage_vertex | gfx_buffer_usage_index);
	EXPECT_EQ(device.get_host_buffer_allocator(gfx_buffer_usage_index), vi);
	// Device-local allocators are a list of their own.
	EXPECT_NE(device.get_device_buffer_allocator(gfx_buffer_usage_storage), vs);
	EXPECT_EQ(vs->get_alignment(), 256u);
	// Another thread has its own.
	gfx_buffer_allocator* other = nullptr;
	std::thread([&] { other = device.get_host_buffer_allocator(gfx_buffer_usage_storage); }).join();
	EXPECT_NE(other, vs);
}

TEST_F(GfxBufferStreaming, IndexBufferContractsToTheAlignment)
{
	// Set before the first mapping, since the rounding on contraction depends on it.
	host_allocator(gfx_buffer_usage_index)->m_alignment = 16;
	gfx_index_buffer_streaming ib(&device, gfx_buffer_usage_index);
	EXPECT_FALSE(ib.is_valid());
	EXPECT_TRUE(ib.fetch_ref().empty());
	auto* p = static_cast<uint32_t*>(ib.map_internal(6));
	ASSERT_NE(p, nullptr);
	for (uint32_t i = 0; i < 6; ++i)
		p[i] = i;
	EXPECT_EQ(ib.fetch_ref().size, 24u);
	EXPECT_TRUE(ib.is_valid());
	// Counts are in elements: 4 indices of 4 bytes are 16 bytes, already a multiple of the
	// alignment, so the remaining 8 go back to the chunk.
	ib.unmap_contract(4);
	EXPECT_EQ(ib.fetch_ref().size, 16u);
	fake_buffer_allocator* a = host_allocator(gfx_buffer_usage_index);
	EXPECT_EQ(a->get_current()->m_used, 16u);
	EXPECT_EQ(a->syncs.back().second, 16u);
	// The next mapping starts where the tail was given back.
	gfx_index_buffer_streaming next(&device, gfx_buffer_usage_index);
	next.map_internal(1);
	EXPECT_EQ(next.fetch_ref().offset, 16u);
}

TEST_F(GfxBufferStreaming, ContractToZeroKeepsOneByte)
{
	gfx_constant_buffer_streaming first(&device, gfx_buffer_usage_constant);
	gfx_constant_buffer_streaming second(&device, gfx_buffer_usage_constant);
	first.map_internal(64);
	// Mapped so that the first range is no longer the last in its chunk and its size is not
	// rounded up to the alignment.
	second.map_internal(64);
	first.unmap_contract(0);
	// Passing 0 on would make the allocator keep the whole range, so an empty contraction is
	// turned into 1 byte.
	EXPECT_EQ(first.fetch_ref().size, 1u);
	EXPECT_EQ(host_allocator(gfx_buffer_usage_constant)->syncs.back().second, 1u);
	second.unmap();
	EXPECT_EQ(host_allocator(gfx_buffer_usage_constant)->syncs.back().second, 64u);
}

TEST_F(GfxBufferStreaming, ExtensionRefusedOnceAnotherRangeFollows)
{
	gfx_storage_buffer_streaming a(&device, gfx_buffer_usage_storage);
	gfx_storage_buffer_streaming b(&device, gfx_buffer_usage_storage);
	auto* p = static_cast<uint8_t*>(a.map_internal(256));
	EXPECT_TRUE(a.can_map_extend(32));
	EXPECT_EQ(static_cast<uint8_t*>(a.map_extend_internal(32)), p + 256);
	EXPECT_EQ(a.fetch_ref().size, 288u);
	b.map_internal(8);
	// The second buffer now begins behind this range, so extending it would overwrite that data.
	EXPECT_FALSE(a.can_map_extend(1));
	EXPECT_EQ(a.map_extend_internal(1), nullptr);
	EXPECT_EQ(a.fetch_ref().size, 288u);
	EXPECT_TRUE(b.can_map_extend(1));
	// Stale after the frame end.
	device.mark_end_of_frame();
	EXPECT_FALSE(b.is_valid());
	EXPECT_FALSE(b.can_map_extend(1));
}

TEST_F(GfxBufferStreaming, FixedRangeIsValidAndNeverExtends)
{
	// Built on a given range without an allocator, so there is no frame to go stale and no chunk
	// to extend into.
	gfx_buffer_streaming fixed(&device, gfx_buffer_usage_storage, gfx_memory_ref{42, 128, 0, 0});
	EXPECT_TRUE(fixed.is_valid());
	EXPECT_FALSE(fixed.can_map_extend(1));
	EXPECT_EQ(fixed.map_extend_internal(1), nullptr);
	EXPECT_EQ(fixed.fetch_ref().buffer, 42u);
	EXPECT_EQ(fixed.m_stride, 1u);
}

TEST_F(GfxBufferStreaming, SnapshotRestoresAStaleMapping)
{
	gfx_constant_buffer_streaming cb(&device, gfx_buffer_usage_constant);
	cb.map_internal(32);
	const gfx_streaming_buffer_snapshot s = cb.get_snapshot();
	device.mark_end_of_frame();
	cb.map_internal(48);
	EXPECT_TRUE(cb.is_valid());
	// The snapshot brings back the generation along with the range. That is 0, while the allocator
	// has moved on to 1, so the restored mapping counts as stale even though the buffer was valid
	// just before.
	cb.apply_snapshot(s);
	EXPECT_FALSE(cb.is_valid());
	EXPECT_EQ(cb.fetch_ref().size, 32u);
	EXPECT_EQ(cb.m_generation, 0u);
	// An empty snapshot also clears the allocator, leaving the buffer as if it had never been
	// mapped.
	cb.apply_snapshot(gfx_streaming_buffer_snapshot{});
	EXPECT_FALSE(cb.is_valid());
	EXPECT_EQ(cb.m_allocator, nullptr);
}

TEST_F(GfxBufferStreaming, StridesOfTheKinds)
{
	// v: 3 x float32, n: 4 x type 2, c: 2 x int16.
	const gfx_vertex_format mixed(0x243ull | (0x120ull << 32));
	// v: 3 x type 2 counts as 4 bytes.
	const gfx_vertex_format bytes3(0x3ull | (0x2ull << 32));
	// 12 bytes of floats, 4 for the second attribute and 2 * 2 for the third make 20.
	EXPECT_EQ(gfx_vertex_buffer_streaming(mixed, &device, gfx_buffer_usage_vertex).m_stride, 20u);
	EXPECT_EQ(gfx_vertex_buffer_streaming(bytes3, &device, gfx_buffer_usage_vertex).m_stride, 4u);
	// Four 32-bit values per plain draw and five per indexed draw.
	EXPECT_EQ(gfx_indirect_buffer_streaming(&device, gfx_buffer_usage_indirect).m_stride, 16u);
	EXPECT_EQ(gfx_indexed_indirect_buffer_streaming(&device, gfx_buffer_usage_indirect).m_stride, 20u);

	gfx_indexed_indirect_buffer_streaming draws(&device, gfx_buffer_usage_indirect);
	draws.map_internal(3);
	EXPECT_EQ(draws.fetch_ref().size, 60u);
	gfx_vertex_buffer_streaming vb(mixed, &device, gfx_buffer_usage_vertex);
	vb.stream_device_memory(2);
	EXPECT_EQ(vb.fetch_ref().size, 40u);
	// Two vertices of 20 bytes came from a device-local allocator, not from the host one that a
	// mapping uses.
	EXPECT_FALSE(device.allocator_requests.back().host);
}
