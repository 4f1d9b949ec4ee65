// The GPU memory allocator over fake devices with made-up memory layouts.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>

#include "core/gfx/Vulkan/gfx_vk_allocator.h"
#include "vk_memory_fakes.h"
#include "kit/sizes.h"

using skv_test::fake_memory_layout;
using skv_test::fake_vk_device;

namespace {

using skv_test::KiB;
using skv_test::MiB;
using skv_test::GiB;

// Each test calls make first to pick a layout; nothing exists before that. The fake device records
// what the allocator asks of the driver, and the tests compare those records with what the
// allocator reports.
class AllocatorTest : public testing::Test
{
protected:
	// A null limits pointer leaves the heaps at full size, and a block size of 0 leaves the choice
	// to the allocator. To call it a second time, destroy the current allocator first: assigning
	// device deletes the old fake, which that allocator still uses.
	void make(fake_memory_layout layout, VmaAllocatorCreateFlags flags = 0, const VkDeviceSize* limits = nullptr,
		VkDeviceSize block_size = 0)
	{
		device = std::make_unique<fake_vk_device>(std::move(layout));
		functions = device->functions();
		VmaAllocatorCreateInfo info = device->create_info(flags);
		info.pVulkanFunctions = &functions;
		info.pHeapSizeLimit = limits;
		info.preferredLargeHeapBlockSize = block_size;
		ASSERT_EQ(vmaCreateAllocator(&info, &allocator), VK_SUCCESS);
	}

	void TearDown() override
	{
		// The allocator goes first, because it may still hold an empty block; only then can a
		// remaining memory object count as a leak.
		vmaDestroyAllocator(allocator);
		if (device) {
			EXPECT_TRUE(device->live.empty()) << device->live.size() << " memory objects outlive the allocator";
		}
	}

	// Builds the requirements by hand, so no buffer or image is needed. The bits argument is the
	// mask of allowed memory types, where bit n stands for type n. The result is returned
	// unchecked, for tests that expect a refusal.
	VkResult try_alloc(VmaAllocation* out, VkDeviceSize size, VkDeviceSize alignment, VmaMemoryUsage usage,
		VmaAllocationCreateFlags flags = 0, VmaPool pool = VK_NULL_HANDLE, uint32_t bits = ~0u)
	{
		VkMemoryRequirements req{size, alignment, bits};
		VmaAllocationCreateInfo ci{};
		ci.flags = flags;
		ci.usage = usage;
		ci.pool = pool;
		return vmaAllocateMemory(allocator, &req, &ci, out, nullptr);
	}

	// For requests that must succeed. A failure is recorded but does not stop the test, and the
	// caller then gets whatever handle the failed call left.
	VmaAllocation alloc(VkDeviceSize size, VkDeviceSize alignment = 16, VmaMemoryUsage usage = VMA_MEMORY_USAGE_GPU_ONLY,
		VmaAllocationCreateFlags flags = 0, VmaPool pool = VK_NULL_HANDLE, uint32_t bits = ~0u)
	{
		VmaAllocation a = VK_NULL_HANDLE;
		EXPECT_EQ(try_alloc(&a, size, alignment, usage, flags, pool, bits), VK_SUCCESS);
		return a;
	}

	// A snapshot: memory and offset can change when defragmentation moves the allocation, so ask
	// again after a pass.
	VmaAllocationInfo info(VmaAllocation a)
	{
		VmaAllocationInfo i{};
		vmaGetAllocationInfo(allocator, a, &i);
		return i;
	}

	// The allocator fills an entry per heap, so the array has room for the largest heap count
	// Vulkan allows, and one entry is picked out.
	VmaBudget budget(uint32_t heap)
	{
		VmaBudget b[VK_MAX_MEMORY_HEAPS]{};
		vmaGetHeapBudgets(allocator, b);
		return b[heap];
	}

