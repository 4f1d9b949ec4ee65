// The device's decisions that need no GPU: queue choice over described families, version texts,
// stage and flag names, the submission merged for sparse binds, bind batching, the resource
// pool's clean-up and the validation-cache file.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "app/Installer-f/app_info.h"
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_memory_defragmenter.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/gfx/gfx_object.h"
#include "core/types/UTL_stat.h"
#include "core/types/profiler.h"
#include "kit/death.h"
#include "kit/frame_loop.h"
#include "kit/temp_dir.h"
#include "vk_device_test.h"

namespace {

// One-letter names keep the family tables below short; they combine as ordinary flag bits, so G |
// C | T is 1 | 2 | 4 = 7.
constexpr VkQueueFlags G = VK_QUEUE_GRAPHICS_BIT, C = VK_QUEUE_COMPUTE_BIT, T = VK_QUEUE_TRANSFER_BIT,
					   S = VK_QUEUE_SPARSE_BINDING_BIT;

// Sets just the three fields the cases vary; the rest stay as default construction leaves them.
gfx_vk_queue_descriptor family(uint32_t index, VkQueueFlags flags, bool present)
{
	gfx_vk_queue_descriptor d;
	d.family_index = index;
	d.properties.queueFlags = flags;
	d.can_present = present;
	return d;
}

struct queue_case
{
	const char* name;
	std::vector<gfx_vk_queue_descriptor> families;
	bool no_transfer;
	bool async_enabled;
	// The expected index for each role, where -1 means that no queue takes the role. In the tables
	// below a family's index equals its position in the list, so these numbers do not tell the two
	// apart.
	int generic, transfer, async_compute, presentation;
	bool dedicated_transfer;
	// Every chosen queue once, in the order generic, transfer, async compute, presentation; a role
	// that shares an earlier queue adds no entry.
	std::vector<int> all;
	// Same order, but a family used for presentation alone is left out: in the second case all is
	// {1, 0} while this is {1}.
	std::vector<uint32_t> families_list;
};

} // namespace

TEST(VkStatistics, EachIsRegisteredInItsList)
{
	struct row
	{
		const char* name;
		UTL_stat_type type;
	};
	// Counts of things alive are measures; counts of things done are per frame.
	const row rows[] = {
		{"gfx/vulkan/descriptors/bind_count/sets", UTL_stat_per_frame},
		{"gfx/vulkan/descriptors/bind_count/buffers", UTL_stat_per_frame},
		{"gfx/vulkan/descriptors/bind_count/push", UTL_stat_per_frame},
		{"gfx/vulkan/command_pools/count", UTL_stat_measure},
		{"gfx/vulkan/command_buffers/count", UTL_stat_measure},
		{"gfx/vulkan/command_buffers/executing", UTL_stat_measure},
		{"gfx/vulkan/descriptors/write/hit", UTL_stat_per_frame},
		{"gfx/vulkan/descriptors/write/miss/set", UTL_stat_per_frame},
		{"gfx/vulkan/descriptors/write/miss/layout", UTL_stat_per_frame},
		{"gfx/vulkan/descriptors/write/miss/template", UTL_stat_per_frame},
		{"gfx/vulkan/descriptors/write/miss/compatible", UTL_stat_per_frame},
		{"gfx/vulkan/descriptors/write/miss/fresh", UTL_stat_per_frame},
		{"gfx/vulkan/descriptors/write/miss/generation", UTL_stat_per_frame},
		{"gfx/vulkan/descriptors/write/count", UTL_stat_per_frame},
		{"gfx/vulkan/descriptors/write/count_static", UTL_stat_per_frame},
		{"gfx/vulkan/descriptors/write/count_no_set", UTL_stat_per_frame},
		{"gfx/vulkan/descriptors/static/sets/total", UTL_stat_measure},
		{"gfx/vulkan/descriptors/static/sets/free", UTL_stat_measure},
		{"gfx/vulkan/descriptors/static/sets/allocated", UTL_stat_measure},
		{"gfx/vulkan/descriptors/static/num_pools", UTL_stat_measure},
		{"gfx/vulkan/descriptors/dynamic/num_sets", UTL_stat_measure},
		{"gfx/vulkan/descriptors/dynamic/num_pools", UTL_stat_measure},
		{"gfx/vulkan/descriptors/dynamic/average_usage", UTL_stat_measure},
		{"gfx/vulkan/descriptors/dynamic/average_working_set", UTL_stat_measure},
		{"gfx/vulkan/descriptors/num_pool_containers", UTL_stat_measure},
		{"gfx/vulkan/descriptors/num_pipeline_layouts", UTL_stat_measure},
		{"gfx/vulkan/descriptors/num_descriptor_layouts", UTL_stat_measure},
		{"gfx/vulkan/descriptors/num_descriptor_templates", UTL_stat_measure},
	};
	for (const row& r : rows)
	{
		const UTL_stat* stat = UTL_stat::find(r.name);
		// The next line dereferences stat, so a missing name has to end the test here; the rows
		// after it then go unchecked.
		ASSERT_NE(stat, nullptr) << r.name;
		EXPECT_EQ(stat->type(), r.type) << r.name;
	}
}

