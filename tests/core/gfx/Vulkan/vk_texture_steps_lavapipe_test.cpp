// The continuation steps of textures on Mesa's software driver under validation: what a shader
// reads after an upload (through a small compute kernel that copies texels into a buffer), the
// clear on storage, the layouts uploads end in, and the storage-ready signal.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk_allocation.h"
#include "core/gfx/Vulkan/gfx_vk_image.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/gfx/Vulkan/gfx_vk_texture.h"
#include "core/gfx/Vulkan/gfx_vk_transfer.h"
#include "core/thread/UTL_runloop.h"
#include "kit/death.h"
#include "kit/gfx_fake.h"
#include "kit/runloop_owner.h"
#include "shaders/vk_sample_digest.h"
#include "vk_device_test.h"
#include "vk_raw_objects.h"

namespace {

using fmt = gfx_render_surface_format;
using texel = std::array<float, 4>;

// A 2x2 texture of the format and usage.
gfx_texture_desc texture_desc(fmt format, gfx_texture_usage usage)
{
	// Two by two texels fix the size of the pixel vectors the tests upload: 16 bytes for rgba8 and
	// 4 for alpha8.
	return skv_test::target_desc(format, 2, 2, usage);
}

// Checks the layout rule on descriptions alone, so it is a plain TEST that needs no device.
TEST(VkTextureStepRules, UploadsAndClearsEndInTheLayoutOfTheUsage)
{
	// Usage flags that must not influence the layout. They are mixed into a sampler row and a
	// render target row, which must give the same result as without them, and they also stand
	// alone in one row, which must fall back to the general layout.
	const gfx_texture_usage ignored = gfx_texusage_streaming | gfx_texusage_copy_source |
		gfx_texusage_copy_destination | gfx_texusage_shared | gfx_texusage_mutable_format |
		gfx_texusage_storage_image | gfx_texusage_multi_queue;
	// The rule the rows spell out: sampling alone gives the read-only layout, rendering alone
	// gives an attachment layout chosen by whether the format has depth or stencil, and sampling
	// together with rendering, another deciding usage or none at all gives the general layout.
	const struct
	{
		fmt format;
		gfx_texture_usage usage;
		VkImageLayout layout;
	} cases[] = {
		{fmt::rgba8, gfx_texusage_sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
		{fmt::rgba8, gfx_texusage_sampler | ignored, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
		{fmt::rgba8, gfx_texusage_render_target, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL},
		{fmt::alpha8, gfx_texusage_render_target | ignored, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL},
		{fmt::depth16, gfx_texusage_render_target, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL},
		{fmt::depth24, gfx_texusage_render_target, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL},
		{fmt::depth32f, gfx_texusage_render_target, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL},
		{fmt::depth24_stencil8, gfx_texusage_render_target, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL},
		{fmt::depth32f_stencil8, gfx_texusage_render_target, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL},
		{fmt::stencil8, gfx_texusage_render_target, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL},
		{fmt::x24_stencil8, gfx_texusage_render_target, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL},
		{fmt::x32_stencil8, gfx_texusage_render_target, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL},
		{fmt::depth32f_x8, gfx_texusage_render_target, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL},
		{fmt::rgba8, gfx_texusage_sampler | gfx_texusage_render_target, VK_IMAGE_LAYOUT_GENERAL},
		{fmt::depth32f, gfx_texusage_sampler | gfx_texusage_render_target, VK_IMAGE_LAYOUT_GENERAL},
		{fmt::rgba8, gfx_texusage_depth_readback, VK_IMAGE_LAYOUT_GENERAL},
		{fmt::rgba8, gfx_texusage_clearable, VK_IMAGE_LAYOUT_GENERAL},
		{fmt::rgba8, ignored, VK_IMAGE_LAYOUT_GENERAL},
		{fmt::rgba8, 0, VK_IMAGE_LAYOUT_GENERAL},
	};
	for (const auto& c : cases)
		EXPECT_EQ(GFX_vk_optimal_image_layout(texture_desc(c.format, c.usage)), c.layout)
			<< int(c.format) << " usage " << c.usage;
}

// Fixture for tests that need real images. A test makes a texture, encodes an upload or a storage
// allocation, lets the work finish with settle() and then looks at the texture's state or reads
// its texels back through sample().
class VkTextureSteps : public skv_test::vk_transfer_test
{
protected:
	// The handle adopts the reference the new texture starts with instead of adding one, so an
	// idle texture has a count of 1. TheClearEndsOnTheMainRunLoop relies on that.
	gfx_object_handle<gfx_vk_texture> make_texture(const gfx_texture_desc& desc)
	{
		return gfx_object_handle<gfx_vk_texture>::adopt(new gfx_vk_texture(device, "steps", nullptr, desc, {}));
	}

	// Encodes a whole upload of image 0. The three calls must come in this order, and the pixels
	// are given in the texture's own format. The result may be looked at only after settle(),
	// because the copy is still pending when this returns.
	void upload(gfx_vk_texture* texture, const std::vector<uint8_t>& pixels, bool immediate = true)
	{
		texture->begin_image_transfer(immediate);
		texture->set_image(pixels.data(), 0, 0, texture->get_desc().format);
		texture->end_image_transfer();
	}

	// Every texel of mip 0 as the compute kernel reads it through the texture's current view.
	std::vector<texel> sample(gfx_vk_texture* texture)
	{
		// Builds a throwaway compute pipeline, binds the image and a host-visible buffer,
		// dispatches, waits for the queue and copies the buffer out. Call it once the texture's
		// work has settled, since it adds no barrier for the image and takes the layout the image
		// reports.
		const gfx_texture_desc& d = texture->get_desc();
		const uint32_t count = uint32_t(d.width * d.height);
		gfx_vk_image* image = texture->get_current_image();
		// A fatal googletest assertion cannot be used in a function that returns a value, so a
		// missing image is recorded as a failure here and the early return below keeps it from
		// being dereferenced.
		EXPECT_NE(image, nullptr);
		if (!image)
			return {};

		gfx_shader_module_desc module_desc;
		module_desc.name = "vk_sample";
		module_desc.expected_mapping_digest = k_vk_sample_mapping_digest;
		module_desc.stages = {4};
		skv_test::fake_shader_module module(device, module_desc);
		skv_test::vk_raw_objects raw(device);
		const VkShaderModule shader = raw.make_shader(module, 0);
		VkDevice vk = device->get_device();

		// The zeroed fields mean nearest filtering and a level of detail clamped to 0, so texels
		// are read unblended and from mip 0.
		VkSamplerCreateInfo sampler_info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
		VkSampler sampler = VK_NULL_HANDLE;
		EXPECT_EQ(vkCreateSampler(vk, &sampler_info, nullptr, &sampler), VK_SUCCESS);
		// Buffer at binding 0, image at binding 1. These numbers and types have to agree with the
		// kernel, with the descriptor writes below and with the pool sizes.
		const VkDescriptorSetLayoutBinding bindings[] = {
			{0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT},
			{1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT},
		};
		VkDescriptorSetLayoutCreateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
		set_info.bindingCount = 2;
		set_info.pBindings = bindings;
		VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
		EXPECT_EQ(vkCreateDescriptorSetLayout(vk, &set_info, nullptr, &set_layout), VK_SUCCESS);
		VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
		layout_info.setLayoutCount = 1;
		layout_info.pSetLayouts = &set_layout;
		VkPipelineLayout layout = VK_NULL_HANDLE;
		EXPECT_EQ(vkCreatePipelineLayout(vk, &layout_info, nullptr, &layout), VK_SUCCESS);
		VkComputePipelineCreateInfo pipeline_info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
		pipeline_info.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
		pipeline_info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
		pipeline_info.stage.module = shader;
		pipeline_info.stage.pName = "main";
		pipeline_info.layout = layout;
		VkPipeline pipeline = VK_NULL_HANDLE;
		EXPECT_EQ(vkCreateComputePipelines(vk, VK_NULL_HANDLE, 1, &pipeline_info, nullptr, &pipeline), VK_SUCCESS);

		// The pool has room for exactly the one set this call allocates. A further binding needs
		// an entry here and a larger poolSizeCount.
		const VkDescriptorPoolSize sizes[] = {
			{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1}, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1}};
		VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
		pool_info.maxSets = 1;
		pool_info.poolSizeCount = 2;
		pool_info.pPoolSizes = sizes;
		VkDescriptorPool pool = VK_NULL_HANDLE;
		EXPECT_EQ(vkCreateDescriptorPool(vk, &pool_info, nullptr, &pool), VK_SUCCESS);
		VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
		alloc.descriptorPool = pool;
		alloc.descriptorSetCount = 1;
		alloc.pSetLayouts = &set_layout;
		VkDescriptorSet set = VK_NULL_HANDLE;
		EXPECT_EQ(vkAllocateDescriptorSets(vk, &alloc, &set), VK_SUCCESS);

		void* mapped = nullptr;
		// One texel is four floats, so the 2x2 textures need 4 * 16 = 64 bytes. The memory stays
		// mapped and is read directly after the dispatch.
		VkBuffer out = raw.make_buffer(count * sizeof(texel), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, &mapped);
		// Floats with all bits set are NaN, which compares unequal to everything. A texel the
		// kernel failed to write therefore fails the test instead of passing as zero.
		std::memset(mapped, 0xFF, count * sizeof(texel));
		const VkDescriptorBufferInfo buffer_info{out, 0, VK_WHOLE_SIZE};
		// The descriptor must name the layout the image is really in when the dispatch runs.
		// Taking it from the image also puts the tracked layout to the test, as validation reports
		// a mismatch.
		const VkDescriptorImageInfo image_info{sampler, image->get_view(), image->get_layout()};
		VkWriteDescriptorSet writes[2] = {{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET}, {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET}};
		writes[0].dstSet = set;
		writes[0].dstBinding = 0;
		writes[0].descriptorCount = 1;
		writes[0].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
		writes[0].pBufferInfo = &buffer_info;
		writes[1].dstSet = set;
		writes[1].dstBinding = 1;
		writes[1].descriptorCount = 1;
		writes[1].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
		writes[1].pImageInfo = &image_info;
		vkUpdateDescriptorSets(vk, 2, writes, 0, nullptr);

		VkCommandBuffer cb = raw.begin_commands(queue);
		vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
		vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, layout, 0, 1, &set, 0, nullptr);
		// One workgroup for each 16 texels, rounded up: 4 texels give (4 + 15) / 16 = 1 group, and
		// 17 would give 2.
		vkCmdDispatch(cb, (count + 15) / 16, 1, 1);
		// Waiting for the submission does not by itself make shader writes visible to the host.
		// This barrier does, and without it the copy below could read stale memory.
		VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
		barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
		barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
		vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &barrier, 0,
			nullptr, 0, nullptr);
		// The wait has to come before the copy and before the destroy calls, since the GPU uses
		// the pipeline, set and buffer until then.
		EXPECT_EQ(raw.submit_and_wait(queue, cb), VK_SUCCESS);

		std::vector<texel> texels(count);
		std::memcpy(texels.data(), mapped, count * sizeof(texel));
		// Objects created directly in this function are destroyed by hand. The descriptor set goes
		// with its pool, and the shader and buffer were made through raw, so they are not
		// destroyed here.
		vkDestroyPipeline(vk, pipeline, nullptr);
		vkDestroyDescriptorPool(vk, pool, nullptr);
		vkDestroyPipelineLayout(vk, layout, nullptr);
		vkDestroyDescriptorSetLayout(vk, set_layout, nullptr);
		vkDestroySampler(vk, sampler, nullptr);
		return texels;
	}

};