	std::unique_ptr<fake_vk_device> device;
	VmaVulkanFunctions functions{};
	VmaAllocator allocator = VK_NULL_HANDLE;
};

// ---- memory type choice ----

struct type_case
{
	// Looked up by layout_named.
	const char* layout;
	VmaMemoryUsage usage;
	uint32_t bits;
	VkMemoryPropertyFlags required;
	VkResult result;
	// Compared only when the expected result is VK_SUCCESS.
	uint32_t type;
};

// A name other than the first two gives the lavapipe layout, so a misspelt one is not noticed
// here.
fake_memory_layout layout_named(const std::string& name)
{
	if (name == "discrete")
		return fake_memory_layout::discrete();
	if (name == "integrated")
		return fake_memory_layout::integrated();
	return fake_memory_layout::lavapipe();
}

// Each row pairs a usage and a type mask with the expected choice. With the discrete layout,
// GPU_ONLY and mask 0b0110 leave types 1 and 2; neither is device-local, so the usage settles for
// 1. CPU_COPY with mask 0b0001 leaves only type 0, which the host cannot see, so the search fails.
TEST_F(AllocatorTest, MemoryTypeFollowsTheUsageOnEachLayout)
{
	// discrete: 0 DL, 1 HV|HC, 2 HV|HC|cached, 3 DL|HV|HC. integrated: 0 DL, 1 DL|HV|HC, 2 DL|HV|HC|cached.
	const type_case cases[] = {
		{"discrete", VMA_MEMORY_USAGE_GPU_ONLY, ~0u, 0, VK_SUCCESS, 0},
		{"discrete", VMA_MEMORY_USAGE_CPU_ONLY, ~0u, 0, VK_SUCCESS, 1},
		{"discrete", VMA_MEMORY_USAGE_CPU_TO_GPU, ~0u, 0, VK_SUCCESS, 3},
		{"discrete", VMA_MEMORY_USAGE_GPU_TO_CPU, ~0u, 0, VK_SUCCESS, 2},
		{"discrete", VMA_MEMORY_USAGE_CPU_COPY, ~0u, 0, VK_SUCCESS, 1},
		{"discrete", VMA_MEMORY_USAGE_GPU_ONLY, 0b0110, 0, VK_SUCCESS, 1},
		{"discrete", VMA_MEMORY_USAGE_CPU_COPY, 0b0001, 0, VK_ERROR_FEATURE_NOT_PRESENT, UINT32_MAX},
		{"discrete", VMA_MEMORY_USAGE_UNKNOWN, 0b0100, 0, VK_SUCCESS, 2},
		{"discrete", VMA_MEMORY_USAGE_GPU_ONLY, ~0u, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, VK_SUCCESS, 3},
		{"discrete", VmaMemoryUsage(9), ~0u, 0, VK_ERROR_FEATURE_NOT_PRESENT, UINT32_MAX},
		{"integrated", VMA_MEMORY_USAGE_GPU_ONLY, ~0u, 0, VK_SUCCESS, 0},
		{"integrated", VMA_MEMORY_USAGE_CPU_ONLY, ~0u, 0, VK_SUCCESS, 1},
		{"integrated", VMA_MEMORY_USAGE_CPU_TO_GPU, ~0u, 0, VK_SUCCESS, 1},
		{"integrated", VMA_MEMORY_USAGE_GPU_TO_CPU, ~0u, 0, VK_SUCCESS, 2},
		{"integrated", VMA_MEMORY_USAGE_CPU_COPY, ~0u, 0, VK_SUCCESS, 1},
		{"lavapipe", VMA_MEMORY_USAGE_GPU_ONLY, ~0u, 0, VK_SUCCESS, 0},
		{"lavapipe", VMA_MEMORY_USAGE_CPU_ONLY, ~0u, 0, VK_SUCCESS, 0},
		{"lavapipe", VMA_MEMORY_USAGE_CPU_COPY, ~0u, 0, VK_SUCCESS, 0},
		{"lavapipe", VMA_MEMORY_USAGE_GPU_TO_CPU, ~0u, 0, VK_SUCCESS, 0},
	};
	for (const type_case& c : cases) {
		SCOPED_TRACE(std::string(c.layout) + " usage " + std::to_string(c.usage) + " bits " + std::to_string(c.bits));
		// Has to happen before make replaces the device. In the first round the handle is still
		// null.
		vmaDestroyAllocator(allocator);
		allocator = VK_NULL_HANDLE;
		make(layout_named(c.layout));
		VmaAllocationCreateInfo ci{};
		ci.usage = c.usage;
		ci.requiredFlags = c.required;
		// No row expects 77, so a search that reports success without writing the index fails.
		uint32_t type = 77;
		EXPECT_EQ(vmaFindMemoryTypeIndex(allocator, c.bits, &ci, &type), c.result);
		if (c.result == VK_SUCCESS) {
			EXPECT_EQ(type, c.type);
			// An allocation lands in the same type.
			VmaAllocation a = alloc(4 * KiB, 16, c.usage, 0, VK_NULL_HANDLE, c.bits);
			// alloc does not pass the required flags on, so such a row may land elsewhere:
			// GPU_ONLY with HOST_VISIBLE required finds type 3, while plain GPU_ONLY takes type 0.
			if (!c.required) {
				EXPECT_EQ(info(a).memoryType, c.type);
			}
			vmaFreeMemory(allocator, a);
		}
	}
}

TEST_F(AllocatorTest, AnOutOfMemoryTypeGivesWayToTheNextBest)
{
	make(fake_memory_layout::discrete());
	// CPU_TO_GPU picks type 3 on this layout; with that type refused, the allocator must move on
	// to host-visible type 1 without reporting an error.
	device->refuse = [](uint32_t type, VkDeviceSize) { return type == 3; };
	VmaAllocation a = alloc(64 * KiB, 256, VMA_MEMORY_USAGE_CPU_TO_GPU);
	EXPECT_EQ(info(a).memoryType, 1u);
	vmaFreeMemory(allocator, a);

	// With no type left the driver's answer comes back (the kept empty block is too small).
	device->refuse = [](uint32_t, VkDeviceSize) { return true; };
	// A code other than the usual VK_ERROR_OUT_OF_DEVICE_MEMORY, to show that the driver's own
	// answer is passed on and not a fixed one.
	device->failure = VK_ERROR_OUT_OF_HOST_MEMORY;
	VmaAllocation b = VK_NULL_HANDLE;
	EXPECT_EQ(try_alloc(&b, 200 * MiB, 256, VMA_MEMORY_USAGE_CPU_TO_GPU), VK_ERROR_OUT_OF_HOST_MEMORY);
	EXPECT_EQ(b, VK_NULL_HANDLE);
}

// ---- sub-allocation, alignment, granularity ----

TEST_F(AllocatorTest, SmallRequestsShareBlocksAndLargeOnesGetTheirOwnMemory)
{
	make(fake_memory_layout::lavapipe());
	// A fixed seed gives the same requests on every run, so a failure can be repeated.
	std::mt19937 rng(7);
	std::vector<VmaAllocation> all;
	struct range
	{
		VkDeviceMemory memory;
		VkDeviceSize begin, end;
	};
	std::vector<range> ranges;
	for (int i = 0; i < 200; ++i) {
		// Sizes run from 1 byte to 64 KiB and alignments over the powers of two from 1 to 64 KiB.
		const VkDeviceSize size = 1 + rng() % (64 * KiB);
		const VkDeviceSize alignment = VkDeviceSize(1) << (rng() % 17);
		VmaAllocation a = alloc(size, alignment);
		const VmaAllocationInfo in = info(a);
		// Offsets are multiples of 64 even when the request asks for less.
		EXPECT_EQ(in.offset % std::max<VkDeviceSize>(alignment, 64), 0u) << "alignment " << alignment;
		EXPECT_EQ(in.size, size);
		// Half-open ranges: the next allocation may begin exactly where this one ends.
		ranges.push_back({in.deviceMemory, in.offset, in.offset + size});
		all.push_back(a);
	}
	// 256 MiB blocks on a 2 GiB heap, the first at an eighth of that: one memory object holds all.
	ASSERT_EQ(device->live.size(), 1u);
	// Even 200 requests of 64 KiB, each with 64 KiB of padding, come to 25 MiB, so the first block
	// is enough.
	EXPECT_EQ(device->live.begin()->second.size, 32 * MiB);
	// Comparing offsets alone is valid only because the check above found a single memory object.
	std::sort(ranges.begin(), ranges.end(), [](auto& x, auto& y) { return x.begin < y.begin; });
	for (size_t i = 1; i < ranges.size(); ++i)
		EXPECT_LE(ranges[i - 1].end, ranges[i].begin) << "overlap at " << ranges[i].begin;

	// Just over half of a 256 MiB block, so the request gets a memory object of exactly its own
	// size and starts at offset 0.
	VmaAllocation big = alloc(129 * MiB);
	EXPECT_EQ(info(big).offset, 0u);
	EXPECT_EQ(device->live.size(), 2u);
	EXPECT_EQ(device->live.at(info(big).deviceMemory).size, 129 * MiB);
	// Memory made for a single allocation goes back to the driver at once; only the shared block
	// remains.
	vmaFreeMemory(allocator, big);
	EXPECT_EQ(device->live.size(), 1u);
	vmaFreeMemoryPages(allocator, all.size(), all.data());
	// One empty block is kept for the next request.
	EXPECT_EQ(device->live.size(), 1u);
	EXPECT_EQ(budget(0).statistics.allocationCount, 0u);
}

TEST_F(AllocatorTest, NeighboursNeverShareAGranularityPage)
{
	// Every allocation starts on a fresh 1024-byte page: a ends at 100, so b starts at 1024. c
	// takes 1500 bytes from 2048 to 3548, which reaches into the page at 3072, so d starts at
	// 4096.
	make(fake_memory_layout::discrete()); // granularity 1024
	VmaAllocation a = alloc(100, 4), b = alloc(100, 4), c = alloc(1500, 4), d = alloc(10, 4);
	EXPECT_EQ(info(a).offset, 0u);
	EXPECT_EQ(info(b).offset, 1024u);
	EXPECT_EQ(info(c).offset, 2048u);
	EXPECT_EQ(info(d).offset, 4096u);
	VmaAllocation all[] = {a, b, c, d};
	vmaFreeMemoryPages(allocator, 4, all);
}

TEST_F(AllocatorTest, SmallHeapsUseAnEighthOfTheHeapAsBlockSize)
{
	// The block size is 512 / 8 = 64 MiB. Half of that is 32 MiB, so the request for 33 MiB below
	// gets its own memory object.
	make(fake_memory_layout::small(512 * MiB));
	VmaAllocation a = alloc(1 * MiB);
	ASSERT_EQ(device->live.size(), 1u);
	EXPECT_EQ(device->live.begin()->second.size, 8 * MiB); // 64 MiB blocks, the first an eighth
	VmaAllocation own = alloc(33 * MiB);                     // more than half a block
	EXPECT_EQ(device->live.at(info(own).deviceMemory).size, 33 * MiB);
	vmaFreeMemory(allocator, own);
	vmaFreeMemory(allocator, a);
}

// ---- budgets, refusals, heap limits ----

TEST_F(AllocatorTest, WithinBudgetRefusesNewMemoryPastEightyPercentOfTheHeap)
{
	// The budget is 51.2 MiB. Blocks on this heap are 8 MiB, so each 16 MiB request is a memory
	// object of its own. Three of them use 48 MiB and fit; a fourth would make 64 MiB and is
	// refused.
	make(fake_memory_layout::small(64 * MiB));
	VmaBudget b = budget(0);
	EXPECT_EQ(b.budget, 64 * MiB * 8 / 10);
	EXPECT_EQ(b.usage, 0u);

	std::vector<VmaAllocation> held;
	for (int i = 0; i < 3; ++i)
		held.push_back(alloc(16 * MiB, 16, VMA_MEMORY_USAGE_GPU_ONLY, VMA_ALLOCATION_CREATE_WITHIN_BUDGET_BIT));
	b = budget(0);
	EXPECT_EQ(b.usage, 48 * MiB);
	EXPECT_EQ(b.statistics.blockCount, 3u);
	EXPECT_EQ(b.statistics.allocationBytes, 48 * MiB);

	// Remembered so that the test can tell a refusal by the allocator from one by the driver.
	const int calls = device->allocate_calls;
	VmaAllocation refused = VK_NULL_HANDLE;
	EXPECT_EQ(try_alloc(&refused, 16 * MiB, 16, VMA_MEMORY_USAGE_GPU_ONLY, VMA_ALLOCATION_CREATE_WITHIN_BUDGET_BIT),
		VK_ERROR_OUT_OF_DEVICE_MEMORY);
	EXPECT_EQ(refused, VK_NULL_HANDLE);
	EXPECT_EQ(device->allocate_calls, calls) << "a refusal within budget never reaches the driver";

	// Without the flag the heap itself is the limit.
	held.push_back(alloc(16 * MiB));
	EXPECT_EQ(try_alloc(&refused, 4 * KiB, 16, VMA_MEMORY_USAGE_GPU_ONLY), VK_ERROR_OUT_OF_DEVICE_MEMORY);
	// The one extra call is the successful fourth allocation. The heap is then full at 64 MiB, and
	// the 4 KiB request is turned down without asking the driver.
	EXPECT_EQ(device->allocate_calls, calls + 1);
	vmaFreeMemoryPages(allocator, held.size(), held.data());
}

TEST_F(AllocatorTest, BudgetExtensionFiguresAreRefreshedThroughTheFrameIndex)
{
	// The driver's figures are read when the frame index is set. In between, the allocator adds
	// its own new memory to the last reading. The steps below change the fake figures first and
	// then check when the change shows.
	fake_memory_layout layout = fake_memory_layout::discrete();
	make(layout, VMA_ALLOCATOR_CREATE_EXT_MEMORY_BUDGET_BIT);
	device->driver_usage[0] = 1 * GiB;
	device->driver_budget[0] = 6 * GiB;
	vmaSetCurrentFrameIndex(allocator, 1);
	// More than half a 256 MiB block, so exactly 200 MiB of memory is added to the usage and no
	// block size blurs the sum.
	VmaAllocation a = alloc(200 * MiB);
	// Own bytes allocated since the last reading count on top of the driver's figure.
	EXPECT_EQ(budget(0).usage, 1 * GiB + 200 * MiB);
	EXPECT_EQ(budget(0).budget, 6 * GiB);

	device->driver_usage[0] = 3 * GiB; // the driver has counted our memory by now
	device->driver_budget[0] = 0;      // and a driver that reports no budget gets 80 % of the heap
	// The driver's figures have changed, but no new frame has begun, so the old reading still
	// counts.
	EXPECT_EQ(budget(0).usage, 1 * GiB + 200 * MiB);
	vmaSetCurrentFrameIndex(allocator, 2);
	// The new reading replaces the old one and the bytes added to it; otherwise the 200 MiB would
	// be counted twice.
	EXPECT_EQ(budget(0).usage, 3 * GiB);
	EXPECT_EQ(budget(0).budget, 8 * GiB * 8 / 10);

	// With 3 GiB in use this leaves 100 MiB of budget, too little for the 200 MiB request. The
	// mask 0b0001 keeps the request in type 0, so that it cannot succeed in another type instead.
	device->driver_budget[0] = 3 * GiB + 100 * MiB;
	vmaSetCurrentFrameIndex(allocator, 3);
	VmaAllocation refused = VK_NULL_HANDLE;
	EXPECT_EQ(try_alloc(&refused, 200 * MiB, 16, VMA_MEMORY_USAGE_GPU_ONLY, VMA_ALLOCATION_CREATE_WITHIN_BUDGET_BIT,
				  VK_NULL_HANDLE, 0b0001),
		VK_ERROR_OUT_OF_DEVICE_MEMORY);
	vmaFreeMemory(allocator, a);
}

TEST_F(AllocatorTest, HeapLimitsShrinkTheHeapSeenByTheAllocator)
{
	// One entry per heap, by heap index; VK_WHOLE_SIZE means no limit.
	const VkDeviceSize limits[] = {32 * MiB, VK_WHOLE_SIZE, VK_WHOLE_SIZE};
	make(fake_memory_layout::discrete(), 0, limits);
	const VkPhysicalDeviceMemoryProperties* props = nullptr;
	vmaGetMemoryProperties(allocator, &props);
	EXPECT_EQ(props->memoryHeaps[0].size, 32 * MiB);
	EXPECT_EQ(props->memoryHeaps[1].size, 16 * GiB);
	EXPECT_EQ(budget(0).budget, 32 * MiB * 8 / 10);

	// The first 20 MiB fit under the 32 MiB limit; a second 20 MiB would make 40. The fake heap
	// itself is far larger, so the unchanged call count shows that the allocator enforces the
	// limit itself. The mask 0b0001 rules out falling back to another type.
	VmaAllocation a = alloc(20 * MiB, 16, VMA_MEMORY_USAGE_GPU_ONLY, 0, VK_NULL_HANDLE, 0b0001);
	const int calls = device->allocate_calls;
	VmaAllocation b = VK_NULL_HANDLE;
	EXPECT_EQ(try_alloc(&b, 20 * MiB, 16, VMA_MEMORY_USAGE_GPU_ONLY, 0, VK_NULL_HANDLE, 0b0001),
		VK_ERROR_OUT_OF_DEVICE_MEMORY);
	EXPECT_EQ(device->allocate_calls, calls);
	vmaFreeMemory(allocator, a);
}

TEST_F(AllocatorTest, DeviceAddressesAreAskedForOnEveryMemoryObject)
{
	make(fake_memory_layout::integrated(), VMA_ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT);
	VmaAllocation block = alloc(4 * KiB);
	EXPECT_EQ(device->last_allocate_flags, VkDeviceAddress(VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT));
	// Cleared, so that the second check cannot pass on the flags left by the first allocation.
	device->last_allocate_flags = 0;
	VmaAllocation own = alloc(400 * MiB);
	EXPECT_EQ(device->last_allocate_flags, VkDeviceAddress(VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT));
	VmaAllocation both[] = {block, own};
	vmaFreeMemoryPages(allocator, 2, both);
}

// ---- pages ----

TEST_F(AllocatorTest, PagesAreAllOrNothingAndFreedLastFirst)
{
	make(fake_memory_layout::lavapipe());
	VkMemoryRequirements req{300 * MiB, 64 * KiB, ~0u}; // larger than a block: each page is its own memory object
	VmaAllocationCreateInfo ci{};
	ci.usage = VMA_MEMORY_USAGE_GPU_ONLY;
	VmaAllocation pages[4];
	VmaAllocationInfo infos[4];

	// Calls are counted from 0, so the third one fails. The two pages already made must be freed
	// again and all four handles set to null, including those never reached.
	device->fail_call = 2;
	EXPECT_EQ(vmaAllocateMemoryPages(allocator, &req, &ci, 4, pages, infos), VK_ERROR_OUT_OF_DEVICE_MEMORY);
	for (VmaAllocation p : pages)
		EXPECT_EQ(p, VK_NULL_HANDLE);
	EXPECT_TRUE(device->live.empty());
	ASSERT_EQ(device->free_order.size(), 2u);
	EXPECT_EQ(device->allocate_calls, 3);

	// Back to normal: a negative index matches no call, and the free order starts empty so that it
	// lists only the frees below.
	device->fail_call = -1;
	device->free_order.clear();
	ASSERT_EQ(vmaAllocateMemoryPages(allocator, &req, &ci, 4, pages, infos), VK_SUCCESS);
	for (int i = 0; i < 4; ++i) {
		EXPECT_NE(pages[i], VK_NULL_HANDLE);
		// The infos array must follow the order of the pages, because the check of the free order
		// below relies on it.
		EXPECT_EQ(infos[i].deviceMemory, info(pages[i]).deviceMemory);
	}
	vmaFreeMemoryPages(allocator, 4, pages);
	ASSERT_EQ(device->free_order.size(), 4u);
	// infos was filled before the frees, so it can still be read here. The last page, infos[3],
	// must be the first one freed.
	for (int i = 0; i < 4; ++i)
		EXPECT_EQ(device->free_order[i], infos[3 - i].deviceMemory);
}

// ---- pools ----

TEST_F(AllocatorTest, LinearPoolsNeverFillHolesDefaultPoolsDo)
{
	make(fake_memory_layout::lavapipe());
	// Makes a pool on memory type 0 with default block settings; the caller destroys it.
	auto make_pool = [&](VmaPoolCreateFlags flags, const char* name) {
		VmaPoolCreateInfo pi{};
		pi.memoryTypeIndex = 0;
		pi.flags = flags;
		VmaPool p = VK_NULL_HANDLE;
		EXPECT_EQ(vmaCreatePool(allocator, &pi, &p), VK_SUCCESS);
		vmaSetPoolName(allocator, p, name);
		return p;
	};
	VmaPool forever = make_pool(VMA_POOL_CREATE_LINEAR_ALGORITHM_BIT, "Forever");
	VmaPool temporary = make_pool(0, "Temporary");
	const char* name = nullptr;
	vmaGetPoolName(allocator, forever, &name);
	EXPECT_STREQ(name, "Forever");

	// Three allocations in a row, then the middle one is freed and another of the same size is
	// made. The linear pool must place it after c; the default pool must put it back into the
	// hole.
	for (VmaPool p : {forever, temporary}) {
		VmaAllocation a = alloc(1 * KiB, 16, VMA_MEMORY_USAGE_GPU_ONLY, 0, p);
		VmaAllocation b = alloc(1 * KiB, 16, VMA_MEMORY_USAGE_GPU_ONLY, 0, p);
		VmaAllocation c = alloc(1 * KiB, 16, VMA_MEMORY_USAGE_GPU_ONLY, 0, p);
		// Has to be read before b is freed, because the handle is no good afterwards.
		const VkDeviceSize hole = info(b).offset;
		vmaFreeMemory(allocator, b);
		VmaAllocation d = alloc(1 * KiB, 16, VMA_MEMORY_USAGE_GPU_ONLY, 0, p);
		if (p == forever)
			EXPECT_GT(info(d).offset, info(c).offset);
		else
			EXPECT_EQ(info(d).offset, hole);
		VmaStatistics s{};
		vmaGetPoolStatistics(allocator, p, &s);
		// a, c and d are left; b no longer counts.
		EXPECT_EQ(s.allocationCount, 3u);
		EXPECT_EQ(s.allocationBytes, 3 * KiB);
		EXPECT_EQ(s.blockCount, 1u);
		(void)a;
	}
	// A pool goes with everything in it.
	EXPECT_EQ(device->live.size(), 2u);
	// a, c and d of each round are still allocated here. Destroying the pool ends them too, so
	// they must not be freed separately.
	vmaDestroyPool(allocator, forever);
	vmaDestroyPool(allocator, temporary);
	EXPECT_TRUE(device->live.empty());
	EXPECT_EQ(budget(0).statistics.allocationCount, 0u);

	// A pool's memory type must be one the request allows.
	VmaPool host = make_pool(0, "Plugins");
	VmaAllocation none = VK_NULL_HANDLE;
	// The mask 0b10 allows only type 1, while the pool lives in type 0. The request fails and does
	// not go to the default pools instead.
	EXPECT_EQ(try_alloc(&none, 1 * KiB, 16, VMA_MEMORY_USAGE_GPU_ONLY, 0, host, 0b10), VK_ERROR_FEATURE_NOT_PRESENT);
	vmaDestroyPool(allocator, host);

	// A linear pool whose block is full past its end opens another block of the pool's size.
	VmaPoolCreateInfo sized{};
	sized.memoryTypeIndex = 0;
	sized.flags = VMA_POOL_CREATE_LINEAR_ALGORITHM_BIT;
	// Room for two allocations of 3 KiB, which end at 6 KiB; a third would end at 9. Both blocks
	// have the full size from the start, hence 16 KiB in total.
	sized.blockSize = 8 * KiB;
	VmaPool filled = VK_NULL_HANDLE;
	ASSERT_EQ(vmaCreatePool(allocator, &sized, &filled), VK_SUCCESS);
	VmaAllocation first = alloc(3 * KiB, 16, VMA_MEMORY_USAGE_GPU_ONLY, 0, filled);
	VmaAllocation second = alloc(3 * KiB, 16, VMA_MEMORY_USAGE_GPU_ONLY, 0, filled);
	VmaAllocation third = alloc(3 * KiB, 16, VMA_MEMORY_USAGE_GPU_ONLY, 0, filled);
	EXPECT_EQ(info(second).deviceMemory, info(first).deviceMemory);
	EXPECT_NE(info(third).deviceMemory, info(first).deviceMemory);
	EXPECT_EQ(info(third).offset, 0u);
	VmaStatistics s{};
	vmaGetPoolStatistics(allocator, filled, &s);
	EXPECT_EQ(s.blockCount, 2u);
	EXPECT_EQ(s.blockBytes, 16 * KiB);
	vmaDestroyPool(allocator, filled);
}

// ---- mapping, flushing, binding ----

TEST_F(AllocatorTest, MappedAllocationsPointIntoOnePersistentBlockMapping)
{
	make(fake_memory_layout::lavapipe());
	VmaAllocation a = alloc(1000, 16, VMA_MEMORY_USAGE_CPU_COPY, VMA_ALLOCATION_CREATE_MAPPED_BIT);
	VmaAllocation b = alloc(3000, 256, VMA_MEMORY_USAGE_CPU_COPY, VMA_ALLOCATION_CREATE_MAPPED_BIT);
	const VmaAllocationInfo ia = info(a), ib = info(b);
	ASSERT_EQ(ia.deviceMemory, ib.deviceMemory);
	EXPECT_EQ(ia.pMappedData, device->host_bytes(ia.deviceMemory, ia.offset));
	EXPECT_EQ(ib.pMappedData, device->host_bytes(ib.deviceMemory, ib.offset));
	// Two mapped allocations in the same block, yet the driver is asked to map it only once.
	EXPECT_EQ(device->map_calls, 1);
	std::memset(ib.pMappedData, 0x5a, 3000);
	// Reads the last of the 3000 bytes through the fake's own storage, so the pointer is right
	// over the whole range.
	EXPECT_EQ(device->host_bytes(ib.deviceMemory, ib.offset + 2999)[0], 0x5a);
	vmaFreeMemory(allocator, a);
	vmaFreeMemory(allocator, b); // the fake checks that the block is unmapped before it goes

	// Device-only memory has no pointer.
	vmaDestroyAllocator(allocator);
	allocator = VK_NULL_HANDLE;
	make(fake_memory_layout::discrete());
	// Asking for a mapping is no error in memory the host cannot see: the allocation succeeds, the
	// pointer stays null and the driver is not asked to map anything.
	VmaAllocation c = alloc(1000, 16, VMA_MEMORY_USAGE_GPU_ONLY, VMA_ALLOCATION_CREATE_MAPPED_BIT);
	EXPECT_EQ(info(c).pMappedData, nullptr);
	EXPECT_EQ(device->map_calls, 0);
	vmaFreeMemory(allocator, c);
}

TEST_F(AllocatorTest, FlushesRoundToTheAtomAndSkipCoherentMemory)
{
	make(fake_memory_layout::non_coherent()); // atom 256, granularity 64
	VmaAllocation first = alloc(1000, 16, VMA_MEMORY_USAGE_GPU_TO_CPU, VMA_ALLOCATION_CREATE_MAPPED_BIT);
	VmaAllocation second = alloc(100, 16, VMA_MEMORY_USAGE_GPU_TO_CPU, VMA_ALLOCATION_CREATE_MAPPED_BIT);
	// The flush checks below use this absolute offset, so the test stops if the placement differs.
	ASSERT_EQ(info(second).offset, 1024u);

	// Bytes 10 to 30 of the allocation are 1034 to 1054 of the memory object. Rounded outwards to
	// multiples of 256 this gives 1024 to 1280, so the range is 256 bytes long.
	EXPECT_EQ(vmaFlushAllocation(allocator, second, 10, 20), VK_SUCCESS);
	ASSERT_EQ(device->flushed.size(), 1u);
	EXPECT_EQ(device->flushed[0].memory, info(second).deviceMemory);
	EXPECT_EQ(device->flushed[0].offset, 1024u);
	EXPECT_EQ(device->flushed[0].size, 256u);

	VmaAllocation both[] = {first, second};
	// Null offsets and sizes mean the whole of each allocation. The first covers 0 to 1000,
	// rounded to 1024; the second covers 1024 to 1124, rounded to 1280. flushed keeps growing, so
	// these are entries 1 and 2.
	EXPECT_EQ(vmaFlushAllocations(allocator, 2, both, nullptr, nullptr), VK_SUCCESS);
	ASSERT_EQ(device->flushed.size(), 3u);
	EXPECT_EQ(device->flushed[1].offset, 0u);
	EXPECT_EQ(device->flushed[1].size, 1024u);
	EXPECT_EQ(device->flushed[2].offset, 1024u);
	EXPECT_EQ(device->flushed[2].size, 256u);

	EXPECT_EQ(vmaInvalidateAllocation(allocator, first, 0, VK_WHOLE_SIZE), VK_SUCCESS);
	ASSERT_EQ(device->invalidated.size(), 1u);
	EXPECT_EQ(device->invalidated[0].size, 1024u);

	// The rounded range never passes the end of the memory object.
	VmaAllocation own = alloc(4 * MiB + 100, 16, VMA_MEMORY_USAGE_GPU_TO_CPU, VMA_ALLOCATION_CREATE_MAPPED_BIT);
	EXPECT_EQ(vmaFlushAllocation(allocator, own, 0, VK_WHOLE_SIZE), VK_SUCCESS);
	EXPECT_EQ(device->flushed.back().offset, 0u);
	EXPECT_EQ(device->flushed.back().size, 4 * MiB + 100);
	VmaAllocation all[] = {first, second, own};
	vmaFreeMemoryPages(allocator, 3, all);

	vmaDestroyAllocator(allocator);
	allocator = VK_NULL_HANDLE;
	make(fake_memory_layout::lavapipe());
	VmaAllocation coherent = alloc(100, 16, VMA_MEMORY_USAGE_CPU_ONLY, VMA_ALLOCATION_CREATE_MAPPED_BIT);
	// Success without any driver call: coherent memory needs no flush.
	EXPECT_EQ(vmaFlushAllocations(allocator, 1, &coherent, nullptr, nullptr), VK_SUCCESS);
	EXPECT_TRUE(device->flushed.empty());
	vmaFreeMemory(allocator, coherent);
}

TEST_F(AllocatorTest, BuffersAndImagesBindAtTheAllocationsMemoryAndOffset)
{
	make(fake_memory_layout::lavapipe());
	VmaAllocation a = alloc(4000), b = alloc(8000, 4096), own = alloc(200 * MiB);
	// Made-up handles are enough, because no real driver is behind the function table.
	const auto buffer = reinterpret_cast<VkBuffer>(uintptr_t(0xb0));
	const auto image = reinterpret_cast<VkImage>(uintptr_t(0x10a));
	EXPECT_EQ(vmaBindBufferMemory(allocator, b, buffer), VK_SUCCESS);
	EXPECT_EQ(vmaBindImageMemory(allocator, own, image), VK_SUCCESS);
	ASSERT_EQ(device->buffer_binds.size(), 1u);
	EXPECT_EQ(device->buffer_binds[0].memory, info(b).deviceMemory);
	EXPECT_EQ(device->buffer_binds[0].offset, info(b).offset);
	// a takes the first 4000 bytes and b asks for an alignment of 4096, so the offset handed to
	// the driver is not zero and a lost offset would show. own has its own memory object and binds
	// at 0.
	EXPECT_EQ(info(b).offset, 4096u);
	ASSERT_EQ(device->image_binds.size(), 1u);
	EXPECT_EQ(device->image_binds[0].memory, info(own).deviceMemory);
	EXPECT_EQ(device->image_binds[0].offset, 0u);
	VmaAllocation all[] = {a, b, own};
	vmaFreeMemoryPages(allocator, 3, all);
}

// ---- defragmentation ----

class DefragmentationTest : public AllocatorTest
{
protected:
	// One run as the memory controller drives it; `operation` decides each move.
	VmaDefragmentationStats run(
		const std::function<VmaDefragmentationMoveOperation(VmaAllocation)>& operation = {}, uint32_t per_pass = 32,
		std::vector<uint32_t>* pass_sizes = nullptr)
	{
		// Opens a context, then repeats passes of begin, decide, copy and end until one of the two
		// calls reports VK_SUCCESS for nothing left to do. per_pass limits the moves in a pass,
		// and pass_sizes, if given, collects how many each pass had.
		VmaDefragmentationInfo di{};
		di.flags = VMA_DEFRAGMENTATION_FLAG_ALGORITHM_FULL_BIT;
		di.maxAllocationsPerPass = per_pass;
		VmaDefragmentationContext ctx = VK_NULL_HANDLE;
		EXPECT_EQ(vmaBeginDefragmentation(allocator, &di, &ctx), VK_SUCCESS);
		// The guard ends the loop should the allocator keep offering moves forever.
		for (int guard = 0; guard < 1000; ++guard) {
			VmaDefragmentationPassMoveInfo pass{};
			if (vmaBeginDefragmentationPass(allocator, ctx, &pass) == VK_SUCCESS)
				break;
			EXPECT_LE(pass.moveCount, per_pass);
			if (pass_sizes)
				pass_sizes->push_back(pass.moveCount);
			for (uint32_t i = 0; i < pass.moveCount; ++i) {
				VmaDefragmentationMove& m = pass.pMoves[i];
				// An empty function means that every move is copied.
				m.operation = operation ? operation(m.srcAllocation) : VMA_DEFRAGMENTATION_MOVE_OPERATION_COPY;
				if (m.operation != VMA_DEFRAGMENTATION_MOVE_OPERATION_COPY)
					continue;
				// A plain memcpy plays the GPU copy. It must happen before the pass ends, since
				// from then on the source allocation refers to the new place and the old one is
				// given up. A move that is not copied keeps its bytes where they are, so it is
				// skipped above.
				const VmaAllocationInfo from = info(m.srcAllocation), to = info(m.dstTmpAllocation);
				EXPECT_EQ(from.size, to.size);
				std::memcpy(device->host_bytes(to.deviceMemory, to.offset),
					device->host_bytes(from.deviceMemory, from.offset), from.size);
			}
			if (vmaEndDefragmentationPass(allocator, ctx, &pass) == VK_SUCCESS)
				break;
		}
		VmaDefragmentationStats stats{};
		vmaEndDefragmentation(allocator, ctx, &stats);
		return stats;
	}

