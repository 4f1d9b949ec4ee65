// The memory controller over made-up heap layouts and an allocator that refuses on demand: heap
// kinds and the allocator's set-up, named pools, the choice of memory type, the pending queue,
// frees and the fatal endings.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/thread/UTL_continuation.h"
#include "core/types/UTL_thread.h"
#include "core/ui/alert.h"
#include "kit/death.h"
#include "kit/frame_loop.h"
#include "kit/vulkan_fixture.h"
#include "vk_memory_rig.h"
#include "kit/sizes.h"

namespace {

using skv_test::fake_memory_layout;
using skv_test::fake_memory_source;
using skv_test::fake_vma_allocator;
using skv_test::test_memory_controller;

constexpr VkMemoryPropertyFlags DL = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
constexpr VkMemoryPropertyFlags HV = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
constexpr VkMemoryPropertyFlags HC = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
constexpr VkMemoryPropertyFlags CACHED = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
using skv_test::MiB;
using skv_test::GiB;
// With this flag VMA fails an allocation that would take a heap over its budget, so seeing it on
// an attempt tells the tests whether the controller was willing to overspend.
constexpr uint32_t k_within_budget = VMA_ALLOCATION_CREATE_WITHIN_BUDGET_BIT;

// The controller rig, with the allocator's refusals at hand.
struct rig : skv_test::memory_controller_rig
{
	using memory_controller_rig::memory_controller_rig;

	// Reaches through the rig's source, so it is only valid once the rig has been built.
	fake_vma_allocator& allocator() { return *source->allocator; }
	// Every allocation from now on fails (or only those pred picks).
	void refuse(std::function<bool(const VkMemoryRequirements&, const VmaAllocationCreateInfo&, size_t)> pred =
					[](const VkMemoryRequirements&, const VmaAllocationCreateInfo&, size_t) { return true; })
	{
		// The new predicate replaces the old one. One that returns false refuses nothing and still
		// sees the arguments of each attempt, which is how several tests record flags and counts
		// without disturbing the allocation.
		allocator().refuse = std::move(pred);
	}
	// Also drops a recording predicate, as both share the one slot.
	void accept() { allocator().refuse = nullptr; }
};

// Builds a request that fits every memory type: all type bits are set and the alignment is 256.
// Tests that call enqueue directly have to narrow memoryTypeBits and set memory_type_index
// themselves, because the choice of type is then already behind them.
gfx_vk_memory_request request(VkDeviceSize size, uint32_t usage = 1, gfx_memory_pool pool = gfx_memory_pool_main)
{
	gfx_vk_memory_request r;
	r.requirements = {size, 256, 0xFFFFFFFF};
	r.usage = usage;
	r.pool = pool;
	return r;
}

fake_memory_layout layout(std::vector<fake_memory_layout::heap> heaps, std::vector<fake_memory_layout::type> types)
{
	return {"made up", std::move(heaps), std::move(types), 64, 64};
}

} // namespace

// Builds one controller per row from a heap layout, command-line switches and the sparse feature,
// then reads back what it derived from them. The two 90 % rows differ by 1 MiB: 900 of 1000 MiB of
// device-local memory is host-visible and turns resizable BAR on, 899 of 1000 leaves it off.
TEST(VkMemoryController, HeapKindsResizableBarAndSwitches)
{
	constexpr VkMemoryHeapFlags DLH = VK_MEMORY_HEAP_DEVICE_LOCAL_BIT;
	struct row
	{
		const char* name;
		fake_memory_layout layout;
		std::vector<const char*> options;
		bool sparse;
		// One kind per heap, in heap order. The discrete layout gives 0 for plain VRAM, 2 for
		// system memory and 1 for the device-local heap the host can map.
		std::vector<uint32_t> kinds;
		bool rebar;
		// The pause is a count, not a switch: one reason to pause gives 1.
		uint32_t pause;
		bool enforce;
	};
	const std::vector<row> rows = {
		{"discrete: VRAM, system memory, a small window", fake_memory_layout::discrete(), {}, false, {0, 2, 1}, false,
			0, true},
		{"integrated: one shared heap", fake_memory_layout::integrated(), {}, false, {1}, true, 0, true},
		{"host-visible VRAM at exactly 90 %", layout({{900 * MiB, DLH}, {100 * MiB, DLH}}, {{DL | HV | HC, 0}, {DL, 1}}),
			{}, false, {1, 0}, true, 0, true},
		{"host-visible VRAM just below 90 %",
			layout({{899 * MiB, DLH}, {101 * MiB, DLH}}, {{DL | HV | HC, 0}, {DL, 1}}), {}, false, {1, 0}, false, 0,
			true},
		{"forced on", fake_memory_layout::discrete(), {"--gfx_rebar"}, false, {0, 2, 1}, true, 0, true},
		{"forced on and off: off wins", fake_memory_layout::integrated(), {"--gfx_rebar", "--gfx_no_rebar"}, false,
			{1}, false, 0, true},
		{"no defragmentation", fake_memory_layout::discrete(), {"--gfx_no_defragment"}, false, {0, 2, 1}, false, 1,
			true},
		{"sparse binding pauses defragmentation", fake_memory_layout::discrete(), {}, true, {0, 2, 1}, false, 1, true},
		{"budget not enforced", fake_memory_layout::discrete(), {"--gfx_screw_the_budget"}, false, {0, 2, 1}, false, 0,
			false},
	};
	for (const row& r : rows)
	{
		SCOPED_TRACE(r.name);
		// Options and device features go in through the constructor because the controller draws
		// its conclusions from them while it is set up; each row therefore needs a rig of its own.
		rig t(r.layout, [&](fake_memory_source& s) { s.sparse = r.sparse; }, r.options);
		gfx_vk_memory_controller& c = *t.controller;
		ASSERT_EQ(c.get_heap_count(), r.kinds.size());
		for (uint32_t i = 0; i < c.get_heap_count(); ++i)
		{
			EXPECT_EQ(c.get_heap(i).kind, r.kinds[i]) << "heap " << i;
			// Only plain VRAM keeps slack, 256 MiB of it. Host-visible VRAM has none even when it
			// is too small a share to count as resizable BAR, as in the 899 MiB row.
			EXPECT_EQ(c.get_heap(i).slack, r.kinds[i] == 0 ? 268435456u : 0u) << "heap " << i;
		}
		EXPECT_EQ(c.uses_resizable_bar(), r.rebar);
		EXPECT_EQ(c.get_defragment_pause(), r.pause);
		EXPECT_EQ(c.is_enforcing_budget(), r.enforce);
		EXPECT_EQ(c.get_device_budget(), 0u);
	}

	// The device's memory is every device-local heap, the small host-visible window included, and
	// never the system memory.
	EXPECT_EQ(rig(fake_memory_layout::discrete()).controller->get_total_device_memory(), 8 * GiB + 256 * MiB);
	// The shared heap is device-local, so it counts in full although the host uses it too.
	EXPECT_EQ(rig(fake_memory_layout::integrated()).controller->get_total_device_memory(), 4 * GiB);
}

