// Fixed-seed mutation runs over small valid files: every decoder must fail cleanly or succeed,
// never read outside its view (the sanitizer build checks) and never allocate past the size cap.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

#include "core/types/log.h"
#include "core/types/reserve.h"
#include "tex_test_util.h"

namespace {

using namespace tex_test;
using F = gfx_render_surface_format;

constexpr int k_rounds = 1500;
constexpr int k_cheap_rounds = 6000;  // decoders that only parse headers

// Values around zero, the signed limit and the unsigned limit. 0xFFFFFFF0 wraps to a small number
// once 16 or more is added, which tries offset plus length sums done in 32 bits.
const uint32_t k_extremes[] = {0, 1, 2, 3, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFF0, 8193, 9000, 65535, 0x10000};

class Fuzz : public ::testing::Test
{
protected:
	// Handed over as a plain function pointer with no object, so it and s_largest are static. The
	// size is noted before malloc runs, so a huge request counts even when it fails.
	static void* recording_allocator(size_t n)
	{
		if (n > s_largest)
			s_largest = n;
		return std::malloc(n);
	}
	void SetUp() override
	{
		// Shared by all the tests in this class, so each must start from zero.
		s_largest = 0;
		UTL_reserve_set_allocator(recording_allocator);
	}
	void TearDown() override
	{
		// The hook comes out before the check, so it is gone even when the check fails.
		UTL_reserve_set_allocator(nullptr);
		// The largest image the cap allows, four bytes a texel, padded to powers of two.
		EXPECT_LE(s_largest, size_t(k_tex_max_dimension) * k_tex_max_dimension * 4);
	}

	// One mutant of seed: bit flips, a cut, or an extreme 32-bit value at one of the header
	// offsets (little- or big-endian).
	std::string mutate(const std::string& seed, const std::vector<size_t>& fields, bool big_endian)
	{
		std::string s = seed;
		// One or two changes, which may build on each other: a cut can be followed by a flip or a
		// field write on what is left.
		const int kinds = 1 + (int)(random() % 2);
		for (int k = 0; k < kinds; ++k)
		{
			switch (random() % 3)
			{
			case 0:
				// The empty check keeps % from dividing by zero after a cut to nothing.
				for (int n = 1 + (int)(random() % 8); n > 0 && !s.empty(); --n)
					s[random() % s.size()] ^= (char)(1 << (random() % 8));
				break;
			case 1:
				// The new length runs from 0 to size - 1, so a cut always removes something.
				if (!s.empty())
					s.resize(random() % s.size());
				break;
			default:
			{
				// fields must not be empty. An offset beyond an earlier cut is skipped by the size
				// check below.
				const size_t at = fields[random() % fields.size()];
				uint32_t v = k_extremes[random() % (sizeof k_extremes / sizeof k_extremes[0])];
				if (big_endian)
					v = __builtin_bswap32(v);
				if (at + 4 <= s.size())
					std::memcpy(&s[at], &v, 4);
			}
			}
		}
		return s;
	}