TEST(VkQueueChoice, RolesOverDescribedFamilies)
{
	// Sparse support outweighs presentation for the generic role: in the second case family 1 wins
	// although it cannot present, and family 0 is kept for presenting. A family that also has
	// compute is not taken as the transfer family: in the last case family 1 has T, yet transfer
	// falls back to generic 0 and dedicated_transfer stays false.
	const std::vector<queue_case> cases = {
		{"one family does everything", {family(0, G | C | T, true)}, false, true, 0, 0, -1, 0, false, {0}, {0}},
		{"sparse generic preferred", {family(0, G | C | T, true), family(1, G | C | T | S, false)}, false, true, 1, 1,
			-1, 0, false, {1, 0}, {1}},
		{"sparse transfer preferred", {family(0, G | C | T, true), family(1, T, false), family(2, T | S, false)},
			false, true, 0, 2, -1, 0, true, {0, 2}, {0, 2}},
		{"no_transfer leaves the transfer family out", {family(0, G | C | T, true), family(1, T, false)}, true,
			true, 0, 0, -1, 0, false, {0}, {0}},
		{"async compute and presentation elsewhere",
			{family(0, G | C | T, false), family(1, C | T, false), family(2, T, true)}, false, true, 0, 2, 1, 2, true,
			{0, 2, 1}, {0, 2, 1}},
		{"async compute switched off", {family(0, G | C | T, true), family(1, C | T, false)}, false, false, 0, 0, -1,
			0, false, {0}, {0}},
	};
	for (const queue_case& c : cases)
	{
		// All cases share the same check lines, so the case name is what tells failures apart.
		SCOPED_TRACE(c.name);
		gfx_vk_queue_choice choice;
		ASSERT_TRUE(GFX_vk_choose_queues(c.families, c.no_transfer, c.async_enabled, choice));
		EXPECT_EQ(choice.generic, c.generic);
		EXPECT_EQ(choice.transfer, c.transfer);
		EXPECT_EQ(choice.async_compute, c.async_compute);
		EXPECT_EQ(choice.presentation, c.presentation);
		EXPECT_EQ(choice.dedicated_transfer, c.dedicated_transfer);
		EXPECT_EQ(choice.all, c.all);
		EXPECT_EQ(choice.families, c.families_list);
	}
}

TEST(VkQueueChoice, FailuresLogTheMissingRole)
{
	struct failure
	{
		std::vector<gfx_vk_queue_descriptor> families;
		const char* line;
	};
	// The first two lists have no graphics family, or no family at all, so the search stops at the
	// generic role. The third gets past it with family 0 and fails later because neither family
	// can present.
	const std::vector<failure> failures = {
		{{}, "E/GFX/VK: Failed to find a sufficient generic queue"},
		{{family(0, T, true)}, "E/GFX/VK: Failed to find a sufficient generic queue"},
		{{family(0, G | C | T, false), family(1, T, false)}, "E/GFX/VK: Failed to find a sufficient presentation queue"},
	};
	for (const failure& f : failures)
	{
		// Built anew before each call, since the first two cases expect the same line and one must
		// not pass on the other's output.
		skv_test::log_capture log;
		gfx_vk_queue_choice choice;
		EXPECT_FALSE(GFX_vk_choose_queues(f.families, false, true, choice));
		EXPECT_NE(log.text().find(f.line), std::string::npos) << log.text();
	}
}

