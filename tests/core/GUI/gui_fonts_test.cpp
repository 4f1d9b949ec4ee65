/*
 * Tests the GUI fonts, font styles, themes and the glyph coverage of the translated texts. The
 * fixture keeps the pixel multiplier of each test from leaking into the next. The font tests ask
 * for a font by type number and compare pointers, because one type must give one shared object.
 * The style and theme tests check plain table data. The coverage test decodes the translation
 * tables from UTF-8 into one set of characters and looks each up through FreeType, first in the
 * font's own file and then in the CJK one.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "core/GUI/gui_fonts.h"
#include "core/files/UTL_resource.h"
#include "core/ui/wmgr.h"
#include "kit/gui_reset.h"

namespace {

class GuiFonts : public skv_test::gui_test
{
protected:
	void SetUp() override
	{
		gui_test::SetUp();
		// Read after the base setup, so the value kept is the one the test body starts with.
		m_multiplier = MACIBM_get_pixel_multiplier();
	}
	void TearDown() override
	{
		// Put back before the base teardown, undoing the setup in reverse order.
		MACIBM_set_pixel_multiplier(m_multiplier);
		gui_test::TearDown();
	}
	float m_multiplier = 1.0f;
};

}  // namespace

TEST_F(GuiFonts, EachTypeIsMadeOnceWithTheCjkFaceSecond)
{
	OGL_font* f = font_from_enum(2);
	ASSERT_TRUE(f);
	// Taken after the first request: if the second one built the font again, the texture memory or
	// the pointer would differ.
	const int mem = OGL_font::get_tex_mem();
	EXPECT_EQ(font_from_enum(2), f);
	EXPECT_EQ(OGL_font::get_tex_mem(), mem);
	// The 42-point outlined face: two channels, range 1.
	EXPECT_EQ(f->channels(), 2);
	EXPECT_EQ(f->char_range(), 1);
	EXPECT_FLOAT_EQ(f->size(), 42.0f);
	ASSERT_EQ(f->face_count(), 2u);
	EXPECT_STREQ(f->face(1)->family_name, "Noto Sans CJK SC");
	// The CJK character is requested before it is looked up. The face stored with it then shows
	// which file supplied it, and 'R' must still come from the first face.
	f->require_char(U'語');
	ASSERT_TRUE(f->find_char(U'語'));
	EXPECT_EQ(f->find_char(U'語')->face, f->face(1));
	EXPECT_EQ(f->find_char('R')->face, f->face(0));

	EXPECT_EQ(font_from_enum(17), nullptr);
	EXPECT_EQ(font_from_enum(-1), nullptr);
	// Starts all null, so the loop at the end can show that a refused type writes to no slot.
	std::array<OGL_font*, gui_font_count> slots{};
	for (gui_font_type t : {17, -1, 100})
		EXPECT_EQ(font_manager::from_enum<OGL_font>(slots, t, "RESOURCE:Roboto-Regular.ttf", 14, 7, 0, 0, 0, 2),
			nullptr);
	for (OGL_font* s : slots)
		EXPECT_EQ(s, nullptr);
}

TEST_F(GuiFonts, FontsTakeThePixelMultiplierTheyAreMadeAt)
{
	// Set before type 3 is first asked for, since the font takes the multiplier when it is made.
	// It shows in scale(), while size() stays at 12.
	MACIBM_set_pixel_multiplier(2.0f);
	OGL_font* f = font_from_enum(3);
	ASSERT_TRUE(f);
	EXPECT_FLOAT_EQ(f->scale(), 2.0f);
	EXPECT_FLOAT_EQ(f->size(), 12.0f);
	MACIBM_set_pixel_multiplier(1.0f);
	EXPECT_FLOAT_EQ(font_from_enum(3)->scale(), 2.0f);
}

TEST_F(GuiFonts, StylesAndTheFixedScale)
{
	struct row
	{
		gui_font_style style;
		gui_font_type font;
		colr_enum c1, c2;
		float alpha;
		colr_enum u1, u2;
	} rows[] = {
		{38, 5, 51, 22, 1.0f, 75, 75},
		{57, 2, 51, 75, 1.0f, 51, 51},
		{39, 5, 51, 22, 0.3f, 75, 75},
		{18, 16, 51, 22, 1.0f, 51, 51},
		// Outside the table: the empty style.
		{58, -1, 51, 51, 1.0f, 51, 51},
		{-1, -1, 51, 51, 1.0f, 51, 51},
	};
	for (const row& r : rows)
	{
		gui_font_style_info s;
		// The address only stands for a stale non-null cache. It is not a font and must not be
		// used as one.
		s.cached_main_font = reinterpret_cast<OGL_font*>(&s);  // cleared by the conversion
		font_style_from_enum(r.style, &s);
		EXPECT_EQ(s.main_font, r.font) << r.style;
		EXPECT_EQ(s.color1, r.c1) << r.style;
		EXPECT_EQ(s.color2, r.c2) << r.style;
		EXPECT_FLOAT_EQ(s.alpha, r.alpha) << r.style;
		EXPECT_EQ(s.underlay_color1, r.u1) << r.style;
		EXPECT_EQ(s.underlay_color2, r.u2) << r.style;
		EXPECT_EQ(s.underlay_font, -1);
		EXPECT_EQ(s.underlay_alpha, 0.0f);
		EXPECT_EQ(s.cached_main_font, nullptr);
	}

	gui_font_style_info empty;
	EXPECT_EQ(empty.get_main_font(), nullptr);
	EXPECT_EQ(empty.cached_main_font, nullptr);
	EXPECT_EQ(empty.get_underlay_font(), nullptr);

	// Style 57 has main font 2 in the table above, so the getter must return the shared font of
	// that type and remember it.
	gui_font_style_info style57(57);
	OGL_font* f = style57.get_main_font();
	EXPECT_EQ(f, font_from_enum(2));
	EXPECT_EQ(style57.cached_main_font, f);

	// The request for 2 is ignored: both getters still answer 1.
	gui_set_font_scale(2.0f);
	EXPECT_EQ(gui_get_requested_font_scale(), 1.0f);
	EXPECT_EQ(gui_get_font_scale(), 1.0f);
}

TEST(GuiTheme, GlassDiffersOnlyInTheScrollImages)
{
	const gui_theme& a = g_pln_theme;
	const gui_theme& b = g_pln_theme_glass;
	// Walks the image names as an array, which needs eleven const char* members lying side by side
	// from scroll_btn_v on. Moving or inserting a member there changes what is compared.
	const char* const* pa = &a.scroll_btn_v;
	const char* const* pb = &b.scroll_btn_v;
	int differ = 0;
	for (int i = 0; i < 11; ++i)
		if (std::string(pa[i]) != pb[i])
		{
			++differ;
			// Differences may sit only at indices 0 to 6, so the count of 7 below means that all
			// of these differ. The last four characters are cut off, turning x.png into
			// x_glass.png.
			EXPECT_LT(i, 7);
			EXPECT_EQ(std::string(pb[i]), std::string(pa[i]).substr(0, std::string(pa[i]).size() - 4) + "_glass.png");
		}
	EXPECT_EQ(differ, 7);
	EXPECT_EQ(b.get_scrollbar_thumb_h(), "scrollbar_thumb_h_glass.png");
	EXPECT_EQ(a.get_focus_res(), "focus_res_major.png");
	EXPECT_EQ(a.get_scale(), 1.0f);
}

// Every translated string draws in every GUI font: each character comes from the font's own
// file or from the CJK fallback.
TEST(GuiFontCoverage, EveryTableCharacterHasAFace)
{
	// The CJK file stays last: the face loop below runs over the first six and uses it as their
	// fallback.
	const char* files[] = {"DejaVuSans.ttf", "DejaVuSansBold.ttf", "Roboto-Regular.ttf", "Roboto-Light.ttf",
		"Roboto-Bold.ttf", "RobotoCondensed-Regular.ttf", "NotoSansCJK-SC-Regular.otf"};
	for (const char* f : files)
		EXPECT_TRUE(UTL_resource_exists(f)) << f;
	const std::filesystem::path disk =
		std::filesystem::path(SKV_INSTALLER_EXE).parent_path() / "Resources/fonts/Roboto-Bold.ttf";
	EXPECT_TRUE(std::filesystem::exists(disk)) << disk;

	std::set<char32_t> chars;
	for (const char* table : {"Chinese.txt", "French.txt", "German.txt", "Italian.txt", "Japanese.txt", "Korean.txt",
			 "Portuguese.txt", "Russian.txt", "Spanish.txt", "Ukrainian.txt"})
	{
		int n = 0;
		const char* p = UTL_resource_get_memory(table, n);
		ASSERT_TRUE(p) << table;
		const auto* s = reinterpret_cast<const unsigned char*>(p);
		for (int i = 0; i < n;)
		{
			char32_t c = s[i];
			// The lead byte gives the length, and the mask then drops its marker bits. For E8 AA
			// 9E the length is 3 and the mask 0x0F, leaving 8; the two following bytes add six
			// bits each, giving U+8A9E.
			int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
			if (len > 1)
				c &= 0x3F >> (len - 1);
			for (int k = 1; k < len && i + k < n; ++k)
				c = (c << 6) | (s[i + k] & 0x3F);
			i += len;
			// Control characters and the byte order mark need no glyph.
			if (c >= 0x20 && !(c >= 0x7F && c < 0xA0) && c != 0xFEFF)
				chars.insert(c);
		}
	}
	// Without this, tables that decoded to nothing would pass the coverage check.
	ASSERT_GT(chars.size(), 1000u);

	FT_Library lib = nullptr;
	ASSERT_EQ(FT_Init_FreeType(&lib), 0);
	// FreeType reads the face from this memory without copying it, so the resource must stay
	// loaded until FT_Done_Face.
	auto open = [&](const char* name) {
		int n = 0;
		const char* p = UTL_resource_get_memory(name, n);
		FT_Face face = nullptr;
		EXPECT_EQ(FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(p), n, 0, &face), 0) << name;
		return face;
	};
	FT_Face cjk = open("NotoSansCJK-SC-Regular.otf");
	for (int i = 0; i < 6; ++i)
	{
		FT_Face face = open(files[i]);
		// Gathers all the gaps of one font, so a single failure lists them together. Glyph index 0
		// means that the face lacks the character.
		std::string missing;
		for (char32_t c : chars)
			if (!FT_Get_Char_Index(face, c) && !FT_Get_Char_Index(cjk, c))
				missing += " U+" + std::to_string(unsigned(c));
		EXPECT_EQ(missing, "") << files[i];
		FT_Done_Face(face);
	}
	FT_Done_Face(cjk);
	FT_Done_FreeType(lib);
}
