/*
 * Compresses small images and checks the result by decoding the blocks with simple decoders
 * written here, or by comparing bytes with stb's own output. The path starts with the block
 * gathers, which must pad partial blocks with zeros, goes on through gfx_texture_compress for BC1,
 * BC3, BC4 and BC5, and ends with the PVRTC1 block reordering. The decoders serve two formats
 * each, because a BC3 block is a BC4-style alpha half followed by a BC1-style colour half.
 * Compressed results are owned by the caller and freed through blocks_ptr.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <stb/stb_dxt.h>

#include "core/gfx/gfx_texel_convert.h"
#include "core/gfx/gfx_texture_compress.h"
#include "kit/death.h"

using F = gfx_render_surface_format;

namespace {

// The defaulted comparison includes alpha, so a decoded transparent texel never equals an opaque
// one of the same colour.
struct rgba
{
	uint8_t r, g, b, a;
	bool operator==(const rgba&) const = default;
};

rgba from565(uint16_t c)
{
	// The top bits of each channel are repeated in the low bits, so full scale stays full: r = 31
	// gives 248 | 7 = 255. For 0x8410 the channels are 16, 32 and 16, which expand to 132, 130 and
	// 132.
	const int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
	return {uint8_t(r << 3 | r >> 2), uint8_t(g << 2 | g >> 4), uint8_t(b << 3 | b >> 2), 255};
}

// The sixteen values of a BC4 block (also BC3's alpha half).
void decode_bc4(const uint8_t* block, uint8_t out[16])
{
	const int a0 = block[0], a1 = block[1];
	int v[8] = {a0, a1};
	// The order of the endpoints selects the palette. When the first is larger, six values are
	// interpolated: 70 and 0 give v[2] = 6 * 70 / 7 = 60. Otherwise there are four, and the last
	// two entries are fixed at 0 and 255.
	if (a0 > a1)
		for (int i = 1; i < 7; ++i)
			v[i + 1] = ((7 - i) * a0 + i * a1) / 7;
	else
	{
		for (int i = 1; i < 5; ++i)
			v[i + 1] = ((5 - i) * a0 + i * a1) / 5;
		v[6] = 0;
		v[7] = 255;
	}
	// The 3-bit indices cross byte boundaries (texel 5 uses bits 15 to 17), so the six bytes are
	// joined, lowest first, before any index is read.
	uint64_t bits = 0;
	for (int i = 0; i < 6; ++i)
		bits |= uint64_t(block[2 + i]) << (8 * i);
	for (int t = 0; t < 16; ++t)
		out[t] = uint8_t(v[(bits >> (3 * t)) & 7]);
}

// The colour half of BC1/BC3; BC3 always uses four colours.
void decode_colour(const uint8_t* block, bool four_always, rgba out[16])
{
	// Both endpoints are stored low byte first.
	const uint16_t c0 = uint16_t(block[0] | block[1] << 8), c1 = uint16_t(block[2] | block[3] << 8);
	const rgba a = from565(c0), b = from565(c1);
	rgba p[4] = {a, b};
	auto mix = [](const rgba& x, const rgba& y, int wx, int wy, int d) {
		return rgba{uint8_t((wx * x.r + wy * y.r) / d), uint8_t((wx * x.g + wy * y.g) / d),
			uint8_t((wx * x.b + wy * y.b) / d), 255};
	};
	// In BC1 the order of the raw 565 values chooses between four colours and three plus
	// transparent black. BC3 ignores the order, hence the flag.
	if (four_always || c0 > c1)
	{
		p[2] = mix(a, b, 2, 1, 3);
		p[3] = mix(a, b, 1, 2, 3);
	}
	else
	{
		p[2] = mix(a, b, 1, 1, 2);
		p[3] = {0, 0, 0, 0};
	}
	// One byte holds a row of four texels, two bits each, with the leftmost texel in the lowest
	// bits.
	for (int t = 0; t < 16; ++t)
		out[t] = p[(block[4 + t / 4] >> (2 * (t % 4))) & 3];
}

// gfx_texture_compress hands over a raw array, which has to be released with delete[].
struct blocks_deleter
{
	void operator()(uint8_t* p) const { delete[] p; }
};
using blocks_ptr = std::unique_ptr<uint8_t[], blocks_deleter>;

blocks_ptr compress(const std::vector<uint8_t>& pixels, uint32_t w, uint32_t h, F upload, F stored)
{
	return blocks_ptr(gfx_texture_compress(pixels.data(), w, h, upload, stored));
}

// Texel k of an image holds bytes 1 + 4k .. 4 + 4k (never 0, so padding stands out).
std::vector<uint8_t> numbered_rgba(uint32_t w, uint32_t h)
{
	std::vector<uint8_t> p(size_t(w) * h * 4);
	// Values run from 1 to 251 and then repeat. The largest image used, 9 x 6, takes 216 bytes, so
	// no value occurs twice in it.
	for (size_t i = 0; i < p.size(); ++i)
		p[i] = uint8_t(1 + i % 251);
	return p;
}

}  // namespace

TEST(GfxTextureCompress, GatheredBlocksArePaddedWithZeros)
{
	// A single texel, an image with a partial right column and partial height, and one with whole
	// as well as partial blocks.
	for (auto [w, h] : {std::pair{1u, 1u}, {5u, 3u}, {9u, 6u}})
	{
		const std::vector<uint8_t> image = numbered_rgba(w, h);
		for (uint32_t by = 0; by < (h + 3) / 4; ++by)
		{
			for (uint32_t bx = 0; bx < (w + 3) / 4; ++bx)
			{
				uint8_t block[64];
				// The non-zero fill exposes padding that the gather failed to write.
				std::memset(block, 0xEE, sizeof(block));
				// Passes the block's top-left texel, the image stride in texels, and what is left
				// to the right and below. For 9 x 6 that is 9 and 6 at the first block, so the
				// gather must limit itself to four; at the last block it is 1 and 2.
				extract_block(&image[(size_t(by) * 4 * w + bx * 4) * 4], w, w - 4 * bx, h - 4 * by, block);
				for (uint32_t y = 0; y < 4; ++y)
				{
					for (uint32_t x = 0; x < 4; ++x)
					{
						const uint32_t ix = bx * 4 + x, iy = by * 4 + y;
						for (uint32_t c = 0; c < 4; ++c)
						{
							const uint8_t want = ix < w && iy < h ? image[(size_t(iy) * w + ix) * 4 + c] : 0;
							ASSERT_EQ(block[(y * 4 + x) * 4 + c], want)
								<< w << "x" << h << " block " << bx << "," << by << " texel " << x << "," << y;
						}
					}
				}
			}
		}
	}
	// The narrow gathers follow the same rule.
	const uint8_t r[3] = {7, 8, 9};
	uint8_t out_r[16];
	// Three texels in one row: index 3 pads that row, index 4 starts the next, and 13 of the 16
	// bytes are zero.
	extract_block_r(r, 3, 3, 1, out_r);
	EXPECT_EQ(std::vector<uint8_t>(out_r, out_r + 5), (std::vector<uint8_t>{7, 8, 9, 0, 0}));
	EXPECT_EQ(std::count(out_r, out_r + 16, 0), 13);
	const uint8_t rg[4] = {1, 2, 3, 4};
	uint8_t out_rg[32];
	// A block row is four texels of two bytes, so the second texel of the column lands at byte 8.
	extract_block_rg(rg, 1, 1, 2, out_rg);	// column of two texels
	EXPECT_EQ(std::vector<uint8_t>(out_rg, out_rg + 10), (std::vector<uint8_t>{1, 2, 0, 0, 0, 0, 0, 0, 3, 4}));
}

TEST(GfxTextureCompress, SolidColoursComeBackExactlyAndGradientsClosely)
{
	// These colours are exact in 565, so a block endpoint can hold them without loss and equality
	// can be demanded.
	for (uint16_t c565 : {uint16_t(0x0000), uint16_t(0xFFFF), uint16_t(0xF800), uint16_t(0x07E0), uint16_t(0x001F),
			 uint16_t(0x8410), uint16_t(0x3A6C)})
	{
		const rgba c = from565(c565);
		std::vector<uint8_t> rgb, rgba8;
		for (int t = 0; t < 16; ++t)
		{
			rgb.insert(rgb.end(), {c.r, c.g, c.b});
			rgba8.insert(rgba8.end(), {c.r, c.g, c.b, 200});
		}
		rgba decoded[16];
		auto bc1 = compress(rgb, 4, 4, F::rgb8, F::rgb_bc1);
		decode_colour(bc1.get(), false, decoded);
		for (const rgba& d : decoded)
			ASSERT_EQ(d, c) << std::hex << c565;
		auto bc3 = compress(rgba8, 4, 4, F::srgba8, F::srgba_bc3);
		uint8_t alpha[16];
		// The first 8 bytes of a BC3 block are alpha and the next 8 are colour.
		decode_bc4(bc3.get(), alpha);
		decode_colour(bc3.get() + 8, true, decoded);
		for (int t = 0; t < 16; ++t)
		{
			ASSERT_EQ(alpha[t], 200);
			ASSERT_EQ(decoded[t], c) << std::hex << c565;
		}
	}

	// A diagonal gradient along one line of colours over 8 x 8 texels in BC3.
	std::vector<uint8_t> image;
	for (int y = 0; y < 8; ++y)
		for (int x = 0; x < 8; ++x)
		{
			// t runs from 0 to 14, and no channel leaves the byte range: the extremes are 252 for
			// red and 26 for blue.
			const int t = x + y;
			image.insert(image.end(), {uint8_t(t * 18), uint8_t(40 + t * 10), uint8_t(250 - t * 16), uint8_t(255 - t * 12)});
		}
	auto bc3 = compress(image, 8, 8, F::rgba8, F::rgba_bc3);
	int worst = 0;
	for (int b = 0; b < 4; ++b)
	{
		uint8_t alpha[16];
		rgba colours[16];
		decode_bc4(bc3.get() + b * 16, alpha);
		decode_colour(bc3.get() + b * 16 + 8, true, colours);
		for (int t = 0; t < 16; ++t)
		{
			// Blocks are stored row by row. Block 3, texel 5 is x = 4 + 1 and y = 4 + 1.
			const int x = (b % 2) * 4 + t % 4, y = (b / 2) * 4 + t / 4;
			const uint8_t* want = &image[(y * 8 + x) * 4];
			worst = std::max({worst, std::abs(colours[t].r - want[0]), std::abs(colours[t].g - want[1]),
				std::abs(colours[t].b - want[2]), std::abs(alpha[t] - want[3])});
		}
	}
	EXPECT_LE(worst, 20);  // half a palette step of the widest block
}

TEST(GfxTextureCompress, RgbIsExpandedWithOpaqueAlphaAndBc5KeepsChannelsApart)
{
	// 5 x 3 rgb8: two BC1 blocks, each stb's encoding of the expanded, zero-padded block.
	std::vector<uint8_t> rgb(5 * 3 * 3);
	// The values wrap from i = 16 on, which gives uneven content.
	for (size_t i = 0; i < rgb.size(); ++i)
		rgb[i] = uint8_t(i * 17);
	auto bc1 = compress(rgb, 5, 3, F::srgb8, F::srgb_bc1);
	for (uint32_t bx = 0; bx < 2; ++bx)
	{
		uint8_t block[64] = {};
		// Block 1 has only one image column. Its other texels stay zero in alpha too, so only real
		// texels are made opaque.
		for (uint32_t y = 0; y < 3; ++y)
			for (uint32_t x = 0; x < 4 && bx * 4 + x < 5; ++x)
			{
				const uint8_t* p = &rgb[(y * 5 + bx * 4 + x) * 3];
				std::memcpy(&block[(y * 4 + x) * 4], p, 3);
				block[(y * 4 + x) * 4 + 3] = 255;
			}
		uint8_t want[8];
		// The 0 asks for a colour-only block of 8 bytes. Byte equality holds only while the
		// compressor uses the same quality mode.
		stb_compress_dxt_block(want, block, 0, STB_DXT_HIGHQUAL);
		EXPECT_EQ(0, std::memcmp(bc1.get() + bx * 8, want, 8)) << "block " << bx;
	}

	// rg8 to BC5: bytes 0-7 encode the first channel, 8-15 the second.
	std::vector<uint8_t> rg(32);
	uint8_t first[16], second[16];
	for (int t = 0; t < 16; ++t)
	{
		rg[t * 2] = first[t] = uint8_t(t * 16);
		rg[t * 2 + 1] = second[t] = uint8_t(255 - t * 5);
	}
	auto bc5 = compress(rg, 4, 4, F::rg8, F::rg_bc5);
	uint8_t want[8];
	stb_compress_bc4_block(want, first);
	EXPECT_EQ(0, std::memcmp(bc5.get(), want, 8));
	stb_compress_bc4_block(want, second);
	EXPECT_EQ(0, std::memcmp(bc5.get() + 8, want, 8));

	// r8 to BC4 of a 1 x 1 image: the texel, then zeros.
	auto bc4 = compress({77}, 1, 1, F::r8, F::r_bc4);
	uint8_t decoded[16];
	decode_bc4(bc4.get(), decoded);
	// Lossy coding gets a margin of 2 for the texel itself, while the padding must decode to
	// exactly 0.
	EXPECT_NEAR(decoded[0], 77, 2);
	for (int t = 1; t < 16; ++t)
		EXPECT_EQ(decoded[t], 0);
}

TEST(GfxTextureCompress, Pvrtc1BlocksAreReorderedRowMajor)
{
	// The description is filled in by hand, with the 4 x 4 block and 8-byte size that the
	// reordering works from.
	gfx_texture_format_info info;
	info.format = gfx_render_surface_format(66);
	info.block_width = info.block_height = 4;
	info.bytes_per_block = 8;

	// Block k holds k in every byte.
	std::vector<uint8_t> src(16 * 8);
	for (size_t i = 0; i < src.size(); ++i)
		src[i] = uint8_t(i / 8);
	std::vector<uint8_t> dst(src.size(), 0xFF);
	gfx_shuffle_pvrtc1_to_linear(dst.data(), src.data(), 16, 16, info);
	// Entry b records which source block ended up in row-major slot b. The source index
	// interleaves the coordinates, with x in the odd bits and y in the even bits: slot 1 (x = 1, y
	// = 0) takes block 2, and slot 4 (x = 0, y = 1) takes block 1.
	std::vector<int> order;
	for (size_t b = 0; b < 16; ++b)
		order.push_back(dst[b * 8]);
	EXPECT_EQ(order, (std::vector<int>{0, 2, 8, 10, 1, 3, 9, 11, 4, 6, 12, 14, 5, 7, 13, 15}));

	// Copies between equal PVRTC1 formats go through the reordering.
	std::vector<uint8_t> via_copy(src.size(), 0xFF);
	gfx_copy_texel_data(src.data(), info, via_copy.data(), info, 16, 16, 1);
	EXPECT_EQ(via_copy, dst);

	// 18 x 10: 4 x 2 whole blocks copied in order; the partial column and row are not read.
	std::vector<uint8_t> src18(5 * 3 * 8);
	for (size_t i = 0; i < src18.size(); ++i)
		src18[i] = uint8_t(i / 8);
	std::vector<uint8_t> dst18(src18.size(), 0xFF);
	gfx_shuffle_pvrtc1_to_linear(dst18.data(), src18.data(), 18, 10, info);
	for (size_t b = 0; b < 8; ++b)
		EXPECT_EQ(dst18[b * 8], b);
	// The ninth slot must keep its fill, because 18/4 and 10/4 round down to 4 x 2.
	EXPECT_EQ(dst18[8 * 8], 0xFF);

	// A grid smaller than one block writes nothing.
	std::vector<uint8_t> tiny(8, 0xFF);
	// A width of 3 rounds down to zero blocks, whatever the height.
	gfx_shuffle_pvrtc1_to_linear(tiny.data(), src.data(), 3, 16, info);
	EXPECT_EQ(tiny, std::vector<uint8_t>(8, 0xFF));
}

TEST(GfxTextureCompress, WrongFormatsAbort)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	const uint8_t pixels[64] = {};
	// Neither format is usable here, and the message shows that the upload format is reported
	// first.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			delete[] gfx_texture_compress(pixels, 4, 4, F::rgba8s, F::rgba8);
		},
		"Unknown render surface format");
	// Some of these are compressed formats but do not belong to an rgba8 upload: r_bc4 is accepted
	// above with r8 and refused here.
	for (F stored : {F::rgba8, F::rgba_bc2, F::rgba_bc1, F::srgba_bc2, F::rgb_etc2, F::r_bc4})
	{
		EXPECT_DEATH(
			{
				skv_test::show_alerts_on_stderr();
				delete[] gfx_texture_compress(pixels, 4, 4, F::rgba8, stored);
			},
			"Invalid compressed texture format")
			<< gfx_render_surface_format_to_str(stored);
	}
}