TEST(VkDeviceTexts, OnePackedDriverVersionReadsPerVendor)
{
	// Fields of 10, 8, 8 and 6 bits, from the top down. The first reading takes the upper three
	// and drops the final 5.
	const uint32_t packed = (535u << 22) | (171u << 14) | (4u << 6) | 5u;
	EXPECT_EQ(GFX_vk_version_text(GFX_vk_decode_driver_version(packed, 1)), "535.171.4");
	// Splits the same bits 18 and 14: 535 * 256 + 171 = 137131 and 4 * 64 + 5 = 261, giving
	// 137131.261.0.
	EXPECT_EQ(GFX_vk_version_text(GFX_vk_decode_driver_version(packed, 3)),
		std::to_string(packed >> 14) + "." + std::to_string(packed & 0x3FFF) + ".0");
	// Splits them 10, 10 and 12: the middle field is 171 shifted up by two bits, 684, and the low
	// one is again 261, giving 535.684.261.
	EXPECT_EQ(GFX_vk_version_text(GFX_vk_decode_driver_version(packed, 2)),
		"535." + std::to_string((packed >> 12) & 0x3FF) + "." + std::to_string(packed & 0xFFF));
}

TEST(VkDeviceTexts, QueueFlagNames)
{
	EXPECT_EQ(string_VkQueueFlags(0), "VkQueueFlags(0)");
	EXPECT_EQ(string_VkQueueFlags(G | T), "VK_QUEUE_GRAPHICS_BIT|VK_QUEUE_TRANSFER_BIT");
	// Names are joined from the lowest bit up. The bits are written as numbers, so the test does
	// not need headers that declare them.
	EXPECT_EQ(string_VkQueueFlags(0x100 | 0x400), "VK_QUEUE_OPTICAL_FLOW_BIT_NV|VK_QUEUE_DATA_GRAPH_BIT_ARM");
	EXPECT_EQ(string_VkQueueFlags(0x80), "Unhandled VkQueueFlagBits");
}

