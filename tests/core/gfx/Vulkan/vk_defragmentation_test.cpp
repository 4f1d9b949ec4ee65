// When the memory controller defragments, over a made-up device: the one gate every trigger
// goes through, completion on every road, pauses and the forever mode.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/Vulkan/gfx_vk_memory_defragmenter.h"
#include "kit/frame_loop.h"
#include "vk_console.h"
#include "vk_memory_rig.h"

namespace {

using skv_test::fake_memory_layout;
using skv_test::test_memory_controller;

struct rig : skv_test::memory_controller_rig
{
	using memory_controller_rig::memory_controller_rig;

	test_memory_controller& c() { return *controller; }
	skv_test::fake_vma_allocator& allocator() { return *source->allocator; }

	// One real allocation of the main pool handed to every defragmenter, so that a run reaches
	// the allocator.
	void offer_one_allocation()
	{
		VmaAllocationCreateInfo info{};
		info.usage = VMA_MEMORY_USAGE_GPU_ONLY;
		const VkMemoryRequirements requirements{4096, 256, 0xFFFFFFFF};
		ASSERT_EQ(vmaAllocateMemory(c().get_allocator(), &requirements, &info, &page, nullptr), VK_SUCCESS);
		c().fill = [this](gfx_vk_memory_defragmenter* d) {
			d->add_allocation(page, gfx_vk_memory_defragmenter::allocation_info(
										static_cast<gfx_vk_managed_buffer*>(nullptr)));
		};
	}
	~rig()
	{
		if (page)
		{
			EXPECT_TRUE(settle_defragmentation());
			vmaFreeMemory(c().get_allocator(), page);
		}
	}

	VmaAllocation page = VK_NULL_HANDLE;
};

} // namespace

TEST(VkDefragmentation, EveryRoadCompletesOnceAndClearsTheRun)
{
	// Nothing movable: completes with the deletions back at 0, without asking the allocator.
	{
		rig t(fake_memory_layout::discrete());
		for (int i = 0; i < 3; ++i)
			t.c().free_memory_now(t.c().allocate_memory(
				[] {
					gfx_vk_memory_request r;
					r.requirements = {4096, 256, 0xFFFFFFFF};
					r.usage = 1;
					return r;
				}(),
				false));
		ASSERT_EQ(t.c().get_deletions(), 3u);
		ASSERT_TRUE(t.c().request_defragmentation());
		EXPECT_TRUE(t.c().is_defragmenting());
		EXPECT_TRUE(t.c().can_make_forward_progress());
		ASSERT_TRUE(t.settle_defragmentation());
		EXPECT_EQ(t.c().get_deletions(), 0u);
		EXPECT_EQ(t.c().get_defragmenter(), nullptr);
		EXPECT_EQ(t.allocator().begin_defragmentation_calls, 0);
	}
	// The allocator refuses to begin: the run still completes, and the next one may start.
	{
		skv_test::log_capture log;
		rig t(fake_memory_layout::discrete());
		t.offer_one_allocation();
		t.allocator().begin_defragmentation_failure = VK_ERROR_OUT_OF_HOST_MEMORY;
		ASSERT_TRUE(t.c().request_defragmentation());
		ASSERT_TRUE(t.settle_defragmentation());
		EXPECT_EQ(t.allocator().begin_defragmentation_calls, 1);
		EXPECT_FALSE(t.c().is_defragmenting());
		EXPECT_EQ(t.c().get_defragmenter(), nullptr);
		EXPECT_EQ(log.count("Beginning the defragmentation failed: VK_ERROR_OUT_OF_HOST_MEMORY"), 1);

		t.allocator().begin_defragmentation_failure = VK_SUCCESS;
		ASSERT_TRUE(t.c().request_defragmentation());
		ASSERT_TRUE(t.settle_defragmentation());
		EXPECT_EQ(t.allocator().begin_defragmentation_calls, 2);
	}
}

TEST(VkDefragmentation, OneGateForEveryTrigger)
{
	skv_test::console_registry console;
	rig t(fake_memory_layout::discrete());
	test_memory_controller& c = t.c();
	c.register_console_commands();

	// Two triggers at once: one wins.
	c.keep_defragmenting = true;
	std::atomic<int> started{0};
	{
		std::vector<std::thread> threads;
		for (int i = 0; i < 2; ++i)
			threads.emplace_back([&] { started += c.request_defragmentation() ? 1 : 0; });
		for (auto& th : threads)
			th.join();
	}
	EXPECT_EQ(started.load(), 1);
	EXPECT_EQ(c.defragmentations, 1);
	EXPECT_FALSE(c.request_defragmentation()) << "still running";
	c.keep_defragmenting = false;
	c.defragmentation_finished();

	// A pause blocks every trigger; each pause adds one and needs its own unpause.
	console.run("gfx defragment pause");
	console.run("gfx defragment pause");
	EXPECT_EQ(c.get_defragment_pause(), 2u);
	const int before = c.defragmentations;
	EXPECT_FALSE(c.request_defragmentation());
	console.run("gfx defragment run");
	console.run("gfx defragment forever");
	ASSERT_TRUE(t.settle_defragmentation());
	EXPECT_EQ(c.defragmentations, before);
	console.run("gfx defragment forever");
	console.run("gfx defragment unpause");
	EXPECT_FALSE(c.request_defragmentation());
	console.run("gfx defragment unpause");
	EXPECT_TRUE(c.request_defragmentation());
	ASSERT_TRUE(t.settle_defragmentation());
	EXPECT_EQ(c.defragmentations, before + 1);
}

TEST(VkDefragmentation, ForeverRestartsFromTheMainThreadUntilPaused)
{
	skv_test::console_registry console;
	rig t(fake_memory_layout::discrete());
	test_memory_controller& c = t.c();
	c.register_console_commands();

	EXPECT_EQ(console.run("gfx defragment forever"), "Defragmenter is running forever\n");
	EXPECT_EQ(c.defragmentations, 1);
	// Each completion posts the next start to the main loop: frames keep them coming.
	ASSERT_TRUE(t.loop.frames_until([&] { return c.defragmentations >= 3; }));
	const int running = c.defragmentations;

	// Paused: whatever is running ends, and nothing follows.
	console.run("gfx defragment pause");
	ASSERT_TRUE(t.settle_defragmentation());
	t.loop.frame();
	ASSERT_TRUE(t.settle_defragmentation());
	const int paused = c.defragmentations;
	EXPECT_LE(paused, running + 2);
	for (int i = 0; i < 5; ++i)
		t.loop.frame();
	EXPECT_EQ(c.defragmentations, paused);
	EXPECT_TRUE(c.is_defragmenting_forever());

	// Unpaused, "forever" again ends the mode.
	console.run("gfx defragment unpause");
	EXPECT_EQ(console.run("gfx defragment forever"), "Defragmenter is no longer running forever\n");
	t.loop.frame();
	ASSERT_TRUE(t.settle_defragmentation());
	const int stopped = c.defragmentations;
	for (int i = 0; i < 5; ++i)
		t.loop.frame();
	ASSERT_TRUE(t.settle_defragmentation());
	EXPECT_EQ(c.defragmentations, stopped);
}
