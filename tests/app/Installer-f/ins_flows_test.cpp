// The four install flows: the steps each builds, in order, for every way it is started, and
// the final pages with their wordings, choices and support panel for success and each failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/Installer-f/ins_flow_demo.h"
#include "app/Installer-f/ins_flow_new_install.h"
#include "app/Installer-f/ins_flow_scenery.h"
#include "app/Installer-f/ins_flow_update.h"
#include "app/Installer-f/ins_globals.h"
#include "app/Installer-f/ins_step_info.h"
#include "app/Installer-f/ins_step_scan.h"
#include "app/Installer-f/ins_ui_net_start.h"
#include "core/GUI/gui_bindings.h"
#include "core/installer/http_req.h"
#include "ins_engine_test_util.h"
#include "kit/gui_recorded.h"
#include "kit/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using flow_steps = std::vector<std::pair<std::string, std::string>>;

// Pairs each step's label with its log name, in the flow's own order, so that one comparison of
// two lists checks the number of steps, their order and both texts.
flow_steps flows_labels(const wizard_collection& flow)
{
	flow_steps out;
	for (wizard_func* s : flow.steps)
		out.emplace_back(s->label, s->log_name);
	return out;
}

// Walks the steps in order and returns the first whose dynamic type is T or derives from it, or
// null when none matches. The null is a result in its own right: SourcesAndScanFilters uses it to
// recognise flows without a scan. The step still belongs to the flow, so callers must not use it
// after the flow is gone.
template <class T>
T* flows_find(const wizard_collection& flow)
{
	for (wizard_func* s : flow.steps)
		if (auto* t = dynamic_cast<T*>(s))
			return t;
	return nullptr;
}

// In these pairs the first text is the step's label and the second its log name, the same order
// flows_labels produces. They cover steps that turn up in more than one flow.
const std::pair<std::string, std::string> k_auth{"Authentication", "Auth decision fork"};
const std::pair<std::string, std::string> k_info{"Check Servers", "Get Installation Info from Internet"};
const std::pair<std::string, std::string> k_scan{"Scan Existing Files", "Scan Existing Files"};
const std::pair<std::string, std::string> k_install{"Install", "Run Install"};
const std::pair<std::string, std::string> k_pick{"Pick Destination", "Pick Installation"};
const std::pair<std::string, std::string> k_eula{"License", "EULA"};

// A curl time-out and a zip checksum failure: a network error and one that is not.
const err_code_t k_timeout = err_code_t::from_code(0x1000001C, "http://127.0.0.1/x");
// The final-page tests use this error for the advice to try again later, which says nothing of the
// internet connection; k_timeout is its counterpart.
const err_code_t k_bad_sum = err_code_t(err_domain_own, 20005, "Resources/a.dat");

// The flows communicate through globals such as stg, sim_info and dest_dir_path, so the fixture
// resets these before and after each test. Without that, counts or an error source left by one
// test would change the page wording in the next.
class FlowsLogic : public skv_test::gui_recorded<>
{
protected:
	void SetUp() override
	{
		gui_recorded<>::SetUp();
		ins_globals_reset();
		if (const char* h = std::getenv("HOME"))
			m_old_home = h;
		// The list of installed copies lives below HOME, as the update welcome test shows by
		// writing it there. Pointing HOME at the temporary folder keeps a developer's real
		// installations out of the results.
		setenv("HOME", home.path().c_str(), 1);
		stg = stg_class();
		sim_info.clear();
		dest_dir_path = home.path() + "/Skyvane 12/";
		fs::create_directories(dest_dir_path);
	}
	void TearDown() override
	{
		// The clean-up runs in the reverse order of SetUp, with the base fixture last, since it
		// was started first.
		setenv("HOME", m_old_home.c_str(), 1);
		dest_dir_path.clear();
		sim_info.clear();
		stg = stg_class();
		ins_globals_reset();
		gui_recorded<>::TearDown();
	}
	skv_test::temp_dir home;
	// gtest constructs a new fixture for every test, so each test has its own capture. The tests
	// that count log lines exactly depend on this.
	ins_test::log_capture log;

private:
	std::string m_old_home;
};

