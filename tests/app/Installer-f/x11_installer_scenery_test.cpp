// A scenery change from the existing-installation menu: a copy of the real installer, driven by a
// UI script against the kit's fake services, with a user signed in earlier, takes every scenery
// tile off the map and ends on the summary.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "kit/environment.h"
#include "kit/fake_download_auth.h"
#include "kit/fake_identity.h"
#include "kit/http_server.h"
#include "kit/install_release.h"
#include "kit/session_token_file.h"
#include "kit/ui_script_run.h"

#include "installer_script_util.h"

namespace {

namespace fs = std::filesystem;

TEST(X11InstallerScenery, SelectNoneRemovesTheSceneryWithAStoredSignIn)
{
	SKV_NEED_DISPLAY();
	skv_test::http_test_server services;
	skv_test::fake_download_auth auth{services};
	skv_test::fake_identity_service idp;
	skv_test::install_release rel;
	rel.add("Resources/a.dat", "file a");
	for (int i = 0; i < 50; ++i)
		rel.add("Resources/bitmaps/Planet Orbit Textures/t" + std::to_string(i) + ".png", "orbit", 0xC0);
	const std::string west = "Planet Scenery/Tiles/+40-130/+45-125.svtile", east = "Planet Scenery/Tiles/+40+010/+45+015.svtile";
	for (const auto& [path, col, row] : {std::tuple{west, 5, 13}, std::tuple{east, 19, 13}})
	{
		skv_test::release_file& tile = rel.add(path, "tile " + path);
		tile.scenery = true;
		tile.scenery_kind = 0x10;
		tile.col = col;
		tile.row = row;
	}
	rel.serve(services);

	skv_test::ui_script_options o = installer_script::options("scenery-select-none",
			   "wait text \"Add or Remove Scenery\" 60\n"
			   "click \"Add or Remove Scenery\"\n"
			   "wait text \"The installer found the following copy of Skyvane 12 to add scenery to.\" 60\n"
			   "wait 1\n"
			   "click \"Continue\"\n"
			   "wait text \"Your Skyvane Account\" 60\n"
			   "wait 1\n"
			   "click \"Continue\"\n"
			   "wait text \"Select None\" 120\n"
			   "click \"Select None\"\n"
			   "wait 1\n"
			   "click \"Continue\"\n"
			   "wait text \"Finished Adding/Removing Scenery\" 180\n"
			   "expect text \"Scenery has been removed to match your choices on the map.\" visible\n"
			   "wait 1\n"
			   "screenshot final_page\n"
			   "wait 2\n"
			   "echo UI_SCRIPT_END\n"
			   "quit\n",
		services.base_url(), idp.issuer());
	o.env.push_back("SKYVANE_CLIENT_ID=" + std::string(skv_fake::k_fake_client_id));
	skv_test::ui_script_run run(o);
	const std::string sim = run.path("sim/");
	for (const auto& f : rel.files)
		run.write("sim/" + f.path, f.content);
	for (const char* sub : {"Airfoils", "Instructions", "Output"})
		fs::create_directories(sim + sub);
	run.write("home/.sky-vane/sky-vane_install_12.txt", sim + "\n");
	// The user signed in during an earlier run: the session waits in the installation's Output/.
	skv_test::mint_session_token_file(idp, sim + "Output/");

	// The final page's screenshot is written once the wait after it starts; the window still
	// shows that page then.
	const skv_test::ui_script_final_page end =
		skv_test::ui_script_run_to_final_page(run, o.startup_id, "final_page.png", "Executing:     wait 2\n");
	const skv_test::ui_script_outcome& outcome = end.outcome;
	ASSERT_TRUE(outcome.ok()) << outcome.report() << run.standard_output() << run.log();
	EXPECT_EQ(end.mismatch(), "");
	EXPECT_EQ(outcome.passed, 1);
	EXPECT_EQ(run.exit_status(), 0);
	EXPECT_FALSE(fs::exists(sim + west));
	EXPECT_FALSE(fs::exists(sim + east));
	EXPECT_EQ(installer_script::read(sim + "Resources/a.dat"), "file a") << "the simulator stays";
	EXPECT_EQ(run.read("home/.sky-vane/sky-vane_install_12.txt"), sim + "\n");
	// Taking every tile off leaves a receipt for the build the installation now matches.
	EXPECT_EQ(installer_script::read(sim + "Planet Scenery/installer_receipt.json"),
		"{\n\t\"version\":1,\n\t\"build_number\":" + std::to_string(rel.build) + "\n}\n");
	EXPECT_TRUE(fs::exists(run.program_folder() + "/final_page.png"));
	// The stored session may be refreshed, but nobody signs in through the browser again.
	for (const auto& form : idp.token_forms())
		EXPECT_NE(form.count("grant_type") ? form.at("grant_type") : std::string(), "authorization_code");
}

} // namespace
