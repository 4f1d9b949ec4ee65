// The device-independent rules of buffers and images: usage translation, which buffers are pooled
// and where their memory lives, image kinds, mip chains, aspects, usage and sharing, resting
// layouts and the barrier each layout change records on each kind of queue.
#include <gtest/gtest.h>

#include <memory>

#include "core/gfx/Vulkan/gfx_vk_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_image.h"
#include "core/gfx/gfx_queue.h"
#include "kit/death.h"

namespace {

using fmt = gfx_render_surface_format;

// Each single bit goes through both overloads of GFX_vk_translate_buffer_usage, which are told
// apart by their argument type. The checks after the loop cover what single bits can't show:
// combined flags, half of the descriptor pair and bits without a counterpart.
TEST(VkBufferRules, UsageTranslatesBothWays)
{
	struct row
	{
		uint32_t bits;
		VkBufferUsageFlags vk;
	};
	// The descriptor row expects two Vulkan flags for one bit: the sampler (0x200000) and resource
	// (0x400000) descriptor buffer bits together give 0x600000.
	const row rows[] = {
		{gfx_buffer_usage_vertex, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT},
		{gfx_buffer_usage_index, VK_BUFFER_USAGE_INDEX_BUFFER_BIT},
		{gfx_buffer_usage_storage, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT},
		{gfx_buffer_usage_constant, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT},
		{gfx_buffer_usage_indirect, VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT},
		{gfx_buffer_usage_descriptor, 0x600000},
	};
	uint32_t all = 0;
	for (const row& r : rows)
	{
		SCOPED_TRACE(r.bits);
		EXPECT_EQ(GFX_vk_translate_buffer_usage(gfx_buffer_usage(r.bits)), r.vk);
		EXPECT_EQ(uint32_t(GFX_vk_translate_buffer_usage(r.vk)), r.bits);
		// Gathers the bits of the table so that the last check can translate them in one call.
		all |= r.bits;
	}
	// Either descriptor-buffer bit alone means a descriptor buffer; unknown bits are dropped.
	EXPECT_EQ(GFX_vk_translate_buffer_usage(VkBufferUsageFlags(VK_BUFFER_USAGE_SAMPLER_DESCRIPTOR_BUFFER_BIT_EXT)),
		gfx_buffer_usage_descriptor);
	EXPECT_EQ(GFX_vk_translate_buffer_usage(VkBufferUsageFlags(VK_BUFFER_USAGE_RESOURCE_DESCRIPTOR_BUFFER_BIT_EXT)),
		gfx_buffer_usage_descriptor);
	// Transfer source has no counterpart among the usage bits, so nothing is left after
	// translation.
	EXPECT_EQ(GFX_vk_translate_buffer_usage(VkBufferUsageFlags(VK_BUFFER_USAGE_TRANSFER_SRC_BIT)), gfx_buffer_usage_none);
	// The extra bits 0x8 and 0x100 must vanish. What remains is uniform 0x10, storage 0x20, index
	// 0x40, vertex 0x80 and indirect 0x100, which make 0x1F0, plus the descriptor pair 0x600000.
	EXPECT_EQ(GFX_vk_translate_buffer_usage(gfx_buffer_usage(all | 0x8 | 0x100)), VkBufferUsageFlags(0x6001F0));
}

// Checks the two decisions made from a buffer's creation arguments: whether it can be pooled, and
// which region a memory usage lands in.
TEST(VkBufferRules, PoolingAndMemoryRegion)
{
	struct row
	{
		uint32_t memory_usage;
		gfx_memory_pool pool;
		uint32_t usage;
		bool sparse;
		bool poolable;
	};
	// The first row is the poolable baseline. Each later row changes one input (respecifiable
	// usage, pool 2, memory usage 5, sparse), so a failure points at the condition that was lost.
	const row rows[] = {
		{1, 0, gfx_buffer_usage_vertex, false, true},
		{1, 0, gfx_buffer_usage_vertex | gfx_buffer_usage_respecifiable, false, false},
		{1, 2, gfx_buffer_usage_vertex, false, false},
		{5, 0, gfx_buffer_usage_vertex, false, false},
		{1, 0, gfx_buffer_usage_vertex, true, false},
	};
	for (const row& r : rows)
		EXPECT_EQ(GFX_vk_buffer_is_poolable(r.memory_usage, r.pool, r.usage, r.sparse), r.poolable);
	// Indexed by the VMA memory usage number. CPU_ONLY (2) and GPU_TO_CPU (4) are host memory;
	// CPU_TO_GPU (3) and CPU_COPY (5) count as device memory although the host writes them.
	const gfx_memory_region regions[] = {gfx_memory_region_device, gfx_memory_region_device, gfx_memory_region_host,
		gfx_memory_region_device, gfx_memory_region_host, gfx_memory_region_device};
	// The bound has to stay one below the length of regions, or the loop reads past the array.
	for (uint32_t usage = 0; usage <= 5; ++usage)
		EXPECT_EQ(GFX_vk_memory_region_for_usage(usage), regions[usage]) << usage;
}

// Covers how a texture type picks image type, view type and layer count, and how the size of a
// texture gives its mip count.
TEST(VkImageRules, KindsLayersAndMips)
{
	struct row
	{
		gfx_texture_type type;
		VkImageType image;
		VkImageViewType view;
		// Layers as the caller counts them and as Vulkan does. A cube counts as one layer for the
		// caller but as six faces for Vulkan, so a cube array of 2 becomes 12.
		uint32_t layers_in, layers_out;
	};
	// Multisampled types map to the same image and view types as their plain forms, and rect is an
	// ordinary 2D image.
	const row rows[] = {
		{gfx_texture_type_2d, VK_IMAGE_TYPE_2D, VK_IMAGE_VIEW_TYPE_2D, 1, 1},
		{gfx_texture_type_2d_array, VK_IMAGE_TYPE_2D, VK_IMAGE_VIEW_TYPE_2D_ARRAY, 4, 4},
		{gfx_texture_type_2d_msaa, VK_IMAGE_TYPE_2D, VK_IMAGE_VIEW_TYPE_2D, 1, 1},
		{gfx_texture_type_2d_array_msaa, VK_IMAGE_TYPE_2D, VK_IMAGE_VIEW_TYPE_2D_ARRAY, 2, 2},
		{gfx_texture_type_3d, VK_IMAGE_TYPE_3D, VK_IMAGE_VIEW_TYPE_3D, 1, 1},
		{gfx_texture_type_cube, VK_IMAGE_TYPE_2D, VK_IMAGE_VIEW_TYPE_CUBE, 1, 6},
		{gfx_texture_type_cube_array, VK_IMAGE_TYPE_2D, VK_IMAGE_VIEW_TYPE_CUBE_ARRAY, 2, 12},
		{gfx_texture_type_rect, VK_IMAGE_TYPE_2D, VK_IMAGE_VIEW_TYPE_2D, 1, 1},
	};
	for (const row& r : rows)
	{
		SCOPED_TRACE(r.type);
		EXPECT_EQ(GFX_vk_image_type(r.type), r.image);
		EXPECT_EQ(GFX_vk_image_view_type(r.type), r.view);
		EXPECT_EQ(GFX_vk_array_layers(r.type, r.layers_in), r.layers_out);
	}

	struct mips
	{
		int32_t w, h;
		uint32_t mipmapped, levels;
	};
	// A full chain has floor(log2(larger side)) + 1 levels: 1024x512 gives 10 + 1 = 11, and
	// 300x1000 gives 9 + 1 = 10 from its height. Without the mipmapped flag the answer is 1
	// whatever the size.
	for (const mips& m : {mips{1024, 512, 1, 11}, mips{1024, 512, 0, 1}, mips{1, 1, 1, 1}, mips{300, 1000, 1, 10}})
	{
		gfx_texture_desc d;
		d.width = m.w;
		d.height = m.h;
		d.mipmapped = m.mipmapped;
		EXPECT_EQ(GFX_vk_mip_levels(d), m.levels) << m.w << "x" << m.h;
	}
}

// The value 8 is cast in as a type neither switch knows. Each function needs its own death
// statement, because the child process ends at the first fatal alert.
TEST(VkImageRulesDeathTest, UnknownTextureTypeIsFatal)
{
	// EXPECT_DEATH matches its pattern against the child's stderr, so alerts have to be sent there
	// first or the text would not be found.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			GFX_vk_image_type(gfx_texture_type(8));
		},
		"Unknown image type");
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			GFX_vk_image_view_type(gfx_texture_type(8));
		},
		"Unknown image view type");
}

