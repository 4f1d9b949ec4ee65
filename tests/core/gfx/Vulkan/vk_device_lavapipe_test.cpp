// The logical device on Mesa's software driver under validation: queues, features, capabilities,
// command buffers from begin to retirement, fences, events, timeline semaphores, pools and
// deferred destruction.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_command_pool.h"
#include "core/gfx/Vulkan/gfx_vk_event.h"
#include "core/gfx/Vulkan/gfx_vk_fence.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/Vulkan/gfx_vk_timeline_semaphore.h"
#include "kit/death.h"
#include "kit/frame_loop.h"
#include "vk_device_test.h"

namespace {

// Calls recorded by the hooks below; the hooks forward unless told not to.
struct device_hook_record
{
	// One entry per vkResetFences call, holding the number of fences in it: {2} is one call for
	// two fences, while {1, 1} would be two calls.
	std::vector<uint32_t> reset_fence_counts;
	// The flags of each vkResetCommandPool call, so the size of the list is also the number of
	// resets.
	std::vector<VkCommandPoolResetFlags> pool_resets;
	// Source and destination stage masks of each barrier call; barrier_counts has the matching
	// entry at the same index.
	std::vector<std::pair<VkPipelineStageFlags, VkPipelineStageFlags>> barriers;
	std::vector<uint32_t> barrier_counts;
	int destroyed_events = 0;
};
// Shared by all the hooks and replaced in SetUp, so that no test sees the calls of the one before
// it.
device_hook_record g_device_hooks;
PFN_vkResetFences s_real_reset_fences;
PFN_vkResetCommandPool s_real_reset_pool;
PFN_vkDestroyEvent s_real_destroy_event;

VKAPI_ATTR VkResult VKAPI_CALL record_reset_fences(VkDevice d, uint32_t n, const VkFence* f)
{
	g_device_hooks.reset_fence_counts.push_back(n);
	return s_real_reset_fences(d, n, f);
}

VKAPI_ATTR VkResult VKAPI_CALL record_reset_pool(VkDevice d, VkCommandPool p, VkCommandPoolResetFlags flags)
{
	g_device_hooks.pool_resets.push_back(flags);
	return s_real_reset_pool(d, p, flags);
}

VKAPI_ATTR void VKAPI_CALL record_destroy_event(VkDevice d, VkEvent e, const VkAllocationCallbacks* a)
{
	++g_device_hooks.destroyed_events;
	s_real_destroy_event(d, e, a);
}

// Recorded only: the barriers tested here name no real resources.
VKAPI_ATTR void VKAPI_CALL record_barrier(VkCommandBuffer, VkPipelineStageFlags src, VkPipelineStageFlags dst,
	VkDependencyFlags, uint32_t memory, const VkMemoryBarrier*, uint32_t buffers, const VkBufferMemoryBarrier*,
	uint32_t images, const VkImageMemoryBarrier*)
{
	// Both lists grow together, so one index names one call. The three kinds of barrier are added
	// up because the tests ask how many were batched, not which.
	g_device_hooks.barriers.emplace_back(src, dst);
	g_device_hooks.barrier_counts.push_back(memory + buffers + images);
}

class VkLogicalDevice : public skv_test::vk_device_test
{
protected:
	void SetUp() override
	{
		vk_device_test::SetUp();
		if (!device)
			return;
		// The record is emptied and the real entry points are saved before any hook is installed.
		// Saving comes after the base SetUp, so the hooks forward to whatever pointers are in
		// place once the device exists.
		g_device_hooks = device_hook_record();
		s_real_reset_fences = vkResetFences;
		s_real_reset_pool = vkResetCommandPool;
		s_real_destroy_event = vkDestroyEvent;
		vkResetFences = record_reset_fences;
		vkResetCommandPool = record_reset_pool;
		vkDestroyEvent = record_destroy_event;
	}

	void TearDown() override
	{
		// Without a device the hooks were never installed, and the saved pointers may be null or
		// left from an earlier test. With one, the drain still runs through the hooks, and the
		// real entry points are back before the base class tears down.
		if (device)
		{
			drain();
			vkResetFences = s_real_reset_fences;
			vkResetCommandPool = s_real_reset_pool;
			vkDestroyEvent = s_real_destroy_event;
		}
		vk_device_test::TearDown();
	}
};

class VkLogicalDeviceDeathTest : public VkLogicalDevice
{
};

} // namespace