// Compares the create info the fake source received with the device it described: the API version
// is capped, and each VMA flag appears only if the device offers what that flag relies on.
TEST(VkMemoryController, AllocatorSetUpFollowsTheDevice)
{
	struct row
	{
		const char* name;
		uint32_t api;
		std::vector<std::string> extensions;
		bool buffer_device_address;
		// The cap replaces the whole version, patch included: 1.5.7 becomes 1.4.0, while 1.2 and
		// 1.3 pass through unchanged.
		uint32_t expected_api;
		VmaAllocatorCreateFlags expected_flags;
	};
	const std::vector<row> rows = {
		{"plain 1.3 device", VK_API_VERSION_1_3, {}, false, VK_API_VERSION_1_3, 0},
		{"newer than 1.4 is capped", VK_MAKE_API_VERSION(0, 1, 5, 7), {}, false, VK_MAKE_API_VERSION(0, 1, 4, 0), 0},
		{"dedicated allocations need both extensions", VK_API_VERSION_1_2, {"VK_KHR_dedicated_allocation"}, false,
			VK_API_VERSION_1_2, 0},
		{"everything", VK_API_VERSION_1_3,
			{"VK_KHR_get_memory_requirements2", "VK_KHR_dedicated_allocation", "VK_EXT_memory_budget",
				"VK_KHR_maintenance4"},
			true, VK_API_VERSION_1_3,
			VMA_ALLOCATOR_CREATE_KHR_DEDICATED_ALLOCATION_BIT | VMA_ALLOCATOR_CREATE_EXT_MEMORY_BUDGET_BIT |
				VMA_ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT | VMA_ALLOCATOR_CREATE_KHR_MAINTENANCE4_BIT},
	};
	for (const row& r : rows)
	{
		SCOPED_TRACE(r.name);
		rig t(fake_memory_layout::discrete(), [&](fake_memory_source& s) {
			s.api_version = r.api;
			s.extensions = r.extensions;
			s.buffer_device_address = r.buffer_device_address;
		});
		EXPECT_EQ(t.source->seen.vulkanApiVersion, r.expected_api);
		EXPECT_EQ(t.source->seen.flags, r.expected_flags);
		// One limit per heap, in heap order, each the full heap size. The slack kept on plain VRAM
		// is not taken off here, and system memory has its limit too.
		EXPECT_EQ(t.source->seen_limits, (std::vector<VkDeviceSize>{8 * GiB, 16 * GiB, 256 * MiB}));
	}
}

