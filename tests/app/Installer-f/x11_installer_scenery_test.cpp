// A scenery change from the existing-installation menu: a copy of the real installer, driven by a
// UI script against the kit's fake services, with a user signed in earlier, takes every scenery
// tile off the map and ends on the summary.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "kit/fake_download_auth.h"
#include "kit/fake_identity.h"
#include "kit/http_server.h"
#include "kit/image_compare.h"
#include "kit/install_release.h"
#include "kit/session_token_file.h"
#include "kit/ui_script_run.h"

namespace {

namespace fs = std::filesystem;

std::string scenery_run_read(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(X11InstallerScenery, SelectNoneRemovesTheSceneryWithAStoredSignIn)
{
	if (!(std::getenv("DISPLAY") && *std::getenv("DISPLAY")))
		GTEST_SKIP() << "needs an X display";
	skv_test::http_test_server services;
	skv_test::fake_download_auth auth{services};
	skv_test::fake_identity_service idp;
	skv_test::install_release rel;
	rel.add("Resources/a.dat", "file a");
	for (int i = 0; i < 50; ++i)
		rel.add("Resources/bitmaps/Planet Orbit Textures/t" + std::to_string(i) + ".png", "orbit", 0xC0);
	const std::string west = "Planet Scenery/Tiles/+40-130/+45-125.dsf", east = "Planet Scenery/Tiles/+40+010/+45+015.dsf";
	for (const auto& [path, col, row] : {std::tuple{west, 5, 13}, std::tuple{east, 19, 13}})
	{
		skv_test::release_file& tile = rel.add(path, "tile " + path);
		tile.scenery = true;
		tile.scenery_kind = 0x10;
		tile.col = col;
		tile.row = row;
	}
	rel.serve(services);

	skv_test::ui_script_options o;
	o.name = "scenery-select-none";
	o.installer = SKV_INSTALLER_EXE;
	o.end_marker = "UI_SCRIPT_END";
	o.time_limit = std::chrono::seconds(300);
	o.env = {"SKYVANE_LOOKUP_URL=" + services.base_url(), "SKYVANE_AUTH_URL=" + services.base_url(),
		"SKYVANE_IDENTITY_URL=" + idp.issuer(), "SKYVANE_CLIENT_ID=" + std::string(skv_fake::k_fake_client_id)};
	o.script = "I\n1000 Version\nCLI_SCRIPT\n"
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
			   "quit\n";
	o.startup_id = o.name + "-" + std::to_string(getpid());
	skv_test::ui_script_run run(o);
	const std::string sim = run.path("sim/");
	for (const auto& f : rel.files)
		run.write("sim/" + f.path, f.content);
	for (const char* sub : {"Airfoils", "Instructions", "Output"})
		fs::create_directories(sim + sub);
	run.write("home/.sky-vane/sky-vane_install_12.txt", sim + "\n");
	// The user signed in during an earlier run: the session waits in the installation's Output/.
	skv_test::mint_session_token_file(idp, sim + "Output/");

	ASSERT_TRUE(run.start());
	// The final page's screenshot is written once the wait after it starts; the window still
	// shows that page then.
	const bool shot_written = run.wait_for_output("Executing:     wait 2\n");
	const ui_test::png_pixels shown = skv_test::ui_script_grab_window(o.startup_id);
	const skv_test::ui_script_outcome outcome = run.finish();
	ASSERT_TRUE(outcome.ok()) << outcome.report() << run.standard_output() << run.log();
	ASSERT_TRUE(shot_written);
	const ui_test::png_pixels final_page = ui_test::read_png(run.program_folder() + "/final_page.png");
	ASSERT_TRUE(final_page.ok);
	ASSERT_TRUE(shown.ok);
	const skv_test::image_compare_result same = skv_test::image_compare(final_page, shown, {});
	EXPECT_TRUE(same.ok) << same.message;
	EXPECT_EQ(outcome.passed, 1);
	EXPECT_EQ(run.exit_status(), 0);
	EXPECT_FALSE(fs::exists(sim + west));
	EXPECT_FALSE(fs::exists(sim + east));
	EXPECT_EQ(scenery_run_read(sim + "Resources/a.dat"), "file a") << "the simulator stays";
	EXPECT_EQ(run.read("home/.sky-vane/sky-vane_install_12.txt"), sim + "\n");
	EXPECT_TRUE(fs::exists(run.program_folder() + "/final_page.png"));
	// The stored session may be refreshed, but nobody signs in through the browser again.
	for (const auto& form : idp.token_forms())
		EXPECT_NE(form.count("grant_type") ? form.at("grant_type") : std::string(), "authorization_code");
}

} // namespace
