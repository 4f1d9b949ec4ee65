// Translation tables: loading a language's table from its embedded text file, lookups
// by English text and context, plural choice and placeholder filling.
#include "core/files/translate.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>

#include "core/types/program_info.h"
#include "core/files/ymap.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/UTL_stat.h"
#include "core/types/hl_string.h"
#include "core/types/assert.h"
#include "core/types/log.h"

// Indexed directly by the language value, so the rows must stay in the order of that enumeration.
// The first character of each display name is a mark that the loader's message skips. English has
// null paths and must not reach code that builds a string from them; UTL_translate_load turns it
// away beforehand.
const lang_info kLangInfo[lang_count] = {
	{"|English", "English/", nullptr, nullptr, "en", "en_US", 9, 1},
	{"|Français", "French/", "RESOURCE:French.txt", "Resources/text/French.txt", "fr", "fr_FR", 12, 0},
	{"|Deutsch", "German/", "RESOURCE:German.txt", "Resources/text/German.txt", "de", "de_DE", 7, 1},
	{"|Русский", "Russian/", "RESOURCE:Russian.txt", "Resources/text/Russian.txt", "ru", "ru_RU", 32, 2},
	{"|Italiano", "Italian/", "RESOURCE:Italian.txt", "Resources/text/Italian.txt", "it", "it_IT", 16, 1},
	{"|Español", "Spanish/", "RESOURCE:Spanish.txt", "Resources/text/Spanish.txt", "es", "es_ES", 10, 1},
	{"|Português", "Portuguese/", "RESOURCE:Portuguese.txt", "Resources/text/Portuguese.txt", "pt", "pt_PT", 22, 1},
	{"|日本語", "Japanese/", "RESOURCE:Japanese.txt", "Resources/text/Japanese.txt", "ja", "ja_JP", 17, 1},
	{"|中文", "Chinese/", "RESOURCE:Chinese.txt", "Resources/text/Chinese.txt", "zh", "zh_CN", 4, 1},
	{"|Українською", "Ukrainian/", "RESOURCE:Ukrainian.txt", "Resources/text/Ukrainian.txt", "uk", "uk_UA", 34, 2},
	{"|한국어", "Korean/", "RESOURCE:Korean.txt", "Resources/text/Korean.txt", "ko", "ko_KR", 18, 1},
};

namespace {

// A lookup key: the English text first, then its context, which is empty for an entry without one.
typedef std::pair<std::string, std::string> english_context;

} // namespace

struct UTL_english_context_hash
{
	size_t operator()(const english_context& k) const
	{
		const std::hash<std::string> h;
		// The shift makes the order of the two strings count. Without it, swapped pairs would
		// collide and a text equal to its context would hash to 0.
		return h(k.first) ^ (h(k.second) << 1);
	}
};