// The value a shader sees for an 8-bit normalized channel: 0 gives 0.0, 128 gives about 0.502 and
// 255 gives 1.0.
float unorm(uint8_t byte) { return float(byte) / 255.0f; }

// Uploads known bytes and reads them back through the view, which also shows that a one-channel
// alpha8 image arrives in the alpha channel with the colours at zero.
TEST_F(VkTextureSteps, ShadersReadUploadedTexelsAndAlpha8AsAlpha)
{
	// All sixteen bytes differ, so a swapped channel, a swapped texel or a wrong row pitch shows
	// up in the comparison.
	const std::vector<uint8_t> rgba = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 255};
	const std::vector<uint8_t> alpha = {0, 64, 128, 255};
	const struct
	{
		fmt format;
		const std::vector<uint8_t>* pixels;
	} cases[] = {{fmt::rgba8, &rgba}, {fmt::alpha8, &alpha}};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(int(c.format));
		auto texture = make_texture(texture_desc(c.format, gfx_texusage_sampler));
		upload(texture.get(), *c.pixels);
		settle();
		const std::vector<texel> texels = sample(texture.get());
		ASSERT_EQ(texels.size(), 4u);
		for (size_t i = 0; i < 4; ++i)
		{
			// For texel 1 the rgba8 case expects bytes 4 to 7, which are 50, 60, 70, 80, or about
			// 0.196, 0.235, 0.275, 0.314. The alpha8 case expects {0, 0, 0, 64 / 255}. The
			// tolerance of 0.001 is below one 8-bit step of about 0.0039, so an error of a single
			// step is caught.
			const texel expected = c.format == fmt::alpha8
				? texel{0, 0, 0, unorm(alpha[i])}
				: texel{unorm(rgba[4 * i]), unorm(rgba[4 * i + 1]), unorm(rgba[4 * i + 2]), unorm(rgba[4 * i + 3])};
			for (int k = 0; k < 4; ++k)
				EXPECT_NEAR(texels[i][k], expected[k], 1e-3) << "texel " << i << " channel " << k;
		}
	}
}

