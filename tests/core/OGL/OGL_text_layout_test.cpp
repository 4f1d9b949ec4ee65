#include <gtest/gtest.h>

#include <string>

#include "core/OGL/OGL_text_layout.h"

namespace {

// Advances in pixels: 'W' is 50 wide, 'i' 4, every other character 10.
float layout_advance(char32_t c)
{
	if (c == U'W')
		return 50.0f;
	if (c == U'i')
		return 4.0f;
	return 10.0f;
}

const char8_t* u8p(const std::u8string& s) { return s.data(); }
const char8_t* u8e(const std::u8string& s) { return s.data() + s.size(); }

std::u32string decode_all(const std::u8string& s)
{
	std::u32string out;
	for (const char8_t* p = u8p(s); p < u8e(s);)
		out += OGL_utf8_decode(p, u8e(s));
	return out;
}

TEST(OGLTextLayout, Utf8DecodingTakesFollowingBytesAsTheyAreAndStopsAtEnd)
{
	struct
	{
		std::u8string bytes;
		std::u32string chars;
	} cases[] = {
		{u8"a\u00e9\u4e2d\U0001F600", U"a\u00e9\u4e2d\U0001F600"},
		{std::u8string{char8_t(0xE4), u8'a', u8'b'}, U"\u4862ab"},  // the low six bits of 'a' and 'b'
		{std::u8string{char8_t(0x80), char8_t(0xBF), u8'x'}, std::u32string(1, 0) + U"x"},  // stray continuation
		{std::u8string{char8_t(0xF8), char8_t(0x88), u8'x'}, std::u32string(1, 0) + U"x"},  // no such lead byte
		{std::u8string{char8_t(0xC1), char8_t(0x81)}, U"A"},  // overlong forms decode too
		{std::u8string{char8_t(0xED), char8_t(0xA0), char8_t(0x80)}, U"\xD800"},  // and surrogates
		{std::u8string{char8_t(0xE4), char8_t(0xB8)}, std::u32string(1, 0)},  // cut by end
	};
	for (const auto& c : cases)
		EXPECT_EQ(decode_all(c.bytes), c.chars) << (const char*)c.bytes.c_str();

	// Decoding a range that ends inside a sequence never reads the bytes past it.
	const std::u8string cjk = u8"\u4e2d\u6587";
	const char8_t* p = cjk.data();
	EXPECT_EQ(OGL_utf8_decode(p, cjk.data() + 2), U'\0');
	EXPECT_EQ(p, cjk.data() + 2);
	EXPECT_EQ(OGL_utf8_prev(cjk.data() + 1, cjk.data() + 1), cjk.data() + 1);
	EXPECT_EQ(OGL_utf8_prev(cjk.data() + 4, cjk.data()), cjk.data() + 3);
}

TEST(OGLTextLayout, MeasureTakesTheWidestLine)
{
	const std::u8string two = u8"ab\ncde", one = u8"cde";
	EXPECT_EQ(OGL_text_measure(u8p(two), u8e(two), 1.0f, layout_advance),
		OGL_text_measure(u8p(one), u8e(one), 1.0f, layout_advance));
	EXPECT_FLOAT_EQ(OGL_text_measure(u8p(one), u8e(one), 2.0f, layout_advance), 15.0f);
	EXPECT_EQ(OGL_text_measure(u8p(one), u8p(one), 1.0f, layout_advance), 0.0f);
	EXPECT_EQ(OGL_text_measure(u8e(one), u8p(one), 1.0f, layout_advance), 0.0f);
}

TEST(OGLTextLayout, FitForwardAndReverse)
{
	const std::u8string words = u8"ab cde";
	// 45 pixels end inside "cde": at the space, or at the character that overflows ('d').
	EXPECT_EQ(OGL_text_fit_forward(u8p(words), u8e(words), 45.0f, true, 1.0f, layout_advance), u8p(words) + 3);
	EXPECT_EQ(OGL_text_fit_forward(u8p(words), u8e(words), 45.0f, false, 1.0f, layout_advance), u8p(words) + 4);
	EXPECT_EQ(OGL_text_fit_forward(u8p(words), u8e(words), 60.0f, true, 1.0f, layout_advance), u8e(words));
	EXPECT_EQ(OGL_text_fit_forward(u8p(words), u8p(words), 1.0f, true, 1.0f, layout_advance), u8p(words));

	const std::u8string abc = u8"abc";
	EXPECT_EQ(OGL_text_fit_reverse(u8p(abc), u8e(abc), 20.0f, 1.0f, layout_advance), u8p(abc) + 1);
	EXPECT_EQ(OGL_text_fit_reverse(u8p(abc), u8e(abc), 5.0f, 1.0f, layout_advance), u8e(abc));
	EXPECT_EQ(OGL_text_fit_reverse(u8p(abc), u8e(abc), 500.0f, 1.0f, layout_advance), u8p(abc));
	// A range starting with continuation bytes: the walk back stops at begin.
	const std::u8string cut = u8"\u4e2d";
	EXPECT_EQ(OGL_text_fit_reverse(u8p(cut) + 1, u8e(cut), 500.0f, 1.0f, layout_advance), u8p(cut) + 1);
}

TEST(OGLTextLayout, LineCounts)
{
	struct
	{
		std::u8string text;
		float width;
		int lines;
	} cases[] = {
		{u8"", 100.0f, 1},
		{u8"a\n", 100.0f, 1},
		{u8"a\n\nb", 100.0f, 3},
		{u8"a\r\nb", 100.0f, 3},
		{u8"aa aa aa", 25.0f, 3},
		{u8"aWa", 30.0f, 3},		// the overwide 'W' stands alone
		{u8"W", 30.0f, 1},
		{u8"\u4e2dW\u4e2d", 15.0f, 3},	// steps a character at a time through multi-byte text
		// Only spaces break: the kana run after the space moves down whole, then is cut where it
		// overflows.
		{u8"a \u3067\u3059\u3059\u3059", 35.0f, 3},
	};
	for (const auto& c : cases)
		EXPECT_EQ(OGL_text_line_count(u8p(c.text), u8e(c.text), c.width, 1.0f, layout_advance), c.lines)
			<< (const char*)c.text.c_str();
	EXPECT_EQ(OGL_text_line_count(nullptr, nullptr, 10.0f, 1.0f, layout_advance), 0);
	const std::u8string one = u8"a";
	EXPECT_EQ(OGL_text_count_wrapped_lines(nullptr, u8e(one), 10.0f, 1.0f, layout_advance), 0);
	EXPECT_EQ(OGL_text_count_wrapped_lines(u8p(one), nullptr, 10.0f, 1.0f, layout_advance), 0);
}

// The drawn lines of a text as "[text]" pieces.
std::string layout_lines(const std::u8string& s, float limit, float fixed = 0.0f)
{
	std::string out;
	for (const char8_t* start = u8p(s); start < u8e(s);)
	{
		const OGL_text_line line = OGL_text_next_line(start, u8e(s), limit, fixed, layout_advance);
		out += "[" + std::string(line.begin, line.end) + "]" + std::to_string((int)line.width);
		start = line.next;
	}
	return out;
}

TEST(OGLTextLayout, DrawnLinesBreakAtSpacesSlashesAndLineEnds)
{
	EXPECT_EQ(layout_lines(u8"A\n\nB", 500.0f), "[A]10[]0[B]10");
	EXPECT_EQ(layout_lines(u8"A\r\nB", 500.0f), "[A]10[]0[B]10");
	EXPECT_EQ(layout_lines(u8"ab cd", 35.0f), "[ab]20[cd]20");
	EXPECT_EQ(layout_lines(u8"ab  cd", 35.0f), "[ab ]30[cd]20");
	EXPECT_EQ(layout_lines(u8"  ab", 500.0f), "[  ab]40");
	EXPECT_EQ(layout_lines(u8"ab/cd", 35.0f), "[ab/]30[cd]20");
	EXPECT_EQ(layout_lines(u8"abcdef", 35.0f), "[abc]30[def]30");
	EXPECT_EQ(layout_lines(u8"aWb", 30.0f), "[a]10[W]0[b]10");
	// Text without spaces (Han, kana) has no break opportunity of its own: a line is cut at the
	// character that overflows, and a run after a space moves down whole.
	EXPECT_EQ(layout_lines(u8"a \u3067\u3059\u3059\u3059", 35.0f), "[a]10[\u3067\u3059\u3059]30[\u3059]10");
	EXPECT_EQ(layout_lines(u8"\u4e2d\u6587\u3063", 25.0f), "[\u4e2d\u6587]20[\u3063]10");
	// A fixed advance replaces every glyph's.
	EXPECT_EQ(layout_lines(u8"WWW", 20.0f, 7.0f), "[WW]14[W]7");
}

TEST(OGLTextLayout, PenStepRoundsNearlyWholeAdvances)
{
	EXPECT_EQ(OGL_text_pen_step(7.0004f), 7.0f);
	EXPECT_FLOAT_EQ(OGL_text_pen_step(7.3f), 7.3f);
	EXPECT_EQ(OGL_normal_wrap_width(0.0f), k_ogl_no_wrap);
	EXPECT_EQ(OGL_normal_wrap_width(-5.0f), k_ogl_no_wrap);
	EXPECT_EQ(OGL_normal_wrap_width(20000.0f), k_ogl_no_wrap);
	EXPECT_EQ(OGL_normal_wrap_width(300.0f), 300.0f);
}

std::string number_cells(float x, float value, int digits, int decimals)
{
	std::string out;
	for (const OGL_number_cell& c : OGL_number_cells(x, 20.0f, value, digits, decimals))
		out += std::string(1, c.c) + "@" + std::to_string((int)c.x) + (c.y != 20.0f ? "v" : "") + " ";
	return out;
}

TEST(OGLTextLayout, NumberCells)
{
	EXPECT_EQ(number_cells(100.0f, 1234567.0f, 7, 0), ",@137 ,@107 1@100 2@110 3@120 4@130 5@140 6@150 7@160 ");
	EXPECT_EQ(number_cells(100.0f, -3.14159f, 5, 2), "-@90 .@127v 0@100 0@110 3@120 1@130 4@140 ");
	EXPECT_EQ(number_cells(100.0f, -0.0004f, 3, 2), ".@107v 0@100 0@110 0@120 ");
	EXPECT_EQ(number_cells(100.0f, 5.0f, 0, 0), "");
}

} // namespace
