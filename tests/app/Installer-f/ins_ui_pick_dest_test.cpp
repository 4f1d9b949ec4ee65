// The destination chooser: the initial target, rows and switchers by the number of known
// installations, Find It walking up to an installation's root, and the refusal of store copies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/Installer-f/ins_globals.h"
#include "app/Installer-f/ins_ui_pick_dest.h"
#include "core/GUI/gui_buttons.h"
#include "core/GUI/gui_images.h"
#include "core/ui/gtk_pickers.h"
#include "core/ui/open_url.h"
#include "ins_engine_test_util.h"
#include "kit/alerts.h"
#include "kit/gui_recorded.h"
#include "kit/gui_reset.h"
#include "kit/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A folder that looks like an installation.
std::string ipd_make_install(const std::string& root)
{
	// Creating "Resources/plugins" makes "Resources" as well, so the root ends up with the four
	// folders that mark an installation.
	for (const char* d : {"Airfoils", "Instructions", "Output", "Resources/plugins"})
		fs::create_directories(root + "/" + d);
	// Returned with the trailing slash, the form in which destinations and known installations are
	// compared in these tests.
	return root + "/";
}

// Widgets load their skins: the recording device stands in for the GPU.
class PickDest : public skv_test::gui_recorded<>
{
protected:
	void SetUp() override
	{
		gui_recorded<>::SetUp();
		ins_globals_reset();
		// An unset HOME is remembered as an empty optional, which differs from an empty value:
		// TearDown then removes the variable again.
		if (const char* h = std::getenv("HOME"))
			m_old_home = h;
		// HOME points into the temporary folder during a test, which keeps the user's own home out
		// of it.
		fs::create_directories(home / "me");
		setenv("HOME", (home / "me").c_str(), 1);
		m_old_picker = WIN_set_pick_folder_handler(
			[this](const char* title, const char* label, const char* accept, const char* start) -> char* {
				// Joins the four arguments with bars, so one comparison checks them all. An empty
				// answer returns null, as when the user cancels; otherwise strdup gives the caller
				// a heap copy that does not depend on the fixture.
				asked.push_back(std::string(title) + "|" + label + "|" + accept + "|" + start);
				return answer ? strdup(answer->c_str()) : nullptr;
			});
	}
	void TearDown() override
	{
		// The handler captures this fixture, so it must be replaced before the fixture goes away.
		WIN_set_pick_folder_handler(m_old_picker);
		if (m_old_home)
			setenv("HOME", m_old_home->c_str(), 1);
		else
			unsetenv("HOME");
		// A test that deletes the chooser itself has to make another one before it ends, or this
		// would delete it twice.
		delete chooser;
		ins_globals_reset();
		gui_images_reset_for_tests();
		gui_recorded<>::TearDown();
	}
	void make()
	{
		// The chooser works on dest through the pointer, so dest and all_ysystems have to be set
		// before make to influence the initial target.
		chooser = new ins_ui_pick_dest("One copy.", "Several copies.", &dest);
	}

	skv_test::temp_dir home;
	std::string dest;
	ins_ui_pick_dest* chooser = nullptr;
	std::optional<std::string> answer;
	std::vector<std::string> asked;
	skv_test::recorded_alerts alerts;

private:
	std::optional<std::string> m_old_home;
	WIN_pick_folder_handler m_old_picker;
};

TEST_F(PickDest, StoreCopiesArePathsThatHoldTheStoresName)
{
	struct
	{
		const char* path;
		bool store;
	} cases[] = {
		{"/games/Steam Games/steam-copies/Skyvane 12/", true},
		{"/games/steam/Skyvane 12", true},
		{"/games/STEAM-GAMES/Skyvane 12/", true},
		{"steam/Skyvane 12/", true},
		{"/home/joesteam/Skyvane 12/", true}, // anywhere in the path
		{"/games/mysteam-copy/Skyvane 12/", true},
		{"/games/Skyvane 12/", false},
		{"/games/stea/", false},
		{"", false},
	};
	// The match ignores case and needs no folder boundary: "STEAM-GAMES" and "joesteam" both
	// count, while "stea" is too short.
	for (const auto& c : cases)
		EXPECT_EQ(ins_ui_pick_dest::is_store_copy(c.path), c.store) << c.path;

	// An ordinary copy passes without an alert; a store copy returns false and shows exactly one.
	EXPECT_TRUE(ins_ui_pick_dest::install_is_updatable_with_nags("/home/joe/Skyvane 12/"));
	EXPECT_TRUE(alerts.seen.empty());
	EXPECT_FALSE(ins_ui_pick_dest::install_is_updatable_with_nags("/games/Steam Games/Skyvane 12/"));
	ASSERT_EQ(alerts.seen.size(), 1u);
	EXPECT_EQ(alerts.seen[0].mode, 1);
	EXPECT_EQ(alerts.seen[0].text[0], "The copy of Skyvane you selected appears to have been created by Steam.");
	EXPECT_EQ(alerts.seen[0].text[1], "Only Steam's built-in updater can be used on this copy of the simulator.");
	EXPECT_EQ(alerts.seen[0].text[2], "");
}

