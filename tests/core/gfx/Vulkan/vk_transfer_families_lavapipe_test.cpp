// The asynchronous transfer pipe on a GPU whose transfer queue is a family of its own. Mesa's
// software driver has one family, so the test describes a second one to the backend and
// translates the calls that name it before they reach the driver; the image barriers both
// queues record are kept for the checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_image.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/Vulkan/gfx_vk_transfer.h"
#include "vk_device_test.h"

namespace {

// The driver's one family, and the family the test describes beside it.
uint32_t g_driver_family = 0;
uint32_t g_described_family = 0;

// Family each pool was created for, as the caller named it. The driver sees only its own family,
// so this map is the one place where the described family survives. Command buffers take their
// entry from it when they are allocated.
std::map<VkCommandPool, uint32_t> g_pool_family;
std::map<VkCommandBuffer, uint32_t> g_command_buffer_family;

// Pairs a barrier with the command buffer it was recorded into. The barrier is copied as the
// caller passed it, before any translation, so the checks see the family indices the backend
// chose.
struct recorded_image_barrier
{
	VkCommandBuffer command_buffer;
	VkImageMemoryBarrier barrier;
};
// Every image barrier in recording order, and every submitted command buffer in submission order.
std::vector<recorded_image_barrier> g_recorded_image_barriers;
std::vector<VkCommandBuffer> g_submitted_command_buffers;

// Entry points found in the global function pointers when two_family_driver is constructed. The
// replacement functions below forward through these, so they may only run after that constructor
// has filled them.
PFN_vkGetDeviceQueue g_real_get_device_queue = nullptr;
PFN_vkCreateCommandPool g_real_create_command_pool = nullptr;
PFN_vkAllocateCommandBuffers g_real_allocate_command_buffers = nullptr;
PFN_vkCmdPipelineBarrier g_real_pipeline_barrier = nullptr;
PFN_vkQueueSubmit g_real_queue_submit = nullptr;

// Maps the described family to the driver's and leaves other values alone. With driver family 0
// and described family 1, 1 becomes 0 and 0 stays 0.
uint32_t driver_family_of(uint32_t family) { return family == g_described_family ? g_driver_family : family; }

// A command buffer without an entry counts as the driver's family. That covers buffers whose pool
// was created before the replacement functions were installed.
uint32_t family_of(VkCommandBuffer cb)
{
	auto it = g_command_buffer_family.find(cb);
	return it == g_command_buffer_family.end() ? g_driver_family : it->second;
}

// The queue index goes through unchanged, so the same index asked of either family yields the same
// VkQueue. Submissions to both "families" can therefore land on one driver queue.
VKAPI_ATTR void VKAPI_CALL two_family_get_device_queue(VkDevice device, uint32_t family, uint32_t index, VkQueue* queue)
{
	g_real_get_device_queue(device, driver_family_of(family), index, queue);
}

VKAPI_ATTR VkResult VKAPI_CALL two_family_create_command_pool(VkDevice device, const VkCommandPoolCreateInfo* info,
	const VkAllocationCallbacks* allocator, VkCommandPool* pool)
{
	// The caller's structure is const and still holds the family the test needs to remember, so
	// only a copy is changed.
	VkCommandPoolCreateInfo driver_info = *info;
	driver_info.queueFamilyIndex = driver_family_of(info->queueFamilyIndex);
	const VkResult result = g_real_create_command_pool(device, &driver_info, allocator, pool);
	// Stores the untranslated index, and only on success, because a failed call leaves no pool
	// handle to use as a key.
	if (result == VK_SUCCESS)
		g_pool_family[*pool] = info->queueFamilyIndex;
	return result;
}

VKAPI_ATTR VkResult VKAPI_CALL two_family_allocate_command_buffers(VkDevice device,
	const VkCommandBufferAllocateInfo* info, VkCommandBuffer* buffers)
{
	const VkResult result = g_real_allocate_command_buffers(device, info, buffers);
	auto pool = g_pool_family.find(info->commandPool);
	// Buffers from a pool that is not in the map get no entry, and family_of then reports the
	// driver's family for them.
	if (result == VK_SUCCESS && pool != g_pool_family.end())
		for (uint32_t i = 0; i < info->commandBufferCount; ++i)
			g_command_buffer_family[buffers[i]] = pool->second;
	return result;
}

// With one family in the driver the layout changes once: the release half stays here, the
// acquire half goes on without naming families.
VKAPI_ATTR void VKAPI_CALL two_family_pipeline_barrier(VkCommandBuffer cb, VkPipelineStageFlags source,
	VkPipelineStageFlags destination, VkDependencyFlags dependency, uint32_t memory_count,
	const VkMemoryBarrier* memory, uint32_t buffer_count, const VkBufferMemoryBarrier* buffers, uint32_t image_count,
	const VkImageMemoryBarrier* images)
{
	std::vector<VkImageMemoryBarrier> forwarded;
	for (uint32_t i = 0; i < image_count; ++i)
	{
		VkImageMemoryBarrier b = images[i];
		// Recorded before the indices are rewritten or the barrier is held back, so both halves of
		// an ownership transfer are kept even though the driver sees at most one.
		g_recorded_image_barriers.push_back({cb, b});
		// Differing indices mark a queue family ownership transfer. Equal ones, including both
		// being VK_QUEUE_FAMILY_IGNORED, make an ordinary barrier that is forwarded as it is.
		if (b.srcQueueFamilyIndex != b.dstQueueFamilyIndex)
		{
			// Both halves name the same old and new layout, so forwarding both to a single family
			// would move the image twice, the second time from a layout it has already left. With
			// driver family 0 and described family 1, a 1 to 0 barrier is dropped on a family 1
			// command buffer and kept on a family 0 one.
			if (family_of(cb) == g_described_family)
				continue;
			// The driver has no family with the described index, so the acquire becomes a plain
			// layout transition.
			b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
		}
		forwarded.push_back(b);
	}
	// The call is made even when no image barrier is left, so the stage dependency and the memory
	// and buffer barriers still reach the driver.
	g_real_pipeline_barrier(cb, source, destination, dependency, memory_count, memory, buffer_count, buffers,
		uint32_t(forwarded.size()), forwarded.data());
}

VKAPI_ATTR VkResult VKAPI_CALL two_family_queue_submit(VkQueue queue, uint32_t count, const VkSubmitInfo* submits,
	VkFence fence)
{
	// Flattens all batches into one list, so a position in it gives the submission order across
	// calls and queues.
	for (uint32_t i = 0; i < count; ++i)
		g_submitted_command_buffers.insert(g_submitted_command_buffers.end(), submits[i].pCommandBuffers,
			submits[i].pCommandBuffers + submits[i].commandBufferCount);
	return g_real_queue_submit(queue, count, submits, fence);
}

// The driver as a device with a second family, for as long as it lives.
struct two_family_driver
{
	// Clears what an earlier instance recorded, then swaps the entry points. Only one instance may
	// live at a time: a second would save the replacement functions as the real ones, and each
	// would then call itself without end.
	explicit two_family_driver(uint32_t driver_family)
	{
		g_driver_family = driver_family;
		g_described_family = driver_family + 1;
		g_pool_family.clear();
		g_command_buffer_family.clear();
		g_recorded_image_barriers.clear();
		g_submitted_command_buffers.clear();
		g_real_get_device_queue = std::exchange(vkGetDeviceQueue, two_family_get_device_queue);
		g_real_create_command_pool = std::exchange(vkCreateCommandPool, two_family_create_command_pool);
		g_real_allocate_command_buffers = std::exchange(vkAllocateCommandBuffers, two_family_allocate_command_buffers);
		g_real_pipeline_barrier = std::exchange(vkCmdPipelineBarrier, two_family_pipeline_barrier);
		g_real_queue_submit = std::exchange(vkQueueSubmit, two_family_queue_submit);
	}
	// Restores the entry points for later tests. The recorded lists stay filled until the next
	// constructor clears them.
	~two_family_driver()
	{
		vkGetDeviceQueue = g_real_get_device_queue;
		vkCreateCommandPool = g_real_create_command_pool;
		vkAllocateCommandBuffers = g_real_allocate_command_buffers;
		vkCmdPipelineBarrier = g_real_pipeline_barrier;
		vkQueueSubmit = g_real_queue_submit;
	}
	// A copy's destructor would put the driver's functions back while the original still relies on
	// the replacements.
	two_family_driver(const two_family_driver&) = delete;
	two_family_driver& operator=(const two_family_driver&) = delete;
};

// Gives the list's size when the command buffer was never submitted, so a caller has to compare
// the result with that size to tell the two apart.
size_t submission_index(VkCommandBuffer cb)
{
	return size_t(std::find(g_submitted_command_buffers.begin(), g_submitted_command_buffers.end(), cb) -
		g_submitted_command_buffers.begin());
}

// Returns copies in recording order, so the first handover found in the result is also the first
// one recorded.
std::vector<recorded_image_barrier> barriers_of(VkImage image)
{
	std::vector<recorded_image_barrier> out;
	for (const recorded_image_barrier& r : g_recorded_image_barriers)
		if (r.barrier.image == image)
			out.push_back(r);
	return out;
}

class VkTransferFamilies : public skv_test::vk_transfer_test
{
protected:
	// Asks for mip levels on a 4 by 4 image, so a barrier that covers only the first level would
	// differ from one that covers the whole image.
	gfx_object_handle<gfx_vk_image> make_image(gfx_texture_usage usage)
	{
		gfx_texture_desc d = skv_test::target_desc(gfx_render_surface_format::rgba8, 4, 4, usage);
		d.mipmapped = 1;
		auto image = make_handle<gfx_vk_image>(device, "Transferred", d, nullptr);
		EXPECT_EQ(image->create_image(0), VK_SUCCESS);
		return image;
	}
};

TEST_F(VkTransferFamilies, TheTransferQueueReleasesWhatTheRootQueueAcquires)
{
	const struct
	{
		const char* what;
		bool own_family;
	} cases[] = {
		{"transfer family of its own", true},
		{"transfer queue in the root queue's family", false},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		// Constructed anew for each case, which resets the records, and declared before the queue
		// and images so that it is destroyed after them.
		two_family_driver driver(queue->get_family_index());
		// Starts from the root queue's descriptor and narrows it to transfer work. The family
		// index changes only in the first case, so that is the one difference between the two
		// runs.
		gfx_vk_queue_descriptor transfer_family = queue->get_descriptor();
		transfer_family.queue_class = gfx_queue_class_transfer;
		transfer_family.properties.queueFlags = VK_QUEUE_TRANSFER_BIT;
		if (c.own_family)
			transfer_family.family_index = g_described_family;
		gfx_vk_queue transfer(device, transfer_family);
		transfer.retrieve_queue(device->get_device());

		// Attachments are exclusive to one family and change owner; sampled images are shared.
		auto attachment = make_image(gfx_texusage_render_target | gfx_texusage_sampler);
		auto sampled = make_image(gfx_texusage_sampler);
		const VkImageLayout final_layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
		VkImageLayout written_layout = VK_IMAGE_LAYOUT_UNDEFINED;
		int visible = 0;
		{
			gfx_vk_transfer_coordinator pipes(device, queue, &transfer);
			auto staging = pipes.create_transfer_buffer(gfx_buffer_usage_none, gfx_transfer_upload, 64, "Staged");
			// 64 bytes are exactly one 4 by 4 level at 4 bytes per rgba8 texel.
			std::memset(staging->m_host_data, 0x5a, 64);
			gfx_buffer_image_copy region;
			region.width = 4;
			region.height = 4;
			region.depth = 1;
			pipes.encode_transfers(gfx_transfer_execution_transfer_queue, [&](gfx_transfer_encoder* e) {
				auto* encoder = static_cast<gfx_vk_transfer_encoder*>(e);
				encoder->copy_buffer_to_image(staging->fetch_ref(), attachment.get(), nullptr, {region});
				encoder->set_final_layout(attachment.get(), final_layout);
				// This image receives no copy, only a final layout, so it exercises the layout
				// change of a shared image on its own.
				encoder->set_final_layout(sampled.get(), final_layout);
				e->add_visibility_continuation(UTL_make_continuation(ctx_inline, [&] { ++visible; }));
			});
			// The layout the copy left behind is the old layout both barriers must name. It has to
			// differ from the final one, or the checks below could not tell whether the change had
			// happened.
			written_layout = attachment->get_layout();
			ASSERT_NE(written_layout, final_layout);

			// The transfer goes out; the layout changes only once the root queue has acquired.
			pipes.flush();
			EXPECT_EQ(attachment->get_layout(), written_layout);
			// The order matters: the transfer finishes on the GPU, its command buffers are
			// collected as complete, and then the second flush lets the root queue acquire. The
			// device is idle again before the results are read.
			transfer.wait_idle();
			transfer.complete_inflight_buffers();
			pipes.flush();
			device->wait_idle();
			EXPECT_EQ(visible, 1);
			EXPECT_EQ(attachment->get_layout(), final_layout);
			EXPECT_EQ(sampled->get_layout(), final_layout);
		}
		// The pools go only after the coordinator has been destroyed and the device has gone idle,
		// so no command buffer from them is still in use.
		transfer.destroy_all_command_pools();

		for (const recorded_image_barrier& r : barriers_of(sampled->get_image()))
			EXPECT_EQ(r.barrier.srcQueueFamilyIndex, r.barrier.dstQueueFamilyIndex);
		std::vector<recorded_image_barrier> handovers;
		for (const recorded_image_barrier& r : barriers_of(attachment->get_image()))
			if (r.barrier.srcQueueFamilyIndex != r.barrier.dstQueueFamilyIndex)
				handovers.push_back(r);
		if (!c.own_family)
		{
			// One family: no queue lets go of anything, the acquire only moves the layout.
			EXPECT_TRUE(handovers.empty());
			const auto all = barriers_of(attachment->get_image());
			EXPECT_EQ(std::count_if(all.begin(), all.end(),
						  [&](const recorded_image_barrier& r) { return r.barrier.newLayout == final_layout; }),
				1);
			continue;
		}

		// Must stop the test on failure, because the next two lines index the vector.
		ASSERT_EQ(handovers.size(), 2u);
		const recorded_image_barrier& release = handovers[0];
		const recorded_image_barrier& acquire = handovers[1];
		EXPECT_EQ(family_of(release.command_buffer), g_described_family);
		EXPECT_EQ(family_of(acquire.command_buffer), g_driver_family);
		EXPECT_LT(submission_index(release.command_buffer), submission_index(acquire.command_buffer));
		// An acquire that was never submitted would have the list's size as its index and still
		// pass the comparison above. This check rules that out, and with it a release that was not
		// submitted.
		EXPECT_LT(submission_index(acquire.command_buffer), g_submitted_command_buffers.size());
		// Vulkan requires the release and the acquire to agree on families, layouts and
		// subresource range, so both are held to the same values.
		for (const recorded_image_barrier* r : {&release, &acquire})
		{
			const VkImageMemoryBarrier& b = r->barrier;
			EXPECT_EQ(b.srcQueueFamilyIndex, g_described_family);
			EXPECT_EQ(b.dstQueueFamilyIndex, g_driver_family);
			EXPECT_EQ(b.oldLayout, written_layout);
			EXPECT_EQ(b.newLayout, final_layout);
			const VkImageSubresourceRange& range = b.subresourceRange;
			EXPECT_EQ(range.aspectMask, VkImageAspectFlags(VK_IMAGE_ASPECT_COLOR_BIT));
			EXPECT_EQ(range.baseMipLevel, 0u);
			EXPECT_EQ(range.levelCount, uint32_t(VK_REMAINING_MIP_LEVELS));
			EXPECT_EQ(range.baseArrayLayer, 0u);
			EXPECT_EQ(range.layerCount, uint32_t(VK_REMAINING_ARRAY_LAYERS));
		}
	}
}

} // namespace
