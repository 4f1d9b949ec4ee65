#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/TEX/TEX_mipmap.h"

#include "tex_test_util.h"

namespace {

using tex_test::desc;

using F = gfx_render_surface_format;

TEST(MipMaps, ColourAveragesInLinearLightPlainAsStored)
{
	const std::vector<uint8_t> src = {0, 0, 255, 255};
	struct
	{
		tex_filter_type filter;
		int expected;
	} cases[] = {{tex_filter_mip_colour, 187}, {tex_filter_mip_plain, 127}, {tex_filter_mip_mask, 127}};
	for (const auto& c : cases)
	{
		uint8_t out[2] = {0xEE, 0xEE};
		TEX_make_mipmaps(desc(F::r8, 2, 2), c.filter, src.data(), out, 1, -1);
		EXPECT_EQ(out[0], c.expected) << c.filter;
		EXPECT_EQ(out[1], 0xEE) << "only the 1x1 level is written";
	}
}

TEST(MipMaps, ConstantImageKeepsItsValueAtEveryLevel)
{
	std::vector<uint8_t> src(8 * 8 * 4);
	for (size_t i = 0; i < src.size(); i += 4)
		std::memcpy(&src[i], "\xff\xff\xff\x80", 4);
	std::vector<uint8_t> out((64 + 16 + 4 + 1) * 4, 0);
	TEX_make_mipmaps(desc(F::rgba8, 8, 8), tex_filter_mip_colour, src.data(), out.data(), 0, -1);
	for (size_t i = 0; i < out.size(); i += 4)
		ASSERT_EQ(std::vector<uint8_t>(out.begin() + i, out.begin() + i + 4), (std::vector<uint8_t>{255, 255, 255, 128}))
			<< i / 4;
}

TEST(MipMaps, SizesNotPowersOfTwoAverageTheirBlocks)
{
	// 6 x 2 r8 colour: level 1 is 3 x 1, each texel the linear mean of a 2 x 2 block.
	const std::vector<uint8_t> src = {0, 0, 77, 77, 255, 0, /**/ 255, 255, 77, 77, 255, 0};
	std::vector<uint8_t> out(3 + 1, 0xEE);
	TEX_make_mipmaps(desc(F::r8, 6, 2), tex_filter_mip_colour, src.data(), out.data(), 1, 2);
	EXPECT_EQ(out[0], 187);
	EXPECT_EQ(out[1], 77);
	EXPECT_EQ(out[2], 187);
	EXPECT_NE(out[3], 0xEE);
}

TEST(MipMaps, TallImageLevelsAndTheirBlocks)
{
	// 2 x 8 r8, plain: levels 1x4, 1x2, 1x1; every value is the mean of its rows.
	std::vector<uint8_t> src(16);
	for (int y = 0; y < 8; ++y)
		src[y * 2] = src[y * 2 + 1] = (uint8_t)(y * 32);
	for (tex_filter_type filter : {tex_filter_mip_plain, tex_filter_mip_colour})
	{
		std::vector<uint8_t> out(4 + 2 + 1, 0xEE);
		TEX_make_mipmaps(desc(F::r8, 2, 8), filter, src.data(), out.data(), 1, -1);
		if (filter == tex_filter_mip_plain)
			EXPECT_EQ(out, (std::vector<uint8_t>{16, 80, 144, 208, 48, 176, 112}));
		else
			for (int i = 0; i < 4; ++i)
				EXPECT_GE(out[i], i * 64 + 16) << "linear averaging is not darker";
	}
}

TEST(MipMaps, OneLevelFromTheMiddleOfTheChain)
{
	std::vector<uint8_t> src(16 * 16);
	for (int y = 0; y < 16; ++y)
		for (int x = 0; x < 16; ++x)
			src[y * 16 + x] = (uint8_t)((x / 4) * 40 + (y / 4) * 8 + (x % 4 == 0 ? 4 : 0));
	std::vector<uint8_t> out(16 + 1, 0xEE);
	TEX_make_mipmaps(desc(F::r8, 16, 16), tex_filter_mip_plain, src.data(), out.data(), 2, 2);
	for (int v = 0; v < 4; ++v)
		for (int u = 0; u < 4; ++u)
			EXPECT_EQ(out[v * 4 + u], u * 40 + v * 8 + 1) << u << "," << v;	// 4 of 16 texels carry +4
	EXPECT_EQ(out[16], 0xEE);
}

TEST(MipMaps, DivergingNormalsLowerSmoothness)
{
	// Four unit normals leaning in different directions, all fully smooth (alpha 255).
	const uint8_t lean = 200, away = 55;
	const std::vector<uint8_t> src = {lean, 128, 200, 255, away, 128, 200, 255, 128, lean, 200, 255, 128, away, 200, 255};
	uint8_t out[4] = {};
	TEX_make_mipmaps(desc(F::rgba8, 2, 2), tex_filter_mip_normal, src.data(), out, 1, 1);
	EXPECT_NEAR(out[0], 127, 1);
	EXPECT_NEAR(out[1], 127, 1);
	EXPECT_NEAR(out[2], 200, 1);
	EXPECT_LT(out[3], 250);

	// Parallel normals stay smooth.
	std::vector<uint8_t> same;
	for (int i = 0; i < 4; ++i)
		same.insert(same.end(), {128, 128, 200, 255});
	TEX_make_mipmaps(desc(F::rgba8, 2, 2), tex_filter_mip_normal, same.data(), out, 1, 1);
	EXPECT_GE(out[3], 250);
}

TEST(MipMaps, FloatNormalsAndFloatFallback)
{
	std::vector<float> src = {0.9f, 0.5f, 0.2f, 1.0f, 0.1f, 0.5f, 0.4f, 1.0f, 0.5f, 0.9f, 0.6f, 1.0f, 0.5f, 0.1f, 0.8f, 1.0f};
	float out[4] = {};
	TEX_make_mipmaps(desc(F::rgba16f, 2, 2), tex_filter_mip_normal, (const uint8_t*)src.data(), (uint8_t*)out, 1, 1);
	EXPECT_NEAR(out[0], 0.5f, 1e-5);
	EXPECT_NEAR(out[1], 0.5f, 1e-5);
	EXPECT_NEAR(out[2], 0.5f, 1e-5);
	EXPECT_LT(out[3], 0.99f);

	// Any other filter averages plainly instead of leaving the level unwritten.
	std::fill(out, out + 4, -1.0f);
	TEX_make_mipmaps(desc(F::rgba16f, 2, 2), tex_filter_mip_colour, (const uint8_t*)src.data(), (uint8_t*)out, 1, 1);
	EXPECT_NEAR(out[0], 0.5f, 1e-6);
	EXPECT_NEAR(out[2], 0.5f, 1e-6);
	EXPECT_NEAR(out[3], 1.0f, 1e-6);
}

// The 1 x 1 level of a 2 x 2 image for every channel count of the plain, normal-map and float
// kernels.
TEST(MipMaps, EveryChannelCountOfThePlainNormalAndFloatKernels)
{
	// Plain: channel c of texel i is 10 i + c, so each channel averages to 15 + c.
	for (F format : {F::rg8, F::rgb8, F::rgba8})
	{
		const int channels = format == F::rg8 ? 2 : format == F::rgb8 ? 3 : 4;
		std::vector<uint8_t> src;
		for (int i = 0; i < 4; ++i)
			for (int c = 0; c < channels; ++c)
				src.push_back((uint8_t)(10 * i + c));
		std::vector<uint8_t> out(channels, 0xEE);
		TEX_make_mipmaps(desc(format, 2, 2), tex_filter_mip_plain, src.data(), out.data(), 1, 1);
		for (int c = 0; c < channels; ++c)
			EXPECT_EQ(out[c], 15 + c) << channels << " channels";
	}

	// Normal maps of one channel average plainly; of two or three, red and green are a normal
	// and a third channel averages plainly. Two pairs leaning apart average to straight up.
	uint8_t one = 0;
	const std::vector<uint8_t> heights = {0, 10, 20, 31};
	TEX_make_mipmaps(desc(F::r8, 2, 2), tex_filter_mip_normal, heights.data(), &one, 1, 1);
	EXPECT_EQ(one, 15);
	const std::vector<uint8_t> two = {200, 128, 55, 128, 200, 128, 55, 128};
	uint8_t rg[2] = {};
	TEX_make_mipmaps(desc(F::rg8, 2, 2), tex_filter_mip_normal, two.data(), rg, 1, 1);
	EXPECT_EQ(rg[0], 127);
	EXPECT_EQ(rg[1], 128);
	const std::vector<uint8_t> three = {200, 128, 0, 55, 128, 255, 200, 128, 255, 55, 128, 0};
	uint8_t rgb[3] = {};
	TEX_make_mipmaps(desc(F::rgb8, 2, 2), tex_filter_mip_normal, three.data(), rgb, 1, 1);
	EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 3), (std::vector<uint8_t>{127, 128, 127}));

	// Floats: one and two channels average plainly; three channels as a normal map.
	const std::vector<float> r = {0.0f, 1.0f, 2.0f, 5.0f};
	float r_out = -1.0f;
	TEX_make_mipmaps(desc(F::r16f, 2, 2), tex_filter_mip_colour, (const uint8_t*)r.data(), (uint8_t*)&r_out, 1, 1);
	EXPECT_EQ(r_out, 2.0f);
	const std::vector<float> pairs = {0, 1, 2, 3, 4, 5, 6, 7};
	float rg_out[2] = {};
	TEX_make_mipmaps(desc(F::rg16f, 2, 2), tex_filter_mip_plain, (const uint8_t*)pairs.data(), (uint8_t*)rg_out, 1, 1);
	EXPECT_EQ(rg_out[0], 3.0f);
	EXPECT_EQ(rg_out[1], 4.0f);
	const std::vector<float> normals = {0.9f, 0.5f, 0.2f, 0.1f, 0.5f, 0.4f, 0.5f, 0.9f, 0.6f, 0.5f, 0.1f, 0.8f};
	float n[3] = {};
	TEX_make_mipmaps_float(3, desc(F::rgba16f, 2, 2), tex_filter_mip_normal, (const uint8_t*)normals.data(),
		(uint8_t*)n, 1, 1);
	EXPECT_NEAR(n[0], 0.5f, 1e-6);
	EXPECT_NEAR(n[1], 0.5f, 1e-6);
	EXPECT_NEAR(n[2], 0.5f, 1e-6);
}