TEST_F(PickDest, OneKnownInstallBecomesTheInitialTarget)
{
	all_ysystems = {"/games/Skyvane 12/"};
	ins_test::log_capture log;
	make();
	EXPECT_EQ(dest, "/games/Skyvane 12/");
	EXPECT_NE(log.text().find("I/DST: Set initial target to /games/Skyvane 12/\n"), std::string::npos) << log.text();
	EXPECT_EQ(chooser->get_control_value(ins_ui_pick_dest::id_upper_switcher), float(ins_ui_pick_dest::id_one));
	EXPECT_EQ(chooser->get_control_value(ins_ui_pick_dest::id_lower_switcher), float(ins_ui_pick_dest::id_one));
	// Ids 12 to 21 tell whether the ten rows are visible. One installation shows 12 and hides 13.
	EXPECT_EQ(chooser->get_control_value(12), 1.0f);
	EXPECT_EQ(chooser->get_control_value(13), 0.0f);
	// Rows are numbered from 1, so the first path in the list is row 1.
	EXPECT_EQ(chooser->get_selected_rad_btn(0), 1);
	// The row texts are filled in here, not in the constructor.
	chooser->pre_per_frame();
	EXPECT_EQ(chooser->radio_buttons()[0]->get_text(), "/games/Skyvane 12/");
	EXPECT_EQ(chooser->radio_buttons()[1]->get_text(), "");
}

TEST_F(PickDest, NoInitialTargetForAStoreCopyOrAnExistingDestination)
{
	all_ysystems = {"/games/Steam Games/Skyvane 12/"};
	make();
	// A store copy is passed over as the initial target even when it is the only one known.
	EXPECT_EQ(dest, "");
	EXPECT_TRUE(alerts.seen.empty()) << "no alert before the user chose anything";
	delete chooser;

	all_ysystems = {"/games/Skyvane 12/"};
	dest = "/elsewhere/";
	make();
	EXPECT_EQ(dest, "/elsewhere/");
	// One row exists, so the answer 2 points just past it.
	EXPECT_EQ(chooser->get_selected_rad_btn(0), 2) << "not listed: no visible row";
}

TEST_F(PickDest, NoneOrElevenKnownInstalls)
{
	make();
	EXPECT_EQ(dest, "");
	// With no installation known, the upper text is the same as for several.
	EXPECT_EQ(chooser->get_control_value(ins_ui_pick_dest::id_upper_switcher), float(ins_ui_pick_dest::id_several));
	for (int id = 12; id <= 21; ++id)
		EXPECT_EQ(chooser->get_control_value(id), 0.0f) << id;
	delete chooser;

	// The names run from "copy 0" to "copy 10", so the tenth row holds "copy 9" and "copy 10" gets
	// none.
	for (int i = 0; i < 11; ++i)
		all_ysystems.push_back("/games/copy " + std::to_string(i) + "/");
	make();
	ASSERT_EQ(chooser->radio_buttons().size(), 10u);
	for (int id = 12; id <= 21; ++id)
		EXPECT_EQ(chooser->get_control_value(id), 1.0f) << id;
	chooser->pre_per_frame();
	EXPECT_EQ(chooser->radio_buttons()[9]->get_text(), "/games/copy 9/");
	// The eleventh path is in all_ysystems, yet a row number above ten must not reach it.
	chooser->set_selected_rad_btn(0, 11); // no eleventh row
	EXPECT_EQ(dest, "");
	ins_test::log_capture log;
	chooser->set_selected_rad_btn(0, 10);
	EXPECT_EQ(dest, "/games/copy 9/");
	EXPECT_EQ(chooser->get_selected_rad_btn(0), 10);
	// A row's command id is its number: 2 picks the second path, which is "copy 1".
	chooser->btn_command_received(2);
	EXPECT_EQ(dest, "/games/copy 1/");
	EXPECT_NE(log.text().find("I/DST: Set target to /games/copy 9/\n"), std::string::npos) << log.text();
}