// Makes nine allocations and checks that they led to seven VMA pools: six named pools on memory
// type 0, and one more for the second memory type of pool 1. The repeated request and the main
// pool add none.
TEST(VkMemoryController, NamedPoolsAreMadePerMemoryTypeOnFirstUse)
{
	rig t(fake_memory_layout::discrete());
	gfx_vk_memory_controller& c = *t.controller;
	std::vector<gfx_vk_allocation*> made;
	for (gfx_memory_pool pool : {1u, 2u, 3u, 4u, 5u, 7u})
		made.push_back(c.allocate_memory(request(4096, 1, pool), false));
	// A second allocation of the same pool and type reuses its pool; another type gets one more.
	made.push_back(c.allocate_memory(request(4096, 1, 1), false));
	// Usage 2 lands in memory type 1 of the discrete layout, so the same collection needs a second
	// VMA pool.
	made.push_back(c.allocate_memory(request(4096, 2, 1), false));
	made.push_back(c.allocate_memory(request(4096, 1, gfx_memory_pool_main), false));

	// Window pools are numbered from id 5 upwards, so id 7 is "Window 2".
	const std::vector<std::pair<gfx_memory_pool, const char*>> names = {
		{1, "Temporary"}, {2, "Forever"}, {3, "Rendering"}, {4, "Plugins"}, {5, "Window 0"}, {7, "Window 2"}};
	for (auto [pool, name] : names)
	{
		SCOPED_TRACE(name);
		gfx_vk_memory_controller::pool_collection* collection = c.find_pool_collection(pool);
		ASSERT_NE(collection, nullptr);
		EXPECT_TRUE(collection->has_pools);
		ASSERT_NE(collection->pools[0], nullptr);
		const char* got = nullptr;
		vmaGetPoolName(c.get_allocator(), collection->pools[0], &got);
		EXPECT_STREQ(got, name);
	}
	// The main pool has no collection, so callers of find_pool_collection must expect null for it
	// even after allocations were made there.
	EXPECT_EQ(c.find_pool_collection(gfx_memory_pool_main), nullptr);
	EXPECT_NE(c.find_pool_collection(1)->pools[1], nullptr);
	// Tracking is per collection, not per memory type: the first allocation, the repeat and the
	// one on type 1 are counted together.
	EXPECT_EQ(c.find_pool_collection(1)->allocations.size(), 3u);

	const std::vector<VmaPoolCreateInfo>& created = t.allocator().created_pools;
	ASSERT_EQ(created.size(), 7u);
	for (size_t i = 0; i < created.size(); ++i)
	{
		// Pools were created in the order of the requests, so indices 1 and 2 are "Forever" and
		// "Rendering", the two that use VMA's linear algorithm. Index 6 is the second pool of
		// "Temporary" and is an ordinary one.
		const bool linear = i == 1 || i == 2;
		EXPECT_EQ(created[i].flags, linear ? uint32_t(VMA_POOL_CREATE_LINEAR_ALGORITHM_BIT) : 0u) << i;
		// Zero block size and zero maximum count leave both to VMA: it picks the block size and
		// sets no limit on the number of blocks.
		EXPECT_EQ(created[i].blockSize, 0u);
		EXPECT_EQ(created[i].maxBlockCount, 0u);
	}
	for (gfx_vk_allocation* a : made)
		c.free_memory_now(a);
}

// Follows a pool through clearing while its allocations still have owners. The clear releases the
// memory and moves the collection to a new generation; an allocation from before it can still be
// handed back, but must not be released or counted a second time.
TEST(VkMemoryController, ClearingPools)
{
	rig t(fake_memory_layout::discrete());
	gfx_vk_memory_controller& c = *t.controller;

	// Never used: only an empty collection, which destroying removes again.
	c.clear_memory_pool(6);
	ASSERT_NE(c.find_pool_collection(6), nullptr);
	EXPECT_FALSE(c.find_pool_collection(6)->has_pools);
	// With no pools to destroy there is nothing the GPU could be using, so the wait for the device
	// is left out.
	EXPECT_EQ(t.source->wait_idles, 0);
	c.destroy_memory_pool(6);
	EXPECT_EQ(c.find_pool_collection(6), nullptr);

	gfx_vk_allocation* a = c.allocate_memory(request(4096, 1, 1), false);
	gfx_vk_allocation* b = c.allocate_memory(request(64 * 1024, 1, 1), false);
	gfx_vk_allocation* kept = c.allocate_memory(request(4096, 1, 2), false);
	VmaStatistics stats{};
	// The statistics have to be read before the clear, since the VMA pool they describe is gone
	// afterwards and the log line is checked against them.
	vmaGetPoolStatistics(c.get_allocator(), c.find_pool_collection(1)->pools[0], &stats);
	ASSERT_EQ(stats.allocationCount, 2u);

	skv_test::log_capture log;
	c.clear_memory_pool(1);
	EXPECT_EQ(log.count("Cleared memory pool 1, allocations: 2, block bytes: " + std::to_string(stats.blockBytes)), 1)
		<< log.text();
	// Memory may still be in use by submitted work, so the device has to be idle before its blocks
	// are destroyed.
	EXPECT_GE(t.source->wait_idles, 1);
	gfx_vk_memory_controller::pool_collection* collection = c.find_pool_collection(1);
	ASSERT_NE(collection, nullptr);
	// The collection outlives the clear with its pool slot empty, so the next allocation makes a
	// fresh pool and the generation count is not lost.
	EXPECT_EQ(collection->pools[0], nullptr);
	EXPECT_TRUE(collection->allocations.empty());
	EXPECT_EQ(collection->generation, 1u);

	// The owners still hold their allocations: freeing them releases and counts nothing more.
	const int frees = t.allocator().free_calls;
	c.free_memory_now(a);
	c.free_memory_now(b);
	// An unchanged count shows that the frees stopped before reaching the allocator, which would
	// otherwise be given allocations of a destroyed pool.
	EXPECT_EQ(t.allocator().free_calls, frees);
	EXPECT_EQ(c.get_deletions(), 0u);

	// A new allocation lands in a fresh pool of the new generation and frees normally.
	gfx_vk_allocation* again = c.allocate_memory(request(4096, 1, 1), false);
	// The allocation carries the generation it was made in, which sets it apart from those that
	// went with the cleared pool.
	EXPECT_EQ(again->m_generation, 1u);
	c.free_memory_now(again);
	c.free_memory_now(kept);
	// The two are the new allocation of pool 1 and the one of pool 2, which the clear of pool 1
	// left alone.
	EXPECT_EQ(t.allocator().free_calls, frees + 2);
	EXPECT_EQ(c.get_deletions(), 2u);

	c.destroy_memory_pool(1);
	EXPECT_EQ(c.find_pool_collection(1), nullptr);
}

