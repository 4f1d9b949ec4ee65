/*
 * Checks how the interface language is chosen, limited and loaded. Cases that depend on
 * environment variables run in a child process, which hands its findings back as one string for
 * the parent to compare. Loading takes two steps: the choice goes into g_system_info.language,
 * then UTL_translate_setup_for_lang loads the tables for it. The last two tests do this in the
 * test process itself, so they change state that other tests share.
 */
#include "core/files/UTL_lang.h"

#include <gtest/gtest.h>

#include <sstream>

#include "child_process.h"
#include "core/types/log.h"
#include "core/types/sysinfo.h"
#include "kit/temp_dir.h"

namespace {

typedef std::vector<std::pair<std::string, std::string>> env_t;

TEST(LangRows, CodesButtonsAndFolders)
{
	EXPECT_EQ(UTL_get_iso_639_language_code(lang_english), "en");
	EXPECT_EQ(UTL_get_iso_639_language_code(lang_ukrainian), "uk");
	EXPECT_EQ(UTL_lang_get_button(lang_german), "Deutsch");
	EXPECT_EQ(UTL_lang_get_button(lang_korean), "한국어");
	EXPECT_EQ(UTL_lang_get_folder(lang_portuguese), "Portuguese/");
	// 11 is one past the last language; the lookup answers with an empty string instead of
	// failing.
	EXPECT_EQ(UTL_get_iso_639_language_code(language(11)), "");
	std::vector<language> all;
	UTL_lang_get_languages(all);
	ASSERT_EQ(all.size(), 11u);
	// The list must follow the numeric values, because preferences store the bare number: "_lang
	// 2" means German only while German is the third entry.
	for (int i = 0; i < lang_count; ++i)
		EXPECT_EQ(all[i], i);
}

// The start-up language from the environment, the "_lang" preference and "--lang",
// each case in a child with its own environment and home folder.
TEST(LangStartup, EnvironmentPreferenceAndCommandLine)
{
	// Later sources win: environment, then the preference file, then the command line. Among the
	// variables LC_ALL comes before LC_MESSAGES and LANG, and one that is set but empty still
	// counts. A stored 42 is outside the table and is dropped, so es_ES decides, while a stored 0
	// is a real choice of English and differs from lang_none.
	const struct
	{
		const char* name;
		env_t env;
		const char* prefs;	// file body, null for no file
		std::vector<std::string> args;
		int expected;
		const char* log_line;  // a line the log must hold, or null
	} cases[] = {
		{"LANG", {{"LANG", "pt_BR.UTF-8"}}, nullptr, {}, lang_portuguese, nullptr},
		{"LC_MESSAGES before LANG", {{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}}, nullptr, {}, lang_french,
			nullptr},
		{"LC_ALL first", {{"LANG", "de_DE"}, {"LC_MESSAGES", "fr_FR"}, {"LC_ALL", "ja_JP.UTF-8"}}, nullptr, {},
			lang_japanese, nullptr},
		{"empty LC_ALL hides LANG", {{"LC_ALL", ""}, {"LANG", "de_DE.UTF-8"}}, nullptr, {}, lang_none,
			"W/TRN: Resetting language selection to force user selection"},
		{"C locale", {{"LANG", "C"}}, nullptr, {}, lang_none,
			"D/TRN: Unable to determine default language. May need to prompt the user to select."},
		{"case-sensitive code", {{"LANG", "DE_de"}}, nullptr, {}, lang_none, nullptr},
		{"nothing", {}, nullptr, {}, lang_none, "W/TRN: Resetting language selection to force user selection"},
		{"preference beats environment", {{"LANG", "fr_FR.UTF-8"}}, "_lang 2\n", {}, lang_german, nullptr},
		{"--lang beats preference", {}, "_lang 2\n", {"--lang=ru"}, lang_russian, nullptr},
		{"unknown --lang ignored", {}, "_lang 2\n", {"--lang=xx"}, lang_german, nullptr},
		{"--pref: option", {{"LANG", "fr_FR"}}, "_lang 2\n", {"--pref:_lang=4"}, lang_italian, nullptr},
		{"stored value out of range", {{"LANG", "es_ES.UTF-8"}}, "_lang 42\n", {}, lang_spanish,
			"W/TRN: Resetting language selection to es"},
		{"stored English", {{"LANG", "es_ES.UTF-8"}}, "_other 1\n_lang 0\n", {}, lang_english, nullptr},
	};
	for (const auto& c : cases)
	{
		// Each case gets a new home folder, so no preference file or log from an earlier case can
		// influence it.
		skv_test::temp_dir home;
		if (c.prefs)
			home.write(".sky-vane/Skyvane Installer.prf", std::string("I\n10 Version\n") + c.prefs);
		env_t env = c.env;
		// HOME points the child at the temporary folder, which is where the preference file
		// written above is looked up.
		env.push_back({"HOME", home.path()});
		// The log is started before the language is determined, to catch its messages, and stopped
		// before the file is read, so that the text is complete. The answer is the language number
		// on the first line and the log below it.
		const auto r = skv_test::run_in_child(env, c.args, [&] {
			skyvane_log_start(home.path(), 0);
			const language l = UTL_get_language_from_prefs();
			skyvane_log_stop();
			return std::to_string(l) + "\n" + home.read("Skyvane Installer Log.txt");
		});
		// Without a normal exit the output means nothing, so the test stops here.
		ASSERT_TRUE(r.exited_normally) << c.name;
		const size_t nl = r.out.find('\n');
		EXPECT_EQ(r.out.substr(0, nl), std::to_string(c.expected)) << c.name;
		if (c.log_line)
		{
			EXPECT_NE(r.out.find(c.log_line), std::string::npos) << c.name << "\n" << r.out;
		}
	}
}

// The other cases write version 10 in the header. With 9 the whole file is passed over, including
// its valid "_lang 2", and LANG decides: Italian, not German.
TEST(LangStartup, PreferenceFileWithBadHeaderIsIgnored)
{
	skv_test::temp_dir home;
	home.write(".sky-vane/Skyvane Installer.prf", "I\n9 Version\n_lang 2\n");
	const auto r = skv_test::run_in_child({{"HOME", home.path()}, {"LANG", "it_IT"}}, {},
		[] { return std::to_string(UTL_get_language_from_prefs()); });
	ASSERT_TRUE(r.exited_normally);
	EXPECT_EQ(r.out, std::to_string(lang_italian));
}

// A disc's "LANG" lines limit the offered languages and may switch the language at once.
TEST(LangDisc, LimitsOfferedLanguages)
{
	// A current choice that is still offered stays. Otherwise a single offered language is taken,
	// or else the one from the environment if it is offered; failing that, the old choice remains
	// even though it is not on the list. With en and de offered, French chosen and LANG=de_DE, the
	// result is German. Leading blanks and CR line ends are accepted, duplicates are kept, and a
	// disc without a usable LANG line leaves all eleven on offer.
	const struct
	{
		const char* name;
		const char* disc;
		env_t env;
		int chosen_before;
		std::string offered;  // iso codes after
		int chosen_after;
		int loaded_after;
	} cases[] = {
		{"switch to environment", "LANG en\n  LANG de\nOTHER x\n", {{"LANG", "de_DE.UTF-8"}}, lang_french, "en de",
			lang_german, lang_german},
		{"switch to English", "LANG en\r\nLANG de\r\n", {{"LANG", "en_GB.UTF-8"}}, lang_french, "en de", lang_english,
			lang_english},
		{"no usable environment keeps choice", "LANG en\nLANG de\n", {}, lang_french, "en de", lang_french,
			lang_french},
		{"chosen still offered", "LANG fr\nLANG fr\nLANG ko\n", {{"LANG", "ko_KR"}}, lang_french, "fr fr ko",
			lang_french, lang_french},
		{"one language is the default", "LANG ko\n", {{"LANG", "de_DE"}}, lang_french, "ko", lang_korean,
			lang_korean},
		{"no LANG lines", "VERSION 12\nLANGUAGE fr\nLANG\n", {{"LANG", "de_DE"}}, lang_french,
			"en fr de ru it es pt ja zh uk ko", lang_french, lang_french},
		{"unknown codes", "LANG xx\nLANG fr_FR\n", {{"LANG", "de_DE"}}, lang_french,
			"en fr de ru it es pt ja zh uk ko", lang_french, lang_french},
	};
	for (const auto& c : cases)
	{
		skv_test::temp_dir disc;
		disc.write("dvd_version.txt", c.disc);
		const auto r = skv_test::run_in_child(c.env, {}, [&] {
			// The old choice is loaded first, so the last number of the output shows whether the
			// limit also reloaded the tables and did not merely change the setting.
			g_system_info.language = c.chosen_before;
			UTL_translate_setup_for_lang();
			UTL_limit_lang(disc / "dvd_version.txt");
			std::ostringstream s;
			for (language l : UTL_lang_get_languages())
				s << UTL_get_iso_639_language_code(l) << " ";
			s << "|" << system_info->language << "|" << UTL_translate_get_currently_loaded_language();
			return s.str();
		});
		ASSERT_TRUE(r.exited_normally) << c.name;
		// The child puts a blank after every code, hence the " |" behind the expected list.
		EXPECT_EQ(r.out, c.offered + " |" + std::to_string(c.chosen_after) + "|" + std::to_string(c.loaded_after))
			<< c.name;
	}
}

TEST(LangSetup, ChosenLanguageDecidesTheTables)
{
	// The setting is global to the test process and is put back at the end for the tests that
	// follow.
	const int saved = g_system_info.language;
	g_system_info.language = lang_german;
	UTL_translate_setup_for_lang();
	EXPECT_EQ(UTL_translate_get_currently_loaded_language(), lang_german);
	EXPECT_EQ(UTL_translate_string("Quit Skyvane."), "Skyvane beenden.");

	// Nothing chosen, or a value outside the table, is English.
	for (int chosen : {0, -1, 11})
	{
		// German is loaded anew in every round; otherwise English could simply be left over from
		// the round before.
		g_system_info.language = lang_german;
		UTL_translate_setup_for_lang();
		g_system_info.language = chosen;
		UTL_translate_setup_for_lang();
		EXPECT_EQ(UTL_translate_get_currently_loaded_language(), lang_english) << chosen;
		EXPECT_EQ(UTL_translate_string("Quit Skyvane."), "Quit Skyvane.") << chosen;
	}
	g_system_info.language = saved;
}

TEST(LangLocale, FollowsTheLoadedLanguage)
{
	EXPECT_EQ(construct_locale(lang_german).name(), "de_DE.UTF-8");
	EXPECT_EQ(construct_locale(lang_ukrainian).name(), "uk_UA.UTF-8");
	// Kept as a reference for the address check below. It relies on no other language being loaded
	// at this point; LangSetup ends with English.
	const std::locale& english = UTL_translate_get_locale();
	EXPECT_EQ(english.name(), "en_US.UTF-8");
	UTL_translate_load(lang_russian);
	EXPECT_EQ(UTL_translate_get_locale().name(), "ru_RU.UTF-8");
	UTL_translate_clear();
	// Compares addresses, not names: clearing must bring back the very same locale object, so a
	// reference held by a caller still refers to the current one.
	EXPECT_EQ(&UTL_translate_get_locale(), &english);
}

} // namespace
