/*
 * Checks how many bytes an image takes for a given format, size, row padding and mip flag. Each
 * case fills a TEX_image_desc and compares the total with a value worked out by hand. The callback
 * form also reports the levels one by one, and the 64-bit form gives sums too big for an int.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/TEX/TEX_image_desc.h"

namespace {

using F = gfx_render_surface_format;

TEST(TexImageDesc, LevelSizesFollowTheFormatTable)
{
	// Plain formats pad each row; block formats round each side up to whole blocks. 13x13 in 12x12
	// blocks is 2x2 blocks of 16 bytes, 64 in all.
	struct
	{
		F format;
		int w, h, pad;
		int expected;
	} cases[] = {
		{F::rgba8, 4, 4, 0, 64},
		{F::rgb8, 3, 2, 4, 26},	 // 13 bytes a row
		{F::r8, 5, 3, 3, 24},
		{F::rg8, 3, 3, 0, 18},
		{F::rgba32f, 2, 2, 8, 80},
		{F::depth16, 3, 2, 99, 12},	 // depth ignores padding
		{F::depth24, 2, 2, 99, 12},
		{F::depth32f, 2, 3, 99, 24},
		{F::rgba8, 0, 4, 0, 0},	 // no texels, or a negative padding: nothing
		{F::rgba8, 2, 2, -1, 0},
		{F::rgb_bc1, 5, 5, 7, 32},	 // blocks ignore padding
		{F::rgba_bc3, 4, 4, 0, 16},
		{F::rg_bc5, 1, 1, 0, 16},
		{F::rgba_astc_4x4, 8, 8, 0, 64},
		{F::srgba_astc_5x4, 10, 8, 0, 64},
		{F::rgba_astc_12x12, 13, 13, 0, 64},
		{F::srgba_astc_10x8, 10, 9, 0, 32},
		{F::stencil8, 4, 4, 0, 0},
		{F::rgb_etc2, 4, 4, 0, 0},
	};
	for (const auto& c : cases)
	{
		TEX_image_desc d;
		d.format = c.format;
		d.width = c.w;
		d.height = c.h;
		d.row_padding = c.pad;
		EXPECT_EQ(TEX_bytes_needed_for_image(d, false), c.expected) << gfx_render_surface_format_to_str(c.format)
																	<< " " << (int)c.format;
	}
}

TEST(TexImageDesc, ChainRunsDownToOneByOneLargestFirst)
{
	TEX_image_desc d;
	d.format = F::rgba8;
	d.width = 2;
	d.height = 8;
	d.mip_flag = 1;
	std::vector<int> levels;
	// Sides halve but stop at 1: 2x8, 1x4, 1x2, 1x1, at four bytes a texel.
	EXPECT_EQ(TEX_bytes_needed_for_image(d, false, [&](int n) { levels.push_back(n); }), 64 + 16 + 8 + 4);
	EXPECT_EQ(levels, (std::vector<int>{64, 16, 8, 4}));

	d.mip_flag = 0;
	levels.clear();
	EXPECT_EQ(TEX_bytes_needed_for_image(d, false, [&](int n) { levels.push_back(n); }), 64);
	EXPECT_EQ(levels, (std::vector<int>{64}));
}

TEST(TexImageDesc, CompressOnUploadFormatsResolveOnlyWhenAsked)
{
	TEX_image_desc d;
	d.format = F::rgba_comp;
	d.width = 8;
	d.height = 4;
	EXPECT_EQ(TEX_bytes_needed_for_image(d, false), 128);
	// 8x4 is two 4x4 blocks: 16 bytes each with alpha, 8 without.
	EXPECT_EQ(TEX_bytes_needed_for_image(d, true), 32);
	d.format = F::rgb_comp;
	EXPECT_EQ(TEX_bytes_needed_for_image(d, true), 16);
}

TEST(TexImageDesc, LargestImagesDoNotWrap)
{
	TEX_image_desc d;
	d.format = F::rgba32f;
	d.width = d.height = k_tex_max_dimension;
	d.mip_flag = 1;
	EXPECT_GT(TEX_bytes_needed_for_image64(d, false), uint64_t(1) << 30);
	d.row_padding = 1 << 30;
	EXPECT_GT(TEX_bytes_needed_for_image64(d, false), uint64_t(1) << 40);
	// The int form stops at the largest int instead of wrapping to a small or negative size.
	EXPECT_EQ(TEX_bytes_needed_for_image(d, false), 0x7FFFFFFF);
}

}  // namespace