// Checks the chosen memory type for each usage under a mask of permitted types, and the error when
// the mask leaves nothing that fits.
TEST(VkMemoryController, MemoryTypeChoice)
{
	struct row
	{
		const char* name;
		fake_memory_layout layout;
		uint32_t usage;
		// Bit i permits memory type i. On the discrete layout 0x8 leaves only type 3, the
		// host-visible VRAM, and 0x7 hides just that type, so the CPU to GPU usage has to fall
		// back to type 1.
		uint32_t type_bits;
		uint32_t expected;
	};
	// discrete types: 0 DL, 1 HV|HC, 2 HV|HC|cached, 3 DL|HV|HC.
	const std::vector<row> rows = {
		{"GPU only takes plain VRAM", fake_memory_layout::discrete(), 1, 0xF, 0},
		{"GPU only settles for host-visible VRAM", fake_memory_layout::discrete(), 1, 0x8, 3},
		{"CPU only avoids VRAM", fake_memory_layout::discrete(), 2, 0xF, 1},
		{"CPU to GPU prefers host-visible VRAM", fake_memory_layout::discrete(), 3, 0xF, 3},
		{"CPU to GPU without host-visible VRAM: host memory at cost 1", fake_memory_layout::discrete(), 3, 0x7, 1},
		{"GPU to CPU wants cached memory", fake_memory_layout::discrete(), 4, 0xF, 2},
		{"CPU copy avoids VRAM", fake_memory_layout::integrated(), 5, 0x7, 1},
		{"equal cost keeps the first", layout({{GiB, 0}}, {{HV | HC, 0}, {HV | HC, 0}}), 2, 0x3, 0},
	};
	for (const row& r : rows)
	{
		SCOPED_TRACE(r.name);
		rig t(r.layout);
		gfx_vk_memory_request req = request(4096, r.usage);
		req.requirements.memoryTypeBits = r.type_bits;
		uint32_t type = 0;
		EXPECT_EQ(t.controller->find_memory_heap(req, type), VK_SUCCESS);
		EXPECT_EQ(type, r.expected);
	}
	rig t(fake_memory_layout::discrete());
	gfx_vk_memory_request host_only = request(4096, 2);
	// Only type 0 is permitted, which is plain VRAM the host cannot map, while usage 2 needs host
	// memory.
	host_only.requirements.memoryTypeBits = 0x1;
	uint32_t type = 0;
	EXPECT_EQ(t.controller->find_memory_heap(host_only, type), VK_ERROR_FEATURE_NOT_PRESENT);
	// The output is written on failure as well: it started as 0, which is a valid type, and must
	// not be left looking like an answer.
	EXPECT_EQ(type, gfx_vk_any_memory_type);
}

TEST(VkMemoryController, SynchronousRequests)
{
	rig t(fake_memory_layout::discrete());
	gfx_vk_memory_controller& c = *t.controller;
	std::vector<uint32_t> flags;
	// Returns false throughout, so it only records the flags and lets the allocation through.
	t.refuse([&](const VkMemoryRequirements&, const VmaAllocationCreateInfo& info, size_t) {
		flags.push_back(info.flags);
		return false;
	});
	gfx_vk_allocation* a = c.allocate_memory(request(4096), false);
	ASSERT_NE(a, nullptr);
	// Requests that must succeed at once are never held back by the budget.
	EXPECT_EQ(flags, (std::vector<uint32_t>{VMA_ALLOCATION_CREATE_MAPPED_BIT}));
	// Plain VRAM cannot be mapped here; VMA ignores the mapped flag for such a type, so asking for
	// it does no harm.
	EXPECT_EQ(a->get_memory_type(), 0u);
	EXPECT_TRUE(a->m_tracked);
	c.free_memory_now(a);

	t.refuse();
	// The second argument allows failure, so a refusal comes back as null. With false the same
	// refusal would end the program.
	EXPECT_EQ(c.allocate_memory(request(4096), true), nullptr);
}

