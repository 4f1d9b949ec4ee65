// Textures, texture views, framebuffers and attachments on Mesa's software driver under
// validation: uploads and their image slots, layouts, views, framebuffer chains and the queue
// family ownership transfers of command buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_format_table.h"
#include "core/gfx/Vulkan/gfx_vk_framebuffer.h"
#include "core/gfx/Vulkan/gfx_vk_framebuffer_attachment.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/gfx/Vulkan/gfx_vk_texture.h"
#include "core/gfx/Vulkan/gfx_vk_transfer.h"
#include "core/thread/UTL_runloop.h"
#include "kit/death.h"
#include "vk_device_test.h"

namespace {

// Drives textures and framebuffers through real uploads, layout changes and clears, then checks
// the state they publish and, for several uploads and clears, a texel read back from the GPU. Work
// is recorded or handed to the transfer coordinator, submitted, and waited for with settle();
// results and busy flags are read after that wait. Tests of rules alone need no device. Where the
// driver cannot show a behaviour, a Vulkan function pointer is swapped: for the length of a scope
// in the barrier capture, or inside the child process of a death test.
gfx_texture_desc colour_desc(int width, int height, gfx_texture_usage usage = gfx_texusage_sampler)
{
	return skv_test::target_desc(gfx_render_surface_format::rgba8, width, height, usage);
}

// Brings together what the texture tests share: creation, an upload of one repeated byte and a
// readback of one texel. The upload does not wait for the GPU, so a test calls settle() before it
// looks at the outcome, or leaves it out on purpose to meet a busy texture.
class VkTextures : public skv_test::vk_transfer_test
{
protected:
	// Adopting takes over the reference that the new object starts with and adds none, so the
	// returned handle is the sole owner.
	gfx_object_handle<gfx_vk_texture> make_texture(const gfx_texture_desc& desc, const char* name = "test texture")
	{
		return gfx_object_handle<gfx_vk_texture>::adopt(new gfx_vk_texture(device, name, nullptr, desc, {}));
	}

	// One upload of a 4x4 rgba8 level filled with the byte.
	void upload(gfx_vk_texture* texture, uint8_t byte, bool immediate = true)
	{
		// Four bytes per rgba8 texel, so a 4x4 texture takes 64. The vector dies on return,
		// possibly before the GPU has copied anything, so the transfer must have taken its own
		// copy of the bytes by then.
		std::vector<uint8_t> pixels(size_t(texture->get_desc().width) * texture->get_desc().height * 4, byte);
		texture->begin_image_transfer(immediate);
		texture->set_image(pixels.data(), 0, 0, gfx_render_surface_format::rgba8);
		texture->end_image_transfer();
	}

	// The first texel of mip 0, layer 0, copied back through the GPU.
	uint32_t first_texel(gfx_bindable_image* image)
	{
		auto readback = coordinator->create_transfer_buffer(gfx_buffer_usage_none, gfx_transfer_readback, 256,
			"readback");
		// One texel is 4 bytes, which fits easily into the 256-byte buffer.
		gfx_buffer_image_copy region;
		region.width = 1;
		region.height = 1;
		region.depth = 1;
		coordinator->encode_transfers(gfx_transfer_execution_root, [&](gfx_transfer_encoder* encoder) {
			encoder->copy_image_to_buffer(image, readback->fetch_ref(), {region});
		});
		// The host memory holds the texel once the GPU has finished the copy, so the wait has to
		// come before the memcpy.
		settle();
		uint32_t texel = 0;
		std::memcpy(&texel, readback->m_host_data, 4);
		return texel;
	}

	void submit(gfx_vk_command_buffer* cb)
	{
		// Vulkan accepts a command buffer for submission only after its recording has ended.
		cb->end();
		cb->submit(false);
	}