namespace {

typedef std::unordered_map<english_context, std::string, UTL_english_context_hash> dictionary_t;

// One loaded language. Never changed once published; a load publishes a new one.
struct translation_tables
{
	// Index 0 holds the STRING entries and index 1 the GENITIVE ones.
	dictionary_t dictionary[2];
	bool has_translation = false;
	int32_t plural_mode = 1;
	language current = lang_english;
};

std::atomic<std::shared_ptr<const translation_tables>>& tables_slot()
{
	// Being a local static, the slot is built on first use, so a lookup made during another file's
	// static initialisation already finds the English default.
	static std::atomic<std::shared_ptr<const translation_tables>> slot{std::make_shared<const translation_tables>()};
	return slot;
}

// The caller gets a shared owner of the current tables, which keeps them alive for the whole
// lookup even if a load publishes new ones meanwhile.
std::shared_ptr<const translation_tables> tables() { return tables_slot().load(std::memory_order_acquire); }

// The release store pairs with the acquire load in tables(), so a thread that sees the new pointer
// also sees the filled dictionaries.
void publish(std::shared_ptr<const translation_tables> t) { tables_slot().store(std::move(t), std::memory_order_release); }

UTL_stat g_debug_trans("translate/debug_hard_coded_strings", UTL_stat_tunable, 0.0f);

std::atomic<int32_t> dump_untran_strings{0};

// The untranslated-text dump: keys written this run and the file they go to.
struct untranslated_dump
{
	std::mutex lock;
	std::set<std::string> logged;
	bool opened = false;
	std::string err_path;
	std::ofstream of_missing;
};

untranslated_dump& dump()
{
	static untranslated_dump d;
	return d;
}

// Opens (and empties) the file at the first write of the run; the caller holds the lock.
void open_dump_locked(untranslated_dump& d)
{
	if (d.opened)
		return;
	// Set before the attempt, so a file that cannot be opened is not tried again for every missing
	// string.
	d.opened = true;
	d.err_path = std::string(UTL_program_info::system_folder) + "Untranslated Strings.txt";
	d.of_missing.open(d.err_path, std::ios::out | std::ios::trunc);
}

void clear_logged()
{
	untranslated_dump& d = dump();
	std::lock_guard<std::mutex> g(d.lock);
	// Only the set of keys is emptied. The file stays open, so strings missing in the next
	// language are added after the earlier ones.
	d.logged.clear();
}

void set_debug_trans_for_test_mode()
{
	if (cmdline.has_option("--translate_test"))
		g_debug_trans.m_value = 1.0f;
}

void loader_message(const std::string& text) { xer_locked() << text << "\n"; }

void line_error(const std::string& entry, const char* ending)
{
	loader_message("ERROR: language file line '" + entry + ending);
}

// Every byte masked but the ones placeholders and layout marks need.
std::string masked(const std::string& english)
{
	std::string out = english;
	for (size_t i = 0; i < out.size(); ++i)
	{
		const char c = english[i];
		// The byte after a percent sign survives so that the placeholder number does: "%1:name%
		// ok" becomes "%1:XXXX% XX", which the substitution functions can still fill.
		const bool after_percent = i > 0 && english[i - 1] == '%';
		if (c == ' ' || c == '%' || c == '-' || c == ':' || c == '{' || c == '|' || c == '}' || after_percent)
			continue;
		out[i] = 'X';
	}
	return out;
}

// Checks only that lead and continuation bytes fit together. Overlong forms and surrogates pass,
// so this is looser than the decoder used for case mapping.
bool simple_utf8_ok(const std::string& s)
{
	const size_t n = s.size();
	for (size_t i = 0; i < n;)
	{
		const unsigned char c = (unsigned char)s[i];
		size_t follow;
		if (c < 0x80)
			follow = 0;
		else if (c >= 0xC0 && c <= 0xDF)
			follow = 1;
		else if (c >= 0xE0 && c <= 0xEF)
			follow = 2;
		else if (c >= 0xF0 && c <= 0xF7)
			follow = 3;
		else
			return false;
		// i is below n, so the right side cannot wrap. The test keeps the loop below inside the
		// string.
		if (follow > n - i - 1)
			return false;
		for (size_t k = 1; k <= follow; ++k)
		{
			const unsigned char f = (unsigned char)s[i + k];
			if (f < 0x80 || f > 0xBF)
				return false;
		}
		i += follow + 1;
	}
	return true;
}

size_t leading_spaces(const std::string& s)
{
	size_t n = 0;
	while (n < s.size() && s[n] == ' ')
		++n;
	return n;
}

size_t trailing_spaces(const std::string& s)
{
	size_t n = 0;
	while (n < s.size() && s[s.size() - 1 - n] == ' ')
		++n;
	return n;
}

std::vector<int> sorted_placeholders(const std::string& s)
{
	std::vector<int> v;
	UTL_string_check(s, v);
	// Sorting lets a translation change the order of its placeholders: "%2:b% %1:a%" still matches
	// "%1:a% %2:b%", while a missing or repeated number shows up as a difference.
	std::sort(v.begin(), v.end());
	return v;
}

// One "STRING" or "GENITIVE" entry, the text after the keyword and its blank.
void add_entry(translation_tables& t, int table, const std::string& entry)
{
	// The first ==== divides the entry, so the English side cannot contain that sequence.
	const size_t split = entry.find("====");
	if (split == std::string::npos)
	{
		line_error(entry, "' missing ==== splitter.");
		return;
	}
	if (split + 4 == entry.size())
	{
		line_error(entry, "' missing right side translation.");
		return;
	}
	std::string english = entry.substr(0, split);
	std::string translation = entry.substr(split + 4);
	std::string context;

	static const std::string marker = "%%for_context::";
	// 15 is the length of the marker, so a shorter text cannot contain it.
	if (english.size() >= 15)
	{
		const size_t m = english.find(marker);
		if (m != std::string::npos)
		{
			const size_t start = m + marker.size();
			const size_t close = english.find("%%", start);
			// "Open%%for_context::menu%%" is stored as the text "Open" with the context "menu". If
			// the closing %% is missing, the context runs to the end of the English side.
			context = english.substr(start, close == std::string::npos ? std::string::npos : close - start);
			english.resize(m);
		}
	}
	str_unescape(english);
	str_unescape(translation);

	// The four checks from here on only report. The entry is still added, so a flawed translation
	// is shown in preference to English.
	if (sorted_placeholders(english) != sorted_placeholders(translation))
		line_error(entry, "' has incorrect translated parameters.");
	if (!simple_utf8_ok(entry))
		line_error(entry, "' contains invalid UTF8 characters.");
	if (leading_spaces(english) != leading_spaces(translation))
		line_error(entry, "' does not have the same leading spaces.");
	if (trailing_spaces(english) != trailing_spaces(translation))
		line_error(entry, "' does not have the same trailing spaces.");

	english_context key(std::move(english), std::move(context));
	auto found = t.dictionary[table].find(key);
	// The first translation of a key wins; a later one is logged and dropped.
	if (found != t.dictionary[table].end())
	{
		loader_message("ERROR: language file line '" + entry + "' is a second translation of " + found->first.first +
			"====" + found->second);
		return;
	}
	t.dictionary[table].emplace(std::move(key), std::move(translation));
}

void parse_body(ymap_class& f, translation_tables& t)
{
	while (f.cursor < f.end)
	{
		f.skip_blanks();
		int table = -1;
		if (f.TXT_str_scan_match("STRING", 0, 0))
			table = 0;
		else if (f.TXT_str_scan_match("GENITIVE", 0, 0))
			table = 1;
		if (table < 0)
		{
			// A line that starts with neither keyword is passed over without a message.
			f.skip_to_line_end();
			f.skip_white();
			continue;
		}
		// Exactly one blank is skipped, so further ones belong to the text: "STRING  Yes" with two
		// blanks gives an English side that starts with a space, which the leading-space check
		// depends on.
		++f.cursor;	 // the one blank after the keyword
		const unsigned char* start = f.cursor;
		f.skip_to_line_end();
		// The entry is copied before skip_white moves the cursor on, so it ends at the line end
		// and keeps its trailing spaces.
		const std::string entry((const char*)start, (size_t)(f.cursor - start));
		f.skip_white();
		add_entry(t, table, entry);
	}
}

} // namespace

