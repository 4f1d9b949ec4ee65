/*
 * Converts small buffers of texels between uncompressed formats and compares the bytes with values
 * computed separately. Expected results come from hand-worked rows and from scalar reference
 * functions that use plain double arithmetic or bit tests instead of the converter under test. The
 * helpers turn literals into byte vectors, and convert() looks up both formats in one shared fake
 * table and runs the copy over a single row. The widest test rebuilds the per-channel rule around
 * those references for ten format classes in each direction. The last test runs unsupported
 * formats in child processes, since they end the process.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/gfx/gfx_texel_convert.h"
#include "kit/death.h"
#include "kit/gfx_fake.h"

using F = gfx_render_surface_format;

namespace {

// Built on the first call and kept until exit, so the format descriptions that tests hold by
// reference share one table.
const skv_test::fake_texture_formats& formats()
{
	static const skv_test::fake_texture_formats s_formats;
	return s_formats;
}

// Lays the n texels out as one row of height and depth 1. The destination starts as 0xCD, so a
// texel that was not written shows up in the comparison instead of passing as zero. Eight spare
// bytes keep the buffer non-empty when n is 0, and they are cut off before the result is returned.
std::vector<uint8_t> convert(F from, const std::vector<uint8_t>& src, F to, uint32_t n)
{
	const gfx_texture_format_info& si = formats().get_texture_format_info(from);
	const gfx_texture_format_info& di = formats().get_texture_format_info(to);
	std::vector<uint8_t> dst(n * di.bytes_per_block + 8, 0xCD);
	gfx_copy_texel_data(src.data(), si, dst.data(), di, n, 1, 1);
	dst.resize(n * di.bytes_per_block);
	return dst;
}

// Appends the object bytes of each argument in host order. The fold over the comma operator runs
// the lambda once per argument, left to right, so channel order follows argument order.
template <class... T>
std::vector<uint8_t> bytes_of(T... values)
{
	std::vector<uint8_t> out;
	(
		[&] {
			uint8_t b[sizeof(T)];
			std::memcpy(b, &values, sizeof(T));
			out.insert(out.end(), b, b + sizeof(T));
		}(),
		...);
	return out;
}

// Takes raw binary16 bit patterns, not numbers: 0x3C00 stands for 1.0.
std::vector<uint8_t> halves(std::initializer_list<uint16_t> v)
{
	std::vector<uint8_t> out(v.size() * 2);
	std::memcpy(out.data(), std::data(v), out.size());
	return out;
}

// The list holds int so that plain literals need no casts. A value above 255 would wrap.
std::vector<uint8_t> u8(std::initializer_list<int> v) { return std::vector<uint8_t>(v.begin(), v.end()); }

// Widening worked out from the definition of binary16.
float reference_half_to_float(uint16_t h)
{
	const bool negative = h & 0x8000;
	const int e = (h >> 10) & 0x1F;
	const int m = h & 0x3FF;
	// Infinity and NaN are assembled from bits, because the NaN payload must move unchanged to the
	// top of the float mantissa: 0x7C01 becomes 0x7F802000.
	if (e == 31)
		return std::bit_cast<float>((negative ? 0x80000000u : 0u) | 0x7F800000u | (uint32_t(m) << 13));
	// Exponent 0 has no implied leading one, so the value is m units of 2^-24, which also covers
	// zero. Otherwise it is (1 + m/1024) * 2^(e-15): 0x3800 has e = 14 and m = 0, giving 0.5.
	const double v = e == 0 ? std::ldexp(double(m), -24) : std::ldexp(1.0 + m / 1024.0, e - 15);
	// Negating the double keeps the sign of zero, so 0x8000 widens to -0.0f.
	return float(negative ? -v : v);
}

// Narrowing toward zero worked out with frexp.
uint16_t reference_float_to_half(float f)
{
	// signbit is used because a comparison with zero would lose the sign of -0.0f and of a NaN.
	const uint16_t sign = std::signbit(f) ? 0x8000 : 0;
	if (std::isnan(f))
	{
		// The top ten mantissa bits survive. If they are all zero the result would read as
		// infinity, so 1 is put in their place: 0x7F800001 narrows to 0x7C01.
		const uint32_t top = (std::bit_cast<uint32_t>(f) >> 13) & 0x3FF;
		return uint16_t(sign | 0x7C00 | (top ? top : 1));
	}
	const double mag = std::fabs(double(f));
	// 65504 is the largest finite half. Anything above it becomes infinity and is not truncated
	// back down, so 65519 gives 0x7C00.
	if (mag > 65504.0)
		return sign | 0x7C00;
	if (mag >= std::ldexp(1.0, -14))
	{
		int e = 0;
		const double frac = std::frexp(mag, &e);  // mag = frac * 2^e, frac in [0.5, 1)
		// For 0.999, frexp returns frac = 0.999 and e = 0. Then (1.998 - 1) * 1024 = 1021.95
		// floors to 0x3FD, the biased exponent is 14, and the half is 0x3BFD.
		const int mantissa = int(std::floor((frac * 2.0 - 1.0) * 1024.0));
		return uint16_t(sign | ((e - 1 + 15) << 10) | mantissa);
	}
	// Below 2^-14 the half counts units of 2^-24, and 16777216 is 2^24. 1e-5 is 167.77 units, so
	// it becomes 0x00A7. Values under one unit become a zero that keeps its sign.
	return uint16_t(sign | uint16_t(std::floor(mag * 16777216.0)));
}

uint8_t reference_float_to_u8(float f)
{
	// NaN must be handled first: it would pass through the max and min below, and converting it to
	// an integer is undefined.
	if (std::isnan(f))
		return 0;
	const float c = std::min(std::max(f, 0.0f), 1.0f);
	// Truncates, does not round: 0.5 gives 127.5 and then 127, and 0.999 gives 254.
	return uint8_t(std::trunc(c * 255.0f));
}

}  // namespace

TEST(GfxTexelConvert, Examples)
{
	struct row
	{
		F from;
		std::vector<uint8_t> src;
		F to;
		std::vector<uint8_t> expected;
	};
	const float nan = std::numeric_limits<float>::quiet_NaN();
	// The rows fix the channel rules. Missing channels become 0, except the fourth, which becomes
	// 1, so r8 {16} turns into {16, 0, 0, 255}; surplus channels are dropped. Channels go by
	// position, so bgra8 to rgba8 swaps nothing and alpha8 acts as a first channel. 16/255 is
	// 1.0039 * 2^-4, hence 0x2C04. rg11b10f is accepted only because both sides are the same
	// format.
	const row rows[] = {
		{F::r8, u8({16}), F::rgba8, u8({16, 0, 0, 255})},
		{F::r8, u8({16}), F::rgb8, u8({16, 0, 0})},
		{F::r8, u8({16}), F::rgba32f, bytes_of(16.0f / 255.0f, 0.0f, 0.0f, 1.0f)},
		{F::rgb8, u8({16, 128, 255}), F::rgba16f, halves({0x2C04, 0x3804, 0x3C00, 0x3C00})},
		{F::rgb8, u8({16, 128, 255}), F::rg8, u8({16, 128})},
		{F::rgba8, u8({0, 0, 0, 64}), F::rgba16f, halves({0, 0, 0, 0x3404})},
		{F::rgba32f, bytes_of(0.5f, -2.0f, 0.999f, 0.0039f), F::rgba8, u8({127, 0, 254, 0})},
		{F::rgba32f, bytes_of(0.5f, -2.0f, 0.999f, 0.0039f), F::rgba16f, halves({0x3800, 0xC000, 0x3BFD, 0x1BFC})},
		{F::rgba16f, halves({0x3400, 0xB800, 0x3E00, 0x3A00}), F::rgba8, u8({63, 0, 255, 191})},
		{F::r32f, bytes_of(nan), F::r8, u8({0})},
		{F::r32f, bytes_of(nan), F::r16f, halves({0x7E00})},
		{F::r32f, bytes_of(65519.0f), F::r16f, halves({0x7C00})},
		{F::bgra8, u8({1, 2, 3, 4}), F::rgba8, u8({1, 2, 3, 4})},
		{F::rgba8, u8({1, 2, 3, 4}), F::alpha8, u8({1})},
		{F::alpha8, u8({9}), F::rgba8, u8({9, 0, 0, 255})},
		{F::srgb8, u8({1, 2, 3}), F::rgb8, u8({1, 2, 3})},
		{F::r8, u8({128}), F::r32f, bytes_of(0.50196081f)},
		{F::r8, u8({255}), F::r16f, halves({0x3C00})},
		{F::rg16f, halves({0x3C00, 0x3800}), F::rgba32f, bytes_of(1.0f, 0.5f, 0.0f, 1.0f)},
		{F::rg32f, bytes_of(1.0f, 0.25f), F::rgba16f, halves({0x3C00, 0x3400, 0, 0x3C00})},
		{F::rgba32f, bytes_of(1.0f / 255.0f, 1.0f, INFINITY, -INFINITY), F::rgba8, u8({1, 255, 255, 0})},
		{F::rg11b10f, u8({1, 2, 3, 4}), F::rg11b10f, u8({1, 2, 3, 4})},
	};
	for (const row& r : rows)
	{
		const uint32_t n = 1;
		EXPECT_EQ(convert(r.from, r.src, r.to, n), r.expected)
			<< gfx_render_surface_format_to_str(r.from) << " -> " << gfx_render_surface_format_to_str(r.to);
	}
}

// The out-of-line four-channel assignments follow the same per-channel rules as the copy.
TEST(GfxTexelConvert, FourChannelAssignmentsMatchTheCopy)
{
	// 128/255 is slightly above one half, so its half is 0x3804 and not 0x3800.
	const gfx_u8_unorm_texel<4> bytes{{0, 16, 128, 255}};
	gfx_f16_texel<4> from_bytes;
	gfx_assign_texel(from_bytes, bytes);
	EXPECT_EQ((std::vector<uint16_t>(from_bytes.c, from_bytes.c + 4)), (std::vector<uint16_t>{0, 0x2C04, 0x3804, 0x3C00}));

	// Covers the special cases in one texel: the sign of zero is kept, 0.999 truncates, 70000
	// exceeds the half range and becomes infinity, and NaN stays NaN.
	const gfx_f32_texel<4> floats{{-0.0f, 0.999f, 70000.0f, std::numeric_limits<float>::quiet_NaN()}};
	gfx_f16_texel<4> from_floats;
	gfx_assign_texel(from_floats, floats);
	EXPECT_EQ((std::vector<uint16_t>(from_floats.c, from_floats.c + 4)), (std::vector<uint16_t>{0x8000, 0x3BFD, 0x7C00, 0x7E00}));

	// These halves are 0.25, -0.5, 1.5 and 0.75. Clamping and truncating 63.75, a negative, an
	// overrange value and 191.25 gives 63, 0, 255 and 191.
	const gfx_f16_texel<4> halfs{{0x3400, 0xB800, 0x3E00, 0x3A00}};
	gfx_u8_unorm_texel<4> from_halves;
	gfx_assign_texel(from_halves, halfs);
	EXPECT_EQ((std::vector<uint8_t>(from_halves.c, from_halves.c + 4)), (std::vector<uint8_t>{63, 0, 255, 191}));
}

TEST(GfxTexelConvert, EqualFormatsCopyWholeBlocksAndZeroExtentsWriteNothing)
{
	const auto& bc3 = formats().get_texture_format_info(F::rgba_bc3);
	std::vector<uint8_t> src(64);
	// No source byte is 0, so a copied byte cannot be mistaken for the zero fill of the
	// destination.
	for (size_t i = 0; i < src.size(); ++i)
		src[i] = uint8_t(i + 1);
	std::vector<uint8_t> dst(64, 0);
	// The extent is in texels and rounds up to whole 4 x 4 blocks. Two blocks of 16 bytes make 32,
	// and byte 32 must therefore stay 0.
	gfx_copy_texel_data(src.data(), bc3, dst.data(), bc3, 5, 3, 1);	 // 2 x 1 blocks
	EXPECT_TRUE(std::equal(dst.begin(), dst.begin() + 32, src.begin()));
	EXPECT_EQ(dst[32], 0);

	const auto& rgba8 = formats().get_texture_format_info(F::rgba8);
	const auto& rgba16f = formats().get_texture_format_info(F::rgba16f);
	std::vector<uint8_t> untouched(16, 0xCD);
	// Each extent has exactly one zero dimension. Both the converting path and the equal-format
	// path run on it, since either could write on its own.
	for (auto [w, h, d] : {std::tuple{0u, 4u, 1u}, {4u, 0u, 1u}, {4u, 4u, 0u}})
	{
		gfx_copy_texel_data(src.data(), rgba8, untouched.data(), rgba16f, w, h, d);
		gfx_copy_texel_data(src.data(), rgba8, untouched.data(), rgba8, w, h, d);
	}
	EXPECT_EQ(untouched, std::vector<uint8_t>(16, 0xCD));
}

TEST(GfxTexelConvert, EveryByteNarrowsToTheHalfOfItsFloat)
{
	std::vector<uint8_t> all(256);
	for (int v = 0; v < 256; ++v)
		all[v] = uint8_t(v);
	// The 256 byte values go through in one call, so a batched path in the converter is exercised
	// as well as the arithmetic.
	const auto halves16 = convert(F::r8, all, F::r16f, 256);
	for (int v = 0; v < 256; ++v)
	{
		uint16_t h;
		std::memcpy(&h, &halves16[v * 2], 2);
		ASSERT_EQ(h, reference_float_to_half(float(v) / 255.0f)) << v;
	}
}

TEST(GfxTexelConvert, EveryHalfWidensExactly)
{
	// The counter is 32 bits wide because a 16-bit one would wrap at 65535 and never leave the
	// loop.
	for (uint32_t h = 0; h < 65536; ++h)
	{
		const float got = gfx_float_from_half(uint16_t(h));
		const float want = reference_half_to_float(uint16_t(h));
		// Bits are compared because a NaN never equals itself and -0.0f equals 0.0f as floats.
		ASSERT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(want)) << std::hex << h;
	}
}

TEST(GfxTexelConvert, FloatToHalfTruncatesAtTheBoundaries)
{
	// The inputs sit on or next to the limits where the result changes kind: largest finite,
	// smallest normal (2^-14) and smallest subnormal (2^-24). 65519 separates this rule from
	// round-to-nearest, which would give 65504. The last two rows check that a NaN keeps its sign
	// and top payload bits.
	const struct
	{
		float in;
		uint16_t out;
	} cases[] = {
		{65504.0f, 0x7BFF},
		{65519.0f, 0x7C00},
		{std::nextafter(65504.0f, INFINITY), 0x7C00},
		{-65519.0f, 0xFC00},
		{INFINITY, 0x7C00},
		{-INFINITY, 0xFC00},
		{std::ldexp(1.0f, -14), 0x0400},
		{std::nextafter(std::ldexp(1.0f, -14), 0.0f), 0x03FF},
		{std::ldexp(1.0f, -24), 0x0001},
		{std::nextafter(std::ldexp(1.0f, -24), 0.0f), 0x0000},
		{-std::ldexp(1.0f, -25), 0x8000},
		{1e-5f, 0x00A7},
		{0.999f, 0x3BFD},
		{-0.0f, 0x8000},
		{std::numeric_limits<float>::quiet_NaN(), 0x7E00},
		{std::bit_cast<float>(0x7F800001u), 0x7C01},
		{std::bit_cast<float>(0xFFC02000u), 0xFE01},
	};
	for (const auto& c : cases)
	{
		EXPECT_EQ(gfx_half_from_float(c.in), c.out) << c.in;
		EXPECT_EQ(reference_float_to_half(c.in), c.out) << c.in;  // the reference agrees
	}
}

TEST(GfxTexelConvert, EveryClassPairMatchesThePerTexelRule)
{
	// One format of each class, with its channel type and count.
	struct cls
	{
		F format;
		int type;  // 0 u8, 1 f16, 2 f32
		unsigned channels;
	};
	// bgr8 and srgba8 stand among the 8-bit classes to show that channel order and sRGB encoding
	// do not alter the bytes.
	const cls classes[10] = {{F::r8, 0, 1}, {F::rg8, 0, 2}, {F::bgr8, 0, 3}, {F::srgba8, 0, 4}, {F::r16f, 1, 1},
		{F::rg16f, 1, 2}, {F::rgba16f, 1, 4}, {F::r32f, 2, 1}, {F::rg32f, 2, 2}, {F::rgba32f, 2, 4}};
	// Bytes per channel, indexed by cls::type.
	const unsigned sizes[3] = {1, 2, 4};
	// A fixed seed repeats the same inputs in each run, so a failure can be reproduced.
	std::mt19937 rng(25);

	for (const cls& s : classes)
	{
		for (const cls& d : classes)
		{
			// Zero texels must be harmless, and 7 and 1001 leave a remainder after any batch of 2,
			// 4 or 8 texels: 1001 is 125 * 8 + 1.
			for (uint32_t n : {0u, 1u, 7u, 1001u})
			{
				std::vector<uint8_t> src(size_t(n) * s.channels * sizes[s.type]);
				for (size_t i = 0; i < src.size(); ++i)
					src[i] = uint8_t(rng());
				if (s.type == 2)
				{
					// Half the floats in a useful range, the rest any bit pattern.
					std::uniform_real_distribution<float> dist(-0.5f, 1.5f);
					// Replaces every second float. Random bits alone would rarely land between 0
					// and 1, where narrowing to 8 bits gives something other than 0 or 255.
					for (size_t i = 0; i < src.size() / 4; i += 2)
					{
						const float f = dist(rng);
						std::memcpy(&src[i * 4], &f, 4);
					}
				}
				std::vector<uint8_t> want(size_t(n) * d.channels * sizes[d.type]);
				for (uint32_t k = 0; k < n; ++k)
				{
					const uint8_t* in = &src[size_t(k) * s.channels * sizes[s.type]];
					uint8_t* out = &want[size_t(k) * d.channels * sizes[d.type]];
					for (unsigned i = 0; i < d.channels; ++i)
					{
						uint8_t* o = out + i * sizes[d.type];
						// The source has no such channel. Only index 3 counts as alpha and gets
						// 1.0 in the destination's type; with three or fewer destination channels
						// the fill is always 0.
						if (i >= s.channels)
						{
							const bool alpha = i == 3;
							if (d.type == 0)
								*o = alpha ? 255 : 0;
							else if (d.type == 1)
							{
								const uint16_t v = alpha ? 0x3C00 : 0;
								std::memcpy(o, &v, 2);
							}
							else
							{
								const float v = alpha ? 1.0f : 0.0f;
								std::memcpy(o, &v, 4);
							}
							continue;
						}
						const uint8_t* c = in + i * sizes[s.type];
						// Equal channel types are copied as raw bytes. Going through float would
						// clamp or alter nothing useful, and NaN patterns must come out unchanged.
						if (s.type == d.type)
						{
							std::memcpy(o, c, sizes[s.type]);
							continue;
						}
						// Differing types meet in a float: the source is widened first, then
						// narrowed by the matching reference function.
						float f = 0;
						if (s.type == 0)
							f = float(*c) / 255.0f;
						else if (s.type == 1)
						{
							uint16_t h;
							std::memcpy(&h, c, 2);
							f = reference_half_to_float(h);
						}
						else
							std::memcpy(&f, c, 4);
						if (d.type == 0)
							*o = reference_float_to_u8(f);
						else if (d.type == 1)
						{
							const uint16_t h = reference_float_to_half(f);
							std::memcpy(o, &h, 2);
						}
						else
							std::memcpy(o, &f, 4);
					}
				}
				const auto got = convert(s.format, src, d.format, n);
				ASSERT_EQ(got, want) << gfx_render_surface_format_to_str(s.format) << " -> "
									 << gfx_render_surface_format_to_str(d.format) << " n=" << n;
			}
		}
	}
}

TEST(GfxTexelConvert, FormatsOutsideTheSetAbort)
{
	// This style runs the test binary afresh for each death test instead of carrying on in a
	// forked copy.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	const auto& rg11 = formats().get_texture_format_info(F::rg11b10f);
	const auto& rgba8 = formats().get_texture_format_info(F::rgba8);
	const auto& rgba8s = formats().get_texture_format_info(F::rgba8s);
	uint8_t src[16] = {}, dst[16];
	// The alert redirection sits inside the statement because it must take effect in the child,
	// whose stderr is matched against the message. Here the source is the unsupported side.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			gfx_copy_texel_data(src, rg11, dst, rgba8, 1, 1, 1);
		},
		"Unsupported texture format rg11b10f!");
	// With a convertible source, the destination is the format named.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			gfx_copy_texel_data(src, rgba8, dst, rgba8s, 1, 1, 1);
		},
		"Unsupported texture format rgba8s!");
	// The source is named first when neither is convertible.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			gfx_copy_texel_data(src, rgba8s, dst, rg11, 1, 1, 1);
		},
		"Unsupported texture format rgba8s!");
}
