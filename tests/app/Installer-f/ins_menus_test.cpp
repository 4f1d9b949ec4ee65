// The start menus: their texts and choices, Back from every sub-flow's first step, the disc
// check of the existing-installation menu, and what building them leaves alone.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include "app/Installer-f/ins_flow_demo.h"
#include "app/Installer-f/ins_flow_new_install.h"
#include "app/Installer-f/ins_flow_scenery.h"
#include "app/Installer-f/ins_flow_update.h"
#include "app/Installer-f/ins_globals.h"
#include "app/Installer-f/ins_menus.h"
#include "app/Installer-f/ins_step_eula.h"
#include "app/Installer-f/ins_ui_main.h"
#include "app/Installer-f/ins_util.h"
#include "core/GUI/gui_images.h"
#include "core/installer/dvd_scan.h"
#include "core/ui/app_quit.h"
#include "core/ui/mnw.h"
#include "kit/fake_identity.h"
#include "kit/gui_recorded.h"
#include "kit/install_release.h"
#include "kit/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class InsMenus : public skv_test::gui_recorded<>
{
protected:
	void SetUp() override
	{
		gui_recorded<>::SetUp();
		if (const char* h = std::getenv("HOME"))
			saved_home = h;
		setenv("HOME", (dir / "home").c_str(), 1);
		fs::create_directories(dir / "home/.sky-vane");
		saved_places = dvd_places;
		dvd_places.mount_table = dir / "mtab";
		dir.write("mtab", "");
		dvd_places.mount_folders = {dir / "disc/"};
		dvd_places.unpack_folder = dir / "unpack/";
		fs::create_directories(dvd_places.unpack_folder);
		reset();
		WIN_reset_app_done_for_test();
		ins_ui_main::set_settings_opener([] {});
	}
	void TearDown() override
	{
		delete host;
		host = nullptr;
		gui_widget_controller::end_widgets_per_frame();
		// The environment resets the account manager, which wants no session running.
		if (gAccountMgr.session_running())
		{
			gAccountMgr.end_session();
			env.settle();
		}
		ins_ui_main::reset_for_tests();
		WIN_reset_app_done_for_test();
		reset();
		dvd_places = saved_places;
		if (saved_home.empty())
			unsetenv("HOME");
		else
			setenv("HOME", saved_home.c_str(), 1);
		gui_images_reset_for_tests();
		gui_recorded<>::TearDown();
	}
	static void reset()
	{
		ins_globals_reset();
		sim_info.clear();
		UTIL_scan_dvd_reset();
		stg = stg_class{};
		mnw.disc_changed = 0;
	}
	void product_disc()
	{
		dir.write("disc/dvd_version.txt", "I\n1200 Version\nDVD\nVERSION Skyvane 12 DVD\n");
		dir.write("disc/Skyvane 12 DVD/directory.txt.zip",
			skv_test::make_zip({{"directory.txt", "I\n1100 Version\nINSTALLER\nDISK 1\n"
												  "FILE 0 5 0 0 0 0 1 1 0123456789abcdef0123456789abcdef "
												  "Resources/a.txt\n"}}));
	}
	static wizard_screen screen_of(wizard_func* step)
	{
		wizard_screen s;
		EXPECT_EQ(step->go(s), step) << "a menu stays until a choice leaves it";
		return s;
	}

	skv_test::temp_dir dir;
	std::string saved_home;
	dvd_search_places saved_places;
	ins_ui_main* host = nullptr;
	// The sign-in steps the menus lead to start the account session.
	skv_test::account_env env;
};

