/*
 * Turns numbers, byte counts and printf-style arguments into text, and searches, splits, trims and
 * rewrites strings and path names. The printf-style helpers and number layouts run through
 * stl_vprintf, while the charconv functions share number_text and do not depend on the locale. The
 * icontains overloads reduce their arguments to pointer and length for one byte-wise search, and
 * icontains_normalized first folds accented letters through the diacritics table. Apart from that
 * constant table the functions share no state, so calls need no particular order.
 */
#include "core/types/hl_string.h"

#include <absl/strings/charconv.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <strings.h>

#include "core/types/nan_guard.h"

// The lookup in skyvane_normalize_string tries two-byte sequences only, so a longer key added here
// would not be found.
const std::unordered_map<std::string, char> diacritics_map = {
	{"ä", 'a'}, {"á", 'a'}, {"à", 'a'}, {"â", 'a'}, {"ã", 'a'}, {"å", 'a'},
	{"Ä", 'A'}, {"Á", 'A'}, {"À", 'A'}, {"Â", 'A'}, {"Ã", 'A'}, {"Å", 'A'},
	{"é", 'e'}, {"è", 'e'}, {"ê", 'e'}, {"ë", 'e'},
	{"É", 'E'}, {"È", 'E'}, {"Ê", 'E'}, {"Ë", 'E'},
	{"í", 'i'}, {"ì", 'i'}, {"î", 'i'}, {"ï", 'i'},
	{"Í", 'I'}, {"Ì", 'I'}, {"Î", 'I'}, {"Ï", 'I'},
	{"ó", 'o'}, {"ò", 'o'}, {"ô", 'o'}, {"õ", 'o'}, {"ø", 'o'},
	{"Ó", 'O'}, {"Ò", 'O'}, {"Ô", 'O'}, {"Õ", 'O'}, {"Ø", 'O'},
	{"ú", 'u'}, {"ù", 'u'}, {"û", 'u'}, {"ü", 'u'},
	{"Ú", 'U'}, {"Ù", 'U'}, {"Û", 'U'}, {"Ü", 'U'},
	{"ç", 'c'}, {"Ç", 'C'}, {"ñ", 'n'}, {"Ñ", 'N'}, {"ß", 's'},
};

