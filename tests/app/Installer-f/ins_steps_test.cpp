// The installation-info, scan and install steps run in the wizard host, against a content server
// and a lookup service (over TLS) on 127.0.0.1.
#include <gtest/gtest.h>

#include <httplib.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "app/Installer-f/analytics.h"
#include "app/Installer-f/ins_checksum.h"
#include "app/Installer-f/ins_choose.h"
#include "app/Installer-f/ins_globals.h"
#include "app/Installer-f/ins_step_info.h"
#include "app/Installer-f/ins_step_install.h"
#include "app/Installer-f/ins_step_pick_install.h"
#include "app/Installer-f/ins_step_scan.h"
#include "core/installer/dvd_scan.h"
#include "core/installer/install_driver.h"
#include "core/installer/server_list.h"
#include "core/thread/UTL_runloop.h"
#include "core/types/sysinfo.h"
#include "core/ui/app_quit.h"
#include "core/ui/mnw.h"
#include "core/ui/open_url.h"
#include "core/ui/ytim.h"
#include "ins_engine_test_util.h"
#include "ins_flow_env.h"
#include "ins_step_test_util.h"
#include "kit/alerts.h"
#include "kit/command_line.h"
#include "kit/install_release.h"

using namespace ins_step_test;

namespace {

std::string steps_read(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), {});
}

bool steps_exists(const std::string& path)
{
	struct stat st;
	return lstat(path.c_str(), &st) == 0;
}

// scan -> a final step.
struct scan_flow : wizard_collection
{
	explicit scan_flow(ins_install_type type) : wizard_collection(nullptr)
	{
		scan = new any_checksum(this, any_checksum_config_for(type, 0), {"Scanning", "Looking at %1:folder path%"});
		last = new final_step(this);
		steps = {scan, last};
	}
	any_checksum* scan;
	final_step* last;
};

// install -> a final step.
struct install_flow : wizard_collection
{
	explicit install_flow(ins_install_type type) : wizard_collection(nullptr)
	{
		any_run_install_msgs m;
		m.title = "Installing";
		m.title_disc = "Insert the disc";
		install = new any_run_install(this, 0, m, type);
		last = new final_step(this);
		steps = {install, last};
	}
	any_run_install* install;
	final_step* last;
};

class InstallSteps : public ::testing::Test, protected install_flow_env
{
protected:
	void SetUp() override { reset(); }
	void TearDown() override { clear(); }
};

