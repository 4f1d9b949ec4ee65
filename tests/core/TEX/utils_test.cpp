#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "core/TEX/TEX_dxt.h"
#include "core/TEX/TEX_utils.h"
#include "core/TEX/TEX_writers.h"
#include "kit/temp_dir.h"

#include "tex_test_util.h"

namespace {

using tex_test::desc;

using F = gfx_render_surface_format;

TEST(TexUtils, PackKeyAndZap)
{
	const uint8_t r[2] = {1, 2}, g[2] = {3, 4}, b[2] = {5, 6};
	uint8_t out[8];
	TEX_pack_rgba(r, g, b, nullptr, 2, out);
	EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{1, 3, 5, 0, 2, 4, 6, 0}));
	TEX_pack_rgba(nullptr, g, nullptr, r, 1, out);
	EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0, 3, 0, 1}));

	uint8_t key[3] = {10, 20, 30};
	const std::vector<uint8_t> texels = {10, 20, 30, 255, 11, 20, 30, 255, 50, 50, 50, 1};
	std::vector<uint8_t> p = texels;
	TEX_chroma_key(desc(F::rgba8, 3, 1), p.data(), key, 0);
	EXPECT_EQ(p, texels);
	TEX_chroma_key(desc(F::rgba8, 3, 1), p.data(), key, 1);
	EXPECT_EQ(p[3], 0);
	EXPECT_EQ(p[7], 255);
	TEX_chroma_key(desc(F::rgba8, 3, 1), p.data(), key, 2);
	EXPECT_EQ(p[7], 0);

	TEX_zap_alpha(desc(F::rgba8, 3, 1), p.data());
	EXPECT_EQ(p, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 50, 50, 50, 1}));
}

// Bytes per texel from the source's format, for both images; rows with their padding.
TEST(TexUtils, CopyPlacesTheSourceOrARectangleOfIt)
{
	// A 2 x 2 rgba8 source with 4 bytes of padding after each row, into a 3 x 3 rgba8 image.
	const std::vector<uint8_t> src = {1, 1, 1, 1, 2, 2, 2, 2, 0xEE, 0xEE, 0xEE, 0xEE, //
		3, 3, 3, 3, 4, 4, 4, 4, 0xEE, 0xEE, 0xEE, 0xEE};
	std::vector<uint8_t> dst(3 * 3 * 4, 0);
	TEX_copy(desc(F::rgba8, 2, 2, 0, 4), desc(F::rgba8, 3, 3), src.data(), dst.data(), 1, 1);
	std::vector<uint8_t> firsts;
	for (size_t i = 0; i < dst.size(); i += 4)
		firsts.push_back(dst[i]);
	EXPECT_EQ(firsts, (std::vector<uint8_t>{0, 0, 0, 0, 1, 2, 0, 3, 4}));

	std::fill(dst.begin(), dst.end(), 0);
	TEX_copy(desc(F::rgba8, 2, 2, 0, 4), desc(F::rgba8, 3, 3), src.data(), dst.data(), 1, 0, 0, 1, 1, 2);
	firsts.clear();
	for (size_t i = 0; i < dst.size(); i += 4)
		firsts.push_back(dst[i]);
	EXPECT_EQ(firsts, (std::vector<uint8_t>{0, 0, 0, 2, 0, 0, 4, 0, 0}));
}

TEST(TexUtils, CompositeWeights)
{
	// A 2 x 1 opaque source (black, white) into a 4 x 1 grey rgb8 destination.
	const std::vector<uint8_t> src = {0, 0, 0, 255, 255, 255, 255, 255};
	struct
	{
		float x0, x1;
		std::vector<uint8_t> expected;	// red of the four destination texels
	} cases[] = {
		// sx = x / 2; at x = 3 the right neighbour is outside: half the weight, blended with grey.
		{0, 4, {0, 127, 255, 177}},
		{0, 2, {0, 255, 100, 100}},
		{1.5f, 1.5f, {100, 255, 100, 100}},	 // x1 = x0: the middle of the source
		{-2, 2, {255, 177, 100, 100}},
	};
	for (const auto& c : cases)
	{
		std::vector<uint8_t> dst(4 * 3, 100);
		TEX_composite(desc(F::rgba8, 2, 1), desc(F::rgb8, 4, 1), src.data(), dst.data(), c.x0, 0, c.x1, 1);
		for (int x = 0; x < 4; ++x)
			EXPECT_EQ(dst[x * 3], c.expected[x]) << c.x0 << ".." << c.x1 << " at " << x;
	}
	// Into rgba8: destination alpha gains the covered source alpha.
	std::vector<uint8_t> dst(4, 0);
	const std::vector<uint8_t> half = {200, 100, 50, 128};
	TEX_composite(desc(F::rgba8, 1, 1), desc(F::rgba8, 1, 1), half.data(), dst.data(), 0, 0, 1, 1);
	EXPECT_EQ(dst, (std::vector<uint8_t>{100, 50, 25, 128}));
}

