#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "core/TEX/TEX_rle.h"
#include "core/types/reserve.h"

namespace {

using F = gfx_render_surface_format;

constexpr uint32_t texel(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

constexpr int32_t A = (int32_t)texel(10, 20, 30, 255);
constexpr int32_t B = (int32_t)texel(1, 2, 3, 4);
constexpr int32_t C = (int32_t)texel(5, 6, 7, 8);

// A packed stream and its words; the buffer is freed with free() as callers do.
struct packed
{
	unsigned char* buffer = nullptr;
	~packed() { std::free(buffer); }
	const int32_t* words() const { return reinterpret_cast<const int32_t*>(buffer); }
	std::vector<int32_t> first(size_t n) const { return std::vector<int32_t>(words(), words() + n); }
};

// texels: rows of width texels, each followed by pad_texels of padding.
void pack(packed& p, const std::vector<int32_t>& texels, int width, int height, int row_length, int rows, int tile,
	int pad_texels = 0)
{
	TEX_image_desc d;
	d.format = F::rgba8;
	d.width = width;
	d.height = height;
	d.row_padding = pad_texels * 4;
	TEX_pack_image_rle(d, reinterpret_cast<const unsigned char*>(texels.data()), row_length, rows, tile, p.buffer);
	ASSERT_NE(p.buffer, nullptr);
}

std::vector<int32_t> unpack(const unsigned char* stream, int skip, int gap, int width, int height,
	const unsigned char** end = nullptr)
{
	std::vector<int32_t> out((size_t)width * height, 0x5A5A5A5A);
	const unsigned char* e =
		TEX_unpack_image_rle(stream, skip, gap, width, height, reinterpret_cast<unsigned char*>(out.data()));
	if (end)
		*end = e;
	return out;
}

const unsigned char* bytes(const std::vector<int32_t>& words) { return reinterpret_cast<const unsigned char*>(words.data()); }

TEST(RlePack, PacketTable)
{
	const int32_t D = (int32_t)texel(9, 9, 9, 9);
	struct
	{
		const char* name;
		std::vector<int32_t> texels;
		int width, height, row_length, rows, tile, pad;
		std::vector<int32_t> words;
	} cases[] = {
		{"run then literal", {A, A, A, B}, 4, 1, 4, 1, 4, 0, {-3, A, 1, B}},
		{"no three equal", {A, B, A, B}, 4, 1, 4, 1, 4, 0, {4, A, B, A, B}},
		{"two equal stay literal", {A, A}, 2, 1, 2, 1, 2, 0, {2, A, A}},
		{"literal, run, literal", {A, B, C, C, C, C, D, A, A}, 9, 1, 9, 1, 9, 0, {2, A, B, -4, C, 3, D, A, A}},
		{"literal before a run", {A, A, B, B, B}, 5, 1, 5, 1, 5, 0, {2, A, A, -3, B}},
		{"runs of different texels", {A, A, A, B, B, B}, 6, 1, 6, 1, 6, 0, {-3, A, -3, B}},
		{"runs stop at tile edges", {A, A, A, A, A, A, A, A}, 8, 1, 8, 1, 4, 0, {-4, A, -4, A}},
		{"narrow image ends rows with zeros", {A, B, C, C, B, A}, 3, 2, 4, 2, 4, 0, {3, A, B, C, -1, 0, 3, C, B, A, -1, 0}},
		{"tile past the image is one zero run", {A, B}, 2, 1, 8, 1, 4, 0, {2, A, B, -2, 0, -4, 0}},
		{"fewer rows than asked end with 0", {A, B, C, D}, 2, 2, 2, 3, 2, 0, {2, A, B, 2, C, D, 0}},
		{"row padding is passed over", {A, B, C, C, D, C}, 2, 2, 2, 2, 2, 1, {2, A, B, 2, C, D}},
		{"row length beyond whole tiles is dropped", {A, B, C}, 3, 1, 5, 1, 2, 0, {2, A, B, 1, C, -1, 0}},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		packed p;
		pack(p, c.texels, c.width, c.height, c.row_length, c.rows, c.tile, c.pad);
		EXPECT_EQ(p.first(c.words.size()), c.words);
		// Decoding the whole image reads exactly those words.
		const int decoded_rows = std::max(c.height, c.rows);
		const int row_texels = c.row_length / c.tile * c.tile;
		const unsigned char* end = nullptr;
		const std::vector<int32_t> out = unpack(p.buffer, 0, 0, row_texels, decoded_rows, &end);
		EXPECT_EQ(end, p.buffer + (c.words.size() - (c.height < c.rows ? 1 : 0)) * 4);
		for (int y = 0; y < decoded_rows; ++y)
			for (int x = 0; x < row_texels; ++x)
			{
				const bool inside = y < c.height && x < c.width;
				const int32_t want = inside ? c.texels[(size_t)y * (c.width + c.pad) + x] : 0;
				EXPECT_EQ(out[(size_t)y * row_texels + x], want) << x << "," << y;
			}
	}
}

TEST(RlePack, FailedAllocationLeavesOutNull)
{
	UTL_reserve_set_allocator([](size_t) -> void* { return nullptr; });
	const std::vector<int32_t> texels{A, B};
	TEX_image_desc d;
	d.format = F::rgba8;
	d.width = 2;
	d.height = 1;
	unsigned char dummy = 0;
	unsigned char* out = &dummy;
	TEX_pack_image_rle(d, reinterpret_cast<const unsigned char*>(texels.data()), 2, 1, 2, out);
	UTL_reserve_set_allocator(nullptr);
	UTL_reserve_reset();
	EXPECT_EQ(out, nullptr);

	// Tiles of no texels hold nothing: no stream either.
	out = &dummy;
	TEX_pack_image_rle(d, reinterpret_cast<const unsigned char*>(texels.data()), 2, 1, 0, out);
	EXPECT_EQ(out, nullptr);
}

// An image of flat patches and noise across several tiles: every window on tile edges decodes to
// exactly the image's texels there.
TEST(RleUnpack, WindowsOnTileEdgesMatchTheImage)
{
	const int width = 22, height = 7, tile = 8, row_length = 24;
	std::mt19937 random(5);
	std::vector<int32_t> image((size_t)width * height);
	for (int y = 0; y < height; ++y)
		for (int x = 0; x < width; ++x)
			image[(size_t)y * width + x] = (x / 5 + y) % 3 == 0 ? (int32_t)random() : (x / 3) % 2 ? A : 0;
	packed p;
	pack(p, image, width, height, row_length, height, tile);

	struct
	{
		int x, y, w, h;
	} windows[] = {{0, 0, 24, 7}, {8, 0, 8, 7}, {8, 2, 16, 3}, {16, 6, 8, 1}, {0, 3, 8, 4}};
	for (const auto& win : windows)
	{
		SCOPED_TRACE(testing::Message() << win.x << "," << win.y << " " << win.w << "x" << win.h);
		const std::vector<int32_t> out =
			unpack(p.buffer, win.y * row_length + win.x, row_length - win.w, win.w, win.h);
		for (int y = 0; y < win.h; ++y)
			for (int x = 0; x < win.w; ++x)
			{
				const int ix = win.x + x, iy = win.y + y;
				const int32_t want = ix < width ? image[(size_t)iy * width + ix] : 0;
				ASSERT_EQ(out[(size_t)y * win.w + x], want) << x << "," << y;
			}
	}
}

TEST(RleUnpack, SkippingEndAndClipping)
{
	const int32_t X = (int32_t)texel(7, 7, 7, 7);
	// Skipping passes whole packets: 4 texels of skip pass the whole run of 8.
	const std::vector<int32_t> run_then_literal{-8, X, 2, A, B};
	EXPECT_EQ(unpack(bytes(run_then_literal), 4, 0, 2, 1), (std::vector<int32_t>{A, B}));

	// The end word fills the rest with zeros and stays unread, so later rows are zero too.
	const std::vector<int32_t> short_stream{1, A, 0};
	const unsigned char* end = nullptr;
	EXPECT_EQ(unpack(bytes(short_stream), 0, 1, 3, 2, &end), (std::vector<int32_t>{A, 0, 0, 0, 0, 0}));
	EXPECT_EQ(end, bytes(short_stream) + 8);

	// A packet running past the row's end is cut there and consumed whole.
	EXPECT_EQ(unpack(bytes(run_then_literal), 0, 0, 3, 1, &end), (std::vector<int32_t>{X, X, X}));
	EXPECT_EQ(end, bytes(run_then_literal) + 8);
	const std::vector<int32_t> literal{5, A, B, C, A, B, -2, C};
	EXPECT_EQ(unpack(bytes(literal), 0, 0, 2, 2), (std::vector<int32_t>{A, B, C, C}));
}

// Windows off the tile edges may decode shifted, but never outside the output (the sanitizer
// watches the exactly sized buffers).
TEST(RleUnpack, MisalignedWindowsStayInBounds)
{
	const int width = 13, height = 5, tile = 4, row_length = 16;
	std::vector<int32_t> image((size_t)width * height);
	for (size_t i = 0; i < image.size(); ++i)
		image[i] = (i / 3) % 2 ? A : (int32_t)(i * 2654435761u);
	packed p;
	pack(p, image, width, height, row_length, height, tile);
	packed mix;
	pack(mix, std::vector<int32_t>(image.rbegin(), image.rend()), width, height, row_length, height, tile);
	int coeffs[4] = {128, 128, 128, 128}, offsets[4] = {0, 0, 0, 0};
	for (int skip : {0, 1, 3, 6})
		for (int w : {1, 3, 5, 7})
		{
			const int gap = row_length - w;
			const int h = height - 1;
			std::vector<int32_t> out((size_t)w * h);
			TEX_unpack_image_rle(p.buffer, skip, gap, w, h, reinterpret_cast<unsigned char*>(out.data()));
			TEX_unpack_composite_rle(p.buffer, skip, gap, w, h, reinterpret_cast<unsigned char*>(out.data()), 200);
			TEX_unpack_multi_mix_rle(p.buffer, mix.buffer, skip, gap, w, h, reinterpret_cast<unsigned char*>(out.data()),
				coeffs, coeffs, coeffs, coeffs, offsets);
		}
}

TEST(RleComposite, BlendTable)
{
	const uint32_t d = texel(100, 50, 200, 20);
	struct
	{
		const char* name;
		uint32_t s;
		int opacity;
		uint32_t want;
	} cases[] = {
		{"opaque at full opacity replaces and saturates", texel(10, 20, 30, 255), 256, texel(10, 20, 30, 255)},
		{"opacity 0 changes nothing", texel(10, 20, 30, 255), 0, d},
		{"alpha 0 changes nothing", texel(10, 20, 30, 0), 256, d},
		// l = 256 * 128 >> 8 = 128: half of each.
		{"half alpha", texel(0, 250, 100, 127), 256, texel(50, 150, 150, 147)},
		// l = 128 * 256 >> 8 = 128.
		{"half opacity", texel(200, 0, 0, 255), 128, texel(150, 25, 100, 255)},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		// As a literal and as a run.
		const std::vector<int32_t> literal{2, (int32_t)c.s, (int32_t)c.s};
		const std::vector<int32_t> run{-2, (int32_t)c.s};
		for (const auto* stream : {&literal, &run})
		{
			std::vector<int32_t> dst(2, (int32_t)d);
			TEX_unpack_composite_rle(bytes(*stream), 0, 0, 2, 1, reinterpret_cast<unsigned char*>(dst.data()),
				c.opacity);
			EXPECT_EQ((uint32_t)dst[0], c.want);
			EXPECT_EQ((uint32_t)dst[1], c.want);
		}
	}
}

TEST(RleComposite, EndWordLeavesTheRestAlone)
{
	const int32_t d = (int32_t)texel(1, 1, 1, 1);
	const std::vector<int32_t> stream{1, A, 0};
	std::vector<int32_t> dst(6, d);
	TEX_unpack_composite_rle(bytes(stream), 0, 0, 3, 2, reinterpret_cast<unsigned char*>(dst.data()), 256);
	EXPECT_EQ(dst, (std::vector<int32_t>{(int32_t)texel(10, 20, 30, 255), d, d, d, d, d}));

	// The row decoder stops on the end word without reading past it.
	std::vector<int32_t> row(3, d);
	EXPECT_EQ(unpack_composite(stream.data(), row.data(), 3, 256), stream.data() + 2);
	// A window between tiles: skip and gap pass whole packets.
	const std::vector<int32_t> two_rows{-2, 0, 1, A, -2, 0, 1, B};
	std::vector<int32_t> column(2, d);
	TEX_unpack_composite_rle(bytes(two_rows), 2, 2, 1, 2, reinterpret_cast<unsigned char*>(column.data()), 256);
	EXPECT_EQ((uint32_t)column[0], texel(10, 20, 30, 255));
	// l = 256 * 5 >> 8 = 5: colours (1 * 251 + s * 5) >> 8, alpha 4 + 1.
	EXPECT_EQ((uint32_t)column[1], texel(1, 1, 1, 5));
}

struct mix_matrix
{
	int r[4] = {0, 0, 0, 0}, g[4] = {0, 0, 0, 0}, b[4] = {0, 0, 0, 0}, a[4] = {0, 0, 0, 0};
	int offsets[4] = {0, 0, 0, 0};
};

std::vector<int32_t> mix_window(const unsigned char* colour, const unsigned char* mix, int skip, int gap, int w, int h,
	mix_matrix m)
{
	std::vector<int32_t> dst((size_t)w * h, 0x5A5A5A5A);
	TEX_unpack_multi_mix_rle(colour, mix, skip, gap, w, h, reinterpret_cast<unsigned char*>(dst.data()), m.r, m.g, m.b,
		m.a, m.offsets);
	return dst;
}

TEST(RleMix, CoefficientsOffsetsAndEnds)
{
	const std::vector<int32_t> colour{3, A, B, C};
	mix_matrix copy;
	for (int& o : copy.offsets)
		o = 256;
	EXPECT_EQ(mix_window(bytes(colour), bytes(std::vector<int32_t>{-3, B}), 0, 0, 3, 1, copy),
		(std::vector<int32_t>{A, B, C}));
	// An ended mix stream passes the colour unchanged, whatever the matrix.
	EXPECT_EQ(mix_window(bytes(colour), bytes(std::vector<int32_t>{0}), 0, 0, 3, 1, mix_matrix{}),
		(std::vector<int32_t>{A, B, C}));
	EXPECT_EQ(mix_window(bytes(colour), bytes(std::vector<int32_t>{1, A, 0}), 0, 0, 3, 1, mix_matrix{}),
		(std::vector<int32_t>{0, B, C}));
	EXPECT_EQ(mix_window(bytes(std::vector<int32_t>{-3, C}), bytes(std::vector<int32_t>{0}), 0, 0, 3, 1, mix_matrix{}),
		(std::vector<int32_t>{C, C, C}));

	// Red out scaled by the mix's green; green out clamped to 256 and to 0; alpha out by an
	// arithmetic shift of a negative product (-1 * 1 >> 8 is -1).
	mix_matrix m;
	m.g[0] = 256;
	m.offsets[1] = 300;
	m.offsets[2] = -5;
	m.r[3] = -1;
	m.offsets[3] = 200;
	const int32_t q = (int32_t)texel(200, 100, 50, 256 - 1);
	const int32_t z = (int32_t)texel(1, 128, 0, 0);
	EXPECT_EQ((uint32_t)mix_window(bytes(std::vector<int32_t>{1, q}), bytes(std::vector<int32_t>{1, z}), 0, 0, 1, 1,
				  m)[0],
		texel(100, 100, 0, 255 * 199 >> 8));

	// A zero colour texel stays 0; the colour stream's end zeroes the rest of the row and every
	// later row, and is reported by the row decoder.
	EXPECT_EQ(mix_window(bytes(std::vector<int32_t>{-1, 0, 1, A, 0}), bytes(std::vector<int32_t>{-6, B}), 0, 0, 3, 2,
				  copy),
		(std::vector<int32_t>{0, A, 0, 0, 0, 0}));
	const std::vector<int32_t> ended{1, A, 0}, mix{-3, B};
	const int* c = ended.data();
	const int* x = mix.data();
	std::vector<int32_t> row(3);
	EXPECT_EQ(unpack_mix(c, x, row.data(), 3, copy.r, copy.g, copy.b, copy.a, copy.offsets), 1);
	EXPECT_EQ(c, ended.data() + 2);
}

// Two streams whose packets fall in different places: each texel is mixed with the texel at the
// same place in the other stream.
TEST(RleMix, StreamsWithDifferentPacketsStayInStep)
{
	const int width = 12, height = 4, tile = 6;
	std::mt19937 random(11);
	std::vector<int32_t> colour((size_t)width * height), mix(colour.size());
	for (size_t i = 0; i < colour.size(); ++i)
	{
		colour[i] = (i / 4) % 2 ? A : (int32_t)(random() | 1);
		mix[i] = (i / 3) % 3 ? (int32_t)texel(64, 128, 255, 32) : (int32_t)random();
	}
	packed pc, pm;
	pack(pc, colour, width, height, width, height, tile);
	pack(pm, mix, width, height, width, height, tile);
	mix_matrix m;
	m.r[0] = 256;
	m.g[1] = 200;
	m.b[2] = -100;
	m.a[3] = 512;
	m.offsets[2] = 128;
	m.offsets[3] = 10;

	// Window: the second tile of rows 1 to 3.
	const std::vector<int32_t> out = mix_window(pc.buffer, pm.buffer, width + 6, 6, 6, 3, m);
	const int* coeffs[4] = {m.r, m.g, m.b, m.a};
	for (int y = 0; y < 3; ++y)
		for (int x = 0; x < 6; ++x)
		{
			const size_t at = (size_t)(y + 1) * width + 6 + x;
			const uint32_t q = (uint32_t)colour[at], z = (uint32_t)mix[at];
			uint32_t want = 0;
			for (int k = 0; k < 4; ++k)
			{
				int v = m.offsets[k];
				for (int i = 0; i < 4; ++i)
					v += (coeffs[i][k] * (int)((z >> (8 * i)) & 0xFF)) >> 8;
				v = v > 255 ? 256 : v < 0 ? 0 : v;
				want |= (uint32_t)((((q >> (8 * k)) & 0xFF) * (uint32_t)v) >> 8) << (8 * k);
			}
			EXPECT_EQ((uint32_t)out[(size_t)y * 6 + x], want) << x << "," << y;
		}
}

}  // namespace
