#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/TEX/TEX_dxt.h"
#include "core/TEX/TEX_pixel_ops.h"
#include "core/TEX/TEX_utils.h"
#include "kit/death.h"

#include "tex_test_util.h"

namespace {

using tex_test::desc;

using F = gfx_render_surface_format;

std::vector<uint8_t> sequence(size_t n)
{
	std::vector<uint8_t> v(n);
	std::iota(v.begin(), v.end(), 0);
	return v;
}

TEST(FlipY, ChainFlipsEveryLevelAndTwiceRestores)
{
	const std::vector<uint8_t> original = sequence(64 + 16 + 4);
	std::vector<uint8_t> p = original;
	EXPECT_EQ(TEX_flip_y(desc(F::rgba8, 4, 4, 1), p.data(), nullptr), 0);
	EXPECT_EQ(std::vector<uint8_t>(p.begin(), p.begin() + 16), std::vector<uint8_t>(original.begin() + 48, original.begin() + 64));
	EXPECT_EQ(std::vector<uint8_t>(p.begin() + 64, p.begin() + 72), std::vector<uint8_t>(original.begin() + 72, original.begin() + 80));
	EXPECT_EQ(std::vector<uint8_t>(p.begin() + 80, p.end()), std::vector<uint8_t>(original.begin() + 80, original.end()));
	TEX_flip_y(desc(F::rgba8, 4, 4, 1), p.data(), nullptr);
	EXPECT_EQ(p, original);
}

TEST(FlipY, TableMapsColourBytesOnly)
{
	std::vector<uint8_t> lut(256);
	for (int i = 0; i < 256; ++i)
		lut[i] = (uint8_t)(255 - i);
	std::vector<uint8_t> p = {1, 2, 3, 4, /**/ 5, 6, 7, 8};
	TEX_flip_y(desc(F::bgra8, 1, 2), p.data(), lut.data());
	EXPECT_EQ(p, (std::vector<uint8_t>{250, 249, 248, 8, 254, 253, 252, 4}));
	std::vector<uint8_t> a = {1, 2};
	TEX_flip_y(desc(F::alpha8, 1, 2), a.data(), lut.data());
	EXPECT_EQ(a, (std::vector<uint8_t>{2, 1}));
	std::vector<uint8_t> rgb = {1, 2, 3, /**/ 4, 5, 6};
	TEX_flip_y(desc(F::rgb8, 1, 2), rgb.data(), lut.data());
	EXPECT_EQ(rgb, (std::vector<uint8_t>{251, 250, 249, 254, 253, 252}));
}

// A BC1 block whose four index rows are 0x00, 0x55, 0xAA, 0xFF in four-colour mode.
DXTColBlock bc1(uint16_t c0 = 0xF800, uint16_t c1 = 0x001F, uint8_t tag = 0)
{
	DXTColBlock b;
	b.col0 = c0;
	b.col1 = c1;
	b.row[0] = 0x00 ^ tag;
	b.row[1] = 0x55 ^ tag;
	b.row[2] = 0xAA ^ tag;
	b.row[3] = 0xFF ^ tag;
	return b;
}

TEST(FlipY, Dxt1BlockRowsSwapAndBlocksFlipInside)
{
	// 8 x 8: two block rows of two blocks; tags tell the blocks apart.
	std::vector<DXTColBlock> blocks = {bc1(0xF800, 0x001F, 0), bc1(0xF800, 0x001F, 1), bc1(0xF800, 0x001F, 2),
		bc1(0xF800, 0x001F, 3)};
	EXPECT_EQ(TEX_flip_y(desc(F::rgb_bc1, 8, 8), (uint8_t*)blocks.data(), nullptr), 0);
	EXPECT_EQ(blocks[0].row[0], 0xFF ^ 2);
	EXPECT_EQ(blocks[0].row[3], 0x00 ^ 2);
	EXPECT_EQ(blocks[1].row[1], 0xAA ^ 3);
	EXPECT_EQ(blocks[3].row[0], 0xFF ^ 1);

	// A 4 x 4 image: its one block row is flipped inside.
	DXTColBlock one = bc1();
	EXPECT_EQ(TEX_flip_y(desc(F::rgb_bc1, 4, 4), (uint8_t*)&one, nullptr), 0);
	EXPECT_EQ(std::vector<uint8_t>(one.row, one.row + 4), (std::vector<uint8_t>{0xFF, 0xAA, 0x55, 0x00}));

	// 2 high: the two rows that exist swap; 1 high: nothing to do.
	DXTColBlock two = bc1();
	TEX_flip_y(desc(F::rgb_bc1, 4, 2), (uint8_t*)&two, nullptr);
	EXPECT_EQ(std::vector<uint8_t>(two.row, two.row + 4), (std::vector<uint8_t>{0x55, 0x00, 0xAA, 0xFF}));
	DXTColBlock flat = bc1();
	TEX_flip_y(desc(F::rgb_bc1, 4, 1), (uint8_t*)&flat, nullptr);
	EXPECT_EQ(flat.row[0], 0x00);

	// Three block rows: the middle one is flipped in place.
	std::vector<DXTColBlock> three = {bc1(0xF800, 0x001F, 0), bc1(0xF800, 0x001F, 1), bc1(0xF800, 0x001F, 2)};
	TEX_flip_y(desc(F::rgb_bc1, 4, 12), (uint8_t*)three.data(), nullptr);
	EXPECT_EQ(three[1].row[0], 0xFF ^ 1);
	EXPECT_EQ(three[0].row[0], 0xFF ^ 2);
}

TEST(FlipY, ChainOfDxt5LevelsEndsUpsideDownAndReturns)
{
	// 8 x 8 with its chain: 4 + 1 + 1 + 1 blocks of 16 bytes.
	std::vector<uint8_t> chain(7 * 16);
	for (size_t i = 0; i < chain.size(); ++i)
		chain[i] = (uint8_t)(i * 29 + 7);
	const std::vector<uint8_t> original = chain;
	TEX_flip_y(desc(F::rgba_bc3, 8, 8, 1), chain.data(), nullptr);
	EXPECT_NE(chain, original);
	// The 4 x 4 level: alpha rows reversed.
	DXT5AlphaBlock a;
	std::memcpy(&a, &original[64], 8);
	nv_flip_dxt5_alpha(&a);
	EXPECT_EQ(std::memcmp(&a, &chain[64], 8), 0);
	TEX_flip_y(desc(F::rgba_bc3, 8, 8, 1), chain.data(), nullptr);
	EXPECT_EQ(chain, original);
}

// Every level of a chain, the one texel high ones too, goes upside down and through the table:
// what the blocks decode to afterwards is the negative of the image turned over. The blocks are
// random, with the colour order of BC2 and BC3 blocks that encoders write (first above second).
TEST(FlipY, DxtChainsThroughATableDecodeToTheTurnedOverNegative)
{
	tex_test::squish_on_one_thread one_thread;
	std::vector<uint8_t> negative(256);
	for (int i = 0; i < 256; ++i)
		negative[i] = (uint8_t)(255 - i);
	std::mt19937 random(5);
	for (F format : {F::rgb_bc1, F::rgba_bc2, F::rgba_bc3})
	{
		SCOPED_TRACE(gfx_render_surface_format_to_str(format));
		const size_t block_bytes = format == F::rgb_bc1 ? 8 : 16;
		// 8 x 8 with its chain: 4 + 1 + 1 + 1 blocks.
		std::vector<uint8_t> chain(7 * block_bytes);
		for (uint8_t& b : chain)
			b = (uint8_t)random();
		if (format != F::rgb_bc1)
			for (size_t at = 8; at < chain.size(); at += 16)
			{
				DXTColBlock* colour = reinterpret_cast<DXTColBlock*>(&chain[at]);
				if (colour->col0 < colour->col1)
					std::swap(colour->col0, colour->col1);
			}
		auto decode = [&](const std::vector<uint8_t>& blocks, size_t at, int side) {
			std::vector<uint8_t> rgba((size_t)side * side * 4);
			TEX_decode_s3tc(desc(format, side, side), desc(F::rgba8, side, side), blocks.data() + at, rgba.data());
			return rgba;
		};
		std::vector<uint8_t> flipped = chain;
		TEX_flip_y(desc(format, 8, 8, 1), flipped.data(), negative.data());
		size_t at = 0;
		for (int side = 8; side >= 1; side /= 2)
		{
			const std::vector<uint8_t> before = decode(chain, at, side), after = decode(flipped, at, side);
			at += (size_t)((side + 3) / 4) * ((side + 3) / 4) * block_bytes;
			for (int y = 0; y < side; ++y)
				for (int x = 0; x < side; ++x)
				{
					const uint8_t* was = &before[((size_t)(side - 1 - y) * side + x) * 4];
					const uint8_t* is = &after[((size_t)y * side + x) * 4];
					ASSERT_EQ(is[3], was[3]) << side << "x" << side << " at " << x << "," << y;
					if (is[3] == 0)
						continue;  // a transparent BC1 texel has no colour to turn negative
					for (int c = 0; c < 3; ++c)
						ASSERT_NEAR(is[c], 255 - was[c], 2) << side << "x" << side << " at " << x << "," << y;
				}
		}
	}
}

// A level whose sides are not multiples of 4 still stores whole blocks for its partial last column
// and row: all of them turn over, so the stored blocks decode to the whole padded picture upside down.
TEST(FlipY, DxtLevelsWithPartialBlocksTurnOverWhole)
{
	tex_test::squish_on_one_thread one_thread;
	std::mt19937 random(11);
	const struct
	{
		int width, height;
	} levels[] = {{6, 8}, {8, 10}};
	for (const auto& level : levels)
	{
		SCOPED_TRACE(std::to_string(level.width) + "x" + std::to_string(level.height));
		const int w = (level.width + 3) / 4 * 4, h = (level.height + 3) / 4 * 4;
		std::vector<uint8_t> blocks((size_t)(w / 4) * (h / 4) * 8);
		for (uint8_t& b : blocks)
			b = (uint8_t)random();
		auto decode = [&](const std::vector<uint8_t>& data) {
			std::vector<uint8_t> rgba((size_t)w * h * 4);
			TEX_decode_s3tc(desc(F::rgb_bc1, w, h), desc(F::rgba8, w, h), data.data(), rgba.data());
			return rgba;
		};
		std::vector<uint8_t> flipped = blocks;
		TEX_flip_y(desc(F::rgb_bc1, level.width, level.height), flipped.data(), nullptr);
		const std::vector<uint8_t> before = decode(blocks), after = decode(flipped);
		for (int y = 0; y < h; ++y)
			ASSERT_EQ(std::memcmp(&after[(size_t)y * w * 4], &before[(size_t)(h - 1 - y) * w * 4], (size_t)w * 4), 0)
				<< "row " << y;
	}
}

TEST(FlipY, ReportsTransparentBc1Blocks)
{
	struct
	{
		uint16_t c0, c1;
		uint8_t row;
		int transparent;
	} cases[] = {
		{0x001F, 0xF800, 0xC0, 1},	// three-colour block using index 3
		{0x001F, 0xF800, 0x80, 0},	// three-colour block without index 3
		{0xF800, 0x001F, 0xFF, 0},	// four-colour: index 3 is a colour
	};
	for (const auto& c : cases)
	{
		std::vector<DXTColBlock> blocks(4, bc1(0xF800, 0x001F));
		for (auto& b : blocks)
			std::memset(b.row, 0, 4);
		blocks[3].col0 = c.c0;
		blocks[3].col1 = c.c1;
		blocks[3].row[2] = c.row;
		EXPECT_EQ(TEX_flip_y(desc(F::rgb_bc1, 8, 8), (uint8_t*)blocks.data(), nullptr), c.transparent);
	}
}

TEST(FlipYDeathTest, OtherFormatsAreRefused)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	std::vector<uint8_t> p(16);
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			TEX_flip_y(desc(F::rg8, 2, 2), p.data(), nullptr);
		},
		"Illegal format!");
}

