/*
 * Pins down the texture format helpers: text forms, resolving generic compressed formats, size and
 * alignment arithmetic, and the search for a format by capability. Sizes are checked at three
 * levels that build on each other, from bytes per row and image, through the aligned sum over
 * mips, to a whole description. A separate estimate works without a device and treats some formats
 * and dimensions differently. The fake format table supplies block sizes and starts with no
 * capabilities, so the search test sets them first. Sizing a format without a size, or looking up
 * an unknown one, ends the process.
 */
#include <gtest/gtest.h>

#include "core/gfx/gfx_texture_format.h"
#include "kit/death.h"
#include "kit/gfx_fake.h"

using F = gfx_render_surface_format;

namespace {

// Depth comes before layers in the parameter list, so an array texture has to spell out depth 1.
gfx_texture_desc desc(F format, int w, int h, bool mipmapped, int depth = 1, unsigned layers = 1)
{
	gfx_texture_desc d;
	d.format = format;
	d.width = w;
	d.height = h;
	d.depth = depth;
	d.layers = layers;
	d.mipmapped = mipmapped;
	return d;
}

} // namespace

// The descriptions callers start from: sampled by default, one 2D level of one layer.
TEST(GfxTextureFormat, DefaultDescriptions)
{
	EXPECT_EQ(gfx_default_texture_usage, 1u);
	const gfx_texture_desc& d = gfx_null_texture_desc;
	EXPECT_EQ(d.type, gfx_texture_type_2d);
	EXPECT_EQ(d.format, F::none);
	EXPECT_EQ(d.usage, 0u);
	EXPECT_EQ(d.width, 0);
	EXPECT_EQ(d.height, 0);
	EXPECT_EQ(d.depth, 1);
	EXPECT_EQ(d.layers, 1u);
	EXPECT_EQ(d.mipmapped, 0u);
	EXPECT_EQ(d.samples, 1u);
	EXPECT_EQ(d.pool, 0u);
}

TEST(GfxTextureFormat, TextForms)
{
	EXPECT_STREQ(gfx_render_surface_format_to_str(F::none), "none");
	EXPECT_STREQ(gfx_render_surface_format_to_str(F::rgba8), "rgba8");
	EXPECT_STREQ(gfx_render_surface_format_to_str(F::rg_bc5), "rg_bc5");
	// Values without a name share one placeholder, and rgb_etc2 gets it although it is a declared
	// format.
	EXPECT_STREQ(gfx_render_surface_format_to_str(F(16)), "??????");
	EXPECT_STREQ(gfx_render_surface_format_to_str(F(56)), "??????");
	EXPECT_STREQ(gfx_render_surface_format_to_str(F::rgb_etc2), "??????");

	EXPECT_EQ(gfx_texture_usage_to_string(0), "none");
	EXPECT_EQ(gfx_texture_usage_to_string(0x3), "sampler|render_target");
	EXPECT_EQ(gfx_texture_usage_to_string(0x109), "sampler|copy_source|storage_image");
	// Names appear from the lowest bit up: 0x109 is 0x1, 0x8 and 0x100.
	EXPECT_EQ(gfx_texture_usage_to_string(0x800), "(unknown)");
	EXPECT_EQ(gfx_texture_usage_to_string(0x401), "sampler|clearable");

	EXPECT_EQ(gfx_channel_mapping_desc(0), "IIII");
	// Each byte describes one output channel, lowest byte first: 03, 04, 05, 01 read as r, g, b,
	// 1.
	EXPECT_EQ(gfx_channel_mapping_desc(0x01050403), "rgb1");
	// The bytes are 09, 00, 02 and 06. An unknown code prints as a question mark, and 00 is
	// identity.
	EXPECT_EQ(gfx_channel_mapping_desc(0x06020009), "?I0a");
	EXPECT_STREQ(gfx_texture_type_to_str(gfx_texture_type_cube_array), "cube_array");
}

TEST(GfxTextureFormat, ResolveCompressedFormat)
{
	struct
	{
		F in, stored, upload;
	} cases[] = {{F::r_comp, F::r_bc4, F::r8}, {F::rg_comp, F::rg_bc5, F::rg8}, {F::rgb_comp, F::rgb_bc1, F::rgb8},
		{F::srgb_comp, F::srgb_bc1, F::srgb8}, {F::rgba_comp, F::rgba_bc3, F::rgba8},
		{F::srgba_comp, F::srgba_bc3, F::srgba8}};
	for (const auto& c : cases)
	{
		F f = c.in, up = F::none;
		// The first argument is rewritten in place to the stored format, and the second receives
		// the format the pixels are supplied in.
		EXPECT_TRUE(gfx_resolve_compressed_format(f, &up));
		EXPECT_EQ(f, c.stored);
		EXPECT_EQ(up, c.upload);
		f = c.in;
		// The upload format is optional, and leaving it out must not change the stored one.
		EXPECT_TRUE(gfx_resolve_compressed_format(f, nullptr));
		EXPECT_EQ(f, c.stored);
	}
	F f = F::rgba_bc3, up = F::none;
	// A format that is already concrete returns false, and neither variable is touched.
	EXPECT_FALSE(gfx_resolve_compressed_format(f, &up));
	EXPECT_EQ(f, F::rgba_bc3);
	EXPECT_EQ(up, F::none);
}