TEST_F(InsMenus, TextsChoicesAndButtons)
{
	main_menu_brand_new_wizard brand_new;
	main_menu_existing_install_wizard existing;
	const struct
	{
		wizard_collection* menu;
		std::string log_name, title, message;
		std::vector<std::string> labels;
		std::vector<wizard_func*> targets;
	} menus[] = {
		{&brand_new, "Main Menu - No Existing Installation", "Skyvane 12 Installer",
			"Welcome to Skyvane 12. This installer will guide you through the process of installing Skyvane.\n\n"
			"What would you like to install?",
			{"Install a Free Demo of Skyvane", "Install a Skyvane Product Purchase"},
			{brand_new.demo->get_first_(), brand_new.new_install->get_first_()}},
		{&existing, "Main Menu - Existing Full Installation", "Skyvane 12 Installer/Updater",
			"You already have Skyvane 12 installed on this computer. What would you like to do?",
			{"Run Skyvane Now", "Add or Remove Scenery", "Update Skyvane", "Update Scenery Online",
				"Install a Second Copy of Skyvane"},
			{existing.run_sim->get_first_(), existing.scenery_change->get_first_(), existing.sim_update->get_first_(),
				existing.scenery_update->get_first_(), existing.second_copy->get_first_()}},
	};
	for (const auto& m : menus)
	{
		SCOPED_TRACE(m.log_name);
		ASSERT_EQ(m.menu->steps.size(), 1u);
		wizard_func* step = m.menu->get_first_();
		EXPECT_EQ(step->label, "Welcome");
		EXPECT_EQ(step->log_name, m.log_name);
		EXPECT_EQ(m.menu->get_parent_menu_screen(), nullptr);
		EXPECT_EQ(step->open(), step);
		const wizard_screen s = screen_of(step);
		EXPECT_EQ(s.title, m.title);
		EXPECT_EQ(s.message, m.message);
		EXPECT_EQ(s.back, nullptr);
		EXPECT_EQ(s.next, nullptr);
		EXPECT_EQ(s.settings_btn, 1);
		EXPECT_EQ(s.choice_labels, m.labels);
		EXPECT_EQ(s.choice_targets, m.targets);
	}
	EXPECT_EQ(existing.sim_update->type(), net_update_wizard::sim_and_scenery);
	EXPECT_EQ(existing.sim_update->road(), 1);
	EXPECT_EQ(existing.scenery_update->type(), net_update_wizard::scenery_only);
	EXPECT_EQ(existing.scenery_update->road(), 0);
	EXPECT_EQ(existing.scenery_change->folder(), "");
}

// Every sub-flow is built with the menu's step as its parent menu screen, so Back from its first
// step leads there; through the host as the user does it.
TEST_F(InsMenus, BackFromEverySubFlowsFirstStepReturnsToItsMenu)
{
	main_menu_brand_new_wizard brand_new;
	main_menu_existing_install_wizard existing;
	int round_trips = 0;
	for (wizard_collection* menu : {static_cast<wizard_collection*>(&brand_new), static_cast<wizard_collection*>(&existing)})
	{
		wizard_func* step = menu->get_first_();
		const size_t choices = screen_of(step).choice_targets.size();
		for (size_t i = 0; i < choices; ++i)
		{
			SCOPED_TRACE(step->log_name + " choice " + std::to_string(i));
			delete host;
			host = new ins_ui_main(step);
			host->pre_per_frame();
			EXPECT_FALSE(host->is_cmnd_btn_enabled(ins_ui_main::id_back));
			EXPECT_FALSE(host->is_cmnd_btn_enabled(ins_ui_main::id_continue));
			host->btn_command_received(ins_ui_main::id_first_choice + (int)i);
			wizard_func* first = host->current_step();
			ASSERT_NE(first, step);
			EXPECT_EQ(first->container->prev_for_step(first), step);
			host->pre_per_frame();
			if (host->is_cmnd_btn_enabled(ins_ui_main::id_back))
			{
				host->btn_command_received(ins_ui_main::id_back);
				EXPECT_EQ(host->current_step(), step);
				++round_trips;
			}
			delete host;
			host = nullptr;
			// Bodies the host let go of are deleted at the end of the frame.
			gui_widget_controller::end_widgets_per_frame();
			if (gAccountMgr.session_running())
			{
				gAccountMgr.end_session();
				env.settle();
			}
		}
	}
	EXPECT_EQ(round_trips, 7);
}

