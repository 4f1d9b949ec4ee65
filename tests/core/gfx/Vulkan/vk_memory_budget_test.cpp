// The memory controller's budgets over made-up heap layouts whose driver figures a test sets:
// the per-frame average, the device budget cap, what counts as allocated, the enforcement
// episodes of device-only heaps, pressure notifications, and the console commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/Vulkan/gfx_vk_memory_report.h"
#include "core/ui/alert.h"
#include "kit/death.h"
#include "kit/frame_loop.h"
#include "kit/vulkan_fixture.h"
#include "vk_console.h"
#include "vk_memory_rig.h"
#include "kit/sizes.h"

namespace {

using skv_test::fake_memory_layout;
using skv_test::test_memory_controller;

using skv_test::MiB;
using skv_test::GiB;

// The controller budget_rig with the handler held, so that a test serves the pending queue itself; the
// budget extension is on unless told otherwise, so that the fake driver's usage and budget
// figures count.
struct budget_rig : skv_test::memory_controller_rig
{
	// The base rig builds the controller, so the handler can be held only in the body, once the
	// controller exists. The extension list has to be set on the fake source before that, hence
	// the callback passed to the base.
	explicit budget_rig(fake_memory_layout layout, std::vector<const char*> options = {}, bool budget_extension = true)
		: memory_controller_rig(
			  std::move(layout),
			  [budget_extension](skv_test::fake_memory_source& s) {
				  if (budget_extension)
					  s.extensions = {"VK_EXT_memory_budget"};
			  },
			  std::move(options))
	{
		controller->hold_handler = true;
	}

	// The driver's figures for a heap, read at the next frame.
	void driver(uint32_t heap, uint64_t usage, uint64_t budget)
	{
		// Only stores the figures; the controller's budgets change when do_per_frame_work() next
		// samples them.
		device.driver_usage[heap] = usage;
		device.driver_budget[heap] = budget;
	}
	// One device-local free since the last defragmentation.
	void free_one()
	{
		// Allocates 4096 bytes of memory type 0, which the discrete layout places in video memory,
		// and frees them at once. Nothing stays allocated, but the deletion is counted.
		controller->free_memory_now(controller->allocate_memory(request(4096, 0), false));
	}
	gfx_vk_memory_request request(uint64_t size, uint32_t type)
	{
		gfx_vk_memory_request r;
		// The type mask has a single bit, so no other type can serve the request: type 3 gives 1
		// << 3 = 8.
		r.requirements = {size, 256, 1u << type};
		r.memory_type_index = type;
		return r;
	}
};

} // namespace

TEST(VkMemoryBudget, ByteCountsAndFlagTexts)
{
	// Units are lower case and may be followed by more text, so "2gbytes" reads as 2gb while
	// "512MB" fails. Failure, overflow and a real zero all give 0, so a caller cannot tell them
	// apart. A fraction is scaled before it becomes an integer: 1.5 * 1073741824 = 1610612736.
	const std::vector<std::pair<const char*, uint64_t>> sizes = {
		{"1.5gb", 1610612736},
		{"2gb", 2147483648},
		{"512MB", 0},
		{"0", 0},
		{"10b", 10},
		{"7", 7},
		{"3kb", 3072},
		{"16mb", 16 * MiB},
		{"2gbytes", 2147483648},
		{"1e3", 0},
		{"", 0},
		{"99999999999gb", 0},
	};
	for (auto [text, bytes] : sizes)
		EXPECT_EQ(gfx_vk_memory_controller::s_parse_formatted_bytes(text), bytes) << text;

	// Known bits are joined with a bar, no bits at all give the type name with (0), and an unknown
	// bit gives the "Unhandled" text. 0x9 is 0x1 | 0x8, two known bits.
	const std::vector<std::pair<uint32_t, const char*>> heaps = {
		{0, "VkMemoryHeapFlags(0)"},
		{0x1, "VK_MEMORY_HEAP_DEVICE_LOCAL_BIT"},
		{0x3, "VK_MEMORY_HEAP_DEVICE_LOCAL_BIT|VK_MEMORY_HEAP_MULTI_INSTANCE_BIT"},
		{0x9, "VK_MEMORY_HEAP_DEVICE_LOCAL_BIT|VK_MEMORY_HEAP_TILE_MEMORY_BIT_QCOM"},
		{0x4, "Unhandled VkMemoryHeapFlagBits"},
	};
	for (auto [flags, text] : heaps)
		EXPECT_EQ(string_VkMemoryHeapFlags(flags), text) << flags;
	// 0x1FF sets all nine known bits at once; 0x201 adds the unknown bit 0x200 to a known one,
	// which must still be named.
	const std::vector<std::pair<uint32_t, const char*>> properties = {
		{0, "VkMemoryPropertyFlags(0)"},
		{0x1FF,
			"VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT|VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT|"
			"VK_MEMORY_PROPERTY_HOST_COHERENT_BIT|VK_MEMORY_PROPERTY_HOST_CACHED_BIT|"
			"VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT|VK_MEMORY_PROPERTY_PROTECTED_BIT|"
			"VK_MEMORY_PROPERTY_DEVICE_COHERENT_BIT_AMD|VK_MEMORY_PROPERTY_DEVICE_UNCACHED_BIT_AMD|"
			"VK_MEMORY_PROPERTY_RDMA_CAPABLE_BIT_NV"},
		{0x201, "VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT|Unhandled VkMemoryPropertyFlagBits"},
	};
	for (auto [flags, text] : properties)
		EXPECT_EQ(string_VkMemoryPropertyFlags(flags), text) << flags;
}

