/*
 * Checks the DDS writer by saving images to a temporary directory and reading the files back. One
 * test compares the header byte for byte and the file size with the sum of its levels; others load
 * the file, flip it, decode the blocks and compare them with averages worked out here
 * independently. The flip has to come before decoding, since the expected levels are held bottom
 * row first. The last tests cover failed saves, which must leave an existing file as it was, and
 * formats the writer won't take.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <squish.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>

#include "core/TEX/TEX_dds_writer.h"
#include "core/TEX/TEX_pixel_ops.h"
#include "core/TEX/TEX_utils.h"
#include "kit/death.h"
#include "tex_test_util.h"

namespace {

using namespace tex_test;
using F = gfx_render_surface_format;

struct level
{
	int w, h;
	std::vector<uint8_t> rgba;	// bottom row first, as images sit in memory
};

// The chain the writer should produce: 2 x 2 averages, and pairs along the side still above 1.
std::vector<level> expected_chain(level base)
{
	std::vector<level> chain{base};
	while (chain.back().w > 1 || chain.back().h > 1)
	{
		// A reference into the vector, valid only until push_back below, so the new level is built
		// in full first.
		const level& from = chain.back();
		// Odd sides round down and their last row or column is left out: 3 x 5 gives 1 x 2, then 1
		// x 1.
		level to{std::max(1, from.w / 2), std::max(1, from.h / 2), {}};
		// A side of 1 has no second texel, so the step is 0 and the same texel is read twice. The
		// sum of four is then a pair average: 16 and 80 give (16 + 16 + 80 + 80) >> 2 = 48.
		const int sx = from.w > 1 ? 1 : 0, sy = from.h > 1 ? 1 : 0;
		for (int y = 0; y < to.h; ++y)
			for (int x = 0; x < to.w; ++x)
				for (int c = 0; c < 4; ++c)
				{
					auto at = [&](int dx, int dy) { return from.rgba[((size_t)(2 * y + dy) * from.w + 2 * x + dx) * 4 + c]; };
					const int sum = at(0, 0) + at(sx, 0) + at(0, sy) + at(sx, sy);
					to.rgba.push_back((uint8_t)(sum >> 2));
				}
		chain.push_back(to);
	}
	return chain;
}

class DdsWrite : public TexLog
{
protected:
	std::string write(const TEX_image_desc& d, const std::vector<uint8_t>& pixels)
	{
		const std::string path = dir / "out.dds";
		// EXPECT and not ASSERT, which can't be used in a function that returns a value.
		EXPECT_TRUE(TEX_save_dds(path, pixels.data(), d));
		return read_file(path);
	}
};

TEST_F(DdsWrite, HeaderAndSizes)
{
	struct
	{
		F format;
		int w, h;
		const char* fourcc;
		// The chain runs until both sides are 1; the shorter side waits at 1 while the longer one
		// goes on halving.
		std::vector<std::pair<int, int>> levels;
	} cases[] = {
		{F::rgba8, 4, 4, "DXT5", {{4, 4}, {2, 2}, {1, 1}}},
		{F::rgb8, 1, 1, "DXT1", {{1, 1}}},
		{F::rgba8, 256, 64, "DXT5", {{256, 64}, {128, 32}, {64, 16}, {32, 8}, {16, 4}, {8, 2}, {4, 1}, {2, 1}, {1, 1}}},
		{F::rgb8, 3, 5, "DXT1", {{3, 5}, {1, 2}, {1, 1}}},
	};
	for (const auto& c : cases)
	{
		const int bpp = c.format == F::rgba8 ? 4 : 3;
		const std::string file = write(desc(c.format, c.w, c.h), std::vector<uint8_t>((size_t)c.w * c.h * bpp, 90));
		const int kind = bpp == 4 ? squish::kDxt5 : squish::kDxt1;

		// Starts as zeros and is compared whole, so each header byte not set below must be zero in
		// the file.
		std::string header(128, '\0');
		std::memcpy(&header[0], "DDS ", 4);
		put32(header, 4, 124);
		put32(header, 8, 0x000A1007);
		put32(header, 12, (uint32_t)c.h);
		put32(header, 16, (uint32_t)c.w);
		// The size of the first level alone, not of the chain.
		put32(header, 20, (uint32_t)squish::GetStorageRequirements(c.w, c.h, kind));
		put32(header, 28, (uint32_t)c.levels.size());
		put32(header, 76, 32);
		put32(header, 80, 4);
		std::memcpy(&header[84], c.fourcc, 4);
		// Includes 0x400000 and 0x8, the bits for which the DDS loader reports mips and a gamma of
		// 1.8.
		put32(header, 108, 0x00401008);
		ASSERT_GE(file.size(), 128u);
		EXPECT_EQ(file.substr(0, 128), header) << c.w << "x" << c.h;

		size_t size = 128;
		for (const auto& [w, h] : c.levels)
			size += (size_t)squish::GetStorageRequirements(w, h, kind);
		EXPECT_EQ(file.size(), size) << c.w << "x" << c.h;
	}
	// Levels under 4 x 4 still take a whole block: 128 + 3 * 16 = 176 for DXT5, and 128 + 8 = 136
	// for a single DXT1 block.
	EXPECT_EQ(write(desc(F::rgba8, 4, 4), std::vector<uint8_t>(64, 1)).size(), 176u);
	EXPECT_EQ(write(desc(F::rgb8, 1, 1), {1, 2, 3}).size(), 136u);
}

// Written, read by the DDS loader, turned the right way up as the texture loader does, and decoded:
// every level comes back in its original row order.
TEST_F(DdsWrite, RoundTripKeepsRowOrderAndAveragesEveryLevel)
{
	struct
	{
		F format;
		int w, h, pad;
	} cases[] = {{F::rgba8, 8, 8, 0}, {F::rgb8, 2, 8, 2}, {F::rgba8, 16, 4, 4}};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
		const int bpp = c.format == F::rgba8 ? 4 : 3;
		// Colour follows the row along a line (so DXT holds each block's rows closely); alpha
		// follows the column.
		level base{c.w, c.h, {}};
		std::vector<uint8_t> pixels;
		for (int y = 0; y < c.h; ++y)
		{
			for (int x = 0; x < c.w; ++x)
			{
				// The factors keep each value in a byte for up to 8 rows and 16 columns: at most 7
				// * 32 = 224 and 15 * 16 = 240.
				const uint8_t t[4] = {(uint8_t)(y * 32), (uint8_t)(255 - y * 32), (uint8_t)(64 + y * 16),
					(uint8_t)(bpp == 4 ? 255 - x * 16 : 255)};
				pixels.insert(pixels.end(), t, t + bpp);
				base.rgba.insert(base.rgba.end(), t, t + 4);
			}
			// A filler unlike the image, so a writer that took padding for texels would shift the
			// rows and fail the comparison.
			pixels.insert(pixels.end(), (size_t)c.pad, 0xEE);
		}
		const std::string file = write(desc(c.format, c.w, c.h, 0, c.pad), pixels);

		exact_view view(file);
		unsigned char* blocks = nullptr;
		TEX_image_desc image;
		int mips = 0;
		float gamma = 0;
		ASSERT_EQ(TEX_load_dds("out.dds", view.get(), blocks, image, &mips, gamma), 1);
		ASSERT_EQ(image.format, bpp == 4 ? F::rgba_bc3 : F::rgb_bc1);
		ASSERT_TRUE(image.mip_flag);
		// blocks points into the view, so the flip changes the bytes there; it has to cover the
		// whole chain, as all levels are compared below.
		TEX_flip_y(image, blocks, nullptr);

		const std::vector<level> chain = expected_chain(base);
		ASSERT_EQ(mips, (int)chain.size());
		// DXT1 is decoded with alpha too, so a texel that came out transparent would miss the
		// expected 255.
		const F block_format = bpp == 4 ? F::rgba_bc3 : F::rgba_bc1;
		for (const level& l : chain)
		{
			std::vector<uint8_t> back((size_t)l.w * l.h * 4);
			TEX_decode_s3tc(desc(block_format, l.w, l.h), desc(F::rgba8, l.w, l.h), blocks, back.data());
			// DXT is lossy, hence a tolerance of 12 and not equality.
			for (size_t i = 0; i < back.size(); ++i)
				ASSERT_NEAR(back[i], l.rgba[i], 12) << "level " << l.w << "x" << l.h << " byte " << i;
			blocks += TEX_bytes_for_level(image.format, l.w, l.h, 0);
		}
		// Stepping over each level by its size must end exactly at the end of the file, with no
		// bytes over or short.
		EXPECT_EQ(blocks, view->end);
	}
}

// A column 2 wide: after the first level the chain is one texel wide and keeps averaging rows.
TEST_F(DdsWrite, OneWideLevelsAverageRows)
{
	std::vector<uint8_t> pixels;
	// Grey rows of 0, 32, 64 up to 224, so the 1 x 4 level holds 16, 80, 144 and 208.
	for (int y = 0; y < 8; ++y)
		for (int x = 0; x < 2; ++x)
			pixels.insert(pixels.end(), {(uint8_t)(y * 32), (uint8_t)(y * 32), (uint8_t)(y * 32)});
	const std::string file = write(desc(F::rgb8, 2, 8), pixels);
	exact_view view(file);
	unsigned char* blocks = nullptr;
	TEX_image_desc image;
	int mips = 0;
	float gamma = 0;
	ASSERT_EQ(TEX_load_dds("out.dds", view.get(), blocks, image, &mips, gamma), 1);
	ASSERT_EQ(mips, 4);
	TEX_flip_y(image, blocks, nullptr);
	// Levels 2 x 8, 1 x 4, 1 x 2, 1 x 1; the 1 x 2 level averages the 1 x 4 level's row pairs.
	const uint8_t* level2 = blocks + 16 + 8;
	// Two texels of 4 bytes, so back[4] is the second row. The level lies 24 bytes in, after two
	// 8-byte blocks for 2 x 8 and one for 1 x 4.
	std::vector<uint8_t> back(2 * 4);
	TEX_decode_s3tc(desc(F::rgba_bc1, 1, 2), desc(F::rgba8, 1, 2), level2, back.data());
	EXPECT_NEAR(back[0], 48, 6);   // (16 + 80) / 2
	EXPECT_NEAR(back[4], 176, 6);  // (144 + 208) / 2
}

TEST_F(DdsWrite, FailedWritesKeepTheOldFile)
{
	dir.write("tex.dds", "old texture");
	std::mt19937 random(3);
	std::vector<uint8_t> noise(128 * 128 * 4);
	for (uint8_t& b : noise)
		b = (uint8_t)random();

	EXPECT_FALSE(write_with_small_file_limit([&] {
		// libsquish compresses on an OpenMP team, whose threads do not survive fork(): the child
		// compresses on its own thread.
		if (auto set_threads = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "omp_set_num_threads")))
			set_threads(1);
		return TEX_save_dds(dir / "tex.dds", noise.data(), desc(F::rgba8, 128, 128));
	}));
	EXPECT_FALSE(TEX_save_dds(dir / "missing/tex.dds", noise.data(), desc(F::rgba8, 128, 128)));
	EXPECT_FALSE(TEX_save_dds(dir / "empty.dds", noise.data(), desc(F::rgba8, 0, 4)));
	EXPECT_EQ(dir.read("tex.dds"), "old texture");
	// The listing shows that no failed save left a partial, temporary or empty.dds file behind. It
	// is sorted because directory order is not fixed.
	auto names = files_in(dir.path());
	std::sort(names.begin(), names.end());
	EXPECT_EQ(names, (std::vector<std::string>{"Skyvane Installer Log.txt", "tex.dds"}));

	// The same pixels and path now succeed, so the first failure came from the file limit and not
	// from the input.
	EXPECT_TRUE(TEX_save_dds(dir / "tex.dds", noise.data(), desc(F::rgba8, 128, 128)));
	EXPECT_EQ(dir.read("tex.dds").substr(0, 4), "DDS ");
}

TEST(DdsWriteDeathTest, OnlyRgbAndRgbaCanBeWritten)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	const std::vector<uint8_t> pixels(64, 0);
	// The pattern is a regular expression matched against stderr, hence the escaped dots and bars.
	// It spells out the asserted condition, so rewording that assertion breaks this test.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			TEX_save_dds("/tmp/never.dds", pixels.data(), desc(F::bgra8, 2, 2));
		},
		"in_desc\\.format == gfx_render_surface_format::rgba8 \\|\\| "
		"in_desc\\.format == gfx_render_surface_format::rgb8");
}

}  // namespace