// New storage of a sampled texture is cleared on the GPU, while that of a pure render target is
// left alone and creates no work.
TEST_F(VkTextureSteps, StorageIsClearedOnlyForSampledTextures)
{
	const struct
	{
		gfx_texture_usage usage;
		bool cleared;
	} cases[] = {{gfx_texusage_sampler, true}, {gfx_texusage_render_target, false}};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.usage);
		auto texture = make_texture(texture_desc(fmt::rgba8, c.usage));
		texture->allocate_storage(true, nullptr);
		ASSERT_TRUE(texture->has_storage());
		// Checked before settle(), while the clear is still pending. The texture and the
		// coordinator must agree on whether there is work.
		EXPECT_EQ(texture->is_busy(), c.cleared);
		EXPECT_EQ(coordinator->has_work(), c.cleared);
		settle();
		EXPECT_FALSE(texture->is_busy());
		// Only the sampled texture can be read through sample(), as the other case was not created
		// for sampling. Zero converts without rounding, so the texels are compared exactly.
		if (c.cleared)
		{
			EXPECT_EQ(texture->get_current_image()->get_layout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
			for (const texel& t : sample(texture.get()))
				EXPECT_EQ(t, (texel{0, 0, 0, 0}));
		}
	}
}

// With the main run loop, the end of a clear is the loop's work: the texture stays busy and held
// after the GPU is done, until the loop runs.
TEST_F(VkTextureSteps, TheClearEndsOnTheMainRunLoop)
{
	skv_test::runloop_owner runloop;
	runloop.start();
	auto texture = make_texture(texture_desc(fmt::rgba8, gfx_texusage_sampler));
	texture->allocate_storage(true, nullptr);
	ASSERT_TRUE(texture->is_busy());
	// These waits finish the GPU side only. The texture must still be busy afterwards, because its
	// completion is queued for the loop and nothing has run the loop yet.
	device->wait_idle();
	device->wait_idle();
	EXPECT_TRUE(texture->is_busy());
	// One reference is the test's handle and the other is held for the unfinished clear. It keeps
	// the texture alive until the loop has run, after which the count is back to 1.
	EXPECT_EQ(texture->get_ref_count(), 2);
	EXPECT_GE(UTL_runloop_run(100, 1000000), 1);
	EXPECT_FALSE(texture->is_busy());
	EXPECT_EQ(texture->get_ref_count(), 1);
}