TEST(VkCommandBufferRules, StageTableAndIndexTypes)
{
	EXPECT_EQ(gfx_vk_pipeline_stage(0, false), VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT);
	EXPECT_EQ(gfx_vk_pipeline_stage(3, true), VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
	// For stage 4 the second argument picks between colour output and the two fragment test
	// stages; both test stages are needed because depth can be read or written in either.
	EXPECT_EQ(gfx_vk_pipeline_stage(4, false), VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
	EXPECT_EQ(gfx_vk_pipeline_stage(4, true),
		VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT);
	EXPECT_EQ(gfx_vk_pipeline_stage(6, false), VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
	EXPECT_EQ(gfx_vk_index_type(1), VK_INDEX_TYPE_UINT16);
	EXPECT_EQ(gfx_vk_index_type(0), VK_INDEX_TYPE_UINT32);
}

TEST(VkCommandBufferRulesDeathTest, StageAboveSixIsFatal)
{
	// The block runs in a child process and the pattern is matched against that child's stderr, so
	// alerts must be sent there inside the block, before the fatal call.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			gfx_vk_pipeline_stage(7, false);
		},
		"Invalid pipeline stage");
}

TEST(VkSparseSubmit, MergeKeepsTheCallersValuesAndAppendsTheSemaphores)
{
	// Made-up handles serve because they are only stored and compared. The cast relies on handles
	// being pointer types, as they are on 64-bit platforms.
	VkSemaphore waits[2] = {reinterpret_cast<VkSemaphore>(uintptr_t(0x10)), reinterpret_cast<VkSemaphore>(uintptr_t(0x20))};
	VkPipelineStageFlags stages[2] = {VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT};
	VkSemaphore signals[1] = {reinterpret_cast<VkSemaphore>(uintptr_t(0x30))};
	// Values pair with semaphores by position. The 0 fills the place of a binary semaphore, whose
	// value Vulkan ignores but whose slot must exist.
	const uint64_t wait_values[2] = {7, 0};
	const uint64_t signal_values[1] = {9};
	VkTimelineSemaphoreSubmitInfo timeline{VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO};
	timeline.waitSemaphoreValueCount = 2;
	timeline.pWaitSemaphoreValues = wait_values;
	timeline.signalSemaphoreValueCount = 1;
	timeline.pSignalSemaphoreValues = signal_values;
	VkSubmitInfo info{VK_STRUCTURE_TYPE_SUBMIT_INFO};
	info.pNext = &timeline;
	info.waitSemaphoreCount = 2;
	info.pWaitSemaphores = waits;
	info.pWaitDstStageMask = stages;
	info.signalSemaphoreCount = 1;
	info.pSignalSemaphores = signals;
	const VkSubmitInfo before = info;
	// Needed for comparison because the merge writes into timeline itself.
	const VkTimelineSemaphoreSubmitInfo timeline_before = timeline;

	const VkSemaphore graphics = reinterpret_cast<VkSemaphore>(uintptr_t(0x40));
	const VkSemaphore sparse = reinterpret_cast<VkSemaphore>(uintptr_t(0x50));
	gfx_vk_merged_submit merged;
	// The submission must additionally wait until sparse reaches 4 and signal graphics with 12, so
	// the waits become {7, 0, 4} and the signals {9, 12}.
	GFX_vk_merge_sparse_submit(info, graphics, 12, sparse, 4, merged);

	// The submit structure itself stays untouched, its pNext included; what changes is the
	// timeline structure that pNext points to.
	EXPECT_EQ(std::memcmp(&info, &before, sizeof(info)), 0);
	// The caller's timeline structure is the one filled, in place.
	EXPECT_EQ(merged.submit.pNext, &timeline);
	// The caller's array holds two values and cannot take a third, so the structure must now point
	// to a longer one.
	EXPECT_NE(timeline.pWaitSemaphoreValues, timeline_before.pWaitSemaphoreValues);
	ASSERT_EQ(merged.submit.waitSemaphoreCount, 3u);
	EXPECT_EQ(merged.submit.pWaitSemaphores[2], sparse);
	// The added wait covers all commands, so no work of the submission starts before the binds are
	// finished.
	EXPECT_EQ(merged.submit.pWaitDstStageMask[2], VkPipelineStageFlags(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT));
	ASSERT_EQ(merged.submit.signalSemaphoreCount, 2u);
	EXPECT_EQ(merged.submit.pSignalSemaphores[1], graphics);
	auto* t = static_cast<const VkTimelineSemaphoreSubmitInfo*>(merged.submit.pNext);
	ASSERT_EQ(t->sType, VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO);
	EXPECT_EQ(std::vector<uint64_t>(t->pWaitSemaphoreValues, t->pWaitSemaphoreValues + t->waitSemaphoreValueCount),
		(std::vector<uint64_t>{7, 0, 4}));
	EXPECT_EQ(std::vector<uint64_t>(t->pSignalSemaphoreValues, t->pSignalSemaphoreValues + t->signalSemaphoreValueCount),
		(std::vector<uint64_t>{9, 12}));
}

TEST(VkSparseSubmit, WithoutTimelineValuesBinaryEntriesGetZero)
{
	VkSemaphore wait = reinterpret_cast<VkSemaphore>(uintptr_t(0x10));
	VkPipelineStageFlags stage = VK_PIPELINE_STAGE_TRANSFER_BIT;
	VkSubmitInfo info{VK_STRUCTURE_TYPE_SUBMIT_INFO};
	info.waitSemaphoreCount = 1;
	info.pWaitSemaphores = &wait;
	info.pWaitDstStageMask = &stage;
	gfx_vk_merged_submit merged;
	GFX_vk_merge_sparse_submit(info, reinterpret_cast<VkSemaphore>(uintptr_t(0x40)), 1,
		reinterpret_cast<VkSemaphore>(uintptr_t(0x50)), 3, merged);
	// With no timeline structure to fill, the merge supplies one and links it to the merged copy
	// alone, leaving the caller's chain empty.
	EXPECT_EQ(info.pNext, nullptr);
	auto* t = static_cast<const VkTimelineSemaphoreSubmitInfo*>(merged.submit.pNext);
	ASSERT_NE(t, nullptr);
	// The caller's wait gets a 0 in front of the sparse value 3; without it the 3 would pair with
	// the wrong semaphore.
	EXPECT_EQ(std::vector<uint64_t>(t->pWaitSemaphoreValues, t->pWaitSemaphoreValues + 2), (std::vector<uint64_t>{0, 3}));
	EXPECT_EQ(t->signalSemaphoreValueCount, 1u);
	EXPECT_EQ(t->pSignalSemaphoreValues[0], 1u);
}

TEST(VkSparseSubmit, ATimelineFurtherDownTheChainStaysTheOnlyOne)
{
	VkSemaphore wait = reinterpret_cast<VkSemaphore>(uintptr_t(0x10));
	VkPipelineStageFlags stage = VK_PIPELINE_STAGE_TRANSFER_BIT;
	const uint64_t wait_value = 5;
	VkTimelineSemaphoreSubmitInfo timeline{VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO};
	timeline.waitSemaphoreValueCount = 1;
	timeline.pWaitSemaphoreValues = &wait_value;
	VkProtectedSubmitInfo protected_info{VK_STRUCTURE_TYPE_PROTECTED_SUBMIT_INFO};
	// Puts another structure ahead of the timeline, so looking at the first pNext alone would miss
	// it. Vulkan allows a structure type once per chain, which makes adding a second timeline
	// invalid.
	protected_info.pNext = &timeline;
	VkSubmitInfo info{VK_STRUCTURE_TYPE_SUBMIT_INFO};
	info.pNext = &protected_info;
	info.waitSemaphoreCount = 1;
	info.pWaitSemaphores = &wait;
	info.pWaitDstStageMask = &stage;
	gfx_vk_merged_submit merged;
	GFX_vk_merge_sparse_submit(info, reinterpret_cast<VkSemaphore>(uintptr_t(0x40)), 2,
		reinterpret_cast<VkSemaphore>(uintptr_t(0x50)), 6, merged);

	int timelines = 0;
	const VkTimelineSemaphoreSubmitInfo* t = nullptr;
	// Chained structures all begin with sType and pNext, which is what lets this walk step over
	// types it does not know.
	for (auto* s = static_cast<const VkBaseInStructure*>(merged.submit.pNext); s; s = s->pNext)
		if (s->sType == VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO)
		{
			++timelines;
			t = reinterpret_cast<const VkTimelineSemaphoreSubmitInfo*>(s);
		}
	ASSERT_EQ(timelines, 1);
	EXPECT_EQ(std::vector<uint64_t>(t->pWaitSemaphoreValues, t->pWaitSemaphoreValues + t->waitSemaphoreValueCount),
		(std::vector<uint64_t>{5, 6}));
	// The caller signalled nothing, so the graphics value 2 is the single entry.
	EXPECT_EQ(std::vector<uint64_t>(t->pSignalSemaphoreValues, t->pSignalSemaphoreValues + t->signalSemaphoreValueCount),
		(std::vector<uint64_t>{2}));
	EXPECT_EQ(merged.submit.pNext, &protected_info);
}

namespace {

// Counts destructor runs through a pointer to the test's own integer, which can still be read once
// the object is gone.
struct counted : gfx_object
{
	explicit counted(int* deleted) : gfx_object("counted"), m_deleted(deleted) {}
	~counted() override { ++*m_deleted; }
	int* m_deleted;
};

struct counted_resource : gfx_resource
{
	explicit counted_resource(int* deleted) : gfx_resource(nullptr, "resource"), m_deleted(deleted) {}
	~counted_resource() override { ++*m_deleted; }
	int* m_deleted;
};

} // namespace

TEST(VkSparseBatch, TwentyBindsOrARepeatedObjectForceAFlush)
{
	int deleted = 0;
	// Both live on the stack and their first reference belongs to the test, so the releases below
	// may only undo references the batch took.
	counted a(&deleted), b(&deleted);
	std::vector<VkSparseMemoryBind> binds(3);
	for (size_t i = 0; i < binds.size(); ++i)
		binds[i].resourceOffset = i * 65536;
	VkSparseBufferMemoryBindInfo info{reinterpret_cast<VkBuffer>(uintptr_t(0x100)), 3, binds.data()};

	gfx_vk_sparse_batch batch;
	EXPECT_TRUE(batch.empty());
	EXPECT_FALSE(batch.needs_flush_before(&a));
	batch.add(&a, info);
	// Adding retains the object, from 1 to 2, so it stays alive while its binds are pending.
	EXPECT_EQ(a.get_ref_count(), 2);
	EXPECT_TRUE(batch.needs_flush_before(&a));
	EXPECT_FALSE(batch.needs_flush_before(&b));
	VkSparseImageOpaqueMemoryBindInfo image{reinterpret_cast<VkImage>(uintptr_t(0x200)), 1, binds.data()};
	batch.add(&b, image);

	VkBindSparseInfo bind{VK_STRUCTURE_TYPE_BIND_SPARSE_INFO};
	batch.resolve(bind);
	ASSERT_EQ(bind.bufferBindCount, 1u);
	ASSERT_EQ(bind.imageOpaqueBindCount, 1u);
	EXPECT_EQ(bind.imageBindCount, 0u);
	const VkSparseMemoryBind* resolved = bind.pBufferBinds[0].pBinds;
	EXPECT_EQ(resolved[0].resourceOffset, 0u);
	EXPECT_EQ(resolved[1].resourceOffset, 65536u);
	EXPECT_EQ(resolved[2].resourceOffset, 131072u);
	// The image was added with binds.data(), yet its entry now follows the buffer's three. The
	// binds were therefore copied into one run: buffer at 0 to 2, image at 3.
	EXPECT_EQ(bind.pImageOpaqueBinds[0].pBinds, resolved + 3);

	// clear() empties the batch but hands its references over; whoever calls it must release each
	// object once, or the count never returns to 1.
	for (gfx_object* o : batch.clear())
		o->release();
	EXPECT_TRUE(batch.empty());
	EXPECT_EQ(a.get_ref_count(), 1);

	// Twenty pending memory binds force a flush whatever the object.
	std::vector<VkSparseMemoryBind> many(20);
	// The limit counts memory binds, not add calls: this one call brings 20. Asking about b, which
	// is not pending, rules out the repeated-object reason.
	VkSparseBufferMemoryBindInfo big{reinterpret_cast<VkBuffer>(uintptr_t(0x100)), 20, many.data()};
	batch.add(&a, big);
	EXPECT_TRUE(batch.needs_flush_before(&b));
	for (gfx_object* o : batch.clear())
		o->release();
	EXPECT_EQ(deleted, 0);
}

// The pool is the device's managed-buffer controller too, which needs a device.
using VkResourcePool = skv_test::vk_device_test;

TEST_F(VkResourcePool, CleanUpDeletesOnlyWhatNobodyTookUpAgain)
{
	int deleted = 0;
	gfx_vk_resource_pool pool(device);
	std::vector<counted_resource*> resources;
	for (int i = 0; i < 4; ++i)
	{
		resources.push_back(new counted_resource(&deleted));
		pool.register_texture(resources.back());
	}
	// Moves each resource from the registered set to the pending one; nothing is deleted until
	// clean_up.
	for (counted_resource* r : resources)
		pool.register_texture_for_deletion(r);
	EXPECT_EQ(pool.registered_count(), 0u);
	// Someone (a defragmenter) holds the third one.
	resources[2]->retain();
	// Deletes the three with no outside reference and keeps the third pending for a later call.
	// From here on the other pointers in resources dangle; only resources[2] may be used.
	pool.clean_up();
	EXPECT_EQ(deleted, 3);
	EXPECT_EQ(pool.pending_count(), 1u);
	resources[2]->release();
	pool.clean_up();
	EXPECT_EQ(deleted, 4);
	EXPECT_EQ(pool.pending_count(), 0u);
}

TEST_F(VkResourcePool, FrameUpkeepRunsEveryContainerInOrder)
{
	struct container : gfx_vk_frame_maintained
	{
		container(std::vector<int>& log, int id) : log(log), id(id) {}
		void per_frame_maintenance() override { log.push_back(id); }
		std::vector<int>& log;
		int id;
	};
	std::vector<int> log;
	container a(log, 1), b(log, 2);
	// Declared after the containers, so it is destroyed first and does not outlive the pointers
	// registered with it.
	gfx_vk_resource_pool pool(device);
	pool.register_descriptor_pool(&a);
	pool.register_descriptor_pool(&b);
	pool.update_generation(0);
	pool.update_generation(0);
	// Each update visits the containers in registration order, so two updates give 1, 2 twice.
	EXPECT_EQ(log, (std::vector<int>{1, 2, 1, 2}));
}

TEST_F(VkResourcePool, UpkeepAndDefragmenterFillingAreTimedUnderTheirTokens)
{
	// The recording lives in a buffer of the calling thread, registered once per process.
	static const bool s_profiled = (pfx_init_thread(64), true);
	(void)s_profiled;
	// Drops whatever was recorded earlier in this process, since the names are compared as a whole
	// list.
	pfx_clear_recording();
	pfx_start_recording(nullptr, nullptr);
	gfx_vk_resource_pool pool(device);
	pool.update_generation(0);
	gfx_vk_memory_defragmenter defragmenter(device, VK_NULL_HANDLE);
	pool.fill_defragmenter(&defragmenter);
	pfx_stop_recording();
	std::vector<std::string> names;
	std::vector<pfx_record_buffer*> buffers;
	pfx_get_recording(buffers);
	// Keeps named start events alone, so a timed scope counts once and not again for its end.
	for (const pfx_record_buffer* b : buffers)
		for (int i = 0; i < b->count; ++i)
			if (b->events()[i].event_class == pfx_class_start && b->events()[i].name)
				names.emplace_back(b->events()[i].name);
	pfx_clear_recording();
	// An exact match: a further named scope anywhere between start and stop, the constructors
	// included, would fail this.
	EXPECT_EQ(names, (std::vector<std::string>{"Resource Pool Maintenance", "Resource Pool Fill Defrag"}));
}

TEST(VkValidationCache, FileRoundTripUnderTheCacheFolder)
{
	skv_test::temp_dir dir;
	// This object is shared by the whole process, so the old folder is put back at the end. The
	// checks are EXPECT and not ASSERT, which would return before that happens.
	app_info& app = app_info::instance();
	const std::string old = app.cache_folder;
	// The trailing slash matters, as the path is expected to continue directly with the vulkan
	// folder.
	app.cache_folder = dir.path() + "/cache/";
	const std::string path = GFX_vk_validation_cache_path();
	EXPECT_EQ(path, dir.path() + "/cache/vulkan/validation.pipeline");
	// Nothing has been written yet, and a missing file reads as an empty cache instead of an
	// error.
	EXPECT_TRUE(GFX_vk_read_validation_cache(path).empty());
	GFX_vk_write_validation_cache(path, {});
	EXPECT_TRUE(GFX_vk_read_validation_cache(path).empty());
	const std::vector<unsigned char> bytes = {1, 2, 3, 250};
	// The test makes no cache or vulkan folder, so the code under test has to create them. The
	// byte 250 lies above 127 and would show a signed or text conversion.
	GFX_vk_write_validation_cache(path, bytes);
	EXPECT_EQ(GFX_vk_read_validation_cache(path), bytes);
	app.cache_folder.clear();
	EXPECT_EQ(GFX_vk_validation_cache_path(), "");
	app.cache_folder = old;
}