TEST(GfxTextureFormat, SizesAndAlignments)
{
	skv_test::fake_texture_formats dev;
	const auto& bc1 = dev.get_texture_format_info(F::rgb_bc1);
	const auto& bc3 = dev.get_texture_format_info(F::rgba_bc3);
	const auto& rgb8 = dev.get_texture_format_info(F::rgb8);
	const auto& rgba8 = dev.get_texture_format_info(F::rgba8);
	// Widths round up to whole blocks: 5 texels need two BC1 blocks of 8 bytes.
	EXPECT_EQ(gfx_texture_get_bytes_per_row(bc1, 5), 16u);
	EXPECT_EQ(gfx_texture_get_bytes_per_image(bc3, 5, 3), 32u);
	// Rows are packed without padding, 15 bytes times 3.
	EXPECT_EQ(gfx_texture_get_bytes_per_image(rgb8, 5, 3), 45u);

	// The expected value is the least common multiple of 4 and the bytes per block: 3 gives 12, 2
	// gives 4, and 16 stays 16.
	struct
	{
		F format;
		uint64_t alignment;
	} alignments[] = {{F::r8, 4}, {F::rg8, 4}, {F::rgb8, 12}, {F::rgba8, 4}, {F::rgba16f, 8}, {F::rgba32f, 16},
		{F::rgb_bc1, 8}, {F::rgba_bc3, 16}};
	for (const auto& a : alignments)
		EXPECT_EQ(gfx_texture_get_buffer_alignment(dev.get_texture_format_info(a.format)), a.alignment)
			<< gfx_render_surface_format_to_str(a.format);

	// Every level starts aligned: 5x3 rgb8 is 45 bytes padded to 48, then 2x1 is 6 padded to 12.
	EXPECT_EQ(gfx_texture_get_total_bytes_needed(rgb8, 5, 3, 1, 1, 1), 48u);
	EXPECT_EQ(gfx_texture_get_total_bytes_needed(rgb8, 5, 3, 1, 2, 1), 60u);
	// Seven levels of 64 x 64 hold 5461 texels, or 21844 bytes, and two layers double that.
	EXPECT_EQ(gfx_texture_get_total_bytes_needed(rgba8, 64, 64, 1, 7, 2), 43688u);
	// Depth halves along with width and height, so the levels are 4, 2 and 1 on each side.
	EXPECT_EQ(gfx_texture_get_total_bytes_needed(rgba8, 4, 4, 4, 3, 1), 256u + 32u + 4u);

	// The whole-description form: mip count from the largest dimension, times layers, cubes not times six.
	EXPECT_EQ(gfx_texture_get_bytes_for_desc(&dev, desc(F::rgba8, 64, 64, true, 1, 2)), 43688u);
	auto cube = desc(F::rgba8, 8, 8, false, 1, 1);
	cube.type = gfx_texture_type_cube;
	EXPECT_EQ(gfx_texture_get_bytes_for_desc(&dev, cube), 256u);
	// The level count comes from the depth of 4 here, although width and height are 1.
	EXPECT_EQ(gfx_texture_get_bytes_for_desc(&dev, desc(F::rgba8, 1, 1, true, 4)), 16u + 8u + 4u);

	EXPECT_EQ(gfx_texture_mip_count(64, 64), 7u);
	EXPECT_EQ(gfx_texture_mip_count(1, 1), 1u);
	// 100 lies between 64 and 127, which gives 7 levels.
	EXPECT_EQ(gfx_texture_mip_count(5, 100, 3), 7u);
}

