#pragma once
// Lookup of user-visible texts by their English form and context, and filling of
// numbered placeholders such as "%1:rate%". Until the language tables are loaded
// every lookup gives the English text back.
#include <string>

std::string UTL_translate_string(const std::string& english, int table = 0, const std::string& context = std::string());

// Replaces each placeholder "%n:label%" whose n is 1..count by args[n - 1];
// inserted values are never scanned again.
std::string UTL_string_sub_x(const std::string& text, int count, const std::string* const* args);
std::string UTL_string_sub(const std::string& text, const std::string& a1);
std::string UTL_string_sub(const std::string& text, const std::string& a1, const std::string& a2);
std::string UTL_string_sub(const std::string& text, const std::string& a1, const std::string& a2, const std::string& a3);
std::string UTL_string_sub(const std::string& text, const std::string& a1, const std::string& a2, const std::string& a3,
	const std::string& a4);
std::string UTL_string_sub(const std::string& text, const std::string& a1, const std::string& a2, const std::string& a3,
	const std::string& a4, const std::string& a5);
std::string UTL_string_sub(const std::string& text, const std::string& a1, const std::string& a2, const std::string& a3,
	const std::string& a4, const std::string& a5, const std::string& a6);

// Limits the languages offered to those named by the "LANG <code>" lines of a text file.
void UTL_limit_lang(const std::string& path);
