// A triangle drawn with the pipeline and draw-state pieces into a dynamic-rendering target on
// Mesa's software driver under validation, read back.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk_draw_state.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_pipeline_cache.h"
#include "core/gfx/Vulkan/gfx_vk_pipeline_state.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "kit/drawing_state.h"
#include "kit/gfx_fake.h"
#include "shaders/vk_coloured_digest.h"
#include "vk_raw_objects.h"
#include "vk_device_test.h"

namespace {

// Assembles a graphics pipeline by hand from the helper tables, draws one red triangle over a blue
// clear into a 64 x 64 image and checks five pixels of a copy in a mapped buffer. The fixture
// supplies the raw device handle and an image barrier helper. The test runs straight through:
// layouts and pipeline, buffers and descriptors, recording, submission, pixel checks. Data reaches
// the shader through two descriptor sets and a vertex buffer, and all of it is written before the
// command buffer is submitted. Objects created with plain Vulkan calls are destroyed by hand at
// the end.
class VkDraw : public skv_test::vk_device_test
{
protected:
	void SetUp() override
	{
		vk_device_test::SetUp();
		// The base set-up can leave device null; vk then stays VK_NULL_HANDLE and nothing is
		// dereferenced here.
		if (!device)
			return;
		vk = device->get_device();
	}

	// Records one barrier that both orders accesses and changes layout. No layout is tracked here,
	// so the caller must pass the layout the image is really in at that point, or UNDEFINED when
	// the old contents may be lost.
	static void transition(VkCommandBuffer cb, VkImage image, VkImageLayout from, VkImageLayout to,
		VkAccessFlags src_access, VkAccessFlags dst_access, VkPipelineStageFlags src, VkPipelineStageFlags dst)
	{
		VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
		b.srcAccessMask = src_access;
		b.dstAccessMask = dst_access;
		b.oldLayout = from;
		b.newLayout = to;
		// The ignored family indices mean the image does not change queue ownership.
		b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
		b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
		b.image = image;
		// Mip level 0 and layer 0 of the colour aspect, which is the whole image for the
		// single-level, single-layer images used here.
		b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
		vkCmdPipelineBarrier(cb, src, dst, 0, 0, nullptr, 0, nullptr, 1, &b);
	}

