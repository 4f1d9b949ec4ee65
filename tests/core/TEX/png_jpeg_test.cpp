/*
 * Feeds PNG and JPEG files built in memory to TEX_load_png and CreateBitmapFromJPEG, then checks
 * the pixels, format, size, padding and log lines that come back. PNG tests start from a small
 * png_layout, alter its fields, encode it with make_png and pass it to the fixture's load, whose
 * results stay in the fixture's members until the next load. JPEG tests call the decoder directly
 * and compare its output with a second decoder. Both halves end with damaged or oversized files,
 * which have to yield no pixel buffer.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "core/types/reserve.h"
#include "tex_test_util.h"

namespace {

using namespace tex_test;
using F = gfx_render_surface_format;

class PngRead : public TexLog
{
protected:
	// Returns the loader's result, 1 for an image and 0 for a refusal. Each call discards the
	// previous image, so a test must read pixels, image and normal before loading again.
	int load(const std::string& file, F format, png_alpha_mode mode = png_alpha_as_requested, bool flip = false,
		int padded_width = 0, int pow2 = 0)
	{
		view = std::make_unique<exact_view>(file);
		std::free(pixels);
		// The pointer must be null here: the loader writes into a buffer it is given, and this one
		// has just been freed.
		pixels = nullptr;
		image = TEX_image_desc();
		normal = OGL_normal_none;
		return TEX_load_png("t.png", view->get(), pixels, format, padded_width, pow2, mode, image, &normal, flip);
	}
	void TearDown() override
	{
		std::free(pixels);
		TexLog::TearDown();
	}
	// Copies without a bounds check, so use it only after a successful load and within the image,
	// padding included.
	std::vector<uint8_t> bytes(size_t from, size_t count) { return std::vector<uint8_t>(pixels + from, pixels + from + count); }
	std::unique_ptr<exact_view> view;
	unsigned char* pixels = nullptr;
	TEX_image_desc image;
	OGL_normal_mode normal = OGL_normal_none;
};

png_layout rgb_2x2()
{
	// Top row red and green, bottom row blue and grey 100; the other fields keep their defaults.
	png_layout s;
	s.rows = {255, 0, 0, 0, 255, 0, /**/ 0, 0, 255, 100, 100, 100};
	return s;
}

png_layout grey_2x2()
{
	png_layout s;
	// PNG colour type 0 is greyscale, one sample a texel.
	s.colour_type = 0;
	s.rows = {10, 20, 30, 40};
	return s;
}

TEST_F(PngRead, GreyAsRgbAndColourAsGrey)
{
	ASSERT_EQ(load(make_png(grey_2x2()), F::rgb8), 1);
	EXPECT_EQ(image.format, F::rgb8);
	EXPECT_EQ(bytes(0, 12), (std::vector<uint8_t>{10, 10, 10, 20, 20, 20, 30, 30, 30, 40, 40, 40}));

	ASSERT_EQ(load(make_png(rgb_2x2()), F::r8), 1);
	EXPECT_EQ(image.format, F::r8);
	// Equal channels stay as they are because the grey weights add up to one.
	EXPECT_EQ(pixels[3], 100);
	// Full red gives 255 * 0.2126 = 54.2 and full green 255 * 0.7152 = 182.4; the tolerance of 1
	// leaves room for rounding.
	EXPECT_NEAR(pixels[0], 54, 1);	// red by the default weights
	EXPECT_NEAR(pixels[1], 182, 1);
}

