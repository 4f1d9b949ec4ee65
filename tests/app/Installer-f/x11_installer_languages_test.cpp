// The installer in Japanese and Russian: a copy of the real binary started with "--lang" and a
// UI script against the kit's fake services walks the brand-new menu, the agreement and the
// scenery step of a new installation, with a user signed in earlier. The script finds every
// control by its translated label, the pictures of the three screens match their references
// within a tolerance, and "--missing_strings" leaves an empty list of untranslated texts. The
// graphics warning at start comes before the language's table is loaded, in English.
//
// The references are rewritten with SKV_UPDATE_REFERENCE_IMAGES=1; look at them before keeping
// them: CJK and Cyrillic glyphs drawn, no label cut off or running past its button.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/files/translate.h"
#include "kit/environment.h"
#include "kit/fake_download_auth.h"
#include "kit/fake_identity.h"
#include "kit/http_server.h"
#include "kit/image_compare.h"
#include "kit/install_release.h"
#include "kit/png_pixels.h"
#include "kit/session_token_file.h"
#include "kit/temp_dir.h"
#include "kit/ui_script_run.h"

#include "installer_script_util.h"

namespace {

// The English texts the script looks for, translated by the language's table.
struct languages_labels
{
	std::string purchase, demo, account, next, destination, agree, select_none;
};

languages_labels languages_labels_in(language lang)
{
	UTL_translate_load(lang);
	languages_labels t{UTL_translate_string("Install a Skyvane Product Purchase"),
		UTL_translate_string("Install a Free Demo of Skyvane"), UTL_translate_string("Your Skyvane Account"),
		UTL_translate_string("Continue"), UTL_translate_string("Change Destination"),
		UTL_translate_string("I agree to the terms of the EULA"), UTL_translate_string("Select None")};
	UTL_translate_clear();
	return t;
}

void languages_check_screens(language lang)
{
	const std::string iso = kLangInfo[lang].iso_639;
	const languages_labels t = languages_labels_in(lang);
	ASSERT_NE(t.next, "Continue") << iso << ": the table was not loaded";

	skv_test::http_test_server services;
	skv_test::fake_download_auth auth{services};
	skv_test::fake_identity_service idp;
	skv_test::install_release rel;
	rel.add("Resources/a.dat", "file a");
	skv_test::release_file& tile = rel.add_tile("Demo Terrain", 5, 13, "+45-125.svtile", "tile");
	tile.scenery_kind = 0x10;
	rel.serve(services);
	const skv_test::temp_dir dest_root;

	auto q = [](const std::string& s) { return "\"" + s + "\""; };
	skv_test::ui_script_options o = installer_script::options("languages-" + iso,
		"wait text " + q(t.purchase) + " 60\n"
		"expect text " + q(t.demo) + " visible\n"
		"wait 1\n"
		"screenshot menu\n"
		"wait 1\n"
		"click " + q(t.purchase) + "\n"
		"wait text " + q(t.account) + " 60\n"
		"wait 1\n"
		"click " + q(t.next) + "\n"
		"wait text " + q(t.destination) + " 60\n"
		"set_installer_destination " + dest_root.path() + "/\n"
		"wait 1\n"
		"click " + q(t.next) + "\n"
		"wait text " + q(t.agree) + " 30\n"
		"check " + q(t.agree) + "\n"
		"wait 1\n"
		"screenshot agreement\n"
		"wait 1\n"
		"click " + q(t.next) + "\n"
		"wait text " + q(t.select_none) + " 60\n"
		"wait 2\n"
		"screenshot scenery\n"
		"wait 1\n"
		"echo UI_SCRIPT_END\n"
		"quit\n",
		services.base_url(), idp.issuer());
	o.args = {"--lang=" + iso, "--missing_strings"};
	o.env.push_back("SKYVANE_CLIENT_ID=" + std::string(skv_fake::k_fake_client_id));
	skv_test::ui_script_run run(o);
	// Signed in during an earlier run: a new installation keeps its session in the preferences.
	skv_test::mint_session_token_file(idp, run.home() + "/.sky-vane/");

	const skv_test::ui_script_outcome outcome = run.run();
	ASSERT_TRUE(outcome.ok()) << outcome.report() << run.standard_output() << run.log();
	EXPECT_EQ(outcome.passed, 1);

	// Every text these screens asked for had a line in the table: the list is only made by the
	// first missing text, so there is none (or an empty one).
	EXPECT_EQ(run.read("program/Untranslated Strings.txt"), "");

	for (const char* screen : {"menu", "agreement", "scenery"})
	{
		const ui_test::png_pixels shot = ui_test::read_png(run.program_folder() + "/" + screen + ".png");
		ASSERT_TRUE(shot.ok) << screen;
		// Glyph edges and the machine's disk-space figures may differ a little (tens of pixels
		// between runs); a screen in another language, with a font missing or a layout changed
		// differs in far more.
		skv_test::image_compare_options options;
		options.max_differing_share = 0.003;
		const skv_test::image_compare_result r = skv_test::image_compare_with_reference(shot,
			std::string(SKV_TEST_SOURCE_DIR) + "/resources/languages/" + iso + "_" + screen + ".png",
			"languages_" + iso + "_" + screen, options);
		EXPECT_TRUE(r.ok) << r.message;
	}
}

// The graphics check runs before the first frame, long before the window shows anything: its
// warning (on the test machine's software driver, the one "--force_run" lets pass) comes before
// the chosen language's table is loaded, so it is in English whatever the command line chose.
TEST(X11InstallerLanguages, TheGraphicsWarningAtStartComesBeforeTheLanguageTable)
{
	SKV_NEED_DISPLAY();
	const std::string english = "Your system does not meet Skyvane's hardware requirements.";
	skv_test::http_test_server services;
	for (language lang : {lang_german, lang_japanese})
	{
		const std::string iso = kLangInfo[lang].iso_639;
		SCOPED_TRACE(iso);
		UTL_translate_load(lang);
		const std::string translated = UTL_translate_string(english);
		UTL_translate_clear();
		ASSERT_NE(translated, english);

		skv_test::ui_script_options o =
			installer_script::options("graphics-warning-" + iso, "echo UI_SCRIPT_END\nquit\n", services.base_url());
		o.args = {"--lang=" + iso};
		skv_test::ui_script_run run(o);
		const skv_test::ui_script_outcome outcome = run.run();
		ASSERT_TRUE(outcome.ok()) << outcome.report() << run.log();
		EXPECT_NE(run.log().find("E/SYS: | " + english + "\n"), std::string::npos) << run.log();
		EXPECT_EQ(run.log().find(translated), std::string::npos);
	}
}

TEST(X11InstallerLanguages, JapaneseMenuAgreementAndScenery)
{
	SKV_NEED_DISPLAY();
	languages_check_screens(lang_japanese);
}

TEST(X11InstallerLanguages, RussianMenuAgreementAndScenery)
{
	SKV_NEED_DISPLAY();
	languages_check_screens(lang_russian);
}

} // namespace
