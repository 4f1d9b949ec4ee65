// The device's memory controller on Mesa's software driver under the validation layers: memory
// served at once and through the asynchronous path is bound, mapped, keeps its bytes through a
// GPU copy and goes back cleanly, also from a named pool that is cleared.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "kit/vulkan_fixture.h"

namespace {

constexpr VkDeviceSize k_size = 64 * 1024;

class VkMemoryControllerLavapipe : public skv_test::vulkan_test
{
protected:
	void SetUp() override
	{
		vulkan_test::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		const gfx_capability_report report = start();
		device = GFX_vk_get_device();
		ASSERT_NE(device, nullptr) << report.get_message();
		controller = device->get_vk_memory_controller();
		ASSERT_NE(controller, nullptr);
		queue = device->get_generic_queue()->get_queue();
		VkCommandPoolCreateInfo info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
		info.queueFamilyIndex = device->get_generic_queue()->get_queue_family_index();
		ASSERT_EQ(vkCreateCommandPool(device->get_device(), &info, g_vk_allocation_callbacks, &pool), VK_SUCCESS);
	}

	void TearDown() override
	{
		if (pool)
			vkDestroyCommandPool(device->get_device(), pool, g_vk_allocation_callbacks);
		vulkan_test::TearDown();
	}

	VkBuffer make_buffer()
	{
		VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
		info.size = k_size;
		info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
		VkBuffer buffer = VK_NULL_HANDLE;
		EXPECT_EQ(vkCreateBuffer(device->get_device(), &info, g_vk_allocation_callbacks, &buffer), VK_SUCCESS);
		return buffer;
	}

	gfx_vk_memory_request request_for(VkBuffer buffer, uint32_t usage, gfx_memory_pool memory_pool)
	{
		gfx_vk_memory_request r;
		r.fill_requirements(device->get_device(), buffer);
		r.for_buffer = true;
		r.usage = usage;
		r.pool = memory_pool;
		return r;
	}

	// Copies src to dst and then dst to back on the GPU, and waits.
	void copy_through(VkBuffer src, VkBuffer dst, VkBuffer back)
	{
		VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
		alloc.commandPool = pool;
		alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
		alloc.commandBufferCount = 1;
		VkCommandBuffer cb = VK_NULL_HANDLE;
		ASSERT_EQ(vkAllocateCommandBuffers(device->get_device(), &alloc, &cb), VK_SUCCESS);
		VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
		begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
		vkBeginCommandBuffer(cb, &begin);
		const VkBufferCopy region{0, 0, k_size};
		vkCmdCopyBuffer(cb, src, dst, 1, &region);
		VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
		barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
		barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
		vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 1, &barrier, 0,
			nullptr, 0, nullptr);
		vkCmdCopyBuffer(cb, dst, back, 1, &region);
		barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
		vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &barrier, 0,
			nullptr, 0, nullptr);
		vkEndCommandBuffer(cb);
		VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
		submit.commandBufferCount = 1;
		submit.pCommandBuffers = &cb;
		ASSERT_EQ(vkQueueSubmit(queue, 1, &submit, VK_NULL_HANDLE), VK_SUCCESS);
		ASSERT_EQ(vkQueueWaitIdle(queue), VK_SUCCESS);
		vkFreeCommandBuffers(device->get_device(), pool, 1, &cb);
	}

	gfx_vk_logical_device* device = nullptr;
	gfx_vk_memory_controller* controller = nullptr;
	VkQueue queue = VK_NULL_HANDLE;
	VkCommandPool pool = VK_NULL_HANDLE;
};

} // namespace

TEST_F(VkMemoryControllerLavapipe, HeapsOfTheSoftwareDriver)
{
	// One heap, device-local and host-visible: no budget to enforce, resizable BAR on.
	ASSERT_EQ(controller->get_heap_count(), 1u);
	EXPECT_EQ(controller->get_heap(0).kind, gfx_vk_memory_controller::heap_device_host_visible);
	EXPECT_TRUE(controller->uses_resizable_bar());
	device->parse_device_capabilities();
	EXPECT_TRUE(device->m_resizable_bar);
	EXPECT_GT(controller->get_memory_budget(), 0u);
}

TEST_F(VkMemoryControllerLavapipe, SynchronousAndAsynchronousMemoryKeepTheirBytes)
{
	VkBuffer upload = make_buffer();
	VkBuffer on_gpu = make_buffer();
	VkBuffer readback = make_buffer();

	gfx_vk_allocation* upload_memory = controller->allocate_memory(request_for(upload, 5, gfx_memory_pool_main), false);
	ASSERT_NE(upload_memory, nullptr);
	ASSERT_EQ(upload_memory->bind_buffer(upload), VK_SUCCESS);

	// Served on the calling thread: there is no thread pool here.
	gfx_vk_allocation* gpu_memory = nullptr;
	gfx_vk_memory_request gpu_request = request_for(on_gpu, 1, 5);
	gpu_request.callback = [&](gfx_vk_allocation* a) { gpu_memory = a; };
	controller->allocate_memory(std::move(gpu_request));
	ASSERT_NE(gpu_memory, nullptr);
	ASSERT_EQ(gpu_memory->bind_buffer(on_gpu), VK_SUCCESS);

	gfx_vk_allocation* readback_memory = nullptr;
	gfx_vk_memory_request readback_request = request_for(readback, 4, 1);
	readback_request.callback = [&](gfx_vk_allocation* a) { readback_memory = a; };
	controller->allocate_memory(std::move(readback_request));
	ASSERT_NE(readback_memory, nullptr);
	ASSERT_EQ(readback_memory->bind_buffer(readback), VK_SUCCESS);

	auto* bytes = static_cast<unsigned char*>(upload_memory->get_mapped_data());
	ASSERT_NE(bytes, nullptr);
	for (VkDeviceSize i = 0; i < k_size; ++i)
		bytes[i] = static_cast<unsigned char>(i * 7 + 3);
	copy_through(upload, on_gpu, readback);
	void* mapped = readback_memory->get_mapped_data();
	ASSERT_NE(mapped, nullptr);
	EXPECT_EQ(std::memcmp(mapped, bytes, k_size), 0);

	for (VkBuffer b : {upload, on_gpu, readback})
		vkDestroyBuffer(device->get_device(), b, g_vk_allocation_callbacks);
	// Earlier tests of the process leave the count anywhere: a free that crossed the threshold
	// would start a defragmentation, which starts the count again.
	controller->pause_defragmentation();
	const uint32_t deletions = controller->get_deletions();
	controller->free_memory_now(upload_memory);
	controller->free_memory_now(readback_memory);
	// The window pool goes as a whole; the owner's later free only forgets the allocation.
	controller->destroy_memory_pool(5);
	EXPECT_EQ(controller->find_pool_collection(5), nullptr);
	controller->free_memory_now(gpu_memory);
	EXPECT_EQ(controller->get_deletions(), deletions + 2);
	controller->unpause_defragmentation();
	controller->clear_memory_pool(1);
	EXPECT_TRUE(controller->find_pool_collection(1)->allocations.empty());
}
