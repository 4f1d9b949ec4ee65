/*
 * Pins the exact results of the string helpers: formatting of numbers and sizes, number parsing,
 * searching, editing, splitting and path clean-up. Most tests are plain calls or tables of input
 * and expected text, so the odd cases are part of what callers get. Two tests depend on process
 * state: the non-finite one runs in death-test children, and the locale one changes the numeric
 * locale and puts it back.
 */
#include "core/types/hl_string.h"

#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <cmath>
#include <limits>

#include "kit/death.h"
#include "kit/environment.h"
#include "kit/temp_dir.h"

TEST(StringFormat, PrintfShortAndLong)
{
	EXPECT_EQ(stl_printf("%d", 42), "42");
	EXPECT_EQ(stl_printf("%s", "123456789"), "123456789");  // exactly fills the first buffer
	// Twelve characters no longer fit the first buffer, so the text has to be formatted again into
	// a larger one.
	EXPECT_EQ(stl_printf("%s-%d", "0123456789", 7), "0123456789-7");
	std::string big(5000, 'x');
	EXPECT_EQ(stl_printf("[%s]", big.c_str()), "[" + big + "]");
}

// The form that writes into the caller's string replaces what it held.
TEST(StringFormat, PrintfIntoAString)
{
	std::string out = "old text that is longer";
	// 2.25 is exact in binary, so the tie rounds to the even digit and gives 2.2.
	stl_printf(out, "%.1f", 2.25);
	EXPECT_EQ(out, "2.2");
	std::string big(5000, 'y');
	stl_printf(out, "%s!", big.c_str());
	EXPECT_EQ(out, big + "!");
}

TEST(StringFormat, PrintfIntoAFileStream)
{
	skv_test::temp_dir dir;
	{
		// The inner block closes the stream, which flushes it before the file is read back.
		std::ofstream out(dir / "f.txt");
		ouf_printf(out, "%s=%d", "n", 5);
		ouf_printf(out, ";");
	}
	EXPECT_EQ(dir.read("f.txt"), "n=5;");
}

TEST(StringFormat, Bytes)
{
	// The unit goes up only above 1024, so 1024 stays in bytes and 1025 is 1.00 kb. Petabytes are
	// the last unit: 2^62 divided by 2^50 gives 4096.00 pb.
	struct Case { long n; const char* text; } cases[] = {
		{0, "0.00 b"}, {1024, "1024.00 b"}, {1025, "1.00 kb"}, {-2048, "-2.00 kb"},
		{1048576, "1024.00 kb"}, {1048577, "1.00 mb"}, {1073741824, "1024.00 mb"},
		{1L << 62, "4096.00 pb"},
	};
	for (const Case& c : cases)
		EXPECT_EQ(str_format_bytes(c.n), c.text) << c.n;
}

TEST(StringFormat, IntToStr)
{
	// Grouping puts one comma before the last three digits, and none in a negative number. The
	// flag puts a minus sign in front even of 0, and an unknown type gives the bare digits without
	// padding.
	struct Case { int v, width; str_format_type type; int flag; const char* text; } cases[] = {
		{5, 3, str_format_zero_padded, 0, "005"},
		{5, 3, str_format_padded, 0, "  5"},
		{5, 0, str_format_signed, 0, "+5"},
		{-1234, 0, str_format_grouped, 0, "-1234"},
		{1234, 0, str_format_grouped, 0, "1,234"},
		{1234567, 0, str_format_grouped, 0, "1234,567"},
		{123, 0, str_format_grouped, 0, "123"},
		{0, 1, str_format_plain, 1, "-0"},
		{7, 4, static_cast<str_format_type>(9), 0, "7"},
	};
	for (const Case& c : cases)
		EXPECT_EQ(int_to_str(c.v, c.width, c.type, c.flag), c.text) << c.v << " type " << c.type;
}