// The whole road of a new installation, once with analytics accepted and no proxy, once
// declined with a proxy set after the downloads.
TEST_F(InstallSteps, NewInstallationEndToEnd)
{
	struct Case
	{
		int consent;
		const char* proxy;
	} cases[] = {{1, ""}, {0, "127.0.0.1:9"}};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.consent);
		SetUp();
		const skv_test::install_release rel = release();
		serve(rel);
		stg.send_analytics = c.consent;
		steps_flow flow(install_method_net, 1, ins_install_new);
		driver.start(flow.info);
		ASSERT_EQ(driver.current, flow.info);
		testing::internal::CaptureStdout();
		const bool reached = driver.frames_until([&] { return driver.current == flow.last; }, 120, [&] {
			// Nothing more goes over the network once every file is in: a proxy now only shows in
			// the preference file.
			if (*c.proxy && steps_exists(dest_dir_path + "Planet Scenery/readme.txt"))
				UTL_set_proxy_host(c.proxy);
		});
		const std::string out = testing::internal::GetCapturedStdout();
		ASSERT_TRUE(reached) << error_str(flow.get_error_code());
		EXPECT_TRUE(flow.get_error_code().ok());
		driver.frame();
		// The host followed the flow to its last entry, the three before it checked off.
		EXPECT_EQ(driver.host->step_labels().size(), 4u);
		EXPECT_EQ(driver.host->current_index(), 3);
		EXPECT_EQ(driver.host->get_control_value(ins_ui_main::id_first_check + 2), 1.0f);
		EXPECT_NE(log.text().find("Advancing from wizard step \"" + flow.install->label + "\" to \"Done\""),
			std::string::npos);

		for (const auto& f : rel.files)
			EXPECT_EQ(steps_read(dest_dir_path + f.path), f.content) << f.path;
		EXPECT_NE(steps_read(home / ".sky-vane/sky-vane_install_12.txt").find(dest_dir_path), std::string::npos);
		std::string analytics_prefs = "I\n10 Version\n_send_analytics " + std::to_string(c.consent + 1) + "\n";
		if (*c.proxy)
			analytics_prefs += std::string("_proxy_host ") + c.proxy + "\n";
		EXPECT_EQ(steps_read(dest_dir_path + "Output/preferences/Skyvane Analytics.prf"), analytics_prefs);
		EXPECT_EQ(steps_read(dest_dir_path + "Output/preferences/Skyvane.prf"), "I\n10 Version\n_lang 0\n");
		EXPECT_EQ(steps_read(receipt()), "{\n\t\"version\":1,\n\t\"build_number\":1200\n}\n");
		EXPECT_NE(log.text().find("D/INS: Writing scenery receipt for 1200\n"), std::string::npos);
		EXPECT_NE(out.find("Files: 3\n"), std::string::npos) << out;
		EXPECT_NE(out.find("Complete: yes\nFatal Errors: 0\n"), std::string::npos) << out;
		EXPECT_TRUE(flow.install->made_folder().empty()) << "a finished installation is never deleted";

		if (c.consent)
		{
			ASSERT_TRUE(lookup.wait_for("POST", k_steps_analytics, 1));
			Json::Value body;
			ASSERT_TRUE(Json::Reader().parse(lookup.server.requests().back().body, body));
			EXPECT_EQ(body["install_events"][0]["file_count"].asInt(), 3);
			EXPECT_EQ(body["install_events"][0]["install_type"].asString(), "New Install");
		}
		// The session was ended and a new one opened.
		EXPECT_TRUE(g_analytics->session_open());
		UTL_set_proxy_host("");
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
		EXPECT_EQ(lookup.count("POST", k_steps_analytics), c.consent);
		// Leaving the install step after completion deletes nothing and reports nothing more.
		testing::internal::CaptureStdout();
		flow.install->close();
		EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
		EXPECT_TRUE(steps_exists(dest_dir_path + "Resources/a.dat"));
		TearDown();
		std::filesystem::remove_all(parent.path() + "/inst");
	}
}

TEST_F(InstallSteps, UpdateFromDownloadServersWritesNoReceipt)
{
	const skv_test::install_release rel = release();
	serve(rel);
	parent.write("inst/Resources/a.dat", "old bytes");
	host.file_answers = {0}; // changed by hand: replace it
	steps_flow flow(install_method_net, 0, ins_install_update);
	driver.start(flow.info);
	ASSERT_TRUE(driver.frames_until([&] { return driver.current == flow.last; }, 120));
	EXPECT_EQ(steps_read(dest_dir_path + "Resources/a.dat"), "file a");
	EXPECT_TRUE(steps_exists(dest_dir_path + "Planet Scenery/readme.txt"));
	EXPECT_FALSE(steps_exists(receipt()));
	EXPECT_FALSE(steps_exists(dest_dir_path + "Output/preferences/Skyvane Analytics.prf"));
}

// Cancelling the installation in the question about a file changed by hand sends the user back:
// nothing is registered, deleted or installed.
TEST_F(InstallSteps, ACancelInTheFileQuestionGoesBack)
{
	const skv_test::install_release rel = release();
	serve(rel);
	parent.write("inst/Resources/a.dat", "old bytes");
	host.file_answers = {4};
	steps_flow flow(install_method_net, 0, ins_install_update);
	// A page before the steps that Back passes over, as every flow has.
	auto* lead_in = new final_step(&flow);
	flow.steps.insert(flow.steps.begin(), lead_in);
	driver.start(flow.info);
	ASSERT_TRUE(driver.frames_until([&] { return host.file_answers.empty(); }, 120));
	EXPECT_EQ(driver.current, lead_in);
	EXPECT_EQ(steps_read(dest_dir_path + "Resources/a.dat"), "old bytes");
	EXPECT_FALSE(steps_exists(dest_dir_path + "Planet Scenery/readme.txt"));
	EXPECT_EQ(log.text().find("Beginning installation to"), std::string::npos);
}

