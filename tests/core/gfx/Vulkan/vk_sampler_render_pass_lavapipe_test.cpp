// Samplers and render passes on Mesa's software driver under validation.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_format_table.h"
#include "core/gfx/Vulkan/gfx_vk_framebuffer.h"
#include "core/gfx/Vulkan/gfx_vk_texture.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/Vulkan/gfx_vk_render_pass.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/gfx/Vulkan/gfx_vk_sampler.h"
#include "kit/death.h"
#include "kit/gfx_fake.h"
#include "vk_raw_objects.h"
#include "vk_device_test.h"

namespace {

// Checks how sampler and render pass descriptions become Vulkan values, first as plain table
// lookups without a device, then by recording real command buffers and comparing layouts, load
// operations, barriers and pixels. For the device tests the fixture swaps the global pointers
// vkCmdBeginRendering and vkCmdBlitImage for wrappers that copy the arguments into g_rec and
// forward to the saved originals, so the driver still does the work. A typical test builds a pass
// and a framebuffer, records begin and end, records a read-back, and submits with run. Layout
// checks look at state tracked while recording, but pixels may be read only after run has
// returned.
struct recorded
{
	// The copies are shallow: the attachment pointers inside belong to the caller and may dangle
	// once the call returns. Read only plain values from here, such as layerCount or renderArea;
	// whatever lies behind a pointer is copied into the other vectors during the call.
	std::vector<VkRenderingInfo> infos;
	// Gets an entry only from a begin that has a depth attachment, so its indices can differ from
	// those of infos.
	std::vector<VkClearValue> depth_clears;
	// One inner vector per vkCmdBlitImage call, so the outer size counts calls and not regions.
	std::vector<std::vector<VkImageBlit>> blits;
	// Resolve mode of colour attachment 0, skipped when a begin has no colour attachment.
	std::vector<VkResolveModeFlagBits> first_colour_resolves;
	// Per begin: the depth and stencil load operations, none for a missing attachment.
	std::vector<std::pair<VkAttachmentLoadOp, VkAttachmentLoadOp>> depth_stencil_loads;
};
// Global because the Vulkan entry points take no user pointer through which a wrapper could find
// its test. SetUp replaces it with an empty one, so nothing carries over from test to test.
recorded g_rec;
// The real entry points, saved by SetUp before it installs the wrappers and put back by TearDown.
PFN_vkCmdBeginRendering s_begin_rendering;
PFN_vkCmdBlitImage s_blit;

VKAPI_ATTR void VKAPI_CALL record_begin_rendering(VkCommandBuffer cb, const VkRenderingInfo* info)
{
	g_rec.infos.push_back(*info);
	if (info->pDepthAttachment)
		g_rec.depth_clears.push_back(info->pDepthAttachment->clearValue);
	if (info->colorAttachmentCount)
		g_rec.first_colour_resolves.push_back(info->pColorAttachments[0].resolveMode);
	g_rec.depth_stencil_loads.emplace_back(
		info->pDepthAttachment ? info->pDepthAttachment->loadOp : VK_ATTACHMENT_LOAD_OP_NONE_EXT,
		info->pStencilAttachment ? info->pStencilAttachment->loadOp : VK_ATTACHMENT_LOAD_OP_NONE_EXT);
	// Forwarding is needed for more than the pixels: without the real begin, the matching end of
	// rendering would be invalid in this command buffer.
	s_begin_rendering(cb, info);
}

VKAPI_ATTR void VKAPI_CALL record_blit(VkCommandBuffer cb, VkImage src, VkImageLayout src_layout, VkImage dst,
	VkImageLayout dst_layout, uint32_t count, const VkImageBlit* regions, VkFilter filter)
{
	// The region array is valid only during the call, so it is copied whole.
	g_rec.blits.emplace_back(regions, regions + count);
	s_blit(cb, src, src_layout, dst, dst_layout, count, regions, filter);
}

// Image barriers as recorded, each with the stages of its call.
std::vector<VkImageMemoryBarrier> g_barriers;
// Runs parallel to g_barriers: entry i holds the source and destination stages of the call that
// recorded barrier i.
std::vector<std::pair<VkPipelineStageFlags, VkPipelineStageFlags>> g_barrier_stages;
PFN_vkCmdPipelineBarrier s_barrier;

VKAPI_ATTR void VKAPI_CALL record_barrier(VkCommandBuffer cb, VkPipelineStageFlags src, VkPipelineStageFlags dst,
	VkDependencyFlags flags, uint32_t memory_count, const VkMemoryBarrier* memory, uint32_t buffer_count,
	const VkBufferMemoryBarrier* buffers, uint32_t image_count, const VkImageMemoryBarrier* images)
{
	g_barriers.insert(g_barriers.end(), images, images + image_count);
	// Adds one pair per image barrier rather than per call, which keeps the indices equal. A call
	// with three image barriers adds the same pair three times, and one with none adds nothing to
	// either vector.
	g_barrier_stages.insert(g_barrier_stages.end(), image_count, {src, dst});
	s_barrier(cb, src, dst, flags, memory_count, memory, buffer_count, buffers, image_count, images);
}

// Records the image barriers of what fn records.
template <class F>
void record_barriers(F&& fn)
{
	g_barriers.clear();
	g_barrier_stages.clear();
	// Must not be nested: an inner call would save record_barrier itself as the original, and the
	// wrapper would then call itself without end.
	s_barrier = vkCmdPipelineBarrier;
	vkCmdPipelineBarrier = record_barrier;
	fn();
	vkCmdPipelineBarrier = s_barrier;
}

TEST(VkSamplerTables, CreateInfoFollowsTheDescription)
{
	EXPECT_EQ(GFX_vk_sampler_filter(0), VK_FILTER_NEAREST);
	EXPECT_EQ(GFX_vk_sampler_filter(1), VK_FILTER_LINEAR);
	// Filters 1 and 2 are both linear within a level. They differ in the mipmap mode, which the
	// rows below check.
	EXPECT_EQ(GFX_vk_sampler_filter(2), VK_FILTER_LINEAR);
	EXPECT_EQ(GFX_vk_address_mode(0), VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
	EXPECT_EQ(GFX_vk_address_mode(1), VK_SAMPLER_ADDRESS_MODE_REPEAT);
	EXPECT_EQ(GFX_vk_address_mode(2), VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT);

	const VkSamplerCreateInfo null = GFX_vk_sampler_create_info(gfx_null_sampler_desc);
	EXPECT_EQ(null.minFilter, VK_FILTER_NEAREST);
	EXPECT_EQ(null.magFilter, VK_FILTER_NEAREST);
	EXPECT_EQ(null.mipmapMode, VK_SAMPLER_MIPMAP_MODE_NEAREST);
	EXPECT_EQ(null.addressModeU, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
	EXPECT_EQ(null.addressModeW, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
	EXPECT_FALSE(null.anisotropyEnable);
	EXPECT_FALSE(null.compareEnable);
	EXPECT_EQ(null.compareOp, VK_COMPARE_OP_NEVER);
	// This range is far wider than any mip chain, so the sampler does not in effect clamp the
	// level of detail.
	EXPECT_EQ(null.minLod, -1000.0f);
	EXPECT_EQ(null.maxLod, 1000.0f);
	EXPECT_EQ(null.borderColor, VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE);
	EXPECT_FALSE(null.unnormalizedCoordinates);

	// Each row varies the min filter, the anisotropy and the compare flag together. An anisotropy
	// of 1.0 leaves the feature off while 1.5 already turns it on, and only min filter 2 gives
	// linear mipmapping. The greater-or-equal comparison fits depth being stored reversed, as the
	// depth clear tests show.
	const struct
	{
		int32_t min;
		float anisotropy;
		int32_t compare;
		VkFilter min_filter;
		VkSamplerMipmapMode mip;
		VkBool32 anisotropic;
		VkBool32 compared;
		VkCompareOp op;
	} rows[] = {
		{1, 1.0f, 0, VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_NEAREST, VK_FALSE, VK_FALSE, VK_COMPARE_OP_NEVER},
		{2, 1.5f, 1, VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR, VK_TRUE, VK_TRUE,
			VK_COMPARE_OP_GREATER_OR_EQUAL},
		{0, 16.0f, 0, VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST, VK_TRUE, VK_FALSE, VK_COMPARE_OP_NEVER},
	};
	for (const auto& r : rows)
	{
		gfx_sampler_desc d;
		d.min_filter = r.min;
		d.mag_filter = 1;
		// The two wrap modes differ on purpose, so that swapping U and V would fail the checks
		// below.
		d.wrap_s = 1;
		d.wrap_t = 2;
		d.max_anisotropy = r.anisotropy;
		d.compare = r.compare;
		const VkSamplerCreateInfo info = GFX_vk_sampler_create_info(d);
		EXPECT_EQ(info.minFilter, r.min_filter) << r.min;
		EXPECT_EQ(info.magFilter, VK_FILTER_LINEAR);
		EXPECT_EQ(info.mipmapMode, r.mip) << r.min;
		EXPECT_EQ(info.addressModeU, VK_SAMPLER_ADDRESS_MODE_REPEAT);
		EXPECT_EQ(info.addressModeV, VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT);
		EXPECT_EQ(info.anisotropyEnable, r.anisotropic) << r.anisotropy;
		// The value is passed through even where anisotropy is disabled, as in the first row.
		EXPECT_EQ(info.maxAnisotropy, r.anisotropy);
		EXPECT_EQ(info.compareEnable, r.compared);
		EXPECT_EQ(info.compareOp, r.op);
	}
}

TEST(VkSamplerTablesDeathTest, ModesAbove2AreFatal)
{
	// Other tests of this program may have started the driver's threads.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// 3 is the first value past the valid filters 0 to 2. The expected text speaks of a mip mode
	// although the bad field is mag_filter, and the test matches that text, so rewording the
	// message breaks it.
	gfx_sampler_desc bad_filter;
	bad_filter.mag_filter = 3;
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			GFX_vk_sampler_create_info(bad_filter);
		},
		"Unknown mip mode");
	// Uses wrap_r because the table test sets only the other two axes; a bad third axis has to be
	// caught as well.
	gfx_sampler_desc bad_edge;
	bad_edge.wrap_r = 3;
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			GFX_vk_sampler_create_info(bad_edge);
		},
		"Unknown sampler edge");
}