	// Writes through the fake's storage, so it also works for allocations without a mapping. Byte
	// i is seed + i * 7, cut to 8 bits: seed 3 gives 3, 10, 17. Both a mix-up of allocations and a
	// shifted copy change the pattern.
	void fill(VmaAllocation a, uint8_t seed)
	{
		const VmaAllocationInfo in = info(a);
		uint8_t* p = device->host_bytes(in.deviceMemory, in.offset);
		for (VkDeviceSize i = 0; i < in.size; ++i)
			p[i] = uint8_t(seed + i * 7);
	}

	// Asks for the current place each time, so after a move it checks the new copy, not the old
	// one.
	bool holds(VmaAllocation a, uint8_t seed)
	{
		const VmaAllocationInfo in = info(a);
		const uint8_t* p = device->host_bytes(in.deviceMemory, in.offset);
		for (VkDeviceSize i = 0; i < in.size; ++i)
			if (p[i] != uint8_t(seed + i * 7))
				return false;
		return true;
	}
};

TEST_F(DefragmentationTest, FullAlgorithmEmptiesBlocksAndKeepsTheBytes)
{
	// Small blocks of 1 MiB make the 48 allocations of 96 KiB, 4.5 MiB in all, spread over several
	// memory objects.
	make(fake_memory_layout::lavapipe(), 0, nullptr, 1 * MiB);
	std::vector<VmaAllocation> all;
	for (int i = 0; i < 48; ++i) {
		// Mapped and unmapped allocations are mixed, so that the moves also have to carry mapped
		// pointers over to their new place.
		all.push_back(alloc(96 * KiB, 256, VMA_MEMORY_USAGE_GPU_ONLY, i % 3 ? VmaAllocationCreateFlags(VMA_ALLOCATION_CREATE_MAPPED_BIT) : 0));
		fill(all.back(), uint8_t(i));
	}
	std::vector<std::pair<VmaAllocation, uint8_t>> kept;
	for (size_t i = 0; i < all.size(); ++i) {
		// Every fourth one stays: 12 allocations with 1152 KiB. They need two blocks of 1 MiB,
		// which is why more than two are required before the run; otherwise there would be nothing
		// to empty.
		if (i % 4 == 0)
			kept.push_back({all[i], uint8_t(i)});
		else
			vmaFreeMemory(allocator, all[i]);
	}
	const size_t objects_before = device->live.size();
	const VkDeviceSize bytes_before = device->live_bytes();
	ASSERT_GT(objects_before, 2u);

	const VmaDefragmentationStats stats = run();
	EXPECT_GT(stats.allocationsMoved, 0u);
	EXPECT_LT(device->live.size(), objects_before);
	// The allocator's own figures are held against what the fake driver has actually got back.
	EXPECT_EQ(stats.deviceMemoryBlocksFreed, objects_before - device->live.size());
	EXPECT_EQ(stats.bytesFreed, bytes_before - device->live_bytes());
	for (auto& [a, seed] : kept) {
		EXPECT_TRUE(holds(a, seed));
		EXPECT_TRUE(device->live.count(info(a).deviceMemory));
		// A moved allocation must report a pointer into its new block; one left at the old address
		// would point at freed memory.
		if (info(a).pMappedData) {
			EXPECT_EQ(info(a).pMappedData, device->host_bytes(info(a).deviceMemory, info(a).offset));
		}
	}
	VmaBudget b = budget(0);
	// Blocks added or freed by the run must be reflected in the heap's budget figures as well.
	EXPECT_EQ(b.statistics.blockBytes, device->live_bytes());
	EXPECT_EQ(b.statistics.allocationCount, kept.size());

	// A second run over compact memory has nothing to do.
	EXPECT_EQ(run().allocationsMoved, 0u);
	for (auto& [a, seed] : kept)
		vmaFreeMemory(allocator, a);
}

TEST_F(DefragmentationTest, ForcedMovesGoThirtyTwoAPassAndLeaveNoMemoryBehind)
{
	make(fake_memory_layout::lavapipe());
	std::vector<VmaAllocation> all;
	for (int i = 0; i < 40; ++i) {
		// Sizes run from 4096 to 4135 bytes, so a source paired with the wrong destination is
		// caught by the size check in run.
		all.push_back(alloc(4 * KiB + i));
		fill(all.back(), uint8_t(100 + i));
	}
	ASSERT_EQ(device->live.size(), 1u);
	// Must be noted before the run; afterwards info reports the new block.
	const VkDeviceMemory old_block = info(all[0]).deviceMemory;

	vmaSetForcedDefragmentationMoves(allocator, VK_TRUE);
	std::vector<uint32_t> passes;
	const VmaDefragmentationStats stats = run({}, 32, &passes);
	// 40 allocations at 32 a pass leave 8 for the second one.
	EXPECT_EQ(passes, (std::vector<uint32_t>{32, 8}));
	EXPECT_EQ(stats.allocationsMoved, 40u);
	EXPECT_EQ(device->live.count(old_block), 0u) << "the vacated block goes back to the driver";
	ASSERT_EQ(device->live.size(), 1u);
	for (int i = 0; i < 40; ++i) {
		EXPECT_TRUE(holds(all[i], uint8_t(100 + i))) << i;
		// All of them must end up in the one remaining memory object, so no second block was
		// opened for the later pass.
		EXPECT_EQ(info(all[i]).deviceMemory, device->live.begin()->first);
	}
	vmaFreeMemoryPages(allocator, all.size(), all.data());
}

TEST_F(DefragmentationTest, IgnoredMovesStayPutAndOnlyDefaultPoolsMove)
{
	make(fake_memory_layout::lavapipe());
	VmaPoolCreateInfo pi{};
	// An ordinary pool on memory type 0, which could be compacted if it were named. run leaves the
	// pool field null, and so its allocation must not move.
	VmaPool pool = VK_NULL_HANDLE;
	ASSERT_EQ(vmaCreatePool(allocator, &pi, &pool), VK_SUCCESS);
	VmaAllocation pooled = alloc(4 * KiB, 16, VMA_MEMORY_USAGE_GPU_ONLY, 0, pool);
	VmaAllocation stay = alloc(4 * KiB), go = alloc(4 * KiB);
	const VmaAllocationInfo stay_before = info(stay), pooled_before = info(pooled);

	vmaSetForcedDefragmentationMoves(allocator, VK_TRUE);
	// Counts how often the allocation is offered: once it has been ignored, later passes must not
	// bring it up again.
	int offered_stay = 0;
	run([&](VmaAllocation a) {
		if (a == stay) {
			++offered_stay;
			return VMA_DEFRAGMENTATION_MOVE_OPERATION_IGNORE;
		}
		return VMA_DEFRAGMENTATION_MOVE_OPERATION_COPY;
	});
	EXPECT_EQ(offered_stay, 1);
	// An ignored move leaves memory and offset as they were, while its neighbour from the same
	// block goes to another memory object.
	EXPECT_EQ(info(stay).deviceMemory, stay_before.deviceMemory);
	EXPECT_EQ(info(stay).offset, stay_before.offset);
	EXPECT_NE(info(go).deviceMemory, stay_before.deviceMemory);
	EXPECT_EQ(info(pooled).deviceMemory, pooled_before.deviceMemory);
	EXPECT_EQ(info(pooled).offset, pooled_before.offset);
	// stay, go and pooled. The temporary destination made for the ignored move must be gone again.
	EXPECT_EQ(budget(0).statistics.allocationCount, 3u);

	// Linear pools are never compacted.
	pi.flags = VMA_POOL_CREATE_LINEAR_ALGORITHM_BIT;
	VmaPool linear = VK_NULL_HANDLE;
	ASSERT_EQ(vmaCreatePool(allocator, &pi, &linear), VK_SUCCESS);
	VmaDefragmentationInfo di{};
	di.pool = linear;
	VmaDefragmentationContext ctx = VK_NULL_HANDLE;
	// The refusal comes at the start and leaves the context null, so there is nothing to end.
	EXPECT_EQ(vmaBeginDefragmentation(allocator, &di, &ctx), VK_ERROR_FEATURE_NOT_PRESENT);
	EXPECT_EQ(ctx, VK_NULL_HANDLE);

	VmaAllocation all[] = {pooled, stay, go};
	vmaFreeMemoryPages(allocator, 3, all);
	vmaDestroyPool(allocator, pool);
	vmaDestroyPool(allocator, linear);
}

TEST_F(DefragmentationTest, AFreeDuringAnOpenPassDropsItsMove)
{
	make(fake_memory_layout::lavapipe());
	std::vector<VmaAllocation> all;
	for (int i = 0; i < 40; ++i) {
		all.push_back(alloc(4 * KiB + i));
		fill(all.back(), uint8_t(i));
	}
	vmaSetForcedDefragmentationMoves(allocator, VK_TRUE);
	// Driven by hand and not through run, because the frees have to fall between the beginning and
	// the end of a pass.
	VmaDefragmentationInfo di{};
	di.flags = VMA_DEFRAGMENTATION_FLAG_ALGORITHM_FULL_BIT;
	di.maxAllocationsPerPass = 32;
	VmaDefragmentationContext ctx = VK_NULL_HANDLE;
	ASSERT_EQ(vmaBeginDefragmentation(allocator, &di, &ctx), VK_SUCCESS);
	VmaDefragmentationPassMoveInfo pass{};
	ASSERT_EQ(vmaBeginDefragmentationPass(allocator, ctx, &pass), VK_INCOMPLETE);
	ASSERT_EQ(pass.moveCount, 32u);

	// One source freed before the caller looks at the moves, one after it copied, from
	// another thread as a deferred free would.
	VmaAllocation early = pass.pMoves[3].srcAllocation, late = pass.pMoves[20].srcAllocation;
	vmaFreeMemory(allocator, early);
	for (uint32_t i = 0; i < pass.moveCount; ++i) {
		VmaDefragmentationMove& m = pass.pMoves[i];
		// The entry of the early free has no source any more, so there is nothing to copy. The
		// array keeps its length, so the other indices stay valid.
		if (!m.srcAllocation)
			continue;
		const VmaAllocationInfo from = info(m.srcAllocation), to = info(m.dstTmpAllocation);
		std::memcpy(device->host_bytes(to.deviceMemory, to.offset), device->host_bytes(from.deviceMemory, from.offset),
			from.size);
	}
	// Joining at once means that the free is complete before the checks below; it comes from
	// another thread but does not overlap them.
	std::thread([&] { vmaFreeMemory(allocator, late); }).join();
	EXPECT_EQ(pass.pMoves[3].srcAllocation, VK_NULL_HANDLE);
	EXPECT_EQ(pass.pMoves[20].srcAllocation, VK_NULL_HANDLE);
	pass.pMoves[20].operation = VMA_DEFRAGMENTATION_MOVE_OPERATION_COPY; // a caller racing the free
	// Must ignore the copy request for the dropped move, whose source is gone. More allocations
	// are waiting, so it does not report the end.
	EXPECT_EQ(vmaEndDefragmentationPass(allocator, ctx, &pass), VK_INCOMPLETE);

	std::vector<std::pair<VmaAllocation, uint8_t>> kept;
	VkDeviceSize kept_bytes = 0;
	// Leaves 38 allocations and adds up their sizes of 4096 + i bytes, for comparison with the
	// allocator's count. The comparison uses only handle values, which is fine for the two freed
	// ones.
	for (int i = 0; i < 40; ++i)
		if (all[size_t(i)] != early && all[size_t(i)] != late) {
			kept.push_back({all[size_t(i)], uint8_t(i)});
			kept_bytes += 4 * KiB + VkDeviceSize(i);
		}
	// The dropped destinations went back: only the live allocations hold bytes.
	EXPECT_EQ(budget(0).statistics.allocationCount, kept.size());
	EXPECT_EQ(budget(0).statistics.allocationBytes, kept_bytes);

	// The rest of the run goes on as usual.
	ASSERT_EQ(vmaBeginDefragmentationPass(allocator, ctx, &pass), VK_INCOMPLETE);
	// 40 allocations less the 32 of the first pass. The two frees do not change this, since both
	// were in that pass.
	EXPECT_EQ(pass.moveCount, 8u);
	for (uint32_t i = 0; i < pass.moveCount; ++i) {
		const VmaAllocationInfo from = info(pass.pMoves[i].srcAllocation), to = info(pass.pMoves[i].dstTmpAllocation);
		std::memcpy(device->host_bytes(to.deviceMemory, to.offset), device->host_bytes(from.deviceMemory, from.offset),
			from.size);
	}
	EXPECT_EQ(vmaEndDefragmentationPass(allocator, ctx, &pass), VK_INCOMPLETE);
	// Nothing is left, so no moves are handed out and the pass needs no end call.
	EXPECT_EQ(vmaBeginDefragmentationPass(allocator, ctx, &pass), VK_SUCCESS);
	VmaDefragmentationStats stats{};
	vmaEndDefragmentation(allocator, ctx, &stats);
	// The first pass counts 30, as two of its 32 moves were dropped, and the second adds 8.
	EXPECT_EQ(stats.allocationsMoved, 38u);
	EXPECT_EQ(budget(0).statistics.allocationBytes, kept_bytes);
	for (auto& [a, seed] : kept) {
		EXPECT_TRUE(holds(a, seed)) << int(seed);
		vmaFreeMemory(allocator, a);
	}
	EXPECT_EQ(budget(0).statistics.allocationCount, 0u);
}

// ---- statistics ----

TEST_F(AllocatorTest, StatisticsAddUpAndTheJsonTextParses)
{
	make(fake_memory_layout::discrete());
	VmaPoolCreateInfo pi{};
	// On the discrete layout type 1 is host memory, outside heap 0, so the pool's share can be
	// told apart from the default pools in the figures.
	pi.memoryTypeIndex = 1;
	VmaPool pool = VK_NULL_HANDLE;
	ASSERT_EQ(vmaCreatePool(allocator, &pi, &pool), VK_SUCCESS);
	// The quotes here and the tab in the allocation name below must be escaped in the JSON text,
	// or parsing fails or gives back a different name.
	vmaSetPoolName(allocator, pool, "Window \"0\"");
	VmaAllocation a = alloc(1000), b = alloc(3000), big = alloc(200 * MiB);
	VmaAllocation p = alloc(500, 16, VMA_MEMORY_USAGE_CPU_ONLY, 0, pool);
	vmaSetAllocationName(allocator, b, "vertex\tdata");

	VmaTotalStatistics total{};
	vmaCalculateStatistics(allocator, &total);
	EXPECT_EQ(total.total.statistics.allocationCount, 4u);
	// 1000 + 3000 + 500 bytes plus the large one. The sum counts what was requested, without
	// padding.
	EXPECT_EQ(total.total.statistics.allocationBytes, 4500 + 200 * MiB);
	EXPECT_EQ(total.total.statistics.blockBytes, device->live_bytes());
	EXPECT_EQ(total.total.statistics.blockCount, device->live.size());
	EXPECT_EQ(total.total.allocationSizeMin, 500u);
	EXPECT_EQ(total.total.allocationSizeMax, 200 * MiB);
	EXPECT_EQ(total.memoryType[1].statistics.allocationCount, 1u);
	// a, b and big lie in heap 0; the pool's allocation does not.
	EXPECT_EQ(total.memoryHeap[0].statistics.allocationCount, 3u);
	EXPECT_EQ(total.memoryHeap[0].statistics.blockBytes, budget(0).statistics.blockBytes);
	EXPECT_GT(total.memoryType[0].unusedRangeCount, 0u);

	char* text = nullptr;
	// VK_TRUE asks for the detailed map; the lists of blocks and suballocations read below come
	// from it.
	vmaBuildStatsString(allocator, &text, VK_TRUE);
	ASSERT_NE(text, nullptr);
	Json::Value root;
	Json::CharReaderBuilder builder;
	std::string errors;
	std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
	ASSERT_TRUE(reader->parse(text, text + std::strlen(text), &root, &errors)) << errors << "\n" << text;
	// Safe to free before the checks, because the parsed tree holds its own copies of the strings.
	vmaFreeStatsString(allocator, text);

	EXPECT_EQ(root["Total"]["AllocationCount"].asUInt(), 4u);
	EXPECT_EQ(root["Total"]["BlockBytes"].asUInt64(), device->live_bytes());
	EXPECT_EQ(root["MemoryInfo"]["Heap 0"]["Budget"]["BudgetBytes"].asUInt64(), 8 * GiB * 8 / 10);
	EXPECT_EQ(root["MemoryInfo"]["Heap 0"]["Flags"][0].asString(), "DEVICE_LOCAL");
	EXPECT_EQ(root["MemoryInfo"]["Heap 1"]["MemoryPools"]["Type 1"]["Flags"].size(), 2u);
	EXPECT_EQ(root["CustomPools"]["Type 1"][0]["Name"].asString(), "Window \"0\"");
	// Only big has a memory object to itself; a and b share a block.
	EXPECT_EQ(root["DefaultPools"]["Type 0"]["DedicatedAllocations"].size(), 1u);
	// The name may sit at any position among the entries, which also list free ranges, so all
	// blocks are searched.
	bool named = false;
	for (const auto& block : root["DefaultPools"]["Type 0"]["Blocks"])
		for (const auto& s : block["Suballocations"])
			named |= s["Name"].asString() == "vertex\tdata";
	EXPECT_TRUE(named);

	VmaAllocation all[] = {a, b, big, p};
	vmaFreeMemoryPages(allocator, 4, all);
	vmaDestroyPool(allocator, pool);
}

// ---- threads and stand-ins ----

TEST_F(AllocatorTest, ThreadsAllocateAndFreeConcurrently)
{
	make(fake_memory_layout::lavapipe());
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; ++t)
		threads.emplace_back([this, t] {
			// Each thread has its own fixed seed, so the request sequences repeat from run to run
			// although their interleaving does not.
			std::mt19937 rng(t);
			std::vector<VmaAllocation> held;
			for (int i = 0; i < 400; ++i) {
				// About one step in three frees a random allocation. Each thread frees only what
				// it holds itself, so the allocator is the only thing the threads share.
				if (!held.empty() && rng() % 3 == 0) {
					const size_t k = rng() % held.size();
					vmaFreeMemory(allocator, held[k]);
					held.erase(held.begin() + long(k));
					continue;
				}
				VmaAllocation a = VK_NULL_HANDLE;
				// A refusal is tolerated here: the test is about consistent bookkeeping under
				// load, not about every request fitting.
				if (try_alloc(&a, 1 + rng() % (256 * KiB), 256, VMA_MEMORY_USAGE_CPU_TO_GPU,
						VMA_ALLOCATION_CREATE_MAPPED_BIT) == VK_SUCCESS)
					held.push_back(a);
			}
			vmaFreeMemoryPages(allocator, held.size(), held.data());
		});
	for (auto& t : threads)
		t.join();
	// Read only after all threads have joined; each has freed the rest of its allocations by then.
	EXPECT_EQ(budget(0).statistics.allocationCount, 0u);
}