TEST(VkMemoryBudget, AverageOverTheLast64Frames)
{
	// One 4 GiB heap shared with the host: it counts towards the budget.
	budget_rig t(fake_memory_layout::integrated());
	gfx_vk_memory_controller& c = *t.controller;
	// The constructor's sample: the driver's budget is the whole heap.
	EXPECT_EQ(c.get_memory_budget(), 4 * GiB);
	// The constructor's sample took the first slot of the average, so the index already stands at
	// 1.
	EXPECT_EQ(c.get_frame_index(), 1u);

	t.driver(0, 0, 2 * GiB);
	for (int i = 0; i < 63; ++i)
		c.do_per_frame_work();
	// One sample of 4 GiB and 63 of 2 GiB: 130 GiB / 64 = 2.03125 GiB.
	EXPECT_EQ(c.get_memory_budget(), (4 * GiB + 63 * 2 * GiB) / 64);
	c.do_per_frame_work();
	// The 64th frame overwrites the constructor's sample, so only the 2 GiB figures are left.
	EXPECT_EQ(c.get_memory_budget(), 2 * GiB);
	// One sample from the constructor plus 64 frames. The index keeps counting and does not wrap
	// with the window.
	EXPECT_EQ(c.get_frame_index(), 65u);
}

TEST(VkMemoryBudget, DeviceBudgetCapsEveryDeviceHeap)
{
	struct row
	{
		const char* option;
		uint64_t cap;
		uint64_t budget;
	};
	// discrete: 8 GiB of video memory, host memory (never counted), a 256 MiB window.
	const std::vector<row> rows = {
		{"--device_budget=1gb", 1 * GiB, 1 * GiB + 256 * MiB},
		{"--device_budget=2GB", 0, 6 * GiB + 256 * MiB},
		{"--device_budget=128mb", 128 * MiB, 2 * 128 * MiB},
	};
	// The cap is applied to each device heap on its own, not to their sum. With 1gb, video memory
	// drops from 6 GiB to 1 GiB and the 256 MiB window stays whole. With 128mb both are cut,
	// giving 256 MiB. "2GB" does not parse, so the cap is 0, which means no cap.
	for (const row& r : rows)
	{
		SCOPED_TRACE(r.option);
		budget_rig t(fake_memory_layout::discrete(), {r.option});
		gfx_vk_memory_controller& c = *t.controller;
		EXPECT_EQ(c.get_device_budget(), r.cap);
		t.driver(0, 0, 6 * GiB);
		t.driver(1, 0, 12 * GiB);
		// A full window of 64 frames pushes the constructor's sample out, so the average equals
		// the figures set above.
		for (int i = 0; i < 64; ++i)
			c.do_per_frame_work();
		EXPECT_EQ(c.get_memory_budget(), r.budget);
		VmaBudget budgets[VK_MAX_MEMORY_HEAPS] = {};
		c.retrieve_vma_budget(budgets, false);
		EXPECT_EQ(budgets[1].budget, 12 * GiB) << "host memory is never capped";
	}
}

