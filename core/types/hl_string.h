#pragma once
// Text helpers shared by the whole program: formatting into strings, numbers and
// byte counts as text, locale-independent float text, case-insensitive search,
// replacing, escaping, splitting, trimming and a few path-name helpers.
#include <charconv>
#include <cstdarg>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <llvm/ADT/SmallVector.h>

// Accented Latin-1 letters (UTF-8, two bytes) to their plain ASCII letter.
extern const std::unordered_map<std::string, char> diacritics_map;

// Number layouts of flt_to_str and int_to_str; unknown values act as str_format_plain.
enum str_format_type : int
{
	str_format_plain = 0,
	str_format_zero_padded = 1,
	str_format_padded = 2,
	str_format_signed = 3,
	str_format_grouped = 4,
};

// Formatting into strings.
std::string stl_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string stl_vprintf(const char* fmt, va_list args);
// The same, replacing what out held.
void stl_printf(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void ouf_printf(std::ofstream& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// A byte count with a binary unit ("1.00 kb"); steps of 1024 up to "pb".
std::string str_format_bytes(long bytes);

// Non-finite values render as "nan", "inf" or "-inf" and are logged.
std::string flt_to_str(float value, int width, int precision, str_format_type type);
// minus_zero: render 0 as "-0".
std::string int_to_str(int value, int width, str_format_type type, int minus_zero);

namespace charconv_compat {
std::to_chars_result to_chars(char* first, char* last, float value);
std::to_chars_result to_chars(char* first, char* last, double value);
}

// Fixed text with 9 (float) or 17 (double) decimals when short, else the shortest
// round-trip text in the form "1.2345E5".
template <typename T> bool charconv_to_str(std::string& out, T value);
// Locale-independent parse (fixed or scientific); trailing characters are not checked.
template <typename T> bool charconv_from_str(std::string_view text, T& value);

extern template bool charconv_to_str<float>(std::string&, float);
extern template bool charconv_to_str<double>(std::string&, double);
extern template bool charconv_from_str<float>(std::string_view, float&);
extern template bool charconv_from_str<double>(std::string_view, double&);

std::optional<int> to_int(const std::string_view& text);
float chr_to_flt(const char& c);
// The value of a hexadecimal digit of either case; -1 for any other byte.
int hex_digit_value(char c);
bool str_is_int(const std::string& text);
bool str_is_flt(const std::string& text);

// Comparison and search, case-insensitive through toupper of the current locale.
bool iequals(const std::string& a, const std::string& b);
bool lo_case_find_str(const char* needle, const char* haystack);
bool icontains(const std::string& haystack, const std::string& needle);
bool icontains(const char* haystack, const std::string& needle);
bool icontains(const std::string& haystack, const char* needle);
bool icontains(const char* haystack, const char* needle);
const char* skyvane_strcasestr(const char* haystack, const char* needle);
bool icontains_normalized(std::string_view haystack, std::string_view needle);
std::string skyvane_normalize_string(std::string_view text);
bool str_has_prefix(std::string_view text, std::string_view prefix);
bool str_has_prefix(std::string_view text, const std::vector<std::string>& prefixes);
void cut_to_match(std::string& text, std::string_view other);
bool is_space(const char& c);

// Replacing and escaping. The pattern must not be empty.
void str_replace_all(std::string& text, std::string_view pattern, std::string_view replacement);
std::string str_replace(std::string_view text, std::string_view pattern, std::string_view replacement);
void str_unescape(std::string& text);
void str_escape(std::string& text);

// Splitting; empty pieces are dropped. The separator must not be empty.
std::vector<std::string> str_tokenize(std::string_view text, std::string_view delimiters);
std::vector<std::string> str_split_lines(std::string_view text);
llvm::SmallVector<std::string, 8> str_split(std::string_view text, std::string_view separator);
llvm::SmallVector<std::string_view, 8> split(std::string_view text, std::string_view separator);

// Trimming and stripping.
std::string trim_whitespace(std::string_view text);
void strip_whitespace(std::string& text);
void strip_non_alphanumeric(std::string& text);
std::string nuke_nonalphanumerics(std::string_view text);
std::string strip_chars(std::string_view text, std::string_view chars);
std::string str_repeat(std::string_view text, int n);
std::string str_rand(int n, const char* alphabet);

// Path names; the program writes paths with '/'.
bool is_a_dir_char(const char& c);
bool contains_a_dir_char(const char* text);
bool contains_a_bad_dir_char(const char* text);
const char* strip_to_file(const char* path);
void split_extension(const std::string& path, std::string& base, std::string& extension);
// Removes "name/.." steps in place; only whole ".." components count.
void crunch_path(std::string& path);