void UTL_translate_load(language lang)
{
	if (!lang_is_valid(lang) || lang == lang_english)
	{
		UTL_translate_clear();
		return;
	}
	UTL_translate_load_path(lang, kLangInfo[lang].resource_path);
}

void UTL_translate_load_path(language lang, const std::string& path)
{
	if (!lang_is_valid(lang))
	{
		UTL_translate_clear();
		return;
	}
	set_debug_trans_for_test_mode();
	const lang_info& row = kLangInfo[lang];
	loader_message(std::string(" ==== CHANGING LANGUAGE TO: ") + (row.display_name + 1) + ". ====");

	// Until the new table is complete, lookups keep using the old one; a failed load
	// leaves English with the new row's plural rule.
	auto failed = std::make_shared<translation_tables>();
	failed->plural_mode = row.plural_mode;
	// The previous language is carried over, so after a failed load the getter still reports it
	// although lookups return English.
	failed->current = tables()->current;
	clear_logged();

	ymap_class f(path, 0, 0);
	if (!f.exists() || f.begin >= f.end)
	{
		loader_message("Could not find translation file: " + path + "; using English.");
		publish(std::move(failed));
		return;
	}
	const int versions[] = {900, 0};
	// The list of accepted versions ends with 0, and check_file returns the one it found.
	if (f.check_file(ymap_header_text, versions, "TRANSLATION", nullptr) != 900)
	{
		loader_message("Translation file " + path + " is not version 900 or has a bad header.");
		publish(std::move(failed));
		return;
	}

	auto next = std::make_shared<translation_tables>();
	next->plural_mode = row.plural_mode;
	parse_body(f, *next);

	// In mode 2 the genitive serves counts such as 2 to 4, while 5 and up look the same key up in
	// table 0. A genitive without that partner would show English for those counts.
	if (next->plural_mode == 2)
		for (const auto& [key, genitive] : next->dictionary[1])
			if (next->dictionary[0].find(key) == next->dictionary[0].end())
				loader_message("WARNING: language file line " + key.first + "====" + genitive +
					" is provided in genitive but not plural case.");

	next->has_translation = true;
	next->current = lang;
	// The table has to be complete by now: once published, other threads may be reading it.
	publish(std::move(next));
	// The option can switch the dump on after a successful load, but its absence does not switch
	// it off.
	if (cmdline.has_option("--missing_strings"))
		dump_untran_strings = 1;
}