// Traces the fallback for a ten-page sparse request: first one allocation of 655360 bytes, then
// ten of one page, then three of one page. The caller may thus get less memory than it asked for
// and has to look at how many allocations came back.
TEST(VkMemoryController, SparseRequestsFallBackToFewerPages)
{
	rig t(fake_memory_layout::discrete(), [](fake_memory_source& s) { s.sparse = true; });
	gfx_vk_memory_controller& c = *t.controller;
	constexpr VkDeviceSize page = 65536;
	gfx_vk_memory_request r = request(10 * page);
	r.single_page = false;
	r.for_buffer = true;
	r.requirements.alignment = page;

	std::vector<size_t> counts;
	t.refuse([&](const VkMemoryRequirements& req, const VmaAllocationCreateInfo&, size_t count) {
		counts.push_back(count);
		// The condition selects the expected size: on the first attempt, the only one that asks
		// for a single allocation, it is all ten pages, and on the later ones it is one page each.
		EXPECT_TRUE(count == 1 && counts.size() == 1 ? req.size == 10 * page : req.size == page);
		return true;
	});
	EXPECT_EQ(c.allocate_memory(r, true), nullptr);
	EXPECT_EQ(counts, (std::vector<size_t>{1, 10, 3}));

	// Both predicates write to the same vector, so the three attempts of the first run must go
	// before the second is compared.
	counts.clear();
	t.refuse([&](const VkMemoryRequirements& req, const VmaAllocationCreateInfo&, size_t count) {
		counts.push_back(count);
		// Refuses the single large block because of its size and the ten pages because of their
		// count; three single pages pass.
		return count > 3 || req.size > page;
	});
	// Failure is not allowed here, yet the first two refusals are not fatal, because the fallback
	// still finds memory.
	gfx_vk_allocation* a = c.allocate_memory(r, false);
	ASSERT_NE(a, nullptr);
	EXPECT_EQ(counts, (std::vector<size_t>{1, 10, 3}));
	EXPECT_EQ(a->m_allocations.size(), 3u);
	EXPECT_EQ(a->m_allocation_infos.size(), 3u);
	c.free_memory_now(a);
	// The three pages are one allocation to the controller, so freeing them counts as one
	// deletion.
	EXPECT_EQ(c.get_deletions(), 1u);
}

// Guards against a deadlock: a pool clear waits for the pending queue to empty, but the handler
// that should empty it has already run and gone.
TEST(VkMemoryController, ClearingAPoolLetsAWaitingRequestGoFirst)
{
	rig t(fake_memory_layout::discrete());
	test_memory_controller& c = *t.controller;
	gfx_vk_allocation* a = c.allocate_memory(request(4096, 1, 1), false);
	// A request waits: the handler that was launched for it has run and left it queued.
	c.hold_handler = true;
	std::atomic<bool> served{false};
	gfx_vk_memory_request r = request(4096);
	// The request goes straight into the queue, past the choice of memory type, so type and
	// matching mask are set by hand.
	r.memory_type_index = 0;
	r.requirements.memoryTypeBits = 1;
	r.callback = [&](gfx_vk_allocation* got) {
		served = true;
		c.free_memory_now(got);
	};
	c.enqueue(std::move(r));
	// Lets the handler launched by enqueue finish while it is still held, so that no running
	// handler could serve the request later by chance.
	ASSERT_TRUE(skv_test::frame_loop::wait_pool_idle());
	ASSERT_EQ(c.get_pending_count(), 1u);
	// The clear waits until nothing is pending; it hands the handler the request again rather
	// than waiting for ever.
	c.hold_handler = false;
	c.clear_memory_pool(1);
	// Checked without waiting for the thread pool: the clear itself must not return before the
	// request has been served.
	EXPECT_TRUE(served);
	EXPECT_EQ(c.get_pending_count(), 0u);
	// Its memory went with the cleared pool; the free only lets the controller forget the
	// allocation.
	c.free_memory_now(a);
}

// Drives the queue by hand. An urgent request goes first whatever its attempts, then those with
// fewer attempts, then the smaller ones, and equal ones in the order they arrived.
TEST(VkMemoryController, PendingQueueOrder)
{
	rig t(fake_memory_layout::discrete());
	test_memory_controller& c = *t.controller;
	// Keeps the handler on the thread pool from taking requests, so serve_one on this thread alone
	// decides the order and the vector of names needs no lock.
	c.hold_handler = true;
	std::vector<std::string> served;
	auto pending = [&](const char* name, VkDeviceSize size, bool urgent, uint32_t attempts) {
		gfx_vk_memory_request r = request(size);
		r.memory_type_index = 0;
		r.requirements.memoryTypeBits = 1;
		r.urgent = urgent;
		r.attempts = attempts;
		// The name is captured by value because the callback runs long after this lambda has
		// returned and its parameters are gone.
		r.callback = [&served, name, &c](gfx_vk_allocation* a) {
			served.push_back(name);
			c.free_memory_now(a);
		};
		c.enqueue(std::move(r));
	};
	pending("tried twice", 4096, false, 2);
	pending("large", 1 << 20, false, 0);
	pending("small first", 8192, false, 0);
	pending("small second", 8192, false, 0);
	pending("urgent", 1 << 20, true, 3);
	pending("smallest", 4096, false, 0);
	EXPECT_EQ(c.get_pending_count(), 6u);
	// The sum covers the six requests, all on memory type 0: 2121728 bytes. It has to return to
	// zero at the end, so a failed try must not add a request's size twice.
	EXPECT_EQ(c.get_pending_bytes(0), 4096 + (1 << 20) + 8192 + 8192 + (1 << 20) + 4096u);

	ASSERT_TRUE(c.serve_one());
	// The front fails once and moves behind every request that has not failed yet.
	t.refuse();
	// "smallest" is in front by now and fails. With one attempt it falls behind the two small ones
	// and "large", which have none, but stays ahead of "tried twice", which has two.
	EXPECT_FALSE(c.serve_one());
	t.accept();
	while (c.has_pending_requests())
		ASSERT_TRUE(c.serve_one());
	EXPECT_EQ(served, (std::vector<std::string>{"urgent", "small first", "small second", "large", "smallest",
						  "tried twice"}));
	EXPECT_EQ(c.get_pending_bytes(0), 0u);
	EXPECT_EQ(c.get_pending_count(), 0u);
}

