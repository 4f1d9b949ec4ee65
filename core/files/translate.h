#pragma once
// Lookup of user-visible texts by their English form and context, and filling of
// numbered placeholders such as "%1:rate%". Without a loaded table every lookup gives
// the English text back.
//
// Tables are immutable once loaded and replaced as a whole, so lookups on worker
// threads may run while the main thread switches language.
#include <cstdint>
#include <string>
#include <vector>

// Rows of kLangInfo; -1 means no language chosen yet.
enum language : int32_t
{
	lang_none = -1,
	lang_english = 0,
	lang_french = 1,
	lang_german = 2,
	lang_russian = 3,
	lang_italian = 4,
	lang_spanish = 5,
	lang_portuguese = 6,
	lang_japanese = 7,
	lang_chinese = 8,
	lang_ukrainian = 9,
	lang_korean = 10,
	lang_count = 11,
};

struct lang_info
{
	const char* display_name;	// starts with '|', removed for buttons
	const char* folder;			// ends in '/'
	const char* resource_path;	// "RESOURCE:..."; null for English
	const char* loose_path;		// null for English
	const char* iso_639;
	const char* locale_name;
	int32_t number;
	int32_t plural_mode;		// 0: n < 2 singular; 1: n == 1 singular; 2: with genitive forms
};

extern const lang_info kLangInfo[lang_count];

// True for 0..10.
inline bool lang_is_valid(int l) { return l >= 0 && l < lang_count; }

// Loads the table of a language other than English. Messages go into the log stream.
void UTL_translate_load(language lang);
// Loads the table at any path ("RESOURCE:" or a file) as the given language's table.
void UTL_translate_load_path(language lang, const std::string& path);
// Returns to English.
void UTL_translate_clear();
language UTL_translate_get_currently_loaded_language();
void UTL_translate_set_dump_untran_strings(bool dump);
bool UTL_translate_get_dump_untran_strings();

// Appends the numbers of the placeholders of text.
void UTL_string_check(const std::string& text, std::vector<int>& numbers);

// table 0: normal, 1: genitive. Never fails: without an entry the English text comes back.
std::string UTL_translate_string(const std::string& english, int table = 0, const std::string& context = std::string());
// The assertion box's request line in the user's language; for UTL_set_assert_request.
std::string UTL_translated_assert_request();
// Chooses the singular or plural text by n and the loaded language's plural rule, translated.
std::string UTL_translate_plural(int n, const std::string& singular, const std::string& plural,
	const std::string& context = std::string());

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

