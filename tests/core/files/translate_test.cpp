/*
 * Tests the translation tables: how table lines are parsed and reported, how a lookup falls back
 * to English, plural rules, placeholder filling, the list of missing strings, and the content of
 * the embedded tables. The loaded table is state shared by the whole process: a load or a clear
 * replaces it, and lookups from any thread read it. Tests on the fixture load small tables written
 * on the spot and compare the exact log text that each load adds. Tests that need command-line
 * options, another current folder or the list of missing strings run in a child process, which
 * hands its findings back as one string.
 */
#include "core/files/translate.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "core/files/err_code.h"
#include "core/types/UTL_stat.h"
#include "core/types/log.h"
#include "core/ui/cmnd.h"
#include "core/ui/ytim.h"
#include "kit/temp_dir.h"

namespace {

// A good header has three lines, with the version number on the second and the type word on the
// third; tests alter one of them to have a table refused.
const std::string k_header = "A\n900 Version\nTRANSLATION\n";

// Gives each test a folder with a log of its own. The table and the dump switch belong to the
// process, not to the fixture, so TearDown resets both to keep one test's language out of the
// next.
class Translate : public ::testing::Test
{
protected:
	// Being a member, it is destroyed after TearDown has stopped the log that lives in it.
	skv_test::temp_dir dir;

	void SetUp() override { skyvane_log_start(dir.path(), 0); }
	void TearDown() override
	{
		UTL_translate_clear();
		UTL_translate_set_dump_untran_strings(false);
		skyvane_log_stop();
	}

	// Reads the whole file again at each call, so a line counts only once the logger has written
	// it out.
	std::string log() const { return dir.read("Skyvane Installer Log.txt"); }

