// The install flows driven step by step the way the wizard host drives them, against a
// content server on 127.0.0.1 that is also the lookup service and, for the signed-in roads,
// the download-authorisation service; the user presses Continue wherever a step waits for it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>

#include "app/Installer-f/analytics.h"
#include "app/Installer-f/ins_flow_demo.h"
#include "app/Installer-f/ins_flow_new_install.h"
#include "app/Installer-f/ins_flow_scenery.h"
#include "app/Installer-f/ins_flow_update.h"
#include "app/Installer-f/ins_globals.h"
#include "app/Installer-f/ins_scenery.h"
#include "app/Installer-f/ins_step_eula.h"
#include "app/Installer-f/ins_step_info.h"
#include "app/Installer-f/ins_step_install.h"
#include "app/Installer-f/ins_step_pick_install.h"
#include "core/installer/install_driver.h"
#include "core/installer/server_list.h"
#include "core/installer/service_config.h"
#include "core/thread/UTL_runloop.h"
#include "core/types/sysinfo.h"
#include "core/ui/ytim.h"
#include "ins_engine_test_util.h"
#include "ins_step_test_util.h"
#include "kit/command_line.h"
#include "kit/fake_download_auth.h"
#include "kit/fake_identity.h"
#include "kit/install_release.h"
#include "kit/session_token_file.h"

using namespace ins_step_test;

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so comparing with non-empty content also
// proves that the file exists.
std::string flows_read(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), {});
}

// Uses lstat, so a link counts as present even when its target is gone.
bool flows_exists(const std::string& path)
{
	struct stat st;
	return lstat(path.c_str(), &st) == 0;
}

// Returns the first step that is a T or derives from it, or nullptr. The tests use the result
// unchecked, so the flow must contain such a step.
template <class T>
T* flows_step(const wizard_collection& flow)
{
	for (wizard_func* s : flow.steps)
		if (auto* t = dynamic_cast<T*>(s))
			return t;
	return nullptr;
}

// Ends the session a sign-in step started while that step (its delegate) still lives: declared
// after the flow, it goes first.
struct flows_session_end
{
	skv_test::account_env& env;
	~flows_session_end()
	{
		// A test that stopped before the sign-in step ran has no session to end. Locals are
		// destroyed before TearDown resets the session environment, so the reference is still
		// valid here.
		if (gAccountMgr.session_running())
			gAccountMgr.end_session();
		env.settle();
	}
};

