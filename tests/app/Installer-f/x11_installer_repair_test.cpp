// A repair through the web updater: a copy of the real installer, driven by a UI script against
// the kit's fake services, finds one installed file damaged, asks about it, and the script has it
// overwritten.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "kit/environment.h"
#include "kit/http_server.h"
#include "kit/install_release.h"
#include "kit/ui_script_run.h"

#include "installer_script_util.h"

namespace {

namespace fs = std::filesystem;

TEST(X11InstallerRepair, DamagedFileIsOverwrittenWhenTheScriptSaysSo)
{
	SKV_NEED_DISPLAY();
	skv_test::http_test_server services;
	skv_test::install_release rel;
	rel.build = 1200;
	rel.add("Resources/a.dat", "file a, second build").older = {"file a, first build"};
	rel.add("Resources/same.txt", "unchanged");
	rel.serve(services);

	const skv_test::ui_script_options o = installer_script::options("repair-damaged-file",
			   "wait text \"Update Skyvane\" 60\n"
			   + installer_script::k_update_from_menu +
			   "wait text \"FILE CHANGES DETECTED\" 120\n"
			   "label \"changed file\"\n"
			   "screenshot changed_file\n"
			   "click \"Overwrite the Old File\"\n"
			   "wait text \"Finished Web Update\" 120\n"
			   "wait 1\n"
			   "screenshot final_page\n"
			   "wait 2\n"
			   "echo UI_SCRIPT_END\n"
			   "quit\n",
		services.base_url());
	skv_test::ui_script_run run(o);
	// A complete installation whose one file is neither this build's nor an earlier one's.
	const std::string sim = installer_script::make_installation(run);
	run.write("sim/Resources/a.dat", "damaged bytes");
	run.write("sim/Resources/same.txt", "unchanged");

	const skv_test::ui_script_final_page end =
		skv_test::ui_script_run_to_final_page(run, o.startup_id, "final_page.png", "Executing:     wait 2\n");
	ASSERT_TRUE(end.outcome.ok()) << end.outcome.report() << run.standard_output() << run.log();
	EXPECT_EQ(end.mismatch(), "");
	EXPECT_EQ(run.exit_status(), 0);
	EXPECT_EQ(installer_script::read(sim + "Resources/a.dat"), "file a, second build");
	struct stat st{};
	ASSERT_EQ(stat((sim + "Resources/a.dat").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0644u);
	EXPECT_EQ(installer_script::read(sim + "Resources/same.txt"), "unchanged");
	EXPECT_EQ(run.read("home/.sky-vane/sky-vane_install_12.txt"), sim + "\n");
	EXPECT_FALSE(fs::exists(sim + "Planet Scenery/installer_receipt.json")) << "a release without scenery";
	EXPECT_TRUE(fs::exists(run.program_folder() + "/changed_file.png"));
}

} // namespace
