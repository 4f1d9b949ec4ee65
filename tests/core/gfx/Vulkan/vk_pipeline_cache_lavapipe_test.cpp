// Pipeline caches on Mesa's software driver under validation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk_draw_state.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_pipeline_cache.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "kit/gfx_fake.h"
#include "kit/temp_dir.h"
#include "shaders/vk_fill_digest.h"
#include "vk_raw_objects.h"
#include "vk_device_test.h"

namespace {

// What the driver saw when a pipeline cache was made: was the file still on disk, and how much
// initial data came with the call. `refuse_data` makes the driver turn down any initial data.
struct cache_create_record
{
	std::string path;
	bool refuse_data = false;
	// One entry per driver call in order: whether the file existed at that moment, then the size
	// of the initial data.
	std::vector<std::pair<bool, size_t>> calls;
};
// Global because the driver entry point has a fixed signature with no room for a test's own
// pointer.
cache_create_record g_cache_creates;
// The real entry point, kept while record_create_cache stands in its place; it must be set before
// the swap, since the recorder calls through it.
PFN_vkCreatePipelineCache s_real_create_cache;

VKAPI_ATTR VkResult VKAPI_CALL record_create_cache(VkDevice d, const VkPipelineCacheCreateInfo* info,
	const VkAllocationCallbacks* a, VkPipelineCache* cache)
{
	// Recorded before the refusal below, so refused calls are counted too.
	g_cache_creates.calls.emplace_back(access(g_cache_creates.path.c_str(), F_OK) == 0, info->initialDataSize);
	// A call without initial data still goes through, which lets the caller fall back to an empty
	// cache.
	if (g_cache_creates.refuse_data && info->initialDataSize)
		return VK_ERROR_INITIALIZATION_FAILED;
	return s_real_create_cache(d, info, a, cache);
}

// Gives each test a cache identity tied to the running device and a directory of its own. The
// tests write a cache file under that identity and read it back with the same one.
class VkPipelineCaches : public skv_test::vk_device_test
{
protected:
	void SetUp() override
	{
		vk_device_test::SetUp();
		// The base may leave no device, and then there are no properties to read.
		if (!device)
			return;
		id.module_name = "vk_coloured";
		// Made-up digests; what matters is that writing and loading use the same ones.
		id.archive_digest.fill(3);
		id.mapping_digest.fill(4);
		vkGetPhysicalDeviceProperties(device->get_vk_physical_device()->get_device(), &id.props);
	}

	// Writes an empty driver cache's file at path; returns its bytes.
	std::string write_empty_cache(const std::string& path)
	{
		VkPipelineCache cache = GFX_vk_create_pipeline_cache(device->get_device(), {});
		// EXPECT and not ASSERT, because ASSERT returns without a value and this method returns a
		// string.
		EXPECT_EQ(GFX_vk_write_pipeline_cache_file(device->get_device(), cache, path, id), VK_SUCCESS);
		vkDestroyPipelineCache(device->get_device(), cache, nullptr);
		// Reads a fixed name, so path must be that same file in dir.
		return dir.read("vk_coloured.pipeline");
	}

	gfx_vk_pipeline_cache_identity id;
	skv_test::temp_dir dir;
};

TEST_F(VkPipelineCaches, ShutdownWriteReloadsAsValid)
{
	const std::string path = dir / "vk_coloured.pipeline";
	const std::string written = write_empty_cache(path);
	// The file is 92 bytes longer than the driver data it carries. Checking this first keeps the
	// subtraction below from wrapping around; a file of 124 bytes, for example, must load as 32.
	ASSERT_GT(written.size(), 92u);

	const std::vector<uint8_t> data = GFX_vk_load_pipeline_cache_file(path, id);
	ASSERT_EQ(data.size(), written.size() - 92);
	// Loading leaves the file as it was.
	EXPECT_EQ(dir.read("vk_coloured.pipeline"), written);

	// The driver's own data seeds a new cache.
	VkPipelineCache cache = GFX_vk_create_pipeline_cache(device->get_device(), data);
	EXPECT_NE(cache, VK_NULL_HANDLE);
	vkDestroyPipelineCache(device->get_device(), cache, nullptr);
}

TEST_F(VkPipelineCaches, StartupFileIsOffDiskWhileTheDriverReadsIt)
{
	const std::string path = dir / "vk_coloured.pipeline";
	const std::string written = write_empty_cache(path);
	ASSERT_GT(written.size(), 92u);

	// A driver that dies on the data must not find the file again at the next start; a driver
	// that refuses the data still gets the file back unchanged.
	for (const bool refuse : {false, true})
	{
		SCOPED_TRACE(refuse ? "driver refuses the data" : "driver takes the data");
		// Starts each round with no recorded calls, so the counts below belong to that round
		// alone.
		g_cache_creates = {path, refuse, {}};
		s_real_create_cache = vkCreatePipelineCache;
		vkCreatePipelineCache = record_create_cache;
		VkPipelineCache cache = GFX_vk_open_pipeline_cache(device->get_device(), path, id);
		// Put back before any check, so that a failing ASSERT cannot leave the recorder installed
		// for later tests.
		vkCreatePipelineCache = s_real_create_cache;

		EXPECT_NE(cache, VK_NULL_HANDLE);
		vkDestroyPipelineCache(device->get_device(), cache, nullptr);
		ASSERT_FALSE(g_cache_creates.calls.empty());
		// On the first call the file is already gone, yet its whole payload reaches the driver.
		EXPECT_EQ(g_cache_creates.calls[0], std::make_pair(false, written.size() - 92));
		// A refusal costs a second call. As the recorder turns down any data, the valid cache
		// checked above can only come from a call without it.
		EXPECT_EQ(g_cache_creates.calls.size(), refuse ? 2u : 1u);
		// Also what the second round relies on: it opens the file the first one put back.
		EXPECT_EQ(dir.read("vk_coloured.pipeline"), written);
	}
}

// Takes a kernel all the way through: pipeline, descriptor set, dispatch and readback, then checks
// that the cache it was built with can be saved and loaded.
TEST_F(VkPipelineCaches, ComputeKernelFromTheArchiveFillsABuffer)
{
	gfx_shader_module_desc desc;
	desc.name = "vk_fill";
	desc.expected_mapping_digest = k_vk_fill_mapping_digest;
	desc.stages = {4};
	skv_test::fake_shader_module fill(device, desc);
	skv_test::vk_raw_objects raw(device);
	const VkShaderModule shader = raw.make_shader(fill, 0);
	ASSERT_NE(shader, VK_NULL_HANDLE);

	VkDevice vk = device->get_device();

	// Binding 0 holds a single storage buffer; the descriptor write further down leaves dstBinding
	// at zero to match.
	VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT};
	VkDescriptorSetLayoutCreateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
	set_info.bindingCount = 1;
	set_info.pBindings = &binding;
	VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
	ASSERT_EQ(vkCreateDescriptorSetLayout(vk, &set_info, nullptr, &set_layout), VK_SUCCESS);
	VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
	layout_info.setLayoutCount = 1;
	layout_info.pSetLayouts = &set_layout;
	VkPipelineLayout layout = VK_NULL_HANDLE;
	ASSERT_EQ(vkCreatePipelineLayout(vk, &layout_info, nullptr, &layout), VK_SUCCESS);