void UTL_translate_clear()
{
	set_debug_trans_for_test_mode();
	clear_logged();
	// A default table has no translation and plural mode 1, which is the state for English.
	publish(std::make_shared<const translation_tables>());
}

language UTL_translate_get_currently_loaded_language() { return tables()->current; }

void UTL_translate_set_dump_untran_strings(bool d) { dump_untran_strings = d ? 1 : 0; }

bool UTL_translate_get_dump_untran_strings() { return dump_untran_strings != 0; }

namespace {

void dump_untranslated(const std::string& english, const std::string& context)
{
	// The key has the form add_entry takes apart, so a dumped line follows the layout of a STRING
	// entry in a language file.
	const std::string key = english + "%%for_context::" + context + "%%";
	untranslated_dump& d = dump();
	std::lock_guard<std::mutex> g(d.lock);
	// insert reports false for a key already present, so a string is written once until
	// clear_logged empties the set.
	if (!d.logged.insert(key).second)
		return;
	open_dump_locked(d);
	if (!d.of_missing)
		return;
	std::string left = key;
	str_escape(left);
	d.of_missing << "STRING " << left << "====" << english << "\n";
	// Flushing after each line keeps what was found so far on disk if the program ends abruptly.
	d.of_missing.flush();
}

} // namespace

// Assertions (in the ground layer) show their request line in the user's language.
std::string UTL_translated_assert_request() { return UTL_translate_string("Please report this to Orrinth.", 0, ""); }

std::string UTL_translate_string(const std::string& english, int table, const std::string& context)
{
	// Tested before the tables are consulted, so masking also works in English. Text that stays
	// readable on screen then did not come through this function.
	if (!(g_debug_trans.m_value == 0.0f))
		return masked(english);
	// The snapshot is held until return, so the entry found stays valid while its text is copied.
	const auto t = tables();
	if (!t->has_translation)
		return english;
	const int which = table == 1 ? 1 : 0;
	const dictionary_t& dict = t->dictionary[which];
	auto found = dict.find(english_context(english, context));
	if (found != dict.end())
		return found->second;
	// A string is dumped when its exact context has no entry, even if the lookup without context
	// below then succeeds.
	if (dump_untran_strings != 0)
		dump_untranslated(english, context);
	found = dict.find(english_context(english, std::string()));
	return found != dict.end() ? found->second : english;
}

std::string UTL_translate_plural(int n, const std::string& singular, const std::string& plural,
	const std::string& context)
{
	const auto t = tables();
	switch (t->plural_mode)
	{
	case 0:
		// Mode 0 uses the singular for 0 as well as for 1.
		return UTL_translate_string(n < 2 ? singular : plural, 0, std::string());
	case 2:
	{
		const int m10 = n % 10;
		const int m100 = n % 100;
		// 21, 31, 101 ... take the singular as 1 does; 11, 111 ... do not. The installer's time,
		// rate and server-count texts rely on it to read right in Russian and Ukrainian.
		if (m10 == 1 && m100 != 11)
			return UTL_translate_string(singular, 0, std::string());
		// 22 and 34 pass this test, while 12 to 14 fail it and take the ordinary plural, as 5
		// does.
		if (m10 >= 2 && m10 <= 4 && !(m100 >= 10 && m100 <= 20))
		{
			const bool has_genitive = t->dictionary[1].find(english_context(plural, context)) != t->dictionary[1].end();
			// Table 1 is asked only when it has an entry, because a miss there would return the
			// English text instead of the ordinary plural from table 0.
			return UTL_translate_string(plural, has_genitive ? 1 : 0, std::string());
		}
		return UTL_translate_string(plural, 0, std::string());
	}
	default:
		// Mode 1, and any mode without a case above, uses the singular for exactly 1, so 0 takes
		// the plural.
		return UTL_translate_string(n == 1 ? singular : plural, 0, std::string());
	}
}

