/*
 * Tests four layers of memory handling: cached slabs with the pool built on them, one block carved
 * into several arrays, a linear arena, and scopes that hand their bytes back to an arena. Free
 * lists, statistics and allocator hooks are global and carry over from test to test. Statistics
 * are therefore compared with a value read shortly before or with a fresh count of the lists, and
 * a test that installs the failing allocator has to remove it again.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "core/types/UTL_thread.h"
#include "core/types/UTL_memory_pool.h"
#include "core/types/UTL_stat.h"
#include "core/types/log.h"
#include "core/types/reserve.h"
#include "core/ui/alert.h"
#include "kit/temp_dir.h"

namespace {

// The slab header lies directly in front of the pointer handed out, so one step back reaches it.
UTL_lazy_mempool_allocation* header_of(void* p) { return (UTL_lazy_mempool_allocation*)p - 1; }

// Stands in for an allocator that is out of memory; passing nullptr to the same hook brings the
// normal one back.
void* never(size_t) { return nullptr; }

bool aligned(const void* p, size_t a) { return (uintptr_t)p % a == 0; }

// Bytes in the free lists, as the "available" statistic should count them.
float cached_bytes()
{
	// The lists are shared between threads, so they are read under their own lock.
	UTL_spin_locker guard(s_lazy_mempool_lock);
	float total = 0;
	for (int b = 0; b < k_lazy_mempool_bucket_count; ++b)
		total += (float)(s_lazy_mempool_arenas[b].size() * s_lazy_mempool_bucket_sizes[b]);
	return total;
}

// What the header must hold after a request: the size rounded up to its bucket, or the exact size
// and bucket -1 when the request is above the largest bucket.
struct slab_case
{
	size_t request;
	uint64_t size;
	int64_t bucket;
};

}  // namespace

// ---- Slabs ----

TEST(LazyMempool, SlabSizesFollowTheBuckets)
{
	const slab_case cases[] = {
		{1, 65536, 0},
		{65536, 65536, 0},
		{65537, 131072, 1},
		{600000, 786432, 4},
		{1572864, 1572864, 5},
		{1572865, 1572865, -1},
	};
	// 600000 goes up to the next bucket, 786432. One byte above 1572864 no longer has a bucket and
	// keeps its exact size.
	for (const slab_case& c : cases)
	{
		SCOPED_TRACE(c.request);
		void* p = UTL_lazy_mempool::allocate_slab(c.request);
		ASSERT_NE(p, nullptr);
		EXPECT_TRUE(aligned(p, 16));
		EXPECT_EQ(header_of(p)->size, c.size);
		EXPECT_EQ(header_of(p)->bucket, c.bucket);
		std::memset(p, 0xAB, c.size);	// the whole slab is ours; ASan checks the bounds
		UTL_lazy_mempool::free_slab(p);
	}
	// The number of slabs a bucket may cache differs by size: 96 of the smallest, 4 of the
	// largest.
	EXPECT_EQ(s_lazy_mempool_bucket_max_count[0], 96u);
	EXPECT_EQ(s_lazy_mempool_bucket_max_count[5], 4u);
}

TEST(LazyMempool, FreedSlabsComeBackLastInFirstOut)
{
	void* a = UTL_lazy_mempool::allocate_slab(200000);
	void* b = UTL_lazy_mempool::allocate_slab(200000);
	// Read while both slabs are out, so it does not matter whether they came from the cache or the
	// system.
	const float available = s_lazy_mempool_stat_available.m_value;
	UTL_lazy_mempool::free_slab(a);
	UTL_lazy_mempool::free_slab(b);
	EXPECT_EQ(s_lazy_mempool_stat_available.m_value, available + 2 * 262144.0f);
	// 262144 and 150000 fall into the same bucket as 200000, so both requests are served from the
	// two freed slabs, newest first.
	void* first = UTL_lazy_mempool::allocate_slab(262144);
	void* second = UTL_lazy_mempool::allocate_slab(150000);
	EXPECT_EQ(first, b);
	EXPECT_EQ(second, a);
	EXPECT_EQ(s_lazy_mempool_stat_available.m_value, available);
	UTL_lazy_mempool::free_slab(first);
	UTL_lazy_mempool::free_slab(second);
}

TEST(LazyMempool, FullBucketGivesTheSlabBackToTheSystem)
{
	// 97 slabs out at once: whatever was cached is taken first, the rest comes from the heap.
	std::vector<void*> slabs;
	// A bucket caches at most 96 slabs, so taking 97 surely empties it, whatever earlier tests
	// left there.
	for (int i = 0; i < 97; ++i)
		slabs.push_back(UTL_lazy_mempool::allocate_slab(1));
	// Fills the bucket exactly to its limit, so the next slab freed is the first without a place.
	for (int i = 0; i < 96; ++i)
		UTL_lazy_mempool::free_slab(slabs[i]);
	EXPECT_EQ(s_lazy_mempool_arenas[0].size(), 96u);

	const float arena = s_lazy_mempool_stat_arena.m_value;
	const float wasted = s_lazy_mempool_stat_wasted.m_value;
	const float available = s_lazy_mempool_stat_available.m_value;
	UTL_lazy_mempool::free_slab(slabs[96]);
	EXPECT_EQ(s_lazy_mempool_arenas[0].size(), 96u);
	EXPECT_EQ(s_lazy_mempool_stat_arena.m_value, arena - 65536.0f);
	// A slab handed back to the system moves from the arena count to the wasted count; the
	// available count covers cached slabs only and stays.
	EXPECT_EQ(s_lazy_mempool_stat_wasted.m_value, wasted + 65536.0f);
	EXPECT_EQ(s_lazy_mempool_stat_available.m_value, available);
}

TEST(LazyMempool, OversizeSlabIsCountedAndNeverCached)
{
	const float large = s_lazy_mempool_stat_wasted_large.m_value;
	const float available = s_lazy_mempool_stat_available.m_value;
	void* p = UTL_lazy_mempool::allocate_slab(2000000);
	EXPECT_EQ(s_lazy_mempool_stat_wasted_large.m_value, large + 2000000.0f);
	UTL_lazy_mempool::free_slab(p);
	EXPECT_EQ(s_lazy_mempool_stat_available.m_value, available);
	// The large count rises on allocation and does not fall on free, so it is a running total.
	EXPECT_EQ(s_lazy_mempool_stat_wasted_large.m_value, large + 2000000.0f);
}

TEST(LazyMempool, PoolBumpsAlignedZeroedMemoryAndMovesToNewSlabs)
{
	{
		// A dirty cached slab: the pool must still hand out zeros.
		void* dirty = UTL_lazy_mempool::allocate_slab(65536);
		std::memset(dirty, 0xFF, 65536);
		UTL_lazy_mempool::free_slab(dirty);

		// Free lists give back the newest slab first, so the pool starts on the one just filled
		// with 0xFF.
		UTL_lazy_mempool pool("test", 65536);
		char* p1 = (char*)pool.allocate(3);
		char* p2 = (char*)pool.allocate(5);
		ASSERT_NE(p1, nullptr);
		EXPECT_TRUE(aligned(p1, 8));
		EXPECT_EQ(p2, p1 + 8);
		EXPECT_EQ(p1[0] | p1[1] | p1[2] | p2[0] | p2[4], 0);
		EXPECT_EQ(pool.bytes_taken(), 65536);
		// Only requested bytes count here, 3 + 5, without padding.
		EXPECT_EQ(pool.bytes_handed_out(), 8);
		// A new slab loses 8 bytes besides the first request: 8 + 3 = 11, padded to 16, plus 5
		// makes 21 used and 65515 left.
		EXPECT_EQ(pool.bytes_left(), 65536 - 8 - 16 + 3);

		// Does not fit after padding: the rest of the slab is lost and a second slab starts.
		const int left = pool.bytes_left();
		// With the 8 bytes a new slab loses, 65528 fills 65536 exactly, which is why nothing is
		// left afterwards. The 65515 bytes of the first slab are too few and become lost bytes.
		char* big = (char*)pool.allocate(65528);
		ASSERT_NE(big, nullptr);
		EXPECT_TRUE(aligned(big, 8));
		EXPECT_EQ(pool.bytes_lost(), left);
		EXPECT_EQ(pool.bytes_taken(), 2 * 65536);
		EXPECT_EQ(pool.bytes_left(), 0);
		std::memset(big, 1, 65528);
	}
	// Both slabs went back to the free lists.
	EXPECT_GE(s_lazy_mempool_arenas[0].size(), 2u);
	EXPECT_EQ(s_lazy_mempool_stat_available.m_value, cached_bytes());
}

TEST(LazyMempool, DumpWritesItsCountersIntoTheLog)
{
	skv_test::temp_dir dir;
	skyvane_log_start(dir.path(), 0);
	{
		UTL_lazy_mempool pool("dumped", 65536);
		ASSERT_NE(pool.allocate(10), nullptr);
		pool.dump();
	}
	skyvane_log_stop();
	// The text carries no time or category prefix. Ready memory is 65536 - 8 - 10 = 65518.
	EXPECT_EQ(dir.read("Skyvane Installer Log.txt"), "Total memory allocated: 65536\nTotal used allocated: 10\n"
													 "Total wasted memory: 0\nTotal ready memory: 65518\n");
}

TEST(LazyMempool, SystemOutOfMemoryGivesNull)
{
	UTL_lazy_mempool::set_system_allocator(never);
	const float large = s_lazy_mempool_stat_wasted_large.m_value;
	// 3000000 is above the largest bucket, so no cached slab can serve it and the failing
	// allocator is really reached.
	EXPECT_EQ(UTL_lazy_mempool::allocate_slab(3000000), nullptr);
	EXPECT_EQ(s_lazy_mempool_stat_wasted_large.m_value, large);
	{
		UTL_lazy_mempool pool("oversize", 3000000);
		EXPECT_EQ(pool.allocate(16), nullptr);
		// A failed slab must leave the counters at 0, and the pool must also cope with being
		// destroyed without a slab.
		EXPECT_EQ(pool.bytes_taken(), 0);
		EXPECT_EQ(pool.bytes_handed_out(), 0);
	}
	// The hook is global; left in place it would make later tests fail.
	UTL_lazy_mempool::set_system_allocator(nullptr);
}

TEST(LazyMempool, ThreadsShareTheFreeListsConsistently)
{
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; ++t)
		threads.emplace_back([t] {
			for (int i = 0; i < 200; ++i)
			{
				// Sizes rotate through 65536, 131072 and 196608, which rounds up to 262144, so the
				// threads meet in three buckets.
				void* a = UTL_lazy_mempool::allocate_slab((size_t)(1 + (i + t) % 3) * 65536);
				void* b = UTL_lazy_mempool::allocate_slab(100);
				*(char*)a = 1;
				UTL_lazy_mempool::free_slab(b);
				UTL_lazy_mempool::free_slab(a);
			}
		});
	for (auto& t : threads)
		t.join();
	// Compared only after the joins, when no slab is on its way between a list and a thread.
	EXPECT_EQ(s_lazy_mempool_stat_available.m_value, cached_bytes());
}

// ---- One block for several arrays ----

TEST(BlockAlloc, CarvesAlignedDisjointArraysFromOneBlock)
{
	char* bytes = nullptr;
	double* doubles = nullptr;
	void* slots[3] = {};
	void** slot_array = slots;

	UTL_block_alloc b;
	b.add((void**)&bytes, 3, 1);
	b.add_array(&doubles, 5);
	// Stores through slot_array at index 2 and leaves the other slots alone; the array takes 7
	// bytes at an alignment of 16.
	b.add(&slot_array, 2, 7, 16);
	void* block = b.detach();
	ASSERT_NE(block, nullptr);

	EXPECT_EQ(bytes, block);
	EXPECT_TRUE(aligned(doubles, 8));
	// The 3 bytes are padded to 8 for the doubles; these take 40 bytes and end at 48, already a
	// multiple of 16, so the last array starts there.
	EXPECT_EQ((char*)doubles, (char*)block + 8);
	EXPECT_EQ(slots[0], nullptr);
	EXPECT_EQ(slots[2], (char*)block + 48);
	std::memset(slots[2], 0, 7);	// the last array ends inside the block
	// The arrays share one allocation, so a single free of the block releases them together.
	std::free(block);
}

TEST(BlockAlloc, OutOfMemoryStoresNothing)
{
	UTL_reserve_set_allocator(never);
	// Its own address is a recognisable value that is not null, so even a stored null would show.
	int* p = (int*)&p;
	UTL_block_alloc b;
	b.add_array(&p, 10);
	EXPECT_EQ(b.detach(), nullptr);
	EXPECT_EQ(p, (int*)&p);
	UTL_reserve_set_allocator(nullptr);
	UTL_reserve_reset();
}

// ---- Linear arena ----

TEST(LinearAlloc, FirstBlockIsWholePages)
{
	// 356000 bytes need 87 pages of 4096, which makes 356352.
	EXPECT_EQ(UTL_linear_alloc(356000).blocks().at(0).size, 356352u);
	EXPECT_EQ(UTL_linear_alloc(10).blocks().at(0).size, 4096u);
}

TEST(LinearAlloc, ExactRestOfABlockTakesANewBlock)
{
	UTL_linear_alloc arena(4096);
	char* a = (char*)arena.alloc(4000);
	char* b = (char*)arena.alloc(95);
	EXPECT_EQ(b, a + 4000);
	char* c = (char*)arena.alloc(1);	// 4096 - 4095: exactly the rest
	ASSERT_EQ(arena.blocks().size(), 2u);
	EXPECT_EQ((uint64_t)c, arena.blocks()[1].base);
	// 4095 + 1: the byte left over in the first block is not counted as in use.
	EXPECT_EQ(arena.bytes_in_use(), 4096u);
}

TEST(LinearAlloc, PageSizedRequestsGrowWithoutEndlessBlocks)
{
	// A request equal to a whole-page block would never fit the strict test.
	UTL_linear_alloc arena(4096);
	void* p = arena.alloc(8192);
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(arena.blocks().size(), 2u);
	EXPECT_GT(arena.blocks()[1].size, 8192u);
	std::memset(p, 0, 8192);
}

TEST(LinearAlloc, ResetSettlesOnOneBlockOfThePeak)
{
	UTL_linear_alloc arena(4096);
	arena.alloc(4000);
	arena.alloc(6000);
	ASSERT_EQ(arena.blocks().size(), 2u);
	EXPECT_EQ(arena.peak(), 10000u);

	arena.reset();
	ASSERT_EQ(arena.blocks().size(), 1u);
	// The kept block has exactly the peak size, 4000 + 6000, not rounded up to whole pages.
	EXPECT_EQ(arena.blocks()[0].size, 10000u);
	EXPECT_EQ(arena.blocks()[0].used, 0u);
	EXPECT_EQ(arena.bytes_in_use(), 0u);

	// The next frame of the same use stays in the kept block.
	arena.alloc(4000);
	// 5999 and not 6000: after 4000 exactly 6000 remain, and a request for the exact rest would
	// open a second block.
	arena.alloc(5999);
	EXPECT_EQ(arena.blocks().size(), 1u);
	EXPECT_EQ(arena.peak(), 10000u);
}

TEST(LinearAlloc, PutBackWalksBackThroughBlocksAndResetsWhenEmpty)
{
	UTL_linear_alloc arena(4096);
	arena.alloc(4000);
	arena.alloc(6000);
	ASSERT_EQ(arena.current_block(), 1u);

	arena.put_back(6500);	// all of block 1, then 500 of block 0
	EXPECT_EQ(arena.current_block(), 0u);
	EXPECT_EQ(arena.blocks()[0].used, 3500u);
	// The emptied block stays in the list for later use; only giving back the last byte in use
	// merges the blocks.
	EXPECT_EQ(arena.blocks()[1].used, 0u);
	EXPECT_EQ(arena.bytes_in_use(), 3500u);

	arena.put_back(3500);	// everything: a reset
	EXPECT_EQ(arena.blocks().size(), 1u);
	EXPECT_EQ(arena.blocks()[0].size, 10000u);
	EXPECT_EQ(arena.bytes_in_use(), 0u);
}

TEST(LinearAlloc, MoveTakesTheBlocks)
{
	UTL_linear_alloc a(4096);
	void* p = a.alloc(100);
	// Moving hands over the blocks without copying, so pointers given out earlier stay valid.
	UTL_linear_alloc b(std::move(a));
	EXPECT_TRUE(a.blocks().empty());
	EXPECT_EQ(b.blocks()[0].base, (uint64_t)p);
	EXPECT_EQ(b.bytes_in_use(), 100u);

	UTL_linear_alloc c(8192);
	c = std::move(b);	// c's own block is freed (LeakSanitizer would see it otherwise)
	EXPECT_TRUE(b.blocks().empty());
	EXPECT_EQ(c.blocks().size(), 1u);
	EXPECT_EQ(c.bytes_in_use(), 100u);
}

TEST(LinearAlloc, OutOfMemoryGivesNullAndKeepsTheArena)
{
	UTL_linear_alloc arena(4096);
	arena.alloc(100);
	UTL_reserve_set_allocator(never);
	// 5000 does not fit the first block, so a new one is needed and fails; the arena must stay
	// usable, as the last check shows.
	EXPECT_EQ(arena.alloc(5000), nullptr);
	EXPECT_EQ(arena.blocks().size(), 1u);
	EXPECT_EQ(arena.bytes_in_use(), 100u);
	UTL_reserve_set_allocator(nullptr);
	UTL_reserve_reset();
	EXPECT_NE(arena.alloc(5000), nullptr);
}

// ---- Scopes ----

namespace {

// Shared by the tests of this file, so a test has to clear it before use. It holds addresses only,
// which are compared and not followed.
std::vector<void*> s_destroyed;
void record_destroy(void* p) { s_destroyed.push_back(p); }

}  // namespace

TEST(ScopeAlloc, AlignsEvenFromAnUnalignedArena)
{
	UTL_linear_alloc arena(4096);
	// One byte puts the arena at an odd position, so the scope has to add the padding itself.
	arena.alloc(1);
	{
		UTL_scope_alloc scope(arena);
		for (size_t a : {1, 8, 64, 256})
		{
			void* p = scope.alloc(10, a);
			ASSERT_NE(p, nullptr);
			EXPECT_TRUE(aligned(p, a)) << a;
			void* q = scope.alloc_with_destructor(10, a, nullptr);
			EXPECT_TRUE(aligned(q, a)) << a;
		}
	}
	// Padding and destructor records go back along with the requested bytes; only the byte taken
	// before the scope remains.
	EXPECT_EQ(arena.bytes_in_use(), 1u);
}

TEST(ScopeAlloc, DestructorsRunNewestFirstThenAllBytesReturn)
{
	s_destroyed.clear();
	UTL_linear_alloc arena(4096);
	void *first, *second;
	{
		UTL_scope_alloc scope(arena);
		first = scope.alloc_with_destructor(24, 8, record_destroy);
		scope.alloc(100, 16);
		// A null destructor is accepted and skipped, so it adds nothing to the list of two checked
		// below.
		scope.alloc_with_destructor(8, 8, nullptr);
		second = scope.alloc_with_destructor(4000, 32, record_destroy);	// spills into a new block
		// The record lies in front of the object, so the object cannot start before k_record_size.
		EXPECT_GE((char*)first, (char*)arena.blocks()[0].base + UTL_scope_alloc::k_record_size);
		EXPECT_EQ(arena.blocks().size(), 2u);
		EXPECT_TRUE(s_destroyed.empty());
	}
	ASSERT_EQ(s_destroyed.size(), 2u);
	EXPECT_EQ(s_destroyed[0], second);
	EXPECT_EQ(s_destroyed[1], first);
	// The scope held every byte: the arena was reset to one block of its peak.
	EXPECT_EQ(arena.bytes_in_use(), 0u);
	EXPECT_EQ(arena.blocks().size(), 1u);
}

TEST(ScopeAlloc, InnerScopeGivesBackOnlyItsOwnBytes)
{
	UTL_linear_alloc arena(4096);
	// Declared after the arena and therefore destroyed before it, which the scope needs to give
	// its bytes back.
	UTL_scope_alloc outer(arena);
	outer.alloc(50, 1);
	const uint64_t before = arena.bytes_in_use();
	{
		UTL_scope_alloc inner(arena);
		inner.alloc(70, 8);
		inner.alloc_with_destructor(30, 4, nullptr);
	}
	EXPECT_EQ(arena.bytes_in_use(), before);
}

TEST(ScopeAllocDeathTest, OversizeDestructorRecordIsRefused)
{
	UTL_linear_alloc arena(4096);
	UTL_scope_alloc scope(arena);
	// The statement runs in a child process, so the alert sink set there does not reach other
	// tests. It prints the first alert text to stderr, where the expected message is searched for.
	EXPECT_DEATH(
		{
			MACIBM_set_alert_sink([](const MACIBM_alert_record& r) { std::fprintf(stderr, "%s\n", r.text[0].c_str()); });
			scope.alloc_with_destructor(65500, 16, nullptr);
		},
		"do not fit a destructor record");
}