TEST(StringFormat, FltToStr)
{
	// A number too wide for its width is written as mantissa, x and power of ten: 123456 in width
	// 3 becomes 1.2x5. In width 1, 9.6 would round to the two digits of 10 and comes out as 9.6x0.
	// The signed and grouped rows show that width 0 sets no such limit. Padding counts the point,
	// so 12.5 in width 5 is 012.5.
	struct Case { float v; int width, precision; str_format_type type; const char* text; } cases[] = {
		{3.14159f, 3, 2, str_format_plain, "3.14"},
		{12.5f, 5, 1, str_format_zero_padded, "012.5"},
		{123456.f, 3, 0, str_format_plain, "1.2x5"},
		{123456.f, 3, 0, str_format_zero_padded, "1.2x5"},
		{-123456.f, 3, 0, str_format_plain, "-1.2x5"},
		{123456.f, 6, 0, str_format_plain, "123456"},
		{1234567.f, 6, 0, str_format_plain, "1.235x6"},
		{5.f, 1, 0, str_format_plain, "5"},
		{9.6f, 1, 0, str_format_plain, "9.6x0"},
		{2.5f, 6, 1, str_format_padded, "   2.5"},
		{2.5f, 0, 1, str_format_signed, "+2.5"},
		{1234.5f, 0, 1, str_format_grouped, "1,234.5"},
	};
	for (const Case& c : cases)
		EXPECT_EQ(flt_to_str(c.v, c.width, c.precision, c.type), c.text) << c.v;
}

TEST(StringFormatDeathTest, FltToStrNonFiniteIsFatal)
{
	const float values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
		-std::numeric_limits<float>::infinity()};
	// The comma expression sends alerts to standard error in the child before the call, and its
	// outer parentheses keep it a single macro argument. Infinities are reported with the same
	// text as NaN.
	for (float v : values)
		EXPECT_DEATH((skv_test::show_alerts_on_stderr(), flt_to_str(v, 3, 1, str_format_plain)), "flt_to_str NaN")
			<< v;
}

TEST(StringFormat, CharconvText)
{
	// Floats get nine decimals and doubles seventeen, so 1e-30 shows as zero. Large values switch
	// to an exponent without trailing zeros: 123450 becomes 1.2345E5.
	std::string s;
	EXPECT_TRUE(charconv_to_str(s, 1.5f));
	EXPECT_EQ(s, "1.500000000");
	EXPECT_TRUE(charconv_to_str(s, 123450.0f));
	EXPECT_EQ(s, "1.2345E5");
	EXPECT_TRUE(charconv_to_str(s, 0.25));
	EXPECT_EQ(s, "0.25000000000000000");
	EXPECT_TRUE(charconv_to_str(s, 1e-30));
	EXPECT_EQ(s, "0.00000000000000000");
	EXPECT_TRUE(charconv_to_str(s, -2.5e20));
	EXPECT_EQ(s, "-2.5E20");

	EXPECT_TRUE(charconv_to_str(s, std::numeric_limits<float>::quiet_NaN()));
	EXPECT_EQ(s, "NaN");
	EXPECT_TRUE(charconv_to_str(s, -std::numeric_limits<float>::infinity()));
	EXPECT_EQ(s, "-Infinity");

	// Four bytes cannot hold the eleven characters of 1.500000000, which must be reported as an
	// error.
	char buf[4];
	auto r = charconv_compat::to_chars(buf, buf + sizeof(buf), 1.5f);
	EXPECT_EQ(r.ec, std::errc::value_too_large);
	char wide[32];
	r = charconv_compat::to_chars(wide, wide + sizeof(wide), 0.25);
	EXPECT_EQ(r.ec, std::errc());
	// to_chars writes no terminator, so the text ends at the returned pointer.
	EXPECT_EQ(std::string(wide, r.ptr), "0.25000000000000000");
}

TEST(StringFormat, FromStrIgnoresLocale)
{
	const char* old = std::setlocale(LC_NUMERIC, nullptr);
	// Copied because a later setlocale call may overwrite the string it returned.
	std::string saved = old ? old : "C";
	// German uses a decimal comma, so a parser that follows the locale would stop at the point and
	// read 1.5 as 1.
	bool german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
	double d = 0;
	EXPECT_TRUE(charconv_from_str("1.5", d));
	EXPECT_EQ(d, 1.5);
	float f = 0;
	// Text after the number is ignored, but text without a leading number fails.
	EXPECT_TRUE(charconv_from_str("2.5e3xyz", f));
	EXPECT_EQ(f, 2500.0f);
	EXPECT_FALSE(charconv_from_str("abc", d));
	std::string s;
	charconv_to_str(s, 0.5f);
	EXPECT_EQ(s, "0.500000000");
	// Restored before the possible skip, since the locale belongs to the whole process and would
	// carry over into later tests.
	std::setlocale(LC_NUMERIC, saved.c_str());
	if (!german)
		SKV_SKIP_WITHOUT("de_DE.UTF-8 locale not installed (tools/setup.sh makes it)");
}