// Counts how long a queued request respects the budget: tries one to six carry the flag, seven to
// nine go without it.
TEST(VkMemoryController, RetriesDropTheBudgetAfterSixTries)
{
	rig t(fake_memory_layout::discrete());
	test_memory_controller& c = *t.controller;
	c.hold_handler = true;
	std::vector<bool> within_budget;
	t.refuse([&](const VkMemoryRequirements&, const VmaAllocationCreateInfo& info, size_t) {
		within_budget.push_back(info.flags & k_within_budget);
		return true;
	});
	gfx_vk_memory_request r = request(4096);
	r.memory_type_index = 0;
	r.requirements.memoryTypeBits = 1;
	r.callback = [](gfx_vk_allocation*) { FAIL() << "must not be served"; };
	c.enqueue(std::move(r));
	// Stops at nine, since a tenth failure would end the program.
	for (int i = 0; i < 9; ++i)
		EXPECT_FALSE(c.serve_one());
	EXPECT_EQ(within_budget, (std::vector<bool>{true, true, true, true, true, true, false, false, false}));
	EXPECT_EQ(c.get_pending_count(), 1u);
}

// While a defragmentation runs, memory may come free at any moment, so the handler repeats a
// failed request by itself instead of waiting for some other event.
TEST(VkMemoryController, FailedRequestIsTriedAgainAtOnceWhileDefragmenting)
{
	rig t(fake_memory_layout::discrete());
	test_memory_controller& c = *t.controller;
	// Holds the defragmentation open; with nothing to move it would end at once and the retries
	// would have no reason to go on.
	c.keep_defragmenting = true;
	ASSERT_TRUE(c.request_defragmentation());
	ASSERT_TRUE(c.can_make_forward_progress());

	// Four refusals, then room: no frame, free or other change comes in between.
	std::atomic<int> refusals{0};
	t.refuse([&](const VkMemoryRequirements& r, const VmaAllocationCreateInfo&, size_t) {
		// The size test comes first so that allocations of another size neither fail nor raise the
		// count.
		return r.size == 4096 && ++refusals <= 4;
	});
	std::atomic<gfx_vk_allocation*> served{nullptr};
	gfx_vk_memory_request r = request(4096);
	r.callback = [&](gfx_vk_allocation* a) { served = a; };
	c.allocate_memory(std::move(r));
	ASSERT_TRUE(skv_test::frame_loop::wait_pool_idle());
	ASSERT_NE(served.load(), nullptr);
	// Four refusals and the fifth attempt that got through, which raised the count as well before
	// it was compared.
	EXPECT_EQ(refusals.load(), 5);
	EXPECT_EQ(c.get_pending_count(), 0u);
	EXPECT_EQ(c.get_pending_bytes(0), 0u);
	c.free_memory_now(served.load());
	// The defragmentation was held open by the test, so the test has to end it.
	c.defragmentation_finished();
	ASSERT_TRUE(skv_test::frame_loop::wait_pool_idle());
	EXPECT_FALSE(c.is_defragmenting());
}

// Lets the first attempt succeed in each row and looks at its flags. Being urgent, an unenforced
// budget or pageable device memory each suffices to drop the budget flag.
TEST(VkMemoryController, AsynchronousRequestsKeepTheBudgetFlagUnlessTold)
{
	struct row
	{
		const char* name;
		std::vector<const char*> options;
		bool pageable;
		bool urgent;
		bool within_budget;
	};
	const std::vector<row> rows = {
		{"plain", {}, false, false, true},
		{"urgent", {}, false, true, false},
		{"budget not enforced", {"--gfx_screw_the_budget"}, false, false, false},
		{"pageable device memory", {}, true, false, false},
	};
	for (const row& r : rows)
	{
		SCOPED_TRACE(r.name);
		rig t(fake_memory_layout::discrete(), [&](fake_memory_source& s) { s.pageable = r.pageable; }, r.options);
		std::vector<uint32_t> flags;
		t.refuse([&](const VkMemoryRequirements&, const VmaAllocationCreateInfo& info, size_t) {
			flags.push_back(info.flags);
			return false;
		});
		std::atomic<gfx_vk_allocation*> served{nullptr};
		gfx_vk_memory_request req = request(4096);
		req.urgent = r.urgent;
		req.callback = [&](gfx_vk_allocation* a) { served = a; };
		t.controller->allocate_memory(std::move(req));
		ASSERT_TRUE(skv_test::frame_loop::wait_pool_idle());
		ASSERT_NE(served.load(), nullptr);
		// One attempt only, so the flag was decided at the outset and not dropped after failed
		// tries.
		ASSERT_EQ(flags.size(), 1u);
		EXPECT_EQ((flags[0] & k_within_budget) != 0, r.within_budget);
		t.controller->free_memory_now(served.load());
	}
}