TEST_F(VkLogicalDevice, OneFamilyServesEveryRole)
{
	EXPECT_NE(device->get_device(), VK_NULL_HANDLE);
	// The roles are compared by pointer: one queue object serves transfer and presentation, and
	// there is no async compute queue. The two transfer getters differ, as get_base_transfer_queue
	// gives null here.
	EXPECT_EQ(device->get_vk_transfer_queue(), queue);
	EXPECT_EQ(device->get_presentation_queue(), queue);
	EXPECT_EQ(device->get_vk_async_compute_queue(), nullptr);
	EXPECT_EQ(device->get_vk_queues().size(), 1u);
	EXPECT_EQ(device->get_queue_per_family().size(), 1u);
	EXPECT_EQ(device->get_families(), std::vector<uint32_t>{0});
	EXPECT_EQ(device->get_base_transfer_queue(), nullptr);
	EXPECT_EQ(device->get_root_queue(), queue);
	EXPECT_EQ(gfx_logical_device::get_root_device(), device);
	EXPECT_FALSE(device->has_sparse_bindings());
	EXPECT_EQ(device->get_api_name(), "vulkan");
	// rfind with position 0 can only match at the very start, which makes this a prefix test that
	// leaves the patch number open.
	EXPECT_EQ(device->get_version().rfind("Vulkan 1.3.", 0), 0u) << device->get_version();
	EXPECT_NE(device->m_empty_descriptor_layout, VK_NULL_HANDLE);
	EXPECT_NE(device->m_empty_descriptor_set, VK_NULL_HANDLE);

	// Only features the device reports are switched on.
	const gfx_vk_physical_device& pd = *device->get_vk_physical_device();
	// VkPhysicalDeviceFeatures consists of nothing but VkBool32 members, so it can be walked as an
	// array. The check is an implication: a feature may be supported and off, but not on and
	// unsupported.
	const auto* enabled = reinterpret_cast<const VkBool32*>(&device->get_enabled_features());
	const auto* supported = reinterpret_cast<const VkBool32*>(&pd.m_features);
	for (size_t i = 0; i < sizeof(VkPhysicalDeviceFeatures) / sizeof(VkBool32); ++i)
		EXPECT_TRUE(!enabled[i] || supported[i]) << "feature " << i;
	EXPECT_TRUE(device->get_enabled_features12().timelineSemaphore);
	EXPECT_TRUE(device->has_extension_enabled("VK_KHR_swapchain"));
	// One letter short of a name that is enabled: the lookup has to compare whole names, not
	// prefixes.
	EXPECT_FALSE(device->has_extension_enabled("VK_KHR_swapchai"));

	VkMemoryRequirements any{};
	// With every type allowed by the mask, only the property flags decide. With an empty mask no
	// type qualifies, even though no property is asked for, and 0xFFFFFFFF is the answer for not
	// found.
	any.memoryTypeBits = 0xFFFFFFFF;
	EXPECT_EQ(device->get_memory_with_type(any, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) != 0xFFFFFFFF, true);
	any.memoryTypeBits = 0;
	EXPECT_EQ(device->get_memory_with_type(any, 0), 0xFFFFFFFFu);
}

TEST_F(VkLogicalDevice, CapabilitiesAndTheirLog)
{
	device->parse_device_capabilities();
	EXPECT_EQ(device->m_max_samples, 0u);  // lavapipe offers 1 and 4 samples, not 2
	EXPECT_GT(device->m_max_texture_size, 0u);
	EXPECT_TRUE(device->m_msaa_shader_write);

	// The capture has to exist before log_capabilities runs, or the text searched below would be
	// missing from it.
	skv_test::log_capture log;
	device->log_capabilities();
	const std::string text = log.text();
	EXPECT_NE(text.find("Vulkan Device       : " + device->get_name() + " ("), std::string::npos) << text;
	EXPECT_NE(text.find("Vulkan Driver       : " + device->get_vendor() + "\n"), std::string::npos) << text;
	EXPECT_NE(text.find("checkpoints: 0\taftermath: 0\tdescriptor buffers: 0\t"), std::string::npos) << text;
	EXPECT_NE(text.find("Device Queues:\nQueue 0: Generic, Transfer, Presentation, (VK_QUEUE_GRAPHICS_BIT|"),
		std::string::npos)
		<< text;
}

