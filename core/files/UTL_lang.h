#pragma once
// Choice of language: which of the program's languages are offered, which one the
// environment, the preferences and the command line ask for, and the locale of the
// loaded language. The chosen language lives in system_info; the loaded one in the
// translation tables.
#include <locale>
#include <string>
#include <vector>

#include "core/files/translate.h"

std::string UTL_get_iso_639_language_code(language lang);
std::string UTL_lang_get_folder(language lang);
// The display name without its '|' mark, e.g. "Deutsch".
std::string UTL_lang_get_button(language lang);

// The offered languages: all of them unless a disc has limited the list.
std::vector<language> UTL_lang_get_languages();
void UTL_lang_get_languages(std::vector<language>& out);

// The offered language the environment (LC_ALL, LC_MESSAGES, LANG) asks for; the only
// offered one when there is one; else fallback.
language UTL_get_default_language(language fallback);
// The language to start in: "--lang", else the "_lang" preference, else the environment;
// -1 when the user must be asked.
language UTL_get_language_from_prefs();
// Reads the "_lang" value of the program's settings file into value (left alone when it has
// none); the preference layer installs it. Without a reader the preference counts as unset.
// Returns the reader it replaces.
typedef void (*UTL_lang_pref_reader_fn)(int* value);
UTL_lang_pref_reader_fn UTL_set_lang_pref_reader(UTL_lang_pref_reader_fn fn);
// Loads the chosen language's table, or returns to English.
void UTL_translate_setup_for_lang();
// Restricts the offered languages to the "LANG <iso>" lines of a text file (a disc's
// "dvd_version.txt"); switches language when the chosen one is no longer offered.
void UTL_limit_lang(const std::string& path);
// Tests: every language offered again, as before any disc limited the list.
void UTL_lang_reset_for_tests();

// The row's "<locale>.UTF-8", else the bare locale name, else the environment's, else "C".
std::locale construct_locale(language lang);
// The locale of the loaded language.
const std::locale& UTL_translate_get_locale();
