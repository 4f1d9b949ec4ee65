// The destination step of a new installation: the location analysis, the step's texts and gates,
// the console command, and the location screen's edits and folder picker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/Installer-f/ins_globals.h"
#include "app/Installer-f/ins_step_pick_install.h"
#include "core/GUI/gui_images.h"
#include "core/installer/ins_paths.h"
#include "core/installer/stg.h"
#include "core/ui/gtk_pickers.h"
#include "kit/frame_loop.h"
#include "kit/gui_recorded.h"
#include "kit/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The tests meet the first text in the step's title, the second as the message for an empty name
// and the third as the folder picker's label.
any_pick_install_msgs pin_msgs()
{
	return {"Skyvane 12", "Please name the folder.", "Pick the folder.", "Enough space.", "Too little space."};
}

struct pin_flow : wizard_collection
{
	pin_flow() : wizard_collection(nullptr) {}
};

class PickInstall : public ::testing::Test
{
protected:
	// The step is the only one in its flow, so an open Continue shows as WIZARD_QUIT. The parent
	// folder ends in a slash because the install name is appended to it directly.
	void SetUp() override
	{
		ins_globals_reset();
		any_pick_install::reset_for_tests();
		saved_disk_total = stg.disk_total;
		step = new any_pick_install(&flow, 1, 0, pin_msgs());
		flow.steps.push_back(step);
		step->parent_folder = dir.path() + "/";
	}
	// The tests leave their folder maker, folder scan and disk total in place, and some of those
	// callbacks refer to locals of the test, so they must be dropped here before another test
	// runs.
	void TearDown() override
	{
		stg.disk_total = saved_disk_total;
		any_pick_install::reset_for_tests();
		ins_globals_reset();
	}
	// Runs one frame on a fresh screen, so nothing set by an earlier frame can satisfy a check.
	// The step must stay current, whether or not Continue is open.
	wizard_screen frame()
	{
		wizard_screen s;
		EXPECT_EQ(step->go(s), step);
		return s;
	}

	skv_test::temp_dir dir;
	pin_flow flow;
	any_pick_install* step = nullptr;
	double saved_disk_total = 0.0;
};

TEST_F(PickInstall, AnalysisResults)
{
	fs::create_directories(dir / "taken");
	const std::string base = dir.path() + "/";
	struct Case
	{
		std::string name, destination;
		// 0 is usable, 1 a bad character in the name, 2 a location known to cause problems, 5 a
		// folder that already exists. The trial folder adds 3 for no permission, 4 for a read-only
		// place and 6 for other failures.
		int result;
	} cases[] = {
		{"a:b", base + "a:b/", 1},
		{"a/b", base + "a/b/", 1},
		{"a\\b", "/", 1}, // the name is checked before the location
		{"taken", base + "taken/", 5},
		{"x", "/", 5}, // an existing folder comes first
		{"x", "/Applications/x/", 2},
		{"x", "C:\\", 2},
		{"new", base + "new/", 0},
	};
	for (const Case& c : cases)
		EXPECT_EQ(any_pick_install::analyze_install_location(c.name, c.destination), c.result) << c.name;
	// The trial folder is removed again.
	EXPECT_FALSE(fs::exists(dir / "new"));
}

TEST_F(PickInstall, TrialFolderErrorsAsRoot)
{
	// Errors the maker gives whoever runs the test, root included.
	struct Case
	{
		int err;
		int result;
	} cases[] = {{13, 3}, {30, 4}, {28, 6}};
	for (const Case& c : cases)
	{
		any_pick_install::set_folder_maker([&](const std::string&) { return err_code_t(4, c.err); });
		skv_test::log_capture log;
		EXPECT_EQ(any_pick_install::analyze_install_location("x", dir.path() + "/x/"), c.result) << c.err;
		// Only the catch-all result 6 is logged; 3 and 4 already tell the cause.
		EXPECT_EQ(log.count("Attempting to validate the install path"), c.result == 6 ? 1 : 0) << log.text();
	}
	// Made but not removable: the post-validation failure.
	any_pick_install::set_folder_maker([](const std::string&) { return err_code_ok; });
	skv_test::log_capture log;
	EXPECT_EQ(any_pick_install::analyze_install_location("x", dir.path() + "/never_made/"), 6);
	EXPECT_EQ(log.count("Attempting to post-validate the install path"), 1) << log.text();
}