TEST_F(VkLogicalDevice, SubmittedBuffersRetireByFencePollingWithOneReset)
{
	// Read first, because the counter need not start at zero; the test compares differences only.
	const float executing = GFX_vk_command_buffers_executing();
	auto a = recording("first");
	auto b = recording("second");
	for (auto* cb : {a.get(), b.get()})
	{
		cb->encode_full_barrier();
		cb->end();
		// Submitting with false does not wait for the work: the buffer is still in the executing
		// state right after, and it stays there until something retires it, even if the driver has
		// already finished.
		cb->submit(false);
		EXPECT_EQ(cb->get_state(), gfx_cb_executing);
	}
	EXPECT_EQ(queue->get_inflight_count(), 2u);
	EXPECT_EQ(GFX_vk_command_buffers_executing(), executing + 2);
	// Taken while the buffer still has its slot, so that the same fence can be asked again after
	// retirement.
	gfx_vk_fence* fence = a->get_slot().fence;
	drain();
	EXPECT_EQ(a->get_state(), gfx_cb_completed);
	EXPECT_EQ(b->get_state(), gfx_cb_completed);
	EXPECT_EQ(queue->get_inflight_count(), 0u);
	// Both fences were reset in a single call. Two separate resets would have left {1, 1}.
	EXPECT_EQ(g_device_hooks.reset_fence_counts, std::vector<uint32_t>{2});
	// The submission is finished, but the reset has put the fence back to unsignalled, ready for
	// its next use.
	EXPECT_FALSE(fence->check());
	EXPECT_EQ(GFX_vk_command_buffers_executing(), executing);
	// The references held for the flight are gone and only the test's own handle is left.
	EXPECT_EQ(a->get_ref_count(), 1);
	EXPECT_EQ(queue->get_committed_generation(), queue->get_next_generation());
}

TEST_F(VkLogicalDevice, FenceContinuationRunsOnceAtTheReset)
{
	gfx_object_handle<gfx_vk_fence> fence = gfx_object_handle<gfx_vk_fence>::adopt(new gfx_vk_fence(device, "f"));
	EXPECT_FALSE(fence->check());
	int runs = 0;
	fence->add_continuation(UTL_make_continuation(ctx_inline, [&] { ++runs; }));
	// A batch without command buffers or semaphores: it does no work and only signals the fence.
	VkSubmitInfo nothing{VK_STRUCTURE_TYPE_SUBMIT_INFO};
	ASSERT_EQ(vkQueueSubmit(queue->get_queue(), 1, &nothing, fence->get_fence()), VK_SUCCESS);
	queue->wait_idle();
	EXPECT_TRUE(fence->check());
	// Runs the continuation and puts the fence back to unsignalled. The second continuation is
	// added after this, and must wait for the next signal_and_reset instead of running at once.
	gfx_vk_fence::signal_and_reset_fences(device, {fence.get()});
	EXPECT_EQ(runs, 1);
	EXPECT_FALSE(fence->check());
	int later = 0;
	fence->add_continuation(UTL_make_continuation(ctx_inline, [&] { ++later; }));
	EXPECT_EQ(later, 0);
	fence->signal_and_reset();
	EXPECT_EQ(later, 1);
	// Two continuations ran but only one vkResetFences call was made: the second signal_and_reset
	// met a fence that was already unsignalled, and added no entry.
	EXPECT_EQ(g_device_hooks.reset_fence_counts, std::vector<uint32_t>{1});
}

TEST_F(VkLogicalDevice, GpuSetEventIsSeenOnTheHost)
{
	gfx_object_handle<gfx_event> event = device->create_event("gpu event");
	EXPECT_FALSE(event->is_set());
	auto cb = recording("sets event");
	cb->set_event(event.get(), 5);
	cb->end();
	cb->submit(false);
	drain();
	// The set came from the command buffer, not from the host. The calls after this one repeat
	// reset and set from the host alone.
	EXPECT_TRUE(event->wait_until_set(1000));
	event->reset();
	EXPECT_FALSE(event->is_set());
	event->set();
	EXPECT_TRUE(event->is_set());
}

TEST_F(VkLogicalDevice, TimelineSignalWaitAndValue)
{
	gfx_object_handle<gfx_timeline_semaphore> semaphore = device->create_timeline_semaphore("timeline");
	EXPECT_EQ(semaphore->get_value(), 0u);
	semaphore->signal(41);
	EXPECT_EQ(semaphore->get_value(), 41u);
	auto cb = recording("signals");
	// The host has left the value at 41, so the command buffer is given the next one, 42. The
	// semaphore does not reach it before the submission has run.
	EXPECT_EQ(cb->semaphore_signal(semaphore.get()), 42u);
	cb->end();
	cb->submit(false);
	// Must follow the submit: until then nothing would bring the semaphore to 42 and the wait
	// could not end.
	semaphore->wait(42);
	EXPECT_EQ(semaphore->get_value(), 42u);
	drain();
}