namespace {

// toupper, isalnum and isspace are undefined for negative values other than EOF, and a char
// holding a UTF-8 byte can be negative, hence the casts.
inline int upper(char c) { return std::toupper(static_cast<unsigned char>(c)); }
inline bool is_alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
inline bool is_white(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Byte-wise toupper search; both lengths are taken by strlen semantics by the callers.
bool icontains_n(const char* hay, size_t hay_len, const char* needle, size_t needle_len)
{
	if (needle_len == 0)
		return true;
	if (needle_len > hay_len)
		return false;
	for (size_t start = 0; start + needle_len <= hay_len; ++start)
	{
		size_t i = 0;
		while (i < needle_len && upper(hay[start + i]) == upper(needle[i]))
			++i;
		if (i == needle_len)
			return true;
	}
	return false;
}

// Inserts one ',' before the last three characters of the integer digits.
void group_once(std::string& text, size_t int_end)
{
	// With int_end 4, "1234" becomes "1,234"; "1234567" becomes "1234,567". A minus sign would
	// count as a digit and turn "-123" into "-,123", so the callers group positive values only.
	if (int_end >= 4)
		text.insert(int_end - 3, 1, ',');
}

} // namespace

std::string stl_vprintf(const char* fmt, va_list args)
{
	char small[10];
	va_list first;
	// vsnprintf uses up the va_list it is given, so each of the two passes works on its own copy.
	va_copy(first, args);
	int len = std::vsnprintf(small, sizeof(small), fmt, first);
	va_end(first);
	if (len < 0)
		throw std::length_error("stl_vprintf: formatting failed");
	if (len < static_cast<int>(sizeof(small)))
		return std::string(small, static_cast<size_t>(len));
	// The extra byte is for the terminator that vsnprintf writes; the resize below drops it again.
	std::string out(static_cast<size_t>(len) + 1, '\0');
	va_list second;
	va_copy(second, args);
	std::vsnprintf(out.data(), out.size(), fmt, second);
	va_end(second);
	out.resize(static_cast<size_t>(len));
	return out;
}

std::string stl_printf(const char* fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	std::string out = stl_vprintf(fmt, args);
	va_end(args);
	return out;
}

void stl_printf(std::string& out, const char* fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	// The text is complete before out is touched, so an argument may point into out, as in
	// stl_printf(s, "%s!", s.c_str()).
	std::string text = stl_vprintf(fmt, args);
	va_end(args);
	out = std::move(text);
}

void ouf_printf(std::ofstream& out, const char* fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	std::string text = stl_vprintf(fmt, args);
	va_end(args);
	out << text;
}

std::string str_format_bytes(long bytes)
{
	// Negating in unsigned arithmetic covers the smallest long, which has no positive counterpart;
	// the sign returns in front of the finished text.
	unsigned long long a = bytes < 0 ? 0ULL - static_cast<unsigned long long>(bytes) : static_cast<unsigned long long>(bytes);
	static const char* const units[] = {"b", "kb", "mb", "gb", "tb", "pb"};
	float x = static_cast<float>(a);
	int unit = 0;
	// Exactly 1024 bytes stay "1024.00 b"; 1025 is the first count shown in kb, as "1.00 kb".
	if (a >= 1025)
	{
		x /= 1024.0f;
		unit = 1;
		while (x > 1024.0f && unit < 5)
		{
			x /= 1024.0f;
			++unit;
		}
	}
	std::string text = stl_printf("%.2f %s", static_cast<double>(x), units[unit]);
	return bytes < 0 ? "-" + text : text;
}

std::string flt_to_str(float value, int width, int precision, str_format_type type)
{
	__rel_exit_nan(value, "flt_to_str NaN", __FILE__, __LINE__);

	if (precision == 0 && width <= 8)
	{
		// One limit per width from 1 to 8, each half a unit below the first number with a digit
		// more. At width 3, 999.7 would round to "1000", so it exceeds 999.5 and takes the short
		// form.
		static const double limits[] = {9.5, 99.5, 999.5, 9999.5, 99999.5, 999999.5, 9999999.5, 99999999.5};
		double m = std::fabs(static_cast<double>(value));
		if (m > limits[std::max(width, 1) - 1])
		{
			// Too wide for the field: short power-of-ten form such as "1.2x5".
			float v = value;
			int k = 0;
			while (std::fabs(v) >= 10.0f)
			{
				v /= 10.0f;
				++k;
			}
			// The precision passed on is at least 1, so the recursive call cannot enter this
			// branch again. In plain layout 12345 at width 4 gives v 1.2345 and k 4, hence
			// "1.2x4"; 120000 at width 5 gives "1.20x5".
			std::string mant = width >= 5 ? flt_to_str(v, width - 2, width - 3, type) : flt_to_str(v, 2, 1, type);
			return mant + "x" + std::to_string(k);
		}
	}

	double d = value;
	switch (type)
	{
	case str_format_zero_padded: return stl_printf("%0*.*f", width, precision, d);
	case str_format_padded: return stl_printf("%*.*f", width, precision, d);
	case str_format_signed: return stl_printf("%+*.*f", width, precision, d);
	case str_format_grouped:
	{
		std::string text = stl_printf("%.*f", precision, d);
		// Without a decimal point find returns npos, which min turns into the end of the text.
		// 1234.5 at precision 1 becomes "1,234.5".
		if (value > 0)
			group_once(text, std::min(text.find('.'), text.size()));
		return text;
	}
	default: return stl_printf("%.*f", precision, d);
	}
}

std::string int_to_str(int value, int width, str_format_type type, int minus_zero)
{
	std::string text;
	switch (type)
	{
	// The zeros come from the precision, which counts digits without the sign: -5 at width 3 gives
	// "-005". The minimum of 1 is needed because printf shows 0 as nothing at precision 0.
	case str_format_zero_padded: text = stl_printf("%.*d", std::max(width, 1), value); break;
	case str_format_padded: text = stl_printf("%*d", width, value); break;
	case str_format_signed: text = stl_printf("%+.*d", std::max(width, 1), value); break;
	case str_format_grouped:
		text = stl_printf("%d", value);
		if (value > 0)
			group_once(text, text.size());
		break;
	default: text = stl_printf("%d", value); break;
	}
	// The whole text is compared, so a zero that was padded or given a plus sign keeps its form.
	if (minus_zero && text == "0")
		text = "-0";
	return text;
}

// Floating-point text comes from libstdc++'s to_chars, itself built on Ryu: Debian has no Ryu
// library for C and C++, and the shortest and fixed texts are the same.
namespace {

// std::to_chars spells exponents "e+05"; the program's text form is "E5".
std::string exponent_form(std::string_view sci)
{
	// Text without an exponent is returned unchanged. Otherwise "1.5e-07" becomes "1.5E-7", and
	// "1e+00" keeps its last zero as "1E0".
	size_t e = sci.find('e');
	if (e == std::string_view::npos)
		return std::string(sci);
	std::string out(sci.substr(0, e));
	out += 'E';
	std::string_view ex = sci.substr(e + 1);
	if (!ex.empty() && (ex[0] == '+' || ex[0] == '-'))
	{
		if (ex[0] == '-')
			out += '-';
		ex.remove_prefix(1);
	}
	while (ex.size() > 1 && ex[0] == '0')
		ex.remove_prefix(1);
	out += ex;
	return out;
}

template <typename T> std::string number_text(T value)
{
	if (std::isnan(value))
		return "NaN";
	if (std::isinf(value))
		return value < 0 ? "-Infinity" : "Infinity";
	constexpr bool is_float = std::is_same_v<T, float>;
	constexpr int decimals = is_float ? 9 : 17;
	constexpr size_t limit = is_float ? 15 : 25;
	// Holds the fixed text of any finite value: at most 50 characters for float (sign, 39 digits,
	// point, 9 decimals) and 328 for double.
	char buf[is_float ? 56 : 343];
	auto fixed = std::to_chars(buf, buf + sizeof(buf), static_cast<double>(value), std::chars_format::fixed, decimals);
	// For float the point and decimals take 10 characters, leaving 4 for sign and integer digits:
	// 1234.5 gives "1234.500000000", 14 characters, while 12345 would need 15 and goes on to
	// "1.2345E4".
	if (fixed.ec == std::errc() && static_cast<size_t>(fixed.ptr - buf) < limit)
		return std::string(buf, fixed.ptr);
	// value keeps its own type here, since a float can be identified by fewer digits than the same
	// number as a double.
	auto sci = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::scientific);
	return exponent_form(std::string_view(buf, static_cast<size_t>(sci.ptr - buf)));
}

template <typename T> std::to_chars_result write_number(char* first, char* last, T value)
{
	// As with std::to_chars, no terminator is written, and a buffer that is too short is left
	// untouched.
	std::string text = number_text(value);
	if (last - first < static_cast<std::ptrdiff_t>(text.size()))
		return {last, std::errc::value_too_large};
	std::memcpy(first, text.data(), text.size());
	return {first + text.size(), std::errc()};
}

} // namespace