	VkDevice vk = VK_NULL_HANDLE;
};

TEST_F(VkDraw, TriangleIntoATextureReadsBack)
{
	gfx_shader_module_desc desc;
	desc.name = "vk_coloured";
	desc.expected_mapping_digest = k_vk_coloured_mapping_digest;
	desc.stages = {1, 2};
	skv_test::fake_shader_module coloured(device, desc);
	skv_test::vk_raw_objects raw(device);
	// The index picks the stage within the module: 0 goes into the vertex stage of the pipeline
	// and 1 into the fragment stage.
	VkShaderModule vert = raw.make_shader(coloured, 0);
	VkShaderModule frag = raw.make_shader(coloured, 1);

	// Set 0: the transform; set 1: the texture the colour is multiplied by (white here).
	VkDescriptorSetLayoutBinding ubo_binding{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT};
	VkDescriptorSetLayoutBinding tex_binding{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1,
		VK_SHADER_STAGE_FRAGMENT_BIT};
	// The array index is the set number: the pipeline layout, the allocation and the bind slots
	// below all rely on index 0 being the transform and index 1 the texture.
	VkDescriptorSetLayout set_layouts[2] = {};
	for (int i = 0; i < 2; ++i)
	{
		VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
		info.bindingCount = 1;
		info.pBindings = i == 0 ? &ubo_binding : &tex_binding;
		ASSERT_EQ(vkCreateDescriptorSetLayout(vk, &info, nullptr, &set_layouts[i]), VK_SUCCESS);
	}
	VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
	layout_info.setLayoutCount = 2;
	layout_info.pSetLayouts = set_layouts;
	VkPipelineLayout layout = VK_NULL_HANDLE;
	ASSERT_EQ(vkCreatePipelineLayout(vk, &layout_info, nullptr, &layout), VK_SUCCESS);

	// The pipeline, from the state tables.
	gfx_graphics_pipeline_desc state;
	// Two fields are set explicitly; the cull face and blend mode read further down come from a
	// default description.
	state.set(gfx_graphics_pipeline_desc::f_primitive_type, 3);
	state.set(gfx_graphics_pipeline_desc::f_color_mask, 0xF);
	const uint32_t vertex_format = 0x43;  // position xyz, colour rgba
	const VkFormat target_format = VK_FORMAT_R8G8B8A8_UNORM;
	// Dynamic rendering has no render pass object, so the pipeline learns its attachment format
	// from this structure on the pNext chain. The format has to match the view that is rendered
	// into.
	VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
	rendering.colorAttachmentCount = 1;
	rendering.pColorAttachmentFormats = &target_format;
	VkPipelineShaderStageCreateInfo stages[2] = {{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO},
		{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}};
	stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
	stages[0].module = vert;
	stages[0].pName = "main";
	stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
	stages[1].module = frag;
	stages[1].pName = "main";
	// The create info keeps pointers into this object, so it must outlive
	// vkCreateGraphicsPipelines.
	const gfx_vk_vertex_input input = GFX_vk_vertex_input(vertex_format, 0);
	VkPipelineVertexInputStateCreateInfo vertex_input{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
	vertex_input.vertexBindingDescriptionCount = 1;
	vertex_input.pVertexBindingDescriptions = &input.binding;
	vertex_input.vertexAttributeDescriptionCount = uint32_t(input.attributes.size());
	vertex_input.pVertexAttributeDescriptions = input.attributes.data();
	VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
	assembly.topology = GFX_vk_primitive_topology(state.get(gfx_graphics_pipeline_desc::f_primitive_type));
	// Counts without arrays: Vulkan accepts the null pointers because viewport and scissor are
	// dynamic, and the recording sets their values.
	VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
	viewport.viewportCount = 1;
	viewport.scissorCount = 1;
	VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
	raster.polygonMode = VK_POLYGON_MODE_FILL;
	raster.cullMode = GFX_vk_cull_mode_flags(state.get(gfx_graphics_pipeline_desc::f_cull_face));
	raster.frontFace = VK_FRONT_FACE_CLOCKWISE;
	// Bias is enabled, but the recorded vkCmdSetDepthBias passes zeros, so depth values do not
	// move.
	raster.depthBiasEnable = VK_TRUE;
	raster.lineWidth = 1.0f;
	VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
	multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
	// Left zeroed, which disables depth and stencil tests; the rendering below has no depth or
	// stencil attachment.
	VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
	const VkPipelineColorBlendAttachmentState blend_attachment =
		GFX_vk_blend_attachment(state.get(gfx_graphics_pipeline_desc::f_blend_mode), 0xF);
	VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
	blend.attachmentCount = 1;
	blend.pAttachments = &blend_attachment;
	// This list decides which state commands the recording owes before the draw. The vector must
	// also live until the pipeline is created, since the create info points at its data.
	const std::vector<VkDynamicState> dynamic_states = GFX_vk_dynamic_states(false);
	VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
	dynamic.dynamicStateCount = uint32_t(dynamic_states.size());
	dynamic.pDynamicStates = dynamic_states.data();
	VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
	info.pNext = &rendering;
	info.stageCount = 2;
	info.pStages = stages;
	info.pVertexInputState = &vertex_input;
	info.pInputAssemblyState = &assembly;
	info.pViewportState = &viewport;
	info.pRasterizationState = &raster;
	info.pMultisampleState = &multisample;
	info.pDepthStencilState = &depth;
	info.pColorBlendState = &blend;
	info.pDynamicState = &dynamic;
	info.layout = layout;
	VkPipelineCache cache = GFX_vk_create_pipeline_cache(vk, {});
	VkPipeline pipeline = VK_NULL_HANDLE;
	ASSERT_EQ(vkCreateGraphicsPipelines(vk, cache, 1, &info, nullptr, &pipeline), VK_SUCCESS);

	// Resources.
	// The transform block of a fresh drawing state: identity matrices, no device conventions.
	void* ubo_memory = nullptr;
	VkBuffer ubo = raw.make_buffer(k_ogl_transform_block_bytes, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, &ubo_memory);
	{
		// The drawing state is needed just while the block is written, so it lives in its own
		// scope.
		skv_test::drawing_state gl;
		gl->native_reverse_z = 0;
		// The flag must agree with the size of the buffer: false goes with
		// k_ogl_transform_block_bytes, true with the fat block.
		OGL_write_transform_data(false, ubo_memory);
	}
	// A triangle around the centre, red; the corners stay clear.
	const float vertices[3][7] = {{-0.5f, -0.5f, 0.5f, 1, 0, 0, 1}, {0.5f, -0.5f, 0.5f, 1, 0, 0, 1},
		{0.0f, 0.5f, 0.5f, 1, 0, 0, 1}};
	// Seven floats of 4 bytes make 28. If the format's stride differed, the second and third
	// vertices would be fetched from the wrong offsets.
	ASSERT_EQ(input.binding.stride, sizeof(vertices[0]));
	void* vb_memory = nullptr;
	VkBuffer vb = raw.make_buffer(sizeof(vertices), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, &vb_memory);
	std::memcpy(vb_memory, vertices, sizeof(vertices));
	constexpr uint32_t k_size = 64;
	void* readback_memory = nullptr;
	// 64 x 64 pixels of 4 bytes, 16384 in all, with no padding between rows.
	VkBuffer readback = raw.make_buffer(k_size * k_size * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, &readback_memory);
	// Needs transfer usage as well as sampling because its single texel is filled by a clear
	// command, not by an upload.
	const skv_test::vk_raw_image white = raw.make_image(target_format, 1, 1, 1, VK_SAMPLE_COUNT_1_BIT,
		VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
	const skv_test::vk_raw_image target = raw.make_image(target_format, k_size, k_size, 1, VK_SAMPLE_COUNT_1_BIT,
		VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
	VkSamplerCreateInfo sampler_info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
	sampler_info.maxLod = 1.0f;
	VkSampler sampler = VK_NULL_HANDLE;
	ASSERT_EQ(vkCreateSampler(vk, &sampler_info, nullptr, &sampler), VK_SUCCESS);

	VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1},
		{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1}};
	VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
	// Sized exactly: two sets with one descriptor each, so a further allocation from this pool
	// would have nothing left.
	pool_info.maxSets = 2;
	pool_info.poolSizeCount = 2;
	pool_info.pPoolSizes = sizes;
	VkDescriptorPool pool = VK_NULL_HANDLE;
	ASSERT_EQ(vkCreateDescriptorPool(vk, &pool_info, nullptr, &pool), VK_SUCCESS);
	VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
	alloc.descriptorPool = pool;
	alloc.descriptorSetCount = 2;
	alloc.pSetLayouts = set_layouts;
	VkDescriptorSet sets[2] = {};
	ASSERT_EQ(vkAllocateDescriptorSets(vk, &alloc, sets), VK_SUCCESS);
	VkDescriptorBufferInfo ubo_info{ubo, 0, k_ogl_transform_block_bytes};
	// The layout written here is a promise about the time of the draw; the second barrier on the
	// white image below keeps it.
	VkDescriptorImageInfo image_info{sampler, white.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
	// The binding number and array element stay zero, matching binding 0 in both layouts.
	VkWriteDescriptorSet writes[2] = {{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET}, {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET}};
	writes[0].dstSet = sets[0];
	writes[0].descriptorCount = 1;
	writes[0].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
	writes[0].pBufferInfo = &ubo_info;
	writes[1].dstSet = sets[1];
	writes[1].descriptorCount = 1;
	writes[1].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
	writes[1].pImageInfo = &image_info;
	vkUpdateDescriptorSets(vk, 2, writes, 0, nullptr);

	// Recording.
	VkCommandBuffer cb = raw.begin_commands(queue);
	ASSERT_NE(cb, VK_NULL_HANDLE);

	// UNDEFINED drops whatever the new image held, and there is no earlier access to wait for,
	// hence the empty source mask.
	transition(cb, white.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
		VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
	const VkClearColorValue one = {{1.0f, 1.0f, 1.0f, 1.0f}};
	const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
	vkCmdClearColorImage(cb, white.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &one, 1, &range);
	// Makes the clear visible to the fragment shader; without it the shader could sample before
	// the white texel is written.
	transition(cb, white.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
		VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
		VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
	transition(cb, target.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, 0,
		VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
		VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);

	// The checks expect both the clear colour and the drawn pixels, so these arguments have to
	// yield a clearing load and a store that keeps the result.
	const gfx_vk_attachment_ops ops = GFX_vk_attachment_ops(1, 1, false);
	VkRenderingAttachmentInfo colour{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
	colour.imageView = target.view;
	colour.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
	colour.loadOp = ops.load;
	colour.storeOp = ops.store;
	colour.clearValue.color = {{0.0f, 0.0f, 1.0f, 1.0f}};
	VkRenderingInfo rendering_info{VK_STRUCTURE_TYPE_RENDERING_INFO};
	rendering_info.renderArea.extent = GFX_vk_rendering_extent({{k_size, k_size}});
	rendering_info.layerCount = 1;
	rendering_info.colorAttachmentCount = 1;
	rendering_info.pColorAttachments = &colour;
	vkCmdBeginRendering(cb, &rendering_info);
	vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
	// Slot i stands for set number i. The plan turns the filled slots into one or more bind calls,
	// each with a first set, a run of sets and their dynamic offsets.
	std::vector<gfx_vk_set_slot> slots(2);
	for (int i = 0; i < 2; ++i)
	{
		slots[i].has_template = true;
		slots[i].set = sets[i];
		slots[i].generation = 1;
	}
	for (const gfx_vk_descriptor_bind& bind : GFX_vk_plan_descriptor_binds(slots, 0, VK_NULL_HANDLE))
		vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, bind.first_set,
			uint32_t(bind.sets.size()), bind.sets.data(), uint32_t(bind.dynamic_offsets.size()),
			bind.dynamic_offsets.data());
	const gfx_vk_viewport_state vs = GFX_vk_viewport_state({{0, 0, float(k_size), float(k_size), 0, 1}}, {}, false,
		false, false);
	vkCmdSetViewport(cb, 0, uint32_t(vs.viewports.size()), vs.viewports.data());
	vkCmdSetScissor(cb, 0, uint32_t(vs.scissors.size()), vs.scissors.data());
	// Dynamic state has no value until it is recorded, so each state the pipeline declares dynamic
	// must be set before vkCmdDraw, even when the matching test is off.
	vkCmdSetStencilCompareMask(cb, VK_STENCIL_FACE_FRONT_AND_BACK, 0xFF);
	vkCmdSetStencilWriteMask(cb, VK_STENCIL_FACE_FRONT_AND_BACK, 0xFF);
	vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, 0);
	vkCmdSetDepthBias(cb, 0.0f, 0.0f, 0.0f);
	const float constants[4] = {};
	vkCmdSetBlendConstants(cb, constants);
	const VkDeviceSize offset = 0;
	vkCmdBindVertexBuffers(cb, 0, 1, &vb, &offset);
	vkCmdDraw(cb, 3, 1, 0, 0);
	vkCmdEndRendering(cb);

	// Recorded after rendering ends, because a layout change and an image copy are not allowed
	// inside it. The barrier makes the copy wait for the colour writes.
	transition(cb, target.image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
		VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
		VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
	// The zero row length and image height mean tightly packed rows of 64 * 4 = 256 bytes, which
	// is what the pixel lookup below assumes.
	VkBufferImageCopy copy{};
	copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
	copy.imageExtent = {k_size, k_size, 1};
	vkCmdCopyImageToBuffer(cb, target.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback, 1, &copy);
	// Waiting for the submission does not by itself make the copied bytes visible to the host;
	// this barrier does.
	VkMemoryBarrier to_host{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
	to_host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
	to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
	vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &to_host, 0, nullptr,
		0, nullptr);
	ASSERT_EQ(raw.submit_and_wait(queue, cb), VK_SUCCESS);

	const auto* pixels = static_cast<const uint8_t*>(readback_memory);
	// Packs the bytes with red lowest, so opaque red (255, 0, 0, 255) becomes 0xFF0000FF and
	// opaque blue becomes 0xFFFF0000.
	auto pixel = [&](uint32_t x, uint32_t y) {
		const uint8_t* p = pixels + 4 * (y * k_size + x);
		return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
	};
	EXPECT_EQ(pixel(32, 32), 0xFF0000FFu) << "red inside";
	EXPECT_EQ(pixel(2, 2), 0xFFFF0000u) << "clear colour outside";
	EXPECT_EQ(pixel(61, 61), 0xFFFF0000u);
	// The viewport is flipped: the apex (y = +0.5) is near the top row, the base near the bottom.
	EXPECT_EQ(pixel(32, 20), 0xFF0000FFu);
	// This point proves the flip. The apex lands on row 16 and the base on row 48, so row 44 is
	// covered from about column 18 to 46. Unflipped, that row would be covered from about 30 to 34
	// and column 20 would be blue. The point at (32, 20) is inside either way.
	EXPECT_EQ(pixel(20, 44), 0xFF0000FFu);

	// The submission has been waited for, so nothing here is in use any more. Destroying the pool
	// frees both sets with it.
	vkDestroyDescriptorPool(vk, pool, nullptr);
	vkDestroySampler(vk, sampler, nullptr);
	vkDestroyPipeline(vk, pipeline, nullptr);
	vkDestroyPipelineCache(vk, cache, nullptr);
	vkDestroyPipelineLayout(vk, layout, nullptr);
	for (VkDescriptorSetLayout l : set_layouts)
		vkDestroyDescriptorSetLayout(vk, l, nullptr);
}

} // namespace
