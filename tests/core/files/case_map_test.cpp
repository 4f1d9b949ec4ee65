#include "core/files/case_map.h"

#include <gtest/gtest.h>

namespace {

TEST(CaseMap, MapsLettersOfEveryScript)
{
	const struct
	{
		const char* text;
		const char* upper;
		const char* lower;
	} cases[] = {
		{"é", "É", "é"},
		{"École Straße", "ÉCOLE STRAßE", "école straße"},
		{"Привет, Мир", "ПРИВЕТ, МИР", "привет, мир"},
		{"ґанок Їжак", "ҐАНОК ЇЖАК", "ґанок їжак"},
		{"/home/User/Skyvane 12/", "/HOME/USER/SKYVANE 12/", "/home/user/skyvane 12/"},
		{"日本語 한국어", "日本語 한국어", "日本語 한국어"},
		{"😀x", "😀X", "😀x"},  // a character outside the BMP passes as its surrogate pair
		{"", "", ""},
	};
	for (const auto& c : cases)
	{
		EXPECT_EQ(to_uppercase(c.text), c.upper) << c.text;
		EXPECT_EQ(to_lowercase(c.text), c.lower) << c.text;
	}
}

// Malformed UTF-8 is copied byte for byte: no NUL appears and nothing is read past the end.
TEST(CaseMap, MalformedBytesAreKept)
{
	const std::string cases[] = {
		std::string("a\x80" "b"),				// stray continuation byte
		std::string("\xbf" "abc"),				// text starting with a continuation byte
		std::string("ab\xc3"),					// cut short at the end
		std::string("ab\xe2\x82"),				// three-byte character cut short
		std::string("\xc3" "A"),				// lead byte without its continuation
		std::string("\xc0\x80"),				// overlong NUL
		std::string("\xed\xa0\x80"),			// encoded surrogate
		std::string("\xf4\x90\x80\x80"),		// above U+10FFFF
		std::string("\xf8\x88\x80\x80\x80"),	// five-byte form
		std::string("\xff\xfe"),
	};
	for (const std::string& text : cases)
	{
		std::string expected_upper = text;
		for (char& c : expected_upper)
			if (c >= 'a' && c <= 'z')
				c = (char)(c - 'a' + 'A');
		const std::string upper = to_uppercase(text);
		EXPECT_EQ(upper, expected_upper);
		EXPECT_EQ(upper.find('\0'), std::string::npos);
	}
	EXPECT_EQ(to_uppercase(std::string("\xc3\xa9\x80\xc3\xa9", 5)), std::string("\xc3\x89\x80\xc3\x89", 5));
}

TEST(CaseMap, TransformMayChangeTheByteLength)
{
	// 'a' to U+00E4 (two bytes), U+00E9 to 'e' (one byte), U+20AC kept (three bytes).
	const auto f = [](char16_t u) -> char16_t {
		if (u == u'a')
			return u'\u00e4';
		if (u == u'\u00e9')
			return u'e';
		return u;
	};
	EXPECT_EQ(utf8_transform("aé€b", f), "äe€b");
	// Each unit of a surrogate pair goes through the function; the pair is rebuilt.
	int calls = 0;
	EXPECT_EQ(utf8_transform("😀", [&](char16_t u) {
		++calls;
		return u;
	}),
		"😀");
	EXPECT_EQ(calls, 2);
}

} // namespace
