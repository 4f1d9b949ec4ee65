// UI scripts driving a copy of the real installer on the test command's display: labels,
// screenshots and the end marker of a passing run, and a failed check that the harness reports
// and keeps with its picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "kit/png_pixels.h"
#include "kit/temp_dir.h"
#include "kit/ui_script_run.h"

namespace {

namespace fs = std::filesystem;

const std::string k_script_header = "I\n1000 Version\nCLI_SCRIPT\n";

skv_test::ui_script_options x11_script_options(const std::string& name, const std::string& body)
{
	skv_test::ui_script_options o;
	o.name = name;
	o.installer = SKV_INSTALLER_EXE;
	o.script = k_script_header + body;
	o.end_marker = "UI_SCRIPT_END";
	// Start-up under the sanitizers and the software driver takes a few seconds.
	o.time_limit = std::chrono::seconds(180);
	return o;
}

bool x11_script_has_display() { return std::getenv("DISPLAY") && *std::getenv("DISPLAY"); }

TEST(X11UiScript, LabelsScreenshotsAndTheEndMarker)
{
	if (!x11_script_has_display())
		GTEST_SKIP() << "needs an X display";
	skv_test::ui_script_run run(x11_script_options("label-and-screenshots",
		"label \"first look\" 30\n"
		"wait 0.5\n"
		"screenshot first_look\n"
		"screenshot shots/again.png\n"
		"echo UI_SCRIPT_END\n"
		"quit\n"));
	const skv_test::ui_script_outcome outcome = run.run();
	ASSERT_TRUE(outcome.ok()) << outcome.report() << run.standard_output();
	EXPECT_EQ(run.exit_status(), 0);
	const std::string out = run.standard_output();
	EXPECT_NE(out.find("LABEL: first look\n"), std::string::npos) << out;

	// Relative names land in the program's folder, with one extension and their own folder.
	const ui_test::png_pixels first = ui_test::read_png(run.program_folder() + "/first_look.png");
	ASSERT_TRUE(first.ok);
	EXPECT_EQ(std::make_pair(first.width, first.height), std::make_pair(800, 700));
	EXPECT_TRUE(ui_test::read_png(run.program_folder() + "/shots/again.png").ok);
	EXPECT_FALSE(fs::exists(run.program_folder() + "/shots/again.png.png"));
}

TEST(X11UiScript, FailedCheckIsCountedAndKeptWithItsPicture)
{
	if (!x11_script_has_display())
		GTEST_SKIP() << "needs an X display";
	skv_test::temp_dir keep;
	setenv("SKV_UI_SCRIPT_KEEP", keep.path().c_str(), 1);
	skv_test::ui_script_run run(x11_script_options("failed-check",
		"test missing_screen\n"
		"wait ui \"No Such Screen\" 0.5\n"
		"echo never_here\n"
		"end\n"
		"echo UI_SCRIPT_END\n"
		"quit\n"));
	const skv_test::ui_script_outcome outcome = run.run();
	unsetenv("SKV_UI_SCRIPT_KEEP");
	EXPECT_EQ(outcome.summary(), "0 passed, 1 failed") << outcome.report();
	EXPECT_TRUE(outcome.end_marker_seen);
	EXPECT_EQ(run.exit_status(), 0);
	EXPECT_EQ(run.standard_output().find("\nnever_here\n"), std::string::npos);

	// The failure's own screenshot is kept with the output and the log.
	ASSERT_FALSE(run.kept_folder().empty());
	const fs::path kept = run.kept_folder();
	EXPECT_TRUE(fs::exists(kept / "stdout.txt"));
	EXPECT_TRUE(fs::exists(kept / "Skyvane Installer Log.txt"));
	int pictures = 0;
	std::error_code ec;
	for (const auto& entry : fs::directory_iterator(kept / "pictures" / "program", ec))
		pictures += entry.path().filename().string().starts_with("Expected ") && entry.path().extension() == ".png";
	EXPECT_EQ(pictures, 1);
}

} // namespace