TEST_F(VkLogicalDevice, SubmitChainsTimelineValuesOnlyWhenUsed)
{
	gfx_object_handle<gfx_timeline_semaphore> timeline = device->create_timeline_semaphore("t");
	ASSERT_TRUE(device->get_optional_extensions() & gfx_vk_optional_timeline_semaphores);
	auto cb = recording("submit info");
	VkSemaphore binary = VK_NULL_HANDLE;
	VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
	ASSERT_EQ(vkCreateSemaphore(device->get_device(), &info, nullptr, &binary), VK_SUCCESS);
	// A binary semaphore has no value, so this wait alone must not cause the timeline structure to
	// be chained.
	cb->add_wait_semaphore(VK_PIPELINE_STAGE_TRANSFER_BIT, binary);
	VkSubmitInfo submit;
	VkTimelineSemaphoreSubmitInfo values;
	cb->build_submit_info(submit, values);
	EXPECT_EQ(submit.pNext, nullptr);
	EXPECT_EQ(submit.waitSemaphoreCount, 1u);
	EXPECT_EQ(submit.commandBufferCount, 1u);
	// Drops the wait as well. Nothing ever signals this binary semaphore, so a wait left in place
	// would hold up the real submission below for good.
	cb->clear_submit_info();

	cb->semaphore_signal(timeline.get());
	cb->build_submit_info(submit, values);
	// The submit info points at the caller's own structure, so values has to live as long as
	// submit is in use. The signal count is 1 and the wait count 0, which also shows that the
	// earlier wait was cleared. A new timeline starts at 0, so its first signal is 1.
	EXPECT_EQ(submit.pNext, &values);
	EXPECT_EQ(values.waitSemaphoreValueCount, 0u);
	EXPECT_EQ(values.signalSemaphoreValueCount, 1u);
	EXPECT_EQ(values.pSignalSemaphoreValues[0], 1u);
	cb->clear_submit_info();
	cb->end();
	cb->submit(false);
	drain();
	// Made with a raw Vulkan call, so no handle releases it; it is destroyed by hand once the
	// queue has been drained.
	vkDestroySemaphore(device->get_device(), binary, nullptr);
}

TEST_F(VkLogicalDevice, HandleUsedInFlightOutlivesItsOwner)
{
	gfx_object_handle<gfx_event> event = device->create_event("short lived");
	auto cb = recording("uses event");
	cb->set_event(event.get(), 6);
	cb->end();
	cb->submit(false);
	// Drops the test's handle while the command buffer that uses the event is still in flight.
	event.reset();
	EXPECT_EQ(g_device_hooks.destroyed_events, 0);
	// Waiting only lets the GPU finish. The event is still kept afterwards, because the buffer is
	// not retired until complete_inflight_buffers, and that is what lets it go.
	queue->wait_idle();
	EXPECT_EQ(g_device_hooks.destroyed_events, 0);
	queue->complete_inflight_buffers();
	EXPECT_EQ(g_device_hooks.destroyed_events, 1);

	// With nothing in flight the handle goes at once.
	device->create_event("idle").reset();
	EXPECT_EQ(g_device_hooks.destroyed_events, 2);
}