TEST(VkRenderPassTables, ActionsAndLayouts)
{
	EXPECT_EQ(GFX_vk_load_action_from_gfx(0), VK_ATTACHMENT_LOAD_OP_DONT_CARE);
	EXPECT_EQ(GFX_vk_load_action_from_gfx(1), VK_ATTACHMENT_LOAD_OP_CLEAR);
	EXPECT_EQ(GFX_vk_load_action_from_gfx(2), VK_ATTACHMENT_LOAD_OP_LOAD);
	EXPECT_EQ(GFX_vk_store_action_from_gfx(0), VK_ATTACHMENT_STORE_OP_DONT_CARE);
	EXPECT_EQ(GFX_vk_store_action_from_gfx(1), VK_ATTACHMENT_STORE_OP_STORE);
	EXPECT_EQ(GFX_vk_store_action_from_gfx(2), VK_ATTACHMENT_STORE_OP_STORE);

	// Indexed by depth read-only first and stencil read-only second. For example ds[0][1] is
	// writable depth with read-only stencil.
	const VkImageLayout ds[2][2] = {
		{VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_STENCIL_READ_ONLY_OPTIMAL},
		{VK_IMAGE_LAYOUT_DEPTH_READ_ONLY_STENCIL_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL},
	};
	for (int d = 0; d < 2; ++d)
		for (int s = 0; s < 2; ++s)
		{
			EXPECT_EQ(GFX_vk_image_layout_for_depth_stencil_attachment(d, s), ds[d][s]) << d << s;
			EXPECT_EQ(GFX_vk_image_layout_from_load_action(2, true, d, s), ds[d][s]);
		}
	// Actions 0 and 1 do not need the old contents, so the layout before the pass may be
	// UNDEFINED, which lets the transition drop them. Only action 2 has to name the layout that
	// holds the data.
	for (uint32_t action : {0u, 1u})
		for (bool depth : {false, true})
			EXPECT_EQ(GFX_vk_image_layout_from_load_action(action, depth, false, false), VK_IMAGE_LAYOUT_UNDEFINED);
	// For a colour attachment the two read-only flags have no influence, even when both are set.
	EXPECT_EQ(GFX_vk_image_layout_from_load_action(2, false, true, true), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
}

using skv_test::target_desc;

// Fixture that owns the hooks and the helpers for building passes and reading images back. The
// hooks are process-wide pointers, so they have to be restored after each test or later ones would
// keep recording into g_rec.
class VkRenderPasses : public skv_test::vk_device_test
{
protected:
	void SetUp() override
	{
		vk_device_test::SetUp();
		// Without a device nothing is hooked. TearDown tests the same condition, so it never
		// restores pointers that were not saved.
		if (!device)
			return;
		raw = std::make_unique<skv_test::vk_raw_objects>(device);
		g_rec = recorded();
		// The originals have to be saved before the pointers are overwritten, since the wrappers
		// forward through these copies.
		s_begin_rendering = vkCmdBeginRendering;
		s_blit = vkCmdBlitImage;
		vkCmdBeginRendering = record_begin_rendering;
		vkCmdBlitImage = record_blit;
	}

	void TearDown() override
	{
		if (device)
		{
			// Registered textures and views go through the resource pool; a view of a view
			// frees the view it holds only on the next pass.
			for (int pass = 0; pass < 3; ++pass)
			{
				device->wait_idle();
				device->get_resource_pool()->clean_up();
			}
			// The last clean-up may have released objects, so the device is idled once more before
			// the raw buffers go. They were made from the device and therefore have to go before
			// the base class tears down.
			device->wait_idle();
			raw.reset();
			vkCmdBeginRendering = s_begin_rendering;
			vkCmdBlitImage = s_blit;
		}
		vk_device_test::TearDown();
	}

	// Ends, submits and drains the command buffer. Memory returned by read_back holds the image
	// data only after this, so tests call read_back before run and look at the pixels afterwards.
	void run(gfx_vk_command_buffer* cb)
	{
		cb->end();
		cb->submit(false);
		drain();
	}

	gfx_object_handle<gfx_vk_render_pass> make_pass(const gfx_render_pass_desc& desc)
	{
		gfx_object_handle<gfx_render_pass> pass = device->create_render_pass(desc, "test pass");
		EXPECT_NE(dynamic_cast<gfx_vk_render_pass*>(pass.get()), nullptr);
		// Moves the reference from the base handle to one of the derived type: detach gives it up
		// and adopt takes it over, so no reference is added or lost. The static_cast relies on the
		// type checked in the line above.
		return gfx_object_handle<gfx_vk_render_pass>::adopt(static_cast<gfx_vk_render_pass*>(pass.detach()));
	}

	// Copies one level (and slice of a 3d image) of the image into a new host buffer.
	void* read_back(gfx_vk_command_buffer* cb, gfx_vk_image* image, uint32_t level, VkDeviceSize bytes,
		int32_t slice = 0)
	{
		void* mapped = nullptr;
		VkBuffer buffer = raw->make_buffer(bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, &mapped);
		gfx_vk_layout_subresource_transition t;
		// The barrier starts from the tracked layout, so tracking must be right before this helper
		// is called. Tests that move an image behind its object's back call assume_transition
		// first.
		t.old_layout = image->get_layout();
		t.new_layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
		image->perform_subresource_transition(cb, t);
		// The transition has to be in the command buffer before the copy that relies on the new
		// layout.
		cb->flush_barriers();
		const gfx_texture_desc& d = image->get_desc();
		VkBufferImageCopy copy{};
		copy.imageSubresource = {image->get_aspect(), level, 0, 1};
		// A slice of a 3d image is a depth offset and not an array layer. The layer above stays 0,
		// so for array images only the first layer is copied.
		copy.imageOffset = {0, 0, slice};
		// Each side is halved per level and held at 1 or more. A 5 by 3 image at level 2 gives 5
		// >> 2 = 1 and 3 >> 2 = 0, which becomes 1, so the copy is one texel and needs 4 bytes in
		// rgba8.
		copy.imageExtent = {std::max(1u, uint32_t(d.width) >> level), std::max(1u, uint32_t(d.height) >> level), 1};
		vkCmdCopyImageToBuffer(cb->get_command_buffer(), image->get_image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
			buffer, 1, &copy);
		// The copy is only recorded at this point, so the memory has no image data yet. It must be
		// read before TearDown resets raw.
		return mapped;
	}

	// Returns a borrowed pointer, good only while the framebuffer keeps its attachment. The index
	// is a colour slot or one of the k_ constants for resolve and depth.
	gfx_vk_image* image_of(gfx_vk_framebuffer* fb, int index) { return fb->get_attachment(index)->get_image_object(); }

	std::unique_ptr<skv_test::vk_raw_objects> raw;
};

// Adds nothing to the fixture; the name matters, because GoogleTest runs suites ending in
// DeathTest before the others.
class VkRenderPassesDeathTest : public VkRenderPasses
{
};

} // namespace

