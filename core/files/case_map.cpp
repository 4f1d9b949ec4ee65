/*
 * Changes the case of UTF-8 text while copying through any bytes that do not decode.
 * utf8_transform walks the text: decode validates one character, map_code_point runs the callback
 * over its UTF-16 units, and encode appends the result. to_uppercase and to_lowercase go through
 * map_case, which supplies a callback built on the ctype facet of the current language's locale.
 */
#include "core/files/case_map.h"

#include <locale>

#include "core/files/UTL_lang.h"

namespace {

bool is_continuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }
bool is_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDFFF; }

// Decodes one well-formed character at text[i]; its byte count, or 0 when malformed
// (truncated, overlong, a surrogate, above U+10FFFF or a stray byte).
size_t decode(std::string_view text, size_t i, char32_t& cp)
{
	const unsigned char c = (unsigned char)text[i];
	size_t len;
	char32_t min;
	if (c < 0x80)
	{
		cp = c;
		return 1;
	}
	if (c >= 0xC0 && c <= 0xDF)
	{
		len = 2;
		cp = c & 0x1F;
		min = 0x80;
	}
	else if (c >= 0xE0 && c <= 0xEF)
	{
		len = 3;
		cp = c & 0x0F;
		min = 0x800;
	}
	else if (c >= 0xF0 && c <= 0xF7)
	{
		len = 4;
		cp = c & 0x07;
		min = 0x10000;
	}
	else
		return 0;
	// i is below text.size() here, so the subtraction cannot wrap. A three-byte lead with only two
	// bytes left is refused before the loop could read past the end.
	if (len > text.size() - i)
		return 0;
	for (size_t k = 1; k < len; ++k)
	{
		const unsigned char f = (unsigned char)text[i + k];
		if (!is_continuation(f))
			return 0;
		cp = (cp << 6) | (f & 0x3F);
	}
	// min catches overlong forms: C0 AF yields 0x2F, which is below 0x80, so the pair counts as
	// malformed.
	if (cp < min || cp > 0x10FFFF || is_surrogate(cp))
		return 0;
	return len;
}

void encode(char32_t cp, std::string& out)
{
	if (cp < 0x80)
		out.push_back((char)cp);
	else if (cp < 0x800)
	{
		out.push_back((char)(0xC0 | (cp >> 6)));
		out.push_back((char)(0x80 | (cp & 0x3F)));
	}
	else if (cp < 0x10000)
	{
		out.push_back((char)(0xE0 | (cp >> 12)));
		out.push_back((char)(0x80 | ((cp >> 6) & 0x3F)));
		out.push_back((char)(0x80 | (cp & 0x3F)));
	}
	else
	{
		out.push_back((char)(0xF0 | (cp >> 18)));
		out.push_back((char)(0x80 | ((cp >> 12) & 0x3F)));
		out.push_back((char)(0x80 | ((cp >> 6) & 0x3F)));
		out.push_back((char)(0x80 | (cp & 0x3F)));
	}
}

char32_t map_code_point(char32_t cp, const std::function<char16_t(char16_t)>& f)
{
	if (cp < 0x10000)
	{
		const char16_t m = f((char16_t)cp);
		// A lone surrogate has no valid UTF-8 form, so a mapping that produces one is dropped and
		// the character stays as it was.
		return is_surrogate(m) ? cp : m;
	}
	// Above U+FFFF the callback sees the two surrogates one after the other: U+10400 is passed as
	// D801, then DC00. Unless both results still form a high and low pair, the original character
	// is kept.
	const char16_t hi = f((char16_t)(0xD800 + ((cp - 0x10000) >> 10)));
	const char16_t lo = f((char16_t)(0xDC00 + ((cp - 0x10000) & 0x3FF)));
	if (hi < 0xD800 || hi > 0xDBFF || lo < 0xDC00 || lo > 0xDFFF)
		return cp;
	return 0x10000 + (((char32_t)hi - 0xD800) << 10) + ((char32_t)lo - 0xDC00);
}

std::string map_case(std::string_view text, bool upper)
{
	const auto& facet = std::use_facet<std::ctype<wchar_t>>(UTL_translate_get_locale());
	return utf8_transform(text, [&facet, upper](char16_t u) {
		const wchar_t w = upper ? facet.toupper((wchar_t)u) : facet.tolower((wchar_t)u);
		return (char16_t)w;
	});
}

} // namespace

std::string utf8_transform(std::string_view text, const std::function<char16_t(char16_t)>& f)
{
	std::string out;
	out.reserve(text.size());
	for (size_t i = 0; i < text.size();)
	{
		char32_t cp;
		const size_t len = decode(text, i, cp);
		if (len == 0)
		{
			// A malformed byte is kept as it is: turning it into NUL would cut the text short
			// wherever it is used as a C string.
			out.push_back(text[i]);
			// Stepping by one byte lets decoding resume at once: in E2 41 the E2 is copied and the
			// 41 is still mapped as a letter.
			++i;
			continue;
		}
		encode(map_code_point(cp, f), out);
		i += len;
	}
	return out;
}

std::string to_uppercase(std::string_view text) { return map_case(text, true); }

std::string to_lowercase(std::string_view text) { return map_case(text, false); }