TEST(VkMemoryBudget, AllocatedMemoryIsWhatIsHandedOutPlusWhatWaits)
{
	// Without the driver's figures a heap's usage is the allocator's blocks, so what counts is
	// the bytes inside them plus pending requests, on device heaps only.
	budget_rig t(fake_memory_layout::discrete(), {}, false);
	test_memory_controller& c = *t.controller;
	EXPECT_EQ(c.get_allocated_memory(), 0u);
	// Types 0, 1 and 3 lie in heaps 0, 1 and 2: video memory, host memory and the host-visible
	// window.
	gfx_vk_allocation* vram = c.allocate_memory(t.request(4096, 0), false);
	gfx_vk_allocation* host = c.allocate_memory(t.request(8192, 1), false);
	gfx_vk_allocation* window = c.allocate_memory(t.request(512, 3), false);
	VmaBudget budgets[VK_MAX_MEMORY_HEAPS] = {};
	c.retrieve_vma_budget(budgets, false);
	// If the block were exactly full, its size and the bytes handed out would agree, and the next
	// check could not tell which one is counted.
	ASSERT_GT(budgets[0].statistics.blockBytes, 4096u) << "the block has room left";
	// The 8192 bytes on the host heap are left out.
	EXPECT_EQ(c.get_allocated_memory(), 4096u + 512u);

	gfx_vk_memory_request waiting = t.request(1 * MiB, 0);
	waiting.callback = [](gfx_vk_allocation*) {};
	// The rig holds the handler, so the request stays pending and its size keeps counting.
	c.enqueue(std::move(waiting));
	gfx_vk_memory_request host_waiting = t.request(3 * MiB, 1);
	host_waiting.callback = [](gfx_vk_allocation*) {};
	c.enqueue(std::move(host_waiting));
	// 4608 bytes handed out plus 1048576 waiting; the 3 MiB request is for the host heap and adds
	// nothing.
	EXPECT_EQ(c.get_allocated_memory(), 4096u + 512u + 1 * MiB);
	for (gfx_vk_allocation* a : {vram, host, window})
		c.free_memory_now(a);
}

