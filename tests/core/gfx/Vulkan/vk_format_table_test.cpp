// The Vulkan format table: its rows, both lookups, the names, and the capability bits a
// driver's format features give.
#include <gtest/gtest.h>

#include <set>

#include "core/gfx/Vulkan/gfx_vk_format_table.h"
#include "kit/death.h"

namespace {
using F = gfx_render_surface_format;
}

// Checks the table in both directions: the loop proves that the forward lookup leads back to each
// row, and the range check after it proves which values have a row and which are gaps.
TEST(VkFormatTable, RowsCoverTheKnownFormatsOnce)
{
	std::set<unsigned> values;
	for (const gfx_vk_texture_format_info& row : k_gfx_vk_format_table)
	{
		values.insert(static_cast<unsigned>(row.format));
		// Compares addresses, so the lookup has to return the table's own row and not an equal
		// copy. A second row for the same format would fail here, because one lookup cannot give
		// two addresses.
		EXPECT_EQ(&GFX_vk_get_fmt_info(row.format), &row);
	}
	// The ranges below add up to this count: 1 to 14 gives 14, 18 to 55 gives 38 and 60 to 65
	// gives 6, together 58. With both checks passing, no row can hold a value outside 1 to 65.
	EXPECT_EQ(values.size(), 58u);
	for (unsigned v = 1; v <= 65; ++v)
	{
		const bool in_table = (v <= 14) || (v >= 18 && v <= 55) || v >= 60;
		EXPECT_EQ(values.count(v), in_table ? 1u : 0u) << v;
	}

	const gfx_vk_texture_format_info& bc1 = GFX_vk_get_fmt_info(F::rgba_bc1);
	EXPECT_EQ(bc1.get_vk_format(), VK_FORMAT_BC1_RGBA_UNORM_BLOCK);
	EXPECT_EQ(bc1.channel_count, 4u);
	EXPECT_EQ(bc1.block_width, 4u);
	EXPECT_EQ(bc1.block_height, 4u);
	EXPECT_EQ(bc1.bytes_per_block, 8u);
	const gfx_vk_texture_format_info& rg11 = GFX_vk_get_fmt_info(F::rg11b10f);
	EXPECT_EQ(rg11.get_vk_format(), VK_FORMAT_B10G11R11_UFLOAT_PACK32);
	EXPECT_EQ(rg11.channel_count, 3u);
	EXPECT_EQ(rg11.bytes_per_block, 4u);
	// This row stores 0 bytes per block, so code that divides by the size or allocates from it
	// cannot take a nonzero value for granted.
	EXPECT_EQ(GFX_vk_get_fmt_info(F::depth24_stencil8).bytes_per_block, 0u);
	EXPECT_EQ(GFX_vk_get_fmt_info(F::srgba1_etc2).get_vk_format(), VK_FORMAT_ETC2_R8G8B8A1_SRGB_BLOCK);
	// 3 x 3 blocks of 8 bytes.
	EXPECT_EQ(gfx_texture_get_bytes_per_image(GFX_vk_get_fmt_info(F::r_comp), 10, 10), 72u);
}