TEST_F(PickInstall, EmptyNameUsesTheParentWithoutAnalysis)
{
	int made = 0;
	// Counts the trial folders asked for; it has to stay at 0, as an empty name ends before the
	// analysis.
	any_pick_install::set_folder_maker([&](const std::string&) {
		++made;
		return err_code_ok;
	});
	step->install_name.clear();
	step->open();
	const wizard_screen s = frame();
	EXPECT_EQ(dest_dir_path, step->parent_folder);
	EXPECT_EQ(s.message, "Please name the folder.");
	EXPECT_EQ(s.next, nullptr);
	EXPECT_EQ(made, 0);
	EXPECT_EQ(s.title, "Pick Install Destination for Skyvane 12.");
}

TEST_F(PickInstall, MessagesAndContinue)
{
	// With nothing needed, the free-space gate passes on whatever volume the test runs.
	stg.disk_total = 0.0;
	step->open();
	wizard_screen s = frame();
	EXPECT_EQ(step->last_result(), 0);
	EXPECT_EQ(dest_dir_path, dir.path() + "/Skyvane 12/");
	EXPECT_EQ(s.message, "The installer will create the folder \u201cSkyvane 12\u201d inside the folder \u201c" +
							 dir.path() + "/.\u201d");
	EXPECT_EQ(s.next, WIZARD_QUIT); // the last step of its flow

	// The free-space gate: more needed than the volume has.
	stg.disk_total = 1e15;
	// The space gate is worked out anew in each frame, without a change message, unlike the
	// location result.
	EXPECT_EQ(frame().next, nullptr);
	stg.disk_total = 0.0;

	// An existing folder: only after a change is the location analysed again.
	fs::create_directories(dir / "Skyvane 12");
	// The folder now exists, but the result kept from the earlier analysis still opens Continue.
	EXPECT_EQ(frame().next, WIZARD_QUIT);
	// Marks the destination as changed; the next frame does the analysis.
	step->ReceiveMessage(0, 0);
	s = frame();
	EXPECT_EQ(step->last_result(), 5);
	EXPECT_EQ(s.next, nullptr);
	EXPECT_EQ(s.message, "The folder \u201cSkyvane 12\u201d already exists inside the folder \u201c" + dir.path() +
							 "/.\u201d\n\nPlease change the install name or destination.");

	struct Case
	{
		int err;
		std::string text;
	} cases[] = {
		{13, "You do not have permission to install Skyvane to the location \u201c" + dir.path() +
				 "/.\u201d\n\nPlease pick a new installation location."},
		{30, "The location \u201c" + dir.path() +
				 "/\u201d is on a read-only DVD-ROM or drive.\n\nPlease pick a new installation location."},
		{5, "Skyvane cannot be installed to the location \u201c" + dir.path() +
				"/.\u201d\n\nPlease pick a new installation location."},
	};
	// "Skyvane 12" exists by now and would give 5 before the maker is reached, so the maker's
	// errors need an unused name.
	step->install_name = "Other";
	for (const Case& c : cases)
	{
		any_pick_install::set_folder_maker([&](const std::string&) { return err_code_t(4, c.err); });
		step->ReceiveMessage(0, 0);
		s = frame();
		EXPECT_EQ(s.message, c.text);
		EXPECT_EQ(s.next, nullptr);
	}
	// Name and location are judged before the trial folder, so the failing maker still set from
	// the loop does not affect the last two messages.
	step->install_name = "a:b";
	step->ReceiveMessage(0, 0);
	EXPECT_EQ(frame().message,
		"Please pick a name for your Skyvane folder that does not contain slashes or the \u2018:\u2019 character.");
	step->parent_folder = "/Applications/";
	step->install_name = "x";
	step->ReceiveMessage(0, 0);
	EXPECT_EQ(frame().message, "Skyvane cannot be installed to the location \u201c/Applications/,\u201d because this location is "
							   "known to cause problems with Skyvane.\n\nPlease pick a new installation location.");
}