std::to_chars_result charconv_compat::to_chars(char* first, char* last, float value)
{
	return write_number(first, last, value);
}

std::to_chars_result charconv_compat::to_chars(char* first, char* last, double value)
{
	return write_number(first, last, value);
}

template <typename T> bool charconv_to_str(std::string& out, T value)
{
	out = number_text(value);
	return true;
}

template <typename T> bool charconv_from_str(std::string_view text, T& value)
{
	auto r = absl::from_chars(text.data(), text.data() + text.size(), value, absl::chars_format::general);
	return r.ec == std::errc();
}

// The template bodies are in this unit, so these lines emit the code behind the header's extern
// templates; another type needs a line in both.
template bool charconv_to_str<float>(std::string&, float);
template bool charconv_to_str<double>(std::string&, double);
template bool charconv_from_str<float>(std::string_view, float&);
template bool charconv_from_str<double>(std::string_view, double&);

std::optional<int> to_int(const std::string_view& text)
{
	int value = 0;
	// Reads an optional minus and digits from the start: "12px" gives 12, while "+5", " 5", empty
	// text and values outside int give nullopt.
	auto r = std::from_chars(text.data(), text.data() + text.size(), value, 10);
	if (r.ec != std::errc())
		return std::nullopt;
	return value;
}

float chr_to_flt(const char& c)
{
	return c >= '0' && c <= '9' ? static_cast<float>(c - '0') : 0.0f;
}