// Which finished runs leave a scenery receipt: every new installation; an update only when it came
// through the content servers with scenery in its filter; a scenery change unless scenery was
// installed before and some stays.
TEST_F(InstallSteps, TheSceneryReceiptFollowsTheKindOfRun)
{
	struct Case
	{
		ins_install_type type;
		ins_data_src source;
		int scenery_filter;
		int requested, originally; // one tile
		bool receipt;
		bool blocked = false; // a folder stands where the receipt goes
	} cases[] = {
		{ins_install_update, ins_src_cdn, 1, 0, 0, true},
		{ins_install_update, ins_src_cdn, 0, 0, 0, false},
		{ins_install_update, ins_src_net, 1, 0, 0, false},
		{ins_install_scenery, ins_src_cdn, 1, 1, 1, false},
		{ins_install_scenery, ins_src_cdn, 1, 1, 0, true},
		{ins_install_scenery, ins_src_cdn, 1, 0, 1, true},
		{ins_install_new, ins_src_net, 0, 0, 0, true},
		{ins_install_new, ins_src_net, 0, 0, 0, false, true},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << "type " << c.type << ", source " << c.source << ", scenery filter "
										<< c.scenery_filter << ", tile " << c.requested << c.originally);
		SetUp();
		std::filesystem::create_directories(dest_dir_path);
		sim_info.source = c.source;
		sim_info.selected_build = 1300;
		set_install_filter(1, c.scenery_filter, c.scenery_filter);
		stg.requested_tiles[17][13] = c.requested;
		stg.installed_tiles[17][13] = c.originally;
		if (c.blocked)
			std::filesystem::create_directories(receipt());
		// The step alone, without the host.
		install_flow flow(c.type);
		ASSERT_EQ(flow.install->open(), flow.install);
		wizard_screen screen;
		wizard_func* next = flow.install;
		for (int frame = 0; frame < 100 && next == flow.install; ++frame)
			next = flow.install->go(screen);
		ASSERT_EQ(next, flow.last);
		if (!c.blocked)
		{
			EXPECT_EQ(steps_read(receipt()), c.receipt ? "{\n\t\"version\":1,\n\t\"build_number\":1300\n}\n" : "");
			EXPECT_EQ(steps_exists(receipt()), c.receipt);
		}
		else
			EXPECT_TRUE(std::filesystem::is_directory(receipt()));
		// What stands in the receipt's place is left alone, and the log says so (the last row).
		EXPECT_EQ(log.text().find("E/INS: Could not write scenery receipt at '" + receipt() + "'") != std::string::npos,
			c.blocked)
			<< log.text();
		TearDown();
		std::filesystem::remove_all(parent.path() + "/inst");
	}
}