TEST(MipMaps, ArrayOutputIsLevelMajor)
{
	// Two 2x2 r8 layers: 10s and 200s.
	const std::vector<uint8_t> src = {10, 10, 10, 10, 200, 200, 200, 200};
	std::vector<uint8_t> out(4 + 4 + 1 + 1, 0);
	TEX_make_mipmaps_array(desc(F::r8, 2, 2), tex_filter_mip_plain, 2, src.data(), out.data(), 0, -1);
	EXPECT_EQ(out, (std::vector<uint8_t>{10, 10, 10, 10, 200, 200, 200, 200, 10, 200}));

	std::vector<uint8_t> untouched(4, 0xEE);
	TEX_make_mipmaps_array(desc(F::r8, 2, 2), tex_filter_mip_plain, 0, src.data(), untouched.data(), 0, -1);
	EXPECT_EQ(untouched, std::vector<uint8_t>(4, 0xEE));
}

TEST(MipMaps, MissingTailRepeatsTheLastLevel)
{
	const std::vector<uint8_t> file = {1, 2, 3, 4, 5};
	std::vector<uint8_t> out(9, 0);
	const uint8_t last[2] = {8, 9};
	copy_mip_data("x", file.data(), file.data() + 3, out.data(), out.size(), last, 2);
	EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3, 8, 9, 8, 9, 8, 9}));
}

}  // namespace