TEST(AllocatorInterface, AFakeStandsInAndRefusesOnDemand)
{
	fake_vk_device device(fake_memory_layout::integrated());
	VmaVulkanFunctions functions = device.functions();
	VmaAllocatorCreateInfo ci = device.create_info();
	ci.pVulkanFunctions = &functions;
	VmaAllocator real = VK_NULL_HANDLE;
	ASSERT_EQ(vmaCreateAllocator(&ci, &real), VK_SUCCESS);
	auto* fake = new skv_test::fake_vma_allocator(real);
	// Refuses requests for more than one page at a time. The three pages below fail, while the
	// single allocation passes on to the real allocator.
	fake->refuse = [](const VkMemoryRequirements&, const VmaAllocationCreateInfo&, size_t count) { return count > 1; };
	VmaAllocator allocator = fake;

	VkMemoryRequirements req{64 * KiB, 64 * KiB, ~0u};
	VmaAllocationCreateInfo info{};
	info.usage = VMA_MEMORY_USAGE_GPU_ONLY;
	VmaAllocation pages[3];
	EXPECT_EQ(vmaAllocateMemoryPages(allocator, &req, &info, 3, pages, nullptr), VK_ERROR_OUT_OF_DEVICE_MEMORY);
	EXPECT_EQ(pages[0], VK_NULL_HANDLE);
	VmaAllocation one = VK_NULL_HANDLE;
	EXPECT_EQ(vmaAllocateMemory(allocator, &req, &info, &one, nullptr), VK_SUCCESS);
	// Counts refused requests as well as those passed on: one of each.
	EXPECT_EQ(fake->allocate_calls, 2);
	EXPECT_EQ(fake->refused, 1);
	vmaFreeMemory(allocator, one);
	vmaDestroyAllocator(allocator);
	EXPECT_TRUE(device.live.empty());
}

} // namespace