TEST(Downscale, BoxFilterByWholeFactors)
{
	// 8 x 8 rgba8: texel value = x + 8 y in every channel.
	std::vector<uint8_t> p(8 * 8 * 4);
	for (int i = 0; i < 64; ++i)
		std::memset(&p[i * 4], i, 4);
	TEX_image_desc d = desc(F::rgba8, 8, 8);
	TEX_downscale(d, p.data(), 2, 2);
	EXPECT_EQ(d.width, 4);
	EXPECT_EQ(d.height, 4);
	EXPECT_EQ(p[0], (0 + 1 + 8 + 9) / 4);
	EXPECT_EQ(p[4 * (4 * 3 + 3)], (54 + 55 + 62 + 63) / 4);

	for (int i = 0; i < 64; ++i)
		std::memset(&p[i * 4], i, 4);
	d = desc(F::rgba8, 8, 8);
	TEX_downscale(d, p.data(), 3, 3);
	EXPECT_EQ(d.width, 2);
	EXPECT_EQ(p[4], (3 + 4 + 5 + 11 + 12 + 13 + 19 + 20 + 21) / 16);

	// One byte a texel for the other formats.
	std::vector<uint8_t> grey = {10, 20, 30, 40, 50, 60, 70, 80};
	d = desc(F::r8, 4, 2);
	TEX_downscale(d, grey.data(), 2, 2);
	EXPECT_EQ(std::vector<uint8_t>(grey.begin(), grey.begin() + 2), (std::vector<uint8_t>{35, 55}));

	d = desc(F::rgb8, 4, 2);
	std::vector<uint8_t> q(4 * 2 * 3, 9);
	TEX_downscale(d, q.data(), 2, 0);
	EXPECT_EQ(std::vector<uint8_t>(q.begin(), q.begin() + 12), std::vector<uint8_t>(12, 0));

	d = desc(F::rgb8, 4, 2);
	TEX_downscale(d, q.data(), 0, 2);
	EXPECT_EQ(d.width, 4) << "a zero factor leaves the image alone";
}