// Equal descriptions have to give the very same sampler object, so the test compares pointers and
// not contents.
TEST_F(VkRenderPasses, DeviceSharesSamplersAndTexturesUseThem)
{
	gfx_sampler_desc compare;
	compare.compare = 1;
	compare.min_filter = 2;
	auto plain = device->create_sampler(gfx_null_sampler_desc);
	auto depth = device->create_sampler(compare);
	EXPECT_EQ(device->create_sampler(gfx_null_sampler_desc).get(), plain.get());
	EXPECT_NE(depth.get(), plain.get());
	for (gfx_sampler* s : {plain.get(), depth.get()})
		EXPECT_NE(static_cast<gfx_vk_sampler*>(s)->get_vk_sampler(), VK_NULL_HANDLE);
	EXPECT_EQ(depth->get_desc(), compare);

	// Storage is never allocated here: the constructor alone must find the shared sampler for its
	// description.
	auto texture = gfx_object_handle<gfx_vk_texture>::adopt(new gfx_vk_texture(device, "sampled", nullptr,
		target_desc(gfx_render_surface_format::rgba8, 4, 4, gfx_texusage_sampler), compare));
	EXPECT_EQ(texture->m_sampler.get(), depth.get());
}

TEST_F(VkRenderPasses, DepthAndStencilDescriptionsFollowTheFormat)
{
	// The padded formats are the interesting rows: depth32f_x8 counts as depth only and
	// x32_stencil8 as stencil only, so the unused half never becomes an attachment. The format
	// none gives a valid pass without attachments.
	const struct
	{
		gfx_render_surface_format format;
		bool depth;
		bool stencil;
	} rows[] = {
		{gfx_render_surface_format::stencil8, false, true},
		{gfx_render_surface_format::depth32f_x8, true, false},
		{gfx_render_surface_format::depth24_stencil8, true, true},
		{gfx_render_surface_format::depth16, true, false},
		{gfx_render_surface_format::x32_stencil8, false, true},
		{gfx_render_surface_format::none, false, false},
	};
	for (const auto& r : rows)
	{
		gfx_render_pass_desc desc;
		desc.depth.format = r.format;
		desc.depth.load_action = 1;
		desc.depth.store_action = 1;
		auto pass = make_pass(desc);
		EXPECT_EQ(pass->has_depth(), r.depth) << int(r.format);
		EXPECT_EQ(pass->has_stencil(), r.stencil) << int(r.format);
		EXPECT_EQ(pass->get_color_attachment_count(), 0u);
	}

	gfx_render_pass_desc read_only;
	read_only.depth.format = gfx_render_surface_format::depth24_stencil8;
	read_only.depth.load_action = 2;
	read_only.depth.store_action = 1;
	read_only.depth.stencil_store_action = 1;
	read_only.depth_read_only = 1;
	auto pass = make_pass(read_only);
	// The description asks for a store, but read-only depth has nothing to write, so NONE is
	// expected. Unlike DONT_CARE it leaves the contents intact. The flag covers depth alone:
	// stencil keeps its store and a writable layout.
	EXPECT_EQ(pass->get_depth_attachment().storeOp, VK_ATTACHMENT_STORE_OP_NONE);
	EXPECT_EQ(pass->get_depth_attachment().imageLayout, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
	EXPECT_EQ(pass->get_depth_attachment().loadOp, VK_ATTACHMENT_LOAD_OP_LOAD);
	EXPECT_EQ(pass->get_stencil_attachment().storeOp, VK_ATTACHMENT_STORE_OP_STORE);
	EXPECT_EQ(pass->get_stencil_attachment().imageLayout, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
}

TEST_F(VkRenderPasses, DepthStencilPassesMoveTheirOwnAttachment)
{
	constexpr VkAttachmentLoadOp none = VK_ATTACHMENT_LOAD_OP_NONE_EXT, clear = VK_ATTACHMENT_LOAD_OP_CLEAR,
								 load = VK_ATTACHMENT_LOAD_OP_LOAD;
	using loads = std::vector<std::pair<VkAttachmentLoadOp, VkAttachmentLoadOp>>;
	const struct
	{
		gfx_render_surface_format format;
		VkImageLayout after;
		// Expected depth and stencil load operations of the first begin, followed by those of the
		// resume.
		loads begun_and_resumed;
	} rows[] = {
		// No depth: the stencil attachment moves at begin and stays there.
		{gfx_render_surface_format::stencil8, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
			{{none, clear}, {none, load}}},
		{gfx_render_surface_format::depth24_stencil8, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL,
			{{clear, clear}, {load, load}}},
	};
	for (const auto& r : rows)
	{
		// Support for these formats varies by device, so a row that cannot be rendered to is
		// skipped and not failed.
		if (!(GFX_vk_get_fmt_info(r.format).capabilities & gfx_texcap_render_target))
			continue;
		gfx_render_pass_desc desc;
		// Both aspects are cleared and stored. The store matters because the resume below loads
		// what the interrupted part left.
		desc.depth = {r.format, 1, 1, 1, 1};
		auto pass = make_pass(desc);
		gfx_framebuffer_desc fb_desc;
		fb_desc.depth() = skv_test::framebuffer_slot(target_desc(r.format, 4, 4));
		auto fb = committed_framebuffer(fb_desc);
		gfx_render_pass_begin_desc begin;
		begin.width = begin.height = 4;
		auto cb = recording("render pass test");
		// Drops what earlier rows recorded, so the comparison at the end sees only the two begins
		// of this row.
		g_rec.depth_stencil_loads.clear();
		pass->begin_render_pass(cb.get(), fb.get(), gfx_vk_render_pass_begin, begin);
		// Interrupted and resumed, the pass keeps what it has in depth and stencil.
		pass->interrupt_render_pass(cb.get());
		// A resume must turn the clear into a load, as clearing again would wipe what was drawn
		// before the interruption.
		pass->begin_render_pass(cb.get(), fb.get(), gfx_vk_render_pass_resume, begin);
		pass->end_render_pass(cb.get(), fb.get(), begin, true);
		run(cb.get());
		EXPECT_EQ(image_of(fb.get(), gfx_vk_framebuffer::k_depth_index)->get_layout(), r.after) << int(r.format);
		EXPECT_EQ(g_rec.depth_stencil_loads, r.begun_and_resumed) << int(r.format);
	}
}

TEST_F(VkRenderPasses, ResolveNeedsSeveralSamples)
{
	gfx_render_pass_desc desc;
	// The last value asks for a resolve. With the default sample count that request is ignored,
	// and the same description with four samples honours it.
	desc.color[0] = {gfx_render_surface_format::rgba8, 1, 1, 1};
	desc.color[3] = {gfx_render_surface_format::rgba8, 0, 0, 1};  // gaps close up
	auto single = make_pass(desc);
	ASSERT_EQ(single->get_color_attachment_count(), 2u);
	for (uint32_t i = 0; i < 2; ++i)
		EXPECT_EQ(single->get_color_attachment(i).resolveMode, VK_RESOLVE_MODE_NONE);
	// Attachment 1 carries the load action 0 given to slot 3, which shows that slot 3 moved down
	// to index 1.
	EXPECT_EQ(single->get_color_attachment(1).loadOp, VK_ATTACHMENT_LOAD_OP_DONT_CARE);
	desc.sample_count = 4;
	auto multi = make_pass(desc);
	EXPECT_EQ(multi->get_color_attachment(0).resolveMode, VK_RESOLVE_MODE_AVERAGE_BIT);
	EXPECT_EQ(multi->get_color_attachment(0).resolveImageLayout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
	EXPECT_EQ(multi->get_color_attachment(0).imageLayout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
}

TEST_F(VkRenderPasses, MultisampledClearIsResolvedAndReadBack)
{
	gfx_render_pass_desc desc;
	desc.sample_count = 4;
	desc.color[0] = {gfx_render_surface_format::rgba8, 1, 1, 1};
	desc.depth = {gfx_render_surface_format::depth32f, 1, 1, 0, 0};
	auto pass = make_pass(desc);
	gfx_texture_desc colour = target_desc(gfx_render_surface_format::rgba8, 8, 8);
	colour.samples = 4;
	gfx_texture_desc depth = target_desc(gfx_render_surface_format::depth32f, 8, 8);
	depth.samples = 4;
	gfx_framebuffer_desc fb_desc;
	fb_desc.color(0) = skv_test::framebuffer_slot(colour);
	fb_desc.resolve(0) = skv_test::framebuffer_slot(target_desc(gfx_render_surface_format::rgba8, 8, 8, gfx_texusage_sampler));
	fb_desc.depth() = skv_test::framebuffer_slot(depth);
	auto fb = committed_framebuffer(fb_desc);
	ASSERT_TRUE(fb->is_multisampled());

	gfx_render_pass_begin_desc begin;
	// No single layer is selected; the target has one layer, so the recorded layerCount must still
	// be 1.
	begin.layer = -1;
	begin.width = begin.height = 8;
	const float clear[4] = {1.0f, 0.0f, 1.0f, 1.0f};
	std::memcpy(begin.clear_colors[0], clear, sizeof(clear));
	begin.clear_depth = 0.25f;
	auto cb = recording("render pass test");
	pass->begin_render_pass(cb.get(), fb.get(), gfx_vk_render_pass_begin, begin);
	pass->end_render_pass(cb.get(), fb.get(), begin, true);
	// Layouts are tracked while recording, so these checks hold before anything is submitted. The
	// resolve target must end up ready for sampling.
	gfx_vk_image* resolved = image_of(fb.get(), gfx_vk_framebuffer::k_resolve_index);
	EXPECT_EQ(resolved->get_layout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
	EXPECT_EQ(image_of(fb.get(), gfx_vk_framebuffer::k_depth_index)->get_layout(),
		VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
	// The attachment keeps a layout of its own beside that of its image, and the two must agree.
	EXPECT_EQ(fb->get_attachment(gfx_vk_framebuffer::k_resolve_index)->m_layout,
		VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
	auto* pixels = static_cast<const uint8_t*>(read_back(cb.get(), resolved, 0, 8 * 8 * 4));
	run(cb.get());

	ASSERT_EQ(g_rec.infos.size(), 1u);
	EXPECT_EQ(g_rec.infos[0].layerCount, 1u);
	EXPECT_EQ(g_rec.infos[0].renderArea.extent.width, 8u);
	ASSERT_EQ(g_rec.depth_clears.size(), 1u);
	// Depth is reversed on the way to Vulkan: 1 - 0.25 = 0.75. Both numbers are exact in binary,
	// so comparing for equality is sound.
	EXPECT_EQ(g_rec.depth_clears[0].depthStencil.depth, 0.75f);
	for (int i = 0; i < 64; ++i)
	{
		ASSERT_EQ(pixels[4 * i], 255) << i;
		ASSERT_EQ(pixels[4 * i + 1], 0) << i;
		ASSERT_EQ(pixels[4 * i + 2], 255) << i;
	}

	// A resumable pass may be interrupted before its end: rendering resolves nothing, the end does.
	begin.mode = 2;
	// Green replaces the magenta of the first pass in the same resolve image, so a resolve that
	// did not happen would leave the old colour and fail below.
	const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
	std::memcpy(begin.clear_colors[0], green, sizeof(green));
	auto resumable = recording("resumable pass");
	pass->begin_render_pass(resumable.get(), fb.get(), gfx_vk_render_pass_begin, begin);
	pass->end_render_pass(resumable.get(), fb.get(), begin, true);
	pixels = static_cast<const uint8_t*>(read_back(resumable.get(), resolved, 0, 8 * 8 * 4));
	run(resumable.get());
	// The first begin resolves as part of rendering and the second does not. Since the second
	// read-back is green all the same, the resolve must have been recorded by end_render_pass.
	EXPECT_EQ(g_rec.first_colour_resolves,
		(std::vector<VkResolveModeFlagBits>{VK_RESOLVE_MODE_AVERAGE_BIT, VK_RESOLVE_MODE_NONE}));
	for (int i = 0; i < 64; ++i)
	{
		ASSERT_EQ(pixels[4 * i], 0) << i;
		ASSERT_EQ(pixels[4 * i + 1], 255) << i;
	}
}

// Follows the reversed clear value into the image itself, not just into the recorded begin. The 4
// by 4 target holds 16 floats, hence 64 bytes, and elements 0 and 15 are opposite corners.
TEST_F(VkRenderPasses, DepthClearReachesTheImageReversed)
{
	gfx_render_pass_desc desc;
	desc.depth = {gfx_render_surface_format::depth32f, 1, 1, 0, 0};
	auto pass = make_pass(desc);
	gfx_framebuffer_desc fb_desc;
	fb_desc.depth() = skv_test::framebuffer_slot(target_desc(gfx_render_surface_format::depth32f, 4, 4));
	auto fb = committed_framebuffer(fb_desc);
	gfx_render_pass_begin_desc begin;
	begin.width = begin.height = 4;
	begin.clear_depth = 0.25f;
	auto cb = recording("render pass test");
	pass->begin_render_pass(cb.get(), fb.get(), gfx_vk_render_pass_begin, begin);
	pass->end_render_pass(cb.get(), fb.get(), begin, true);
	auto* depth =
		static_cast<const float*>(read_back(cb.get(), image_of(fb.get(), gfx_vk_framebuffer::k_depth_index), 0, 64));
	run(cb.get());
	EXPECT_EQ(depth[0], 0.75f);
	EXPECT_EQ(depth[15], 0.75f);
}

TEST_F(VkRenderPasses, ThreeDimensionalTargetsRenderOneSliceAtATime)
{
	gfx_texture_desc volume = target_desc(gfx_render_surface_format::rgba8, 4, 4, gfx_texusage_sampler);
	volume.type = gfx_texture_type_3d;
	volume.depth = 4;
	gfx_framebuffer_desc fb_desc;
	fb_desc.color(0) = skv_test::framebuffer_slot(volume);
	fb_desc.one_layer_at_a_time = 1;
	auto fb = committed_framebuffer(fb_desc);
	gfx_vk_image* image = image_of(fb.get(), 0);
	// Vulkan allows a 2D view of a slice of a 3d image only if the image was created with this
	// flag.
	EXPECT_TRUE(image->get_image_create_info().flags & VK_IMAGE_CREATE_2D_ARRAY_COMPATIBLE_BIT);
	// With one layer at a time the chain has one entry per depth slice, four here, and begin.layer
	// picks among them.
	ASSERT_EQ(fb->get_chain_length(), 4u);

	gfx_render_pass_desc desc;
	desc.color[0] = {gfx_render_surface_format::rgba8, 1, 1};
	auto pass = make_pass(desc);
	gfx_render_pass_begin_desc begin;
	begin.layer = 2;
	begin.width = begin.height = 4;
	const float clear[4] = {0.0f, 1.0f, 0.0f, 1.0f};
	std::memcpy(begin.clear_colors[0], clear, sizeof(clear));
	auto cb = recording("render pass test");
	pass->begin_render_pass(cb.get(), fb.get(), gfx_vk_render_pass_begin, begin);
	pass->end_render_pass(cb.get(), fb.get(), begin, true);
	// Reads slice 2, the one chosen by begin.layer; 4 by 4 texels of 4 bytes make 64.
	auto* texel = static_cast<const uint8_t*>(read_back(cb.get(), image, 0, 64, 2));
	run(cb.get());
	ASSERT_EQ(g_rec.infos.size(), 1u);
	EXPECT_EQ(texel[0], 0);
	EXPECT_EQ(texel[1], 255);
}

TEST_F(VkRenderPasses, MipmapsOfAnOddImageHalveEachLevel)
{
	gfx_texture_desc d = target_desc(gfx_render_surface_format::rgba8, 5, 3, gfx_texusage_sampler);
	d.mipmapped = 1;
	auto image = gfx_object_handle<gfx_vk_image>::adopt(new gfx_vk_image(device, "odd", d, nullptr));
	ASSERT_EQ(image->create_image(0), VK_SUCCESS);
	auto cb = recording("render pass test");
	gfx_vk_layout_subresource_transition t;
	t.new_layout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
	image->perform_subresource_transition(cb.get(), t);
	cb->flush_barriers();
	const VkClearColorValue colour{{0.0f, 1.0f, 1.0f, 1.0f}};
	// Only level 0 is cleared, so a cyan texel in level 2 can have got there only through the
	// blits.
	const VkImageSubresourceRange level0{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
	vkCmdClearColorImage(cb->get_command_buffer(), image->get_image(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &colour,
		1, &level0);
	// Only the generation runs under the barrier hook. The read-back also moves the image to
	// TRANSFER_SRC, and recording it would upset the count of sources below. The arguments 5, 3, 3
	// are width, height and number of levels.
	record_barriers(
		[&] { GFX_vk_generate_mipmaps(image->get_image(), cb.get(), 5, 3, 3, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL); });
	// The generator gets a bare VkImage and cannot update the image object. This call tells the
	// object which layout the levels were left in, and read_back starts its barrier from there.
	image->assume_transition(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
	auto* texel = static_cast<const uint8_t*>(read_back(cb.get(), image.get(), 2, 4));
	run(cb.get());

	// Each level becomes a blit source after the transfer that wrote it: transfer to transfer.
	size_t sources = 0;
	for (size_t i = 0; i < g_barriers.size(); ++i)
	{
		if (g_barriers[i].newLayout != VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL)
			continue;
		++sources;
		EXPECT_EQ(g_barriers[i].oldLayout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
		EXPECT_EQ(g_barrier_stages[i].first, VkPipelineStageFlags(VK_PIPELINE_STAGE_TRANSFER_BIT)) << i;
		EXPECT_EQ(g_barrier_stages[i].second, VkPipelineStageFlags(VK_PIPELINE_STAGE_TRANSFER_BIT)) << i;
	}
	// Three sources for two blits: the last level is moved as well, although nothing is blitted
	// from it.
	EXPECT_EQ(sources, 3u);

	ASSERT_EQ(g_rec.blits.size(), 2u);
	// Sizes round down and stop at 1: 5 by 3 becomes 2 by 1, then 2 >> 1 = 1 and 1 >> 1 = 0,
	// raised to 1. A zero extent would make an empty blit.
	const int32_t sizes[3][2] = {{5, 3}, {2, 1}, {1, 1}};
	for (uint32_t i = 0; i < 2; ++i)
	{
		const VkImageBlit& b = g_rec.blits[i][0];
		EXPECT_EQ(b.srcSubresource.mipLevel, i);
		EXPECT_EQ(b.dstSubresource.mipLevel, i + 1);
		EXPECT_EQ(b.srcOffsets[1].x, sizes[i][0]);
		EXPECT_EQ(b.srcOffsets[1].y, sizes[i][1]);
		EXPECT_EQ(b.dstOffsets[1].x, sizes[i + 1][0]);
		EXPECT_EQ(b.dstOffsets[1].y, sizes[i + 1][1]);
	}
	EXPECT_EQ(texel[0], 0);
	EXPECT_EQ(texel[1], 255);
	EXPECT_EQ(texel[2], 255);
}

TEST_F(VkRenderPasses, MipmapsOfAnArrayImageLeaveEveryLayerShaderReadable)
{
	gfx_texture_desc d = target_desc(gfx_render_surface_format::rgba8, 4, 4, gfx_texusage_sampler);
	d.type = gfx_texture_type_2d_array;
	d.layers = 2;
	d.mipmapped = 1;
	auto image = gfx_object_handle<gfx_vk_image>::adopt(new gfx_vk_image(device, "layers", d, nullptr));
	ASSERT_EQ(image->create_image(0), VK_SUCCESS);
	auto cb = recording("render pass test");
	gfx_vk_layout_subresource_transition t;
	t.new_layout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
	image->perform_subresource_transition(cb.get(), t);
	cb->flush_barriers();
	const VkClearColorValue colour{{1.0f, 0.0f, 1.0f, 1.0f}};
	// Clears level 0 of both layers, so each layer has a source for its own chain.
	const VkImageSubresourceRange level0{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 2};
	vkCmdClearColorImage(cb->get_command_buffer(), image->get_image(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &colour,
		1, &level0);
	GFX_vk_generate_mipmaps(image->get_image(), cb.get(), 4, 4, 3, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 2);
	image->assume_transition(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
	// The read-back moves every layer from the tracked layout: validation checks that layer 1
	// really is where the tracked layout says.
	auto* texel = static_cast<const uint8_t*>(read_back(cb.get(), image.get(), 2, 4));
	run(cb.get());
	// These bytes come from layer 0, since read_back copies no other. For layer 1 the test relies
	// on the validation of the read-back barrier.
	EXPECT_EQ(texel[0], 255);
	EXPECT_EQ(texel[1], 0);
	EXPECT_EQ(texel[2], 255);
}

TEST_F(VkRenderPasses, PassEndFillsTheMipChainOfAStoredTarget)
{
	gfx_render_pass_desc desc;
	// No resolve is asked for; the final 1 requests mipmaps at the end of the pass.
	desc.color[0] = {gfx_render_surface_format::rgba8, 1, 1, 0, 1};
	auto pass = make_pass(desc);
	gfx_texture_desc mipped = target_desc(gfx_render_surface_format::rgba8, 4, 4, gfx_texusage_sampler);
	mipped.mipmapped = 1;
	gfx_framebuffer_desc fb_desc;
	fb_desc.color(0) = skv_test::framebuffer_slot(mipped);
	auto fb = committed_framebuffer(fb_desc);
	gfx_render_pass_begin_desc begin;
	begin.width = begin.height = 4;
	const float clear[4] = {0.0f, 0.0f, 1.0f, 1.0f};
	std::memcpy(begin.clear_colors[0], clear, sizeof(clear));
	auto cb = recording("render pass test");
	pass->begin_render_pass(cb.get(), fb.get(), gfx_vk_render_pass_begin, begin);
	pass->end_render_pass(cb.get(), fb.get(), begin, true);
	gfx_vk_image* image = image_of(fb.get(), 0);
	EXPECT_EQ(image->get_layout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
	auto* texel = static_cast<const uint8_t*>(read_back(cb.get(), image, 2, 4));
	run(cb.get());
	// A 4 by 4 target has levels of 4, 2 and 1 texels a side, so two blits fill the chain.
	EXPECT_EQ(g_rec.blits.size(), 2u);
	// The pass clears only the top level to blue, so blue in level 2 proves that the chain was
	// filled from it.
	EXPECT_EQ(texel[2], 255);
	EXPECT_EQ(texel[0], 0);
}

TEST_F(VkRenderPassesDeathTest, ResumeNeedsStoredColour)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	gfx_render_pass_desc desc;
	// Store action 0 lets the contents be dropped at the end of the pass. A resume would have to
	// load them, so it must stop the program instead of reading undefined colour.
	desc.color[0] = {gfx_render_surface_format::rgba8, 1, 0, 0};
	auto pass = make_pass(desc);
	gfx_framebuffer_desc fb_desc;
	fb_desc.color(0) = skv_test::framebuffer_slot(target_desc(gfx_render_surface_format::rgba8, 4, 4));
	auto fb = committed_framebuffer(fb_desc);
	gfx_render_pass_begin_desc begin;
	begin.width = begin.height = 4;
	auto cb = recording("render pass test");
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			pass->begin_render_pass(cb.get(), fb.get(), gfx_vk_render_pass_resume, begin);
		},
		"Attachment store operation must be STORE for bridge support");
	// The fatal call ran only in the child process. In the parent the command buffer is still
	// recording, so it is ended and submitted before the fixture tears down.
	run(cb.get());
}

TEST_F(VkRenderPasses, BindableImagesMoveWholeAndViewsKeepDiscardOnlyWhenTheySeeEverything)
{
	gfx_texture_desc d =
		target_desc(gfx_render_surface_format::rgba8, 4, 4, gfx_texusage_sampler | gfx_texusage_render_target);
	d.mipmapped = 1;
	auto texture = gfx_object_handle<gfx_vk_texture>::adopt(new gfx_vk_texture(device, "target", nullptr, d, {}));
	texture->allocate_storage(false, nullptr);
	gfx_framebuffer_desc fb_desc;
	fb_desc.color(0) = skv_test::framebuffer_slot(target_desc(gfx_render_surface_format::rgba8, 4, 4, gfx_texusage_sampler));
	auto fb = committed_framebuffer(fb_desc);
	// A level count of 0xFFFFFFFF takes in all remaining levels, so this view covers the whole
	// image, whereas the next one sees level 1 alone. The third is a view made from a view, which
	// has to lead to the same image.
	auto all = texture->create_texture_view(0, 0xFFFFFFFF, 0, 1, false, 0);
	auto one_level = texture->create_texture_view(1, 1, 0, 1, false, 0);
	auto view_of_all = gfx_object_handle<gfx_texture_view>::adopt(new gfx_vk_texture_view(device, all.get(),
		gfx_render_surface_format::none, 0, 0, 0xFFFFFFFF, 0, 1, false, 0));

	g_barriers.clear();
	g_barrier_stages.clear();
	s_barrier = vkCmdPipelineBarrier;
	vkCmdPipelineBarrier = record_barrier;
	// Every row asks for a discard; discarded tells whether the request may be honoured. A view of
	// level 1 alone must not discard, because the barrier covers the whole image and would lose
	// levels the view does not see.
	const struct
	{
		gfx_bindable_image* image;
		bool discarded;
	} rows[] = {
		{texture.get(), true},
		{all.get(), true},
		{one_level.get(), false},
		{view_of_all.get(), true},
		{fb->get_attachment(0), true},
	};
	auto cb = recording("render pass test");
	for (const auto& r : rows)
	{
		GFX_vk_transition_bindable_image_for_rendering(cb.get(), r.image, true,
			VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
		// Flushing after each move gives it a barrier of its own, so row i owns entries 2 * i and
		// 2 * i + 1.
		cb->flush_barriers();
		GFX_vk_transition_bindable_image_for_rendering(cb.get(), r.image, true,
			VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
		cb->flush_barriers();
	}
	vkCmdPipelineBarrier = s_barrier;
	run(cb.get());

	ASSERT_EQ(g_barriers.size(), 2 * std::size(rows));
	for (size_t i = 0; i < std::size(rows); ++i)
	{
		// Takes the second move of each row. The first one has just left the image in the colour
		// attachment layout, so an old layout of UNDEFINED here can only come from the discard.
		const VkImageMemoryBarrier& b = g_barriers[2 * i + 1];
		EXPECT_EQ(b.oldLayout,
			rows[i].discarded ? VK_IMAGE_LAYOUT_UNDEFINED : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL) << i;
		EXPECT_EQ(b.newLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
		EXPECT_EQ(b.subresourceRange.baseMipLevel, 0u);
		// The first four rows share one 4 by 4 image with three levels, and even the single-level
		// view moves all three. The framebuffer target is not mipmapped and has one.
		EXPECT_EQ(b.subresourceRange.levelCount, i < 4 ? 3u : 1u) << i;
	}
	// The later moves of this image went through views, yet the image and the texture must both
	// know the final layout.
	EXPECT_EQ(texture->get_current_image()->get_layout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
	EXPECT_EQ(texture->m_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
}

TEST_F(VkRenderPassesDeathTest, OtherBindableImagesAreFatal)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// A bindable image that is neither a Vulkan texture, view nor framebuffer attachment. Its
	// layout cannot be tracked, so the transition has to stop rather than guess.
	skv_test::fake_texture foreign(device, "foreign", target_desc(gfx_render_surface_format::rgba8, 4, 4), {});
	auto cb = recording("render pass test");
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			GFX_vk_transition_bindable_image_for_rendering(cb.get(), &foreign, false,
				VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
		},
		"Unsupported image type");
	run(cb.get());
}
