#pragma once
// Upper- and lower-casing of UTF-8 text by the loaded language's locale, one UTF-16
// unit at a time. Bytes that are not well-formed UTF-8 are copied unchanged, so a path
// or text never gains NUL bytes or loses bytes it had.
#include <functional>
#include <string>
#include <string_view>

std::string to_uppercase(std::string_view text);
std::string to_lowercase(std::string_view text);

// Applies f to every UTF-16 unit of the well-formed characters of text.
std::string utf8_transform(std::string_view text, const std::function<char16_t(char16_t)>& f);