TEST(TexUtils, TintTexelsAndBlockEndColours)
{
	const float one[3] = {1, 1, 1}, half[3] = {0.5f, 0.5f, 0.5f}, red_only[3] = {1, 0, 0};
	std::vector<uint8_t> p = {255, 128, 3, 7, 9, 11};
	TEX_tint(p.data(), desc(F::rgb8, 2, 1), one);
	EXPECT_EQ(p, (std::vector<uint8_t>{255, 128, 3, 7, 9, 11}));
	TEX_tint(p.data(), desc(F::rgb8, 2, 1), half);
	EXPECT_EQ(p, (std::vector<uint8_t>{127, 64, 1, 3, 4, 5}));

	std::vector<uint8_t> bgra = {10, 20, 30, 40};
	TEX_tint(bgra.data(), desc(F::bgra8, 1, 1), red_only);
	EXPECT_EQ(bgra, (std::vector<uint8_t>{0, 0, 30, 40}));
	std::vector<uint8_t> bgr = {10, 20, 30};
	TEX_tint(bgr.data(), desc(F::bgr8, 1, 1), red_only);
	EXPECT_EQ(bgr, (std::vector<uint8_t>{0, 0, 30}));
	// A format the tint does not know stays as it is.
	std::vector<uint8_t> rg = {10, 20};
	TEX_tint(rg.data(), desc(F::rg8, 1, 1), half);
	EXPECT_EQ(rg, (std::vector<uint8_t>{10, 20}));

	// 4 x 4 chain of rgba8: every level is tinted.
	std::vector<uint8_t> chain((16 + 4 + 1) * 4, 200);
	TEX_tint(chain.data(), desc(F::rgba8, 4, 4, 1), half);
	EXPECT_EQ(chain[chain.size() - 4], 100);
	EXPECT_EQ(chain[chain.size() - 1], 200);

	// BC3: only the colour block's end points change.
	uint8_t block[16];
	std::memset(block, 0xAB, 16);
	DXTColBlock* colour = reinterpret_cast<DXTColBlock*>(block + 8);
	colour->col0 = 0xFFFF;
	colour->col1 = 0x8410;	// 16, 32, 16
	TEX_tint(block, desc(F::rgba_bc3, 4, 4), half);
	EXPECT_EQ(block[0], 0xAB);
	EXPECT_EQ(colour->col0, (15 << 11) | (31 << 5) | 15);
	EXPECT_EQ(colour->col1, (8 << 11) | (16 << 5) | 8);
	EXPECT_EQ(colour->row[0], 0xAB);

	// BC1: 8-byte blocks, the colours first.
	DXTColBlock bc1[2];
	std::memset(bc1, 0xCD, sizeof bc1);
	bc1[0].col0 = bc1[1].col0 = 0xFFFF;
	TEX_tint(reinterpret_cast<uint8_t*>(bc1), desc(F::rgb_bc1, 8, 4), half);
	EXPECT_EQ(bc1[1].col0, (15 << 11) | (31 << 5) | 15);
	EXPECT_EQ(bc1[1].row[3], 0xCD);
}

TEST(TexUtils, Colour565StepsAndGammaCorrectionKeepsTheMode)
{
	unsigned short white = 0xFFFF, black = 0;
	EXPECT_FALSE(IncColor565(white));
	EXPECT_EQ(white, 0xFFFF);
	EXPECT_FALSE(DecColor565(black));
	EXPECT_EQ(black, 0);
	// One step in green first, then blue, then red.
	const struct
	{
		unsigned short from, up, down;
	} steps[] = {
		{0x07E0, 0x07E1, 0x07C0},  // full green: blue rises next
		{0x07FF, 0x0FFF, 0x07DF},  // full green and blue: red rises next
		{0x001F, 0x003F, 0x001E},  // no green: blue falls next
		{0xF800, 0xF820, 0xF000},  // red alone: red falls next
	};
	for (const auto& st : steps)
	{
		unsigned short up = st.from, down = st.from;
		EXPECT_TRUE(IncColor565(up));
		EXPECT_TRUE(DecColor565(down));
		EXPECT_EQ(up, st.up) << std::hex << st.from;
		EXPECT_EQ(down, st.down) << std::hex << st.from;
	}

	// A table that maps everything to one value makes both ends equal: the block must stay in
	// four-colour mode, so the ends are stepped apart, swapped, and the indices remapped.
	std::vector<uint8_t> flat(256, 128);
	DXTColBlock b;
	b.col0 = 0xF800;
	b.col1 = 0x001F;
	b.row[0] = 0x1B;  // indices 3, 2, 1, 0 from the lowest bits
	std::memset(b.row + 1, 0, 3);
	nv_gamma_correct(&b, flat.data());
	EXPECT_GT(b.col0, b.col1);
	EXPECT_EQ(b.row[0], 0x4E);	// 2, 3, 0, 1
	EXPECT_EQ(b.row[1], 0x55);

	// A table that makes both ends white lowers the first one instead.
	std::vector<uint8_t> bright(256, 255);
	DXTColBlock w;
	w.col0 = 0xF800;
	w.col1 = 0x001F;
	std::memset(w.row, 0, 4);
	nv_gamma_correct(&w, bright.data());
	EXPECT_GT(w.col0, w.col1);
	EXPECT_EQ(w.col0, 0xFFFF);
	EXPECT_EQ(w.col1, 0xFFDF);

	// An identity table changes nothing.
	std::vector<uint8_t> identity(256);
	for (int i = 0; i < 256; ++i)
		identity[i] = (uint8_t)i;
	DXTColBlock same = b;
	nv_gamma_correct(&same, identity.data());
	EXPECT_EQ(std::memcmp(&same, &b, sizeof b), 0);
}