// The new-install flow's welcome page: the generic greeting while nothing is known, the product's
// name once a disc or an installation is; the settings button shown; Continue to the sign-in.
TEST_F(InsMenus, TheNewInstallWelcome)
{
	full_install_wizard flow(nullptr, 0);
	wizard_func* welcome = flow.get_first_();
	ASSERT_NE(dynamic_cast<dvd_start*>(welcome), nullptr);
	dest_dir_path = "/left/over/";
	EXPECT_EQ(welcome->open(), welcome);
	EXPECT_EQ(dest_dir_path, "");
	wizard_screen s = screen_of(welcome);
	EXPECT_EQ(s.title, "Skyvane 12 Installer/Updater");
	EXPECT_EQ(s.message, "Welcome to the Skyvane 12 Installer. This installer will guide you through the process of "
						 "installing Skyvane 12.");
	EXPECT_EQ(s.back, flow.prev_for_step(welcome));
	EXPECT_EQ(s.next, flow.next_for_step(welcome));
	EXPECT_EQ(s.settings_btn, 1);

	const std::string named = "Welcome to the Skyvane 12 Installer. This installer will guide you through the process "
							  "of installing Skyvane 12 DVD.";
	product_disc();
	mnw.disc_changed = 1;
	EXPECT_EQ(screen_of(welcome).message, named) << "a product disc";

	sim_info.clear();
	all_ysystems = {"/opt/sim/"};
	sim_info.base_path = "Skyvane 12 DVD";
	sim_info.source = ins_src_net; // read already: no scan
	EXPECT_EQ(screen_of(welcome).message, named) << "a known installation";
}

TEST_F(InsMenus, NewDiscFlagGivesOneFreshScan)
{
	main_menu_existing_install_wizard existing;
	wizard_func* step = existing.get_first_();
	screen_of(step); // nothing read yet: scans, finds no disc
	EXPECT_EQ(sim_info.source, ins_src_none);

	product_disc();
	screen_of(step); // still nothing read: scans again and finds it
	ASSERT_EQ(sim_info.source, ins_src_dvd);
	const std::string first_disc = sim_info.dvd_path;

	// Something read: no scan until the platform reports a disc.
	fs::remove_all(dir / "disc");
	screen_of(step);
	EXPECT_EQ(sim_info.source, ins_src_dvd);

	mnw.disc_changed = 1;
	sim_info.base_path = "left over";
	screen_of(step);
	EXPECT_EQ(mnw.disc_changed, 0);
	EXPECT_EQ(sim_info.source, ins_src_none) << "cleared, then a scan that found nothing";
	EXPECT_EQ(sim_info.base_path, "");

	product_disc();
	mnw.disc_changed = 1;
	screen_of(step);
	EXPECT_EQ(sim_info.source, ins_src_dvd);
	EXPECT_EQ(sim_info.dvd_path, first_disc);
}

TEST_F(InsMenus, OpeningTheExistingMenuRefreshesTheKnownInstallations)
{
	main_menu_existing_install_wizard existing;
	fs::create_directories(dir / "sim");
	dir.write("home/.sky-vane/sky-vane_install_12.txt", dir / "sim/\n");
	all_ysystems = {"/stale/"};
	existing.get_first_()->open();
	EXPECT_EQ(all_ysystems, std::vector<std::string>{dir / "sim/"});
}

// The agreement page turns consent on when it is shown, never a menu that builds its flow.
TEST_F(InsMenus, BuildingTheMenusLeavesAnalyticsConsentOff)
{
	stg.send_analytics = 0;
	main_menu_brand_new_wizard brand_new;
	main_menu_existing_install_wizard existing;
	EXPECT_EQ(stg.send_analytics, 0);
	brand_new.demo->get_first_()->open(); // the demo starts on the agreement
	EXPECT_EQ(stg.send_analytics, 1);
}

// A menu's sub-flows live until the process ends: deleting the menu deletes its step only.
TEST_F(InsMenus, TheSubFlowsOutliveTheirMenu)
{
	std::vector<wizard_collection*> flows;
	{
		auto* brand_new = new main_menu_brand_new_wizard();
		auto* existing = new main_menu_existing_install_wizard();
		flows = {brand_new->new_install, brand_new->demo, existing->sim_update, existing->scenery_update,
			existing->run_sim, existing->scenery_change, existing->second_copy};
		delete brand_new;
		delete existing;
	}
	for (wizard_collection* flow : flows)
	{
#if defined(__SANITIZE_ADDRESS__)
		ASSERT_FALSE(__asan_address_is_poisoned(flow)) << "deleted with the menu";
#endif
		ASSERT_NE(flow->get_first_(), nullptr);
		EXPECT_FALSE(flow->get_first_()->log_name.empty());
	}
}

} // namespace
