/*
 * Drives the glyph atlas of OGL_font and its glyph effects without a GPU: a test clears a font to
 * a face, effect and size, asks for characters with require_char, then looks at the cells through
 * find_char and at the raw pixels. Where textures matter, a fake device is made current and
 * sync_tex is called, so that uploads can be compared byte for byte with the atlas. The memory
 * total, height cap, reset hook and shader module are static, so the fixture resets them around
 * its tests. The later effect tests skip fonts and feed small hand-made bitmaps straight to
 * configure, compute_bounds and composite.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_offscreen.h"
#include "core/files/UTL_resource.h"
#include "core/gfx/gfx_texture.h"
#include "core/types/reserve.h"
#include "kit/death.h"
#include "kit/gfx_fake.h"
#include "kit/temp_dir.h"

namespace {

constexpr const char* k_roboto = "RESOURCE:Roboto-Regular.ttf";
constexpr const char* k_cjk = "RESOURCE:NotoSansCJK-SC-Regular.otf";
// A range that preloads nothing, so the first glyph a test asks for is the atlas's first.
constexpr OGL_font::char_range_t k_no_preload = 3;

// Puts back the process-wide state these tests change. The fake devices are locals of the test
// bodies and are gone by TearDown, so the thread's device pointer has to be dropped here before
// another test can use it. The allocator override is cleared here too, because a failed ASSERT
// leaves a test before its own restore line.
class OGLFont : public ::testing::Test
{
protected:
	void SetUp() override { OGL_font::reset_statics_for_tests(); }
	void TearDown() override
	{
		OGL_font::reset_statics_for_tests();
		UTL_reserve_set_allocator(nullptr);
		UTL_reserve_reset();
		gfx_logical_device::set_tls_device(nullptr);
	}
};

}  // namespace

TEST_F(OGLFont, AtlasWidthFollowsSizeAndRange)
{
	struct row
	{
		float size;
		OGL_font::char_range_t range;
		// The widths are powers of two that grow with size and range. At size 1, going from range
		// 0 to range 2 takes 64 to 256; at range 0, going from size 1 to 10.5 takes 64 to 128.
		int width;
	} rows[] = {{14, 2, 1024}, {14, 1, 1024}, {10.5f, 0, 128}, {1, 0, 64}, {1, 2, 256}};
	for (const row& r : rows)
	{
		OGL_font f(r.range);
		f.clear(k_roboto, r.size, 1.0f);
		EXPECT_EQ(f.atlas_width(), r.width) << r.size << " range " << r.range;
	}
}

TEST_F(OGLFont, ShelvesFillBottomUpWithOnePixelGaps)
{
	// The total is shared by the fonts of the process, so the test works with the difference from
	// this starting value.
	const int mem_before = OGL_font::get_tex_mem();
	OGL_font f(k_no_preload);
	f.clear(k_roboto, 24, 1.0f);
	EXPECT_EQ(f.atlas_height(), 0);
	// An "H" is about two thirds of an em wide.
	const float advance = f.require_char('H');
	EXPECT_GT(advance, 24 * 0.5f);
	EXPECT_LT(advance, 24 * 0.9f);
	const OGL_char_info* h = f.find_char('H');
	ASSERT_TRUE(h);
	EXPECT_EQ(h->x0, 1);
	EXPECT_EQ(h->y0, 1);
	// The height has the one empty row at the bottom and the glyph's own rows, with no empty row
	// on top: an H of 17 rows gives 18.
	EXPECT_EQ(f.atlas_height(), 1 + (h->y1 - h->y0));
	// The atlas is 1024 pixels wide with one byte a pixel, so a row is 1024 bytes and the total
	// rises by exactly one for each row.
	EXPECT_EQ(OGL_font::get_tex_mem() - mem_before, f.atlas_height());

	// Enough glyphs to overflow the first shelf of a 1024-pixel atlas.
	int tallest_first = 0;
	const OGL_char_info* first_of_second = nullptr;
	for (char32_t c = 0x41; c < 0x250 && !first_of_second; ++c)
	{
		if (c >= 0x7F && c < 0xA0)
			continue;  // controls would stand in U+FFFD
		f.require_char(c);
		const OGL_char_info* e = f.find_char(c);
		// A character without its own entry, such as one that fell back to U+FFFD, says nothing
		// about shelves and is passed over.
		if (!e)
			continue;
		// Cells of the first shelf start at row 1, so another y0 means that a new shelf was
		// opened. The tallest cell seen so far then fixes where that shelf must start.
		if (e->y0 == 1)
			tallest_first = std::max(tallest_first, e->y1 - e->y0);
		else
			first_of_second = e;
	}
	ASSERT_TRUE(first_of_second);
	EXPECT_EQ(first_of_second->x0, 1);
	// One row of gap at the bottom, the tallest cell of the first shelf, one more row of gap. With
	// a tallest cell of 24 rows the second shelf starts at row 26.
	EXPECT_EQ(first_of_second->y0, 1 + tallest_first + 1);
	EXPECT_EQ(f.atlas_height(), first_of_second->y1);
}

TEST_F(OGLFont, TabsFallbacksAndMissingCharacters)
{
	OGL_font f(2);
	f.clear(k_roboto, 14, 1.0f);
	f.add_face(k_cjk, 14);
	ASSERT_EQ(f.face_count(), 2u);

	// A tab is measured as four spaces and gets no cell of its own, which is why the lookup after
	// it finds nothing.
	EXPECT_FLOAT_EQ(f.require_char(9), 4.0f * f.require_char(32));
	EXPECT_FALSE(f.find_char(9));

	EXPECT_GT(f.require_char(U'中'), 0.0f);
	ASSERT_TRUE(f.find_char(U'中'));
	// Faces are tried in the order they were added: the ideograph comes from the second face,
	// while 'A' stays with the first.
	EXPECT_EQ(f.find_char(U'中')->face, f.face(1));
	EXPECT_EQ(f.find_char('A')->face, f.face(0));

	// A private-use character no face has: U+FFFD's advance, cached under U+FFFD only.
	const float replacement = f.require_char(0xFFFD);
	ASSERT_GT(replacement, 0.0f);
	EXPECT_FLOAT_EQ(f.require_char(0x10FFFD), replacement);
	EXPECT_FALSE(f.find_char(0x10FFFD));
}

TEST_F(OGLFont, WithoutAReplacementGlyphMissingCharactersHaveNoWidth)
{
	OGL_font f(k_no_preload);
	f.clear(k_cjk, 14, 1.0f);
	// FreeType returns glyph index 0 for a character a face does not map. The rest of the test
	// depends on this face having no U+FFFD, so it stops here if the font file ever gains one.
	ASSERT_EQ(FT_Get_Char_Index(f.face(0), 0xFFFD), 0u);
	EXPECT_EQ(f.require_char(0x10FFFD), 0.0f);
	ASSERT_TRUE(f.find_char(0xFFFD));
	EXPECT_EQ(f.find_char(0xFFFD)->error, 17);
	EXPECT_EQ(f.require_char(0x10FFFC), 0.0f);
	// The failed lookup of U+FFFD is itself cached with its error, and both missing characters
	// share that one entry. The second request therefore adds nothing.
	EXPECT_EQ(f.glyph_count(), 1u);
}

TEST_F(OGLFont, UploadsOnlyWhatChangedAsOneNewTexture)
{
	skv_test::fake_device device;
	gfx_logical_device::set_tls_device(&device);
	// Solid uses one channel and outline two, so the same steps check both the r8 and the rg8
	// layout and their byte counts.
	for (font_fx_type fx : {font_fx_solid, font_fx_outline})
	{
		OGL_font f(2);
		f.clear(k_roboto, fx, 0.05f, 0.0f, 14, 1.0f);
		ASSERT_TRUE(f.is_dirty());
		f.sync_tex();
		auto* tex = dynamic_cast<skv_test::fake_texture*>(f.texture());
		ASSERT_TRUE(tex);
		EXPECT_EQ(tex->get_name(), "Font atlas");
		EXPECT_EQ(tex->get_desc().format,
			fx == font_fx_outline ? gfx_render_surface_format::rg8 : gfx_render_surface_format::r8);
		EXPECT_EQ(tex->get_desc().width, f.atlas_width());
		EXPECT_EQ(tex->get_desc().height, f.atlas_height());
		ASSERT_EQ(tex->staging.size(), size_t(f.atlas_width()) * f.atlas_height() * f.channels());
		EXPECT_EQ(0, std::memcmp(tex->staging.data(), f.pixels(), tex->staging.size()));

		// Clean: nothing. Cached characters change nothing either.
		const int mem = OGL_font::get_tex_mem();
		for (char c : std::string("Hello, world"))
			f.require_char(char32_t(c));
		EXPECT_FALSE(f.is_dirty());
		EXPECT_EQ(OGL_font::get_tex_mem(), mem);
		f.sync_tex();
		EXPECT_EQ(f.texture(), tex);
		// Still the single upload of the first sync_tex: a sync with a clean atlas must not touch
		// the texture.
		EXPECT_EQ(tex->uploads.size(), 1u);

		// Growth: a new texture of the new height with the whole atlas.
		gfx_object_handle<gfx_texture> old(tex);
		// The whole run of characters is requested before one sync, so whatever the atlas gained
		// has to arrive in a single new texture. Characters that Roboto lacks share one U+FFFD
		// cell, as no second face is loaded.
		for (char32_t c = 0x4E00; c < 0x4E40; ++c)
			f.require_char(c);
		f.sync_tex();
		auto* grown = dynamic_cast<skv_test::fake_texture*>(f.texture());
		ASSERT_TRUE(grown);
		EXPECT_NE(grown, tex);
		EXPECT_EQ(grown->get_desc().height, f.atlas_height());
		ASSERT_EQ(grown->staging.size(), size_t(f.atlas_width()) * f.atlas_height() * f.channels());
		EXPECT_EQ(0, std::memcmp(grown->staging.data(), f.pixels(), grown->staging.size()));
	}
}

TEST_F(OGLFont, ASecondClearWithAnotherChannelCountGetsANewTexture)
{
	skv_test::fake_device device;
	gfx_logical_device::set_tls_device(&device);
	// Shiny cells are the solid ones: same atlas size, two channels instead of one.
	OGL_font f(2);
	f.clear(k_roboto, 14, 1.0f);
	f.sync_tex();
	gfx_object_handle<gfx_texture> solid(f.texture());
	const int height = f.atlas_height();
	f.clear(k_roboto, font_fx_shiny, 0.1f, 0.0f, 14, 1.0f);
	// Equal heights are what gives this test its meaning: with the size unchanged, the channel
	// count is the one thing left that can force a new texture.
	ASSERT_EQ(f.atlas_height(), height);
	f.sync_tex();
	auto* shiny = dynamic_cast<skv_test::fake_texture*>(f.texture());
	ASSERT_TRUE(shiny);
	EXPECT_NE(shiny, solid.get());
	EXPECT_EQ(shiny->get_desc().format, gfx_render_surface_format::rg8);
	EXPECT_EQ(shiny->staging.size(), size_t(f.atlas_width()) * height * 2);
}

TEST_F(OGLFont, AFailedAtlasAllocationLeavesTheAtlasAsItWas)
{
	OGL_font f(k_no_preload);
	f.clear(k_roboto, 24, 1.0f);
	f.require_char('H');
	// A copy and not a pointer, because growing the atlas may move its pixels.
	const std::vector<unsigned char> before(f.pixels(), f.pixels() + size_t(f.atlas_width()) * f.atlas_height());
	const int height = f.atlas_height();
	const int mem = OGL_font::get_tex_mem();

	UTL_reserve_set_allocator([](size_t) -> void* { return nullptr; });
	// 'g' needs rows below the baseline: the atlas must grow.
	EXPECT_EQ(f.require_char('g'), 0.0f);
	// Unlike a glyph the font cannot supply, a glyph that found no memory leaves no entry behind,
	// so a later request tries again.
	EXPECT_FALSE(f.find_char('g'));
	EXPECT_EQ(f.atlas_height(), height);
	EXPECT_EQ(OGL_font::get_tex_mem(), mem);
	EXPECT_EQ(0, std::memcmp(before.data(), f.pixels(), before.size()));

	// Once memory is back the glyph lands where it would have.
	UTL_reserve_set_allocator(nullptr);
	EXPECT_GT(f.require_char('g'), 0.0f);
	const OGL_char_info* g = f.find_char('g');
	ASSERT_TRUE(g);
	// The failed attempt must not have moved the shelf position. If H ends at column 18, g starts
	// at 19, with the usual gap and no hole between them.
	EXPECT_EQ(g->x0, f.find_char('H')->x1 + 1);
	EXPECT_EQ(g->y0, 1);

	// An outlined glyph that finds no room lets its stroke go too (the leak checker watches).
	OGL_font outlined(k_no_preload);
	// Nothing is preloaded, so this atlas has no rows yet and the first glyph already needs the
	// allocation that is about to fail.
	outlined.clear(k_roboto, font_fx_outline, 0.05f, 0.0f, 24, 1.0f);
	UTL_reserve_set_allocator([](size_t) -> void* { return nullptr; });
	EXPECT_EQ(outlined.require_char('H'), 0.0f);
	EXPECT_FALSE(outlined.find_char('H'));
	UTL_reserve_set_allocator(nullptr);
}

TEST_F(OGLFont, ACellWiderThanTheAtlasIsClipped)
{
	// A blur of 5 times the pixel size grows every cell far past a 64-pixel atlas.
	OGL_font f(0);
	f.clear(k_roboto, font_fx_blur, 5.0f, 0.0f, 6, 1.0f);
	ASSERT_EQ(f.atlas_width(), 64);
	EXPECT_GT(f.require_char('W'), 0.0f);
	// '1' and '%' are looked up without being requested, so they must come from the preload of
	// range 0. All three cells start after the one-pixel gap and stop at the atlas edge, which
	// leaves them 63 columns.
	for (char32_t c : {U'W', U'1', U'%'})
	{
		const OGL_char_info* e = f.find_char(c);
		ASSERT_TRUE(e);
		EXPECT_EQ(e->x0, 1);
		EXPECT_EQ(e->x1, 64);
	}
}

TEST_F(OGLFont, ReachingTheHeightCapStartsTheAtlasOver)
{
	// The device's largest image, or the setting, which wins.
	for (int setting : {0, 120})
	{
		skv_test::fake_device device;
		// Both rounds end up with a cap of 120. With setting 0 it comes from the device; with
		// setting 120 the device would allow 4096 and the smaller setting decides.
		device.m_max_texture_size = setting ? 4096 : 120;
		gfx_logical_device::set_tls_device(&device);
		std::vector<OGL_font*> hook_calls;
		OGL_font::set_before_atlas_reset([&](OGL_font* f) { hook_calls.push_back(f); });
		OGL_font::set_max_atlas_height(setting);

		OGL_font f(2);
		f.clear(k_roboto, 14, 1.0f);
		f.add_face(k_cjk, 14);
		const size_t preloaded = f.glyph_count();
		f.sync_tex();
		ASSERT_NE(f.texture(), nullptr);
		// The serial is kept instead of the pointer, since the font may free this texture and a
		// later one could take over its address.
		const uint64_t first_texture = static_cast<skv_test::fake_texture*>(f.texture())->serial;
		// Takes this font's own rows out of the total, so that the check after the reset shows
		// whether the old atlas was given back and just the new one counted.
		const int mem_before = OGL_font::get_tex_mem() - f.atlas_height();

		char32_t c = 0x4E00;
		for (; c < 0x5000 && hook_calls.empty(); ++c)
		{
			EXPECT_GT(f.require_char(c), 0.0f);
			EXPECT_LE(f.atlas_height(), 120);
		}
		ASSERT_EQ(hook_calls.size(), 1u);
		EXPECT_EQ(hook_calls[0], &f);
		EXPECT_EQ(f.atlas_resets(), 1);
		// Faces kept, preload rerun, then the glyph that did not fit.
		EXPECT_EQ(f.face_count(), 2u);
		EXPECT_EQ(f.glyph_count(), preloaded + 1);
		EXPECT_TRUE(f.find_char('A'));
		// The loop steps c once more before it sees that the hook has run, so the character that
		// caused the reset is c - 1.
		EXPECT_TRUE(f.find_char(c - 1));
		EXPECT_FALSE(f.find_char(0x4E00));
		EXPECT_EQ(OGL_font::get_tex_mem() - mem_before, f.atlas_height());
		f.sync_tex();
		ASSERT_NE(f.texture(), nullptr);
		EXPECT_NE(static_cast<skv_test::fake_texture*>(f.texture())->serial, first_texture);
		// The device dies at the end of this round, so the thread must let go of it first.
		gfx_logical_device::set_tls_device(nullptr);
	}
}

TEST_F(OGLFont, MetricsKerningAndTheDiskFace)
{
	skv_test::temp_dir dir;
	int length = 0;
	const char* bytes = UTL_resource_get_memory("DejaVuSans.ttf", length);
	ASSERT_TRUE(bytes);
	// The length is passed because font data holds zero bytes, at which a plain C string would
	// end.
	dir.write("copy.ttf", std::string(bytes, size_t(length)));

	for (float scale : {1.0f, 2.0f})
	{
		OGL_font f(2);
		f.clear(dir / "copy.ttf", 14, scale);
		f.add_face(k_cjk, 14);
		ASSERT_EQ(f.face_count(), 2u);
		EXPECT_GT(f.get_line_ascent(), 0.0f);
		const float y = f.aligned_y_for_box(10, 31);
		// The middle of the box, 20.5, less half the ascent, is rounded up in device pixels and
		// scaled back. With an ascent of 12.5 that is 14.25, which gives 15 at scale 1 and 14.5 at
		// scale 2 (28.5 becomes 29, then is halved).
		EXPECT_FLOAT_EQ(y, std::ceil((20.5f - 0.5f * f.get_line_ascent()) * scale) / scale);
		EXPECT_FLOAT_EQ(y * scale, std::round(y * scale));

		float k = 0.5f;
		EXPECT_TRUE(f.get_kerning_pair('T', 'o', &k));
		EXPECT_LT(k, 0.0f);
		// Caches the ideograph first, so the next check fails because the two glyphs belong to
		// different faces and not because one is absent. On failure the caller's value must stay
		// as it was.
		f.require_char(U'中');
		float untouched = 1.5f;
		EXPECT_FALSE(f.get_kerning_pair('A', U'中', &untouched));
		EXPECT_FALSE(f.get_kerning_pair('T', U'¤', &untouched));  // not cached (range 2 stops at '~')
		EXPECT_EQ(untouched, 1.5f);
	}
	OGL_font empty(2);
	EXPECT_EQ(empty.get_line_height(), -1.0f);
	// Without a face the ascent counts as 0 and the scale as 1, so 20.5 is simply rounded up to
	// 21.
	EXPECT_EQ(empty.aligned_y_for_box(10, 31), 21.0f);
	EXPECT_EQ(empty.get_minimum_height_for_aligned_text(), 0.0f);
}

TEST(OGLFontDeathTest, FacesThatCannotLoadEndTheProgram)
{
	skv_test::temp_dir dir;
	dir.write("bad.ttf", "not a font at all");
	struct row
	{
		std::string path, text;
	} rows[] = {
		{dir / "missing.ttf", "We could not open the file and read its contents"},
		{dir / "bad.ttf", "Free-type could not process the .ttf file"},
		{"RESOURCE:NoSuchFont.ttf", "Free-type could not process the .ttf file"},
	};
	// EXPECT_EXIT runs the block in a child process, which is why alerts are sent to stderr inside
	// it. The pattern allows line breaks between the heading and the reason.
	for (const row& r : rows)
		EXPECT_EXIT(
			{
				skv_test::show_alerts_on_stderr();
				OGL_font f(2);
				f.clear(r.path, 14, 1.0f);
			},
			::testing::ExitedWithCode(1), "unable to make font from file(.|\n)*" + r.text)
			<< r.path;
}

// Glyph effects on hand-made bitmaps.
namespace {

// Wraps the bytes without copying them, so the vector must outlive the bitmap and must not be
// resized meanwhile. The pitch equals the width, meaning rows without padding; a test that wants
// padding changes it afterwards.
FT_Bitmap fx_bitmap(std::vector<unsigned char>& bytes, int width, int rows)
{
	FT_Bitmap b{};
	b.width = unsigned(width);
	b.rows = unsigned(rows);
	b.pitch = width;
	b.buffer = bytes.data();
	b.pixel_mode = FT_PIXEL_MODE_GRAY;
	return b;
}

}  // namespace

TEST(OGLFontFx, OutlineCutsTheFillOutUnderTheStroke)
{
	OGL_font_fx fx = g_font_fx[font_fx_outline];
	fx.configure(&fx, 0.01f, 42);
	EXPECT_EQ(fx.padding_h, 1);
	EXPECT_EQ(fx.padding_v, 1);
	EXPECT_GT(fx.stroke_ratio, 0.0f);
	// Boxes are left, bottom, right, top, then width and height: the glyph is 3 by 1 and the
	// stroke 5 by 3, one pixel larger on each side. The cell must therefore be the stroke's box.
	const int glyph[6] = {0, 0, 3, 1, 3, 1}, stroke[6] = {-1, -1, 4, 2, 5, 3};
	int cell[4];
	fx.compute_bounds(&fx, glyph, stroke, cell);
	EXPECT_EQ(std::vector<int>(cell, cell + 4), (std::vector<int>{-1, -1, 4, 2}));

	std::vector<unsigned char> g = {200, 200, 200}, s(15, 0);
	s[5 + 1] = 255;	 // over the first fill pixel
	s[5 + 2] = 128;
	FT_Bitmap gb = fx_bitmap(g, 3, 1), sb = fx_bitmap(s, 5, 3);
	std::vector<unsigned char> cellbuf(5 * 3 * 2, 0);
	fx.composite(&fx, &gb, 1, 1, &sb, 0, 0, cellbuf.data(), 2, 10, 5, 3);
	// Row 1, columns 1 to 3, two bytes a pixel.
	EXPECT_EQ(cellbuf[12], 0);	// o = 255
	EXPECT_EQ(cellbuf[13], 255);
	// The fill is scaled by what the stroke leaves uncovered: 127 * 200 / 255 is 99 in whole
	// numbers. The stroke's own coverage goes unchanged into the second byte.
	EXPECT_EQ(cellbuf[14], (255 - 128) * 200 / 255);
	EXPECT_EQ(cellbuf[15], 128);
	EXPECT_EQ(cellbuf[16], 200);  // o = 0: unchanged

	// FreeType may pad rows: only width bytes of each pitch are coverage.
	std::vector<unsigned char> padded = {10, 20, 99, 99, 30, 40, 99, 99};
	FT_Bitmap pb = fx_bitmap(padded, 2, 2);
	pb.pitch = 4;
	std::vector<unsigned char> solid(3 * 2, 0);
	fx_solid_composite_bitmap(nullptr, &pb, 0, 0, nullptr, 0, 0, solid.data(), 1, 3, 3, 2);
	EXPECT_EQ(solid, (std::vector<unsigned char>{10, 20, 0, 30, 40, 0}));
}

TEST(OGLFontFx, BlurKernelAndItsEdges)
{
	OGL_font_fx fx = g_font_fx[font_fx_blur];
	// The strength is the amount times the pixel size, 0.05 * 20 = 1, and the padding of 2 makes
	// room for two taps on either side of the centre.
	fx.configure(&fx, 0.05f, 20);
	EXPECT_FLOAT_EQ(fx.strength, 1.0f);
	EXPECT_EQ(fx.padding_h, 2);
	const int glyph[6] = {0, 0, 1, 1, 1, 1}, none[6] = {};
	int cell[4];
	fx.compute_bounds(&fx, glyph, none, cell);
	EXPECT_EQ(std::vector<int>(cell, cell + 4), (std::vector<int>{-2, -2, 3, 3}));

	// Five taps of sigma 1 in 1/256: 13 62 103 62 13. A lone pixel in the middle of a 5 x 5
	// cell and one in its corner keep the same centre value: edge taps are dropped, not
	// made up for.
	std::vector<unsigned char> one = {255};
	FT_Bitmap b = fx_bitmap(one, 1, 1);
	std::vector<unsigned char> mid(25, 0), corner(25, 0);
	fx.composite(&fx, &b, 2, 2, nullptr, 0, 0, mid.data(), 1, 5, 5, 5);
	fx.composite(&fx, &b, 0, 0, nullptr, 0, 0, corner.data(), 1, 5, 5, 5);
	// Each pass shifts right by 8 and drops the fraction: 103 * 255 gives 102 after the first, and
	// 103 * 102 gives 41 after the second.
	const int row0 = 103 * 255 >> 8;
	EXPECT_EQ(mid[2 * 5 + 2], 103 * row0 >> 8);
	EXPECT_EQ(corner[0], 103 * row0 >> 8);
	// Fixes the order of the passes, across first and then up and down. 13 * 255 gives 12 and then
	// 4; the other way round would give 102 and then 5.
	EXPECT_EQ(mid[2 * 5 + 0], 103 * (13 * 255 >> 8) >> 8);
	EXPECT_EQ(corner[1], 103 * (62 * 255 >> 8) >> 8);
	int mid_sum = 0, corner_sum = 0;
	for (int i = 0; i < 25; ++i)
		mid_sum += mid[i], corner_sum += corner[i];
	EXPECT_LT(corner_sum, mid_sum);

	// No radius: the plain copy.
	OGL_font_fx flat = g_font_fx[font_fx_blur];
	flat.configure(&flat, 0.0f, 20);
	std::vector<unsigned char> copy(25, 0);
	// Both structs are copies of one table entry, so the function is the same one; the settings it
	// reads come from flat.
	fx.compute_bounds(&flat, glyph, none, cell);
	EXPECT_EQ(cell[0], 0);
	flat.composite(&flat, &b, 2, 2, nullptr, 0, 0, copy.data(), 1, 5, 5, 5);
	EXPECT_EQ(copy[12], 255);
	EXPECT_EQ(std::count(copy.begin(), copy.end(), 0), 24);
}

TEST(OGLFontFx, ShinySplitsAlongTheHeight)
{
	OGL_font_fx fx = g_font_fx[font_fx_shiny];
	fx.configure(&fx, 0.1f, 9);
	EXPECT_FLOAT_EQ(fx.strength, 0.1f * 255 * 2 / 9);
	std::vector<unsigned char> g(9, 200);
	FT_Bitmap b = fx_bitmap(g, 1, 9);
	std::vector<unsigned char> cellbuf(9 * 2, 0);
	fx.composite(&fx, &b, 0, 0, nullptr, 0, 0, cellbuf.data(), 2, 2, 1, 9);
	EXPECT_EQ(cellbuf[4 * 2], 200);
	EXPECT_EQ(cellbuf[4 * 2 + 1], 0);
	// Row 4 is the middle of nine and keeps its full 200. Row 0 is four rows away: the strength of
	// about 5.67 times 4 gives 22, which moves from the first byte to the second and leaves 178.
	const int s = int(fx.strength * 4);
	EXPECT_EQ(cellbuf[0], 200 - s);
	EXPECT_EQ(cellbuf[1], s);
	EXPECT_EQ(cellbuf[0] + cellbuf[1], 200);
}

namespace {

OGL_offscreen_watcher s_font_watcher;
OGL_offscreen_category s_font_mask = 0;
// Takes the place of the real subscriber and keeps the mask and the watcher, so the test can play
// the part of the offscreen code. A plain function pointer cannot capture, hence the two
// file-level variables.
void font_test_subscriber(OGL_offscreen_category mask, OGL_offscreen_watcher watcher, const char*,
	UTL_continuation_group*)
{
	s_font_mask = mask;
	s_font_watcher = std::move(watcher);
}

}  // namespace

TEST_F(OGLFont, InitOnceBuildsFourSpecialisationsPerOfferedPass)
{
	skv_test::fake_device device;
	gfx_logical_device::set_tls_device(&device);
	// Has to be installed before init_once, which subscribes through it. The previous one is kept
	// and put back at the end.
	OGL_offscreen_subscribe_fn old = OGL_set_offscreen_subscriber(&font_test_subscriber);
	UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
	OGL_font::init_once(group.get());
	ASSERT_EQ(device.modules_made.size(), 1u);
	skv_test::fake_shader_module* module = device.modules_made[0];
	EXPECT_EQ(OGL_font::get_shader_module(), module);
	EXPECT_EQ(module->get_module_name(), "font");
	EXPECT_EQ(s_font_mask, 0x1u | 0x2 | 0x10 | 0x100 | 0x200);
	ASSERT_TRUE(s_font_watcher);

	gfx_object_handle<gfx_render_pass> a = device.create_render_pass(gfx_render_pass_desc{}, "a");
	gfx_object_handle<gfx_render_pass> b = device.create_render_pass(gfx_render_pass_desc{}, "b");
	s_font_watcher(1, {a.get(), b.get()}, group.get());
	// (BORDER, PHOTOMETRIC_AWARE) in order, each for both passes over the same twelve states: two blend
	// modes, two depth modes, three stencil operations.
	ASSERT_EQ(module->requests.size(), 8u);
	const std::vector<std::vector<int32_t>> order = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
	for (size_t i = 0; i < module->requests.size(); ++i)
	{
		// Requests come in pairs, one for each pass, so i / 2 picks the constants: requests 2 and
		// 3 both carry {0, 1}.
		EXPECT_EQ(module->requests[i].specialization.spec_constants, order[i / 2]) << i;
		EXPECT_EQ(module->requests[i].pipelines.size(), 12u);
		EXPECT_EQ(module->requests[i].rendering_infos.size(), 1u);
	}
	module->finish_builds();
	OGL_set_offscreen_subscriber(old);
	s_font_watcher = nullptr;
	// TearDown would also reset the statics, but by then the local device is gone, and the shader
	// module kept in them was made by that device.
	OGL_font::reset_statics_for_tests();
}