TEST_F(FlowsLogic, EachFlowBuildsItsStepsInOrder)
{
	struct Case
	{
		const char* name;
		// A factory rather than a finished flow, so that each one is constructed and destroyed
		// within its own turn of the loop and no two exist at once.
		std::function<wizard_collection*()> make;
		flow_steps steps;
	};
	const flow_steps update_head = {{"Welcome", "Main Menu - Web Update"}, {"Pick Destination", "Choose Copy of Skyvane to Update"}};
	const flow_steps update_tail = {k_info, k_scan, {"Check Disk Space", "Check Disk Space for Update"}, k_install,
		{"Finish", "Update Complete"}};
	// Concatenates the parts in the order given. Update road 0 is the head of 2, the sign-in and
	// the tail of 5, which makes 8 steps; road 1 leaves the sign-in out and has 7.
	auto join = [](std::initializer_list<flow_steps> parts) {
		flow_steps out;
		for (const auto& p : parts)
			out.insert(out.end(), p.begin(), p.end());
		return out;
	};
	// The whole flow when it is entered from sign-in: 7 steps. Started normally it has the welcome
	// page in front and so 8.
	const flow_steps new_tail = {k_auth, k_info, k_pick, k_eula, {"Select Scenery", "DVD Scenery Selection"}, k_install,
		{"Finish", "DVD Installation Complete"}};
	// Stops at the install step, because the last page depends on the second constructor argument:
	// 0 ends on "Finish", 1 on "Upgrade Demo".
	const flow_steps scenery_tail = {k_auth, k_info, k_scan, {"Select New Scenery", "Select Scenery to Add or Remove"},
		k_install};
	// The first page when the folder is empty, as the user still has to choose one. With a folder
	// given, the welcome page below takes its place.
	const std::pair<std::string, std::string> picker{"Select a Skyvane Installation",
		"Select an Installation to Add or Remove Scenery"};
	const std::pair<std::string, std::string> welcome{"Welcome", "Main Menu - Add or Remove Scenery"};
	const Case cases[] = {
		{"new install", [] { return new full_install_wizard(nullptr, 0); },
			join({{{"Welcome", "Main Menu - DVD"}}, new_tail})},
		{"new install from sign-in", [] { return new full_install_wizard(nullptr, 1); }, new_tail},
		{"update road 0 type 1", [] { return new net_update_wizard("", nullptr, net_update_wizard::sim_and_scenery, 0); },
			join({update_head, {k_auth}, update_tail})},
		{"update road 0 type 2", [] { return new net_update_wizard("", nullptr, net_update_wizard::scenery_only, 0); },
			join({update_head, {k_auth}, update_tail})},
		{"update road 1 type 1", [] { return new net_update_wizard("/x/", nullptr, net_update_wizard::sim_and_scenery, 1); },
			join({update_head, update_tail})},
		{"update road 1 type 2", [] { return new net_update_wizard("", nullptr, net_update_wizard::scenery_only, 1); },
			join({update_head, update_tail})},
		{"scenery with folder", [] { return new add_remove_scenery_wizard("/x/", 0, nullptr); },
			join({{welcome}, scenery_tail, {{"Finish", "Scenery Installation Complete"}}})},
		{"scenery without folder", [] { return new add_remove_scenery_wizard("", 0, nullptr); },
			join({{picker}, scenery_tail, {{"Finish", "Scenery Installation Complete"}}})},
		{"scenery then update", [] { return new add_remove_scenery_wizard("/x/", 1, nullptr); },
			join({{welcome}, scenery_tail,
				{{"Upgrade Demo", "Scenery Installation Complete - Upgrade Your Demo"}}})},
		{"demo", [] { return new demo_install_wizard(nullptr); },
			{k_eula, k_info, k_pick, k_install, {"Finish", "Finished Demo Installation"}}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		std::unique_ptr<wizard_collection> flow(c.make());
		EXPECT_EQ(flows_labels(*flow), c.steps);
		// Opening a fork would start the sign-in step's account session: the runs open them.
		for (wizard_func* s : flow->steps)
			EXPECT_EQ(dynamic_cast<wizard_func_fork*>(s) != nullptr, s->log_name == "Auth decision fork");
	}
}

// Where each flow fetches from, and which files its scan looks at.
TEST_F(FlowsLogic, SourcesAndScanFilters)
{
	struct Case
	{
		const char* name;
		std::function<wizard_collection*()> make;
		install_method_type method;
		bool betas;
		int scan[4]; // simulator, scenery, regional, option; all -1 without a scan step
	} cases[] = {
		{"new install", [] { return new full_install_wizard(nullptr, 0); }, install_method_cdn, false, {-1, -1, -1, -1}},
		{"update road 0", [] { return new net_update_wizard("", nullptr, net_update_wizard::sim_and_scenery, 0); },
			install_method_cdn, true, {1, 1, 1, 0}},
		{"update road 1, simulator", [] { return new net_update_wizard("", nullptr, net_update_wizard::sim_only, 1); },
			install_method_net, true, {1, 0, 0, 0}},
		{"update road 1, scenery", [] { return new net_update_wizard("", nullptr, net_update_wizard::scenery_only, 1); },
			install_method_net, true, {0, 1, 1, 0}},
		{"scenery", [] { return new add_remove_scenery_wizard("", 0, nullptr); }, install_method_cdn, false, {0, 1, 1, 1}},
		{"demo", [] { return new demo_install_wizard(nullptr); }, install_method_none, false, {-1, -1, -1, -1}},
	};
	// The beta setting is on for every case, so a false wants_betas() has to come from the flow
	// itself and not from the setting.
	stg.get_beta = 1;
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		std::unique_ptr<wizard_collection> flow(c.make());
		auto* info = flows_find<any_get_install_info_net>(*flow);
		ASSERT_NE(info, nullptr);
		EXPECT_EQ(info->method(), c.method);
		EXPECT_EQ(info->wants_betas(), c.betas);
		auto* scan = flows_find<any_checksum>(*flow);
		// Flows without a scan step give -1 in all four places, a value no scan filter in the
		// table uses, so a missing step cannot be confused with a filter that is turned off.
		const int got[4] = {scan ? scan->config().want_sim : -1, scan ? scan->config().want_scenery : -1,
			scan ? scan->config().want_regional : -1, scan ? scan->config().scan_option : -1};
		// Both arrays are copied into vectors because == on plain arrays would compare addresses,
		// not contents.
		EXPECT_EQ(std::vector<int>(got, got + 4), std::vector<int>(c.scan, c.scan + 4));
	}
}