// Appends the placeholder numbers in order of appearance, repeats included, and does not clear the
// vector first.
void UTL_string_check(const std::string& text, std::vector<int>& numbers)
{
	size_t p = 0;
	while (true)
	{
		const size_t open = text.find('%', p);
		if (open == std::string::npos)
			return;
		const size_t colon = text.find(':', open);
		const size_t close = colon == std::string::npos ? std::string::npos : text.find('%', colon);
		if (close == std::string::npos)
		{
			p = open + 1;
			continue;
		}
		// A lone percent sign is told apart by its number. In "50% of %1:total%" the first one
		// reads as 0, so the scan moves on by one character and then finds placeholder 1.
		const long n = std::strtol(text.c_str() + open + 1, nullptr, 10);
		if (n > 0)
		{
			numbers.push_back((int)n);
			p = close + 1;
		}
		else
			p = open + 1;
	}
}

std::string UTL_string_sub_x(const std::string& text, int count, const std::string* const* args)
{
	std::string out = text;
	size_t p = 0;
	while (true)
	{
		size_t open = out.find('%', p);
		if (open == std::string::npos)
			break;
		size_t colon = out.find(':', open);
		size_t close = colon == std::string::npos ? std::string::npos : out.find('%', colon);
		if (close == std::string::npos)
		{
			p = open + 1;
			continue;
		}
		long n = std::strtol(out.c_str() + open + 1, nullptr, 10);
		// A number outside 1 to count leaves the placeholder in the text as written.
		if (n >= 1 && n <= count)
		{
			const std::string& value = *args[n - 1];
			out.replace(open, close - open + 1, value);
			// The scan resumes after the inserted value, so percent signs inside it, for example
			// in a file name, are not taken for placeholders.
			p = open + value.size();
		}
		else
			p = open + 1;
	}
	return out;
}

std::string UTL_string_sub(const std::string& text, const std::string& a1)
{
	// The array holds addresses, so the values are not copied; they need to live only until the
	// call returns.
	const std::string* args[] = {&a1};
	return UTL_string_sub_x(text, 1, args);
}

std::string UTL_string_sub(const std::string& text, const std::string& a1, const std::string& a2)
{
	const std::string* args[] = {&a1, &a2};
	return UTL_string_sub_x(text, 2, args);
}

std::string UTL_string_sub(const std::string& text, const std::string& a1, const std::string& a2, const std::string& a3)
{
	const std::string* args[] = {&a1, &a2, &a3};
	return UTL_string_sub_x(text, 3, args);
}

std::string UTL_string_sub(const std::string& text, const std::string& a1, const std::string& a2, const std::string& a3,
	const std::string& a4)
{
	const std::string* args[] = {&a1, &a2, &a3, &a4};
	return UTL_string_sub_x(text, 4, args);
}

std::string UTL_string_sub(const std::string& text, const std::string& a1, const std::string& a2, const std::string& a3,
	const std::string& a4, const std::string& a5)
{
	const std::string* args[] = {&a1, &a2, &a3, &a4, &a5};
	return UTL_string_sub_x(text, 5, args);
}

std::string UTL_string_sub(const std::string& text, const std::string& a1, const std::string& a2, const std::string& a3,
	const std::string& a4, const std::string& a5, const std::string& a6)
{
	const std::string* args[] = {&a1, &a2, &a3, &a4, &a5, &a6};
	// The count is the limit for indexing args, so here and in the shorter forms it must equal the
	// array's length.
	return UTL_string_sub_x(text, 6, args);
}