// The aspect must name just the parts of the format that hold data, since views, clears and
// barriers take their subresource range from it.
TEST(VkImageRules, AspectsFollowTheFormat)
{
	const VkImageAspectFlags depth = VK_IMAGE_ASPECT_DEPTH_BIT, stencil = VK_IMAGE_ASPECT_STENCIL_BIT;
	struct row
	{
		fmt format;
		VkImageAspectFlags aspect;
	};
	// Formats with padding report the real part alone: x24_stencil8 and x32_stencil8 are stencil,
	// depth32f_x8 is depth. The packed formats carry both bits.
	const row rows[] = {{fmt::depth16, depth}, {fmt::depth24, depth}, {fmt::depth32f, depth},
		{fmt::depth24_stencil8, depth | stencil}, {fmt::depth32f_stencil8, depth | stencil}, {fmt::stencil8, stencil},
		{fmt::x24_stencil8, stencil}, {fmt::x32_stencil8, stencil}, {fmt::depth32f_x8, depth},
		{fmt::rgba8, VK_IMAGE_ASPECT_COLOR_BIT}, {fmt::alpha8, VK_IMAGE_ASPECT_COLOR_BIT}};
	for (const row& r : rows)
		EXPECT_EQ(GFX_vk_aspect_for_format(r.format), r.aspect) << int(r.format);
}