TEST_F(PngRead, AlphaModesFollowTheFile)
{
	png_layout rgba = rgb_2x2();
	rgba.colour_type = 6;
	rgba.rows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
	png_layout grey_alpha = grey_2x2();
	grey_alpha.colour_type = 4;
	grey_alpha.rows = {10, 1, 20, 2, 30, 3, 40, 4};
	png_layout palette;
	palette.colour_type = 3;
	palette.palette = {200, 100, 50, 1, 2, 3};
	// tRNS lists alpha by palette index and may be shorter than the palette: entry 0 gets 128,
	// entry 1 stays opaque.
	palette.trns = {128};
	palette.rows = {0, 1, 1, 0};
	// Mode 0 keeps the requested format, adding an alpha of 255 or dropping the file's. Mode 1
	// lets the file decide whether an rgb or rgba request ends up with alpha. Mode 2 takes the
	// format from the file, so an r8 request still returns rgba8 and a grey file returns alpha8.
	struct
	{
		const char* name;
		png_layout layout;
		F requested;
		png_alpha_mode mode;
		F result;
		std::vector<uint8_t> first;	 // first texel
	} cases[] = {
		{"rgb as rgba, mode 0", rgb_2x2(), F::rgba8, png_alpha_as_requested, F::rgba8, {255, 0, 0, 255}},
		{"rgb as rgba, mode 1", rgb_2x2(), F::rgba8, png_alpha_follow_file, F::rgb8, {255, 0, 0}},
		{"rgb, mode 2", rgb_2x2(), F::rgba8, png_alpha_from_file, F::rgb8, {255, 0, 0}},
		{"rgba as rgb, mode 0", rgba, F::rgb8, png_alpha_as_requested, F::rgb8, {1, 2, 3}},
		{"rgba as rgb, mode 1", rgba, F::rgb8, png_alpha_follow_file, F::rgba8, {1, 2, 3, 4}},
		{"rgba as r8, mode 2", rgba, F::r8, png_alpha_from_file, F::rgba8, {1, 2, 3, 4}},
		{"grey, mode 2", grey_2x2(), F::rgb8, png_alpha_from_file, F::alpha8, {10}},
		{"grey alpha as rgba", grey_alpha, F::rgba8, png_alpha_as_requested, F::rgba8, {10, 10, 10, 1}},
		{"grey alpha as alpha8", grey_alpha, F::alpha8, png_alpha_as_requested, F::alpha8, {10}},
		{"palette with tRNS, mode 1", palette, F::rgb8, png_alpha_follow_file, F::rgba8, {200, 100, 50, 128}},
		{"palette as rg8", palette, F::rg8, png_alpha_as_requested, F::rg8, {200, 100}},
	};
	for (const auto& c : cases)
	{
		ASSERT_EQ(load(make_png(c.layout), c.requested, c.mode), 1) << c.name;
		EXPECT_EQ(image.format, c.result) << c.name;
		EXPECT_EQ(bytes(0, c.first.size()), c.first) << c.name;
	}
	// rg8 texels are packed: the second texel follows at byte 2.
	ASSERT_EQ(load(make_png(palette), F::rg8), 1);
	EXPECT_EQ(bytes(0, 8), (std::vector<uint8_t>{200, 100, 1, 2, 1, 2, 200, 100}));
}

TEST_F(PngRead, DepthsAndInterlaceDecodeToEightBits)
{
	png_layout deep = rgb_2x2();
	deep.bit_depth = 16;
	// Samples are 16 bits, high byte first, and come out as their high byte: 0xABCD gives 0xAB,
	// 0x1234 gives 0x12.
	deep.rows = {0xAB, 0xCD, 0, 0, 0x12, 0x34, /**/ 0, 0, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0xFF, 0xFF};
	ASSERT_EQ(load(make_png(deep), F::rgb8), 1);
	EXPECT_EQ(bytes(0, 3), (std::vector<uint8_t>{0xAB, 0, 0x12}));
	EXPECT_EQ(pixels[11], 0xFF);

	png_layout bits = grey_2x2();
	bits.bit_depth = 1;
	// Pixels fill a byte from its high bit and each row starts a new byte, so 0x80 is 1, 0 and
	// 0x40 is 0, 1.
	bits.rows = {0x80, 0x40};  // white, black / black, white
	ASSERT_EQ(load(make_png(bits), F::r8), 1);
	EXPECT_EQ(bytes(0, 4), (std::vector<uint8_t>{255, 0, 0, 255}));

	png_layout laced;
	// Interlacing works on 8 x 8 tiles, so a side of 9 also covers tiles that are only partly
	// filled.
	laced.width = laced.height = 9;
	laced.interlaced = true;
	for (int i = 0; i < 81 * 3; ++i)
		laced.rows.push_back((uint8_t)(i * 7));
	ASSERT_EQ(load(make_png(laced), F::rgb8), 1);
	EXPECT_EQ(bytes(0, 81 * 3), laced.rows);
}