TEST_F(VkLogicalDevice, BarrierBatchGoesOutAsOneCall)
{
	// TearDown does not restore this entry point, so the test keeps the real one and puts it back
	// itself.
	PFN_vkCmdPipelineBarrier real = vkCmdPipelineBarrier;
	vkCmdPipelineBarrier = record_barrier;
	auto cb = recording("barriers");
	// Stages without a barrier: the flush makes no call, yet the stages are kept, and the host bit
	// turns up in the masks of the later batch.
	cb->add_pipeline_stages(VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_HOST_BIT);
	cb->flush_barriers();
	EXPECT_TRUE(g_device_hooks.barriers.empty());
	// One structure with null handles serves for both image barriers, which works because the hook
	// does not forward them to the driver.
	VkImageMemoryBarrier image{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
	cb->encode_pipeline_barrier(VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, image);
	cb->encode_pipeline_barrier(VK_PIPELINE_STAGE_VERTEX_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, image);
	cb->encode_barrier(VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
		VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
	cb->flush_barriers();
	// The first flush emptied the batch, so this one must add no call.
	cb->flush_barriers();
	// Put back before the ASSERT below, which would return on failure and leave the hook installed
	// for later tests.
	vkCmdPipelineBarrier = real;
	ASSERT_EQ(g_device_hooks.barriers.size(), 1u);
	// Two image barriers and the one from encode_barrier make 3.
	EXPECT_EQ(g_device_hooks.barrier_counts[0], 3u);
	// The single call carries the union of the stages of everything in the batch. ALL_COMMANDS is
	// passed by none of the calls above, yet it belongs to both masks.
	EXPECT_EQ(g_device_hooks.barriers[0].first,
		VkPipelineStageFlags(VK_PIPELINE_STAGE_HOST_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT |
							 VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT |
							 VK_PIPELINE_STAGE_ALL_COMMANDS_BIT));
	EXPECT_EQ(g_device_hooks.barriers[0].second,
		VkPipelineStageFlags(VK_PIPELINE_STAGE_HOST_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
							 VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT |
							 VK_PIPELINE_STAGE_ALL_COMMANDS_BIT));
	cb->end();
	cb->submit(false);
}

TEST_F(VkLogicalDevice, MarkersNameTheStack)
{
	auto cb = recording("markers");
	// Each level adds "::" and its name, each pop takes the last level off, and an empty stack
	// gives an empty string. The pushes and pops are balanced before the buffer ends.
	cb->push_marker("A");
	cb->push_marker("B");
	EXPECT_EQ(cb->get_last_marker_checkpoint(), "::A::B");
	cb->pop_marker();
	EXPECT_EQ(cb->get_last_marker_checkpoint(), "::A");
	cb->pop_marker();
	EXPECT_EQ(cb->get_last_marker_checkpoint(), "");
	cb->end();
	cb->submit(false);
}

TEST_F(VkLogicalDevice, UsageFlagsFollowTheVendor)
{
	gfx_vk_physical_device* pd = device->get_vk_physical_device();
	const int32_t vendor = pd->m_vendor;
	gfx_vk_command_pool* pool = device->get_thread_command_pool(queue, 195);
	gfx_object_handle<gfx_vk_command_buffer> plain = make_handle<gfx_vk_command_buffer>(pool, "plain");
	// The vendor is changed only while the second buffer is constructed and is back before the
	// flags are read. The two buffers still differ, so the flags are settled at construction.
	pd->m_vendor = 1;
	gfx_object_handle<gfx_vk_command_buffer> nvidia = make_handle<gfx_vk_command_buffer>(pool, "nvidia");
	pd->m_vendor = vendor;
	EXPECT_EQ(plain->get_usage_flags(), VkCommandBufferUsageFlags(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT));
	EXPECT_EQ(nvidia->get_usage_flags(), VkCommandBufferUsageFlags(VK_COMMAND_BUFFER_USAGE_SIMULTANEOUS_USE_BIT));
}

TEST_F(VkLogicalDevice, SavedStateRoundTrip)
{
	gfx_object_handle<gfx_vk_command_buffer> cb =
		make_handle<gfx_vk_command_buffer>(device->get_thread_command_pool(queue, 195), "state");
	// The pointers here are made-up numbers. They are only stored and compared, and the buffer is
	// never begun or submitted, so nothing follows them.
	cb->m_vertex_binding = {reinterpret_cast<VkBuffer>(uintptr_t(0x100)), 64, 256, VK_INDEX_TYPE_UINT32};
	cb->m_index_binding = {reinterpret_cast<VkBuffer>(uintptr_t(0x200)), 0, 128, VK_INDEX_TYPE_UINT16};
	cb->m_flip_y = true;
	cb->m_begin_desc.clear_depth = 0.25f;
	cb->m_textures[3] = reinterpret_cast<gfx_bindable_image*>(uintptr_t(0x300));
	std::unique_ptr<gfx_command_buffer_state> saved = cb->get_command_buffer_state();
	// Every saved member is overwritten, so a value that is right afterwards can only come from
	// the saved state. The dirty flag is cleared for the same reason: applying a state has to set
	// it, so that the pipeline is bound again.
	cb->m_vertex_binding = {};
	cb->m_index_binding = {};
	cb->m_flip_y = false;
	cb->m_begin_desc.clear_depth = 1.0f;
	cb->m_textures[3] = nullptr;
	cb->m_pipeline_dirty = false;
	cb->apply_command_buffer_state(saved.get());
	EXPECT_EQ(cb->m_vertex_binding.offset, 64u);
	EXPECT_EQ(cb->m_index_binding.index_type, VK_INDEX_TYPE_UINT16);
	EXPECT_TRUE(cb->m_flip_y);
	EXPECT_EQ(cb->m_begin_desc.clear_depth, 0.25f);
	EXPECT_EQ(cb->m_textures[3], reinterpret_cast<gfx_bindable_image*>(uintptr_t(0x300)));
	EXPECT_TRUE(cb->m_pipeline_dirty);
}

TEST_F(VkLogicalDevice, PoolGrowsByContainersAndResetsWhenDrained)
{
	gfx_vk_command_pool* pool = queue->create_command_pool(30, false);
	const float pools = GFX_vk_command_pool_count();
	const float buffers = GFX_vk_command_buffer_count();
	std::vector<gfx_object_handle<gfx_vk_command_buffer>> cbs;
	// A container holds 10 slots and begin takes one, so the eleventh buffer forces a second
	// container.
	for (int i = 0; i < 11; ++i)
	{
		cbs.push_back(make_handle<gfx_vk_command_buffer>(pool, "pooled"));
		cbs.back()->begin();
	}
	ASSERT_EQ(pool->get_containers().size(), 2u);
	// The newest container stands first in the list. It has 10 - 1 = 9 slots left, while the first
	// has all 10 in flight.
	gfx_vk_command_pool_container* newest = pool->get_containers()[0];
	gfx_vk_command_pool_container* first = pool->get_containers()[1];
	EXPECT_EQ(newest->available_count(), 9u);
	EXPECT_EQ(first->in_flight_count(), 10u);
	EXPECT_EQ(cbs[10]->get_slot().pool_container, newest);
	EXPECT_EQ(GFX_vk_command_pool_count(), pools + 2);
	// The counter covers the slots allocated in both containers, 2 x 10, and not the 11 handles in
	// use.
	EXPECT_EQ(GFX_vk_command_buffer_count(), buffers + 20);

	// Nine of the first container's ten buffers come back. The tenth is still recording, and
	// resetting its Vulkan pool would reset that one too, so no reset may happen yet.
	for (int i = 0; i < 9; ++i)
	{
		cbs[size_t(i)]->end();
		cbs[size_t(i)]->submit(false);
	}
	drain();
	EXPECT_TRUE(g_device_hooks.pool_resets.empty());
	EXPECT_EQ(first->returned_count(), 9u);

	// The tenth return resets the container; Intel's gets no release flag.
	gfx_vk_physical_device* pd = device->get_vk_physical_device();
	const int32_t vendor = pd->m_vendor;
	// The reset happens inside the drain, so the changed vendor has to stay in place until after
	// it.
	pd->m_vendor = 3;
	cbs[9]->end();
	cbs[9]->submit(false);
	drain();
	pd->m_vendor = vendor;
	// One reset with flags 0, which is not the same as an empty list. All ten slots are available
	// again and the returned count starts over.
	EXPECT_EQ(g_device_hooks.pool_resets, std::vector<VkCommandPoolResetFlags>{0});
	EXPECT_EQ(first->available_count(), 10u);
	EXPECT_EQ(first->returned_count(), 0u);

	cbs[10]->end();
	cbs[10]->submit(false);
	drain();
	// One slot has come back, but nine were never handed out, so this container is not reset and
	// the total stays at one.
	EXPECT_EQ(newest->returned_count(), 1u);
	EXPECT_EQ(g_device_hooks.pool_resets.size(), 1u);
	// The handles are released before the pool that their slots came from.
	cbs.clear();
	queue->destroy_command_pool(pool);
	EXPECT_EQ(GFX_vk_command_pool_count(), pools);
	EXPECT_EQ(GFX_vk_command_buffer_count(), buffers);
}

namespace {

VKAPI_ATTR VkResult VKAPI_CALL refuse_device_creation(VkPhysicalDevice, const VkDeviceCreateInfo*,
	const VkAllocationCallbacks*, VkDevice*)
{
	return VK_ERROR_INITIALIZATION_FAILED;
}

} // namespace

TEST_F(VkLogicalDeviceDeathTest, ARefusedDeviceNamesItsCall)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The hook is installed inside the death statement, so only the child process sees it and the
	// parent keeps its real vkCreateDevice. The pattern quotes the source text of the failing
	// call, so renaming one of its arguments in the device code breaks this test.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			vkCreateDevice = refuse_device_creation;
			gfx_vk_logical_device refused(device->get_vk_physical_device());
		},
		"Expression: vkCreateDevice\\(m_physical_device->get_device\\(\\), &device_info, nullptr, &m_device\\)");
}