// The update's welcome page without a path: one registered installation is chosen when the
// step opens and stays; with none or several the choice is cleared. A change logs once.
TEST_F(FlowsLogic, UpdateWelcomeChoosesTheOnlyInstallationOnce)
{
	const std::string registry = home.path() + "/.sky-vane/sky-vane_install_12.txt";
	struct Case
	{
		std::vector<std::string> registered;
		std::string expected;
	} cases[] = {
		{{dest_dir_path}, dest_dir_path},
		{{}, ""},
		{{dest_dir_path, home.path() + "/Other/"}, ""},
	};
	for (const auto& c : cases)
	{
		// The registry file holds one folder per line. The second case writes an empty file, which
		// stands for no installation at all.
		std::string text;
		for (const auto& r : c.registered)
		{
			fs::create_directories(r);
			text += r + "\n";
		}
		home.write(".sky-vane/sky-vane_install_12.txt", text);
		net_update_wizard flow("", nullptr, net_update_wizard::sim_and_scenery, 1);
		// Planted after construction and before opening, so that the expected empty path in the
		// second and third cases proves the step cleared it, and every case begins with a path
		// that has to change.
		dest_dir_path = "/somewhere/else/";
		wizard_func* start = flow.get_first_();
		ASSERT_EQ(start->open(), start);
		for (int frame = 0; frame < 4; ++frame)
		{
			wizard_screen s;
			EXPECT_EQ(start->go(s), start);
			EXPECT_EQ(dest_dir_path, c.expected) << "frame " << frame;
			EXPECT_EQ(s.settings_btn, 1);
			// The next step is offered in all three cases, even when no installation has been
			// chosen.
			EXPECT_EQ(s.next, flow.steps[1]);
		}
	}
	const std::string text = log.text();
	size_t n = 0;
	// The search resumes one character past the last match; starting at the match itself would
	// find it again forever.
	for (size_t at = text.find("Updater selected installation "); at != std::string::npos;
		 at = text.find("Updater selected installation ", at + 1))
		++n;
	// Three flows each replace "/somewhere/else/" once. Logging on each frame would give 12 lines,
	// and leaving out the cleared choices would give 1.
	EXPECT_EQ(n, 3u) << "once per flow: " << text;
	(void)registry;
}