TEST_F(PngRead, FlipPaddingAndPowerOfTwo)
{
	ASSERT_EQ(load(make_png(grey_2x2()), F::r8, png_alpha_as_requested, true), 1);
	EXPECT_EQ(bytes(0, 4), (std::vector<uint8_t>{30, 40, 10, 20}));

	ASSERT_EQ(load(make_png(grey_2x2()), F::r8, png_alpha_as_requested, false, 5), 1);
	// Rows are 5 texels apart and 2 are used, which leaves 3 of padding and puts the second row at
	// byte 5.
	EXPECT_EQ(image.row_padding, 3);
	EXPECT_EQ(bytes(5, 2), (std::vector<uint8_t>{30, 40}));

	png_layout odd = grey_2x2();
	odd.width = 3;
	odd.height = 3;
	odd.rows = {1, 2, 3, 4, 5, 6, 7, 8, 9};
	ASSERT_EQ(load(make_png(odd), F::r8, png_alpha_as_requested, false, 0, 1), 1);
	// The 3 x 3 image sits in a 4 x 4 buffer: width still reports 3, the padding makes up the
	// fourth column, and the added column and row are zero.
	EXPECT_EQ(image.width, 3);
	EXPECT_EQ(image.row_padding, 1);
	EXPECT_EQ(bytes(0, 16), (std::vector<uint8_t>{1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 0, 0, 0, 0}));

	// Into the caller's buffer.
	std::vector<uint8_t> mine(4, 0xEE);
	unsigned char* p = mine.data();
	exact_view v(make_png(grey_2x2()));
	// A non-null pointer is used as the destination, so it must hold the whole image, here 2 x 2
	// bytes. The normal mode pointer may be null.
	ASSERT_EQ(TEX_load_png("t.png", v.get(), p, F::r8, 0, 0, png_alpha_as_requested, image, nullptr, false), 1);
	EXPECT_EQ(p, mine.data());
	EXPECT_EQ(mine, (std::vector<uint8_t>{10, 20, 30, 40}));
}

TEST_F(PngRead, GammaOtherThanTheUsualIsReported)
{
	png_layout s = rgb_2x2();
	// This is 1 / 2.2, the usual file gamma.
	s.gamma = 0.45455;
	ASSERT_EQ(load(make_png(s), F::rgb8), 1);
	EXPECT_FALSE(logged("BAD GAMMA"));
	s.gamma = 1.0;
	// An alpha8 load does not report the gamma. It has to come before the rgb8 load, because the
	// log accumulates and would already hold the message.
	ASSERT_EQ(load(make_png(s), F::alpha8), 1);
	EXPECT_FALSE(logged("BAD GAMMA"));
	ASSERT_EQ(load(make_png(s), F::rgb8), 1);
	EXPECT_TRUE(logged("W/TEX: BAD GAMMA: t.png\n"));
}

// libpng skips an ancillary chunk with a bad CRC, warning in the chunk's name: warnings about a
// colour profile are dropped, others logged.
TEST_F(PngRead, ColourProfileWarningsAreDroppedOthersLogged)
{
	auto with_broken_chunk = [](const std::string& type, const std::string& data) {
		std::string file = make_png(rgb_2x2());
		std::string chunk(4, '\0');
		// PNG stores chunk lengths with the high byte first, and the length counts the data alone,
		// not type or CRC.
		put32(chunk, 0, __builtin_bswap32((uint32_t)data.size()));
		chunk += type + data + "\xde\xad\xbe\xef";
		// The offset is 8 bytes of signature, 8 of length and type, 13 of IHDR data and 4 of CRC,
		// 33 in all. This puts the chunk ahead of the image data.
		file.insert(8 + 8 + 13 + 4, chunk);	 // after the signature and IHDR
		return file;
	};
	// The explicit length keeps the zero bytes inside the literal, which would otherwise end the
	// string.
	ASSERT_EQ(load(with_broken_chunk("iCCP", std::string("icc\0\0junk", 9)), F::rgb8), 1);
	EXPECT_FALSE(logged("PNG warning")) << log();
	ASSERT_EQ(load(with_broken_chunk("tEXt", std::string("Title\0x", 7)), F::rgb8), 1);
	EXPECT_TRUE(logged("W/TEX: PNG warning loading t.png: tEXt: ")) << log();
}

TEST_F(PngRead, CommentAnnouncesNormalMaps)
{
	// The keyword matches in any letter case, and the first comment with text decides: "made by
	// hand" hides the later NORMAL_METALNESS, while an empty comment is passed over. The token may
	// stand anywhere in the text.
	struct
	{
		std::vector<std::pair<std::string, std::string>> texts;
		OGL_normal_mode mode;
	} cases[] = {
		{{}, OGL_normal_ordinary},
		{{{"Title", "x"}, {"Comment", "NORMAL_METALNESS"}}, OGL_normal_metalness},
		{{{"Comment", "made by hand"}, {"Comment", "NORMAL_METALNESS"}}, OGL_normal_ordinary},
		{{{"comment", ""}, {"COMMENT", "a NORMAL_SEPARATE_ALPHA map"}}, OGL_normal_separate_alpha},
		{{{"Comment", "NORMAL_HIGH_PRECISION NORMAL_METALNESS"}}, OGL_normal_high_precision},
	};
	for (const auto& c : cases)
	{
		png_layout s = rgb_2x2();
		s.texts = c.texts;
		ASSERT_EQ(load(make_png(s), F::rgb8), 1);
		// load resets the mode to OGL_normal_none, so even the ordinary result shows that the
		// loader wrote it.
		EXPECT_EQ(normal, c.mode) << (c.texts.empty() ? "" : c.texts.back().second);
	}
	ASSERT_EQ(load(make_png(grey_2x2()), F::alpha8), 1);
	EXPECT_EQ(normal, OGL_normal_alpha_only);
}