// Checks which frees count, by the heap the memory came from, and then that the count starts a
// defragmentation and is reset by it.
TEST(VkMemoryController, DeviceLocalFreesCountTowardsDefragmentation)
{
	struct row
	{
		const char* name;
		fake_memory_layout layout;
		uint32_t usage;
		uint32_t counted;
	};
	const std::vector<row> rows = {
		{"host memory never counts", fake_memory_layout::discrete(), 2, 0},
		{"VRAM counts", fake_memory_layout::discrete(), 1, 1},
		{"host-visible VRAM counts", fake_memory_layout::integrated(), 3, 1},
	};
	for (const row& r : rows)
	{
		SCOPED_TRACE(r.name);
		rig t(r.layout);
		t.controller->free_memory_now(t.controller->allocate_memory(request(4096, r.usage), false));
		EXPECT_EQ(t.controller->get_deletions(), r.counted);
	}

	for (bool paused : {false, true})
	{
		SCOPED_TRACE(paused ? "paused" : "not paused");
		rig t(fake_memory_layout::discrete(), {}, paused ? std::vector<const char*>{"--gfx_no_defragment"}
															 : std::vector<const char*>{});
		test_memory_controller& c = *t.controller;
		std::vector<gfx_vk_allocation*> made;
		// One more than the threshold: the first 100 frees raise the count to 100 and start
		// nothing, and the 101st finds it there.
		for (int i = 0; i < 101; ++i)
			made.push_back(c.allocate_memory(request(4096), false));
		for (int i = 0; i < 100; ++i)
			c.free_memory_now(made[size_t(i)]);
		EXPECT_EQ(c.get_deletions(), 100u);
		EXPECT_EQ(c.defragmentations, 0);
		// The free that finds 100 earlier ones starts it; with nothing to move it ends at once.
		c.free_memory_now(made.back());
		ASSERT_TRUE(t.settle_defragmentation());
		EXPECT_EQ(c.defragmentations, paused ? 0 : 1);
		// When paused, the count runs on to 101. Otherwise the defragmentation starts it again,
		// and the free that set it off is not left over in it.
		EXPECT_EQ(c.get_deletions(), paused ? 101u : 0u);
		EXPECT_FALSE(c.is_defragmenting());
	}
}

namespace {

struct freed_memory
{
	VkDeviceMemory memory;
	std::thread::id thread;
};
// Global because vkFreeMemory takes a plain function, which cannot capture. There is no lock, so
// it must only be read once the thread pool is idle.
std::vector<freed_memory> g_freed;

// Records and releases nothing, as the handle it is given was made up by the test.
VKAPI_ATTR void VKAPI_CALL record_free(VkDevice, VkDeviceMemory memory, const VkAllocationCallbacks*)
{
	g_freed.push_back({memory, std::this_thread::get_id()});
}

} // namespace

// A request can bring its own function for getting the memory. The controller still picks the
// type, tracks the allocation in its pool and frees it, but the allocator takes no part.
TEST(VkMemoryController, CallerAllocatedMemoryIsRecordedAndFreedOnThePool)
{
	rig t(fake_memory_layout::discrete());
	gfx_vk_memory_controller& c = *t.controller;
	const VkDeviceMemory handed_out = reinterpret_cast<VkDeviceMemory>(uintptr_t(0x7700));
	bool fail = false;
	gfx_vk_memory_request r = request(8192, 1, 5);
	r.allocate = [&](VkDevice, const VkAllocationCallbacks*, const gfx_vk_memory_request& req, VkDeviceMemory* out) {
		// The request went in with all type bits set; by the time the function is called, the mask
		// is down to the chosen type 0, so the function need not choose again.
		EXPECT_EQ(req.requirements.memoryTypeBits, 1u);
		if (fail)
			return VK_ERROR_OUT_OF_DEVICE_MEMORY;
		*out = handed_out;
		return VK_SUCCESS;
	};
	gfx_vk_allocation* a = c.allocate_memory(r, false);
	ASSERT_NE(a, nullptr);
	EXPECT_TRUE(a->is_caller_allocated());
	EXPECT_EQ(a->get_memory(), handed_out);
	EXPECT_EQ(a->m_size, 8192u);
	EXPECT_EQ(a->get_memory_type(), 0u);
	EXPECT_EQ(a->m_pool, 5u);
	EXPECT_EQ(t.allocator().allocate_calls, 0);
	ASSERT_NE(c.find_pool_collection(5), nullptr);
	EXPECT_EQ(c.find_pool_collection(5)->allocations.count(a), 1u);

	// The function captured this by reference, so the same request now reports a failure.
	fail = true;
	EXPECT_EQ(c.allocate_memory(r, true), nullptr);

	g_freed.clear();
	const PFN_vkFreeMemory saved = vkFreeMemory;
	vkFreeMemory = record_free;
	c.free_memory(a);  // from the main thread: done on a worker
	ASSERT_TRUE(skv_test::frame_loop::wait_pool_idle());
	// Put back only after the pool is idle, since the worker would otherwise pass the made-up
	// handle to the real function.
	vkFreeMemory = saved;
	ASSERT_EQ(g_freed.size(), 1u);
	EXPECT_EQ(g_freed[0].memory, handed_out);
	EXPECT_NE(g_freed[0].thread, std::this_thread::get_id());
	EXPECT_TRUE(c.find_pool_collection(5)->allocations.empty());
	// This was VRAM too, but memory the caller allocated does not count towards defragmentation.
	EXPECT_EQ(c.get_deletions(), 0u);
}