// The update's welcome page ticks the settings' own beta flag: a change holds at once for the
// preference file and the installation-info step, and a change made elsewhere shows at once.
TEST_F(FlowsLogic, UpdateWelcomeEditsTheSettingsBetaFlag)
{
	net_update_wizard flow("", nullptr, net_update_wizard::sim_and_scenery, 1);
	wizard_func* start = flow.get_first_();
	stg.get_beta = 1;
	ASSERT_EQ(start->open(), start);
	// The caller owns the body that build_screen_body() returns, hence the unique_ptr.
	std::unique_ptr<gui_widget_controller> body(start->build_screen_body());
	auto* screen = dynamic_cast<ins_ui_net_start*>(body.get());
	ASSERT_NE(screen, nullptr);
	abstract_2_way_binding_provider* box = screen->beta_binding();
	EXPECT_EQ(box->get_control_value(-1), 1.0f);
	// Writing through the control has to reach stg.get_beta immediately, with no further frame or
	// close() in between.
	box->set_control_value(-1, 0.0f);
	EXPECT_EQ(stg.get_beta, 0);
	// Set behind the control's back: reading 1 again shows that the binding consults the flag each
	// time and keeps no copy of the 0 just written.
	stg.get_beta = 1;
	EXPECT_EQ(box->get_control_value(-1), 1.0f);
}

TEST_F(FlowsLogic, SceneryWelcomeSetsAndLogsTheFolderEveryFrame)
{
	add_remove_scenery_wizard flow("/games/Skyvane 12/", 1, nullptr);
	wizard_func* start = flow.get_first_();
	dest_dir_path.clear();
	ASSERT_EQ(start->open(), start);
	wizard_screen s;
	for (int frame = 0; frame < 3; ++frame)
		start->go(s);
	EXPECT_EQ(dest_dir_path, "/games/Skyvane 12/");
	EXPECT_EQ(s.settings_btn, 1);
	EXPECT_EQ(s.message, "Welcome to the Skyvane 12 Installer/Updater. This installer will guide you through the process "
						 "of upgrading your Skyvane 12 demo to a full installation of Skyvane.");
	// Another part of the program may change the shared path between frames; the next go() has to
	// put the flow's own folder back.
	dest_dir_path = "/elsewhere/";
	start->go(s);
	EXPECT_EQ(dest_dir_path, "/games/Skyvane 12/");
	start->close();
	start->open();
	start->go(s);
	const std::string text = log.text();
	size_t n = 0;
	for (size_t at = text.find("Adding/removing scenery for /games/Skyvane 12/"); at != std::string::npos;
		 at = text.find("Adding/removing scenery for /games/Skyvane 12/", at + 1))
		++n;
	// Three frames in the loop, one after the path was changed and one after reopening make 5.
	// Neither an unchanged path nor a close and reopen suppresses the line.
	EXPECT_EQ(n, 5u) << "one line a frame: " << text;
}