TEST_F(VkLogicalDeviceDeathTest, GivingASlotBackTwiceIsFatal)
{
	// The driver's threads exist by now: the child starts afresh instead of forking them.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	gfx_vk_command_pool* pool = queue->create_command_pool(30, false);
	// A copy of the slot's data, which still names the slot after it has been given back; that is
	// what makes a second return possible.
	const gfx_vk_command_buffer_data slot = pool->allocate_command_buffer(nullptr);
	pool->return_command_buffer(slot);
	// Only the child returns the slot a second time, so the parent's pool has seen a single return
	// and can be destroyed normally.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			pool->return_command_buffer(slot);
		},
		"Couldn't find associated command buffer");
	queue->destroy_command_pool(pool);
}

TEST_F(VkLogicalDevice, SingleSlotContainersResetWithReleaseAndClampTheirSize)
{
	// The requested size is held between 1 and 10: 25 becomes 10, and 0 becomes 1.
	gfx_vk_command_pool clamped_up(queue, 25, 30, false);
	EXPECT_EQ(clamped_up.get_buffers_per_container(), 10u);
	auto pool = std::make_unique<gfx_vk_command_pool>(queue, 0, 30, false);
	EXPECT_EQ(pool->get_buffers_per_container(), 1u);
	gfx_object_handle<gfx_vk_command_buffer> cb = make_handle<gfx_vk_command_buffer>(pool.get(), "single");
	cb->begin();
	cb->end();
	cb->submit(false);
	drain();
	// With a single slot the first return completes the container and resets it at once. The
	// vendor is left alone here, so the release flag is passed, unlike in the test before.
	EXPECT_EQ(g_device_hooks.pool_resets,
		std::vector<VkCommandPoolResetFlags>{VK_COMMAND_POOL_RESET_RELEASE_RESOURCES_BIT});
	EXPECT_EQ(pool->get_containers()[0]->available_count(), 1u);
	cb.reset();
	pool.reset();
}

