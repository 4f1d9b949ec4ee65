// The agreement step and its screen (agree gate, analytics consent and its default, the
// explanation page), and the run flow that starts an installed copy through the host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Installer-f/ins_globals.h"
#include "app/Installer-f/ins_step_eula.h"
#include "app/Installer-f/ins_ui_main.h"
#include "app/Installer-f/ins_ui_net_start.h"
#include "core/GUI/gui_bindings.h"
#include "core/GUI/gui_images.h"
#include "core/installer/ins_paths.h"
#include "core/installer/stg.h"
#include "core/ui/app_quit.h"
#include "core/ui/open_url.h"
#include "kit/gui_recorded.h"

namespace {

// A bare flow without the real one's steps, so that a test can add the agreement step alone.
struct eula_flow : wizard_collection
{
	eula_flow() : wizard_collection(nullptr) {}
};

class EulaStep : public skv_test::gui_recorded<>
{
protected:
	void SetUp() override
	{
		gui_recorded<>::SetUp();
		ins_globals_reset();
		// Saved before it is zeroed: consent lives in the global stg and has to be put back for
		// later tests.
		saved_consent = stg.send_analytics;
		stg.send_analytics = 0;
		WIN_reset_app_done_for_test();
		// Records the launch as "app|argument|shutdown" and starts nothing.
		ins_ui_main::set_launcher([this](const std::string& app, const std::string& arg, int shutdown) {
			launched.push_back(app + "|" + arg + "|" + std::to_string(shutdown));
			return -1;
		});
	}
	void TearDown() override
	{
		// The launcher captures this fixture, so it has to be removed before the fixture goes
		// away.
		ins_ui_main::reset_for_tests();
		stg.send_analytics = saved_consent;
		ins_globals_reset();
		gui_images_reset_for_tests();
		gui_recorded<>::TearDown();
	}
	int saved_consent = 0;
	std::vector<std::string> launched;
};

TEST_F(EulaStep, ContinueOnlyWhileAgreed)
{
	eula_flow flow;
	auto* eula = new see_eula(&flow);
	flow.steps.push_back(eula);
	wizard_screen s;
	EXPECT_EQ(eula->go(s), eula);
	EXPECT_EQ(s.title, "End User License Agreement");
	EXPECT_EQ(s.next, nullptr);
	eula->agreed = true;
	// A fresh screen for the second call, so that next can only have come from this go.
	s = wizard_screen{};
	eula->go(s);
	// The agreement is the last step in this flow, so agreeing leads to WIZARD_QUIT; in the flow's
	// other state next stays null, which keeps Continue disabled.
	EXPECT_EQ(s.next, WIZARD_QUIT);
	eula->agreed = false;
	s = wizard_screen{};
	eula->go(s);
	EXPECT_EQ(s.next, nullptr);
}

TEST_F(EulaStep, ConsentDefaultsOnFirstOpenOnly)
{
	eula_flow flow;
	auto* eula = new see_eula(&flow);
	flow.steps.push_back(eula);
	// Building the flow alone leaves analytics off.
	EXPECT_EQ(stg.send_analytics, 0);
	EXPECT_EQ(eula->open(), eula);
	EXPECT_EQ(stg.send_analytics, 1);
	// The user clears the box, goes away and comes back: the choice stays.
	stg.send_analytics = 0;
	// The step remembers that it was opened before. Setting the default again would overrule a
	// user who had refused.
	eula->open();
	EXPECT_EQ(stg.send_analytics, 0);
}

TEST_F(EulaStep, ScreenBindsConsentAndOpensTheAnalyticsPage)
{
	bool agreed = false;
	ins_ui_eula screen(&agreed);
	// The box counts as ticked above 0.5, so 0.4 stores 0 and 0.6 stores 1, and reading it back
	// gives a whole 0 or 1.
	for (float v : {0.0f, 1.0f, 0.4f, 0.6f})
	{
		screen.set_control_value(ins_ui_eula::id_analytics, v);
		EXPECT_EQ(stg.send_analytics, v > 0.5f ? 1 : 0) << v;
		EXPECT_EQ(screen.get_control_value(ins_ui_eula::id_analytics), v > 0.5f ? 1.0f : 0.0f);
	}
	std::vector<std::string> opened;
	// The handler captures a local list by reference, so the old handler is put back right after
	// the click.
	WIN_open_url_handler old = WIN_set_open_url_handler([&](const std::string& url) {
		opened.push_back(url);
		return true;
	});
	screen.btn_command_received(ins_ui_eula::id_learn_more);
	WIN_set_open_url_handler(old);
	ASSERT_EQ(opened.size(), 1u);
	EXPECT_NE(opened[0].find("/_lookup_12_/installer_about_analytics.html"), std::string::npos) << opened[0];
}

TEST_F(EulaStep, RunFlowLaunchesTheOnlyInstallAtOnce)
{
	// With a single installation there is nothing to choose, so the launch happens in the first
	// frame without a click.
	all_ysystems = {"/games/Skyvane 12/"};
	run_sim_wizard flow(nullptr, 0);
	{
		ins_ui_main host(flow.get_first_());
		host.pre_per_frame();
		ASSERT_EQ(launched.size(), 1u);
		// Folder and program name joined, an empty argument, then 1 for the shutdown flag.
		EXPECT_EQ(launched[0], "/games/Skyvane 12/Skyvane-x86_64||1");
		EXPECT_EQ(dest_dir_path, "/games/Skyvane 12/");
	}

	// None registered: Continue stays disabled until a copy is chosen.
	all_ysystems.clear();
	// The launch above left its folder here, and a destination that is set would enable Continue.
	dest_dir_path.clear();
	wizard_screen s;
	EXPECT_EQ(flow.get_first_()->go(s), flow.get_first_());
	EXPECT_EQ(s.next, nullptr);
	dest_dir_path = "/games/Other/";
	s = wizard_screen{};
	flow.get_first_()->go(s);
	EXPECT_EQ(s.next, WIZARD_LAUNCH_SIM);
}

} // namespace

// The update flow's first screen lives beside the agreement: both are small opt-in pages.
namespace {

TEST_F(EulaStep, UpdateStartBindsTheBetaFlag)
{
	int get_beta = 1;
	// The screen is given the address of get_beta, so ticking the box changes the caller's
	// variable directly and needs no separate step to store it.
	ins_ui_net_start screen(&get_beta);
	abstract_2_way_binding_provider* box = screen.beta_binding();
	ASSERT_NE(box, nullptr);
	EXPECT_EQ(box->get_control_value(-1), 1.0f); // the kept preference shows
	box->set_control_value(-1, 0.0f);
	EXPECT_EQ(get_beta, 0);
	box->set_control_value(-1, 1.0f);
	EXPECT_EQ(get_beta, 1);

	std::vector<std::string> opened;
	WIN_open_url_handler old = WIN_set_open_url_handler([&](const std::string& url) {
		opened.push_back(url);
		return true;
	});
	screen.btn_command_received(0);
	WIN_set_open_url_handler(old);
	ASSERT_EQ(opened.size(), 1u);
	EXPECT_NE(opened[0].find("/_lookup_12_/installer_betas.html"), std::string::npos) << opened[0];
}

} // namespace