TEST(TexUtils, HighQualitySrgbDownscale)
{
	std::vector<uint8_t> white(4 * 4 * 4, 255), clear(2 * 2 * 4, 0);
	TEX_image_desc d = desc(F::rgba8, 4, 4);
	TEX_downscale_srgba_hq(d, white.data(), 2, 2);
	EXPECT_EQ(d.width, 2);
	EXPECT_EQ(std::vector<uint8_t>(white.begin(), white.begin() + 4), (std::vector<uint8_t>{254, 254, 254, 255}));
	d = desc(F::rgba8, 2, 2);
	TEX_downscale_srgba_hq(d, clear.data(), 2, 2);
	EXPECT_EQ(std::vector<uint8_t>(clear.begin(), clear.begin() + 4), (std::vector<uint8_t>{127, 127, 127, 0}));
	d = desc(F::rgba8, 2, 2);
	TEX_downscale_srgba_hq(d, clear.data(), 0, 2);
	EXPECT_EQ(d.width, 2) << "a zero factor leaves the image alone";
}

TEST(TexUtils, FloatGradientWraps)
{
	std::vector<float> t = {0, 0, 1, 0, 0, 0, 3, 0};  // 2 x 1, heights 1 and 3
	TEX_make_gradient(t.data(), desc(F::rgba32f, 2, 1), 0.5f);
	EXPECT_FLOAT_EQ(t[0], 1.0f);
	EXPECT_FLOAT_EQ(t[4], -1.0f);
	EXPECT_FLOAT_EQ(t[1], 0.0f);
	std::vector<float> one = {5, 5, 2, 0};
	TEX_make_gradient(one.data(), desc(F::rgba32f, 1, 1), 1.0f);
	EXPECT_EQ(one[0], 0.0f);
	EXPECT_EQ(one[1], 0.0f);
}

TEST(TexUtils, CubemapFromACross)
{
	// 400 x 300: tiles of 100, each tile filled with its own number.
	std::vector<uint8_t> cross(400 * 300 * 4);
	for (int y = 0; y < 300; ++y)
		for (int x = 0; x < 400; ++x)
		{
			uint8_t* t = &cross[((size_t)y * 400 + x) * 4];
			t[0] = (uint8_t)((y / 100) * 4 + x / 100);
			t[1] = (uint8_t)(y % 100 < 50 ? 0 : 200);  // top and bottom halves of each tile
			t[2] = 0;
			t[3] = 255;
		}
	testing::internal::CaptureStdout();
	unsigned char* faces = TEX_prepare_cubemap(cross.data(), desc(F::rgba8, 400, 300), 50);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
	ASSERT_NE(faces, nullptr);
	const uint8_t tiles[6] = {6, 4, 9, 1, 5, 7};
	for (int f = 0; f < 6; ++f)
	{
		const uint8_t* face = faces + (size_t)f * 50 * 50 * 4;
		EXPECT_EQ(face[0], tiles[f]) << f;
		EXPECT_EQ(face[1], 200) << "faces are turned upside down";
		EXPECT_EQ(face[(size_t)49 * 50 * 4 + 1], 0);
	}
	std::free(faces);

	struct
	{
		int w, h, n;
		F format;
		const char* message;
	} bad[] = {{400, 300, 30, F::rgba8, "Improper scaling to target size.\n"},
		{300, 300, 50, F::rgba8, "BAD ASPECT RATIO FOR OUR IMAGE.\n"},
		{400, 300, 100, F::rgb8, "BAD FORMAT.\n"}, {8, 6, 2, F::rgba8, ""}};
	for (const auto& c : bad)
	{
		std::vector<uint8_t> image((size_t)c.w * c.h * 4, 1);
		testing::internal::CaptureStdout();
		unsigned char* r = TEX_prepare_cubemap(image.data(), desc(c.format, c.w, c.h), c.n);
		EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
		EXPECT_EQ(r == nullptr, c.message[0] != 0);
		std::free(r);
	}
}