TEST(StringParse, ToIntAndClasses)
{
	// Reads an optional minus and then digits up to the first other character. A plus sign, a
	// missing digit or a value past the int range gives no result; 2147483648 is one too many.
	EXPECT_EQ(to_int("42abc"), 42);
	EXPECT_EQ(to_int("-17"), -17);
	EXPECT_EQ(to_int("-"), std::nullopt);
	EXPECT_EQ(to_int("+5"), std::nullopt);
	EXPECT_EQ(to_int("2147483648"), std::nullopt);
	EXPECT_EQ(to_int(""), std::nullopt);
	// Only the characters are checked here, so a text that passes need not be a single number.
	EXPECT_TRUE(str_is_int("1-2"));
	EXPECT_FALSE(str_is_int(""));
	EXPECT_TRUE(str_is_flt("-1.5"));
	EXPECT_FALSE(str_is_flt("1.2.3"));
	EXPECT_EQ(chr_to_flt('7'), 7.0f);
	EXPECT_EQ(chr_to_flt('x'), 0.0f);
	EXPECT_TRUE(is_space(' '));
	EXPECT_TRUE(is_space(static_cast<char>(0xCA)));
	// A tab does not count as a space for this function, although strip_whitespace removes it.
	EXPECT_FALSE(is_space('\t'));
}

TEST(StringSearch, CaseInsensitive)
{
	EXPECT_TRUE(icontains(std::string(), std::string()));
	EXPECT_TRUE(icontains("Hello World", "WORLD"));
	EXPECT_FALSE(icontains("Hi", "high"));
	// A null on either side means not found; the casts choose between the pointer and string
	// overloads.
	EXPECT_FALSE(icontains(static_cast<const char*>(nullptr), "a"));
	EXPECT_FALSE(icontains("abc", static_cast<const char*>(nullptr)));
	EXPECT_FALSE(icontains(static_cast<const char*>(nullptr), std::string("a")));
	EXPECT_FALSE(icontains(std::string("abc"), static_cast<const char*>(nullptr)));
	EXPECT_TRUE(icontains(std::string("abc"), "BC"));
	EXPECT_EQ(skyvane_strcasestr(nullptr, "a"), nullptr);
	// The text to look for comes first here, so this asks whether "long" contains "longer".
	EXPECT_FALSE(lo_case_find_str("longer", "long"));
	EXPECT_TRUE(lo_case_find_str("", "x"));
	EXPECT_TRUE(lo_case_find_str("ONG", "long"));
	const char* hay = "abcABC";
	// The result points into the searched text at the first match, here index 2.
	EXPECT_EQ(skyvane_strcasestr(hay, "cA"), hay + 2);
	EXPECT_EQ(skyvane_strcasestr(hay, ""), hay);
	EXPECT_EQ(skyvane_strcasestr(hay, "x"), nullptr);
	EXPECT_TRUE(iequals("MiXed", "mixED"));
	EXPECT_FALSE(iequals("abc", "abcd"));
}

TEST(StringSearch, Normalized)
{
	// Only mapped letters change, so Æ stays while ø becomes o.
	EXPECT_EQ(skyvane_normalize_string("Ñandú Ærø"), "Nandu Æro");
	EXPECT_EQ(skyvane_normalize_string("Éß"), "Es");
	EXPECT_EQ(skyvane_normalize_string("\xC3"), "\xC3");  // truncated sequence stays
	EXPECT_TRUE(icontains_normalized("Crème Brûlée", "BRULEE"));
	// Fixes the size of the table; adding or removing a mapping means changing this number too.
	EXPECT_EQ(diacritics_map.size(), 51u);
}