// Runs each fatal case in a child process and matches what it wrote to stderr before it died,
// which is why the alerts are sent there first.
TEST(VkMemoryControllerDeathTest, FatalEndingsShowTheirTexts)
{
	// Has the child start the test program afresh instead of only forking, which matters because
	// the process already runs other threads.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	struct row
	{
		const char* name;
		std::function<void(rig&)> run;
		const char* pattern;
	};
	const std::vector<row> rows = {
		{"clearing the main pool", [](rig& t) { t.controller->clear_memory_pool(gfx_memory_pool_main); },
			"Can't clear the main memory pool"},
		{"unknown usage", [](rig& t) { t.controller->allocate_memory(request(4096, 9), false); },
			"Unknown memory usage type 9"},
		{"no memory type fits",
			[](rig& t) {
				gfx_vk_memory_request r = request(4096, 2);
				r.requirements.memoryTypeBits = 1;
				t.controller->allocate_memory(r, false);
			},
			"Failed to find memory type index for buffer 4096 b usage 2"},
		{"a request failing for the tenth time",
			[](rig& t) {
				// With the handler held, all ten tries are made by serve_one on this thread, so
				// the count in the message is exact.
				t.controller->hold_handler = true;
				t.refuse();
				gfx_vk_memory_request r = request(4096);
				r.memory_type_index = 0;
				r.requirements.memoryTypeBits = 1;
				r.callback = [](gfx_vk_allocation*) {};
				t.controller->enqueue(std::move(r));
				for (int i = 0; i < 10; ++i)
					t.controller->serve_one();
			},
			"Failed to allocate from memory index 0\\. Tried 10 times\\. Requirements: \\{ size: 4096 \\([^)]*\\), "
			"alignment: 256, 1 \\}.*Memory heap 0, usage: .*"
			"alert 5;Failed to allocate a GPU buffer;;See the Log\\.txt file for detailed error information\\.;"
			"Please report this to Orrinth\\."},
		{"a request that must succeed at once",
			[](rig& t) {
				// A request that must succeed has no second chance: the first refusal is fatal and
				// the text says one try.
				t.refuse();
				t.controller->allocate_memory(request(4096), false);
			},
			"Tried 1 times.*alert 5;Failed to allocate a GPU buffer;"},
	};
	for (const row& r : rows)
	{
		SCOPED_TRACE(r.name);
		EXPECT_DEATH(
			{
				skv_test::memory_alerts_to_stderr();
				rig t(fake_memory_layout::discrete());
				r.run(t);
			},
			r.pattern);
	}
}

// The pool's handler tries again without waiting while a defragmentation runs; the tenth
// failure ends the program on the pool thread.
TEST(VkMemoryControllerDeathTest, RequestFailingThroughALongDefragmentationEndsOnItsTenthTry)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The wait at the end keeps the child alive until the worker has reached its tenth failure;
	// without it the statement could finish first and no death would be seen.
	EXPECT_DEATH(
		{
			skv_test::memory_alerts_to_stderr();
			rig t(fake_memory_layout::discrete());
			t.controller->keep_defragmenting = true;
			t.controller->request_defragmentation();
			t.refuse();
			gfx_vk_memory_request r = request(4096);
			r.callback = [](gfx_vk_allocation*) {};
			t.controller->allocate_memory(std::move(r));
			skv_test::frame_loop::wait_pool_idle();
		},
		"Tried 10 times\\..*THREAD FATAL ASSERT: Failed to allocate a GPU buffer");
}

// Under heavy pressure an ordinary request goes into the queue without a try, while an urgent one
// is still served. Easing the pressure has to wake the queue, as nothing else would.
TEST(VkMemoryController, HeavyPressureHoldsRequestsBackUntilItEases)
{
	rig t(fake_memory_layout::discrete());
	test_memory_controller& c = *t.controller;
	c.receive_memory_pressure_notification(gfx_memory_pressure_heavy);
	c.hold_handler = true;
	std::atomic<int> served{0};
	std::vector<gfx_vk_allocation*> made;
	std::mutex made_lock;
	auto ask = [&](bool urgent) {
		gfx_vk_memory_request r = request(4096);
		r.urgent = urgent;
		r.callback = [&](gfx_vk_allocation* a) {
			std::lock_guard lock(made_lock);
			made.push_back(a);
			++served;
		};
		c.allocate_memory(std::move(r));
		// In a lambda a failed ASSERT only leaves the lambda, so the checks after each call have
		// to catch a request that went wrong.
		ASSERT_TRUE(skv_test::frame_loop::wait_pool_idle());
	};
	const int before = t.allocator().allocate_calls;
	ask(false);
	// Not even one attempt reached the allocator, so the request was held back and not refused.
	EXPECT_EQ(t.allocator().allocate_calls, before);
	EXPECT_EQ(c.get_pending_count(), 1u);
	ask(true);
	EXPECT_EQ(served.load(), 1);

	// Released before the pressure eases, because the handler launched by that notification would
	// otherwise leave the request queued.
	c.hold_handler = false;
	c.receive_memory_pressure_notification(gfx_memory_pressure_slight);
	ASSERT_TRUE(skv_test::frame_loop::wait_pool_idle());
	EXPECT_EQ(served.load(), 2);
	EXPECT_EQ(c.get_pending_count(), 0u);
	for (gfx_vk_allocation* a : made)
		c.free_memory_now(a);
}