size_t s_largest_allocation = 0;
// Notes the largest single request and serves it from malloc, so buffers can still be released
// with free.
void* recording_allocator(size_t n)
{
	if (n > s_largest_allocation)
		s_largest_allocation = n;
	return std::malloc(n);
}

TEST_F(PngRead, BadFilesAreRefused)
{
	png_layout big;
	big.width = 64;
	big.height = 64;
	for (int i = 0; i < 64 * 64 * 3; ++i)
		big.rows.push_back((uint8_t)(i * 13 + i / 7));
	const std::string valid = make_png(big);
	const auto chunks = png_chunks(valid);
	size_t idat = valid.find("IDAT");
	ASSERT_NE(idat, std::string::npos);

	std::string bad_crc = valid;
	// Alters image data but leaves the stored CRC alone, so the checksum no longer matches.
	bad_crc[idat + 10] ^= 0x40;
	std::string bad_zlib = valid;
	bad_zlib[idat + 4] = 0x7F;	// not a deflate stream header
	// With the CRCs recomputed the file passes the checksum test and fails in the decompressor
	// instead.
	fix_png_crcs(bad_zlib);
	std::string huge = valid;
	// Width is at byte 16, after the signature and the IHDR length and type; height follows at 20.
	put32(huge, 16, __builtin_bswap32(9000));
	fix_png_crcs(huge);
	std::string enormous = valid;
	put32(enormous, 16, __builtin_bswap32(0x7FFFFFFF));
	put32(enormous, 20, __builtin_bswap32(0x7FFFFFFF));
	fix_png_crcs(enormous);

	// A null line means that the log is not checked for that case.
	struct
	{
		const char* name;
		std::string file;
		const char* line;
	} cases[] = {
		{"empty", "", nullptr},
		{"7 bytes", valid.substr(0, 7), nullptr},
		{"not a png", "GIF89a" + valid.substr(6), "E/TEX: PNG file error: t.png is not a PNG file"},
		{"signature only", valid.substr(0, 8), "PNG Read Error, overran end of buffer!"},
		{"cut in IHDR", valid.substr(0, 20), "E/TEX: PNG file error: t.png"},
		{"cut in IDAT", valid.substr(0, idat + 40), "E/TEX: PNG error loading t.png:"},
		{"cut before IEND", valid.substr(0, valid.size() - 12), nullptr},
		{"bad CRC", bad_crc, "PNG error loading t.png:"},
		{"bad zlib", bad_zlib, "PNG error loading t.png:"},
		{"above cap", huge, "Too large a texture, Skyvane can't load file t.png"},
		{"enormous", enormous, "PNG error loading t.png:"},
	};
	UTL_reserve_set_allocator(recording_allocator);
	for (const auto& c : cases)
	{
		// The log keeps growing, so only the text added after this point belongs to the current
		// case.
		const std::string before = log();
		const int r = load(c.file, F::rgb8);
		if (std::string(c.name) == "cut before IEND")
			EXPECT_EQ(r, 1) << "the image is complete without its end chunk";
		else
			EXPECT_EQ(r, 0) << c.name;
		// A refused file must leave no buffer behind, and an accepted one must return one.
		EXPECT_EQ(pixels == nullptr, r == 0) << c.name;
		if (c.line)
		{
			EXPECT_NE(log().substr(before.size()).find(c.line), std::string::npos) << c.name << "\n" << log();
		}
	}
	UTL_reserve_set_allocator(nullptr);
	// The 9000 x 64 file would need 1,728,000 bytes as rgb8, above this 1 MiB limit, so the size
	// must be refused before the pixels are allocated. The valid image takes only 12,288.
	EXPECT_LT(s_largest_allocation, size_t(1) << 20);
	EXPECT_EQ(chunks.front().first, "IHDR");

	const std::string before = log();
	EXPECT_EQ(load(valid, F::bgr8), 0);
	EXPECT_NE(log().find("Illegal bits per pixel requested for file t.png", before.size()), std::string::npos);
	// A padded width of 32 cannot hold rows of 64 texels.
	EXPECT_EQ(load(valid, F::rgb8, png_alpha_as_requested, false, 32), 0);
}