TEST_F(PickDest, FindItWalksUpToTheInstallationAndRegistersIt)
{
	const std::string root = ipd_make_install(home / "games/Skyvane 12");
	all_ysystems = {"/nowhere/"};
	dest = "/nowhere/";
	make();
	// One level below the root, so the chooser has to climb once before it finds the four folders.
	answer = root + "Resources";
	ins_test::log_capture log;
	chooser->btn_command_received(ins_ui_pick_dest::id_find_it);
	ASSERT_EQ(asked.size(), 1u);
	// The picker starts in the current destination, here "/nowhere/".
	EXPECT_EQ(asked[0], "Select Skyvane 12|Select Your Copy of Skyvane 12.|Select|/nowhere/");
	EXPECT_EQ(dest, root);
	EXPECT_TRUE(alerts.seen.empty());
	EXPECT_NE(log.text().find("I/DST: Set target to " + root + "\n"), std::string::npos) << log.text();
	// Registered: the reloaded list holds it (the missing folder is dropped).
	EXPECT_EQ(all_ysystems, std::vector<std::string>{root});

	// Cancelling the picker changes nothing.
	answer.reset();
	chooser->btn_command_received(ins_ui_pick_dest::id_find_it);
	EXPECT_EQ(dest, root);
}

TEST_F(PickDest, FindItOutsideAnyInstallationAlertsAndKeepsTheDestination)
{
	fs::create_directories(home / "docs/notes");
	dest = "/kept/";
	make();
	answer = home / "docs/notes";
	chooser->btn_command_received(ins_ui_pick_dest::id_find_it);
	EXPECT_EQ(dest, "/kept/");
	ASSERT_EQ(alerts.seen.size(), 1u);
	const MACIBM_alert_record& a = alerts.seen[0];
	EXPECT_EQ(a.mode, 1);
	EXPECT_EQ(a.text[0], "You selected the folder path:");
	// The alert repeats the folder as it was picked, not a parent reached while climbing.
	EXPECT_EQ(a.text[1], home / "docs/notes");
	EXPECT_EQ(a.text[2], "But it does not appear to be an installed copy of Skyvane 12.");
	EXPECT_EQ(a.text[3], "Please be sure to select the folder that contains the Skyvane application.");
}

TEST_F(PickDest, StoreCopiesAreRefusedByRowAndByFolder)
{
	const std::string store = ipd_make_install(home / "Steam Games/common/Skyvane 12");
	all_ysystems = {"/games/Skyvane 12/", store};
	dest = "/games/Skyvane 12/";
	make();
	// Row 2 is the store copy. The refusal shows an alert and leaves the earlier destination in
	// place.
	chooser->set_selected_rad_btn(0, 2);
	EXPECT_EQ(dest, "/games/Skyvane 12/");
	ASSERT_EQ(alerts.seen.size(), 1u);

	// The climb from "Resources" ends at the store copy's root, and the refusal comes after that,
	// before anything is registered.
	answer = store + "Resources";
	chooser->btn_command_received(ins_ui_pick_dest::id_find_it);
	EXPECT_EQ(dest, "/games/Skyvane 12/");
	ASSERT_EQ(alerts.seen.size(), 2u);
	EXPECT_EQ(alerts.seen[1].text[0], "The copy of Skyvane you selected appears to have been created by Steam.");
	EXPECT_EQ(all_ysystems.size(), 2u) << "not registered, the list not reloaded";
}

TEST_F(PickDest, SupportButtonOpensTheSupportPage)
{
	std::vector<std::string> opened;
	WIN_open_url_handler old = WIN_set_open_url_handler([&](const std::string& url) {
		opened.push_back(url);
		return true;
	});
	{
		// The inner block ends the widget's life while the recording handler is still installed.
		ins_ui_get_support support;
		support.btn_command_received(0);
	}
	WIN_set_open_url_handler(old);
	ASSERT_EQ(opened.size(), 1u);
	// Just the page's path is checked, so the part of the address before it is free to change.
	EXPECT_NE(opened[0].find("/_lookup_12_/installer_support_400.html"), std::string::npos) << opened[0];
}

TEST_F(PickDest, DiskSpaceLineFollowsTheDestinationEachFrame)
{
	ins_ui_show_disk_space line("Enough room.", "Too little room.");
	// This line reads the global dest_dir_path, not a pointer like the chooser's, and picks up its
	// value at the next frame.
	dest_dir_path = home.path();
	line.pre_per_frame();
	EXPECT_NE(line.shown().find("Enough room."), std::string::npos) << line.shown();
	std::string text;
	line.get_text(0, text);
	EXPECT_EQ(text, line.shown());
}

} // namespace
