/*
 * Checks the DDS and BMP loaders on small files built in memory, where a case changes a field or
 * two of a valid layout. A fixture's load wraps the bytes in an exact_view, calls the loader and
 * leaves the results in members for the test to read. Ownership differs between the two: DDS
 * pixels point into the view, which must stay alive, while BMP pixels are a malloc buffer that the
 * fixture frees. Expected refusal lines are looked for in the text a load adds to the log, and
 * bitmaps that end the program run in death tests.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "kit/death.h"
#include "tex_test_util.h"

namespace {

using namespace tex_test;
using F = gfx_render_surface_format;

// Keeps the last load's view and outputs. Of the outputs only pixels is reset by load; image, mips
// and gamma carry over, so a looping test must not take an old value for a new one.
class Dds : public TexLog
{
protected:
	int load(const std::string& file)
	{
		// A member and not a local: after a successful load pixels points into the view's bytes,
		// and tests still use both.
		view = std::make_unique<exact_view>(file);
		pixels = nullptr;
		return TEX_load_dds("t.dds", view->get(), pixels, image, &mips, gamma);
	}
	std::unique_ptr<exact_view> view;
	unsigned char* pixels = nullptr;
	TEX_image_desc image;
	int mips = -1;
	float gamma = 0;
};

TEST_F(Dds, PixelFormatsAndFlags)
{
	struct
	{
		// As the rows show, 0x4 has the code read, 0x40 gives uncompressed colour and 0x1 adds
		// alpha to that.
		uint32_t pf_flags;
		const char* fourcc;
		int result;
		F format;
	} cases[] = {
		{0x4, "DXT1", 1, F::rgb_bc1},
		{0x4, "DXT3", 1, F::rgba_bc2},
		{0x4, "DXT5", 1, F::rgba_bc3},
		{0x40 | 0x4, "DXT5", 1, F::bgr8},  // the RGB flag wins over the code
		{0x40 | 0x4 | 0x1, "DXT5", 1, F::bgra8},
		{0x40, "\0\0\0\0", 1, F::bgr8},
		{0x41, "\0\0\0\0", 1, F::bgra8},
		{0x4, "ATI2", 0, F::none},
		{0x40 | 0x4, "ATI2", 0, F::none},  // an unknown code is refused even with the RGB flag
		{0x40 | 0x4 | 0x1, "BC7X", 0, F::none},
		{0x40, "ATI2", 1, F::bgr8},  // without the code flag the code is not read
		{0x0, "DXT5", 0, F::none},
	};
	for (const auto& c : cases)
	{
		dds_layout s;
		s.pf_flags = c.pf_flags;
		s.fourcc = c.fourcc;
		// Cleared so that the format of an earlier case can't pass for this one's.
		image = TEX_image_desc();
		ASSERT_EQ(load(make_dds(s)), c.result) << c.fourcc << " " << c.pf_flags;
		if (!c.result)
			continue;
		EXPECT_EQ(image.format, c.format);
		EXPECT_EQ(image.width, 4);
		EXPECT_EQ(image.mip_flag, 1);
		EXPECT_EQ(mips, 3);
		// No copy is made: the data starts in the view right after 4 magic bytes and 124 header
		// bytes.
		EXPECT_EQ(pixels, view->get()->begin + 128);
		EXPECT_FLOAT_EQ(gamma, 1.8f);
	}
}

TEST_F(Dds, MipFlagNeedsCountFlagCapsAndACount)
{
	struct
	{
		uint32_t flags, caps, count;
		int mip_flag;
		// Follows the 0x8 bit of caps, whatever becomes of the mip flag: the fourth row has no
		// mips and still gets 1.8, the first has them and gets 2.2.
		float gamma;
	} cases[] = {
		{0x20000, 0x400000, 3, 1, 2.2f},
		{0x20000, 0x400008, 3, 1, 1.8f},
		{0x0, 0x400000, 3, 0, 2.2f},
		{0x20000, 0x8, 3, 0, 1.8f},
		{0x20000, 0x400000, 0, 0, 2.2f},
	};
	for (const auto& c : cases)
	{
		dds_layout s;
		s.flags = c.flags;
		s.caps = c.caps;
		s.mip_count = c.count;
		ASSERT_EQ(load(make_dds(s)), 1);
		EXPECT_EQ(image.mip_flag, c.mip_flag);
		EXPECT_FLOAT_EQ(gamma, c.gamma);
	}
}

TEST_F(Dds, BadFilesAreRefused)
{
	const std::string valid = make_dds(dds_layout());
	// Spoils one field of an otherwise valid layout, so a refusal can be put down to that field.
	auto with = [](auto change) {
		dds_layout s;
		change(s);
		return make_dds(s);
	};
	// The magic is judged before the length: the four bytes "DDS " get the header line, a longer
	// file with another magic gets none. "0x4" in the size message is 0 wide by 4 high, not a hex
	// number. Height 0xFFFFFFFF has to count as too large and not as -1.
	struct
	{
		const char* name;
		std::string file;
		const char* line;  // null: refused without a line (not a DDS file at all)
	} cases[] = {
		{"empty", "", nullptr},
		{"magic only", "DDS ", "is too short for its header"},
		{"8 bytes", valid.substr(0, 8), "is too short for its header"},
		{"127 bytes", valid.substr(0, 127), "DDS file t.dds is too short for its header"},
		{"wrong magic", "DDSX" + valid.substr(4), nullptr},
		{"zero width", with([](dds_layout& s) { s.width = 0; }), "Invalid image size 0x4 in t.dds"},
		{"huge height", with([](dds_layout& s) { s.height = 0xFFFFFFFF; }), "Too large a texture, Skyvane can't load file t.dds"},
		{"above cap", with([](dds_layout& s) { s.width = 16384; }), "Too large a texture"},
		{"unknown code", with([](dds_layout& s) { s.fourcc = "BC7X"; }), "unsupported pixel format"},
	};
	for (const auto& c : cases)
	{
		// Only text logged after this point is searched, because cases share messages and an
		// earlier one would satisfy a later one.
		const std::string before = log();
		EXPECT_EQ(load(c.file), 0) << c.name;
		if (c.line)
		{
			EXPECT_NE(log().substr(before.size()).find(c.line), std::string::npos) << c.name << "\n" << log();
		}
	}
	// A header with no data after it is for the loader to judge.
	EXPECT_EQ(load(valid.substr(0, 128)), 1);
}

class Bmp : public TexLog
{
protected:
	int load(const std::string& file, F format, int padded_width = 0, int pow2 = 0)
	{
		view = std::make_unique<exact_view>(file);
		std::free(pixels);
		// If a refused load leaves the pointer alone, the next free gets null and not the old
		// buffer a second time.
		pixels = nullptr;
		return TEX_load_bmp("t.bmp", view->get(), pixels, format, padded_width, pow2, image);
	}
	void TearDown() override
	{
		std::free(pixels);
		TexLog::TearDown();
	}
	// Rows are row_padding bytes longer than their texels. With 3 rgb8 texels and 6 bytes of
	// padding the stride is 15, so texel 2 of row 1 starts at byte 15 + 6 = 21.
	std::vector<uint8_t> texels(int row, int x, int bpp)
	{
		const int stride = image.width * bpp + image.row_padding;
		return std::vector<uint8_t>(pixels + row * stride + x * bpp, pixels + row * stride + x * bpp + bpp);
	}
	std::unique_ptr<exact_view> view;
	unsigned char* pixels = nullptr;
	TEX_image_desc image;
};

// 3 x 2, bottom row first: (10,20,30) (255,0,255 magenta) (1,2,3) / (40,50,60) (70,80,90) (0,0,255)
const std::vector<uint8_t> k_bgr = {30, 20, 10, 255, 0, 255, 3, 2, 1, 60, 50, 40, 90, 80, 70, 255, 0, 0};

TEST_F(Bmp, MagentaBecomesTransparentInRgba)
{
	ASSERT_EQ(load(make_bmp(3, 2, k_bgr), F::rgba8), 1);
	EXPECT_EQ(image.format, F::rgba8);
	EXPECT_EQ(image.width, 3);
	EXPECT_EQ(image.height, 2);
	// The file's own rows are padded from 9 bytes to 12; none of that may reach the image.
	EXPECT_EQ(image.row_padding, 0);
	// Row 0 is the bottom row, and the file's blue, green, red order is reversed: 30, 20, 10
	// becomes 10, 20, 30.
	EXPECT_EQ(texels(0, 0, 4), (std::vector<uint8_t>{10, 20, 30, 255}));
	EXPECT_EQ(texels(0, 1, 4), (std::vector<uint8_t>{0, 0, 0, 0}));
	EXPECT_EQ(texels(1, 2, 4), (std::vector<uint8_t>{0, 0, 255, 255}));
}

TEST_F(Bmp, GreyAndRgbAndPadding)
{
	ASSERT_EQ(load(make_bmp(3, 2, k_bgr), F::rgb8), 1);
	// Without an alpha channel magenta is kept as a plain colour.
	EXPECT_EQ(texels(0, 1, 3), (std::vector<uint8_t>{255, 0, 255}));
	EXPECT_EQ(texels(1, 0, 3), (std::vector<uint8_t>{40, 50, 60}));

	ASSERT_EQ(load(make_bmp(3, 2, k_bgr), F::alpha8), 1);
	EXPECT_EQ(texels(0, 0, 1), (std::vector<uint8_t>{20}));
	EXPECT_EQ(texels(1, 1, 1), (std::vector<uint8_t>{80}));

	ASSERT_EQ(load(make_bmp(3, 2, k_bgr), F::rgb8, 5), 1);
	// Two spare texels of 3 bytes each.
	EXPECT_EQ(image.row_padding, 6);
	EXPECT_EQ(texels(1, 2, 3), (std::vector<uint8_t>{0, 0, 255}));
	// Rows narrower than the image would not hold it.
	EXPECT_EQ(load(make_bmp(3, 2, k_bgr), F::rgb8, 2), 0);
	EXPECT_NE(log().find("Padded width 2 does not fit file t.bmp"), std::string::npos) << log();

	ASSERT_EQ(load(make_bmp(3, 2, k_bgr), F::rgba8, 0, 1), 1);
	EXPECT_EQ(image.row_padding, 4);  // 4 texels a row, 2 rows
	// Bytes 12 to 15 are the fourth texel of row 0, which the 3-wide image doesn't cover.
	EXPECT_EQ(std::vector<uint8_t>(pixels + 12, pixels + 16), (std::vector<uint8_t>{0, 0, 0, 0}));

	// A short file leaves the missing texels black.
	std::string cut = make_bmp(3, 2, k_bgr);
	// Header, one padded row, then 4 bytes of the next: texel 0 is whole, texel 1 has a single
	// byte (90) and still comes out black.
	cut.resize(54 + 12 + 4);
	ASSERT_EQ(load(cut, F::rgb8), 1);
	EXPECT_EQ(texels(1, 0, 3), (std::vector<uint8_t>{40, 50, 60}));
	EXPECT_EQ(texels(1, 1, 3), (std::vector<uint8_t>{0, 0, 0}));
}

TEST_F(Bmp, BadFilesAreRefused)
{
	const std::string valid = make_bmp(3, 2, k_bgr);
	std::string huge = valid, zero = valid, negative = valid, far = valid;
	// Offset 18 holds the width, 22 the height and 10 the start of the pixel data. A negative
	// height is how BMP marks top-down rows, which this loader refuses; a bad data offset is the
	// one damage here that still loads.
	put32(huge, 18, 0x7FFFFFFF);
	put32(zero, 22, 0);
	put32(negative, 22, (uint32_t)-2);
	put32(far, 10, 0xFFFFFFFF);
	struct
	{
		const char* name;
		std::string file;
		int result;
		const char* line;
	} cases[] = {
		{"empty", "", 0, nullptr},
		{"53 bytes", valid.substr(0, 53), 0, "BMP file t.bmp is too short for its header"},
		{"huge width", huge, 0, "Too large a texture, Skyvane can't load file t.bmp"},
		{"zero height", zero, 0, "Invalid image size"},
		{"top-down rows", negative, 0, "Invalid image size"},
		{"data offset past the end", far, 1, nullptr},
	};
	for (const auto& c : cases)
	{
		const std::string before = log();
		EXPECT_EQ(load(c.file, F::rgb8), c.result) << c.name;
		if (c.line)
		{
			EXPECT_NE(log().substr(before.size()).find(c.line), std::string::npos) << c.name << "\n" << log();
		}
	}
}

TEST(BmpDeathTest, UnusableBitmapsEndTheProgram)
{
	// The child reruns the test up to the death statement, so the cases must come out the same on
	// each run.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	struct
	{
		uint16_t bits;
		uint32_t compression;
		F format;
		const char* text;
	} cases[] = {
		{32, 0, F::rgb8, "Skyvane attempted to load a bitmap texture with the wrong color depth."},
		{24, 1, F::rgba8, "We do not support compressed bitmaps."},
		{24, 0, F::bgr8, "Illegal desired format for bmp."},
	};
	for (const auto& c : cases)
	{
		const std::string file = make_bmp(3, 2, k_bgr, c.bits, c.compression);
		// Exit code 1 with the text is the pass. Code 3 is reached only if the loader returns, so
		// a loader that merely reports failure is told apart.
		EXPECT_EXIT(
			{
				skv_test::show_alerts_on_stderr();
				exact_view view(file);
				unsigned char* pixels = nullptr;
				TEX_image_desc image;
				TEX_load_bmp("t.bmp", view.get(), pixels, c.format, 0, 0, image);
				std::_Exit(3);
			},
			testing::ExitedWithCode(1), c.text);
	}
	// The depth check again with 8 bits a texel, this time for the part of the message that names
	// the file.
	EXPECT_EXIT(
		{
			skv_test::show_alerts_on_stderr();
			exact_view view(make_bmp(3, 2, k_bgr, 8));
			unsigned char* pixels = nullptr;
			TEX_image_desc image;
			TEX_load_bmp("t.bmp", view.get(), pixels, F::rgb8, 0, 0, image);
			std::_Exit(3);
		},
		testing::ExitedWithCode(1), "The problem file was: t.bmp");
}

}  // namespace