TEST_F(FlowsLogic, SceneryPickerDefaultsToTheOnlyInstallationAndWaitsOtherwise)
{
	add_remove_scenery_wizard flow("", 0, nullptr);
	wizard_func* picker = flow.get_first_();
	// Two blank entries are planted so that the empty list after open() can be told from one that
	// was never filled.
	server_list.servers.resize(2);
	ASSERT_EQ(picker->open(), picker);
	EXPECT_TRUE(server_list.servers.empty()) << "a fresh list is fetched";
	wizard_screen s;
	dest_dir_path.clear();
	EXPECT_EQ(picker->go(s), picker);
	EXPECT_EQ(s.next, nullptr) << "nothing known, nothing picked";
	// Filled after open(), so the picker must look at the known installations on each frame, not
	// just when it opens. One entry is enough for it to pick that folder and offer the next step.
	all_ysystems = {"/games/Only/"};
	// A fresh screen for every go(), so that a next step or choices set by an earlier call cannot
	// satisfy the checks that follow.
	s = wizard_screen();
	EXPECT_EQ(picker->go(s), picker);
	EXPECT_EQ(dest_dir_path, "/games/Only/");
	EXPECT_EQ(s.next, flow.steps[1]);
	EXPECT_NE(log.text().find("Defaulting to adding/removing scenery for /games/Only/"), std::string::npos);
}

// The new installation's final page for each outcome.
TEST_F(FlowsLogic, NewInstallFinalPage)
{
	// The page depends on three inputs. The source decides whether a success offers the update
	// check, which the disc case has and the network case lacks. On failure the package status
	// comes before the error: the same checksum error reads differently with pkg_fail_optional and
	// pkg_fail_essential.
	struct Case
	{
		const char* name;
		ins_data_src source;
		err_code_t error;
		pkg_fail_status pkg;
		std::string message;
		std::vector<std::string> choices;
	} cases[] = {
		{"disc", ins_src_dvd, err_code_ok, pkg_fail_none, "Installation was successful.",
			{"Check for Updates", "Run Skyvane Now"}},
		{"network", ins_src_cdn, err_code_ok, pkg_fail_none, "Installation was successful.", {"Run Skyvane Now"}},
		{"missing scenery", ins_src_cdn, k_bad_sum, pkg_fail_optional,
			"There was a problem installing Skyvane 12. The simulator has been installed, but some scenery files could "
			"not be downloaded. You can attempt to download the missing scenery later by picking \"Add or Remove "
			"Scenery\" in the installer.\n\n(The technical problem was: checksum.)",
			{}},
		{"time-out", ins_src_cdn, k_timeout, pkg_fail_none,
			"There was a problem installing Skyvane 12. Please check your internet connection and try again, or contact "
			"Orrinth tech support for help.\n\n(The technical problem was: checksum.)",
			{}},
		{"other", ins_src_cdn, k_bad_sum, pkg_fail_essential,
			"There was a problem installing Skyvane 12. Please try the installer again later or contact Orrinth tech "
			"support for help.\n\n(The technical problem was: checksum.)",
			{}},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		full_install_wizard flow(nullptr, 0);
		auto* done = flows_find<dvd_done_install>(flow);
		sim_info.source = c.source;
		flow.set_error(c.error, c.error.ok() ? "" : "checksum");
		flow.set_pkg_fail_status(c.pkg);
		// Source, error and package status are all in place before open(), because whether the
		// follow-up update flow exists depends on the outcome.
		ASSERT_EQ(done->open(), done);
		wizard_screen s;
		EXPECT_EQ(done->go(s), done);
		EXPECT_EQ(s.title, "Finished Installing Skyvane");
		EXPECT_EQ(s.message, c.message);
		EXPECT_EQ(s.choice_labels, c.choices);
		EXPECT_EQ(s.next, WIZARD_QUIT);
		EXPECT_EQ(s.back, flow.get_first_());
		std::unique_ptr<gui_widget_controller> body(done->build_screen_body());
		EXPECT_EQ(body != nullptr, !c.error.ok()) << "the support panel on failure";
		if (c.error.ok())
		{
			// The update flow exists after a network install too, although that page has no choice
			// leading to it.
			ASSERT_NE(done->update_flow(), nullptr);
			EXPECT_EQ(s.choice_targets.back(), WIZARD_LAUNCH_SIM);
			if (c.choices.size() == 2)
			{
				EXPECT_EQ(s.choice_targets[0], done->update_flow()->get_first_());
			}
			EXPECT_EQ(flows_find<any_checksum>(*done->update_flow())->config().want_scenery, 1);
			// Fetching by install_method_net is what road 1 of the update does, the road that has
			// no sign-in step.
			EXPECT_EQ(flows_find<any_get_install_info_net>(*done->update_flow())->method(), install_method_net);
		}
		else
			EXPECT_EQ(done->update_flow(), nullptr);
		// Closing the page drops both the error and the package status. Back leads to the flow's
		// first step, so a second pass must not start with the old failure.
		done->close();
		EXPECT_TRUE(flow.get_error_code().ok());
		EXPECT_EQ(flow.get_pkg_fail_status(), pkg_fail_none);
	}
}