int hex_digit_value(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

bool str_is_int(const std::string& text)
{
	if (text.empty())
		return false;
	// Tests the set of characters, not their order, so true does not promise that to_int accepts
	// the text.
	return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-'; });
}

bool str_is_flt(const std::string& text)
{
	if (text.empty() || std::count(text.begin(), text.end(), '.') > 1)
		return false;
	return std::all_of(text.begin(), text.end(),
		[](char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; });
}

bool iequals(const std::string& a, const std::string& b)
{
	if (a.size() != b.size())
		return false;
	for (size_t i = 0; i < a.size(); ++i)
		if (upper(a[i]) != upper(b[i]))
			return false;
	return true;
}

bool lo_case_find_str(const char* needle, const char* haystack)
{
	// Takes the needle first, the reverse of icontains, and both pointers must be non-null. The
	// length test has to precede the loop because h - n is unsigned and would wrap.
	size_t n = std::strlen(needle), h = std::strlen(haystack);
	if (n > h)
		return false;
	for (size_t i = 0; i <= h - n; ++i)
		if (strncasecmp(haystack + i, needle, n) == 0)
			return true;
	return false;
}

bool icontains(const std::string& haystack, const std::string& needle)
{
	// The lengths come from strlen, so a string with an embedded zero byte is searched only up to
	// that byte.
	return icontains_n(haystack.c_str(), std::strlen(haystack.c_str()), needle.c_str(), std::strlen(needle.c_str()));
}

bool icontains(const char* haystack, const std::string& needle)
{
	if (!haystack)
		return false;
	return icontains_n(haystack, std::strlen(haystack), needle.c_str(), std::strlen(needle.c_str()));
}

bool icontains(const std::string& haystack, const char* needle)
{
	if (!needle)
		return false;
	return icontains_n(haystack.c_str(), std::strlen(haystack.c_str()), needle, std::strlen(needle));
}

bool icontains(const char* haystack, const char* needle)
{
	if (!haystack || !needle)
		return false;
	return icontains_n(haystack, std::strlen(haystack), needle, std::strlen(needle));
}

// Scans like icontains_n but returns where the match begins, as a pointer into haystack that is
// valid as long as haystack is.
const char* skyvane_strcasestr(const char* haystack, const char* needle)
{
	if (!haystack || !needle)
		return nullptr;
	size_t n = std::strlen(needle), h = std::strlen(haystack);
	if (n == 0)
		return haystack;
	for (size_t start = 0; start + n <= h; ++start)
	{
		size_t i = 0;
		while (i < n && upper(haystack[start + i]) == upper(needle[i]))
			++i;
		if (i == n)
			return haystack + start;
	}
	return nullptr;
}

std::string skyvane_normalize_string(std::string_view text)
{
	std::string out;
	out.reserve(text.size());
	size_t i = 0;
	while (i < text.size())
	{
		unsigned char lead = static_cast<unsigned char>(text[i]);
		size_t len = lead >= 0xF0 && lead <= 0xF7 ? 4 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xC0 && lead <= 0xDF ? 2 : 1;
		// A sequence cut off by the end of the text shrinks to the bytes that are there.
		len = std::min(len, text.size() - i);
		std::string seq(text.substr(i, len));
		// For "é", bytes C3 A9, len is 2 and the table gives 'e'. Sequences it does not hold are
		// copied whole.
		auto it = len == 2 ? diacritics_map.find(seq) : diacritics_map.end();
		if (it != diacritics_map.end())
			out += it->second;
		else
			out += seq;
		i += len;
	}
	return out;
}

bool icontains_normalized(std::string_view haystack, std::string_view needle)
{
	return icontains(skyvane_normalize_string(haystack), skyvane_normalize_string(needle));
}

bool str_has_prefix(std::string_view text, std::string_view prefix)
{
	return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool str_has_prefix(std::string_view text, const std::vector<std::string>& prefixes)
{
	return std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) { return str_has_prefix(text, p); });
}