TEST(VkMemoryBudget, EnforcementEpisodesOfADeviceOnlyHeap)
{
	constexpr uint64_t budget = 4 * GiB;
	struct step
	{
		const char* name;
		int64_t over_mib;  // usage minus budget
		bool free_first;
		bool defragmenting;
		int oversteps, notices, defragmentations;
	};
	// The steps run in this order on one controller, and each builds on the state the last one
	// left. A log line or notice comes once per episode, and an episode ends when usage is back
	// within budget. Swapping or removing a row therefore changes what later rows must expect.
	const std::vector<step> steps = {
		{"far below", -1024, false, false, 0, 0, 0},
		{"close, nothing freed", -100, false, false, 0, 0, 0},
		{"close after a free: one defragmentation", -100, true, false, 0, 0, 1},
		{"just over: logged", 100, false, false, 1, 0, 0},
		{"still over: not again", 100, false, false, 0, 0, 0},
		{"far over, nothing to move: the notice", 512, false, false, 0, 1, 0},
		{"still far over: no second notice", 512, false, false, 0, 0, 0},
		{"within budget again", -1024, false, false, 0, 0, 0},
		{"a new episode logs both again", 512, false, false, 1, 1, 0},
		{"within budget", -1024, false, false, 0, 0, 0},
		{"far over while defragmenting: no notice", 512, true, true, 1, 0, 0},
	};
	{
		budget_rig t(fake_memory_layout::discrete());
		test_memory_controller& c = *t.controller;
		ASSERT_EQ(c.get_heap(0).kind, gfx_vk_memory_controller::heap_device_only);
		for (const step& s : steps)
		{
			SCOPED_TRACE(s.name);
			// Closeness alone starts nothing: the second and third steps have the same usage, and
			// only the one with a free before it defragments.
			if (s.free_first)
				t.free_one();
			if (s.defragmenting)
			{
				// Keeps the requested run from ending, so that the defragmenter counts as running
				// while the frame below looks at the heap.
				c.keep_defragmenting = true;
				ASSERT_TRUE(c.request_defragmentation());
			}
			// Read after any requested run has started, so the difference covers only what the
			// frame itself starts.
			const int defragmentations = c.defragmentations;
			// Computed with signed numbers because a step may lie below the budget: -1024 MiB
			// gives a usage of 3 GiB.
			t.driver(0, uint64_t(int64_t(budget) + s.over_mib * int64_t(MiB)), budget);
			skv_test::log_capture log;
			c.do_per_frame_work();
			// A run that is being kept going would never settle, so that step is left out.
			if (!s.defragmenting)
			{
				ASSERT_TRUE(t.settle_defragmentation());
			}
			EXPECT_EQ(log.count("Memory heap 0 has overstepped its budget!"), s.oversteps) << log.text();
			EXPECT_EQ(log.count("Notifying user that heap 0 has overstepped its budget"), s.notices) << log.text();
			// The usage line comes with each overstep and each notice, so their sum is its count;
			// a quiet step must not print it.
			EXPECT_EQ(log.count("Heap usage is "), s.oversteps + s.notices);
			EXPECT_EQ(c.defragmentations - defragmentations, s.defragmentations);
			if (std::string(s.name) == "just over: logged")
			{
				// 4 GiB + 100 MiB = 4294967296 + 104857600 = 4399824896 bytes.
				EXPECT_EQ(log.count("Heap usage is 4.10 gb (4399824896 bytes), heap budget is 4.00 gb (4294967296 bytes)"),
					1);
				// The free two steps earlier went into the defragmentation it started, so the
				// count is back at 0.
				EXPECT_EQ(log.count("Sitting at 0 deletions, the defragmenter is NOT running!"), 1);
			}
			if (s.defragmenting)
			{
				EXPECT_EQ(log.count("Sitting at 1 deletions, the defragmenter is running!"), 1);
			}
		}
		// Ends the run that the last step kept open before the rig is destroyed.
		c.defragmentation_finished();
	}

	// Not enforced: nothing is logged and nothing starts, however far over.
	budget_rig quiet(fake_memory_layout::discrete(), {"--gfx_screw_the_budget"});
	// A free and a usage 1 GiB over budget would bring a log line and a notice in the steps above;
	// here the option must silence both.
	quiet.free_one();
	quiet.driver(0, budget + 1 * GiB, budget);
	skv_test::log_capture log;
	quiet.controller->do_per_frame_work();
	EXPECT_EQ(log.count("overstepped"), 0);
	EXPECT_EQ(quiet.controller->defragmentations, 0);
}

TEST(VkMemoryBudget, PressureNotifications)
{
	budget_rig t(fake_memory_layout::discrete());
	test_memory_controller& c = *t.controller;
	for (gfx_memory_pressure level : {gfx_memory_pressure_negative, gfx_memory_pressure_none,
			 gfx_memory_pressure_slight, gfx_memory_pressure_heavy})
	{
		SCOPED_TRACE(gfx_memory_pressure_to_str(level));
		// Each round starts from heavy pressure, and the pool is drained so that handler runs from
		// this call do not fall into the count below.
		c.receive_memory_pressure_notification(gfx_memory_pressure_heavy);
		ASSERT_TRUE(skv_test::frame_loop::wait_pool_idle());
		const int runs = c.handler_runs.load();
		c.receive_memory_pressure_notification(level);
		ASSERT_TRUE(skv_test::frame_loop::wait_pool_idle());
		const bool heavy = level == gfx_memory_pressure_heavy;
		EXPECT_EQ(c.is_heavy_pressure(), heavy);
		// Leaving heavy pressure runs the handler once, whatever the lower level is; a repeated
		// heavy notification runs it not at all.
		EXPECT_EQ(c.handler_runs.load() - runs, heavy ? 0 : 1);
	}
}