// The update's disk page and final page.
TEST_F(FlowsLogic, UpdateDiskAndFinalPages)
{
	net_update_wizard flow(dest_dir_path, nullptr, net_update_wizard::sim_and_scenery, 1);
	auto* disk = flows_find<net_check_disk>(flow);
	auto* done = flows_find<net_done>(flow);
	sim_info.base_path = "Skyvane 12";

	// Nothing to fetch or delete: the disk page passes on at once.
	wizard_screen s;
	// A step passes on by returning another step from go(); returning itself keeps its page on
	// screen.
	EXPECT_EQ(disk->go(s), flow.next_for_step(disk));
	s = wizard_screen();
	done->go(s);
	// This wording goes with zero counts. After fetch_count becomes 3 below, the same page says
	// "Finished updating" instead.
	EXPECT_EQ(s.message, "This copy of Skyvane (" + dest_dir_path + ") is already up to date.");
	EXPECT_EQ(s.choice_labels, std::vector<std::string>{"Fly Skyvane Now"});
	EXPECT_EQ(s.choice_targets, std::vector<wizard_func*>{WIZARD_LAUNCH_SIM});
	EXPECT_EQ(s.next, WIZARD_QUIT);

	// Sizes are in kilobytes and units step by 1000. 1500 KB is 1.5 MB and shows as "2 MB",
	// rounded to a whole number, while 2500000 KB keeps one decimal as "2.5 GB". Exactly 1000
	// still shows as KB, so the change of unit comes above 1000, not at it.
	struct Size
	{
		double kb;
		const char* shown;
	} sizes[] = {{1500, "2 MB"}, {2500000, "2.5 GB"}, {800, "800 KB"}, {1000, "1000 KB"}};
	// A count above zero keeps the disk page on screen; the download size only fills in its
	// message.
	stg.fetch_count = 3;
	for (const auto& z : sizes)
	{
		stg.download_total = z.kb;
		s = wizard_screen();
		EXPECT_EQ(disk->go(s), disk);
		EXPECT_EQ(s.message, std::string("You are about to download ") + z.shown +
								 " of compressed data to update to Skyvane 12.");
		EXPECT_EQ(s.next, flow.next_for_step(disk));
	}
	// More than the volume holds.
	stg.disk_total = 1e15;
	s = wizard_screen();
	EXPECT_EQ(disk->go(s), disk);
	// With no next step the user cannot continue. The download is still the last size from the
	// loop, 1000 KB, so disk_total alone causes the refusal.
	EXPECT_EQ(s.next, nullptr);
	EXPECT_EQ(s.message, "There is a newer version of Skyvane 12 available, but you do not have enough free disk space "
						 "to download and install the update.\n\nPlease free some space on your hard drive.");

	s = wizard_screen();
	done->go(s);
	EXPECT_EQ(s.message, "Finished updating " + dest_dir_path + ".");

	struct Failure
	{
		err_code_t error;
		const char* advice;
	} failures[] = {{k_timeout, "Please check your internet connection and try again, or contact Orrinth tech support "
								"for help."},
		{k_bad_sum, "Please try the updater again later or contact Orrinth tech support for help."}};
	for (const auto& f : failures)
	{
		// fetch_count is still 3 here, so these cases also show that an error takes precedence
		// over the success wording.
		flow.set_error(f.error, "why");
		s = wizard_screen();
		done->go(s);
		EXPECT_EQ(s.message, std::string("There was a problem updating Skyvane. ") + f.advice +
								 "\n\n(The technical problem was: why.)");
		EXPECT_TRUE(s.choice_labels.empty());
		std::unique_ptr<gui_widget_controller> body(done->build_screen_body());
		EXPECT_NE(body, nullptr);
		done->close();
		EXPECT_TRUE(flow.get_error_code().ok());
	}
}