TEST_F(PickInstall, ScanGoesOnPastAnErrorUntilItEnds)
{
	// A scan that met an unreadable file reports 2 and then carries on to its end.
	const int answers[] = {0, 2, 0, 1};
	int calls = 0;
	any_pick_install::set_folder_scan([&](int&, int, float&) { return answers[std::min(calls++, 3)]; });
	stg.disk_total = 0.0;
	step->open();
	const wizard_screen s = frame();
	EXPECT_EQ(calls, 4);
	EXPECT_EQ(step->last_result(), 0);
	EXPECT_EQ(s.next, WIZARD_QUIT);
}

TEST_F(PickInstall, ConsoleCommandNeedsALiveStep)
{
	// The step exists but has not been opened: it is not live yet.
	const std::string before = step->parent_folder;
	std::string out;
	cli_hack_install_dest("/elsewhere/", out);
	EXPECT_EQ(out, "ERROR: destination being set but there is no live pick-destination wizard.\n");
	EXPECT_EQ(step->parent_folder, before);

	step->open();
	frame();
	out.clear();
	// The command sets only the parent folder. The next frame builds the destination from it, with
	// no change message sent by the test.
	cli_hack_install_dest(dir.path() + "/sub/", out);
	EXPECT_EQ(out, "");
	EXPECT_EQ(step->parent_folder, dir.path() + "/sub/");
	frame();
	EXPECT_EQ(dest_dir_path, dir.path() + "/sub/Skyvane 12/");
}

class PickInstallScreen : public skv_test::gui_recorded<>
{
protected:
	void SetUp() override
	{
		gui_recorded<>::SetUp();
		folder = dir.path() + "/";
		// Stands in for the system's folder dialog: it records what was asked and returns a heap
		// copy of the answer, or null for a cancelled dialog.
		m_old_picker = WIN_set_pick_folder_handler(
			[this](const char* title, const char* label, const char* accept, const char* start) -> char* {
				asked.push_back(std::string(title) + "|" + label + "|" + accept + "|" + start);
				return answer ? strdup(answer->c_str()) : nullptr;
			});
		// The screen edits the fixture's two strings through these pointers, so it is deleted in
		// TearDown while they still exist.
		screen = new ins_ui_pick_install(&folder, &name, pin_msgs(), UTL_postcard([this] { ++posted; }));
	}
	void TearDown() override
	{
		delete screen;
		// The test's handler holds this fixture's address and must not outlive it.
		WIN_set_pick_folder_handler(m_old_picker);
		gui_images_reset_for_tests();
		gui_recorded<>::TearDown();
	}

	skv_test::temp_dir dir;
	std::string folder;
	std::string name = "Skyvane 12";
	ins_ui_pick_install* screen = nullptr;
	std::vector<std::string> asked;
	std::optional<std::string> answer;
	int posted = 0;
	WIN_pick_folder_handler m_old_picker;
};

TEST_F(PickInstallScreen, OnePostcardPerEditAndPickerCases)
{
	EXPECT_FALSE(screen->disk_space_line().empty());
	screen->pre_per_frame();
	EXPECT_EQ(posted, 0);
	EXPECT_TRUE(screen->set_text(ins_ui_pick_install::id_name, "Mine"));
	// The folder cannot be typed in; it changes through the picker alone.
	EXPECT_FALSE(screen->set_text(ins_ui_pick_install::id_folder, "x"));
	EXPECT_EQ(name, "Mine");
	screen->pre_per_frame();
	// The edit is posted by the first frame after it, and this second frame must add nothing.
	screen->pre_per_frame();
	EXPECT_EQ(posted, 1);

	// Cancelling changes nothing.
	screen->btn_command_received(ins_ui_pick_install::id_change);
	ASSERT_EQ(asked.size(), 1u);
	EXPECT_EQ(asked[0], "Select Destination|Pick the folder.|Select|" + folder);
	EXPECT_EQ(posted, 1);
	EXPECT_EQ(folder, dir.path() + "/");

	// The chosen path gets a closing slash only if it lacks one: "/" stays as it is, while the
	// temp folder's path gains one. Each choice posts at once, without waiting for a frame.
	answer = "/";
	screen->btn_command_received(ins_ui_pick_install::id_change);
	EXPECT_EQ(folder, "/");
	EXPECT_EQ(posted, 2);
	answer = dir.path();
	screen->btn_command_received(ins_ui_pick_install::id_change);
	EXPECT_EQ(folder, dir.path() + "/");
	EXPECT_EQ(posted, 3);
	screen->pre_per_frame();
	EXPECT_EQ(posted, 3);
}

} // namespace
