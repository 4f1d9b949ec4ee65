/*
 * Checks textures built on a fake device: when they become ready, how uploads are laid out and
 * converted, which part of an image a view covers, and how the frame capture switch changes usage.
 * Each test fills a descriptor with desc(), has the device create the texture and then reads the
 * result back. Uploads go through begin_image_transfer, set_image for each level and
 * end_image_transfer, while the fake keeps the staging bytes and copy regions for inspection. The
 * command line and the texture registry outlive a single texture, so the tests also check what
 * happens after they change.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/gfx/gfx_texture.h"
#include "core/gfx/gfx_texture_compress.h"
#include "kit/command_line.h"
#include "kit/death.h"
#include "kit/gfx_fake.h"

using F = gfx_render_surface_format;

namespace {

// Fields without a parameter, such as depth, keep the descriptor's own defaults; the volume case
// in ViewRanges sets depth itself afterwards.
gfx_texture_desc desc(F format, int w, int h, gfx_texture_usage usage = gfx_texusage_sampler, bool mipmapped = false,
	unsigned layers = 1, gfx_texture_type type = gfx_texture_type_2d)
{
	gfx_texture_desc d;
	d.type = type;
	d.format = format;
	d.usage = usage;
	d.width = w;
	d.height = h;
	d.layers = layers;
	d.mipmapped = mipmapped;
	return d;
}

// The cast is unchecked, so pass only textures created by a fake_device. The pointer is borrowed
// and takes no reference, so the handle must outlive it.
skv_test::fake_texture* as_fake(const gfx_object_handle<gfx_texture>& t)
{
	return static_cast<skv_test::fake_texture*>(t.get());
}

}  // namespace

TEST(GfxTexture, ReadinessAndRegistry)
{
	skv_test::fake_device device;
	auto target = device.create_texture_with_desc(desc(F::rgba8, 4, 4, gfx_texusage_render_target),
		gfx_null_sampler_desc, "target", nullptr, false);
	int ran = 0;
	// A render target counts as ready without an upload, so the inline continuation runs inside
	// add_continuation itself.
	target->add_continuation(UTL_make_continuation(ctx_inline, [&] { ++ran; }));
	EXPECT_EQ(ran, 1);

	auto a = device.create_texture_with_desc(desc(F::rgba8, 1, 1), gfx_null_sampler_desc, "A", nullptr, false);
	auto b = device.create_texture_with_desc(desc(F::rgba8, 1, 1), gfx_null_sampler_desc, "B", nullptr, false);
	// The whole list is compared, so creation order matters, and so would a texture left alive by
	// an earlier test.
	EXPECT_EQ(gfx_texture::get_all_textures(), (std::vector<gfx_texture*>{target.get(), a.get(), b.get()}));

	// Ready once the first upload gives it an image, and only then; a second upload signals nothing.
	b->add_continuation(UTL_make_continuation(ctx_inline, [&] { ++ran; }));
	EXPECT_FALSE(b->has_storage());
	const uint8_t texel[4] = {1, 2, 3, 4};
	// ran is 1 from the target. Round 0 still sees 1 after begin and reaches 2 at end; round 1
	// starts at 2 and must stay there, since the continuation has already been used up.
	for (int round = 0; round < 2; ++round)
	{
		b->begin_image_transfer(true);
		EXPECT_EQ(ran, 1 + round);
		b->set_image(texel, 0, 0, F::rgba8);
		b->end_image_transfer();
		EXPECT_EQ(ran, 2);
	}
	EXPECT_TRUE(b->has_storage());

	// Dropping the last handle takes a texture off the list at once, and removal out of creation
	// order leaves the remaining entry intact.
	a.reset();
	target.reset();
	EXPECT_EQ(gfx_texture::get_all_textures(), (std::vector<gfx_texture*>{b.get()}));
	b.reset();
	EXPECT_TRUE(gfx_texture::get_all_textures().empty());
}

TEST(GfxTexture, UploadConvertsIntoTheStagingOffsets)
{
	skv_test::fake_device device;
	auto tex = device.create_texture_with_desc(desc(F::rgba8, 10, 6, gfx_texusage_sampler, true, 2),
		gfx_null_sampler_desc, "tex", nullptr, false);
	skv_test::fake_texture* t = as_fake(tex);
	t->begin_image_transfer(false);
	EXPECT_EQ(t->m_transfer_format, F::rgba8);
	// At 4 bytes per texel the levels take 10*6*4 = 240, 5*3*4 = 60, 2*1*4 = 8 and 1*1*4 = 4
	// bytes, which makes 312 for one layer.
	EXPECT_EQ(t->m_transfer_bytes_per_layer, 312u);

	// rgb8 pixels into an rgba8 texture: converted on the way, alpha 255.
	std::vector<uint8_t> pixels(10 * 6 * 3);
	for (size_t i = 0; i < pixels.size(); ++i)
		pixels[i] = uint8_t(i);
	// Each size is halved and rounded down but stays at least 1, so a height of 6 gives 3, 1, 1.
	// One buffer sized for level 0 serves all levels, as the smaller ones read only its beginning.
	const uint32_t sizes[4][2] = {{10, 6}, {5, 3}, {2, 1}, {1, 1}};
	for (uint32_t layer = 0; layer < 2; ++layer)
		for (uint32_t mip = 0; mip < 4; ++mip)
			t->set_image(pixels.data(), layer, mip, F::rgb8);
	t->set_image(pixels.data(), 1, 2, F::rgb8);	 // replaces the earlier region of the same level
	ASSERT_EQ(t->staging.size(), 624u);
	ASSERT_EQ(t->regions.size(), 8u);
	// Running sums of the level sizes: 240, then 240 + 60, then 300 + 8. Layer 1 repeats them 312
	// bytes further on.
	const uint64_t offsets[4] = {0, 240, 300, 308};
	for (const gfx_buffer_image_copy& r : t->regions)
	{
		EXPECT_EQ(r.buffer_offset, r.array_layer * 312 + offsets[r.mip_level]);
		EXPECT_EQ(r.width, sizes[r.mip_level][0]);
		EXPECT_EQ(r.height, sizes[r.mip_level][1]);
		EXPECT_EQ(r.depth, 1u);
		// The OR is zero only if all three offsets are zero, meaning that each region covers its
		// level from the origin.
		EXPECT_EQ(r.x | r.y | r.z, 0);
	}
	// Regions were added layer by layer with four levels each, so layer 1, level 2 sits at index 1
	// * 4 + 2 = 6. Its bytes start at 312 + 300 = 612.
	const gfx_buffer_image_copy& replaced = t->regions[6];	// kept in its place
	EXPECT_EQ(replaced.array_layer, 1u);
	EXPECT_EQ(replaced.mip_level, 2u);
	EXPECT_EQ(replaced.buffer_offset, 612u);
	// Two rgb8 texels, (0, 1, 2) and (3, 4, 5), become eight bytes once each has gained its alpha.
	const uint8_t* mip2 = &t->staging[612];
	EXPECT_EQ(std::vector<uint8_t>(mip2, mip2 + 8), (std::vector<uint8_t>{0, 1, 2, 255, 3, 4, 5, 255}));

	t->end_image_transfer();
	EXPECT_EQ(t->m_transfer_format, F::none);
	EXPECT_EQ(t->m_transfer_bytes_per_layer, 0u);
	// Reflects the false given to begin_image_transfer; the compression test passes true and
	// expects true here.
	EXPECT_FALSE(t->immediate_at_end);
	EXPECT_EQ(t->uploads.size(), 1u);
}

TEST(GfxTexture, CompressOnUploadIgnoresTheGivenFormat)
{
	skv_test::fake_device device;
	auto tex = device.create_texture_with_desc(desc(F::rgba_comp, 5, 3), gfx_null_sampler_desc, "comp", nullptr,
		false);
	skv_test::fake_texture* t = as_fake(tex);
	t->begin_image_transfer(true);
	EXPECT_EQ(t->m_transfer_format, F::rgba_bc3);
	EXPECT_EQ(t->m_upload_format, F::rgba8);
	// BC3 stores each 4x4 block in 16 bytes. A 5x3 image rounds up to 2x1 blocks, hence 32 bytes.
	EXPECT_EQ(t->m_transfer_bytes_per_layer, 32u);

	std::vector<uint8_t> pixels(5 * 3 * 4);
	for (size_t i = 0; i < pixels.size(); ++i)
		pixels[i] = uint8_t(i * 7);
	// The pixels are declared as r32f but must still be read as rgba8. Both formats use 4 bytes
	// per texel, so the buffer is large enough under either reading.
	t->set_image(pixels.data(), 0, 0, F::r32f);
	// The compressor hands over a new array that the caller must free, which is why the array form
	// of unique_ptr holds it.
	std::unique_ptr<uint8_t[]> want(gfx_texture_compress(pixels.data(), 5, 3, F::rgba8, F::rgba_bc3));
	ASSERT_EQ(t->staging.size(), 32u);
	EXPECT_EQ(0, std::memcmp(t->staging.data(), want.get(), 32));
	t->end_image_transfer();
	EXPECT_EQ(t->m_upload_format, F::none);
	EXPECT_TRUE(t->immediate_at_end);
}

TEST(GfxTexture, ViewRanges)
{
	skv_test::fake_device device;
	auto big = device.create_texture_with_desc(desc(F::rgba8, 256, 128, gfx_texusage_sampler, true),
		gfx_null_sampler_desc, "big", nullptr, false);
	big->m_sampler = device.create_sampler(gfx_null_sampler_desc);
	{
		// A count of 0xFFFFFFFF means everything from the base onwards, and usage 0 takes over the
		// image's usage. The full chain of a 256x128 image has log2(256) + 1 = 9 levels, so 7
		// remain from level 2, whose size is 256 / 4 by 128 / 4.
		auto view = big->create_texture_view(2, 0xFFFFFFFF, 0, 0xFFFFFFFF, false, 0);
		EXPECT_EQ(view->m_desc.width, 64);
		EXPECT_EQ(view->m_desc.height, 32);
		EXPECT_EQ(view->m_mip_count, 7u);
		EXPECT_EQ(view->m_layer_count, 1u);
		EXPECT_EQ(view->m_desc.format, F::rgba8);
		EXPECT_EQ(view->m_desc.usage, gfx_texusage_sampler);
		EXPECT_EQ(view->get_image_type(), gfx_image_type_texture_view);
		EXPECT_EQ(view->get_viewed_image(), big.get());
		EXPECT_EQ(view->m_sampler.get(), big->m_sampler.get());
		EXPECT_EQ(view->get_name(), "big");
		EXPECT_EQ(big->get_ref_count(), 2);	 // the view holds its image
		// This overload replaces the format, and a nonzero usage replaces the image's own. With
		// just one level the view is no longer mipmapped, and its width is that of level 1.
		auto single = big->create_texture_view(F::srgba8, 1, 1, 0, 1, false, gfx_texusage_copy_source);
		EXPECT_EQ(single->m_desc.mipmapped, 0u);
		EXPECT_EQ(single->m_desc.format, F::srgba8);
		EXPECT_EQ(single->m_desc.usage, gfx_texusage_copy_source);
		EXPECT_EQ(single->m_desc.width, 128);
	}
	// Both views ended with the block above and gave their references back.
	EXPECT_EQ(big->get_ref_count(), 1);

	auto cube = device.create_texture_with_desc(desc(F::rgba8, 16, 16, gfx_texusage_sampler, false, 1,
													gfx_texture_type_cube),
		gfx_null_sampler_desc, "cube", nullptr, false);
	// One cube has six faces, so starting at face 2 leaves four. Such a partial range still has
	// the cube type, while a single face becomes a plain 2d view.
	auto faces = cube->create_texture_view(0, 1, 2, 0xFFFFFFFF, false, 0);
	EXPECT_EQ(faces->m_layer_count, 4u);
	EXPECT_EQ(faces->m_desc.type, gfx_texture_type_cube);
	EXPECT_EQ(cube->create_texture_view(0, 1, 2, 1, false, 0)->m_desc.type, gfx_texture_type_2d);

	auto array = device.create_texture_with_desc(desc(F::rgba8, 8, 8, gfx_texusage_sampler, false, 4,
													 gfx_texture_type_2d_array),
		gfx_null_sampler_desc, "array", nullptr, false);
	EXPECT_EQ(array->create_texture_view(0, 1, 0, 1, false, 0)->m_desc.type, gfx_texture_type_2d);
	// The fifth argument asks for an array type, which keeps a single layer of a 2d array from
	// collapsing to 2d as in the line before.
	EXPECT_EQ(array->create_texture_view(0, 1, 0, 1, true, 0)->m_desc.type, gfx_texture_type_2d_array);
	EXPECT_EQ(array->create_texture_view(0, 1, 1, 0xFFFFFFFF, true, 0)->m_layer_count, 3u);

	// A cube array's remaining layers count its faces; a volume's depth halves with each mip.
	auto cubes = device.create_texture_with_desc(desc(F::rgba8, 16, 16, gfx_texusage_sampler, false, 2,
													 gfx_texture_type_cube_array),
		gfx_null_sampler_desc, "cubes", nullptr, false);
	// Two cubes have 12 faces, and skipping the first 3 leaves 9.
	EXPECT_EQ(cubes->create_texture_view(0, 1, 3, 0xFFFFFFFF, true, 0)->m_layer_count, 9u);
	gfx_texture_desc volume_desc = desc(F::rgba8, 16, 4, gfx_texusage_sampler, true, 1, gfx_texture_type_3d);
	volume_desc.depth = 32;
	auto volume = device.create_texture_with_desc(volume_desc, gfx_null_sampler_desc, "volume", nullptr, false);
	auto deep = volume->create_texture_view(2, 0xFFFFFFFF, 0, 1, false, 0);
	EXPECT_EQ(deep->m_desc.width, 4);
	EXPECT_EQ(deep->m_desc.height, 1);
	EXPECT_EQ(deep->m_desc.depth, 8);
	EXPECT_EQ(deep->m_mip_count, 4u); // log2(32) + 1 - 2

	// Asking for an array keeps the array type for six faces of a cube array but not for one face,
	// which becomes 2d. Without that request, even 12 faces give a single cube type.
	const struct
	{
		gfx_texture_type type;
		uint32_t layers;
		bool array;
		gfx_texture_type expected;
	} rules[] = {
		{gfx_texture_type_cube, 1, true, gfx_texture_type_2d},
		{gfx_texture_type_cube_array, 6, false, gfx_texture_type_cube},
		{gfx_texture_type_cube_array, 6, true, gfx_texture_type_cube_array},
		{gfx_texture_type_cube_array, 1, true, gfx_texture_type_2d},
		{gfx_texture_type_cube_array, 12, false, gfx_texture_type_cube},
		{gfx_texture_type_2d_array_msaa, 2, false, gfx_texture_type_2d_msaa},
		{gfx_texture_type_3d, 1, false, gfx_texture_type_3d},
	};
	for (const auto& r : rules)
		EXPECT_EQ(GFX_expected_image_view_type(r.type, r.layers, r.array), r.expected)
			<< gfx_texture_type_to_str(r.type) << " " << r.layers << " " << r.array;
}

TEST(GfxTexture, FrameCaptureMarksCopySource)
{
	skv_test::fake_device device;
	device.formats.set_capabilities(F::rgba8, gfx_texcap_copy_source | gfx_texcap_sampling);
	// The switch is read while a texture is being created, so it must be set before marked and
	// cleared before unmarked. Clearing it also keeps it from reaching later tests.
	skv_test::set_command_line({"--gfx_frame_capture"});
	auto marked = device.create_texture_with_desc(desc(F::rgba8, 4, 4), gfx_null_sampler_desc, "m", nullptr, false);
	auto plain = device.create_texture_with_desc(desc(F::r8, 4, 4), gfx_null_sampler_desc, "p", nullptr, false);
	auto view = plain->create_texture_view(F::rgba8, 0, 1, 0, 1, false, 0);
	skv_test::set_command_line({});
	auto unmarked = device.create_texture_with_desc(desc(F::rgba8, 4, 4), gfx_null_sampler_desc, "u", nullptr, false);

	EXPECT_EQ(marked->m_desc.usage, gfx_texusage_sampler | gfx_texusage_copy_source);
	EXPECT_EQ(plain->m_desc.usage, gfx_texusage_sampler);
	EXPECT_EQ(view->m_desc.usage, gfx_texusage_sampler);  // marked by the image's format, r8
	EXPECT_EQ(unmarked->m_desc.usage, gfx_texusage_sampler);
}

// The mark asks the device about whatever format the image has; one it does not know ends the
// program there, as the device's own lookup would a moment later.
TEST(GfxTextureDeathTest, FrameCaptureMarkAsksTheDeviceAboutAnImageWithoutAFormat)
{
	// The threadsafe style runs the test binary again for the child process instead of continuing
	// from a bare fork.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	skv_test::fake_device device;
	// The statement runs in the child, so the command line set there does not leak into this
	// process. The alert has to reach stderr because that is the text EXPECT_DEATH matches.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			skv_test::set_command_line({"--gfx_frame_capture"});
			device.create_texture_with_desc(desc(F::none, 4, 4), gfx_null_sampler_desc, "formatless", nullptr, false);
		},
		"Unknown texture format none");
}