TEST_F(FlowsLogic, SceneryFinalPageWordingsFromTheCounts)
{
	// Wording follows which of the two counts are above zero, not their size: both, fetch alone,
	// delete alone or neither. Each combination has its own success sentence and its own opening
	// for a failure.
	struct Case
	{
		int fetch, del;
		const char* ok;
		const char* failed;
	} cases[] = {
		{2, 1, "Scenery has been added/removed to match your choices on the map.",
			"There were errors while adding and removing your scenery."},
		{2, 0, "New scenery has been installed to match your choices on the map.",
			"There were errors while installing your scenery."},
		{0, 1, "Scenery has been removed to match your choices on the map.",
			"There were errors while removing your scenery."},
		{0, 0, "Your scenery has been updated to match your choices on the map.",
			"There were errors while updating your scenery."},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.ok);
		add_remove_scenery_wizard flow("", 0, nullptr);
		auto* done = flows_find<dvd_done_scenery>(flow);
		stg.fetch_count = c.fetch;
		stg.delete_count = c.del;
		ASSERT_EQ(done->open(), done);
		wizard_screen s;
		EXPECT_EQ(done->go(s), done);
		EXPECT_EQ(s.title, "Finished Adding/Removing Scenery");
		EXPECT_EQ(s.message, c.ok);
		EXPECT_EQ(s.choice_labels, (std::vector<std::string>{"Check for Updates", "Run Skyvane Now"}));
		ASSERT_NE(done->update_flow(), nullptr);
		EXPECT_EQ(s.choice_targets, (std::vector<wizard_func*>{done->update_flow()->get_first_(), WIZARD_LAUNCH_SIM}));
		EXPECT_EQ(s.next, WIZARD_QUIT);

		for (const err_code_t& e : {k_timeout, k_bad_sum})
		{
			// The page is not reopened after the error is set, so go() has to read the error
			// afresh. close() at the end of each turn comes before the next error.
			flow.set_error(e, "why");
			s = wizard_screen();
			done->go(s);
			const std::string advice = e == k_timeout ? "Please check your internet connection and try again, or contact "
														"Orrinth tech support for help."
													  : "Please try the installer again later or contact Orrinth tech "
														"support for help.";
			EXPECT_EQ(s.message, std::string(c.failed) + " Some of your scenery may not be usable. " + advice +
									 "\n\n(The technical problem was: why.)");
			EXPECT_TRUE(s.choice_labels.empty());
			std::unique_ptr<gui_widget_controller> body(done->build_screen_body());
			EXPECT_NE(body, nullptr);
			done->close();
		}
	}
}

TEST_F(FlowsLogic, SceneryWithUpdateAfterGoesStraightIntoTheUpdate)
{
	add_remove_scenery_wizard flow("/games/Skyvane 12/", 1, nullptr);
	auto* done = flows_find<dvd_done_scenery>(flow);
	dest_dir_path = "/games/Skyvane 12/";
	// On success open() hands over the first step of the update flow instead of itself, so the
	// summary page is skipped.
	wizard_func* next = done->open();
	ASSERT_NE(done->update_flow(), nullptr);
	EXPECT_EQ(next, done->update_flow()->get_first_());
	EXPECT_EQ(done->update_flow()->path(), "/games/Skyvane 12/");
	// Road 1 has no sign-in step, so the user, who signed in during the scenery flow, is not asked
	// again.
	EXPECT_EQ(done->update_flow()->road(), 1);

	// A failed run stays on the summary.
	flow.set_error(k_timeout, "why");
	// The failure has to be shown first, so open() returns the page itself even though the flow
	// was built to go on to the update.
	EXPECT_EQ(done->open(), done);
}