TEST(VkMemoryBudget, ConsoleCommands)
{
	// Declared before the rig, so it is destroyed after the controller whose commands it runs.
	skv_test::console_registry console;
	budget_rig t(fake_memory_layout::discrete(), {}, false);
	test_memory_controller& c = *t.controller;
	struct row
	{
		const char* line;
		std::string output;  // a prefix of what is printed
		std::function<void()> check;
	};
	// Rows depend on those before them: the limit of 1.5gb survives the failed "0" and shows up as
	// the budget in the allocate row, and the 16mb allocated there is what the dump below reports.
	const std::vector<row> rows = {
		{"gfx memory limit 512MB", "Failed to parse size '512MB'\n", [&] { EXPECT_EQ(c.get_device_budget(), 0u); }},
		{"gfx memory limit 1.5gb", "Setting memory limit to 1.50 gb\n",
			[&] { EXPECT_EQ(c.get_device_budget(), 1610612736u); }},
		{"gfx memory limit 0", "Failed to parse size '0'\n", [&] { EXPECT_EQ(c.get_device_budget(), 1610612736u); }},
		{"gfx memory allocate 3xb 0", "Failed to parse size '3xb'\n", {}},
		{"gfx memory allocate 16mb 4", "Invalid memory type index 4, max index: 3", {}},
		{"gfx memory allocate 16mb 0",
			"Allocated 16.00 mb from heap 0. Budget: 1.50 gb (1610612736 bytes), usage: ", {}},
		// Unpause has no lower bound: without a pause before it, defragmentation stays paused
		// until one more pause.
		{"gfx defragment unpause", "", [&] { EXPECT_EQ(c.get_defragment_pause(), UINT32_MAX); }},
		{"gfx defragment run", "", [&] { EXPECT_EQ(c.defragmentations, 0); }},
		{"gfx defragment pause", "", [&] { EXPECT_EQ(c.get_defragment_pause(), 0u); }},
		{"gfx defragment pause", "", [&] { EXPECT_EQ(c.get_defragment_pause(), 1u); }},
		{"gfx defragment run", "", [&] { EXPECT_EQ(c.defragmentations, 0); }},
		{"gfx defragment unpause", "", [&] { EXPECT_EQ(c.get_defragment_pause(), 0u); }},
		{"gfx defragment run", "", [&] { EXPECT_EQ(c.defragmentations, 1); }},
		{"gfx defragment forever", "Defragmenter is running forever\n", [&] {
			 EXPECT_TRUE(c.is_defragmenting_forever());
			 // One run came from the row before, so at least one more must have started by itself.
			 EXPECT_GE(c.defragmentations, 2);
		 }},
		{"gfx defragment forever", "Defragmenter is no longer running forever\n", [&] {
			 EXPECT_FALSE(c.is_defragmenting_forever());
			 // A restart already posted may still run once; then none follows.
			 t.loop.frame();
			 ASSERT_TRUE(t.settle_defragmentation());
			 // Taken once nothing is left in flight; five more frames must not raise it.
			 const int runs = c.defragmentations;
			 for (int i = 0; i < 5; ++i)
				 t.loop.frame();
			 ASSERT_TRUE(t.settle_defragmentation());
			 EXPECT_EQ(c.defragmentations, runs);
		 }},
	};
	for (const row& r : rows)
	{
		SCOPED_TRACE(r.line);
		const std::string out = console.run(r.line);
		// Defragmentation may outlast the command that started it, so it is settled before the
		// row's check reads the counters.
		ASSERT_TRUE(t.settle_defragmentation());
		EXPECT_EQ(out.substr(0, r.output.size()), r.output) << out;
		// An empty prefix matches any output, so a row that expects silence needs this exact
		// comparison.
		if (r.output.empty())
		{
			EXPECT_EQ(out, "");
		}
		if (r.check)
			r.check();
	}

	// Set only after the rows, whose 16mb allocation has to succeed. From here on the allocator
	// turns every request down.
	t.source->allocator->refuse = [](const VkMemoryRequirements&, const VmaAllocationCreateInfo&, size_t) {
		return true;
	};
	EXPECT_EQ(console.run("gfx memory allocate 2kb 1"), "Failed to allocate memory of size 2.00 kb from heap 1\n");

	// Only the heap and the memory type that hold blocks are shown.
	const std::string dump = console.run("gfx memory dump");
	// The single block is the 16mb one from the table; the refused 2kb request must leave no trace
	// in the dump.
	EXPECT_EQ(dump.find("Heap statistics:\n\tInfo for heap: 0\n\t\tFlags: VK_MEMORY_HEAP_DEVICE_LOCAL_BIT, size: 8.00 gb\n"
						"\t\tBlock count: 1, allocation count: 1\n\t\tUsed: 16.00 mb, "),
		0u)
		<< dump;
	EXPECT_NE(dump.find("\t\tDriver budget: 1.50 gb, usage: "), std::string::npos) << dump;
	EXPECT_NE(dump.find("Type statistics:\n\tInfo for memory type: 0, heap: 0\n"
						"\t\tFlags: VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT\n\t\tBlock count: 1, allocation count: 1\n"),
		std::string::npos)
		<< dump;
	// Looks for the shorter text, which also catches a memory type listed as lying in heap 1.
	EXPECT_EQ(dump.find("heap: 1"), std::string::npos) << dump;
	EXPECT_EQ(dump.find("Info for heap: 2"), std::string::npos) << dump;

	// Every heap is listed, with its memory types.
	EXPECT_EQ(console.run("gfx memory info"),
		"Total of 3 heaps:\n"
		"\tHeap 0 - Flags: VK_MEMORY_HEAP_DEVICE_LOCAL_BIT, size: 8.00 gb\n"
		"\t\tMemory type 0, flags: VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT\n"
		"\tHeap 1 - Flags: VkMemoryHeapFlags(0), size: 16.00 gb\n"
		"\t\tMemory type 1, flags: VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT|VK_MEMORY_PROPERTY_HOST_COHERENT_BIT\n"
		"\t\tMemory type 2, flags: VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT|VK_MEMORY_PROPERTY_HOST_COHERENT_BIT|"
		"VK_MEMORY_PROPERTY_HOST_CACHED_BIT\n"
		"\tHeap 2 - Flags: VK_MEMORY_HEAP_DEVICE_LOCAL_BIT, size: 256.00 mb\n"
		"\t\tMemory type 3, flags: VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT|VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT|"
		"VK_MEMORY_PROPERTY_HOST_COHERENT_BIT\n");

}

