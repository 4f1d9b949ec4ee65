/*
 * Tests of the PNG and HDR writers. Pixels go through TEX_save_png, TEX_encode_png or
 * TEX_save_hdr, and the result is checked as raw bytes, as PNG chunks, or as pixels decoded again
 * by stb_image and TEX_load_png. Successful PNG cases mostly pass through the fixture's write
 * helper, which saves into the fixture's folder and returns the file's bytes. The failure cases
 * also list that folder, so a half-written or temporary file left behind fails the test as surely
 * as a wrong return value.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "app/Installer-f/app_info.h"
#include "core/TEX/TEX_writers.h"
#include "kit/death.h"
#include "tex_test_util.h"

namespace {

using namespace tex_test;
using F = gfx_render_surface_format;

uint32_t be32(const std::string& s, size_t at)
{
	// PNG stores its numbers with the high byte first. The swap gives the right value on a
	// little-endian host: bytes 00 00 B1 8F become 45455. memcpy avoids an unaligned read, and at
	// + 4 must not pass the end of s.
	uint32_t v;
	std::memcpy(&v, &s[at], 4);
	return __builtin_bswap32(v);
}

class PngWrite : public TexLog
{
protected:
	// Each call overwrites the same out.png, so a test that compares two pictures has to keep the
	// returned bytes. EXPECT is used because gtest's ASSERT macros cannot return from a function
	// that yields a value.
	std::string write(const TEX_image_desc& d, const std::vector<uint8_t>& pixels, png_origin origin = png_origin_top)
	{
		const std::string path = dir / "out.png";
		EXPECT_TRUE(TEX_save_png(path, d, pixels.data(), origin));
		return read_file(path);
	}
};

TEST_F(PngWrite, OnePixelFileHasTheExpectedChunks)
{
	const std::string file = write(desc(F::rgba8, 1, 1), {9, 8, 7, 6});
	const auto chunks = png_chunks(file);
	ASSERT_FALSE(chunks.empty());
	ASSERT_EQ(chunks[0].first, "IHDR");
	const std::string& ihdr = chunks[0].second;
	EXPECT_EQ(be32(ihdr, 0), 1u);
	EXPECT_EQ(be32(ihdr, 4), 1u);
	// Behind the two four-byte sizes come the bit depth, 8, and the colour type, where 6 means RGB
	// with alpha.
	EXPECT_EQ(ihdr[8], 8);
	EXPECT_EQ(ihdr[9], 6);
	EXPECT_EQ(ihdr[12], 0);	 // not interlaced
	bool text = false, gamma = false, srgb = false;
	for (const auto& [type, data] : chunks)
	{
		if (type == "tEXt")
		{
			text = true;
			// A tEXt chunk is a keyword, one zero byte and the text. The zero byte is built as a
			// one-character string because a "\0" literal would append nothing.
			EXPECT_EQ(data, "Software" + std::string(1, '\0') + app_info::instance().version_string_reported(0));
		}
		if (type == "gAMA")
		{
			gamma = true;
			// gAMA holds the exponent times 100000, so 45455 stands for 1/2.2.
			EXPECT_EQ(be32(data, 0), 45455u);
		}
		srgb |= type == "sRGB";
	}
	EXPECT_TRUE(text);
	EXPECT_TRUE(gamma);
	EXPECT_FALSE(srgb);
	EXPECT_EQ(chunks.back().first, "IEND");
	EXPECT_EQ(stb_decode(file, 4), (std::vector<uint8_t>{9, 8, 7, 6}));
}

// Every format the writer knows, read back by our decoder and by stb_image.
TEST_F(PngWrite, AllFormatsRoundTrip)
{
	// bpp is bytes per texel, swapped marks formats with blue first in memory, and srgb says
	// whether the file must carry an sRGB chunk.
	struct
	{
		F format;
		int bpp;
		bool swapped, srgb;
	} cases[] = {{F::rgb8, 3, false, false}, {F::rgba8, 4, false, false}, {F::srgb8, 3, false, true},
		{F::srgba8, 4, false, true}, {F::alpha8, 1, false, false}, {F::bgr8, 3, true, false},
		{F::bgra8, 4, true, false}, {F::sbgr8, 3, true, true}, {F::sbgra8, 4, true, true}};
	const int w = 5, h = 3;
	for (const auto& c : cases)
	{
		std::vector<uint8_t> pixels((size_t)w * h * c.bpp);
		// The step 37 is odd, so the at most 60 bytes of a picture are all different (11, 48, 85,
		// 122, ...) and a swapped channel or a shifted row cannot go unnoticed.
		for (size_t i = 0; i < pixels.size(); ++i)
			pixels[i] = (uint8_t)(i * 37 + 11);
		const std::string file = write(desc(c.format, w, h), pixels);
		const char* name = gfx_render_surface_format_to_str(c.format);

		// What the file should hold: RGB(A) order, top row first.
		std::vector<uint8_t> expected = pixels;
		// Only the first and third bytes trade places. A bgra8 texel 11, 48, 85, 122 must be
		// stored as 85, 48, 11, 122, with alpha left where it was.
		if (c.swapped)
			for (size_t t = 0; t < pixels.size(); t += c.bpp)
				std::swap(expected[t], expected[t + 2]);
		EXPECT_EQ(stb_decode(file, c.bpp), expected) << name;
		// The encoding into memory is the file's, byte for byte.
		std::string encoded;
		ASSERT_TRUE(TEX_encode_png("mem.png", desc(c.format, w, h), pixels.data(), png_origin_top, encoded)) << name;
		EXPECT_EQ(encoded, file) << name;

		bool srgb = false;
		for (const auto& chunk : png_chunks(file))
			srgb |= chunk.first == "sRGB";
		EXPECT_EQ(srgb, c.srgb) << name;

		exact_view view(file);
		unsigned char* back = nullptr;
		TEX_image_desc image;
		// The loader is asked for the file's channel order, not the source's, so bgr8 is read back
		// as rgb8 and compared with the same expected bytes.
		const F as = c.bpp == 1 ? F::alpha8 : c.bpp == 3 ? F::rgb8 : F::rgba8;
		ASSERT_EQ(TEX_load_png("out.png", view.get(), back, as, 0, 0, png_alpha_as_requested, image, nullptr, false), 1)
			<< name;
		EXPECT_EQ(std::vector<uint8_t>(back, back + expected.size()), expected) << name;
		std::free(back);
	}
	EXPECT_FALSE(logged("BAD GAMMA"));
}

TEST_F(PngWrite, RowOrderSwapAndPadding)
{
	// Two rows, origin 1: the file's top row is the last row in memory.
	EXPECT_EQ(stb_decode(write(desc(F::rgb8, 1, 2), {1, 2, 3, 4, 5, 6}, png_origin_bottom), 3),
		(std::vector<uint8_t>{4, 5, 6, 1, 2, 3}));
	// Blue 1, green 2, red 3 and alpha 4 in memory come out as red 3, green 2, blue 1, alpha 4.
	EXPECT_EQ(stb_decode(write(desc(F::bgra8, 1, 1), {1, 2, 3, 4}), 4), (std::vector<uint8_t>{3, 2, 1, 4}));
	// 3 texels of rgb8 and 4 bytes of padding: stride 13.
	std::vector<uint8_t> padded;
	for (int row = 0; row < 2; ++row)
	{
		for (int i = 0; i < 9; ++i)
			padded.push_back((uint8_t)(row * 100 + i));
		// Texel bytes are 0 to 8 and 100 to 108, so 0xEE can turn up in the decoded picture only
		// if padding leaked into it.
		padded.insert(padded.end(), {0xEE, 0xEE, 0xEE, 0xEE});
	}
	const std::vector<uint8_t> decoded = stb_decode(write(desc(F::rgb8, 3, 2, 0, 4), padded), 3);
	ASSERT_EQ(decoded.size(), 18u);
	// Three texels of three bytes make nine, so index 9 is the first byte of the second row. It
	// would be 0xEE if the stride ignored the padding.
	EXPECT_EQ(decoded[9], 100);
	EXPECT_EQ(std::count(decoded.begin(), decoded.end(), 0xEE), 0);
}

TEST_F(PngWrite, FailuresLeaveNoFileBehind)
{
	const std::vector<uint8_t> pixels(12, 1);
	EXPECT_FALSE(TEX_save_png(dir / "missing/out.png", desc(F::rgb8, 2, 2), pixels.data(), png_origin_top));
	EXPECT_FALSE(TEX_save_png(dir / "zero.png", desc(F::rgb8, 0, 2), pixels.data(), png_origin_top));
	// The string starts filled to show that a failed encode clears its output instead of leaving
	// old data for the caller to use.
	std::string encoded = "stale";
	EXPECT_FALSE(TEX_encode_png("zero.png", desc(F::rgb8, 0, 2), pixels.data(), png_origin_top, encoded));
	EXPECT_EQ(encoded, "");
	const std::vector<float> floats(16, 1.0f);
	EXPECT_FALSE(TEX_save_hdr(dir / "missing/out.hdr", desc(F::rgba32f, 2, 2), floats.data()));
	EXPECT_FALSE(TEX_save_hdr(dir / "zero.hdr", desc(F::rgba32f, 2, 0), floats.data()));
	// A folder in the file's place: the finished file cannot take its name, and goes.
	ASSERT_EQ(mkdir((dir / "taken.png").c_str(), 0700), 0);
	EXPECT_FALSE(TEX_save_png(dir / "taken.png", desc(F::rgb8, 2, 2), pixels.data(), png_origin_top));
	// Directory listings come in no fixed order. The log file belongs to the expected names
	// because it lives in the same folder.
	std::vector<std::string> names = files_in(dir.path());
	std::sort(names.begin(), names.end());
	EXPECT_EQ(names, (std::vector<std::string>{"Skyvane Installer Log.txt", "taken.png"}));
}

TEST(PngWriteDeathTest, UnknownFormatIsAProgrammingError)
{
	// In this style gtest starts the test binary afresh for the dying statement, so the child does
	// not inherit the state of a forked process that may have threads.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	const std::vector<uint8_t> pixels(64, 0);
	// EXPECT_DEATH matches its pattern against the child's stderr, so the alert has to be sent
	// there inside the child, before the call that dies.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			TEX_save_png("/tmp/never.png", desc(F::rg8, 2, 2), pixels.data(), png_origin_top);
		},
		"Illegal pixel format for png-write.");
}

TEST_F(PngWrite, HdrTexelsAndHeader)
{
	// Two rows of two texels, each row followed by four floats of padding.
	const float texels[] = {1.0f, 0.5f, 0.25f, 7.0f, 0.0f, 0.0f, 0.0f, 1.0f, 99.0f, 99.0f, 99.0f, 99.0f, //
		-1.0f, -2.0f, 0.0f, 0.0f, 3.0f, 0.0f, 0.0f, 0.0f, 99.0f, 99.0f, 99.0f, 99.0f};
	const std::string path = dir / "out.hdr";
	// The padding argument counts channels, not bytes: 4 skips four floats here, as it skips four
	// bytes in the rgb8 test.
	ASSERT_TRUE(TEX_save_hdr(path, desc(F::rgba32f, 2, 2, 0, 4), texels));
	const std::string header = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 2\n";
	const std::string file = read_file(path);
	// Four texels of four bytes each: the fourth float is dropped, and rows this short are stored
	// without run-length coding.
	ASSERT_EQ(file.size(), header.size() + 16);
	EXPECT_EQ(file.substr(0, header.size()), header);
	const std::vector<uint8_t> body(file.begin() + header.size(), file.end());
	// The largest channel sets a shared exponent, stored plus 128. 1.0 is 0.5 * 2^1, so the
	// exponent byte is 129 and the channels 1, 0.5, 0.25 become 128, 64, 32. 3.0 is 0.75 * 2^2,
	// which gives 192 and 130. Negative channels become 0.
	EXPECT_EQ(body, (std::vector<uint8_t>{128, 64, 32, 129, 0, 0, 0, 0, 0, 0, 0, 0, 192, 0, 0, 130}));

	// Texels too small for an exponent byte are black; the smallest that still has one keeps it.
	const float tiny[] = {1e-40f, 0.0f, 0.0f, 0.0f, std::ldexp(1.0f, -129), 0.0f, 0.0f, 0.0f, //
		std::ldexp(1.0f, -128), 0.0f, 0.0f, 0.0f};
	ASSERT_TRUE(TEX_save_hdr(path, desc(F::rgba32f, 3, 1), tiny));
	const std::string small = read_file(path);
	ASSERT_EQ(small.size(), std::string("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 3\n").size() + 12);
	// 2^-129 is 0.5 * 2^-128, whose exponent byte would be 0, so it turns black. 2^-128 is 0.5 *
	// 2^-127 and keeps byte 1 with mantissa 128.
	EXPECT_EQ(std::vector<uint8_t>(small.end() - 12, small.end()),
		(std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 128, 0, 0, 1}));

	// Texels too large for an exponent byte are the brightest one the format holds; a negative
	// channel beside a positive one is dark.
	const float ends[] = {std::ldexp(1.0f, 127), 0.0f, 0.0f, 0.0f, 1e38f, 0.0f, 0.0f, 0.0f, //
		1.0f, -0.5f, 0.0f, 0.0f};
	ASSERT_TRUE(TEX_save_hdr(path, desc(F::rgba32f, 3, 1), ends));
	const std::string large = read_file(path);
	ASSERT_EQ(large.size(), small.size());
	// 2^127 would need exponent byte 256, so it is held at 255 for both mantissa and exponent.
	// 1e38 still fits: it is about 0.588 * 2^127, giving 150 and 255.
	EXPECT_EQ(std::vector<uint8_t>(large.end() - 12, large.end()),
		(std::vector<uint8_t>{255, 0, 0, 255, 150, 0, 0, 255, 128, 0, 0, 129}));

	// Blue the brightest channel: its exponent.
	const float blue[] = {0.25f, 0.5f, 1.0f, 0.0f};
	ASSERT_TRUE(TEX_save_hdr(path, desc(F::rgba32f, 1, 1), blue));
	const std::string one = read_file(path);
	EXPECT_EQ(std::vector<uint8_t>(one.end() - 4, one.end()), (std::vector<uint8_t>{32, 64, 128, 129}));

	std::vector<float> wide((size_t)640 * 480 * 4, 0.0f);
	ASSERT_TRUE(TEX_save_hdr(path, desc(F::rgba32f, 640, 480), wide.data()));
	EXPECT_NE(read_file(path).find("\n-Y 480 +X 640\n"), std::string::npos);
}

TEST_F(PngWrite, WriteThatFailsMidwayKeepsTheOldFile)
{
	dir.write("shot.png", "old picture");
	dir.write("shot.hdr", "old radiance");
	// Noise hardly compresses, so the PNG stays near its 65536 raw bytes and can run into the size
	// limit. A flat picture could shrink enough to fit. The fixed seed keeps runs alike.
	std::mt19937 random(7);
	std::vector<uint8_t> noise(128 * 128 * 4);
	for (uint8_t& b : noise)
		b = (uint8_t)random();
	std::vector<float> floats(128 * 128 * 4, 0.75f);

	EXPECT_FALSE(write_with_small_file_limit(
		[&] { return TEX_save_png(dir / "shot.png", desc(F::rgba8, 128, 128), noise.data(), png_origin_top); }));
	EXPECT_FALSE(write_with_small_file_limit(
		[&] { return TEX_save_hdr(dir / "shot.hdr", desc(F::rgba32f, 128, 128), floats.data()); }));
	// A writer that truncated the target before writing would lose these contents when the write
	// broke off.
	EXPECT_EQ(dir.read("shot.png"), "old picture");
	EXPECT_EQ(dir.read("shot.hdr"), "old radiance");
	auto names = files_in(dir.path());
	std::sort(names.begin(), names.end());
	EXPECT_EQ(names, (std::vector<std::string>{"Skyvane Installer Log.txt", "shot.hdr", "shot.png"}));

	// Without the limit the same writes replace the old files.
	EXPECT_TRUE(TEX_save_png(dir / "shot.png", desc(F::rgba8, 128, 128), noise.data(), png_origin_top));
	EXPECT_EQ(stb_decode(dir.read("shot.png"), 4), noise);
	EXPECT_TRUE(TEX_save_hdr(dir / "shot.hdr", desc(F::rgba32f, 128, 128), floats.data()));
}

}  // namespace