// A texture registers with the resource pool once, when its first image is in (storage or the
// first upload); later uploads leave it be. A streaming texture never registers.
TEST_F(VkTextureSteps, ATextureRegistersWithThePoolOnceAtItsFirstImage)
{
	gfx_vk_resource_pool* pool = device->get_resource_pool();
	const struct
	{
		gfx_texture_usage usage;
		bool storage_first;
		bool registers;
	} cases[] = {
		{gfx_texusage_sampler, true, true},
		{gfx_texusage_sampler, false, true},
		{gfx_texusage_sampler | gfx_texusage_streaming, true, false},
		{gfx_texusage_sampler | gfx_texusage_streaming, false, false},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(testing::Message() << "usage " << c.usage << (c.storage_first ? ", storage first" : ""));
		// Other resources may be registered with the device's pool, so each case compares with a
		// count taken just before its own texture is made.
		const size_t before = pool->registered_count();
		auto texture = make_texture(texture_desc(fmt::rgba8, c.usage));
		if (c.storage_first)
		{
			// The registration is checked without settle(): it happens as part of the allocation
			// and does not wait for GPU work.
			texture->allocate_storage(false, nullptr);
			EXPECT_EQ(texture->is_registered(), c.registers);
			// The bool adds 1 or 0, so a registering texture raises the count by exactly one and a
			// streaming one leaves it alone.
			EXPECT_EQ(pool->registered_count(), before + c.registers);
		}
		// Two uploads, because the first may be the one that registers the texture and the second
		// must not register it again.
		for (const uint8_t value : {0x11, 0x22})
		{
			upload(texture.get(), std::vector<uint8_t>(16, value));
			settle();
			EXPECT_EQ(texture->is_registered(), c.registers);
			EXPECT_EQ(pool->registered_count(), before + c.registers);
		}
	}
}

