// Pipeline caches on Mesa's software driver under validation.
#include <gtest/gtest.h>

#include <cstring>

#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_pipeline_cache.h"
#include "kit/temp_dir.h"
#include "kit/vulkan_fixture.h"

namespace {

class VkPipelineCaches : public skv_test::vulkan_test
{
protected:
	void SetUp() override
	{
		vulkan_test::SetUp();
		if (IsSkipped())
			return;
		const gfx_capability_report report = start();
		device = GFX_vk_get_device();
		ASSERT_NE(device, nullptr) << report.get_message();
		id.module_name = "vk_coloured";
		id.archive_digest.fill(3);
		id.mapping_digest.fill(4);
		vkGetPhysicalDeviceProperties(device->get_vk_physical_device()->get_device(), &id.props);
	}

	gfx_vk_logical_device* device = nullptr;
	gfx_vk_pipeline_cache_identity id;
	skv_test::temp_dir dir;
};

TEST_F(VkPipelineCaches, ShutdownWriteReloadsAsValid)
{
	const std::string path = dir / "vk_coloured.pipeline";
	VkPipelineCache cache = GFX_vk_create_pipeline_cache(device->get_device(), {});
	ASSERT_EQ(GFX_vk_write_pipeline_cache_file(device->get_device(), cache, path, id), VK_SUCCESS);
	vkDestroyPipelineCache(device->get_device(), cache, nullptr);
	const std::string written = dir.read("vk_coloured.pipeline");
	ASSERT_GT(written.size(), 92u);

	const std::vector<uint8_t> data = GFX_vk_load_pipeline_cache_file(path, id);
	ASSERT_EQ(data.size(), written.size() - 92);
	EXPECT_EQ(dir.read("vk_coloured.pipeline"), written);

	// The driver's own data seeds a new cache.
	cache = GFX_vk_create_pipeline_cache(device->get_device(), data);
	EXPECT_NE(cache, VK_NULL_HANDLE);
	vkDestroyPipelineCache(device->get_device(), cache, nullptr);
}

} // namespace