// A disc install whose last file is on a second disc: the step asks for that disc, ejects the
// first, and goes on only once a disc holding the file is mounted and recognised.
TEST_F(InstallSteps, ADiscInstallWaitsForTheNextDisc)
{
	skv_test::install_release rel;
	rel.add("Resources/a.dat", "file a").disc = 0;
	rel.add("Resources/b.dat", "on the second disc").disc = 1;
	skv_test::temp_dir discs;
	rel.write_to(discs / "first", {});
	ASSERT_TRUE(std::filesystem::remove(discs / ("first/" + rel.package_url_path(rel.files[1]))));
	discs.write("manifest.txt", rel.manifest_text());
	discs.write("mtab", "");
	ASSERT_EQ(UTL_read_directory(discs / "manifest.txt", sim_info, ins_src_dvd), 0);
	sim_info.dvd_path = discs / "first/";
	sim_info.base_path = rel.base_path;
	for (auto& h : sim_info.file_list)
		for (auto& v : h.versions)
			v.sig_have = "NONE";
	set_install_filter(1, 1, 0);
	current_disk = 0;
	std::filesystem::create_directories(dest_dir_path);
	// Disc searches look only at the test's folders.
	struct restore
	{
		dvd_search_places places = dvd_places;
		~restore()
		{
			dvd_places = places;
			mnw.disc_changed = 0;
			ins_globals_reset();
		}
	} restore_places;
	dvd_places.mount_table = discs / "mtab";
	dvd_places.mount_folders = {discs / "first/", discs / "second/"};
	mnw.disc_changed = 0;

	// The step alone, without the host: one call of go a frame.
	install_flow flow(ins_install_new);
	ASSERT_EQ(flow.install->open(), flow.install);
	wizard_screen screen;
	wizard_func* next = flow.install;
	auto frames_until = [&](const std::function<bool()>& until) {
		for (int frame = 0; frame < 30000 && !until() && next == flow.install; ++frame)
		{
			next = flow.install->go(screen);
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
		return until();
	};
	ASSERT_TRUE(frames_until([&] { return screen.title == "Insert the disc"; }));
	EXPECT_EQ(want_file_disk, 1);
	EXPECT_EQ(screen.message,
		"Please insert DVD number 2, then wait a few moments for the DVD to be recognized by your computer.");
	EXPECT_EQ(screen.back, flow.prev_for_step(flow.install));
	EXPECT_EQ(sim_info.dvd_path, "") << "the first disc is ejected";
	EXPECT_EQ(steps_read(dest_dir_path + "Resources/a.dat"), "file a");

	// A disc change that brings no disc holding the file: still waiting.
	mnw.disc_changed = 1;
	EXPECT_EQ(flow.install->go(screen), flow.install);
	EXPECT_EQ(mnw.disc_changed, 0);
	EXPECT_EQ(flow.install->go(screen), flow.install);
	EXPECT_EQ(screen.title, "Insert the disc");
	// The second disc is in, but nothing looks until the system says a disc came.
	rel.write_to(discs / "second", {});
	for (int frame = 0; frame < 2; ++frame)
		EXPECT_EQ(flow.install->go(screen), flow.install);
	EXPECT_EQ(screen.title, "Insert the disc");
	mnw.disc_changed = 1;
	ASSERT_TRUE(frames_until([&] { return next == flow.last; }));
	EXPECT_EQ(current_disk, 1);
	EXPECT_EQ(sim_info.dvd_path, discs / "second/");
	EXPECT_EQ(steps_read(dest_dir_path + "Resources/b.dat"), "on the second disc");
}

// Folders that cannot be made inside a new destination send the user back; the folder this run
// made goes, as a cancel deletes it, so the destination page takes the same place again. A delete
// that fails (the folder taken away while the alert shows) is logged.
TEST_F(InstallSteps, ANewFolderGoesWhenItsFoldersCannotBeMade)
{
	for (bool taken_away : {false, true})
	{
		SCOPED_TRACE(taken_away);
		SetUp();
		skv_test::install_release rel = release();
		rel.add(std::string(300, 'x') + "/f.dat", "a folder name longer than any file system allows");
		serve(rel);
		const std::string dest = dest_dir_path;
		std::vector<MACIBM_alert_record> seen;
		MACIBM_alert_sink old = MACIBM_set_alert_sink([&](const MACIBM_alert_record& r) {
			seen.push_back(r);
			if (taken_away)
				std::filesystem::remove_all(dest);
		});
		// A step before the ones that pass over themselves, for Back to land on.
		struct flow_with_a_start : steps_flow
		{
			flow_with_a_start() : steps_flow(install_method_net, 1, ins_install_new)
			{
				start = new final_step(this);
				steps.insert(steps.begin(), start);
			}
			final_step* start;
		} flow;
		driver.start(flow.info);
		const bool alerted = driver.frames_until([&] { return !seen.empty(); }, 60);
		MACIBM_set_alert_sink(std::move(old));
		ASSERT_TRUE(alerted) << log.text();
		EXPECT_NE(seen[0].text[0].find("An error occurred while creating new folders."), std::string::npos);
		driver.frame();
		EXPECT_EQ(driver.current, flow.start);
		EXPECT_TRUE(flow.install->made_folder().empty());
		const bool logged = log.text().find("E/INS: Recursive delete on " + dest + " failed: ") != std::string::npos;
		EXPECT_EQ(logged, taken_away) << log.text();
		EXPECT_FALSE(steps_exists(dest)) << "the new folder stayed";
		EXPECT_EQ(any_pick_install::analyze_install_location("inst", dest), 0) << "the same place is refused";
		TearDown();
		std::filesystem::remove_all(parent.path() + "/inst");
	}
}

// A package that is missing on the server halts the install.
class InstallStepsHalt : public InstallSteps
{
protected:
	// With `after`, the package is found missing only once that holds.
	void start_halting(steps_flow& flow, const std::atomic<bool>* after = nullptr)
	{
		const skv_test::install_release rel = release();
		serve(rel);
		if (after)
			content.on("GET", package(rel, 1), [after](const httplib::Request&, httplib::Response& res) {
				for (int i = 0; i < 30000 && !after->load(); ++i)
					std::this_thread::sleep_for(std::chrono::milliseconds(1));
				res.status = 404;
			});
		else
			content.fail(package(rel, 1), 404);
		driver.start(flow.info);
	}
};

TEST_F(InstallStepsHalt, CancelDeletesOnlyAFolderThisRunMade)
{
	std::atomic<bool> one_in{false};
	for (bool existed : {false, true})
	{
		SCOPED_TRACE(existed);
		SetUp();
		if (existed)
			parent.write("inst/mine.txt", "the user's own file");
		steps_flow flow(install_method_net, 1, ins_install_new);
		host.abort_answers = {true};
		// The halt comes once a file is in, so that the statistics are printed.
		one_in = false;
		start_halting(flow, &one_in);
		testing::internal::CaptureStdout();
		const bool reached = driver.frames_until([&] { return driver.current == flow.last; }, 120, [&] {
			if (driver.current == flow.install && driver.screen.progress > 0.0f)
				one_in = true;
		});
		one_in = true;
		const std::string out = testing::internal::GetCapturedStdout();
		ASSERT_TRUE(reached);
		EXPECT_TRUE(host.abort_answers.empty()) << "the halt was asked about";
		EXPECT_EQ((uint32_t)flow.get_error_code().code, 0x20000194u);
		EXPECT_FALSE(flow.get_error_msg().empty());
		EXPECT_EQ(flow.get_pkg_fail_status(), pkg_fail_essential);
		EXPECT_EQ(flow.install->fatal_error_count(), 1);
		EXPECT_EQ(steps_exists(dest_dir_path), existed);
		if (existed)
		{
			EXPECT_EQ(steps_read(dest_dir_path + "mine.txt"), "the user's own file");
		}
		EXPECT_FALSE(steps_exists(receipt()));
		EXPECT_NE(out.find("Complete: no\nFatal Errors: 1\n"), std::string::npos) << out;
		TearDown();
		std::filesystem::remove_all(parent.path() + "/inst");
	}
}

// Going on after a halt finishes the install without the failed package: the files of a
// finished install are written and the statistics say complete, while the flow keeps the
// error and the failed package for its final step to report.
TEST_F(InstallStepsHalt, ContinueFinishesWithoutThePackageAndKeepsTheError)
{
	steps_flow flow(install_method_net, 1, ins_install_new);
	host.abort_answers = {false};
	start_halting(flow);
	testing::internal::CaptureStdout();
	const bool reached = driver.frames_until([&] { return driver.current == flow.last; }, 120);
	const std::string out = testing::internal::GetCapturedStdout();
	ASSERT_TRUE(reached);
	EXPECT_TRUE(host.abort_answers.empty()) << "the halt was asked about";
	EXPECT_EQ((uint32_t)flow.get_error_code().code, 0x20000194u);
	EXPECT_FALSE(flow.get_error_msg().empty());
	EXPECT_EQ(flow.get_pkg_fail_status(), pkg_fail_essential);
	EXPECT_EQ(steps_read(dest_dir_path + "Resources/a.dat"), "file a");
	EXPECT_FALSE(steps_exists(dest_dir_path + "Resources/b.dat"));
	EXPECT_EQ(steps_read(receipt()), "{\n\t\"version\":1,\n\t\"build_number\":1200\n}\n");
	EXPECT_EQ(steps_read(dest_dir_path + "Output/preferences/Skyvane.prf"), "I\n10 Version\n_lang 0\n");
	EXPECT_NE(out.find("Complete: yes\nFatal Errors: 1\n"), std::string::npos) << out;
	EXPECT_TRUE(flow.install->made_folder().empty()) << "a finished installation is never deleted";
}

TEST_F(InstallStepsHalt, ScriptedLeavingAsksNothingAndDeletesTheNewFolder)
{
	skv_test::set_command_line({"--script"});
	const skv_test::install_release rel = release();
	serve(rel);
	content.stall(package(rel, 1), std::chrono::milliseconds(3000));
	steps_flow flow(install_method_net, 1, ins_install_new);
	driver.start(flow.info);
	ASSERT_TRUE(driver.frames_until([&] {
		return driver.current == flow.install && flow.install->state() == any_run_install::state_running;
	}));
	EXPECT_EQ(driver.screen.title, "Installing");
	// While the package stalls the screen shows the server and a part of the bar.
	ASSERT_TRUE(driver.frames_until([&] { return driver.screen.message.find("Local server") != std::string::npos; }, 10));
	EXPECT_NE(driver.screen.message.find("from 1 download server."), std::string::npos) << driver.screen.message;
	EXPECT_GE(driver.screen.progress, 0.0f);
	EXPECT_LT(driver.screen.progress, 1.0f);
	EXPECT_FALSE(driver.screen.progress_text.empty());
	EXPECT_EQ(driver.screen.back, flow.prev_for_step(flow.install));
	EXPECT_EQ(driver.screen.next, nullptr);
	// The files already in fill a part of the host's bar.
	ASSERT_TRUE(driver.frames_until([&] { return driver.screen.progress > 0.0f; }, 10));
	EXPECT_EQ(driver.host->get_control_value(ins_ui_main::id_progress), driver.screen.progress);
	EXPECT_EQ(driver.host->get_control_value(ins_ui_main::id_progress_area), 1.0f);
	EXPECT_EQ(driver.host->get_control_value(ins_ui_main::id_continue_switcher),
		float(ins_ui_main::id_continue_disabled));
	ASSERT_TRUE(steps_exists(dest_dir_path));
	// No Back on this screen (the steps before pass over themselves): Cancel leaves.
	EXPECT_TRUE(driver.press(ins_btn_cancel, WIZARD_QUIT));
	EXPECT_TRUE(host.calls.empty()) << "no dialog in a scripted run";
	EXPECT_FALSE(steps_exists(dest_dir_path));
	EXPECT_FALSE(install_pipeline_running());
}

TEST_F(InstallStepsHalt, LeavingAsksAndKeepsTheStepWhenTheUserGoesOn)
{
	const skv_test::install_release rel = release();
	serve(rel);
	content.stall(package(rel, 1), std::chrono::milliseconds(3000));
	steps_flow flow(install_method_net, 1, ins_install_new);
	driver.start(flow.info);
	ASSERT_TRUE(driver.frames_until([&] {
		return driver.current == flow.install && flow.install->state() == any_run_install::state_running;
	}));
	host.abort_answers = {false, true};
	EXPECT_FALSE(driver.press(ins_btn_cancel, WIZARD_QUIT));
	EXPECT_EQ(driver.current, flow.install);
	EXPECT_TRUE(steps_exists(dest_dir_path));
	EXPECT_TRUE(driver.press(ins_btn_cancel, WIZARD_QUIT));
	EXPECT_FALSE(steps_exists(dest_dir_path));
}

// ---- the installation-info step ----

TEST_F(InstallSteps, InfoStepShowsEachFetchState)
{
	const skv_test::install_release rel = release();
	serve(rel);
	content.stall("/sv12_final/directory.txt.zip", std::chrono::milliseconds(3000));
	steps_flow flow(install_method_net, 1, ins_install_new);
	driver.start(flow.info);
	driver.frame();
	EXPECT_EQ(driver.screen.title, "Checking");
	EXPECT_EQ(driver.screen.message, "Fetching the server list");
	EXPECT_EQ(driver.screen.progress, 0.0f);
	ASSERT_TRUE(driver.frames_until([&] { return !driver.screen.progress_text.empty(); }));
	EXPECT_EQ(driver.screen.message, "Fetching from Local server");
	EXPECT_EQ(driver.screen.progress_text, "25 percent");
	EXPECT_FLOAT_EQ(driver.screen.progress, 0.25f);
	// Back passes over the step.
	EXPECT_EQ(flow.prev_for_step(flow.scan), nullptr);
	ASSERT_TRUE(driver.frames_until([&] { return driver.current != flow.info; }, 30));
	EXPECT_EQ(driver.current, flow.scan);
	EXPECT_EQ(flow.info->download(), nullptr);
}

TEST_F(InstallSteps, InfoStepFailureEndsOnTheLastStep)
{
	lookup.server.fail(skv_test::k_release_server_list_path, 404);
	steps_flow flow(install_method_net, 1, ins_install_new);
	driver.start(flow.info);
	ASSERT_TRUE(driver.frames_until([&] { return driver.current != flow.info; }, 30));
	EXPECT_EQ(driver.current, flow.last);
	EXPECT_FALSE(flow.get_error_code().ok());
	EXPECT_EQ(flow.get_error_msg(), error_str(flow.get_error_code()));
}

TEST_F(InstallSteps, InfoStepNewerFormatSendsToTheDownloadPageAndQuits)
{
	skv_test::recorded_alerts alerts;
	std::vector<std::string> opened;
	WIN_open_url_handler old = WIN_set_open_url_handler([&](const std::string& u) {
		opened.push_back(u);
		return true;
	});
	lookup.server.serve(skv_test::k_release_server_list_path, "I\n99999 Version\nSERVERS\nENDOFLIST\n", "text/plain");
	steps_flow flow(install_method_net, 1, ins_install_new);
	driver.start(flow.info);
	ASSERT_TRUE(driver.frames_until([&] { return WIN_is_app_done(); }, 30));
	WIN_set_open_url_handler(old);
	WIN_reset_app_done_for_test();
	EXPECT_EQ(driver.current, flow.info);
	ASSERT_EQ(alerts.seen.size(), 1u);
	EXPECT_NE(alerts.seen[0].text[0].find("This installer is too old"), std::string::npos);
	EXPECT_EQ(opened, std::vector<std::string>{lookup.server.url("/_lookup_12_/new_full_installer_400.html")});
}

TEST_F(InstallSteps, InfoStepPassesOverADiscAndOffersBetasOnlyWhereAllowed)
{
	sim_info.source = ins_src_dvd;
	steps_flow cdn(install_method_cdn, 1, ins_install_new);
	driver.start(cdn.info);
	EXPECT_EQ(driver.current, cdn.scan);
	EXPECT_EQ(cdn.prev_for_step(cdn.scan), nullptr) << "Back never lands on it";

	struct Case
	{
		int allow;
		int setting;
		bool betas;
	} cases[] = {{0, 1, true}, {1, 1, false}, {0, 0, false}, {1, 0, false}};
	for (const Case& c : cases)
	{
		stg.get_beta = c.setting;
		steps_flow flow(install_method_net, 0, ins_install_update, c.allow);
		EXPECT_EQ(flow.info->wants_betas(), c.betas) << c.allow << c.setting;
	}
}

// ---- the scan step ----

class ScanStep : public InstallSteps
{
protected:
	void SetUp() override
	{
		InstallSteps::SetUp();
		ins_test::add_file("Resources/a.dat", skv_test::k_hash_a);
		ins_test::add_file("Resources/b.dat", skv_test::k_hash_b);
		auto& s = ins_test::add_file("Planet Scenery/Pack A/x.dat", skv_test::k_hash_a);
		s.is_scenery = 1;
		s.scenery_kind = 0x10;
	}
};

TEST_F(ScanStep, FilterFollowsTheInstallType)
{
	struct Case
	{
		ins_install_type type;
		int sim, scenery;
	} cases[] = {{ins_install_new, 1, 0}, {ins_install_update, 1, 1}, {ins_install_scenery, 0, 1}};
	for (const Case& c : cases)
	{
		const any_checksum_config cfg = any_checksum_config_for(c.type, 1);
		EXPECT_EQ(cfg.want_sim, c.sim);
		EXPECT_EQ(cfg.want_scenery, c.scenery);
		EXPECT_EQ(cfg.want_regional, c.scenery);
		EXPECT_EQ(cfg.scan_option, 1);
		scan_flow flow(c.type);
		flow.scan->open();
		EXPECT_EQ(get_filter_had_scenery(), c.scenery != 0) << c.type;
		EXPECT_EQ(want_this_f(0), c.sim) << c.type;
	}
}

TEST_F(ScanStep, MissingDestinationCompletesAtOnce)
{
	scan_flow flow(ins_install_update);
	driver.start(flow.scan);
	ASSERT_TRUE(driver.frames_until([&] { return driver.current != flow.scan; }, 10));
	EXPECT_EQ(driver.current, flow.last);
	for (int i = 0; i < 3; ++i)
		EXPECT_EQ(ins_test::file(i).sig_have, "NONE") << i;
}

TEST_F(ScanStep, CountsTheWholeManifestWhileScanning)
{
	parent.write("inst/Resources/a.dat", std::string(1 << 20, 'a'));
	parent.write("inst/Resources/b.dat", "b");
	scan_flow flow(ins_install_new); // the scenery file is filtered out
	driver.start(flow.scan);
	bool seen = false;
	ASSERT_TRUE(driver.frames_until(
		[&] {
			if (!driver.screen.progress_text.empty())
			{
				seen = true;
				EXPECT_NE(driver.screen.progress_text.find(" of 3 files."), std::string::npos) << driver.screen.progress_text;
			}
			return driver.current != flow.scan;
		},
		20));
	EXPECT_TRUE(seen);
	EXPECT_EQ(driver.current, flow.last);
	EXPECT_EQ(ins_test::file(1).sig_have, skv_test::md5_hex("b"));
}

TEST_F(ScanStep, AFolderInAFilesPlaceFailsToTheLastStep)
{
	ASSERT_EQ(mkdir((parent.path() + "/inst").c_str(), 0755), 0);
	ASSERT_EQ(mkdir((parent.path() + "/inst/Resources").c_str(), 0755), 0);
	ASSERT_EQ(mkdir((parent.path() + "/inst/Resources/a.dat").c_str(), 0755), 0);
	scan_flow flow(ins_install_update);
	driver.start(flow.scan);
	ASSERT_TRUE(driver.frames_until([&] { return driver.current != flow.scan; }, 10));
	EXPECT_EQ(driver.current, flow.last);
	EXPECT_FALSE(flow.get_error_code().ok());
	EXPECT_EQ(flow.get_error_msg(), error_str(flow.get_error_code()));
}

// ---- the new installation's folder ----

TEST(InstallStepFolder, OnlyAFolderMadeNowIsOurs)
{
	skv_test::temp_dir d;
	EXPECT_EQ(ins_make_new_destination(d.path() + "/a/b/c/"), d.path() + "/a/b/c/");
	EXPECT_EQ(ins_make_new_destination(d.path() + "/a/b/c/"), "") << "it exists now";
	EXPECT_EQ(ins_make_new_destination("relative/"), "");
	EXPECT_EQ(ins_make_new_destination("/"), "");

	const std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
	setenv("HOME", (d.path() + "/a/b").c_str(), 1);
	EXPECT_TRUE(ins_folder_deletable(d.path() + "/a/b/c/"));
	for (const std::string& p : {std::string("/"), d.path() + "/a/b/", d.path() + "/a", std::string(""), std::string("x/")})
		EXPECT_FALSE(ins_folder_deletable(p)) << p;
	// A link that leads to the root is the root, with no home folder to compare with too.
	std::filesystem::create_directory_symlink("/", d.path() + "/root");
	unsetenv("HOME");
	EXPECT_FALSE(ins_folder_deletable(d.path() + "/root/"));
	EXPECT_TRUE(ins_folder_deletable(d.path() + "/a/b/c/"));
	setenv("HOME", old_home.c_str(), 1);
}

} // namespace
