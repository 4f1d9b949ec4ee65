// The GPU memory allocator on Mesa's software driver under the validation layers: resources
// bound where the allocator says, bytes through mapped memory and GPU copies, and
// defragmentation moves carried out the way the memory controller does them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk.h"
#include "core/gfx/Vulkan/gfx_vk_allocator.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_physical_device.h"
#include "kit/vulkan_fixture.h"
#include "kit/sizes.h"

namespace {

using skv_test::KiB;

// Every memory object the allocator holds, through its device-memory callbacks.
struct memory_census
{
	// on_allocate adds a handle and on_free takes it out, so the set holds exactly the memory
	// objects not yet given back to the driver. TearDown expects it to be empty once the allocator
	// is gone.
	std::set<VkDeviceMemory> live;
	int allocations = 0;
	// Static, because the allocator takes plain function pointers; the census itself comes back
	// through the user pointer that SetUp registers.
	static void on_allocate(VmaAllocator, uint32_t, VkDeviceMemory memory, VkDeviceSize, void* user)
	{
		auto* self = static_cast<memory_census*>(user);
		self->live.insert(memory);
		++self->allocations;
	}
	static void on_free(VmaAllocator, uint32_t, VkDeviceMemory memory, VkDeviceSize, void* user)
	{
		static_cast<memory_census*>(user)->live.erase(memory);
	}
};

// Each test gets its own device, queue, command pool and allocator. Handles start out null, so
// TearDown can tell how far SetUp came.
class AllocatorLavapipe : public skv_test::vulkan_test
{
protected:
	void SetUp() override
	{
		vulkan_test::SetUp();
		// The base class may skip or fail the test; returning here leaves m_device null, and
		// TearDown then runs only the base part.
		if (IsSkipped() || HasFatalFailure())
			return;
		start();
		ASSERT_NE(g_vk_instance, nullptr);
		gfx_vk_physical_device* physical = g_vk_instance->get_preferred_device();
		ASSERT_NE(physical, nullptr);
		m_physical = physical->get_device();

		const float priority = 1.0f;
		VkDeviceQueueCreateInfo queue{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
		// The command pool and vkGetDeviceQueue below use the same family index 0. All three must
		// agree, since command buffers can only be submitted to a queue of their pool's family.
		queue.queueFamilyIndex = 0;
		queue.queueCount = 1;
		queue.pQueuePriorities = &priority;
		VkDeviceCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
		info.queueCreateInfoCount = 1;
		info.pQueueCreateInfos = &queue;
		ASSERT_EQ(vkCreateDevice(m_physical, &info, nullptr, &m_device), VK_SUCCESS);
		vkGetDeviceQueue(m_device, 0, 0, &m_queue);
		VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
		pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
		pool.queueFamilyIndex = 0;
		ASSERT_EQ(vkCreateCommandPool(m_device, &pool, nullptr, &m_pool), VK_SUCCESS);

		// The user pointer is the fixture's own member, so it stays valid until TearDown has
		// destroyed the allocator, which still reports its last frees through it.
		VmaDeviceMemoryCallbacks callbacks{memory_census::on_allocate, memory_census::on_free, &census};
		VmaAllocatorCreateInfo ci{};
		ci.physicalDevice = m_physical;
		ci.device = m_device;
		ci.instance = g_vk_instance->get_instance();
		ci.vulkanApiVersion = VK_API_VERSION_1_3;
		ci.pDeviceMemoryCallbacks = &callbacks;
		VmaVulkanFunctions functions{};
		// Takes the entry points volk has loaded. The instance and device in ci have to be set
		// before this call, and the filled table has to be in place before the allocator is
		// created.
		ASSERT_EQ(vmaImportVulkanFunctionsFromVolk(&ci, &functions), VK_SUCCESS);
		ci.pVulkanFunctions = &functions;
		ASSERT_EQ(vmaCreateAllocator(&ci, &allocator), VK_SUCCESS);
	}

	void TearDown() override
	{
		if (m_device) {
			// Nothing may be destroyed while the queue still uses it.
			vkDeviceWaitIdle(m_device);
			for (auto& [buffer, allocation] : m_buffers) {
				vkDestroyBuffer(m_device, buffer, nullptr);
				vmaFreeMemory(allocator, allocation);
			}
			// Runs after all buffers have returned their allocations and before the device goes,
			// because freeing the remaining blocks still needs the device. Only after this call
			// can the census be expected to be empty.
			vmaDestroyAllocator(allocator);
			EXPECT_TRUE(census.live.empty());
			vkDestroyCommandPool(m_device, m_pool, nullptr);
			vkDestroyDevice(m_device, nullptr);
		}
		vulkan_test::TearDown();
	}

	// Creates, allocates and binds in separate steps, so that vmaAllocateMemory and
	// vmaBindBufferMemory are what is tested. The caller owns both results and must destroy the
	// buffer and free the allocation. The checks are EXPECT because ASSERT cannot be used in a
	// function that returns a value.
	VkBuffer make_buffer(VkDeviceSize size, VmaMemoryUsage usage, VmaAllocationCreateFlags flags,
		VmaAllocation* allocation)
	{
		VkBufferCreateInfo bi{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
		bi.size = size;
		bi.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
		VkBuffer buffer = VK_NULL_HANDLE;
		EXPECT_EQ(vkCreateBuffer(m_device, &bi, nullptr, &buffer), VK_SUCCESS);
		VkMemoryRequirements req;
		vkGetBufferMemoryRequirements(m_device, buffer, &req);
		VmaAllocationCreateInfo ci{};
		ci.usage = usage;
		ci.flags = flags;
		EXPECT_EQ(vmaAllocateMemory(allocator, &req, &ci, allocation, nullptr), VK_SUCCESS);
		EXPECT_EQ(vmaBindBufferMemory(allocator, *allocation, buffer), VK_SUCCESS);
		return buffer;
	}

	// A buffer the fixture destroys.
	VkBuffer owned_buffer(VkDeviceSize size, VmaMemoryUsage usage, VmaAllocationCreateFlags flags,
		VmaAllocation* allocation = nullptr)
	{
		VmaAllocation a = VK_NULL_HANDLE;
		VkBuffer b = make_buffer(size, usage, flags, &a);
		// Registering the pair hands it to TearDown; a test must not destroy such a buffer itself.
		m_buffers[b] = a;
		if (allocation)
			*allocation = a;
		return b;
	}

	// Records through the callback, submits and waits for the queue to go idle. Callers rely on
	// that wait: when it returns they may read results or destroy whatever the commands used. A
	// failed ASSERT leaves only this function, not the calling test.
	template <class F> void submit(F&& record)
	{
		VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
		ai.commandPool = m_pool;
		ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
		ai.commandBufferCount = 1;
		VkCommandBuffer cb = VK_NULL_HANDLE;
		ASSERT_EQ(vkAllocateCommandBuffers(m_device, &ai, &cb), VK_SUCCESS);
		VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
		begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
		vkBeginCommandBuffer(cb, &begin);
		record(cb);
		vkEndCommandBuffer(cb);
		VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
		si.commandBufferCount = 1;
		si.pCommandBuffers = &cb;
		ASSERT_EQ(vkQueueSubmit(m_queue, 1, &si, VK_NULL_HANDLE), VK_SUCCESS);
		ASSERT_EQ(vkQueueWaitIdle(m_queue), VK_SUCCESS);
		vkFreeCommandBuffers(m_device, m_pool, 1, &cb);
	}

	// Everything written before becomes readable by transfers, and transfers by the host.
	static void transfer_barrier(VkCommandBuffer cb)
	{
		// A global memory barrier covers all buffers at once, so callers need not name the ones
		// they touched.
		VkMemoryBarrier mb{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
		mb.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_HOST_WRITE_BIT;
		mb.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_HOST_READ_BIT;
		vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_HOST_BIT,
			VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &mb, 0, nullptr, 0, nullptr);
	}

	// Copies the buffer into a temporary mapped one and returns its bytes. The source needs
	// transfer-source usage and at least size bytes. The first barrier makes earlier writes
	// visible to the copy, the second makes the copy visible to the host.
	std::vector<uint8_t> read_back(VkBuffer buffer, VkDeviceSize size)
	{
		VmaAllocation a = VK_NULL_HANDLE;
		VkBuffer readback = make_buffer(size, VMA_MEMORY_USAGE_GPU_TO_CPU, VMA_ALLOCATION_CREATE_MAPPED_BIT, &a);
		submit([&](VkCommandBuffer cb) {
			transfer_barrier(cb);
			VkBufferCopy region{0, 0, size};
			vkCmdCopyBuffer(cb, buffer, readback, 1, &region);
			transfer_barrier(cb);
		});
		VmaAllocationInfo info;
		vmaGetAllocationInfo(allocator, a, &info);
		// On memory that is not host coherent the CPU could otherwise read stale cache contents.
		vmaInvalidateAllocation(allocator, a, 0, VK_WHOLE_SIZE);
		// The bytes are copied out before the allocation is freed, because the mapped pointer ends
		// with it.
		std::vector<uint8_t> bytes(static_cast<uint8_t*>(info.pMappedData), static_cast<uint8_t*>(info.pMappedData) + size);
		vkDestroyBuffer(m_device, readback, nullptr);
		vmaFreeMemory(allocator, a);
		return bytes;
	}

	VmaAllocator allocator = VK_NULL_HANDLE;
	memory_census census;
	VkPhysicalDevice m_physical = VK_NULL_HANDLE;
	VkDevice m_device = VK_NULL_HANDLE;
	VkQueue m_queue = VK_NULL_HANDLE;
	VkCommandPool m_pool = VK_NULL_HANDLE;
	// Holds only what owned_buffer made; buffers straight from make_buffer belong to the test that
	// asked for them.
	std::map<VkBuffer, VmaAllocation> m_buffers;
};

// Whatever the usage asks for, the chosen type must be device-local, host-visible, coherent and
// cached at once. The comparison is masked with those four flags, so further flags on the type do
// not matter.
TEST_F(AllocatorLavapipe, TheDriversLayoutIsOneHeapOfEverything)
{
	const VkPhysicalDeviceMemoryProperties* props = nullptr;
	vmaGetMemoryProperties(allocator, &props);
	ASSERT_GE(props->memoryTypeCount, 1u);
	const VkMemoryPropertyFlags all = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
		VK_MEMORY_PROPERTY_HOST_COHERENT_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
	for (VmaMemoryUsage usage : {VMA_MEMORY_USAGE_GPU_ONLY, VMA_MEMORY_USAGE_CPU_ONLY, VMA_MEMORY_USAGE_CPU_TO_GPU,
			 VMA_MEMORY_USAGE_GPU_TO_CPU, VMA_MEMORY_USAGE_CPU_COPY}) {
		VmaAllocationCreateInfo ci{};
		ci.usage = usage;
		uint32_t type = UINT32_MAX;
		// A mask of all ones allows every memory type, which leaves the choice to the usage alone.
		ASSERT_EQ(vmaFindMemoryTypeIndex(allocator, ~0u, &ci, &type), VK_SUCCESS) << usage;
		EXPECT_EQ(props->memoryTypes[type].propertyFlags & all, all) << usage;
	}
	VmaBudget budgets[VK_MAX_MEMORY_HEAPS];
	vmaGetHeapBudgets(allocator, budgets);
	// Without the budget extension flag the budget is 80 percent of the heap. Multiplying before
	// dividing keeps the integer result exact to the byte, rounded down.
	EXPECT_EQ(budgets[0].budget, props->memoryHeaps[0].size * 8 / 10);
}

TEST_F(AllocatorLavapipe, ResourcesBoundAtMemoryPlusOffsetCarryBytesThroughTheGpu)
{
	constexpr uint32_t side = 64;
	// 64 * 64 pixels of 4 bytes make 16384 bytes.
	constexpr VkDeviceSize bytes = side * side * 4;

	// Something in front, so that the resources sit at non-zero offsets of a shared block.
	owned_buffer(1000, VMA_MEMORY_USAGE_GPU_ONLY, 0);
	VmaAllocation upload_allocation = VK_NULL_HANDLE;
	VkBuffer upload = owned_buffer(bytes, VMA_MEMORY_USAGE_CPU_TO_GPU, VMA_ALLOCATION_CREATE_MAPPED_BIT, &upload_allocation);

	VkImageCreateInfo ii{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
	ii.imageType = VK_IMAGE_TYPE_2D;
	ii.format = VK_FORMAT_R8G8B8A8_UNORM;
	ii.extent = {side, side, 1};
	ii.mipLevels = 1;
	ii.arrayLayers = 1;
	ii.samples = VK_SAMPLE_COUNT_1_BIT;
	ii.tiling = VK_IMAGE_TILING_OPTIMAL;
	ii.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
	ii.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
	VkImage image = VK_NULL_HANDLE;
	ASSERT_EQ(vkCreateImage(m_device, &ii, nullptr, &image), VK_SUCCESS);
	VkMemoryRequirements req;
	vkGetImageMemoryRequirements(m_device, image, &req);
	VmaAllocationCreateInfo ci{};
	ci.usage = VMA_MEMORY_USAGE_GPU_ONLY;
	ci.flags = VMA_ALLOCATION_CREATE_WITHIN_BUDGET_BIT;
	VmaAllocation image_allocation = VK_NULL_HANDLE;
	VmaAllocationInfo image_info{};
	ASSERT_EQ(vmaAllocateMemory(allocator, &req, &ci, &image_allocation, &image_info), VK_SUCCESS);
	ASSERT_EQ(vmaBindImageMemory(allocator, image_allocation, image), VK_SUCCESS);

	VmaAllocationInfo upload_info;
	vmaGetAllocationInfo(allocator, upload_allocation, &upload_info);
	// At offset 0 a bind that ignored the offset would still pass, so the test first makes sure
	// that both resources lie further in.
	EXPECT_NE(upload_info.offset, 0u);
	EXPECT_NE(image_info.offset, 0u);
	EXPECT_EQ(image_info.offset % req.alignment, 0u);
	EXPECT_EQ(upload_info.deviceMemory, image_info.deviceMemory);
	// One memory object for the front buffer, the upload buffer and the image shows that they
	// really share a block.
	EXPECT_EQ(census.live.size(), 1u);
	ASSERT_NE(upload_info.pMappedData, nullptr);

	std::vector<uint8_t> pattern(bytes);
	// The values run 7, 38, 69 and so on and wrap at 256: index 9 gives 286, stored as 30.
	// Neighbouring bytes always differ, so a shifted copy shows.
	for (size_t i = 0; i < pattern.size(); ++i)
		pattern[i] = uint8_t(i * 31 + 7);
	std::memcpy(upload_info.pMappedData, pattern.data(), bytes);
	// Must come before the submission, so that the CPU writes are visible to the GPU even where
	// memory is not coherent.
	ASSERT_EQ(vmaFlushAllocation(allocator, upload_allocation, 0, VK_WHOLE_SIZE), VK_SUCCESS);

	VkBuffer result = owned_buffer(bytes, VMA_MEMORY_USAGE_GPU_ONLY, 0);
	submit([&](VkCommandBuffer cb) {
		VkImageMemoryBarrier ib{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
		ib.srcQueueFamilyIndex = ib.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
		ib.image = image;
		ib.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
		// An undefined old layout lets the driver discard the contents, which is fine because the
		// copy below writes the whole image.
		ib.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
		ib.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
		ib.srcAccessMask = VK_ACCESS_HOST_WRITE_BIT;
		ib.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
		vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr,
			1, &ib);
		// A zero row length and image height mean tightly packed rows, here 64 * 4 = 256 bytes
		// each. The same region serves both the copy into the image and the copy out of it.
		VkBufferImageCopy region{};
		region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
		region.imageExtent = {side, side, 1};
		vkCmdCopyBufferToImage(cb, upload, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
		ib.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
		ib.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
		ib.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
		ib.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
		vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
			nullptr, 1, &ib);
		vkCmdCopyImageToBuffer(cb, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, result, 1, &region);
	});
	EXPECT_EQ(read_back(result, bytes), pattern);

	// The image is not in m_buffers, so the test releases it here; submit has already waited for
	// the GPU.
	vkDestroyImage(m_device, image, nullptr);
	vmaFreeMemory(allocator, image_allocation);
}

TEST_F(AllocatorLavapipe, ForcedDefragmentationMovesKeepTheBytesAndLeaveNoMemoryBehind)
{
	// Live buffers with known contents, among freed neighbours.
	struct resource
	{
		VkBuffer buffer;
		// This handle stays the same across a move; only the buffer is replaced. That makes it the
		// key for matching moves to resources.
		VmaAllocation allocation;
		VkDeviceSize size;
		uint32_t value;
	};
	std::vector<resource> live;
	std::vector<VmaAllocation> gone;
	for (uint32_t i = 0; i < 40; ++i) {
		// Sizes cycle through 4, 13, 22 and so on up to 58 KiB, then start again at i = 7, so the
		// holes differ in size.
		const VkDeviceSize size = (4 + i % 7 * 9) * KiB;
		VmaAllocation a = VK_NULL_HANDLE;
		VkBuffer b = make_buffer(size, VMA_MEMORY_USAGE_GPU_ONLY, 0, &a);
		// Picks i = 1, 4, ... 37: 13 buffers go and 27 stay. Their memory is freed in one batch
		// after the loop, so later allocations of the loop cannot fill the holes.
		if (i % 3 == 1) {
			vkDestroyBuffer(m_device, b, nullptr);
			gone.push_back(a);
		} else {
			// Each buffer gets its own fill value, so that bytes copied from the wrong buffer are
			// noticed.
			live.push_back({b, a, size, 0x01020304u * (i + 1)});
		}
	}
	vmaFreeMemoryPages(allocator, gone.size(), gone.data());
	submit([&](VkCommandBuffer cb) {
		for (const resource& r : live)
			vkCmdFillBuffer(cb, r.buffer, 0, VK_WHOLE_SIZE, r.value);
	});
	std::set<VkDeviceMemory> before = census.live;
	ASSERT_FALSE(before.empty());

	// Makes every allocation move, even where compaction would gain nothing; the counts after the
	// loop depend on it.
	vmaSetForcedDefragmentationMoves(allocator, VK_TRUE);
	VmaDefragmentationInfo di{};
	di.flags = VMA_DEFRAGMENTATION_FLAG_ALGORITHM_FULL_BIT;
	di.maxAllocationsPerPass = 32;
	VmaDefragmentationContext ctx = VK_NULL_HANDLE;
	ASSERT_EQ(vmaBeginDefragmentation(allocator, &di, &ctx), VK_SUCCESS);
	int passes = 0;
	// VK_SUCCESS from the begin call means that no moves are left, so passes counts only the
	// passes that carried moves.
	for (;; ++passes) {
		VmaDefragmentationPassMoveInfo pass{};
		if (vmaBeginDefragmentationPass(allocator, ctx, &pass) == VK_SUCCESS)
			break;
		ASSERT_LE(pass.moveCount, 32u);
		// As the defragmenter does: a new buffer bound to the destination, a GPU copy, then the
		// old buffer goes and the resource takes the new one.
		std::vector<std::pair<resource*, VkBuffer>> moved;
		for (uint32_t m = 0; m < pass.moveCount; ++m) {
			VmaDefragmentationMove& move = pass.pMoves[m];
			// A move names only allocations, so the owning resource has to be looked up by its
			// source.
			auto it = std::find_if(live.begin(), live.end(), [&](auto& r) { return r.allocation == move.srcAllocation; });
			ASSERT_NE(it, live.end());
			move.operation = VMA_DEFRAGMENTATION_MOVE_OPERATION_COPY;
			VkBufferCreateInfo bi{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
			bi.size = it->size;
			bi.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
			VkBuffer fresh = VK_NULL_HANDLE;
			ASSERT_EQ(vkCreateBuffer(m_device, &bi, nullptr, &fresh), VK_SUCCESS);
			VkMemoryRequirements req;
			vkGetBufferMemoryRequirements(m_device, fresh, &req);
			// The temporary allocation stands for the new place until the pass ends, so the new
			// buffer is bound through it.
			ASSERT_EQ(vmaBindBufferMemory(allocator, move.dstTmpAllocation, fresh), VK_SUCCESS);
			// The pointer into live stays valid because the vector does not change size during the
			// loop.
			moved.push_back({&*it, fresh});
		}
		submit([&](VkCommandBuffer cb) {
			for (auto& [r, fresh] : moved) {
				VkBufferCopy region{0, 0, r->size};
				vkCmdCopyBuffer(cb, r->buffer, fresh, 1, &region);
			}
		});
		// submit has waited, so the old buffers are idle. They go before the pass ends, because
		// ending it gives up the memory they are bound to.
		for (auto& [r, fresh] : moved) {
			vkDestroyBuffer(m_device, r->buffer, nullptr);
			r->buffer = fresh;
		}
		vmaEndDefragmentationPass(allocator, ctx, &pass);
	}
	VmaDefragmentationStats stats{};
	vmaEndDefragmentation(allocator, ctx, &stats);
	EXPECT_EQ(stats.allocationsMoved, live.size());
	// Rounded up: 27 live buffers give (27 + 31) / 32 = 1 pass.
	EXPECT_EQ(passes, int((live.size() + 31) / 32));

	// Every old memory object went back to the driver; what is left is what the buffers use.
	std::set<VkDeviceMemory> used;
	for (const resource& r : live) {
		VmaAllocationInfo info;
		vmaGetAllocationInfo(allocator, r.allocation, &info);
		used.insert(info.deviceMemory);
		EXPECT_EQ(before.count(info.deviceMemory), 0u);
	}
	// Equality also rules out an empty block kept in reserve. This has to be checked before
	// read_back, which allocates memory of its own.
	EXPECT_EQ(census.live, used);

	for (const resource& r : live) {
		const std::vector<uint8_t> bytes = read_back(r.buffer, r.size);
		std::vector<uint8_t> expected(r.size);
		// Sizes are whole KiB, so steps of 4 bytes fill the vector exactly.
		for (size_t i = 0; i < r.size; i += 4)
			std::memcpy(&expected[i], &r.value, 4);
		EXPECT_EQ(bytes, expected) << "buffer of " << r.size << " bytes";
	}
	for (const resource& r : live) {
		vkDestroyBuffer(m_device, r.buffer, nullptr);
		vmaFreeMemory(allocator, r.allocation);
	}
}

} // namespace