	// Starts empty and is passed to the pipeline creation below, which puts the compiled kernel
	// into it.
	VkPipelineCache cache = GFX_vk_create_pipeline_cache(vk, {});
	VkComputePipelineCreateInfo pipeline_info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
	pipeline_info.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
	pipeline_info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
	pipeline_info.stage.module = shader;
	pipeline_info.stage.pName = "main";
	pipeline_info.layout = layout;
	VkPipeline pipeline = VK_NULL_HANDLE;
	ASSERT_EQ(vkCreateComputePipelines(vk, cache, 1, &pipeline_info, nullptr, &pipeline), VK_SUCCESS);

	constexpr uint32_t k_threads = 256;
	void* mapped = nullptr;
	VkBuffer buffer = raw.make_buffer(k_threads * 4, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, &mapped);
	// Sets every word to 0xFFFFFFFF, a value outside the expected 0 to 255, so an element the
	// kernel skipped cannot pass for a result.
	std::memset(mapped, 0xFF, k_threads * 4);

	VkDescriptorPoolSize pool_size{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1};
	VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
	// Room for exactly the one set and one buffer used here.
	pool_info.maxSets = 1;
	pool_info.poolSizeCount = 1;
	pool_info.pPoolSizes = &pool_size;
	VkDescriptorPool pool = VK_NULL_HANDLE;
	ASSERT_EQ(vkCreateDescriptorPool(vk, &pool_info, nullptr, &pool), VK_SUCCESS);
	VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
	alloc.descriptorPool = pool;
	alloc.descriptorSetCount = 1;
	alloc.pSetLayouts = &set_layout;
	VkDescriptorSet set = VK_NULL_HANDLE;
	ASSERT_EQ(vkAllocateDescriptorSets(vk, &alloc, &set), VK_SUCCESS);
	VkDescriptorBufferInfo buffer_info{buffer, 0, VK_WHOLE_SIZE};
	VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
	write.dstSet = set;
	write.descriptorCount = 1;
	write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
	write.pBufferInfo = &buffer_info;
	// The set has to be written before it is bound, as changing it afterwards would invalidate the
	// recorded commands.
	vkUpdateDescriptorSets(vk, 1, &write, 0, nullptr);

	VkCommandBuffer cb = raw.begin_commands(queue);
	ASSERT_NE(cb, VK_NULL_HANDLE);
	vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
	vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, layout, 0, 1, &set, 0, nullptr);
	// 256 threads in groups of 64 make 4 groups.
	vkCmdDispatch(cb, GFX_vk_group_count(k_threads, 64), 1, 1);
	VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
	// Waiting for the submission does not by itself make shader writes visible to the CPU; this
	// barrier does, for the reads through mapped below.
	barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
	barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
	vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &barrier, 0,
		nullptr, 0, nullptr);
	ASSERT_EQ(raw.submit_and_wait(queue, cb), VK_SUCCESS);

	const auto* values = static_cast<const uint32_t*>(mapped);
	// Each thread stores its own index, so element 5 must hold 5.
	for (uint32_t i = 0; i < k_threads; ++i)
		ASSERT_EQ(values[i], i) << i;

	// The cache now holds the kernel and survives a round trip through its file.
	const std::string path = dir / "vk_fill.pipeline";
	ASSERT_EQ(GFX_vk_write_pipeline_cache_file(vk, cache, path, id), VK_SUCCESS);
	EXPECT_FALSE(GFX_vk_load_pipeline_cache_file(path, id).empty());

	// The GPU has finished by now, so the objects can go; destroying the pool frees its descriptor
	// set as well.
	vkDestroyDescriptorPool(vk, pool, nullptr);
	vkDestroyPipeline(vk, pipeline, nullptr);
	vkDestroyPipelineCache(vk, cache, nullptr);
	vkDestroyPipelineLayout(vk, layout, nullptr);
	vkDestroyDescriptorSetLayout(vk, set_layout, nullptr);
}

} // namespace