TEST(DropChannels, KeepTwoOrOneTightlyPacked)
{
	std::vector<uint8_t> p = {1, 2, 3, 4, 5, 6, 7, 8, 0xEE, /*pad*/ 9, 10, 11, 12, 13, 14, 15, 16, 0xEE};
	TEX_image_desc d = desc(F::rgba8, 2, 2, 0, 1);
	TEX_drop_RG_channels(p.data(), d);
	EXPECT_EQ(d.format, F::rg8);
	EXPECT_EQ(std::vector<uint8_t>(p.begin(), p.begin() + 8), (std::vector<uint8_t>{3, 4, 7, 8, 11, 12, 15, 16}));

	std::vector<uint8_t> rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9};  // 1 x 2 with its 1 x 1 level
	d = desc(F::rgb8, 1, 2, 1);
	std::vector<uint8_t> copy = rgb;
	TEX_drop_RG_channels(copy.data(), d);
	EXPECT_EQ(d.format, F::r8);
	EXPECT_EQ(std::vector<uint8_t>(copy.begin(), copy.begin() + 3), (std::vector<uint8_t>{3, 6, 9}));
	d = desc(F::rgb8, 1, 2, 1);
	TEX_drop_BA_channels(rgb.data(), d);
	EXPECT_EQ(d.format, F::rg8);
	EXPECT_EQ(std::vector<uint8_t>(rgb.begin(), rgb.begin() + 6), (std::vector<uint8_t>{1, 2, 4, 5, 7, 8}));
}