// A texture that is both sampled and rendered to has no single best layout, so its upload ends in
// the general one, and shaders can still read it there.
TEST_F(VkTextureSteps, SampledRenderTargetsEndUploadsInTheGeneralLayout)
{
	auto texture = make_texture(texture_desc(fmt::rgba8, gfx_texusage_sampler | gfx_texusage_render_target));
	upload(texture.get(), std::vector<uint8_t>(16, 0x80), false);
	settle();
	EXPECT_EQ(texture->get_current_image()->get_layout(), VK_IMAGE_LAYOUT_GENERAL);
	// The texture keeps a layout of its own beside the image's, and the two must agree once the
	// upload is done.
	EXPECT_EQ(texture->m_layout, VK_IMAGE_LAYOUT_GENERAL);
	// Looks at the third channel of the last texel, which is 128 / 255, or about 0.502.
	EXPECT_NEAR(sample(texture.get())[3][2], unorm(0x80), 1e-3);
}

// Storage and the first upload can each be what makes the texture ready. Whichever comes first
// signals, and what follows must not signal again.
TEST_F(VkTextureSteps, StorageReadyIsSignalledOnceWhicheverComesFirst)
{
	for (bool storage_first : {true, false})
	{
		SCOPED_TRACE(storage_first);
		auto texture = make_texture(texture_desc(fmt::rgba8, gfx_texusage_sampler));
		int ready = 0;
		// The continuation runs inline at the signal, so the counter shows how often it fired.
		texture->add_continuation(UTL_make_continuation(ctx_inline, [&] { ++ready; }));
		if (storage_first)
		{
			// The group tells the caller of allocate_storage that the storage is there, apart from
			// the texture's own ready signal. Both are expected after settle().
			UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
			bool stored = false;
			group->add_continuation(UTL_make_continuation(ctx_inline, [&] { stored = true; }));
			texture->allocate_storage(false, group.get());
			group.reset();
			settle();
			EXPECT_TRUE(stored);
			EXPECT_EQ(ready, 1);
		}
		// In the second round no storage was allocated beforehand, so the first of these uploads
		// has to give the signal. In the first round ready is already 1 and must stay there.
		upload(texture.get(), std::vector<uint8_t>(16, 0x11), false);
		settle();
		upload(texture.get(), std::vector<uint8_t>(16, 0x22), false);
		settle();
		EXPECT_EQ(ready, 1);
		EXPECT_TRUE(texture->is_signalled());
		// The later upload wins: the texel reads 0x22, about 0.133, and not 0x11.
		EXPECT_NEAR(sample(texture.get())[0][0], unorm(0x22), 1e-3);
	}
}