	// Each test gets a new fixture, so its sequence is the same whichever other tests run.
	std::mt19937 random{20261213};
	static size_t s_largest;
};
size_t Fuzz::s_largest = 0;

TEST_F(Fuzz, Ktx2)
{
	ktx2_layout chain;
	chain.level_count = 3;
	// 64, 16 and 4 bytes fit 4 x 4, 2 x 2 and 1 x 1 at four bytes a texel; the 32 bytes for bc1
	// below are the four 8-byte blocks of 8 x 8.
	chain.levels = {std::string(64, 'a'), std::string(16, 'b'), std::string(4, 'c')};
	chain.key_values = {{"KTXorientation", "rd"}, {"KTXwriter", "hand"}};
	ktx2_layout bc1;
	bc1.vk_format = 131;
	bc1.width = bc1.height = 8;
	bc1.levels = {std::string(32, 'q')};
	ktx2_layout super;
	super.scheme = 2;
	const std::string seeds[] = {make_ktx2(chain), make_ktx2(bc1), make_ktx2(super)};
	std::vector<size_t> fields;
	// The header words after the 12-byte identifier, then three level index entries of 24 bytes.
	// Entries hold 64-bit numbers, so their halves are changed separately.
	for (size_t at = 12; at < 80; at += 4)
		fields.push_back(at);
	for (size_t at = k_ktx2_level_index; at < k_ktx2_level_index + 72; at += 4)
		fields.push_back(at);
	int loaded = 0;
	for (int round = 0; round < k_cheap_rounds; ++round)
	{
		const std::string file = mutate(seeds[round % 3], fields, false);
		exact_view view(file);
		TEX_image_desc image;
		TEX_ktx_desc ktx;
		TEX_ktx_fmt_options options = TEX_ktx_bc3_available;
		if (!TEX_load_ktx2("f.ktx2", view.get(), options, image, ktx))
			continue;
		++loaded;
		for (unsigned level = 0; level < ktx.levels.size(); ++level)
		{
			// Exactly the length the loader accepted, so a level that writes more shows up in the
			// sanitizer build.
			std::vector<unsigned char> out(ktx.levels[level].length);
			EXPECT_TRUE(TEX_ktx_get_level(out.data(), out.size(), ktx, level));
		}
	}
	// Guards against a run in which all mutants are refused and the checks after a successful load
	// never happen.
	EXPECT_GT(loaded, 0);
}

TEST_F(Fuzz, Dds)
{
	const std::string seed = make_dds(dds_layout());
	std::vector<size_t> fields;
	for (size_t at = 4; at < 128; at += 4)
		fields.push_back(at);
	int loaded = 0;
	for (int round = 0; round < k_cheap_rounds; ++round)
	{
		const std::string file = mutate(seed, fields, false);
		exact_view view(file);
		unsigned char* pixels = nullptr;
		TEX_image_desc image;
		int mips = 0;
		float gamma = 0;
		if (!TEX_load_dds("f.dds", view.get(), pixels, image, &mips, gamma))
			continue;
		++loaded;
		// The loader hands back a place in the view and no buffer, so nothing is freed here.
		EXPECT_EQ(pixels, view.get()->begin + 128);
		EXPECT_GE(image.width, 1);
		EXPECT_LE(image.height, k_tex_max_dimension);
	}
	EXPECT_GT(loaded, 0);
}

TEST_F(Fuzz, Png)
{
	png_layout rgb;
	rgb.width = rgb.height = 8;
	for (int i = 0; i < 8 * 8 * 3; ++i)
		rgb.rows.push_back((uint8_t)(i * 5));
	rgb.texts = {{"Comment", "NORMAL_METALNESS"}};
	rgb.gamma = 0.6;
	png_layout palette;
	palette.width = palette.height = 5;
	palette.colour_type = 3;
	palette.bit_depth = 4;
	palette.palette = {1, 2, 3, 40, 50, 60, 200, 0, 9};
	palette.trns = {0, 128};
	// Five 4-bit texels take 3 bytes a row, 15 for five rows. 0x12 means entries 1 and 2, both
	// inside the three-colour palette.
	palette.rows = std::vector<uint8_t>(15, 0x12);
	png_layout grey;
	grey.width = 7;
	grey.height = 6;
	grey.colour_type = 4;
	grey.bit_depth = 16;
	grey.interlaced = true;
	grey.rows = std::vector<uint8_t>(7 * 6 * 4, 0x5A);
	const std::string seeds[] = {make_png(rgb), make_png(palette), make_png(grey)};
	// From the IHDR chunk's length, type, width and height on to the start of the chunk after it.
	const std::vector<size_t> fields = {8, 12, 16, 20, 24, 28, 33, 37, 41, 45};
	const F formats[] = {F::r8, F::alpha8, F::rg8, F::rgb8, F::rgba8, F::bgr8};
	int loaded = 0;
	skv_test::temp_dir logs;
	skyvane_log_start(logs.path(), 0);	// libpng's complaints go to a log nobody reads
	for (int round = 0; round < k_rounds; ++round)
	{
		std::string file = mutate(seeds[round % 3], fields, true);
		// Odd rounds repair the checksums so that changed data gets past libpng's check; even
		// rounds leave them wrong. With three seeds in turn, each seed meets both.
		if (round % 2)
			fix_png_crcs(file);
		exact_view view(file);
		unsigned char* pixels = nullptr;
		TEX_image_desc image;
		OGL_normal_mode normal;
		const F format = formats[random() % 6];
		if (TEX_load_png("f.png", view.get(), pixels, format, 0, (int)(random() % 2),
				(png_alpha_mode)(random() % 3), image, &normal, random() % 2 == 0))
		{
			++loaded;
			EXPECT_NE(pixels, nullptr);
			EXPECT_LE(image.width, k_tex_max_dimension);
		}
		// Runs after a refusal too, so the loader must then leave either null or a live malloc
		// buffer.
		std::free(pixels);
	}
	// Stopped while logs still exists, as its directory is the one being written to.
	skyvane_log_stop();
	EXPECT_GT(loaded, 0);
}

TEST_F(Fuzz, Bmp)
{
	std::vector<uint8_t> texels(5 * 3 * 3);
	for (size_t i = 0; i < texels.size(); ++i)
		texels[i] = (uint8_t)(i * 17);
	const std::string seed = make_bmp(5, 3, texels);
	const std::vector<size_t> fields = {2, 10, 14, 18, 22, 34, 38};
	const F formats[] = {F::alpha8, F::rgb8, F::rgba8};
	int loaded = 0;
	for (int round = 0; round < k_cheap_rounds; ++round)
	{
		std::string file = mutate(seed, fields, false);
		// Depth and compression stay valid: other values end the program by design.
		if (file.size() >= 34)
		{
			// Depth takes bytes 28 and 29 and compression 30 to 33, hence the 34. A shorter file
			// is refused for its header length anyway.
			put16(file, 28, 24);
			put32(file, 30, 0);
		}
		exact_view view(file);
		unsigned char* pixels = nullptr;
		TEX_image_desc image;
		if (TEX_load_bmp("f.bmp", view.get(), pixels, formats[random() % 3], 0, (int)(random() % 2), image))
			++loaded;
		std::free(pixels);
	}
	EXPECT_GT(loaded, 0);
}

TEST_F(Fuzz, Jpeg)
{
	std::vector<uint8_t> colour(16 * 16 * 3), grey(12 * 9);
	for (size_t i = 0; i < colour.size(); ++i)
		colour[i] = (uint8_t)(i * 3 + i / 48);
	for (size_t i = 0; i < grey.size(); ++i)
		grey[i] = (uint8_t)(i * 11);
	const std::string seeds[] = {make_jpeg(16, 16, 3, colour), make_jpeg(12, 9, 1, grey)};
	std::vector<size_t> fields;
	for (const std::string& s : seeds)
	{
		const size_t sof = s.find("\xFF\xC0");
		// Adding to npos would wrap round to a small, wrong offset.
		ASSERT_NE(sof, std::string::npos);
		fields.push_back(sof + 5);	// height and width
		fields.push_back(sof + 7);
		// Here the four bytes cover the segment length, the precision and the high byte of the
		// height.
		fields.push_back(sof + 2);
	}
	int loaded = 0;
	for (int round = 0; round < k_rounds; ++round)
	{
		const std::string file = mutate(seeds[round % 2], fields, true);
		exact_view view(file);
		TEX_image_desc image;
		unsigned char* p = CreateBitmapFromJPEG(view.get(), (jpeg_alpha)(random() % 2), image);
		if (p)
		{
			++loaded;
			EXPECT_LE(image.width, k_tex_max_dimension);
			EXPECT_LE(image.height, k_tex_max_dimension);
		}
		// This loader's buffer goes back with delete[], unlike the PNG and BMP ones, which take
		// free.
		delete[] p;
	}
	EXPECT_GT(loaded, 0);
}

}  // namespace