void cut_to_match(std::string& text, std::string_view other)
{
	size_t n = 0;
	while (n < text.size() && n < other.size() && text[n] == other[n])
		++n;
	text.resize(n);
}

bool is_space(const char& c)
{
	return c == ' ' || static_cast<unsigned char>(c) == 0xCA;
}

// pattern and replacement must not view the storage of text, which changes during the loop.
void str_replace_all(std::string& text, std::string_view pattern, std::string_view replacement)
{
	if (pattern.empty())
		return;
	size_t pos = 0;
	while ((pos = text.find(pattern, pos)) != std::string::npos)
	{
		text.replace(pos, pattern.size(), replacement);
		// Continuing behind the inserted text keeps it from being searched again; replacing "a"
		// with "aa" would otherwise not end.
		pos += replacement.size();
	}
}

std::string str_replace(std::string_view text, std::string_view pattern, std::string_view replacement)
{
	std::string out(text);
	str_replace_all(out, pattern, replacement);
	return out;
}

void str_unescape(std::string& text)
{
	str_replace_all(text, "\\r", "\r");
	str_replace_all(text, "\\n", "\n");
}

void str_escape(std::string& text)
{
	str_replace_all(text, "\r", "\\r");
	str_replace_all(text, "\n", "\\n");
}

std::vector<std::string> str_tokenize(std::string_view text, std::string_view delimiters)
{
	std::vector<std::string> out;
	size_t pos = 0;
	while (pos < text.size())
	{
		// Each character of delimiters separates on its own, unlike in split, which looks for the
		// whole separator. ",,a,b," with "," gives "a" and "b".
		size_t start = text.find_first_not_of(delimiters, pos);
		if (start == std::string_view::npos)
			break;
		size_t end = text.find_first_of(delimiters, start);
		if (end == std::string_view::npos)
			end = text.size();
		out.emplace_back(text.substr(start, end - start));
		pos = end;
	}
	return out;
}

std::vector<std::string> str_split_lines(std::string_view text)
{
	return str_tokenize(text, "\n");
}

// The pieces are views into text and must not outlive it; str_split copies them into strings.
llvm::SmallVector<std::string_view, 8> split(std::string_view text, std::string_view separator)
{
	llvm::SmallVector<std::string_view, 8> out;
	if (separator.empty())
	{
		if (!text.empty())
			out.push_back(text);
		return out;
	}
	size_t pos = 0;
	while (pos <= text.size())
	{
		size_t next = text.find(separator, pos);
		size_t end = next == std::string_view::npos ? text.size() : next;
		if (end > pos)
			out.push_back(text.substr(pos, end - pos));
		// Text ending in the separator brings pos to text.size(); find then fails, the empty tail
		// is dropped and the loop ends.
		if (next == std::string_view::npos)
			break;
		pos = next + separator.size();
	}
	return out;
}