// Each test builds a release, serves it, constructs a flow, and lets run_until drive it to its
// last step. Every global and environment variable the flows depend on is set in SetUp and put
// back in TearDown, since the tests share one process.
class FlowsRun : public ::testing::Test
{
protected:
	void SetUp() override
	{
		UTL_runloop_init();
		skv_test::set_command_line({});
		ins_globals_reset();
		// Copied into a string before setenv, which may invalidate the pointer getenv returned.
		m_old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
		setenv("HOME", home.path().c_str(), 1);
		// Has to be in the environment before the reload for the lookup address to be picked up;
		// auth_url is then assigned on the reloaded settings, an order sign_in_at repeats.
		setenv("SKYVANE_LOOKUP_URL", server.base_url().c_str(), 1);
		ins_services_reload();
		ins_services().auth_url = server.base_url();
		temp_path = tmp.path() + "/";
		stg = stg_class();
		sim_info.clear();
		sim_info.selected_build = -1;
		server_list = UTL_server_info_list();
		current_disk = -1;
		ytim.real_time = 1000.0;
		g_system_info.language = 0;
		server.on("POST", "/_lookup_12_/analytics.html",
			[](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
		// Any earlier recorder is deleted before the global pointer is overwritten; TearDown
		// deletes the new one the same way.
		ins_analytics_delete();
		g_analytics = new ins_analytics_recorder;
		g_analytics->start_analytics_session("Skyvane Installer", "5.3.0-b1", false);
	}
	void TearDown() override
	{
		install_files_kill();
		ins_analytics_delete();
		// The reverse of the order in sign_in_at: the session goes while the identity service it
		// was set up with still exists.
		session.reset();
		idp.reset();
		// Removed before the reload, so that the settings no longer point at this test's server.
		unsetenv("SKYVANE_LOOKUP_URL");
		ins_services_reload();
		setenv("HOME", m_old_home.c_str(), 1);
		dest_dir_path.clear();
		sim_info.clear();
		server_list = UTL_server_info_list();
		stg = stg_class();
		ins_globals_reset();
	}

	// The demo flow's agreement accepted and its new folder named, as the user does on those pages;
	// the pages the user answers.
	std::set<wizard_func*> demo_pages_answered(demo_install_wizard& flow)
	{
		// The answers are stored in the steps before the flow starts, so Continue can be offered
		// as soon as those pages come up. The returned set tells run_until where it has to press
		// it.
		auto* eula = flows_step<see_eula>(flow);
		auto* pick = flows_step<any_pick_install>(flow);
		eula->agreed = true;
		pick->parent_folder = parent.path() + "/";
		pick->install_name = "Skyvane 12 Demo";
		return {eula, pick};
	}

	// Frames until `until` is the current step; on the steps in `user` Continue is pressed as
	// soon as it is offered. `each` runs before every frame.
	bool run_until(wizard_func* until, const std::set<wizard_func*>& user, const std::function<void()>& each = {})
	{
		// Must be paired with GetCapturedStdout below, as only one capture can be active at a
		// time. An early return between the two would break the next call.
		testing::internal::CaptureStdout(); // the install's download statistics
		const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
		// Also ends when the flow leaves its steps or after 120 seconds, so a stuck flow fails the
		// test instead of hanging it. A later call goes on from the step where this one stopped.
		while (driver.current != until && is_step(driver.current) && std::chrono::steady_clock::now() < end)
		{
			if (each)
				each();
			wizard_func* before = driver.current;
			driver.frame();
			UTL_runloop_drain();
			// Pressed only if the frame did not already move the flow on, and only if the screen
			// offers a next step. Otherwise a press meant for one page could land on the following
			// one.
			if (driver.current == before && user.count(before) && is_step(driver.screen.next))
				driver.press(ins_btn_next, driver.screen.next);
			// Gives the server and download threads time to work between frames.
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
		testing::internal::GetCapturedStdout();
		return driver.current == until;
	}
	// A user signed in earlier: the token file waits in the sign-in step's session folder.
	std::string sign_in_at(const std::string& folder)
	{
		// Returns the minted token so that a test can compare it with what the server receives.
		// The folder depends on the flow: the one under HOME for a new installation, Output/ of
		// the existing installation for a scenery change.
		idp.emplace();
		session.emplace();
		ins_services_reload();
		ins_services().auth_url = server.base_url();
		return skv_test::mint_session_token_file(*idp, folder);
	}
	// The list of known installations, one path per line. It lies under the private HOME, so the
	// real user's list is not touched.
	std::string registry() const { return home.path() + "/.sky-vane/sky-vane_install_12.txt"; }

	http_thread http;
	skv_test::http_test_server server;
	// Attached to the server, so it is declared after it: built later and destroyed earlier.
	skv_test::fake_download_auth auth{server};
	skv_test::temp_dir parent, tmp, home;
	ins_test::scripted_host host;
	ins_test::log_capture log;
	wizard_driver driver;
	std::optional<skv_test::fake_identity_service> idp;
	std::optional<skv_test::account_env> session; // the run loop, pool and timers the session uses

private:
	std::string m_old_home;
};

// The order matters: the test with a failing package takes files[1], the plugin. That file also
// has mode 0755, from which the demo test checks the executable bit.
skv_test::install_release flows_small_release()
{
	skv_test::install_release rel;
	rel.add("Resources/a.dat", "file a");
	rel.add("Resources/plugins/b.svplug", "plugin b bytes").mode = 0755;
	rel.add("Read Me.txt", "read me", 0);
	rel.add("Planet Scenery/readme.txt", "scenery notes");
	return rel;
}

TEST_F(FlowsRun, DemoInstallsIntoANewFolder)
{
	const skv_test::install_release rel = flows_small_release();
	rel.serve(server);
	demo_install_wizard flow(nullptr);
	const std::set<wizard_func*> user = demo_pages_answered(flow);

	driver.start(flow.get_first_());
	ASSERT_TRUE(run_until(flow.get_last(), user)) << error_str(flow.get_error_code());
	EXPECT_TRUE(flow.get_error_code().ok()) << flow.get_error_msg();
	const std::string dest = parent.path() + "/Skyvane 12 Demo/";
	EXPECT_EQ(dest_dir_path, dest);
	// Compares with the release itself, so a file added to it is checked without changing the
	// test.
	for (const auto& f : rel.files)
		EXPECT_EQ(flows_read(dest + f.path), f.content) << f.path;
	EXPECT_EQ(fs::status(dest + "Resources/plugins/b.svplug").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
	// run_until stops as soon as the last step becomes current. One more frame lets that step fill
	// the screen whose texts are checked next.
	driver.frame();
	EXPECT_EQ(driver.screen.message, "The Skyvane 12 Demo has finished installing at: " + dest + ".");
	EXPECT_EQ(driver.screen.choice_labels, std::vector<std::string>{"Fly Skyvane 12 Now"});
	// Exactly one request for the listing: it is fetched once and not again by a later step.
	EXPECT_EQ(server.hits("/sv12_final/directory.txt.zip"), 1) << "straight from the download server";
	EXPECT_TRUE(auth.batches().empty()) << "no signing for the demo";
}

// Built without the welcome, the flow starts at the sign-in step, which finds the user signed in.
TEST_F(FlowsRun, NewInstallWritesTheReceiptAndThePreferences)
{
	const skv_test::install_release rel = flows_small_release();
	rel.serve(server, {});
	// The token file has to be in place before the flow runs, because the sign-in step looks for
	// it.
	const std::string token = sign_in_at(home.path() + "/.sky-vane/");
	full_install_wizard flow(nullptr, 1);
	flows_session_end end_session{*session};
	wizard_func* signin = flow.get_first_();
	auto* eula = flows_step<see_eula>(flow);
	auto* pick = flows_step<any_pick_install>(flow);
	auto* scenery = flows_step<dvd_scenery_install>(flow);
	eula->agreed = true;
	// No install_name is set here, so the folder gets the flow's own default, "Skyvane 12".
	pick->parent_folder = parent.path() + "/";
	stg.send_analytics = 0;

	driver.start(signin);
	// Starting must leave the flow on the sign-in page, even with a token waiting; it moves on in
	// run_until.
	ASSERT_EQ(driver.current, signin);
	ASSERT_TRUE(run_until(flow.get_last(), {signin, pick, eula, scenery})) << error_str(flow.get_error_code());
	EXPECT_TRUE(flow.get_error_code().ok()) << flow.get_error_msg();
	const std::string dest = parent.path() + "/Skyvane 12/";
	EXPECT_EQ(dest_dir_path, dest);
	for (const auto& f : rel.files)
		EXPECT_EQ(flows_read(dest + f.path), f.content) << f.path;
	// The release sets no build of its own, so 1200 is its default number, and the receipt has to
	// repeat it.
	EXPECT_EQ(flows_read(dest + "Planet Scenery/installer_receipt.json"), "{\n\t\"version\":1,\n\t\"build_number\":1200\n}\n");
	// The language line comes from g_system_info.language, which SetUp fixed at 0 so that the
	// machine's own language cannot change the file.
	EXPECT_EQ(flows_read(dest + "Output/preferences/Skyvane.prf"), "I\n10 Version\n_lang 0\n");
	EXPECT_TRUE(flows_exists(dest + "Output/preferences/Skyvane Analytics.prf"));
	EXPECT_NE(flows_read(registry()).find(dest), std::string::npos);
	// Also guards the loop below, which would pass without checking anything if no signing request
	// had been made.
	EXPECT_FALSE(auth.batches().empty()) << "fetched through signed addresses";
	for (const auto& a : auth.authorizations())
		EXPECT_EQ(a, "Bearer " + token);

	driver.frame();
	EXPECT_EQ(driver.screen.message, "Installation was successful.");
	EXPECT_EQ(driver.screen.choice_labels, std::vector<std::string>{"Run Skyvane Now"}) << "not from a disc";
}

TEST_F(FlowsRun, UpdateFromTheDownloadServersReplacesAndRemovesFiles)
{
	// The first build is never served; it only describes what is already on disk.
	skv_test::install_release v1;
	v1.build = 1100;
	v1.add("Resources/a.dat", "a, first build");
	v1.add("Resources/retired/old.dat", "old data");
	v1.add("Resources/same.txt", "unchanged");
	const std::string dest = parent.path() + "/Skyvane 12/";
	for (const auto& f : v1.files)
		parent.write("Skyvane 12/" + f.path, f.content);
	// Lists the installation as a known one, as an earlier install would have done.
	home.write(".sky-vane/sky-vane_install_12.txt", dest + "\n");

	skv_test::install_release v2;
	// The older content must equal the bytes written for the first build. That is how the file on
	// disk is recognised as an official version; a mismatch would make it look changed by the user
	// and raise a question.
	v2.add("Resources/a.dat", "a, second build").older = {"a, first build"};
	// The reference is used up before the next add, which may move the files to new storage.
	auto& gone = v2.add("Resources/retired/old.dat", "");
	gone.gone = true;
	gone.older = {"old data"};
	v2.add("Resources/same.txt", "unchanged");
	v2.add("Resources/new.txt", "new in the second build");
	v2.serve(server);

	net_update_wizard flow(dest, nullptr, net_update_wizard::sim_and_scenery, 1);
	auto* start = flows_step<net_start>(flow);
	auto* pick = flows_step<net_pick_dest>(flow);
	auto* disk = flows_step<net_check_disk>(flow);
	driver.start(flow.get_first_());
	// These three pages wait for the user; the other steps must advance by themselves, or the run
	// times out.
	ASSERT_TRUE(run_until(flow.get_last(), {start, pick, disk})) << error_str(flow.get_error_code());
	EXPECT_TRUE(flow.get_error_code().ok()) << flow.get_error_msg();
	EXPECT_EQ(flows_read(dest + "Resources/a.dat"), "a, second build");
	EXPECT_EQ(flows_read(dest + "Resources/new.txt"), "new in the second build");
	EXPECT_EQ(flows_read(dest + "Resources/same.txt"), "unchanged");
	EXPECT_FALSE(flows_exists(dest + "Resources/retired/old.dat"));
	// The host was given no answers, so a question would already have failed the test; this states
	// the expectation directly.
	EXPECT_TRUE(host.asked.empty()) << "official files are replaced without asking";
	EXPECT_TRUE(auth.batches().empty());
	EXPECT_FALSE(flows_exists(dest + "Planet Scenery/installer_receipt.json")) << "not from the download servers";
	driver.frame();
	EXPECT_EQ(driver.screen.message, "Finished updating " + dest + ".");
	EXPECT_NE(log.text().find("Updater selected installation " + dest), std::string::npos);
}

// "Select None" on the map removes every scenery file of the installation.
TEST_F(FlowsRun, SceneryChangeWithSelectNoneRemovesTheScenery)
{
	skv_test::install_release rel;
	rel.add("Resources/a.dat", "file a");
	auto& tile = rel.add("Planet Scenery/Global/World nav data/+40-010/+45-005.svtile", "tile bytes");
	tile.scenery = true;
	// Columns and rows are steps of ten degrees counted from -180 and -90. For +45-005 that is (-5
	// + 180) / 10 = 17 and (45 + 90) / 10 = 13, rounded down; for -05+025 below it is 205 / 10 =
	// 20 and 85 / 10 = 8.
	tile.col = 17;
	tile.row = 13;
	auto& tile2 = rel.add("Planet Scenery/Global/World nav data/-10+020/-05+025.svtile", "other tile");
	tile2.scenery = true;
	tile2.col = 20;
	tile2.row = 8;
	rel.serve(server, {});
	const std::string dest = parent.path() + "/Skyvane 12/";
	// The same bytes as the release, so the scan finds everything up to date and a later change
	// can only come from the map.
	for (const auto& f : rel.files)
		parent.write("Skyvane 12/" + f.path, f.content);
	sign_in_at(dest + "Output/");

	add_remove_scenery_wizard flow(dest, 0, nullptr);
	flows_session_end end_session{*session};
	auto* map = flows_step<dvd_edit_scenery>(flow);
	wizard_func* welcome = flow.get_first_();
	// Taken by position: the sign-in step is second in this flow, after the welcome page.
	wizard_func* signin = flow.steps[1];
	driver.start(welcome);
	// Stops at the map page, before its Continue is pressed, so the selection can be changed
	// there.
	ASSERT_TRUE(run_until(map, {welcome, signin})) << error_str(flow.get_error_code());
	// Shows that the scan marked both tiles as installed; without that, their removal below would
	// prove little.
	EXPECT_EQ(stg.installed_tiles[17][13], 1);
	EXPECT_EQ(stg.installed_tiles[20][8], 1);
	// What the map's "Select None" does.
	scenery_take_none();
	// Runs after the selection is emptied, so that the sizes describe the new choice and not the
	// old one.
	recalc_disk_sizes();
	// Resumes from the map; only this page still needs a press.
	ASSERT_TRUE(run_until(flow.get_last(), {map})) << error_str(flow.get_error_code());
	EXPECT_TRUE(flow.get_error_code().ok()) << flow.get_error_msg();
	EXPECT_FALSE(flows_exists(dest + "Planet Scenery/Global/World nav data/+40-010/+45-005.svtile"));
	EXPECT_FALSE(flows_exists(dest + "Planet Scenery/Global/World nav data/-10+020/-05+025.svtile"));
	EXPECT_EQ(flows_read(dest + "Resources/a.dat"), "file a") << "the simulator stays";
	// The emptied scenery folder went with the tiles; the receipt is due all the same.
	EXPECT_EQ(flows_read(dest + "Planet Scenery/installer_receipt.json"), "{\n\t\"version\":1,\n\t\"build_number\":1200\n}\n");
	driver.frame();
	EXPECT_EQ(driver.screen.message, "Scenery has been removed to match your choices on the map.");
	EXPECT_EQ(driver.screen.choice_labels, (std::vector<std::string>{"Check for Updates", "Run Skyvane Now"}));
}

// A package that fails for good while the user goes on: the install finishes without it, and the
// final page reports the failure, not a finished installation.
TEST_F(FlowsRun, InstallGoneOnAfterAFailureEndsOnTheFinalPageWithItsError)
{
	const skv_test::install_release rel = flows_small_release();
	rel.serve(server);
	// Comes after serve, so it overrides a package that would otherwise be delivered. The other
	// packages stay available.
	server.fail(rel.package_url_path(rel.files[1]), 404);
	demo_install_wizard flow(nullptr);
	const std::set<wizard_func*> user = demo_pages_answered(flow);
	// A single answer. A second question about the failure would find the queue empty and fail the
	// test, while an unused answer is caught by the check after the run.
	host.abort_answers = {false}; // go on without the package

	driver.start(flow.get_first_());
	// Reaching the last step is not success in itself: the flow keeps its error, and the final
	// page reads it.
	ASSERT_TRUE(run_until(flow.get_last(), user));
	EXPECT_TRUE(host.abort_answers.empty()) << "the failure was asked about";
	const std::string dest = parent.path() + "/Skyvane 12 Demo/";
	EXPECT_EQ(flows_read(dest + "Resources/a.dat"), "file a");
	// The failed package leaves no file behind, while a.dat from another package is installed as
	// usual.
	EXPECT_FALSE(flows_exists(dest + rel.files[1].path));
	driver.frame();
	EXPECT_EQ(driver.screen.title, "Finished Web Demo Install");
	EXPECT_NE(driver.screen.message.find("There was a problem installing the Skyvane 12 Demo. Please try the demo "
										 "installer again later"),
		std::string::npos)
		<< driver.screen.message;
	EXPECT_NE(driver.screen.message.find("(The technical problem was: " + flow.get_error_msg() + ".)"), std::string::npos);
	EXPECT_TRUE(driver.screen.choice_labels.empty()) << "nothing to fly";
}

// A scan that fails (a scenery file that cannot be read) ends on the final page with its error.
TEST_F(FlowsRun, FailingScanEndsOnTheFinalPageWithItsError)
{
	const skv_test::install_release rel = flows_small_release();
	rel.serve(server);
	const std::string dest = parent.path() + "/Skyvane 12/";
	// Matches no official version, so choosing files would ask about it. The host has no answer
	// ready, so a flow that carried on after the failed scan would be noticed.
	parent.write("Skyvane 12/Resources/a.dat", "local bytes");
	net_update_wizard flow(dest, nullptr, net_update_wizard::sim_and_scenery, 1);
	auto* start = flows_step<net_start>(flow);
	auto* pick = flows_step<net_pick_dest>(flow);
	// A folder where the file should be cannot be hashed.
	fs::create_directories(dest + "Resources/plugins/b.svplug");
	driver.start(flow.get_first_());
	// The disk page is left out of the set on purpose: the flow has to go from the failed scan to
	// the end without waiting there, or the run would time out.
	ASSERT_TRUE(run_until(flow.get_last(), {start, pick}));
	EXPECT_FALSE(flow.get_error_code().ok());
	driver.frame();
	EXPECT_EQ(driver.screen.title, "Finished Web Update");
	EXPECT_NE(driver.screen.message.find("There was a problem updating Skyvane. Please try the updater again later"),
		std::string::npos)
		<< driver.screen.message;
	// The message quotes the flow's own error text, so the page and the flow must report the same
	// failure.
	EXPECT_NE(driver.screen.message.find("(The technical problem was: " + flow.get_error_msg() + ".)"), std::string::npos);
	EXPECT_TRUE(driver.screen.choice_labels.empty());
}

} // namespace
