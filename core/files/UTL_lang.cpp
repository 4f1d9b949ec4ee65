/*
 * Decides which languages are offered, picks one for the user and loads its translation tables.
 * The offered list is shared state behind g_all_lock: it fills with every language on first use,
 * and UTL_limit_lang can narrow it to those a file names. UTL_get_language_from_prefs only returns
 * its choice, while UTL_translate_setup_for_lang loads what system_info->language holds, so that
 * field must be set first. The locale handed out follows the language whose tables are loaded.
 */
#include "core/files/UTL_lang.h"

#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "core/files/ymap.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/hl_string.h"
#include "core/types/log.h"
#include "core/types/sysinfo.h"

namespace {

// The offered languages; empty until first asked for.
std::mutex g_all_lock;
std::vector<language> g_all;

// Returns a copy made under the lock, so callers can walk it while UTL_limit_lang replaces the
// list.
std::vector<language> offered()
{
	std::lock_guard<std::mutex> g(g_all_lock);
	if (g_all.empty())
	{
		g_all.reserve(lang_count);
		for (int i = 0; i < lang_count; ++i)
			g_all.push_back(language(i));
	}
	return g_all;
}

bool contains(const std::vector<language>& list, int lang)
{
	for (language l : list)
		if (l == lang)
			return true;
	return false;
}

language default_language_of(const std::vector<language>& list, language fallback)
{
	if (list.empty())
	{
		skyvane_log_write(LOG_ERROR, "TRN", "No translatable languages found.");
		return fallback;
	}
	if (list.size() == 1)
		return list.front();

	const char* value = nullptr;
	// The first variable that is set wins, even when it is empty or matches nothing: LC_ALL=C with
	// LANG=de_DE ends in the fallback.
	for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
		if ((value = std::getenv(name)) != nullptr)
			break;
	if (value && std::string(value).size() >= 2)
	{
		// Only the first two characters count, so "de_DE.UTF-8" is looked up as "de".
		const std::string code(value, 2);
		for (language l : list)
			if (code == kLangInfo[l].iso_639)
				return l;
	}
	skyvane_log_write(LOG_DEBUG, "TRN", "Unable to determine default language. May need to prompt the user to select.");
	return fallback;
}

// Makes the tables match a chosen language; anything but a translated language is English.
void load_chosen(int chosen)
{
	// Language 0 takes the clearing branch too, since it needs no tables.
	if (chosen > 0 && lang_is_valid(chosen))
		UTL_translate_load(language(chosen));
	else
		UTL_translate_clear();
}

} // namespace

std::string UTL_get_iso_639_language_code(language lang)
{
	return lang_is_valid(lang) ? kLangInfo[lang].iso_639 : "";
}

std::string UTL_lang_get_folder(language lang)
{
	return lang_is_valid(lang) ? kLangInfo[lang].folder : "";
}

std::string UTL_lang_get_button(language lang)
{
	return lang_is_valid(lang) ? str_replace(kLangInfo[lang].display_name, "|", "") : "";
}

std::vector<language> UTL_lang_get_languages() { return offered(); }

void UTL_lang_get_languages(std::vector<language>& out) { out = offered(); }

language UTL_get_default_language(language fallback) { return default_language_of(offered(), fallback); }

namespace {
UTL_lang_pref_reader_fn s_lang_pref_reader = nullptr;
}  // namespace

// Returns the reader that was set before, so a caller can put it back.
UTL_lang_pref_reader_fn UTL_set_lang_pref_reader(UTL_lang_pref_reader_fn fn)
{
	return std::exchange(s_lang_pref_reader, fn);
}

language UTL_get_language_from_prefs()
{
	const language d = UTL_get_default_language(lang_none);
	// Later sources override earlier ones: the environment's default, the stored preference, then
	// --lang. An unknown --lang code leaves the value as it was.
	int r = d;
	if (s_lang_pref_reader)
		s_lang_pref_reader(&r);
	if (cmdline.has_option("--lang"))
	{
		const std::string code = cmdline.get_option("--lang");
		for (int i = 0; i < lang_count; ++i)
			if (code == kLangInfo[i].iso_639)
				r = i;
	}
	if (contains(offered(), r))
		return language(r);
	skyvane_log_write(LOG_WARN, "TRN", "Resetting language selection to %s",
		d == lang_none ? "force user selection" : kLangInfo[d].iso_639);
	return d;
}

void UTL_translate_setup_for_lang() { load_chosen(system_info->language); }

void UTL_limit_lang(const std::string& path)
{
	std::vector<language> found;
	{
		ymap_class f(path, 0, 0);
		while (f.in_file())
		{
			f.skip_blanks();
			if (f.TXT_str_scan_match("LANG", 0, 0))
			{
				std::string code;
				f.TXT_str_scan_eoln(&code);
				for (int i = 0; i < lang_count; ++i)
					if (code == kLangInfo[i].iso_639)
						found.push_back(language(i));
				continue;
			}
			f.skip_to_line_end();
			f.skip_white();
		}
	}
	// A file that names no known language leaves the offered list unchanged.
	if (found.empty())
		return;
	{
		std::lock_guard<std::mutex> g(g_all_lock);
		g_all = found;
	}
	// A chosen language that is still offered is kept; otherwise a new default comes from the
	// narrowed list, and lang_none changes nothing.
	const int chosen = system_info->language;
	if (contains(found, chosen))
		return;
	const language d = default_language_of(found, lang_none);
	if (d >= 0 && d != chosen)
	{
		g_system_info.language = d;
		load_chosen(d);
	}
}

void UTL_lang_reset_for_tests()
{
	std::lock_guard<std::mutex> g(g_all_lock);
	// An empty list makes the next offered() fill it with all languages again.
	g_all.clear();
}

std::locale construct_locale(language lang)
{
	const std::string name = lang_is_valid(lang) ? kLangInfo[lang].locale_name : "C";
	// "" is the user's environment locale.
	const std::string candidates[] = {name + ".UTF-8", name, std::string()};
	// std::locale throws runtime_error for a name the system lacks, which moves on to the next
	// candidate: for "C" that is "C.UTF-8", "C", then "".
	for (const std::string& candidate : candidates)
	{
		try
		{
			return std::locale(candidate.c_str());
		}
		catch (const std::runtime_error&)
		{
		}
	}
	return std::locale::classic();
}

const std::locale& UTL_translate_get_locale()
{
	// Built once; never rebuilt, so references stay valid.
	static const std::vector<std::locale> s_locales = [] {
		std::vector<std::locale> v;
		v.reserve(lang_count);
		for (int i = 0; i < lang_count; ++i)
			v.push_back(construct_locale(language(i)));
		return v;
	}();
	const language loaded = UTL_translate_get_currently_loaded_language();
	// The list is indexed by language number; with no valid language loaded, entry 0 is used.
	return s_locales[lang_is_valid(loaded) ? loaded : 0];
}