// ---- JPEG ------------------------------------------------------------------------------------

std::vector<uint8_t> pattern(int w, int h, int components)
{
	std::vector<uint8_t> p((size_t)w * h * components);
	// Values wrap at 256, so x = 16 starts again at the value of x = 0. Texel (1, 2) has 16 + 10 +
	// 80 = 106 in component 1.
	for (int y = 0; y < h; ++y)
		for (int x = 0; x < w; ++x)
			for (int c = 0; c < components; ++c)
				p[((size_t)y * w + x) * components + c] = (uint8_t)((x * 16 + y * 5 + c * 80) & 0xFF);
	return p;
}

TEST(Jpeg, ShortViewsAreNotDecoded)
{
	const std::string file = make_jpeg(16, 16, 3, pattern(16, 16, 3));
	// Without this the cut to 199 bytes might leave the file whole.
	ASSERT_GE(file.size(), 200u);
	exact_view view(file.substr(0, 199));
	TEX_image_desc image;
	EXPECT_EQ(CreateBitmapFromJPEG(view.get(), 0, image), nullptr);
}

TEST(Jpeg, PixelsEqualAnIndependentDecoderBottomRowFirst)
{
	for (int components : {1, 3})
		for (jpeg_alpha alpha : {0, 1})
		{
			// Neither side is a multiple of 8, so the last column and row of JPEG blocks are only
			// partly used.
			const int w = 21, h = 13;
			const std::string file = make_jpeg(w, h, components, pattern(w, h, components));
			const std::vector<uint8_t> reference = stb_decode(file, 3);
			ASSERT_FALSE(reference.empty());
			exact_view view(file);
			TEX_image_desc image;
			std::unique_ptr<unsigned char[]> pixels(CreateBitmapFromJPEG(view.get(), alpha, image));
			ASSERT_NE(pixels, nullptr);
			const int bpp = alpha == 0 ? 4 : 3;
			EXPECT_EQ(image.format, alpha == 0 ? F::rgba8 : F::rgb8);
			ASSERT_EQ(image.width, w);
			ASSERT_EQ(image.height, h);
			int worst = 0;
			for (int y = 0; y < h; ++y)
				for (int x = 0; x < w; ++x)
				{
					// Our rows run bottom to top and the reference top to bottom: y = 0 is
					// compared with our row 12, which starts at texel 252.
					const unsigned char* ours = pixels.get() + ((size_t)(h - 1 - y) * w + x) * bpp;
					const uint8_t* theirs = reference.data() + ((size_t)y * w + x) * 3;
					for (int c = 0; c < 3; ++c)
						worst = std::max(worst, std::abs((int)ours[c] - (int)theirs[c]));
					if (bpp == 4)
					{
						EXPECT_EQ(ours[3], 255);
					}
					if (components == 1)
					{
						EXPECT_TRUE(ours[0] == ours[1] && ours[1] == ours[2]);
					}
				}
			// Decoders may round the colour conversion and upsampling differently.
			EXPECT_LE(worst, 2) << components << " components";
		}
}

TEST(Jpeg, BadFilesGiveNull)
{
	const std::string valid = make_jpeg(32, 32, 3, pattern(32, 32, 3));
	// Finds the baseline frame header. After the marker come two length bytes and one of
	// precision, so height is at +5 and width at +7, high byte first.
	const size_t sof = valid.find("\xFF\xC0");
	ASSERT_NE(sof, std::string::npos);
	std::string huge = valid;
	// 0x2329 is 9001.
	huge[sof + 5] = (char)0x23;	 // height 9000 and more
	huge[sof + 6] = (char)0x29;
	std::string zero = valid;
	zero[sof + 7] = 0;
	zero[sof + 8] = 0;
	std::string garbage(400, 'z');
	for (const std::string& file : {huge, zero, garbage, valid.substr(0, 250), std::string("\xFF\xD8") + garbage})
	{
		exact_view view(file);
		TEX_image_desc image;
		unsigned char* p = CreateBitmapFromJPEG(view.get(), 1, image);
		EXPECT_EQ(p, nullptr);
		// Does nothing for null; it matters only if the expectation failed and a buffer came back.
		delete[] p;
	}
}

}  // namespace