TEST_F(VkLogicalDevice, DeviceIdleWaitCompletesEveryQueue)
{
	auto cb = recording("idle wait");
	cb->end();
	cb->submit(false);
	EXPECT_FALSE(device->is_idle());
	// Waiting on the device also retires what was in flight: the buffer is completed without a
	// drain. Waiting on a queue alone does not do that.
	device->wait_idle();
	EXPECT_TRUE(device->is_idle());
	EXPECT_EQ(cb->get_state(), gfx_cb_completed);
	EXPECT_EQ(queue->get_committed_generation(), queue->get_next_generation());
}

namespace {

// One record per vkQueueBindSparse call. first_bind_count is the number of memory binds for the
// first buffer, or 0 when the call has no buffer.
struct sparse_call
{
	uint64_t wait_value, signal_value;
	uint32_t buffer_binds, image_binds, first_bind_count;
};
// One record per vkQueueSubmit call. Both value lists stay empty when no timeline structure is
// chained.
struct submit_call
{
	uint32_t waits, signals;
	std::vector<uint64_t> wait_values, signal_values;
};
std::vector<sparse_call> g_sparse_calls;
std::vector<submit_call> g_submit_calls;
PFN_vkQueueSubmit s_real_submit;

// The binds name no real memory: recorded, and the fence signalled by an empty submission.
VKAPI_ATTR VkResult VKAPI_CALL record_bind_sparse(VkQueue q, uint32_t, const VkBindSparseInfo* info, VkFence fence)
{
	// Relies on the timeline structure being first in the chain, with at least one wait value and
	// one signal value.
	auto* t = static_cast<const VkTimelineSemaphoreSubmitInfo*>(info->pNext);
	g_sparse_calls.push_back({t->pWaitSemaphoreValues[0], t->pSignalSemaphoreValues[0], info->bufferBindCount,
		info->imageOpaqueBindCount, info->bufferBindCount ? info->pBufferBinds[0].bindCount : 0});
	// A submission of zero batches still signals its fence, so the queue can retire the bind as if
	// it had run.
	return s_real_submit(q, 0, nullptr, fence);
}

// Recorded; the command buffer runs without the semaphores, which no bind ever signals here.
VKAPI_ATTR VkResult VKAPI_CALL record_submit(VkQueue q, uint32_t, const VkSubmitInfo* info, VkFence fence)
{
	// Looks at the first submit info only, and passes on a single batch to match.
	submit_call call{info->waitSemaphoreCount, info->signalSemaphoreCount, {}, {}};
	if (auto* t = static_cast<const VkTimelineSemaphoreSubmitInfo*>(info->pNext))
	{
		call.wait_values.assign(t->pWaitSemaphoreValues, t->pWaitSemaphoreValues + t->waitSemaphoreValueCount);
		call.signal_values.assign(t->pSignalSemaphoreValues, t->pSignalSemaphoreValues + t->signalSemaphoreValueCount);
	}
	g_submit_calls.push_back(call);
	VkSubmitInfo plain{VK_STRUCTURE_TYPE_SUBMIT_INFO};
	plain.commandBufferCount = info->commandBufferCount;
	plain.pCommandBuffers = info->pCommandBuffers;
	return s_real_submit(q, 1, &plain, fence);
}

// The least that can stand for a bound resource: a reference-counted object with a name, whose
// count the test can read.
struct bound_object : gfx_object
{
	bound_object() : gfx_object("sparse buffer") {}
};

} // namespace