TEST(TexUtils, LoadAnyTriesPngThenBmp)
{
	skv_test::temp_dir dir;
	const std::vector<uint8_t> red = {255, 0, 0};
	ASSERT_TRUE(TEX_save_png(dir / "a.png", desc(F::rgb8, 1, 1), red.data(), png_origin_top));
	std::string bmp = "BM";
	bmp.resize(54);
	const uint32_t fields[][2] = {{10, 54}, {18, 1}, {22, 1}, {28, 24}};
	for (const auto& f : fields)
		std::memcpy(&bmp[f[0]], &f[1], 4);
	bmp += std::string("\x00\xff\x00\x00", 4);	// one green texel, row padded to 4 bytes
	dir.write("b.bmp", bmp);
	dir.write("c.png", "not an image at all");

	struct
	{
		std::string path;
		bool loaded;
		uint8_t green;
	} cases[] = {{dir / "a.dds", true, 0}, {dir / "a", true, 0}, {dir / "b.dds", true, 255}, {dir / "b", true, 255},
		{dir / "c.xyz", false, 0}, {dir / "missing.png", false, 0}};
	for (const auto& c : cases)
	{
		unsigned char* pixels = nullptr;
		TEX_image_desc d;
		EXPECT_EQ(TEX_load_any_ext(c.path, pixels, F::rgb8, 0, png_alpha_as_requested, d), c.loaded) << c.path;
		if (c.loaded && pixels)
		{
			EXPECT_EQ(pixels[1], c.green) << c.path;
		}
		std::free(pixels);
	}
}

TEST(TexUtils, S3tcRoundTripStaysClose)
{
	std::mt19937 random(3);
	std::vector<uint8_t> rgba(8 * 8 * 4);
	for (int y = 0; y < 8; ++y)
		for (int x = 0; x < 8; ++x)
		{
			uint8_t* t = &rgba[(y * 8 + x) * 4];
			// Colours along one line, as DXT blocks can hold them, with a little noise.
			const int v = x * 24 + y * 6;
			t[0] = (uint8_t)(v + random() % 4);
			t[1] = (uint8_t)(255 - v);
			t[2] = (uint8_t)(64 + v / 2);
			t[3] = (uint8_t)(255 - x * 16);
		}
	tex_test::squish_on_one_thread one_thread;
	for (F format : {F::rgb_bc1, F::rgba_bc1, F::rgba_bc2, F::rgba_bc3})
		for (TEX_s3tc_quality quality : {0, 1, 2})
		{
			// The blocks of the format, and no byte more: a sentinel follows them.
			const size_t size = (size_t)TEX_bytes_needed_for_image(desc(format, 8, 8), false);
			std::vector<uint8_t> blocks(size + 16, 0xEE);
			TEX_encode_s3tc(desc(F::rgba8, 8, 8), desc(format, 8, 8), rgba.data(), blocks.data(), quality);
			EXPECT_EQ(std::vector<uint8_t>(blocks.begin() + (long)size, blocks.end()), std::vector<uint8_t>(16, 0xEE))
				<< (int)format;
			std::vector<uint8_t> back(rgba.size());
			TEX_decode_s3tc(desc(format, 8, 8), desc(F::rgba8, 8, 8), blocks.data(), back.data());
			int worst = 0, worst_alpha = 0;
			for (size_t i = 0; i < back.size(); ++i)
			{
				const int d = std::abs((int)back[i] - (int)rgba[i]);
				if (i % 4 == 3)
					worst_alpha = std::max(worst_alpha, d);
				else
					worst = std::max(worst, d);
			}
			EXPECT_LE(worst, 16) << (int)format << " q" << quality;
			if (format == F::rgba_bc2)
			{
				EXPECT_LE(worst_alpha, 8);
			}
			if (format == F::rgba_bc3)
			{
				EXPECT_LE(worst_alpha, 10);
			}
		}
}

TEST(TexUtils, SrgbTexelLoaders)
{
	const uint8_t texel[4] = {0, 255, 188, 51};
	float out[4] = {-1, -1, -1, -1};
	mipmap_srgb::accumulate_load(texel, out);
	EXPECT_EQ(out[0], 0.0f);
	EXPECT_EQ(out[1], 1.0f);
	EXPECT_NEAR(out[2], 0.5029f, 1e-3);
	EXPECT_EQ(out[3], -1.0f);
	mipmap_srgb_alpha::accumulate_load(texel, out);
	EXPECT_FLOAT_EQ(out[3], 0.2f);
}

}  // namespace