	// Issues root-queue work that no completion pass has seen yet.
	void issue_root_work()
	{
		// An empty command buffer is enough, since what counts is that work was issued, not what
		// it does.
		auto cb = recording("layout test");
		submit(cb.get());
	}

};

TEST(VkTextureRules, MipCountsAndLayoutRequests)
{
	// A full chain halves the larger side down to 1: 256 gives 9 levels, and 5x3 goes 5, 2, 1 for
	// 3 levels. Without the mipmapped flag the count is 1, and a size of 0x0 also gives 1 rather
	// than 0.
	struct
	{
		int width, height;
		uint32_t mipmapped, mips;
	} mip_cases[] = {{256, 64, 1, 9}, {1, 1, 1, 1}, {256, 64, 0, 1}, {0, 0, 1, 1}, {5, 3, 1, 3}};
	for (const auto& c : mip_cases)
	{
		gfx_texture_desc desc;
		desc.width = c.width;
		desc.height = c.height;
		desc.mipmapped = c.mipmapped;
		EXPECT_EQ(GFX_vk_texture_mip_count(desc), c.mips) << c.width << "x" << c.height;
	}

	struct
	{
		// Request 0 picks the read-only layout that fits the kind of image, colour or depth.
		// Request 1 depends on the current layout: GENERAL stays GENERAL and a sampled image stays
		// sampled. The requests 2 to 6 are tried from UNDEFINED, and the unknown number 9 yields
		// UNDEFINED.
		gfx_texture_layout request;
		bool depth;
		VkImageLayout current, expected;
	} layout_cases[] = {
		{0, false, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
		{0, true, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL},
		{1, false, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL},
		{1, false, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
		{2, false, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL},
		{2, true, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL},
		{3, false, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR},
		{4, false, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL},
		{5, false, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL},
		{6, false, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL},
		{9, false, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_UNDEFINED},
	};
	for (const auto& c : layout_cases)
		EXPECT_EQ(GFX_vk_layout_for_texture_layout(c.request, c.depth, c.current), c.expected) << c.request;
}

TEST(VkTextureRules, SwizzlesAndRenderViews)
{
	// A mapping packs one selector per byte, with red in the lowest. Here 3 sends the red channel
	// to red, green and blue, and 1 in the top byte makes alpha a constant one.
	const VkComponentMapping swizzled = GFX_vk_component_mapping(3 | 3 << 8 | 3 << 16 | 1 << 24,
		gfx_render_surface_format::rgba8);
	EXPECT_EQ(swizzled.r, VK_COMPONENT_SWIZZLE_R);
	EXPECT_EQ(swizzled.b, VK_COMPONENT_SWIZZLE_R);
	EXPECT_EQ(swizzled.a, VK_COMPONENT_SWIZZLE_ONE);
	// 7 lies beyond the selectors tested here and falls back to identity instead of failing.
	EXPECT_EQ(GFX_vk_component_mapping(7, gfx_render_surface_format::rgba8).r, VK_COMPONENT_SWIZZLE_IDENTITY);
	// The remaining selectors: 2 is a constant zero, and 4, 5 and 6 pick green, blue and alpha.
	const VkComponentMapping rest = GFX_vk_component_mapping(2 | 4 << 8 | 5 << 16 | 6 << 24,
		gfx_render_surface_format::rgba8);
	EXPECT_EQ(rest.r, VK_COMPONENT_SWIZZLE_ZERO);
	EXPECT_EQ(rest.g, VK_COMPONENT_SWIZZLE_G);
	EXPECT_EQ(rest.b, VK_COMPONENT_SWIZZLE_B);
	EXPECT_EQ(rest.a, VK_COMPONENT_SWIZZLE_A);
	// An alpha8 texture keeps its value in the red channel of the image, so even the default
	// mapping 0 must route red to alpha and make red read as zero.
	const VkComponentMapping alpha = GFX_vk_component_mapping(0, gfx_render_surface_format::alpha8);
	EXPECT_EQ(alpha.r, VK_COMPONENT_SWIZZLE_ZERO);
	EXPECT_EQ(alpha.a, VK_COMPONENT_SWIZZLE_R);

	gfx_texture_desc volume = colour_desc(8, 8);
	volume.type = gfx_texture_type_3d;
	volume.depth = 4;
	// Rendering into a volume addresses its slices as layers, so a depth of 4 becomes a 2D array
	// of 4 layers.
	const gfx_texture_desc slices = gfx_vk_image_attachment::render_view_desc(volume, 4);
	EXPECT_EQ(slices.type, gfx_texture_type_2d_array);
	EXPECT_EQ(slices.layers, 4u);
	gfx_texture_desc cube = colour_desc(8, 8);
	cube.type = gfx_texture_type_cube;
	// A cube rendered one face at a time needs a plain 2D view; the cube type remains when the
	// view covers all six faces.
	EXPECT_EQ(gfx_vk_image_attachment::render_view_desc(cube, 1).type, gfx_texture_type_2d);
	EXPECT_EQ(gfx_vk_image_attachment::render_view_desc(cube, 6).type, gfx_texture_type_cube);
}

// Two writes to the same level within one transfer must collapse into one copy. If both were kept,
// they would write the same texels and the result would hang on their order.
TEST_F(VkTextures, UploadReadsBackAndTheLaterCopyOfALevelWins)
{
	auto texture = make_texture(colour_desc(4, 4));
	std::vector<uint8_t> first(64, 0x11), second(64, 0x5A);
	texture->begin_image_transfer(true);
	texture->set_image(first.data(), 0, 0, gfx_render_surface_format::rgba8);
	texture->set_image(second.data(), 0, 0, gfx_render_surface_format::rgba8);
	// Checked while the transfer is still open, since ending it hands the copies over.
	ASSERT_EQ(texture->get_pending_transfer()->copies.size(), 1u);
	texture->end_image_transfer();
	settle();
	ASSERT_TRUE(texture->has_storage());
	EXPECT_TRUE(texture->is_signalled());
	EXPECT_FALSE(texture->is_busy());
	EXPECT_EQ(texture->m_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
	EXPECT_EQ(first_texel(texture.get()), 0x5A5A5A5Au);
	// A non-streaming texture lets go of its staging memory once the upload is done.
	EXPECT_EQ(texture->get_staging_buffer(), nullptr);
}

// Staging memory is laid out layer by layer, with the mip levels of a layer one after another
// inside it.
TEST_F(VkTextures, StagingOffsetsFollowLayersAndLevels)
{
	gfx_texture_desc desc = colour_desc(8, 8);
	desc.mipmapped = 1;
	desc.type = gfx_texture_type_2d_array;
	desc.layers = 2;
	auto texture = make_texture(desc);
	const gfx_texture_format_info& info = device->get_texture_format_info(gfx_render_surface_format::rgba8);
	// An 8x8 texture has 4 levels (8, 4, 2, 1), so this is the size of one layer with its full
	// chain.
	const uint64_t per_layer = gfx_texture_get_total_bytes_needed(info, 8, 8, 1, 4, 1);
	uint64_t offset = 0;
	// The first request already reserves room for both layers, although the size passed in is that
	// of one. The later offset depends on that, because it points into the same allocation.
	auto* base = static_cast<uint8_t*>(texture->get_transfer_buffer(info, 0, 0, per_layer, offset));
	EXPECT_EQ(offset, 0u);
	EXPECT_EQ(texture->get_staging_buffer()->m_size, per_layer * 2);
	// Layer 1, level 2: the offset skips the whole of layer 0 and then levels 0 and 1 of layer 1,
	// which is why the expected value adds the size of a chain of 2 levels.
	auto* level2 = static_cast<uint8_t*>(texture->get_transfer_buffer(info, 1, 2, per_layer, offset));
	EXPECT_EQ(offset, per_layer + gfx_texture_get_total_bytes_needed(info, 8, 8, 1, 2, 1));
	EXPECT_EQ(level2 - base, ptrdiff_t(offset));
}

// Each upload of a non-streaming texture goes to an image of its own; the earlier ones stay until
// the texture goes.
TEST_F(VkTextures, ANonStreamingTextureKeepsAnImagePerUpload)
{
	auto texture = make_texture(colour_desc(4, 4));
	upload(texture.get(), 0x22, false);
	settle();
	gfx_vk_image* first = texture->get_image_slot(0);
	// With one image present this is the size of one, the unit for the total checked after the
	// second upload.
	const uint64_t one_image = texture->m_size;
	upload(texture.get(), 0x33, false);
	settle();
	ASSERT_EQ(texture->get_image_count(), 2u);
	// The first image must remain the same object in the same slot; the new one is appended as
	// slot 1 and becomes current.
	EXPECT_EQ(texture->get_image_slot(0), first);
	EXPECT_EQ(texture->get_current_slot(), 1u);
	// The texture also publishes the raw image handle, which has to follow the current slot.
	EXPECT_EQ(reinterpret_cast<void*>(texture->get_current_image()->get_image()), texture->m_image);
	EXPECT_EQ(texture->m_size, 2 * one_image);
	EXPECT_EQ(first_texel(texture.get()), 0x33333333u);
}

// Three outcomes are forced in turn: a new image while there are fewer than three, a dropped
// update when the three are in use, and reuse of a slot that has become free. Whether a slot is in
// use follows from its generation against the work seen to complete, so the test sets generations
// by hand and issues fresh root work before these uploads.
TEST_F(VkTextures, StreamingTexturesRotateAmongThreeImagesThenDropUpdates)
{
	auto texture = make_texture(colour_desc(4, 4, gfx_texusage_sampler | gfx_texusage_streaming));
	upload(texture.get(), 0x01);
	settle();
	ASSERT_EQ(texture->get_image_count(), 1u);

	// The GPU has not been seen to finish the current image: another one is made.
	issue_root_work();
	upload(texture.get(), 0x02);
	// Busy until its copy completes: this update is lost.
	upload(texture.get(), 0x7F);
	settle();
	EXPECT_EQ(texture->get_image_count(), 2u);
	EXPECT_EQ(texture->get_current_slot(), 1u);
	EXPECT_EQ(first_texel(texture.get()), 0x02020202u);

	// Half of the 64-bit range lies far beyond the generations this test can reach, so a slot
	// marked with it looks in use whatever the GPU completes.
	const uint64_t far_future = ~uint64_t(0) / 2;
	// Slot 0 would otherwise count as finished and be reused, and the third image would not be
	// created.
	texture->get_image_slot(0)->set_generation(far_future);
	issue_root_work();
	upload(texture.get(), 0x03);
	settle();
	EXPECT_EQ(texture->get_image_count(), 3u);
	EXPECT_EQ(texture->get_current_slot(), 2u);

	// All three still in use: dropped, the current image stays.
	texture->get_image_slot(1)->set_generation(far_future);
	issue_root_work();
	upload(texture.get(), 0x04);
	settle();
	EXPECT_EQ(texture->get_image_count(), 3u);
	EXPECT_EQ(texture->get_current_slot(), 2u);
	EXPECT_EQ(first_texel(texture.get()), 0x03030303u);

	// Slot 0 is free again: the search wraps around to it.
	texture->get_image_slot(0)->set_generation(0);
	issue_root_work();
	upload(texture.get(), 0x05);
	settle();
	EXPECT_EQ(texture->get_image_count(), 3u);
	EXPECT_EQ(texture->get_current_slot(), 0u);
	EXPECT_EQ(first_texel(texture.get()), 0x05050505u);
}

TEST_F(VkTextures, LayoutRequestsMoveTheCurrentImage)
{
	auto texture = make_texture(colour_desc(4, 4));
	upload(texture.get(), 0x10);
	settle();
	auto cb = recording("layout test");
	// The order of requests matters: 6 puts the image into GENERAL, which the following request 1
	// then has to keep, and 0 takes it back to the sampled layout.
	texture->transfer_layout(cb.get(), 6, true);
	EXPECT_EQ(texture->get_current_image()->get_layout(), VK_IMAGE_LAYOUT_GENERAL);
	texture->transfer_layout(cb.get(), 1, true);
	// The texture publishes a copy of its image's layout, and the two must change together.
	EXPECT_EQ(texture->m_layout, VK_IMAGE_LAYOUT_GENERAL);
	texture->transfer_layout(cb.get(), 0, true);
	EXPECT_EQ(texture->m_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
	// Abandoning the contents records nothing and leaves the layout undefined.
	texture->transfer_layout(cb.get(), 7, true);
	EXPECT_EQ(texture->get_current_image()->get_layout(), VK_IMAGE_LAYOUT_UNDEFINED);
	EXPECT_EQ(texture->m_layout, VK_IMAGE_LAYOUT_UNDEFINED);
	// Leaves the undefined state again, so that the clear below starts from a defined layout.
	texture->transfer_layout(cb.get(), 0, false);
	// Source and destination are the same queue, so there is no ownership to hand over.
	texture->transfer_queues(cb.get(), device->get_generic_queue(), device->get_generic_queue());
	texture->clear_image(cb.get(), 0.25f, 0.25f, 0.25f, 1.0f);
	// The texture turns busy as soon as the clear is recorded, before any submission, and stays so
	// until the GPU is seen to finish.
	EXPECT_TRUE(texture->is_busy());
	EXPECT_EQ(texture->m_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
	submit(cb.get());
	settle();
	EXPECT_FALSE(texture->is_busy());
	// 0.25 * 255 is 63.75, which rounds to 64 or 0x40 in each colour byte. Alpha 1.0 gives 0xFF,
	// which ends up in the top byte because rgba8 stores alpha last and the host is little-endian.
	EXPECT_EQ(first_texel(texture.get()), 0xFF404040u);
}

// A bindable image of none of the three kinds the backend knows.
struct unknown_kind_image : gfx_bindable_image
{
	explicit unknown_kind_image(gfx_logical_device* device)
		: gfx_bindable_image(device, "unknown kind", nullptr, colour_desc(4, 4), gfx_image_type(3), gfx_memory_region(0))
	{
	}
	bool has_storage() const override { return false; }
};

TEST_F(VkTextures, ClearingAnImageOfAnotherKindIsIgnored)
{
	auto image = gfx_object_handle<unknown_kind_image>::adopt(new unknown_kind_image(device));
	auto cb = recording("clear unknown");
	// There is no value to compare: the test passes when the call returns and the command buffer
	// can still be submitted and completed.
	cb->clear_image(image.get(), 1, 0, 0, 1);
	submit(cb.get());
	settle();
}

TEST_F(VkTextures, ViewsAreNamedAfterTheirSwizzle)
{
	auto texture = make_texture(colour_desc(4, 4), "grass");
	upload(texture.get(), 0x40);
	settle();
	// Mapping 0 leaves the channels alone, so the view gets no name of its own. The swizzled view
	// below is named after the texture plus a description of its mapping.
	auto plain = texture->create_texture_view(gfx_render_surface_format::none, 0, 0, 1, 0, 1, false, 0);
	auto swizzled = texture->create_texture_view(gfx_render_surface_format::none, 3 | 3 << 8 | 3 << 16 | 1 << 24, 0,
		1, 0, 1, false, 0);
	auto* plain_view = static_cast<gfx_vk_texture_view*>(plain.get());
	auto* swizzled_view = static_cast<gfx_vk_texture_view*>(swizzled.get());
	EXPECT_EQ(plain_view->get_debug_name(), "");
	EXPECT_EQ(swizzled_view->get_debug_name(),
		"grass [" + gfx_channel_mapping_desc(3 | 3 << 8 | 3 << 16 | 1 << 24) + "]");
	EXPECT_NE(swizzled_view->get_view(), VK_NULL_HANDLE);
	EXPECT_EQ(swizzled_view->m_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
	// Looking through the view must reach the very image the texture currently uses, not a copy or
	// an older slot.
	EXPECT_EQ(GFX_vk_crack_open_bindable_image(swizzled.get()), texture->get_current_image());
}

TEST_F(VkTextures, ThePoolRebuildsOnlyViewsWhoseImageMoved)
{
	auto moved = make_texture(colour_desc(4, 4), "moved");
	auto still = make_texture(colour_desc(4, 4), "still");
	upload(moved.get(), 0x10);
	upload(still.get(), 0x20);
	settle();
	auto moved_view = moved->create_texture_view(gfx_render_surface_format::none, 0, 0, 1, 0, 1, false, 0);
	auto still_view = still->create_texture_view(gfx_render_surface_format::none, 0, 0, 1, 0, 1, false, 0);
	auto* vk_moved = static_cast<gfx_vk_texture_view*>(moved_view.get());
	auto* vk_still = static_cast<gfx_vk_texture_view*>(still_view.get());
	// The raw handles are noted before the move, because the pool replaces the handle inside the
	// same view object.
	const VkImageView moved_before = vk_moved->get_view();
	const VkImageView still_before = vk_still->get_view();
	gfx_vk_resource_pool* pool = device->get_resource_pool();
	std::vector<VkImageView> retired;
	// With no image moved, a pass must leave the views as they are and retire nothing.
	pool->update_texture_views(retired);
	EXPECT_TRUE(retired.empty());

	// New contents of a non-streaming texture land in a new image, as a defragmentation move does.
	upload(moved.get(), 0x30, false);
	settle();
	// The pass finds that the view's image is no longer the texture's current one and builds a new
	// view. The old handle is not destroyed but handed back in the list, since work in flight
	// might still use it.
	pool->update_texture_views(retired);
	EXPECT_EQ(retired, std::vector<VkImageView>{moved_before});
	EXPECT_NE(vk_moved->get_view(), moved_before);
	EXPECT_EQ(GFX_vk_crack_open_bindable_image(moved_view.get()), moved->get_current_image());
	EXPECT_EQ(vk_still->get_view(), still_before);
	// Retired handles belong to the caller. The upload has settled, and the allocation callbacks
	// must be compatible with those the view was created with.
	for (VkImageView view : retired)
		vkDestroyImageView(device->get_device(), view, g_vk_allocation_callbacks);
}

// Adds nothing to the fixture; the name puts the framebuffer tests into a suite of their own.
class VkFramebuffers : public VkTextures
{
};

// The image barriers that reach vkCmdPipelineBarrier while a capture is alive, which keeps them
// from the driver.
std::vector<VkImageMemoryBarrier> g_captured_image_barriers;

// Stands in for vkCmdPipelineBarrier, so its signature has to match that function pointer exactly.
// The barriers are copied, because the caller's array need not outlive the call; the other kinds
// of barrier are ignored.
VKAPI_ATTR void VKAPI_CALL capture_image_barriers(VkCommandBuffer, VkPipelineStageFlags, VkPipelineStageFlags,
	VkDependencyFlags, uint32_t, const VkMemoryBarrier*, uint32_t, const VkBufferMemoryBarrier*, uint32_t count,
	const VkImageMemoryBarrier* barriers)
{
	g_captured_image_barriers.insert(g_captured_image_barriers.end(), barriers, barriers + count);
}

// Swaps the function pointer for the lifetime of the object. The destructor puts it back even when
// a failed ASSERT leaves the test early, so later tests reach the driver again. Copying is
// forbidden, as a copy would restore the pointer a second time, at the wrong moment.
struct image_barrier_capture
{
	image_barrier_capture() : real(vkCmdPipelineBarrier)
	{
		g_captured_image_barriers.clear();
		vkCmdPipelineBarrier = capture_image_barriers;
	}
	~image_barrier_capture() { vkCmdPipelineBarrier = real; }
	image_barrier_capture(const image_barrier_capture&) = delete;
	image_barrier_capture& operator=(const image_barrier_capture&) = delete;
	PFN_vkCmdPipelineBarrier real;
};

TEST_F(VkFramebuffers, AnEmptyColourSlotEndsTheList)
{
	gfx_framebuffer_desc desc;
	desc.color(0) = skv_test::framebuffer_slot(colour_desc(16, 8, 0));
	// Slot 1 stays empty, so the attachment in slot 2 is left out: the framebuffer reports none
	// there and its chain entry has a single colour view.
	desc.color(2) = skv_test::framebuffer_slot(colour_desc(16, 8, 0));
	auto fb = committed_framebuffer(desc);
	EXPECT_NE(fb->get_texture_object_for_color_layer(0), nullptr);
	EXPECT_EQ(fb->get_texture_object_for_color_layer(2), nullptr);
	EXPECT_EQ(fb->get_width(), 16u);
	EXPECT_EQ(fb->get_chain_length(), 1u);
	EXPECT_EQ(fb->get_framebuffer_chain(0).color_views.size(), 1u);
}

// The counts trace ownership: the colour and depth slots share one attachment, which makes 2
// references, the copy doubles them to 4, and destroying the source leaves the 2 held by the copy.
TEST_F(VkFramebuffers, ACopiedDescriptionKeepsItsAttachmentsAlive)
{
	auto* attachment = new gfx_vk_image_attachment(device, "kept", VK_IMAGE_LAYOUT_UNDEFINED,
		colour_desc(16, 8, gfx_texusage_render_target), {});
	// Kept on the heap so that the source can be destroyed while the copy lives on.
	auto source = std::make_unique<gfx_framebuffer_desc>();
	source->color(0).attachment = gfx_object_handle<gfx_framebuffer_attachment>::adopt(attachment);
	source->depth().attachment = source->color(0).attachment;
	source->one_layer_at_a_time = 1;
	EXPECT_EQ(attachment->get_ref_count(), 2);
	const gfx_framebuffer_desc copy = *source;
	EXPECT_EQ(attachment->get_ref_count(), 4);
	EXPECT_EQ(copy.one_layer_at_a_time, 1);
	source.reset();
	ASSERT_EQ(attachment->get_ref_count(), 2);
	EXPECT_EQ(copy.color(0).attachment.get(), attachment);
	EXPECT_EQ(attachment->get_desc().width, 16);
}

// Slot 0 pairs a 4-sample attachment with a resolve target, so its unresolved object is the
// multisampled one and its texture object the resolve target. Slot 1 has no resolve target, and
// both queries return the same attachment.
TEST_F(VkFramebuffers, ALayerWithoutResolveReportsItsColourAttachment)
{
	gfx_texture_desc multisampled = colour_desc(16, 8, 0);
	multisampled.samples = 4;
	gfx_framebuffer_desc desc;
	desc.color(0) = skv_test::framebuffer_slot(multisampled);
	desc.color(1) = skv_test::framebuffer_slot(colour_desc(16, 8, 0));
	desc.resolve(0) = skv_test::framebuffer_slot(colour_desc(16, 8, 0));
	// Resolve slots also end at their first empty one.
	desc.resolve(2) = skv_test::framebuffer_slot(colour_desc(16, 8, 0));
	auto fb = committed_framebuffer(desc);
	gfx_framebuffer_attachment* unresolved = fb->get_unresolved_object_for_color_layer(0);
	ASSERT_NE(unresolved, nullptr);
	EXPECT_EQ(unresolved->get_desc().samples, 4);
	gfx_framebuffer_attachment* resolved = fb->get_texture_object_for_color_layer(0);
	ASSERT_NE(resolved, nullptr);
	EXPECT_NE(resolved, unresolved);
	EXPECT_EQ(fb->get_texture_object_for_color_layer(1), fb->get_unresolved_object_for_color_layer(1));
	EXPECT_NE(fb->get_texture_object_for_color_layer(1), nullptr);
	EXPECT_EQ(fb->get_texture_object_for_color_layer(2), nullptr);
	EXPECT_EQ(fb->get_texture_object_for_depth_stencil(), nullptr);
}

// A cube has 6 layers and a 4x4 face has 3 levels (4, 2, 1), which makes 18 chain entries.
TEST_F(VkFramebuffers, OneLayerAndOneMipAtATimeGivesAnEntryPerPair)
{
	gfx_texture_desc cube = colour_desc(4, 4, gfx_texusage_sampler);
	cube.type = gfx_texture_type_cube;
	cube.mipmapped = 1;
	gfx_texture_desc depth = cube;
	depth.format = gfx_render_surface_format::depth32f;
	depth.usage = 0;
	depth.mipmapped = 0;
	gfx_framebuffer_desc desc;
	desc.color(0) = skv_test::framebuffer_slot(cube);
	desc.depth() = skv_test::framebuffer_slot(depth);
	desc.one_layer_at_a_time = 1;
	desc.one_mip_at_a_time = 1;
	auto fb = committed_framebuffer(desc);
	EXPECT_EQ(fb->get_layer_count(), 6u);
	EXPECT_EQ(fb->get_mip_count(), 3u);
	ASSERT_EQ(fb->get_chain_length(), 18u);
	// Entries run through the mips of one layer before the next layer, so the index is layer * mip
	// count + mip: layer 4, mip 2 is 4 * 3 + 2 = 14. By the same rule entries 0 and 3 below are
	// mip 0 of layers 0 and 1.
	EXPECT_EQ(&fb->get_framebuffer_chain(4 * 3 + 2), &fb->get_chain_entry(14));
	// Six depth layers: every entry has its own depth view.
	EXPECT_NE(fb->get_chain_entry(0).depth_view, fb->get_chain_entry(3).depth_view);
}

// Three colour layers give three entries, but the depth attachment has one layer and cannot supply
// a view for each. The entries share its view, while their colour views differ.
TEST_F(VkFramebuffers, ASingleLayerDepthAttachmentSharesOneView)
{
	gfx_texture_desc colour = colour_desc(8, 8, 0);
	colour.type = gfx_texture_type_2d_array;
	colour.layers = 3;
	gfx_texture_desc depth = colour_desc(8, 8, 0);
	depth.format = gfx_render_surface_format::depth32f;
	gfx_framebuffer_desc desc;
	desc.color(0) = skv_test::framebuffer_slot(colour);
	desc.depth() = skv_test::framebuffer_slot(depth);
	desc.one_layer_at_a_time = 1;
	auto fb = committed_framebuffer(desc);
	ASSERT_EQ(fb->get_chain_length(), 3u);
	EXPECT_NE(fb->get_chain_entry(0).depth_view, VK_NULL_HANDLE);
	EXPECT_EQ(fb->get_chain_entry(0).depth_view, fb->get_chain_entry(2).depth_view);
	EXPECT_NE(fb->get_chain_entry(0).color_views[0], fb->get_chain_entry(2).color_views[0]);
}

TEST_F(VkFramebuffers, DepthStencilAttachmentsPublishADepthOnlyView)
{
	struct
	{
		gfx_render_surface_format format;
		bool depth_view;
	} cases[] = {{gfx_render_surface_format::depth24_stencil8, true}, {gfx_render_surface_format::stencil8, false}};
	for (const auto& c : cases)
	{
		gfx_texture_desc desc = colour_desc(8, 8, gfx_texusage_sampler | gfx_texusage_render_target);
		desc.format = c.format;
		// Not every device can render to these formats; one it cannot render to is passed over.
		if (!(GFX_vk_get_fmt_info(c.format).capabilities & gfx_texcap_render_target))
			continue;
		// Detaching and adopting move the one reference across the downcast without changing the
		// count.
		auto attachment = gfx_object_handle<gfx_vk_framebuffer_attachment>::adopt(
			static_cast<gfx_vk_framebuffer_attachment*>(device->create_framebuffer_attachment(desc, "depth").detach()));
		attachment->allocate_storage(nullptr);
		EXPECT_EQ(attachment->get_depth_view() != VK_NULL_HANDLE, c.depth_view);
		const void* published = attachment->m_image_view;
		// For a combined format the published view is the depth-only one, because a sampled view
		// may cover just one of the two aspects. For stencil8 there is no depth view, and the
		// comparison being false also shows that the published view is not null.
		EXPECT_EQ(published == reinterpret_cast<void*>(attachment->get_depth_view()), c.depth_view);
	}
}

// Consumption must leave sampled attachments ready for a shader even if nothing was drawn into
// them. The attachment in slot 1 cannot be sampled, so it is skipped and stays UNDEFINED.
TEST_F(VkFramebuffers, ConsumptionClearsSampledAttachmentsIntoTheirReadLayouts)
{
	gfx_texture_desc sampled = colour_desc(8, 8, gfx_texusage_sampler);
	gfx_texture_desc target_only = colour_desc(8, 8, 0);
	gfx_texture_desc depth = colour_desc(8, 8, gfx_texusage_sampler);
	depth.format = gfx_render_surface_format::depth32f;
	gfx_framebuffer_desc desc;
	desc.color(0) = skv_test::framebuffer_slot(sampled);
	desc.color(1) = skv_test::framebuffer_slot(target_only);
	desc.depth() = skv_test::framebuffer_slot(depth);
	auto fb = committed_framebuffer(desc);
	fb->make_available_for_consumption();
	settle();
	// Asks the attachment again at each use, so the later checks see the layout after each
	// recorded step.
	auto layout = [&](int i) { return fb->get_attachment(i)->get_layout(); };
	EXPECT_EQ(layout(0), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
	EXPECT_EQ(layout(gfx_vk_framebuffer::k_depth_index), VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
	EXPECT_EQ(layout(1), VK_IMAGE_LAYOUT_UNDEFINED);
	EXPECT_EQ(fb->get_attachment(0)->m_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);

	// An attachment that cannot be sampled is cleared into its attachment layout.
	auto cb = recording("layout test");
	fb->get_attachment(1)->clear_image(cb.get(), 0, 0, 0, 0);
	EXPECT_EQ(layout(1), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
	fb->get_attachment(0)->transfer_queues(cb.get(), device->get_generic_queue(), device->get_generic_queue());
	// Request 4 is the transfer source layout, as in the table of layout requests above.
	fb->get_attachment(0)->transfer_layout(cb.get(), 4, true);
	EXPECT_EQ(layout(0), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
	// Abandoning an attachment's contents, as for textures: no barrier, the layout undefined.
	fb->get_attachment(0)->transfer_layout(cb.get(), 7, true);
	EXPECT_EQ(layout(0), VK_IMAGE_LAYOUT_UNDEFINED);
	submit(cb.get());
	settle();
}

TEST_F(VkFramebuffers, ExportingWithoutSemaphoreDescriptorsIsRefused)
{
	// The refusal can be seen only on a driver that lacks the extension.
	if (device->has_extension_enabled("VK_KHR_external_semaphore_fd"))
		GTEST_SKIP() << "the driver can export semaphores";
	auto shared = gfx_object_handle<gfx_vk_framebuffer_attachment>::adopt(new gfx_vk_image_attachment(device,
		"shared", gfx_vk_framebuffer_attachment::type_shared, colour_desc(8, 8, gfx_texusage_render_target), {}));
	gfx_framebuffer_desc desc;
	desc.color(0).attachment = shared;
	// The commit itself still has to succeed: the framebuffer works but is not exported.
	auto fb = committed_framebuffer(desc);
	EXPECT_FALSE(fb->is_exported());
	auto* data = static_cast<gfx_vk_framebuffer_shared_data*>(fb->get_shared_data());
	// -1 is no valid file descriptor, so a consumer can tell that there is no semaphore to import.
	EXPECT_EQ(data->release_handle, -1);
	EXPECT_EQ(fb->get_release_semaphore(), VK_NULL_HANDLE);
}

namespace {

// Fails without writing a handle. It takes the place of the vkCreateSemaphore pointer, so the
// signature must match.
VKAPI_ATTR VkResult VKAPI_CALL refuse_semaphore_creation(VkDevice, const VkSemaphoreCreateInfo*,
	const VkAllocationCallbacks*, VkSemaphore*)
{
	return VK_ERROR_OUT_OF_HOST_MEMORY;
}

} // namespace

TEST_F(VkFramebuffers, ARefusedExportSemaphoreNamesItsCall)
{
	// In this style the child process runs the test binary afresh up to the death statement,
	// rather than forking a process that may already have driver threads.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	auto shared = gfx_object_handle<gfx_vk_framebuffer_attachment>::adopt(new gfx_vk_image_attachment(device,
		"shared", gfx_vk_framebuffer_attachment::type_shared, colour_desc(8, 8, gfx_texusage_render_target), {}));
	gfx_framebuffer_desc desc;
	desc.color(0).attachment = shared;
	// The extension list and the function pointer are changed in the child, so the parent's device
	// stays as it was. The pattern is the source text of the failing call, with its parentheses
	// escaped; renaming a variable in that call means changing it here too.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			// As on a driver that exports semaphores as descriptors.
			auto& extensions = const_cast<std::vector<std::string>&>(device->get_enabled_extensions());
			extensions.push_back("VK_KHR_external_semaphore_fd");
			vkCreateSemaphore = refuse_semaphore_creation;
			gfx_vk_framebuffer exported(device, "exported", desc);
		},
		"Expression: vkCreateSemaphore\\(device->get_device\\(\\), &semaphore_create_info, "
		"g_vk_allocation_callbacks, &m_release_semaphore\\)");
}

TEST_F(VkFramebuffers, OwnershipTransfersMoveWholeImagesBetweenFamiliesInTheirLayout)
{
	// The queue of a compute family of its own, as async compute has on many GPUs; lavapipe has
	// one family only, so its barriers are captured and never reach the driver.
	gfx_vk_queue_descriptor compute_family;
	compute_family.queue_class = gfx_queue_class_async_compute;
	// One past the real family, so it differs from the queue's own and an ownership transfer is
	// required. Between equal families no transfer is needed.
	compute_family.family_index = queue->get_family_index() + 1;
	gfx_vk_queue compute(device, compute_family);

	gfx_texture_desc mipped = colour_desc(8, 8);
	// An 8x8 texture with mips has 4 levels, so a barrier covering just the uploaded level 0 would
	// fail the range check.
	mipped.mipmapped = 1;
	auto texture = make_texture(mipped);
	upload(texture.get(), 0x30);
	gfx_framebuffer_desc desc;
	desc.color(0) = skv_test::framebuffer_slot(colour_desc(8, 8));
	auto fb = committed_framebuffer(desc);
	fb->make_available_for_consumption();
	settle();
	gfx_vk_framebuffer_attachment* attachment = fb->get_attachment(0);
	const VkImageLayout texture_layout = texture->get_current_image()->get_layout();
	const VkImageLayout attachment_layout = attachment->get_layout();
	// A barrier from UNDEFINED may discard the contents, so the comparison of layouts means
	// something only when both images start in a defined one.
	ASSERT_NE(texture_layout, VK_IMAGE_LAYOUT_UNDEFINED);
	ASSERT_NE(attachment_layout, VK_IMAGE_LAYOUT_UNDEFINED);

	const struct
	{
		const char* what;
		gfx_bindable_image* image;
		bool acquire;
		VkImage vk_image;
		VkImageLayout layout;
	} cases[] = {
		{"texture acquired", texture.get(), true, texture->get_current_image()->get_image(), texture_layout},
		{"texture released", texture.get(), false, texture->get_current_image()->get_image(), texture_layout},
		{"attachment acquired", attachment, true, attachment->get_image_object()->get_image(), attachment_layout},
		{"attachment released", attachment, false, attachment->get_image_object()->get_image(), attachment_layout},
	};
	auto cb = recording("ownership");
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		// A fresh capture per case clears the list, so the single barrier found belongs to this
		// case.
		image_barrier_capture capture;
		if (c.acquire)
			cb->image_acquire(c.image, &compute);
		else
			cb->image_release(c.image, &compute);
		// Barriers are batched until a flush. It has to happen while the capture is alive, or the
		// barrier with the foreign family index would reach the driver.
		cb->flush_barriers();
		ASSERT_EQ(g_captured_image_barriers.size(), 1u);
		const VkImageMemoryBarrier& b = g_captured_image_barriers[0];
		EXPECT_EQ(b.image, c.vk_image);
		// An acquire takes the image from the compute family to the recording queue's family, and
		// a release goes the other way. With family 0 for the queue, that is 1 to 0 and then 0 to
		// 1.
		EXPECT_EQ(b.srcQueueFamilyIndex, c.acquire ? compute_family.family_index : queue->get_family_index());
		EXPECT_EQ(b.dstQueueFamilyIndex, c.acquire ? queue->get_family_index() : compute_family.family_index);
		// The old and new layouts are equal, since the hand-over changes the owner and nothing
		// else.
		EXPECT_EQ(b.oldLayout, c.layout);
		EXPECT_EQ(b.newLayout, c.layout);
		const VkImageSubresourceRange& r = b.subresourceRange;
		EXPECT_EQ(r.aspectMask, VkImageAspectFlags(VK_IMAGE_ASPECT_COLOR_BIT));
		EXPECT_EQ(r.baseMipLevel, 0u);
		EXPECT_EQ(r.baseArrayLayer, 0u);
		// Vulkan lets a range name its exact count or "all remaining"; both cover the whole image
		// when the base is 0. For the texture the exact count is 4.
		EXPECT_TRUE(r.levelCount == VK_REMAINING_MIP_LEVELS || r.levelCount == GFX_vk_texture_mip_count(c.image->get_desc()))
			<< r.levelCount;
		EXPECT_TRUE(r.layerCount == VK_REMAINING_ARRAY_LAYERS || r.layerCount == c.image->get_desc().layers)
			<< r.layerCount;
	}
	// The tracked layouts must be untouched too, or the next transition would start from a wrong
	// one.
	EXPECT_EQ(texture->get_current_image()->get_layout(), texture_layout);
	EXPECT_EQ(attachment->get_layout(), attachment_layout);
	submit(cb.get());
	settle();
}

using VkFramebuffersDeathTest = VkFramebuffers;

// A view does not own the image behind it, so a request to hand one to another queue is a fatal
// error in both directions. GoogleTest runs suites whose names end in DeathTest before the others,
// which is what the alias is for.
TEST_F(VkFramebuffersDeathTest, ViewsNeverChangeQueues)
{
	auto texture = make_texture(colour_desc(4, 4));
	upload(texture.get(), 0x30);
	settle();
	auto view = texture->create_texture_view(0, 1, 0, 1, false, 0);
	auto cb = recording("ownership");
	// The alert is sent to stderr because EXPECT_DEATH matches its pattern against the child's
	// stderr.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			cb->image_acquire(view.get(), queue);
		},
		"Texture views aren't supported for acquire operations");
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			cb->image_release(view.get(), queue);
		},
		"Texture views aren't supported for release operations");
	// The deaths happened in child processes. Here the command buffer is still recording, so it is
	// finished and waited for as usual.
	submit(cb.get());
	settle();
}

} // namespace