// The lookup has one answer per Vulkan format, so where rows share a format their order in the
// table decides. Reordering rows can therefore change these results.
TEST(VkFormatTable, ReverseLookupGivesTheEarlierRow)
{
	struct row
	{
		VkFormat vk;
		F format;
	};
	for (const row& r : {row{VK_FORMAT_R8_UNORM, F::r8}, row{VK_FORMAT_R8G8B8A8_UNORM, F::rgba8},
			 row{VK_FORMAT_R8G8B8A8_SRGB, F::srgba8}, row{VK_FORMAT_D24_UNORM_S8_UINT, F::depth24},
			 row{VK_FORMAT_D32_SFLOAT_S8_UINT, F::depth32f_stencil8}, row{VK_FORMAT_BC1_RGB_UNORM_BLOCK, F::rgb_comp},
			 row{VK_FORMAT_BC1_RGB_SRGB_BLOCK, F::srgb_comp}, row{VK_FORMAT_BC3_UNORM_BLOCK, F::rgba_comp},
			 row{VK_FORMAT_BC3_SRGB_BLOCK, F::srgba_comp}, row{VK_FORMAT_BC4_UNORM_BLOCK, F::r_comp},
			 row{VK_FORMAT_BC5_UNORM_BLOCK, F::rg_comp}, row{VK_FORMAT_BC1_RGBA_UNORM_BLOCK, F::rgba_bc1}})
	{
		const gfx_vk_texture_format_info* found = GFX_vk_get_fmt_info_from_vulkan(r.vk);
		ASSERT_NE(found, nullptr) << r.vk;
		EXPECT_EQ(found->format, r.format) << r.vk;
	}
	// A Vulkan format without a row gives null here, while the forward lookup ends the program.
	EXPECT_EQ(GFX_vk_get_fmt_info_from_vulkan(VK_FORMAT_BC7_UNORM_BLOCK), nullptr);
}

TEST(VkFormatTable, Names)
{
	EXPECT_STREQ(gfx_render_surface_format_to_str(F::none), "none");
	// 16 and 56 lie in the gaps of the table. rgb_etc2 is a declared enumerator and still gives
	// the placeholder, so the placeholder does not prove that a value is undeclared.
	EXPECT_STREQ(gfx_render_surface_format_to_str(static_cast<F>(16)), "??????");
	EXPECT_STREQ(gfx_render_surface_format_to_str(static_cast<F>(56)), "??????");
	EXPECT_STREQ(gfx_render_surface_format_to_str(F::rgb_etc2), "??????");
	EXPECT_STREQ(gfx_render_surface_format_to_str(F::rg_bc5), "rg_bc5");
}

// The forward lookup returns a reference and has no null to give, so a missing row is fatal. The
// statement runs in a child process, which keeps the alert redirection out of the other tests.
TEST(VkFormatTableDeathTest, FormatsWithoutARowEndTheProgram)
{
	EXPECT_DEATH((skv_test::show_alerts_on_stderr(), GFX_vk_get_fmt_info(F::none)), "Unknown texture format none");
	EXPECT_DEATH((skv_test::show_alerts_on_stderr(), GFX_vk_get_fmt_info(static_cast<F>(16))),
		"Unknown texture format \\?\\?\\?\\?\\?\\?");
}

TEST(VkFormatTable, CapabilitiesFromFormatFeatures)
{
	const VkFormatFeatureFlags everything = VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT |
		VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT | VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT |
		VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT |
		VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT | VK_FORMAT_FEATURE_TRANSFER_SRC_BIT | VK_FORMAT_FEATURE_TRANSFER_DST_BIT |
		VK_FORMAT_FEATURE_BLIT_SRC_BIT | VK_FORMAT_FEATURE_BLIT_DST_BIT;
	struct scenario
	{
		F format;
		VkFormatFeatureFlags features;
		gfx_texture_capability caps;
	};
	for (const scenario& c : {
			 // Ten feature bits map to nine capability bits, 0x1ff, because linear filtering and
			 // sampling are judged together. Depth32f loses just the blend bit: 0x1ff - 0x2 =
			 // 0x1fd.
			 scenario{F::rgba8, everything, 0x1ff},
			 // Depth and stencil formats render through the depth-stencil bit and never blend.
			 scenario{F::depth32f, everything, 0x1fd},
			 scenario{F::x24_stencil8, VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT,
				 0},
			 scenario{F::r8, VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT, 0},
			 // Linear filtering counts only with sampling.
			 scenario{F::rgba16f, VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT, 0},
			 scenario{F::rgba16f, VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT, 0x4},
			 scenario{F::r_bc4, VK_FORMAT_FEATURE_TRANSFER_DST_BIT | VK_FORMAT_FEATURE_BLIT_SRC_BIT, 0xc0},
		 })
		EXPECT_EQ(GFX_vk_capabilities_from_features(c.format, c.features), c.caps)
			<< gfx_render_surface_format_to_str(c.format) << " " << c.features;
}