TEST(VkMemoryBudget, ALaterControllerTakesTheConsoleCommandsOver)
{
	// Shared by both controllers, so commands of the first could still be found after it is gone.
	skv_test::console_registry console;
	{
		budget_rig first(fake_memory_layout::discrete());
		// 18 is the length of the first line with its newline.
		EXPECT_EQ(console.run("gfx memory info").substr(0, 18), "Total of 3 heaps:\n");
	}
	// Gone controllers are not reached, and the templates are not registered twice (which
	// would make them ambiguous).
	EXPECT_EQ(console.run("gfx memory info"), "");
	// This layout has one heap instead of three, so the heap count shows which controller
	// answered.
	budget_rig second(fake_memory_layout::lavapipe());
	EXPECT_EQ(console.run("gfx memory info").substr(0, 18), "Total of 1 heaps:\n");
}

TEST(VkMemoryBudgetDeathTest, ExplodeEndsWithTheMemoryReportAndAlert)
{
	// This style runs the test program anew for the child process instead of only forking, which
	// matters in a process with worker threads.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The parts of each pattern must appear in this order: the failure, the memory report, then
	// the alert. Index 99 finds no valid memory type, while index 1 is valid and fails in the
	// allocation itself, after one try.
	const std::vector<std::pair<const char*, const char*>> rows = {
		{"gfx memory explode 99",
			"Failed to find a valid memory type index\\. Requirements: \\{ 0 \\(0\\.00 b\\), 0, 0 \\}.*"
			"Information for generic allocations:.*Budget information:.*"
			"alert 5;Failed to allocate a GPU buffer;;See the Log\\.txt file"},
		{"gfx memory explode 1",
			"Failed to allocate from memory index 1\\. Tried 1 times\\. Requirements: \\{ size: 0 .*"
			"Memory heap 1, usage: .*Information for generic allocations:.*Info for heap: 2.*"
			"Heap 2: budget: .*alert 5;Failed to allocate a GPU buffer;"},
	};
	for (auto [line, pattern] : rows)
	{
		SCOPED_TRACE(line);
		// The pattern is matched against the child's error output, so the alerts are sent there
		// first. Registry and rig are built inside the statement and so exist only in the process
		// that dies.
		EXPECT_DEATH(
			{
				skv_test::memory_alerts_to_stderr();
				skv_test::console_registry console;
				budget_rig t(fake_memory_layout::discrete());
				console.run(line);
			},
			pattern);
	}
}
