// Scenery of an existing installation through copies of the real installer, driven by UI scripts
// against the kit's fake services with a user signed in earlier: a scenery change that takes every
// tile off the map, and an update followed by a scenery change that keeps what the user has.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "kit/environment.h"
#include "kit/fake_download_auth.h"
#include "kit/fake_identity.h"
#include "kit/http_server.h"
#include "kit/install_release.h"
#include "kit/session_token_file.h"
#include "kit/temp_dir.h"
#include "kit/ui_script_run.h"

#include "installer_script_util.h"

namespace {

namespace fs = std::filesystem;

// From the existing-installation menu's scenery choice, signed in from the store, to the map.
const std::string k_scenery_change_to_map =
	"wait text \"Add or Remove Scenery\" 60\n"
	"click \"Add or Remove Scenery\"\n"
	"wait text \"The installer found the following copy of Skyvane 12 to add scenery to.\" 60\n"
	"wait 1\n"
	"click \"Continue\"\n"
	"wait text \"Your Skyvane Account\" 60\n"
	"wait 1\n"
	"click \"Continue\"\n"
	"wait text \"Select None\" 120\n";

// A regional scenery tile of the release at grid column col and row; its path.
std::string scenery_add_tile(skv_test::install_release& rel, int col, int row)
{
	skv_test::release_file& tile =
		rel.add_tile("Demo Terrain", col, row, "tile.svtile", "tile " + skv_test::tile_folder_name(col, row));
	tile.scenery_kind = 0x10;
	return tile.path;
}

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
	const std::string west = scenery_add_tile(rel, 5, 13), east = scenery_add_tile(rel, 19, 13);
	rel.serve(services);

	skv_test::ui_script_options o = installer_script::options("scenery-select-none",
			   k_scenery_change_to_map +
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

// Runs a script to its end with the installation at sim as the registry's one; the run's log
// without the times that start its lines.
std::string scenery_run(skv_test::ui_script_options o, const std::string& sim)
{
	o.env.push_back("SKYVANE_CLIENT_ID=" + std::string(skv_fake::k_fake_client_id));
	skv_test::ui_script_run run(o);
	run.write("home/.sky-vane/sky-vane_install_12.txt", sim + "\n");
	const skv_test::ui_script_outcome outcome = run.run();
	const std::string log = run.log();
	EXPECT_TRUE(outcome.ok()) << outcome.report() << run.standard_output() << log;
	EXPECT_EQ(run.exit_status(), 0);
	std::istringstream lines(log);
	std::string line, out;
	while (std::getline(lines, line))
	{
		const size_t space = line.find(' ');
		if (!line.empty() && std::isdigit((unsigned char)line[0]) && space != std::string::npos)
			line.erase(0, space + 1);
		out += line + "\n";
	}
	return out;
}

// An installation with two tiles where the installer scans for scenery and one in a folder an
// earlier layout used, which the scan does not look in. An update that fetches a newer simulator
// file keeps all three byte for byte; then the map of a scenery change opens with their regions
// chosen, and taking one region off removes only that tile.
TEST(X11InstallerScenery, UpdateKeepsTheTilesAndTheMapRemovesOnlyTheDeselectedOne)
{
	SKV_NEED_DISPLAY();
	skv_test::http_test_server services;
	skv_test::fake_download_auth auth{services};
	skv_test::fake_identity_service idp;
	skv_test::install_release rel;
	rel.add("Resources/a.dat", "file a, second build").older = {"file a, first build"};
	for (int i = 0; i < 50; ++i)
		rel.add("Resources/bitmaps/Planet Orbit Textures/t" + std::to_string(i) + ".png", "orbit", 0xC0);
	// Western United States, Western Europe; China & Mongolia outside the scanned folders.
	const std::string west = scenery_add_tile(rel, 5, 13), east = scenery_add_tile(rel, 19, 13);
	skv_test::release_file& loose_tile = rel.add("Planet Scenery/Tiles/+30+110/+35+115.svtile", "loose tile");
	loose_tile.scenery = true;
	loose_tile.col = 29;
	loose_tile.row = 12;
	const std::string loose = loose_tile.path;
	rel.serve(services);

	const skv_test::temp_dir install;
	const std::string sim = install.path() + "/Skyvane 12/";
	for (const auto& f : rel.files)
		install.write("Skyvane 12/" + f.path, f.older.empty() ? f.content : f.older.front());
	for (const char* sub : {"Airfoils", "Instructions", "Output"})
		fs::create_directories(sim + sub);
	skv_test::mint_session_token_file(idp, sim + "Output/");
	auto expect_tiles = [&](const std::vector<std::string>& kept, const std::string& when) {
		for (const auto& f : rel.files)
		{
			if (!f.scenery)
				continue;
			const bool keep = std::find(kept.begin(), kept.end(), f.path) != kept.end();
			EXPECT_EQ(fs::exists(sim + f.path), keep) << f.path << " " << when;
			if (keep)
			{
				EXPECT_EQ(installer_script::read(sim + f.path), f.content) << f.path << " " << when;
			}
		}
	};

	std::string log = scenery_run(installer_script::options("scenery-update",
					"wait text \"Update Skyvane\" 60\n"
					+ installer_script::k_update_from_menu +
					"wait text \"Finished Web Update\" 120\n"
					"expect text \"Fly Skyvane Now\" visible\n"
					"echo UI_SCRIPT_END\n"
					"quit\n",
					services.base_url(), idp.issuer()),
		sim);
	EXPECT_EQ(installer_script::read(sim + "Resources/a.dat"), "file a, second build") << "the update ran";
	expect_tiles({west, east, loose}, "after the update");
	EXPECT_EQ(log.find("Deleting file"), std::string::npos) << log;

	// A click on Western Europe (longitude 15, latitude 45) in window units from the lower left:
	// the installer's 800 by 700 window holds the map picture (1.5 units a degree of longitude
	// from 180 W, 1.4 a degree of latitude from 60 S) at (240, 252).
	log = scenery_run(installer_script::options("scenery-deselect-one",
					k_scenery_change_to_map +
					"wait 1\n"
					"expect text \"Select None\" enabled\n"
					"click at 532 399 for 0.1\n"
					"wait 1\n"
					"click \"Continue\"\n"
					"wait text \"Finished Adding/Removing Scenery\" 180\n"
					"echo UI_SCRIPT_END\n"
					"quit\n",
					services.base_url(), idp.issuer()),
		sim);
	EXPECT_NE(log.find("D/SCN: Mapped those scenery tiles to the following regions:\n"
					   "D/SCN: \tWestern United States\n"
					   "D/SCN: \tWestern Europe\n"
					   "D/SCN: \tChina & Mongolia\n"),
		std::string::npos)
		<< log;
	EXPECT_NE(log.find("D/SCN: Scenery selection complete! User settled on the following regions:\n"
					   "D/SCN: \tWestern United States\n"
					   "D/SCN: \tChina & Mongolia\n"),
		std::string::npos)
		<< log;
	expect_tiles({west, loose}, "after the scenery change");
	EXPECT_EQ(installer_script::read(sim + "Resources/a.dat"), "file a, second build");
}

} // namespace