TEST(CleanEdge, TransparentTexelsTakeTheirVisibleNeighboursColour)
{
	// 6 x 1: two visible texels at the left, transparent ones after.
	std::vector<uint8_t> p = {100, 0, 0, 255, 200, 40, 0, 255, 9, 9, 9, 0, 9, 9, 9, 0, 9, 9, 9, 0, 9, 9, 9, 0};
	TEX_clean_edge(desc(F::rgba8, 6, 1), p.data());
	EXPECT_EQ(std::vector<uint8_t>(p.begin() + 8, p.begin() + 12), (std::vector<uint8_t>{150, 20, 0, 0}));
	EXPECT_EQ(std::vector<uint8_t>(p.begin() + 12, p.begin() + 16), (std::vector<uint8_t>{200, 40, 0, 0}));
	EXPECT_EQ(std::vector<uint8_t>(p.begin() + 16, p.begin() + 20), (std::vector<uint8_t>{9, 9, 9, 0}))
		<< "no visible texel within two";
}

TEST(Gradient, ConstantHeightIsFlat)
{
	std::vector<uint8_t> p(3 * 2 * 4, 77);
	TEX_make_gradient(p.data(), desc(F::rgba8, 3, 2), 4.0f);
	for (int t = 0; t < 6; ++t)
		EXPECT_EQ(std::vector<uint8_t>(p.begin() + t * 4, p.begin() + t * 4 + 4), (std::vector<uint8_t>{127, 127, 77, 0}));
	std::vector<uint8_t> q = {0, 0, 0, 0, 0, 255};	// 2 x 1 rgb8: heights 0 and 1
	TEX_make_gradient(q.data(), desc(F::rgb8, 2, 1), 1.0f);
	EXPECT_EQ(q[0], 254);
	EXPECT_EQ(q[3], 0);
	EXPECT_EQ(q[1], 127);
}

}  // namespace