// Runs one descriptor through three rules that depend on each other: the Vulkan usage flags, the
// layout the image rests in between uses, and the sharing mode derived from those flags.
TEST(VkImageRules, UsageSharingAndRestingLayout)
{
	const VkImageUsageFlags src = VK_IMAGE_USAGE_TRANSFER_SRC_BIT, dst = VK_IMAGE_USAGE_TRANSFER_DST_BIT,
							sampled = VK_IMAGE_USAGE_SAMPLED_BIT, colour = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
							depth = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
	struct row
	{
		fmt format;
		gfx_texture_usage usage;
		uint32_t mipmapped;
		VkImageUsageFlags image;
		VkImageLayout resting;
	};
	// Both transfer bits appear in each row, even for usage 0. A render target that is also
	// sampled rests in GENERAL, while one that is not sampled rests in its attachment layout.
	// Clearable adds no Vulkan flag but moves a sampled image from SHADER_READ_ONLY_OPTIMAL to
	// GENERAL.
	const row rows[] = {
		{fmt::rgba8, gfx_texusage_sampler, 0, sampled | src | dst, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
		{fmt::rgba8, gfx_texusage_sampler | gfx_texusage_render_target, 1, colour | sampled | src | dst,
			VK_IMAGE_LAYOUT_GENERAL},
		{fmt::rgba8, gfx_texusage_sampler | gfx_texusage_render_target, 0, colour | sampled | src | dst,
			VK_IMAGE_LAYOUT_GENERAL},
		{fmt::rgba8, gfx_texusage_render_target, 0, colour | src | dst, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL},
		{fmt::depth24_stencil8, gfx_texusage_render_target | gfx_texusage_streaming, 0, depth | src | dst,
			VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL},
		{fmt::depth32f, gfx_texusage_depth_readback, 0, sampled | src | dst, VK_IMAGE_LAYOUT_GENERAL},
		{fmt::r32f, gfx_texusage_storage_image | gfx_texusage_sampler, 0,
			VK_IMAGE_USAGE_STORAGE_BIT | sampled | src | dst, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
		{fmt::rgba8, gfx_texusage_clearable | gfx_texusage_sampler, 0, sampled | src | dst, VK_IMAGE_LAYOUT_GENERAL},
		{fmt::rgba8, 0, 0, src | dst, VK_IMAGE_LAYOUT_GENERAL},
	};
	for (const row& r : rows)
	{
		SCOPED_TRACE(testing::Message() << int(r.format) << " usage " << r.usage);
		gfx_texture_desc d;
		d.format = r.format;
		d.usage = r.usage;
		d.mipmapped = r.mipmapped;
		EXPECT_EQ(GFX_vk_image_usage(d), r.image);
		EXPECT_EQ(GFX_vk_optimal_image_layout(d), r.resting);
		// Attachments stay with one family; everything else is shared when there are two.
		const VkSharingMode two = (r.image & (colour | depth)) ? VK_SHARING_MODE_EXCLUSIVE : VK_SHARING_MODE_CONCURRENT;
		// A shared image needs no ownership transfer between families; an exclusive one does, so
		// code that moves attachments to another family has to record it.
		EXPECT_EQ(GFX_vk_image_sharing(r.image, 2), two);
		// With a single family there is nobody to share with, so the mode is exclusive for every
		// usage in the table.
		EXPECT_EQ(GFX_vk_image_sharing(r.image, 1), VK_SHARING_MODE_EXCLUSIVE);
	}
}

// View usage is derived separately from image usage, so it has its own checks, followed by the
// component mapping that lets a one-channel format act as alpha.
TEST(VkImageRules, ViewUsageAndAlphaMapping)
{
	gfx_texture_desc d;
	d.format = fmt::rgba8;
	d.usage = gfx_texusage_sampler | gfx_texusage_render_target | gfx_texusage_copy_source;
	d.mipmapped = 1;
	// The descriptor asks for copy_source and mips, yet both transfer bits are expected along with
	// sampling and colour attachment.
	EXPECT_EQ(GFX_vk_image_view_usage(d), VkImageUsageFlags(VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
											  VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
											  VK_IMAGE_USAGE_TRANSFER_DST_BIT));
	d.usage = gfx_texusage_copy_destination | gfx_texusage_depth_readback;
	d.mipmapped = 0;
	// Without mips, copy_destination and depth_readback together still have to yield transfer
	// source and sampling besides transfer destination.
	EXPECT_EQ(GFX_vk_image_view_usage(d),
		VkImageUsageFlags(VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT));

	// The stored value of alpha8 sits in the red channel. The view therefore routes red to alpha
	// and reads zero for the colours, whereas r8 keeps the identity mapping.
	const VkComponentMapping a = GFX_vk_default_component_mapping(fmt::alpha8);
	EXPECT_EQ(a.r, VK_COMPONENT_SWIZZLE_ZERO);
	EXPECT_EQ(a.g, VK_COMPONENT_SWIZZLE_ZERO);
	EXPECT_EQ(a.b, VK_COMPONENT_SWIZZLE_ZERO);
	EXPECT_EQ(a.a, VK_COMPONENT_SWIZZLE_R);
	EXPECT_EQ(GFX_vk_default_component_mapping(fmt::r8).a, VK_COMPONENT_SWIZZLE_IDENTITY);
}

// Pins the contents and the order of s_image_barrier_access, the lookup into it, and the function
// that turns two of its rows into one barrier.
TEST(VkImageRules, BarrierTableRows)
{
	constexpr uint32_t shaders = VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
		VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
	// Depth and stencil can be read or written in either test stage, so both are named whenever an
	// attachment is involved.
	constexpr uint32_t tests = VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
	constexpr uint32_t ds_rw = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
	constexpr uint32_t sh_rw = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
	// Columns are layout, source stages, source access, destination stages, destination access.
	// Source access lists writes to be made available, so plain read layouts such as
	// SHADER_READ_ONLY_OPTIMAL have 0 there, while the read-only depth layouts still name the
	// depth write.
	const gfx_vk_barrier_access expected[11] = {
		{VK_IMAGE_LAYOUT_UNDEFINED, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0, 0, 0},
		{VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
			VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
			VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT},
		{VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, tests, VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, tests,
			ds_rw},
		{VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, shaders | tests, VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
			shaders | tests, sh_rw | ds_rw},
		{VK_IMAGE_LAYOUT_DEPTH_READ_ONLY_STENCIL_ATTACHMENT_OPTIMAL, shaders | tests,
			VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, shaders | tests, sh_rw | ds_rw},
		{VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_STENCIL_READ_ONLY_OPTIMAL, shaders | tests,
			VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, shaders | tests, sh_rw | ds_rw},
		{VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, shaders, 0, shaders, VK_ACCESS_SHADER_READ_BIT},
		{VK_IMAGE_LAYOUT_GENERAL, shaders, sh_rw, shaders, sh_rw},
		{VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, VK_PIPELINE_STAGE_TRANSFER_BIT,
			VK_ACCESS_TRANSFER_READ_BIT},
		{VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
			VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT},
		{VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0},
	};
	for (int i = 0; i < 11; ++i)
	{
		SCOPED_TRACE(i);
		const gfx_vk_barrier_access& e = expected[i];
		const gfx_vk_barrier_access& t = s_image_barrier_access[i];
		EXPECT_EQ(t.layout, e.layout);
		EXPECT_EQ(t.source_stages, e.source_stages);
		EXPECT_EQ(t.source_access, e.source_access);
		EXPECT_EQ(t.destination_stages, e.destination_stages);
		EXPECT_EQ(t.destination_access, e.destination_access);
		// Compares addresses, not values: the lookup must return the table's own row, which also
		// rules out an earlier row with the same layout.
		EXPECT_EQ(GFX_vk_get_barrier_access(VkImageLayout(e.layout)), &t);
	}
	// A layout without a row gives null, so callers that take arbitrary layouts have to check the
	// result.
	EXPECT_EQ(GFX_vk_get_barrier_access(VK_IMAGE_LAYOUT_PREINITIALIZED), nullptr);

	// The fill function assigns both rows' masks and touches nothing else.
	VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
	b.srcQueueFamilyIndex = 7;
	// The masks start with stray bits set. If the function ORed its stages in, 0xFFFF would
	// survive; plain assignment leaves just the transfer bit and the shader stages.
	unsigned src = 0xFFFF, dst = 0xFFFF;
	GFX_vk_fill_image_barrier(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, b, src, dst);
	EXPECT_EQ(b.srcAccessMask, VkAccessFlags(VK_ACCESS_TRANSFER_WRITE_BIT));
	EXPECT_EQ(b.dstAccessMask, VkAccessFlags(VK_ACCESS_SHADER_READ_BIT));
	EXPECT_EQ(src, unsigned(VK_PIPELINE_STAGE_TRANSFER_BIT));
	EXPECT_EQ(dst, shaders);
	EXPECT_EQ(b.srcQueueFamilyIndex, 7u);
}

// GFX_vk_transition_masks starts from the barrier table and then fits the masks to what the queue
// class can execute.
TEST(VkImageRules, TransitionMasksPerQueueClass)
{
	constexpr uint32_t shaders = VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
		VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
	constexpr uint32_t memory = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
	constexpr uint32_t top = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, bottom = VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT,
					   transfer = VK_PIPELINE_STAGE_TRANSFER_BIT;
	struct row
	{
		VkImageLayout from, to;
		uint32_t queue_class;
		gfx_vk_transition_masks expected;
	};
	// On a transfer queue shader stages are dropped, bottom-of-pipe joins the source and
	// top-of-pipe the destination: SHADER_READ_ONLY to TRANSFER_SRC goes from {shaders, transfer}
	// to {bottom, transfer | top}. Async compute narrows the shaders to the compute stage. A
	// source access of 0 turns into memory read and write, and an unchanged layout still gets full
	// masks.
	const row rows[] = {
		{VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, gfx_queue_class_generic,
			{shaders, shaders, memory, VK_ACCESS_SHADER_READ_BIT}},
		{VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, gfx_queue_class_transfer,
			{top | bottom, transfer | top, memory, VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT}},
		{VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, gfx_queue_class_transfer,
			{bottom, transfer | top, memory, VK_ACCESS_TRANSFER_READ_BIT}},
		{VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, gfx_queue_class_async_compute,
			{VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
				VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT}},
		// Shader access goes on a transfer queue; what is left empty becomes a memory dependency.
		{VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL, gfx_queue_class_transfer, {bottom, top, memory, memory}},
	};
	for (const row& r : rows)
	{
		SCOPED_TRACE(testing::Message() << r.from << " -> " << r.to << " on class " << r.queue_class);
		gfx_vk_layout_subresource_transition t;
		t.old_layout = r.from;
		t.new_layout = r.to;
		const gfx_vk_transition_masks m = GFX_vk_transition_masks(t, r.queue_class);
		EXPECT_EQ(m.source_stages, r.expected.source_stages);
		EXPECT_EQ(m.destination_stages, r.expected.destination_stages);
		EXPECT_EQ(m.source_access, r.expected.source_access);
		EXPECT_EQ(m.destination_access, r.expected.destination_access);
	}
	// Extras are ORed in before the queue's adjustments.
	gfx_vk_layout_subresource_transition t;
	t.old_layout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
	t.new_layout = VK_IMAGE_LAYOUT_GENERAL;
	t.extra_source_stages = VK_PIPELINE_STAGE_HOST_BIT;
	t.extra_destination_access = VK_ACCESS_HOST_READ_BIT;
	// A generic queue removes nothing, so the host bits must show up next to the table's transfer
	// stage and shader access.
	const gfx_vk_transition_masks m = GFX_vk_transition_masks(t, gfx_queue_class_generic);
	EXPECT_EQ(m.source_stages, uint32_t(VK_PIPELINE_STAGE_HOST_BIT | transfer));
	EXPECT_EQ(m.destination_access, uint32_t(VK_ACCESS_HOST_READ_BIT | VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT));
}

}  // namespace

namespace {

// Builds an allocation by hand, one info and one null VMA handle per page, without touching a
// device. The two vectors must stay the same length.
std::unique_ptr<gfx_vk_allocation> pages_of(std::initializer_list<VkDeviceSize> sizes)
{
	auto allocation = std::make_unique<gfx_vk_allocation>(VK_NULL_HANDLE, VK_NULL_HANDLE);
	uintptr_t memory = 0x1000;
	for (VkDeviceSize size : sizes)
	{
		VmaAllocationInfo info{};
		// The memory handles are made-up numbers, 0x1010, 0x1020 and so on. They differ so that a
		// bind pointing at the wrong page is noticed, and must not reach a Vulkan call.
		info.deviceMemory = reinterpret_cast<VkDeviceMemory>(memory += 0x10);
		// A non-zero offset keeps the place inside the memory block distinguishable from the place
		// inside the resource.
		info.offset = 256;
		info.size = size;
		allocation->m_allocation_infos.push_back(info);
		allocation->m_allocations.push_back(VK_NULL_HANDLE);
	}
	return allocation;
}

// Pages are laid end to end in the resource, so resource offsets run 0, 65536, 131072, while
// memory and memory offset come from each page's own info.
TEST(VkAllocationRules, SparseBindsFollowThePages)
{
	const auto allocation = pages_of({65536, 65536, 65536});
	const std::vector<VkSparseMemoryBind> binds = allocation->sparse_binds();
	// Fatal on purpose, as the loop indexes three binds.
	ASSERT_EQ(binds.size(), 3u);
	for (size_t i = 0; i < 3; ++i)
	{
		EXPECT_EQ(binds[i].resourceOffset, 65536u * i);
		EXPECT_EQ(binds[i].size, 65536u);
		EXPECT_EQ(binds[i].memory, allocation->m_allocation_infos[i].deviceMemory);
		EXPECT_EQ(binds[i].memoryOffset, 256u);
		EXPECT_EQ(binds[i].flags, 0u);
	}
}

// A direct bind takes one memory block, so an allocation of two pages must be refused before
// Vulkan is called; that is why null handles are enough here.
TEST(VkAllocationRulesDeathTest, SeveralPagesCannotBeBoundDirectly)
{
	const auto allocation = pages_of({4096, 4096});
	// The pattern asks for the message and, any number of lines later, the failed expression;
	// (.|\n)* spans the line breaks between them.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			allocation->bind_buffer(VK_NULL_HANDLE);
		},
		"bind_buffer\\(\\) called but allocation is multiple pages! Use sparse bindings instead(.|\n)*"
		"m_allocation_infos.size\\(\\) == 1");
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			allocation->bind_image(VK_NULL_HANDLE);
		},
		"bind_image\\(\\) called but allocation is multiple pages! Use sparse bindings instead(.|\n)*"
		"m_allocation_infos.size\\(\\) == 1");
}

}  // namespace