TEST_F(FlowsLogic, DemoFinalPage)
{
	demo_install_wizard flow(nullptr);
	auto* done = flows_find<demo_done>(flow);
	wizard_screen s;
	EXPECT_EQ(done->go(s), done);
	EXPECT_EQ(s.title, "Finished Web Demo Install");
	EXPECT_EQ(s.message, "The Skyvane 12 Demo has finished installing at: " + dest_dir_path + ".");
	EXPECT_EQ(s.choice_labels, std::vector<std::string>{"Fly Skyvane 12 Now"});
	EXPECT_EQ(s.choice_targets, std::vector<wizard_func*>{WIZARD_LAUNCH_SIM});
	EXPECT_EQ(s.next, WIZARD_QUIT);
	// Unlike the new installation's final page, this one has no way back.
	EXPECT_EQ(s.back, nullptr);
	EXPECT_EQ(std::unique_ptr<gui_widget_controller>(done->build_screen_body()), nullptr);

	struct Case
	{
		err_code_t error;
		const char* sentence;
	} cases[] = {
		{k_timeout, "There was a problem installing the Skyvane 12 Demo. Please check your internet connection and try "
					"again, or contact Orrinth tech support for help."},
		{k_bad_sum, "There was a problem installing the Skyvane 12 Demo. Please try the demo installer again later or "
					"contact Orrinth tech support for help."},
	};
	for (const auto& c : cases)
	{
		// The reason text comes from error_str() for both the flow and the expected message, so
		// the test does not depend on that function's exact wording.
		flow.set_error(c.error, error_str(c.error));
		s = wizard_screen();
		done->go(s);
		EXPECT_EQ(s.message, std::string(c.sentence) + "\n\n(The technical problem was: " + error_str(c.error) + ".)");
		EXPECT_TRUE(s.choice_labels.empty());
		EXPECT_NE(std::unique_ptr<gui_widget_controller>(done->build_screen_body()), nullptr);
		done->close();
		EXPECT_TRUE(flow.get_error_code().ok());
	}
}

// Continue on either map page asks before a very large download and stays when the user goes
// back to change the scenery; other buttons never ask.
TEST_F(FlowsLogic, MapPagesAskBeforeAHugeDownload)
{
	full_install_wizard install(nullptr, 1);
	add_remove_scenery_wizard scenery("", 0, nullptr);
	wizard_func* pages[] = {flows_find<dvd_scenery_install>(install), flows_find<dvd_edit_scenery>(scenery)};
	sim_info.source = ins_src_cdn;
	// In kilobytes, as on the update's disk page, so this is about a petabyte.
	stg.download_total = 1e12;
	for (wizard_func* page : pages)
	{
		SCOPED_TRACE(page->log_name);
		ins_test::scripted_host host;
		// Each answer says whether to abort leaving the page: true makes the first Continue return
		// false, and false lets the second through. Three calls share two answers, so Back has
		// none left to use.
		host.abort_answers = {true, false}; // change the scenery, then keep it
		EXPECT_FALSE(page->check_can_close(ins_btn_next));
		EXPECT_TRUE(page->check_can_close(ins_btn_next));
		EXPECT_TRUE(page->check_can_close(ins_btn_back));
		EXPECT_TRUE(host.abort_answers.empty());
	}
}

// A scan that met an unreadable file reports 2 and carries on to its end: the scenery page
// waits it out and opens, with no error for the final page.
TEST_F(FlowsLogic, SceneryScanGoesOnPastAnErrorUntilItEnds)
{
	full_install_wizard flow(nullptr, 1);
	auto* step = flows_find<dvd_scenery_install>(flow);
	// 0 means the scan is still going, 2 reports an error and 1 is the end. The 0 after the 2
	// checks that scanning really continues past the error.
	const int answers[] = {0, 2, 0, 1};
	int calls = 0;
	// The index stops at 3, so calls beyond the end would keep getting 1 instead of reading past
	// the array, and the count of 4 would reveal them.
	dvd_scenery_install::set_scan([&](int&, int, float&) { return answers[std::min(calls++, 3)]; });
	wizard_func* next = step->open();
	// The scan hook is static and the lambda refers to locals of this test, so it is removed
	// before they go out of scope and before an assertion could end the test.
	dvd_scenery_install::set_scan(nullptr);
	EXPECT_EQ(calls, 4);
	EXPECT_EQ(next, step);
	EXPECT_TRUE(flow.get_error_code().ok());
}

} // namespace