TEST_F(VkLogicalDevice, SparseBindsAreBatchedAndOrderedBeforeSubmissions)
{
	// A changed copy: the device's own queue has no sparse support, so the test builds a second
	// queue object from the same descriptor with the sparse bit added.
	gfx_vk_queue_descriptor descriptor = queue->get_descriptor();
	descriptor.properties.queueFlags |= VK_QUEUE_SPARSE_BINDING_BIT;
	gfx_vk_queue sparse_queue(device, descriptor);
	sparse_queue.retrieve_queue(device->get_device());
	auto sparse = gfx_object_handle<gfx_vk_timeline_semaphore>::adopt(new gfx_vk_timeline_semaphore(device, "sparse"));
	auto graphics = gfx_object_handle<gfx_vk_timeline_semaphore>::adopt(new gfx_vk_timeline_semaphore(device, "graphics"));
	// Binds signal the first semaphore, and submissions wait on it; submissions signal the second,
	// and binds wait on that.
	sparse_queue.set_sparse_semaphores(sparse.get(), graphics.get());
	g_sparse_calls.clear();
	g_submit_calls.clear();
	// The submit hook and the bind hook both forward through this pointer, so it is set before
	// either is installed.
	s_real_submit = vkQueueSubmit;
	PFN_vkQueueBindSparse real_bind = vkQueueBindSparse;
	vkQueueBindSparse = record_bind_sparse;
	vkQueueSubmit = record_submit;

	bound_object buffer;
	// Zeroed binds and a made-up buffer handle are enough, as the hook records them and passes
	// nothing of them to the driver.
	VkSparseMemoryBind binds[2]{};
	VkSparseBufferMemoryBindInfo info{reinterpret_cast<VkBuffer>(uintptr_t(0x1000)), 2, binds};
	sparse_queue.bind_sparse(&buffer, info);
	EXPECT_TRUE(g_sparse_calls.empty());
	// The same buffer again: the first bind goes out before the second is taken.
	sparse_queue.bind_sparse(&buffer, info);
	ASSERT_EQ(g_sparse_calls.size(), 1u);
	EXPECT_EQ(g_sparse_calls[0].signal_value, 1u);
	EXPECT_EQ(g_sparse_calls[0].first_bind_count, 2u);
	// One reference is the object's own and each bind holds another, the one sent and the one
	// still pending: 1 + 2 = 3.
	EXPECT_EQ(buffer.get_ref_count(), 3);

	auto pool = std::make_unique<gfx_vk_command_pool>(&sparse_queue, 10, 30, false);
	auto first = make_handle<gfx_vk_command_buffer>(pool.get(), "after binds");
	auto second = make_handle<gfx_vk_command_buffer>(pool.get(), "no new binds");
	// The first submission has to send the pending bind before itself; the second finds nothing
	// pending.
	for (auto* cb : {first.get(), second.get()})
	{
		cb->begin();
		cb->end();
		cb->submit(false);
	}
	// Restored before the ASSERT lines, which would return on failure with the hooks still in
	// place.
	vkQueueBindSparse = real_bind;
	vkQueueSubmit = s_real_submit;

	ASSERT_EQ(g_sparse_calls.size(), 2u);
	EXPECT_EQ(g_sparse_calls[1].signal_value, 2u);
	// No command buffer had been submitted on this queue before the bind, so there is no earlier
	// graphics value to wait for and the wait is 0.
	EXPECT_EQ(g_sparse_calls[1].wait_value, 0u);
	ASSERT_EQ(g_submit_calls.size(), 2u);
	EXPECT_EQ(g_submit_calls[0].waits, 1u);
	// The first command buffer waits for 2, the value of the latest bind, which covers the bind
	// that signalled 1 as well. It signals 1 itself.
	EXPECT_EQ(g_submit_calls[0].wait_values, std::vector<uint64_t>{2});
	EXPECT_EQ(g_submit_calls[0].signal_values, std::vector<uint64_t>{1});
	EXPECT_EQ(g_submit_calls[1].waits, 0u);
	EXPECT_TRUE(g_submit_calls[1].wait_values.empty());
	// The first submission has used up the value 2, and UINT64_MAX stands for no bind left to wait
	// for. That is why the second one has no waits.
	EXPECT_EQ(sparse_queue.get_last_sparse_value(), UINT64_MAX);

	sparse_queue.wait_idle();
	// Retirement releases the references held by both binds, which brings the count from 3 back to
	// 1. The object is on the stack, so this must happen before the test ends.
	sparse_queue.complete_inflight_buffers();
	EXPECT_EQ(first->get_state(), gfx_cb_completed);
	EXPECT_EQ(second->get_state(), gfx_cb_completed);
	EXPECT_EQ(buffer.get_ref_count(), 1);
	// The command buffers go first, then their pool, and all of them before the queue they were
	// made for leaves scope.
	first.reset();
	second.reset();
	pool.reset();
}