TEST_F(VkTextureSteps, OnlyStreamingTexturesKeepTheirStagingBuffer)
{
	for (gfx_texture_usage extra : {gfx_texture_usage(0), gfx_texture_usage(gfx_texusage_streaming)})
	{
		auto texture = make_texture(texture_desc(fmt::rgba8, gfx_texusage_sampler | extra));
		upload(texture.get(), std::vector<uint8_t>(16, 0x33));
		// Before the copy has completed both kinds of texture hold their staging buffer. Once
		// settled, an ordinary texture has let go of it and a streaming one has kept it.
		EXPECT_NE(texture->get_staging_buffer(), nullptr);
		settle();
		EXPECT_EQ(texture->get_staging_buffer() != nullptr, extra != 0) << "usage " << extra;
	}
}

// The immediate flag decides which memory pool the image comes from, while the uploaded content is
// the same either way.
TEST_F(VkTextureSteps, AnImmediateUploadUsesTheDescriptionsPoolALaterOneTheMainPool)
{
	for (bool immediate : {true, false})
	{
		SCOPED_TRACE(immediate);
		gfx_texture_desc desc = texture_desc(fmt::rgba8, gfx_texusage_sampler);
		// The description names a pool explicitly, so the two cases can be told apart by the pool
		// recorded in the image's allocation.
		desc.pool = gfx_memory_pool(3);
		auto texture = make_texture(desc);
		upload(texture.get(), std::vector<uint8_t>(16, 0x44), immediate);
		settle();
		ASSERT_NE(texture->get_current_image(), nullptr);
		ASSERT_NE(texture->get_current_image()->get_allocation(), nullptr);
		EXPECT_EQ(texture->get_current_image()->get_allocation()->m_pool,
			immediate ? gfx_memory_pool(3) : gfx_memory_pool_main);
		EXPECT_NEAR(sample(texture.get())[0][0], unorm(0x44), 1e-3);
	}
}

using VkTextureStepsDeathTest = VkTextureSteps;

// googletest runs suites whose name ends in DeathTest before the others, which is why the fixture
// has this alias.
TEST_F(VkTextureStepsDeathTest, PublishedLayoutsAreGuarded)
{
	auto texture = make_texture(texture_desc(fmt::rgba8, gfx_texusage_sampler));
	texture->allocate_storage(false, nullptr);
	// Nothing has been copied into the new image, so its layout is still undefined. This is the
	// precondition for the guard in apply_image to fire.
	ASSERT_EQ(texture->get_current_image()->get_layout(), VK_IMAGE_LAYOUT_UNDEFINED);
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			texture->apply_image(texture->get_current_image());
		},
		"Image must not be in the undefiend layout(.|\n)*m_extra != VK_IMAGE_LAYOUT_UNDEFINED");
	// An upload whose texture still claims the copy's layout when it completes. The GPU work is
	// done before the fork; the child only retires it (the driver's threads are not forked).
	upload(texture.get(), std::vector<uint8_t>(16, 1));
	// The flush submits the copy and the wait lets the GPU finish it, but its completion is left
	// unprocessed so that the child process can run it.
	coordinator->flush();
	queue->wait_idle();
	// The statement runs in a child process, so the falsified m_layout is not seen by the parent,
	// whose texture keeps its real value.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			texture->m_layout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
			queue->complete_inflight_buffers();
		},
		"m_extra != VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL");
}

}  // namespace