llvm::SmallVector<std::string, 8> str_split(std::string_view text, std::string_view separator)
{
	llvm::SmallVector<std::string, 8> out;
	for (std::string_view piece : split(text, separator))
		out.emplace_back(piece);
	return out;
}

std::string trim_whitespace(std::string_view text)
{
	const char* ws = "\t\n\v\f\r ";
	size_t start = text.find_first_not_of(ws);
	if (start == std::string_view::npos)
		return "";
	size_t end = text.find_last_not_of(ws);
	return std::string(text.substr(start, end - start + 1));
}

void strip_whitespace(std::string& text)
{
	// remove_if moves the kept characters forward and erase cuts the leftover tail; whitespace
	// inside the text goes too.
	text.erase(std::remove_if(text.begin(), text.end(), is_white), text.end());
}

void strip_non_alphanumeric(std::string& text)
{
	text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return !is_alnum(c) && !is_white(c); }), text.end());
}

std::string nuke_nonalphanumerics(std::string_view text)
{
	std::string out;
	std::copy_if(text.begin(), text.end(), std::back_inserter(out), is_alnum);
	return out;
}

std::string strip_chars(std::string_view text, std::string_view chars)
{
	std::string out;
	std::copy_if(text.begin(), text.end(), std::back_inserter(out),
		[&](char c) { return chars.find(c) == std::string_view::npos; });
	return out;
}

std::string str_repeat(std::string_view text, int n)
{
	std::string out;
	if (n < 1)
		return out;
	out.reserve(text.size() * static_cast<size_t>(n));
	for (int i = 0; i < n; ++i)
		out += text;
	return out;
}

std::string str_rand(int n, const char* alphabet)
{
	std::string out;
	if (n < 1 || !alphabet || !*alphabet)
		return out;
	out.reserve(static_cast<size_t>(n));
	std::random_device dev("/dev/urandom");
	std::mt19937 gen(dev());
	// The bounds are inclusive, hence the minus 1; the check for an empty alphabet keeps the upper
	// bound from becoming -1.
	std::uniform_int_distribution<int> pick(0, static_cast<int>(std::strlen(alphabet)) - 1);
	for (int i = 0; i < n; ++i)
		out += alphabet[pick(gen)];
	return out;
}

bool is_a_dir_char(const char& c)
{
	return c == '/';
}

bool contains_a_dir_char(const char* text)
{
	return std::strchr(text, '/') != nullptr;
}

bool contains_a_bad_dir_char(const char* text)
{
	return std::strpbrk(text, ":\\") != nullptr;
}

const char* strip_to_file(const char* path)
{
	const char* slash = std::strrchr(path, '/');
	return slash ? slash + 1 : path;
}

void split_extension(const std::string& path, std::string& base, std::string& extension)
{
	size_t dot = path.rfind('.');
	if (dot == std::string::npos)
	{
		base = path;
		extension.clear();
		return;
	}
	// Both parts are cut out before either output is assigned, so base or extension may be the
	// same string as path.
	std::string b = path.substr(0, dot), e = path.substr(dot + 1);
	base = std::move(b);
	extension = std::move(e);
}

void crunch_path(std::string& path)
{
	size_t from = 1;
	while (from < path.size())
	{
		size_t q = path.find("/..", from);
		if (q == std::string::npos)
			break;
		// "/..b" names a file, not the parent folder.
		if (q + 3 < path.size() && path[q + 3] != '/')
		{
			from = q + 1;
			continue;
		}
		if (q == 0)
			break;
		// Finds the slash before the name to drop. A relative "a/../b" has none there, so it stays
		// as it is.
		size_t prev = path.rfind('/', q - 1);
		if (prev == std::string::npos)
			break;
		// For "/a/b/../c" q is 4 and prev is 2, so 5 characters go and "/a/c" remains.
		path.erase(prev, q + 3 - prev);
		// The next "/.." may now begin at the joint: "/a/b/../../c" becomes "/a/../c" and then
		// "/c".
		from = prev;
	}
}