	// Loads body (after a good header unless one is given) as the language's table;
	// returns what the loader wrote to the log.
	std::string load(language lang, const std::string& body, const std::string& header = k_header)
	{
		dir.write("table.txt", header + body);
		// The length of the log before the load marks where this load's own lines begin, so
		// earlier loads in the same test do not show up in the result.
		const size_t before = log().size();
		UTL_translate_load_path(lang, dir / "table.txt");
		return log().substr(before);
	}
};

TEST_F(Translate, WithoutTableEveryTextIsEnglish)
{
	// Nothing has been loaded, so the key itself comes back, whatever the table number or context
	// asked for.
	EXPECT_EQ(UTL_translate_string("Cancel"), "Cancel");
	EXPECT_EQ(UTL_translate_string("Cancel", 1, "ctx"), "Cancel");
	EXPECT_EQ(UTL_translate_get_currently_loaded_language(), lang_english);
}

TEST_F(Translate, GrammarStoresDropsAndReportsEachLine)
{
	// Each line tries one rule. One space or tab after the keyword is the separator and further
	// spaces belong to the text, so the key of the second entry is " Two". The first "===="
	// splits, which gives A the text "B====C". Lines starting with "STRINGS", "#STRING" or
	// "string", and a bare "STRING", are passed over without a report. Spaces before the keyword
	// and a carriage return at the end are dropped, and the last line needs no line break.
	const std::string body = "# a comment\n"
							 "STRING Cancel====Annuler\n"
							 "STRING  Two====  Deux\n"
							 "STRING A====B====C\n"
							 "STRING A2====\n"
							 "STRING A3=B\n"
							 "STRING Cancel====Abbrechen\n"
							 "STRINGS Skipped====Non\n"
							 "#STRING Off====Non\n"
							 "string Lower====Non\n"
							 "STRING\n"
							 "STRING\tTab====Onglet\r\n"
							 "   STRING Indented====Indenté\n"
							 "\n\n"
							 "STRING Rate %1:rate%====Taux\n"
							 "STRING Bad\xff====Mauvais\n"
							 "STRING Smile \xF0\x9F\x98\x80====Sourire \xF0\x9F\x98\x80\n"
							 "STRING Cut\xF0\x9F====Coupé\n"
							 "STRING Short====Court\xE2\n"
							 "STRING End ====Fin\n"
							 "STRING Line\\nBreak\\t====Ligne\\nCoupure\\t\n"
							 "STRING Clear%%for_context::weather%%====Clair\n"
							 "STRING Clear%%for_context::weather%%ignored====Dégagé\n"
							 "GENITIVE Cancel====Annulé\n"
							 "STRING Last====Dernier";
	// Reports come in the order of the lines, and a report does not mean that the line is dropped.
	// Uneven spaces, wrong parameters and bad UTF-8 are reported but stored; a missing right side,
	// a missing splitter and a second translation are not stored. The four-byte character in
	// "Smile" is valid and gives no report, while the sequences in "Cut" and "Short" end too
	// early. Text after the closing "%%" of a context is ignored, so the second "weather" line
	// repeats the key of the first.
	EXPECT_EQ(load(lang_french, body),
		" ==== CHANGING LANGUAGE TO: Français. ====\n"
		"ERROR: language file line ' Two====  Deux' does not have the same leading spaces.\n"
		"ERROR: language file line 'A2====' missing right side translation.\n"
		"ERROR: language file line 'A3=B' missing ==== splitter.\n"
		"ERROR: language file line 'Cancel====Abbrechen' is a second translation of Cancel====Annuler\n"
		"ERROR: language file line 'Rate %1:rate%====Taux' has incorrect translated parameters.\n"
		"ERROR: language file line 'Bad\xff====Mauvais' contains invalid UTF8 characters.\n"
		"ERROR: language file line 'Cut\xF0\x9F====Coupé' contains invalid UTF8 characters.\n"
		"ERROR: language file line 'Short====Court\xE2' contains invalid UTF8 characters.\n"
		"ERROR: language file line 'End ====Fin' does not have the same trailing spaces.\n"
		"ERROR: language file line 'Clear%%for_context::weather%%ignored====Dégagé' is a second translation of "
		"Clear====Clair\n");

	// In the file, a backslash followed by n becomes a real line break on both sides, while a
	// backslash followed by t stays two characters; the "Line" row checks both at once.
	const struct
	{
		const char* english;
		// 0 looks among the STRING lines and 1 among the GENITIVE lines: "Cancel" gives "Annuler"
		// from the first and "Annulé" from the second.
		int table;
		// "Clear" is stored for "weather" alone, so another context, or none, gives the English
		// text.
		const char* context;
		const char* expected;
	} cases[] = {
		{"Cancel", 0, "", "Annuler"},
		{" Two", 0, "", "  Deux"},
		{"A", 0, "", "B====C"},
		{"A2", 0, "", "A2"},
		{"A3", 0, "", "A3"},
		{"Skipped", 0, "", "Skipped"},
		{"Off", 0, "", "Off"},
		{"Lower", 0, "", "Lower"},
		{"Tab", 0, "", "Onglet"},
		{"Indented", 0, "", "Indenté"},
		{"Rate %1:rate%", 0, "", "Taux"},
		{"Bad\xff", 0, "", "Mauvais"},
		{"Smile \xF0\x9F\x98\x80", 0, "", "Sourire \xF0\x9F\x98\x80"},
		{"End ", 0, "", "Fin"},
		{"Line\nBreak\\t", 0, "", "Ligne\nCoupure\\t"},
		{"Clear", 0, "weather", "Clair"},
		{"Clear", 0, "joystick", "Clear"},
		{"Clear", 0, "", "Clear"},
		{"Cancel", 1, "", "Annulé"},
		{"Last", 0, "", "Dernier"},
	};
	for (const auto& c : cases)
		EXPECT_EQ(UTL_translate_string(c.english, c.table, c.context), c.expected) << c.english << " / " << c.context;
	EXPECT_EQ(UTL_translate_get_currently_loaded_language(), lang_french);
}

TEST_F(Translate, ContextFallsBackToTheEntryWithoutContext)
{
	load(lang_french, "STRING Clear====Dégagé\nSTRING Clear%%for_context::weather%%====Clair\n");
	// An exact match of text and context wins; "joystick" has no entry of its own and takes the
	// one without context.
	EXPECT_EQ(UTL_translate_string("Clear", 0, "weather"), "Clair");
	EXPECT_EQ(UTL_translate_string("Clear", 0, "joystick"), "Dégagé");
	// A marker without its closing "%%" takes the rest of the English part.
	load(lang_french, "STRING Clear%%for_context::sky====Serein\n");
	// The second load replaced the whole table, so "Dégagé" is no longer there to fall back on and
	// the answer must come from the "sky" entry.
	EXPECT_EQ(UTL_translate_string("Clear", 0, "sky"), "Serein");
}

TEST_F(Translate, FailedLoadLeavesEnglishWithTheNewPluralRule)
{
	load(lang_french, "STRING Cancel====Annuler\n");
	ASSERT_EQ(UTL_translate_string("Cancel"), "Annuler");
	// Neither text is in the table, so the English comes back and shows which form was picked:
	// French counts zero as singular.
	EXPECT_EQ(UTL_translate_plural(0, "one", "many"), "one");

	// The language change is logged before the header is judged, so a refused table still leaves
	// that first line.
	EXPECT_EQ(load(lang_german, "STRING Cancel====Abbrechen\n", "A\n901 Version\nTRANSLATION\n"),
		" ==== CHANGING LANGUAGE TO: Deutsch. ====\nTranslation file " + (dir / "table.txt") +
			" is not version 900 or has a bad header.\n");
	// After the refused load the French texts are gone and the German plural rule applies, so zero
	// now takes the plural, yet the language reported as loaded is still French. Code that asks
	// for the loaded language cannot use it to tell whether a table is in place.
	EXPECT_EQ(UTL_translate_string("Cancel"), "Cancel");
	EXPECT_EQ(UTL_translate_get_currently_loaded_language(), lang_french);
	EXPECT_EQ(UTL_translate_plural(0, "one", "many"), "many");

	// The type word must be "TRANSLATION".
	EXPECT_NE(load(lang_german, "STRING Cancel====Abbrechen\n", "A\n900 Version\nMESSAGES\n")
				  .find("is not version 900 or has a bad header."),
		std::string::npos);

	// load() always writes a file of its own, so this case measures the log itself to try a
	// resource name that does not exist.
	const size_t before = log().size();
	UTL_translate_load_path(lang_russian, "RESOURCE:NoSuchTable.txt");
	EXPECT_EQ(log().substr(before), " ==== CHANGING LANGUAGE TO: Русский. ====\n"
									"Could not find translation file: RESOURCE:NoSuchTable.txt; using English.\n");
	EXPECT_EQ(UTL_translate_string("Cancel"), "Cancel");
}

TEST_F(Translate, PluralModes)
{
	// Russian needs three forms. The singular and the general plural are STRING lines, and the
	// form for counts such as 2 to 4 is a GENITIVE line under the English plural text.
	const std::string russian = "STRING %1:n% file====%1:n% файл\n"
								"STRING %1:n% files====%1:n% файлов\n"
								"GENITIVE %1:n% files====%1:n% файла\n";
	// These are lookup keys. The plural call picks and translates a text but leaves "%1:n%" in
	// place for a later substitution.
	const std::string one = "%1:n% file", many = "%1:n% files";
	ASSERT_EQ(load(lang_russian, russian), " ==== CHANGING LANGUAGE TO: Русский. ====\n");
	// Counts ending in 1 take the singular unless they end in 11: 21 and 121 are here, 11 and 111
	// are below.
	for (int n : {1, 21, 31, 101, 121})
		EXPECT_EQ(UTL_translate_plural(n, one, many), "%1:n% файл") << n;
	// Counts ending in 2, 3 or 4 take the genitive line unless they end in 12, 13 or 14.
	for (int n : {2, 3, 4, 22, 23, 24, 102})
		EXPECT_EQ(UTL_translate_plural(n, one, many), "%1:n% файла") << n;
	// Everything else takes the plural, including negative counts whatever their last digit; 112
	// ends in 2 but also in 12, so it belongs here.
	for (int n : {0, 5, 10, 11, 12, 13, 14, 20, 25, 111, 112, -1, -2})
		EXPECT_EQ(UTL_translate_plural(n, one, many), "%1:n% файлов") << n;

	// Without a genitive form the plural text is used.
	load(lang_ukrainian, "STRING %1:n% files====%1:n% файлів\n");
	// 3 asks for the genitive form first; this table has none, so the STRING line of the plural
	// text serves.
	EXPECT_EQ(UTL_translate_plural(3, one, many), "%1:n% файлів");

	load(lang_french, "STRING %1:n% file====%1:n% fichier\nSTRING %1:n% files====%1:n% fichiers\n");
	// In French both 0 and 1 are singular, and the plural starts at 2.
	EXPECT_EQ(UTL_translate_plural(0, one, many), "%1:n% fichier");
	EXPECT_EQ(UTL_translate_plural(1, one, many), "%1:n% fichier");
	EXPECT_EQ(UTL_translate_plural(2, one, many), "%1:n% fichiers");

	// Genitive lines of a language without genitive forms are never used.
	load(lang_german, "STRING %1:n% file====%1:n% Datei\nSTRING %1:n% files====%1:n% Dateien\nGENITIVE %1:n% files====x\n");
	// German uses the singular for 1 alone. A count of 3, which takes the genitive in Russian,
	// must give "Dateien" here and not the "x" of the GENITIVE line.
	EXPECT_EQ(UTL_translate_plural(0, one, many), "%1:n% Dateien");
	EXPECT_EQ(UTL_translate_plural(1, one, many), "%1:n% Datei");
	EXPECT_EQ(UTL_translate_plural(3, one, many), "%1:n% Dateien");
}

TEST_F(Translate, GenitiveWithoutPluralIsReported)
{
	// A count that finds no genitive form falls back to the plural, so a genitive line without its
	// plural partner is worth a warning in a language that uses both.
	EXPECT_EQ(load(lang_russian, "GENITIVE %1:n% days====%1:n% дня\n"),
		" ==== CHANGING LANGUAGE TO: Русский. ====\n"
		"WARNING: language file line %1:n% days====%1:n% дня is provided in genitive but not plural case.\n");
	// The same line is no warning for a language without genitive forms.
	EXPECT_EQ(load(lang_german, "GENITIVE %1:n% days====%1:n% Tage\n"), " ==== CHANGING LANGUAGE TO: Deutsch. ====\n");
}

TEST(TranslatePlaceholders, Substitution)
{
	const std::string scan = "Scanning %1:number% of %2:total% files.";
	EXPECT_EQ(UTL_string_sub(scan, "3", "10"), "Scanning 3 of 10 files.");
	// A placeholder without a matching argument stays as it is, so a forgotten argument is visible
	// on screen.
	EXPECT_EQ(UTL_string_sub(scan, "3"), "Scanning 3 of %2:total% files.");
	EXPECT_EQ(UTL_string_sub("%1:n% and %1:n%", "7"), "7 and 7");
	// Inserted text is not searched again: a value that looks like a placeholder comes out
	// unchanged.
	EXPECT_EQ(UTL_string_sub("%1:a%", "%1:a%", "x"), "%1:a%");
	// A percent sign that is not followed by a number and a colon is ordinary text.
	EXPECT_EQ(UTL_string_sub("50% of %1:n%", "9"), "50% of 9");
	// The number decides which argument goes in, not the position, so a translation may reorder
	// its placeholders.
	EXPECT_EQ(UTL_string_sub("%6:f% %5:e% %4:d% %3:c% %2:b% %1:a%", "a", "b", "c", "d", "e", "f"), "f e d c b a");
	EXPECT_EQ(UTL_string_sub("%5:e% %4:d% %3:c% %2:b% %1:a% %6:f%", "a", "b", "c", "d", "e"), "e d c b a %6:f%");

	std::vector<int> numbers;
	// Collects the numbers in order of appearance, here 2 and then 1. Number 0, a letter in place
	// of the number, and a placeholder without its closing percent sign are not counted.
	UTL_string_check("%2:b% 50% %1:a% %0:z% %x:y% %3:c", numbers);
	EXPECT_EQ(numbers, (std::vector<int>{2, 1}));
}

TEST(TranslateTestMode, MasksEveryTextAndMissingStringsTurnsOnTheDump)
{
	skv_test::temp_dir dir;
	dir.write("t.txt", k_header + "STRING Cancel====Annuler\n");
	// An older list is put in place first, to see whether the run below empties it.
	dir.write("Untranslated Strings.txt", "STRING Left from an earlier run====Left from an earlier run\n");
	const auto r = skv_test::run_in_child({}, {"--translate_test", "--missing_strings"}, [&] {
		// The list of missing strings goes into the current folder, so the child moves to the
		// test's folder; if that fails, the returned word does not match the expected output.
		if (chdir(dir.path().c_str()) != 0)
			return std::string("chdir");
		std::ostringstream s;
		// Still 0 although the option was given; the expected output has 1 after the load.
		s << UTL_translate_get_dump_untran_strings() << "|";
		UTL_translate_clear();
		s << UTL_translate_string("Cancel") << "|" << UTL_translate_string("Rate: %1:rate%") << "|"
		  << UTL_translate_string("a-b{c}|d:é") << "|";
		// Set to zero before the load, and the last text is expected masked all the same, so a
		// load must bring the masking back.
		UTL_stat::find("translate/debug_hard_coded_strings")->m_value = 0;
		UTL_translate_load_path(lang_french, dir / "t.txt");
		s << UTL_translate_get_dump_untran_strings() << "|" << UTL_translate_string("Cancel");
		return s.str();
	});
	ASSERT_TRUE(r.exited_normally);
	// Letters become X, while digits, spaces, punctuation and the frame of a placeholder stay:
	// "%1:rate%" turns into "%1:XXXX%". Masking goes by bytes, so "é", two bytes in UTF-8, gives
	// two X. The last text has six, the length of "Cancel" and not of "Annuler": with a table
	// loaded, it is still the English text that is masked.
	EXPECT_EQ(r.out, "0|XXXXXX|XXXX: %1:XXXX%|X-X{X}|X:XX|1|XXXXXX");
	// The list is only opened, and emptied, by the first missing text: a complete table leaves
	// an older list as it was.
	EXPECT_EQ(dir.read("Untranslated Strings.txt"), "STRING Left from an earlier run====Left from an earlier run\n");
}

TEST(TranslateDump, EachMissingKeyIsWrittenOnce)
{
	skv_test::temp_dir dir;
	dir.write("t.txt", k_header + "STRING Cancel====Annuler\n");
	const auto r = skv_test::run_in_child({}, {}, [&] {
		if (chdir(dir.path().c_str()) != 0)
			return std::string("chdir");
		// Nothing is written while English is loaded.
		UTL_translate_set_dump_untran_strings(true);
		// Must not appear in the list read at the end, although the dump is already on.
		UTL_translate_string("English only");
		UTL_translate_load_path(lang_french, dir / "t.txt");
		std::string out;
		for (const auto& [english, context] : std::vector<std::pair<std::string, std::string>>{{"Missing", ""},
				 {"Missing", ""}, {"Missing", "ctx"}, {"Cancel", ""}, {"Cancel", "ctx"}, {"Two\nLines", ""}})
			out += UTL_translate_string(english, 0, context) + "|";
		return out;
	});
	ASSERT_TRUE(r.exited_normally);
	// What the caller gets does not depend on the dump: "Cancel" with an unknown context still
	// falls back to "Annuler".
	EXPECT_EQ(r.out, "Missing|Missing|Missing|Annuler|Annuler|Two\nLines|");
	// An entry is identified by text and context together. "Missing" is listed once without
	// context, despite two lookups, and once for "ctx"; "Cancel" is listed for "ctx" because that
	// exact key has no entry, even though the fallback answered. The line break is written as an
	// escape on the English side and as a real break on the right.
	EXPECT_EQ(dir.read("Untranslated Strings.txt"), "STRING Missing%%for_context::%%====Missing\n"
													"STRING Missing%%for_context::ctx%%====Missing\n"
													"STRING Cancel%%for_context::ctx%%====Cancel\n"
													"STRING Two\\nLines%%for_context::%%====Two\nLines\n");
}

// Worker threads translate while the main thread switches language and the dump is on.
TEST(TranslateThreads, LookupsRunWhileTablesAreReplaced)
{
	skv_test::temp_dir dir;
	dir.write("t.txt", k_header + "STRING Cancel====Annuler\nSTRING Save====Enregistrer\n");
	const auto r = skv_test::run_in_child({}, {}, [&] {
		if (chdir(dir.path().c_str()) != 0)
			return std::string("chdir");
		// With the dump on, the workers also compete in recording missing texts, not just in
		// reading the table.
		UTL_translate_set_dump_untran_strings(true);
		std::atomic<bool> stop{false};
		// A worker cannot know which table is in place, so both the English and the French text
		// are right; anything else counts as wrong.
		std::atomic<int> wrong{0};
		std::vector<std::thread> workers;
		for (int i = 0; i < 4; ++i)
			workers.emplace_back([&, i] {
				while (!stop)
				{
					const std::string c = UTL_translate_string("Cancel");
					if (c != "Cancel" && c != "Annuler")
						++wrong;
					// Each worker has a missing text of its own, and its lookup reaches the dump
					// whenever the French table is loaded.
					UTL_translate_string("Missing " + std::to_string(i));
					// The worker numbers 0 to 3 serve as counts, so both singular and plural are
					// looked up while the language changes. The result is not checked; the call
					// has to survive the switching.
					UTL_translate_plural(i, "Save", "Saves");
				}
			});
		for (int k = 0; k < 200; ++k)
		{
			UTL_translate_load_path(lang_french, dir / "t.txt");
			UTL_translate_clear();
		}
		// Workers leave their loops only on this flag, so it must be set before the joins, and the
		// joins must come before the count is read.
		stop = true;
		for (auto& t : workers)
			t.join();
		return std::to_string(wrong.load());
	});
	// A crash in any thread ends the child, and this check turns that into an ordinary test
	// failure.
	ASSERT_TRUE(r.exited_normally);
	EXPECT_EQ(r.out, "0");
}

// Every text the code passes through the lookup has a translation in every embedded table.
TEST(TranslateTables, EmbeddedTablesLoadCleanlyAndCoverTheCode)
{
	skv_test::temp_dir logs;
	skyvane_log_start(logs.path(), 0);
	// Starts at 1 because English has no table to load.
	for (int l = 1; l < lang_count; ++l)
	{
		const std::string before = logs.read("Skyvane Installer Log.txt");
		UTL_translate_load(language(l));
		const std::string written = logs.read("Skyvane Installer Log.txt").substr(before.size());
		// The change of language must be the only thing logged, so a single reported line in a
		// table fails here. The first character of the display name is skipped, as it is not part
		// of the logged name.
		EXPECT_EQ(written, std::string(" ==== CHANGING LANGUAGE TO: ") + (kLangInfo[l].display_name + 1) + ". ====\n");
		EXPECT_EQ(UTL_translate_get_currently_loaded_language(), l);
		// Shows that texts really come from the table, which a clean log alone would not prove.
		EXPECT_NE(UTL_translate_string("Please report this to Orrinth."), "Please report this to Orrinth.") << l;
	}
	UTL_translate_clear();
	skyvane_log_stop();

	// One child and one folder for each language keep the lists apart, so a missing text can be
	// traced to its table.
	for (int l = 1; l < lang_count; ++l)
	{
		skv_test::temp_dir dir;
		const auto r = skv_test::run_in_child({}, {}, [&] {
			if (chdir(dir.path().c_str()) != 0)
				return std::string("chdir");
			UTL_translate_load(language(l));
			// Switched on after the load, so that the lookups below are measured against this
			// language's table.
			UTL_translate_set_dump_untran_strings(true);
			// Error codes as pairs of domain and number. The loops stop before their upper bound:
			// errno runs from 1 to 199 and the zip codes from -120 to -1.
			std::vector<std::pair<unsigned, int>> codes;
			for (int n = 1; n < 200; ++n)
				codes.push_back({err_domain_errno, n});
			for (int n = -120; n < 0; ++n)
				codes.push_back({err_domain_zip, n});
			for (int n : {1, 2, 3, 4, 5, 6, 16385, 16389, 458766, 458839})
				codes.push_back({err_domain_7z, n});
			for (int n = 20001; n < 21000; ++n)
				codes.push_back({err_domain_own, n});
			for (int n = 200001; n < 200100; ++n)
				codes.push_back({err_domain_own, n});
			for (int n = 1; n < 20; ++n)
				codes.push_back({err_domain_auth, n});
			for (int n = 100; n < 600; ++n)
				codes.push_back({err_domain_http, n});
			// Called for the lookups made on the way; the returned text is dropped, and a gap in
			// the table shows up in the list of missing strings.
			for (const auto& [d, n] : codes)
				error_str_(err_code_t(d, n, ""));
			// Command numbers run from 0 to count() - 1, so a newly added command is covered
			// without a change here.
			for (cmnd_t id = 0; id < cmnd.count(); ++id)
				cmnd.get_cmnd_desc_tran(id);
			for (int month = 0; month < 12; ++month)
				month_name_full(month);
			// Texts that the loops above are not relied on to reach. The English text is the
			// lookup key, so an entry must match the code to the character, including a space or
			// line break at its end. A new text in the code is checked here only after it has been
			// added to this list.
			for (const char* text : {"Please report this to Orrinth.",
					 "The file could not be saved. Check that the directory still exists and is not flagged read-only.",
					 "The file may be flagged as read-only.",
					 "Change the permission on the file so it's not read-only, or create the folder listed in the file "
					 "path.",
					 "Error: %1:message%.", "Compressed File: %1:file%.", "Destination Path: %1:file%.",
					 "The installer is unable to install or update Skyvane. An error occurred while creating new folders. "
					 "Make sure the directory you are trying to install to is not set as read-only in your operating "
					 "system.",
					 "Error: ", "Install Location: ", "Install Path:",
					 "This installer is too old; a newer one is available for download from",
					 "Click the button below to get the newest installer.", "[ Download Now ]",
					 "There is a newer version of the Skyvane installer/updater available.",
					 "The installer will take you to the web page where you can download the new installer/updater.",
					 "FILE CHANGES DETECTED", "Delete the Old File", "Overwrite the Old File",
					 "ERROR: A prefs tag is being read twice!", "Shift", "Ctrl",
					 "Your system does not meet Skyvane's hardware requirements.",
					 "You have used the force-run command inline option to run Skyvane anyway, but it may crash.",
					 "Go to %1:site% for system requirements and tech support information.",
					 "First, try updating or re-installing your graphics drivers.",
					 "If this does not help, check your graphics card specifications.",
					 "For tech support go to %1:url%", "Failed to properly initialize the graphics system!",
					 "You can still run the simulator, but it might be unstable or have graphical issues.",
					 "See %1:site% for the minimum system requirements for running Skyvane.",
					 "Your graphics card does not have enough VRAM.",
					 "Skyvane needs a graphics card with at least %1:minimum% of VRAM, your card reports "
					 "%2:available%",
					 "Illegal desired format for bmp.",
					 "Skyvane attempted to load a bitmap texture with the wrong color depth.", "We need 24-bit color.",
					 "You may need to remove the third-party add-on that caused this, or rerun the Skyvane installer.",
					 "Skyvane attempted to load a compressed bitmap texture.", "We do not support compressed bitmaps.",
					 "The problem file was: %1:file%",
					 "Failed to find Vulkan runtime. Make sure that the vulkan-utils package is installed on your system",
					 "No Vulkan 1.1 capable instance found",
					 "This is most likely because of a bad graphics driver install. Please re-install your graphics driver and try again.",
					 "Failed to initialize Vulkan. Make sure you have an up to date and Vulkan capable graphics driver.",
					 "No Vulkan capable device found",
					 "Encountered critical Vulkan error!",
					 "Encountered Vulkan device loss error!",
					 "Skyvane cannot continue running and will now quit.",
					 "Encountered a GPU crash!",
					 "Your graphics drivers cannot support Vulkan Skyvane. Skyvane requires Vulkan 1.3 support or newer",
					 "Your graphics drivers cannot support Vulkan Skyvane. Skyvane requires the Mesa RADV driver for AMD hardware",
					 "Your graphics drivers cannot support Vulkan Skyvane. Skyvane requires at least ",
					 "Installed driver version: ",
					 "Your graphics card is not known to Skyvane and might not be properly supported.",
					 "Your graphics drivers cannot support Vulkan Skyvane. The graphics card or driver lacks support for a required extension:\n",
					 "Your graphics card doesn't support required Vulkan features",
					 "Cannot run with the device, no present queue present",
					 "Cannot run with the device, no generic queue present",
					 "Cannot run with the device, no transfer queue present",
					 "Your graphics card or drivers cannot run Skyvane, because they don't support one or more required features. Please try updating your graphics drivers.",
					 "Your graphics card cannot run Skyvane, because it doesn't support one or more required features.",
					 "Skyvane failed to initialize Vulkan and can't run.",
					 "See the Log.txt file for detailed error information.", "Failed to allocate a GPU buffer",
					 "This is most likely due to running out of GPU host memory",
					 "This is most likely due to running out of GPU device memory",
					 "Try running Skyvane with lower rendering settings.",
					 "Error loading the file:", "Skyvane cannot run without this file!", "Skyvane expected a different file on disk!", "Skyvane failed to parse the file!", "Failed to find instance of shader: ", "Error loading a shader file for shader: ", "This is most likely caused by a plugin modifying art controls", "Please try running without plugins and see if the problem persists",
					 "Skyvane has failed to allocate sufficent GPU memory.",
					 "There is not enough VRAM available on your system to run with the current settings.",
					 "We can not finish loading and will quit.",
					 "Skyvane tried to load a texture that you do not have.",
					 "This probably indicates you need to reinstall Skyvane.",
					 "You can download the latest version from %1:site%. The missing file is:",
					 "Skyvane could not set up the graphics system. This could be because your monitor resolution is "
					 "not at least 1280x768.",
					 "Or, it could be that your computer doesn't meet the system requirements, or you do not have "
					 "OpenGL drivers, or you entered a bad resolution in Skyvane.",
					 "You need at least 1GB of RAM, 256MB of VRAM, and OpenGL drivers for your video card.",
					 "You can try launching Skyvane again, since it has now been set to default resolution.",
					 "Some scenery textures could not be loaded.",
					 "This may be an installation problem or you may have a damaged add-on scenery package.",
					 "Please see the Log.txt file for a detailed list of missing files.",
					 "Some textures for the aircraft you selected could not be loaded.",
					 "This may be an installation problem or you may have a damaged add-on aircraft package.",
					 "Some textures could not be loaded.",
					 "This may be an installation problem.",
					 "Run the installer/updater again to get these missing textures.",
					 "Skyvane has encountered a crash in the graphics driver and has to quit",
					 "Save changes to %1:file name% first?",
					 "Failed to create Vulkan window, no surface formats found",
					 "Make sure that your graphics card is attached to the monitor and that your drivers are up-to-date",
					 "Default Monitor Settings",
					 "Skyvane could not initialize network services, probably because you are not connected to any "
					 "network.",
					 "You can still fly, but you will not be able to use multiplayer or other network features.",
					 "gtk_init_check failed to initialize GTK+", "Failed to load webkit",
					 "This could be because one of the required system libraries is missing.",
					 "Please see the \"%1:file name%\" file for more information.",
					 "Skyvane Identity Login will be disabled.", "Will initialize plugins.", "Starting application.",
					 "Follow Skyvane for news and updates."})
				UTL_translate_string(text);
			return std::string("done");
		});
		ASSERT_TRUE(r.exited_normally);
		// An empty list means something only if the child got through all lookups, which this word
		// confirms.
		EXPECT_EQ(r.out, "done");
		// The list is opened by the first missing text, so a complete table leaves nothing to
		// read.
		EXPECT_EQ(dir.read("Untranslated Strings.txt"), "") << kLangInfo[l].iso_639;
	}
}

// Lines of the embedded tables as a native reader expects them, filled with "1" and "12" as the
// screens fill them: the scan line fits every count in French, a resource fork is named as such,
// a seek is no search, the address follows its preposition, the subject is no dative.
TEST(TranslateTables, RewordedLinesReadAsWritten)
{
	struct
	{
		language lang;
		// The key exactly as the code passes it, with placeholders still unfilled.
		const char* english;
		// The text after substitution, not the raw table line: the German line with a file path
		// therefore ends in "Speicherort: 1."
		const char* shown;
	} cases[] = {
		{lang_french, "Scanning %1:number% of %2:total% files.", "Analyse des fichiers : 1 sur 12."},
		{lang_french, "Part of the downloaded .zip file is corrupted. The resource fork header is bad",
			"Une partie du fichier .zip téléchargé est corrompue. L'en-tête de la branche de ressources est incorrect"},
		{lang_italian, "Part of the downloaded .zip file is corrupted. The resource fork header is bad",
			"Una parte del file .zip scaricato è danneggiata. L'intestazione del resource fork non è valida"},
		{lang_spanish, "Part of the downloaded .zip file is corrupted. The resource fork header is bad",
			"Parte del archivo .zip descargado está dañada. La cabecera de la bifurcación de recursos es incorrecta"},
		{lang_portuguese, "Part of the downloaded .zip file is corrupted. The resource fork header is bad",
			"Parte do ficheiro .zip transferido está corrompida. O cabeçalho do ramo de recursos é inválido"},
		{lang_russian, "Part of the downloaded .zip file is corrupted. The resource fork header is bad",
			"Часть загруженного файла .zip повреждена. Неверный заголовок ветви ресурсов"},
		{lang_ukrainian, "Part of the downloaded .zip file is corrupted. The resource fork header is bad",
			"Частину завантаженого файлу .zip пошкоджено. Неправильний заголовок гілки ресурсів"},
		{lang_german, "7-Zip failure", "7-Zip-Fehler"},
		{lang_german, "This installer is too old; a newer one is available for download from",
			"Dieses Installationsprogramm ist veraltet; eine neuere Version erhalten Sie unter"},
		{lang_german, "The Skyvane 12 Demo has finished installing at: %1:file path%.",
			"Die Installation der Skyvane 12 Demo ist abgeschlossen. Speicherort: 1."},
		{lang_german, "Please pick a name for your Skyvane 12 installation.",
			"Bitte wählen Sie einen Namen für Ihre Installation von Skyvane 12."},
		{lang_german, "This is most likely caused by a plugin modifying art controls",
			"Das liegt sehr wahrscheinlich an einem Plugin, das interne Grafikparameter ändert"},
		{lang_german, "Please report this to Orrinth", "Bitte melden Sie dies an Orrinth"},
		{lang_spanish, "Illegal seek", "Desplazamiento no permitido"},
		{lang_spanish, "7-Zip archive error", "Error en el archivo comprimido de 7-Zip"},
		{lang_portuguese, "Illegal seek", "Posicionamento não permitido"},
		{lang_russian, "7-Zip is out of memory", "Недостаточно памяти для 7-Zip"},
		{lang_ukrainian, "7-Zip is out of memory", "Недостатньо пам'яті для 7-Zip"},
		{lang_russian, "There is no logged in user", "Нет пользователя, выполнившего вход в систему"},
		{lang_ukrainian, "The server answered with a redirect, which this request does not follow",
			"Сервер відповів перенаправленням, а цей запит не виконує перенаправлень"},
		{lang_japanese, "Finishing up...", "最終処理を行っています..."},
		{lang_chinese, "Operating system to download Skyvane for", "下载 Skyvane 的目标操作系统"},
	};
	for (const auto& c : cases)
	{
		// Each case loads its own language, so rows may stand in any order and do not depend on
		// the row before.
		UTL_translate_load(c.lang);
		// The same two values go to every row. The French scan line becomes "1 sur 12", and a text
		// without placeholders passes through unchanged.
		EXPECT_EQ(UTL_string_sub(UTL_translate_string(c.english), "1", "12"), c.shown)
			<< kLangInfo[c.lang].iso_639 << ": " << c.english;
	}
	// These loads ran in the test process itself, so the last language would otherwise stay in
	// place for later tests.
	UTL_translate_clear();
}

} // namespace
