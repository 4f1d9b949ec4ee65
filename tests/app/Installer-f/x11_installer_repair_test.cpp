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

#include "kit/http_server.h"
#include "kit/image_compare.h"
#include "kit/install_release.h"
#include "kit/ui_script_run.h"

namespace {

namespace fs = std::filesystem;

std::string repair_read(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(X11InstallerRepair, DamagedFileIsOverwrittenWhenTheScriptSaysSo)
{
	if (!(std::getenv("DISPLAY") && *std::getenv("DISPLAY")))
		GTEST_SKIP() << "needs an X display";
	skv_test::http_test_server services;
	skv_test::install_release rel;
	rel.build = 1200;
	rel.add("Resources/a.dat", "file a, second build").older = {"file a, first build"};
	rel.add("Resources/same.txt", "unchanged");
	rel.serve(services);

	skv_test::ui_script_options o;
	o.name = "repair-damaged-file";
	o.installer = SKV_INSTALLER_EXE;
	o.end_marker = "UI_SCRIPT_END";
	o.time_limit = std::chrono::seconds(300);
	o.env = {"SKYVANE_LOOKUP_URL=" + services.base_url(), "SKYVANE_AUTH_URL=" + services.base_url(),
		"SKYVANE_IDENTITY_URL=" + services.base_url()};
	o.script = "I\n1000 Version\nCLI_SCRIPT\n"
			   "wait text \"Update Skyvane\" 60\n"
			   "click \"Update Skyvane\"\n"
			   "wait text \"Skyvane 12 Web Updater\" 30\n"
			   "wait 1\n"
			   "click \"Continue\"\n"
			   "wait text \"The installer found the following copy of Skyvane 12 to update.\" 30\n"
			   "wait 1\n"
			   "click \"Continue\"\n"
			   "wait text \"You have enough free disk space to update Skyvane 12.\" 120\n"
			   "wait 1\n"
			   "click \"Continue\"\n"
			   "wait text \"FILE CHANGES DETECTED\" 120\n"
			   "label \"changed file\"\n"
			   "screenshot changed_file\n"
			   "click \"Overwrite the Old File\"\n"
			   "wait text \"Finished Web Update\" 120\n"
			   "wait 1\n"
			   "screenshot final_page\n"
			   "wait 2\n"
			   "echo UI_SCRIPT_END\n"
			   "quit\n";
	o.startup_id = o.name + "-" + std::to_string(getpid());
	skv_test::ui_script_run run(o);
	// A complete installation whose one file is neither this build's nor an earlier one's.
	const std::string sim = run.path("sim/");
	for (const char* sub : {"Airfoils", "Instructions", "Output", "Resources/bitmaps/Planet Orbit Textures"})
		fs::create_directories(sim + sub);
	for (int i = 0; i < 50; ++i)
		run.write("sim/Resources/bitmaps/Planet Orbit Textures/t" + std::to_string(i) + ".png", "orbit");
	run.write("sim/Resources/a.dat", "damaged bytes");
	run.write("sim/Resources/same.txt", "unchanged");
	run.write("home/.sky-vane/sky-vane_install_12.txt", sim + "\n");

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
	EXPECT_EQ(run.exit_status(), 0);
	EXPECT_EQ(repair_read(sim + "Resources/a.dat"), "file a, second build");
	struct stat st{};
	ASSERT_EQ(stat((sim + "Resources/a.dat").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0644u);
	EXPECT_EQ(repair_read(sim + "Resources/same.txt"), "unchanged");
	EXPECT_EQ(run.read("home/.sky-vane/sky-vane_install_12.txt"), sim + "\n");
	EXPECT_TRUE(fs::exists(run.program_folder() + "/changed_file.png"));
}

} // namespace