TEST(StringEdit, ReplaceEscapeTrim)
{
	std::string t = "aaa";
	// Inserted text is not searched again: three letters become six, where a rescan would never
	// end.
	str_replace_all(t, "a", "aa");
	EXPECT_EQ(t, "aaaaaa");
	str_replace_all(t, "", "b");  // an empty pattern changes nothing (and ends)
	EXPECT_EQ(t, "aaaaaa");
	EXPECT_EQ(str_replace("x.y.z", ".", "::"), "x::y::z");
	std::string e = "a\r\nb";
	str_escape(e);
	EXPECT_EQ(e, "a\\r\\nb");
	str_unescape(e);
	EXPECT_EQ(e, "a\r\nb");
	EXPECT_EQ(trim_whitespace("   \t "), "");
	EXPECT_EQ(trim_whitespace(" a b "), "a b");
	std::string c = "abcdef";
	// Keeps only the common beginning; the texts differ from the third character on.
	cut_to_match(c, "abxy");
	EXPECT_EQ(c, "ab");
	EXPECT_EQ(strip_chars("a-b_c", "-_"), "abc");
	EXPECT_EQ(str_repeat("ab", 3), "ababab");
	EXPECT_EQ(str_repeat("ab", 0), "");
	EXPECT_EQ(str_rand(16, "q").size(), 16u);
	// An alphabet of one letter makes the random result predictable.
	EXPECT_EQ(str_rand(16, "q"), std::string(16, 'q'));
	EXPECT_EQ(str_rand(0, "q"), "");
	std::string w = " a\tb\n c ";
	strip_whitespace(w);
	EXPECT_EQ(w, "abc");
	std::string n = "a-b c!";
	// This one keeps spaces, while nuke_nonalphanumerics below drops them too.
	strip_non_alphanumeric(n);
	EXPECT_EQ(n, "ab c");
	EXPECT_EQ(nuke_nonalphanumerics("a-b c!9"), "abc9");
}

TEST(StringSplit, Pieces)
{
	// Leading, trailing and doubled delimiters give no empty tokens, and an empty delimiter set
	// returns the text whole.
	EXPECT_EQ(str_tokenize(",,a,,b,", ","), (std::vector<std::string>{"a", "b"}));
	EXPECT_EQ(str_tokenize("", ","), std::vector<std::string>{});
	EXPECT_EQ(str_tokenize("a b", ""), std::vector<std::string>{"a b"});
	// Only the line feed splits, so a carriage return stays on its line and the blank line
	// survives as one.
	EXPECT_EQ(str_split_lines("a\r\n\r\nb"), (std::vector<std::string>{"a\r", "\r", "b"}));

	// Four dashes are two separators side by side, and no empty piece comes out between them.
	auto s = str_split("a--b----c", "--");
	ASSERT_EQ(s.size(), 3u);
	EXPECT_EQ(s[0], "a");
	EXPECT_EQ(s[1], "b");
	EXPECT_EQ(s[2], "c");
	EXPECT_TRUE(split("", ",").empty());
	// The pieces are views into this string, so it has to outlive them; "yz" starts at offset 5,
	// after "--x--".
	std::string text = "--x--yz--";
	auto v = split(text, "--");
	ASSERT_EQ(v.size(), 2u);
	EXPECT_EQ(v[1], "yz");
	EXPECT_EQ(v[1].data(), text.data() + 5);  // a view, not a copy
}

TEST(StringPath, Helpers)
{
	std::string base, ext;
	// A dot in a directory name splits the path as well, so the extension can contain a slash.
	split_extension("dir.v2/file", base, ext);
	EXPECT_EQ(base, "dir");
	EXPECT_EQ(ext, "v2/file");
	// The same strings are reused, so the old extension must be cleared when there is no dot.
	split_extension("noext", base, ext);
	EXPECT_EQ(base, "noext");
	EXPECT_EQ(ext, "");
	EXPECT_STREQ(strip_to_file("a/b/c.txt"), "c.txt");
	EXPECT_STREQ(strip_to_file("c.txt"), "c.txt");
	EXPECT_TRUE(is_a_dir_char('/'));
	EXPECT_FALSE(is_a_dir_char('\\'));
	EXPECT_TRUE(contains_a_dir_char("a/b"));
	EXPECT_FALSE(contains_a_dir_char("ab"));
	EXPECT_TRUE(contains_a_bad_dir_char("C:x"));
	EXPECT_FALSE(contains_a_bad_dir_char("a/b"));

	// A step back removes the name before it only if a slash stands in front of that name, so
	// x/../y stays. Removal repeats: /a/b/../../c becomes /a/../c and then /c. A name such as ..b
	// is an ordinary one.
	struct Case { const char* in; const char* out; } cases[] = {
		{"a/b/../c", "a/c"},
		{"/a/b/../../c", "/c"},
		{"x/../y", "x/../y"},
		{"../y", "../y"},
		{"/a/..b", "/a/..b"},
		{"/a/..b/../c", "/a/c"},
		{"/a/b/..", "/a"},
		{"/a/../../b", "/../b"},  // nothing before the second step to remove
	};
	for (const Case& c : cases)
	{
		std::string p = c.in;
		crunch_path(p);
		EXPECT_EQ(p, c.out) << c.in;
	}
}