TEST(GfxTextureFormat, DeviceFreeEstimate)
{
	// 13 x 7 in rgba_bc1 is 4 x 2 blocks of 8 bytes. The 5 x 4 ASTC row needs 13 x 16 blocks of 16
	// bytes, which is 3328. r_bc4 yields 0 here, although it can be compressed to elsewhere, so a
	// caller has to expect 0 for formats the estimate does not size.
	struct
	{
		gfx_texture_desc d;
		uint64_t bytes;
	} cases[] = {
		{desc(F::rgba8, 64, 64, true), 21844},
		{desc(F::rgba_bc1, 13, 7, false), 64},
		{desc(F::rgba_astc_5x4, 64, 64, false), 3328},
		{desc(F::r_bc4, 64, 64, true), 0},
		{desc(F::r_bc4, 3, 3, false), 0},
		{desc(F::rgb_comp, 4, 4, false), 48},  // sized as its upload form
		{desc(F::rgba32f, 2, 1, true), 32 + 16},
		{desc(F::rgba8, 4, 1, true, 9, 6), 16 + 8 + 4},  // depth and layers ignored
		{desc(F::none, 64, 64, false), 0},
		{desc(F::alpha8, 5, 3, false), 15},
		{desc(F::r16f, 5, 3, false), 30},
		{desc(F::rg32f, 5, 3, false), 120},
		{desc(F::srgba_bc3, 13, 7, false), 128},
	};
	for (const auto& c : cases)
		EXPECT_EQ(gfx_bytes_needed_for_image(c.d), c.bytes) << gfx_render_surface_format_to_str(c.d.format);
}

TEST(GfxTextureFormat, FakeFormatTableAndCapabilitySearch)
{
	skv_test::fake_texture_formats dev;
	int known = 0;
	// Sweeps the values from 0 to 255 and adds each bool as 0 or 1. The total changes whenever a
	// format is added to or removed from the fake table.
	for (int v = 0; v < 256; ++v)
		known += skv_test::fake_texture_formats::is_known(F(v));
	EXPECT_EQ(known, 58);
	const auto& d24s8 = dev.get_texture_format_info(F::depth24_stencil8);
	EXPECT_EQ(d24s8.channel_count, 0u);
	// Depth formats are known to the table but have no block size, which is what the sizing
	// functions refuse.
	EXPECT_EQ(d24s8.bytes_per_block, 0u);
	const auto& etc = dev.get_texture_format_info(F::srgba1_etc2);
	EXPECT_EQ(etc.block_width, 4u);
	EXPECT_EQ(etc.bytes_per_block, 8u);
	EXPECT_EQ(etc.format, F::srgba1_etc2);

	// Order is preference: the search returns the first entry that has the whole set of requested
	// capabilities.
	const F depths[] = {F::depth32f_stencil8, F::depth24_stencil8, F::depth32f};
	// An empty list finds nothing, even when no capability is required.
	EXPECT_EQ(dev.get_first_format_with_capabilities(depths, 0, 0), F::none);
	// Nothing has been granted yet, so no candidate qualifies.
	EXPECT_EQ(dev.get_first_format_with_capabilities(depths, 3, gfx_texcap_render_target), F::none);
	dev.set_capabilities(F::depth24_stencil8, gfx_texcap_render_target | gfx_texcap_sampling);
	dev.set_capabilities(F::depth32f, gfx_texcap_render_target | gfx_texcap_sampling | gfx_texcap_sampling_linear);
	// The first entry still has no capabilities and is skipped. Both others can be render targets,
	// and the earlier one wins.
	EXPECT_EQ(dev.get_first_format_with_capabilities(depths, 3, gfx_texcap_render_target), F::depth24_stencil8);
	// Asking for linear sampling as well rules out depth24_stencil8, so the search goes on to
	// depth32f.
	EXPECT_EQ(dev.get_first_format_with_capabilities(depths, 3, gfx_texcap_render_target | gfx_texcap_sampling_linear),
		F::depth32f);
}

TEST(GfxTextureFormatDeathTest, UnsizableAndUnknownFormatsEndTheProcess)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	skv_test::fake_texture_formats dev;
	// Looked up outside the death statement, because the lookup itself succeeds and only sizing
	// the format ends the process.
	const auto& depth = dev.get_texture_format_info(F::depth32f);
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			gfx_texture_get_bytes_per_row(depth, 16);
		},
		"Texture format depth32f has no size");
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			gfx_texture_get_total_bytes_needed(depth, 16, 16, 1, 1, 1);
		},
		"depth32f has no size");
	// The unnamed format prints as six question marks, which are escaped because the expected text
	// is a regular expression.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			gfx_texture_get_bytes_for_desc(&dev, desc(F(16), 4, 4, false));
		},
		"gfx_abort called\n.*Unknown texture format \\?\\?\\?\\?\\?\\?");
	// The lookup alone is fatal for a format that the fake table does not hold.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			dev.get_texture_format_info(F::rgba_astc_4x4);
		},
		"Unknown texture format");
}
