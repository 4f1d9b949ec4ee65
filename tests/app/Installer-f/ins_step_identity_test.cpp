// The sign-in step in the host window's logic: the account session it runs for the flow, the
// three views of its screen, Continue while signed in, Logout and Back. The browser is not loaded
// here, so the launch button fails the way a missing web view does.
#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/Installer-f/ins_globals.h"
#include "app/Installer-f/ins_step_identity.h"
#include "app/Installer-f/ins_step_test_util.h"
#include "app/Installer-f/ins_ui_main.h"
#include "core/GUI/gui_images.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/browser/yq_browser_native.h"
#include "core/files/FILE_paths.h"
#include "core/installer/ins_paths.h"
#include "core/installer/sim_info.h"
#include "kit/fake_identity.h"
#include "kit/frame_loop.h"
#include "kit/gui_recorded.h"
#include "kit/temp_dir.h"

namespace {

// The first step: stays while held, else goes straight on to the sign-in.
struct identity_lead_in : wizard_func
{
	explicit identity_lead_in(wizard_container* c) : wizard_func(c, "Start", "Start") {}
	wizard_func* go(wizard_screen& s) override
	{
		s.next = container->next_for_step(this);
		return hold ? this : s.next;
	}
	bool hold = false;
};

// Lead-in, the "Authentication" fork holding the sign-in step, and a last step.
struct identity_test_flow : wizard_collection
{
	explicit identity_test_flow(ins_install_type type) : wizard_collection(nullptr)
	{
		lead_in = new identity_lead_in(this);
		steps.push_back(lead_in);
		fork = new wizard_func_fork(this, "Authentication", "Auth decision fork", [] { return true; });
		step = new any_identity_login(fork, type);
		fork->set_steps(step, nullptr);
		steps.push_back(fork);
		steps.push_back(new ins_step_test::final_step(this));
	}
	identity_lead_in* lead_in;
	wizard_func_fork* fork;
	any_identity_login* step;
};

class IdentityStep : public skv_test::gui_recorded<>
{
protected:
	void SetUp() override
	{
		gui_recorded<>::SetUp();
		ins_globals_reset();
		yq_browser_native_reset_loader_for_tests();
		saved_dest = dest_dir_path;
		saved_source = sim_info.source;
		dest_dir_path = dest.path() + "/";
		output = dest_dir_path + "Output/";
		mkdir(output.c_str(), 0755);
	}
	void TearDown() override
	{
		host.reset();
		// Bodies the host left are deleted at the end of a frame.
		gui_widget_controller::end_widgets_per_frame();
		if (gAccountMgr.session_running())
		{
			gAccountMgr.end_session();
			env.settle();
		}
		dest_dir_path = saved_dest;
		sim_info.source = saved_source;
		ins_ui_main::reset_for_tests();
		ins_globals_reset();
		gui_images_reset_for_tests();
		gui_recorded<>::TearDown();
	}

	// The host on the flow, moved on to the sign-in step.
	void show(identity_test_flow& flow)
	{
		host = std::make_unique<ins_ui_main>(flow.lead_in);
		host->pre_per_frame();
		ASSERT_EQ(host->current_step(), flow.fork);
	}
	ins_ui_identity_controller* screen() { return dynamic_cast<ins_ui_identity_controller*>(host->body()); }
	float view() { return screen()->get_control_value(ins_ui_identity_controller::id_switcher); }
	// Host frames and the run loop until pred holds.
	bool frames_until(const std::function<bool()>& pred)
	{
		return env.pump_until([&] {
			host->pre_per_frame();
			return pred();
		});
	}
	void store_sign_in(const std::string& folder)
	{
		env.write_jwks(idp.jwks(), folder);
		env.write_tokens(idp.mint(), "stored-refresh", folder);
	}

	ins_step_test::http_thread http;
	skv_test::fake_identity_service idp;
	skv_test::account_env env;
	skv_test::temp_dir dest;
	std::string output;
	std::unique_ptr<ins_ui_main> host;
	std::string saved_dest;
	ins_data_src saved_source = ins_src_none;
};

TEST_F(IdentityStep, SessionFolderByInstallType)
{
	skv_test::temp_dir home;
	const char* old_home = std::getenv("HOME");
	const std::string saved_home = old_home ? old_home : "";
	setenv("HOME", home.path().c_str(), 1);
	std::string prefs;
	get_OS_abs_path(os_dir_prefs, prefs);
	EXPECT_EQ(prefs.rfind(home.path(), 0), 0u) << prefs;
	// A new installation keeps its tokens in the user's own folder, never in the shared /tmp/.
	EXPECT_EQ(any_identity_login::session_folder(ins_install_new), prefs);
	EXPECT_EQ(any_identity_login::session_folder(ins_install_update), output);
	EXPECT_EQ(any_identity_login::session_folder(ins_install_scenery), output);

	// A sign-in there leaves a store only the user can read.
	identity_test_flow flow(ins_install_new);
	show(flow);
	ASSERT_TRUE(frames_until([&] { return flow.step->mode() == ins_ui_identity_controller::mode_signed_out; }));
	EXPECT_EQ(env.run(gAccountMgr.net_retrieve_and_store_access_token("c", "v", UTL_cancel_request::make_handle())).status,
		yq_result_ok);
	struct stat st{};
	ASSERT_EQ(stat((prefs + "store/").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0700u);
	host.reset();
	gAccountMgr.end_session();
	env.settle();
	setenv("HOME", saved_home.c_str(), 1);
}

// A valid sign-in on disk: from the loading view straight to the account, Continue enabled.
TEST_F(IdentityStep, StoredSignInShowsTheAccount)
{
	store_sign_in(output);
	identity_test_flow flow(ins_install_update);
	show(flow);
	EXPECT_EQ(view(), 1.0f) << "loading";
	host->pre_per_frame();
	EXPECT_EQ(host->screen().next, nullptr);
	ASSERT_TRUE(frames_until([&] { return view() == 3.0f; }));
	EXPECT_EQ(host->screen().next, flow.steps[2]);
	EXPECT_EQ(host->screen().back, flow.lead_in);
	// The views bring their own headings: the host shows none above them.
	EXPECT_EQ(host->screen().title, "");
	EXPECT_EQ(screen()->account_text(), "Name: Test User\nEmail: test.user@example.invalid");
	// The host's list names the fork, not the step.
	EXPECT_EQ(host->step_labels(), (std::vector<std::string>{"Start", "Authentication", "Done"}));

	// Continue leaves the session running for the later steps.
	host->request_wizard_change(host->screen().next, ins_btn_next);
	EXPECT_EQ(host->current_step(), flow.steps[2]);
	EXPECT_TRUE(gAccountMgr.session_running());
}

// A failed launch, a sign-in, then Logout: the signed-out view keeps the old error.
TEST_F(IdentityStep, FailureThenSuccessThenLogout)
{
	skv_test::log_capture log;
	identity_test_flow flow(ins_install_update);
	show(flow);
	ASSERT_TRUE(frames_until([&] { return view() == 2.0f; }));
	EXPECT_EQ(host->screen().next, nullptr);
	EXPECT_EQ(screen()->get_control_value(ins_ui_identity_controller::id_error_squisher), 0.0f);

	screen()->launch_login();
	ASSERT_TRUE(frames_until([&] { return !screen()->login_in_progress(); }));
	EXPECT_EQ(screen()->error_text(), "Native browser could not be created!");
	EXPECT_EQ(screen()->get_control_value(ins_ui_identity_controller::id_error_squisher), 1.0f);
	EXPECT_EQ(log.count("E/LOGIN: Browser Error: Native browser could not be created!"), 1) << log.text();

	EXPECT_EQ(env.run(gAccountMgr.net_retrieve_and_store_access_token("c", "v", UTL_cancel_request::make_handle())).status,
		yq_result_ok);
	ASSERT_TRUE(frames_until([&] { return view() == 3.0f; }));
	EXPECT_NE(host->screen().next, nullptr);

	screen()->logout();
	ASSERT_TRUE(frames_until([&] { return view() == 2.0f; }));
	EXPECT_EQ(host->screen().next, nullptr);
	EXPECT_EQ(screen()->account_text(), "");
	EXPECT_EQ(screen()->get_control_value(ins_ui_identity_controller::id_error_squisher), 1.0f);
	EXPECT_EQ(screen()->error_text(), "Native browser could not be created!");
	ASSERT_TRUE(env.pump_until([&] { return log.count("I/GUI: User logged out via main menu") == 1; })) << log.text();
	EXPECT_EQ(log.text().find(idp.last_access_token()), std::string::npos);
}

// A store that others may write into is refused: the tokens stay, and the logout says it failed,
// in the log and on the step, which shows that the session holds nobody now. A failure that
// arrives after its screen went is reported in the log only.
TEST_F(IdentityStep, LogoutFromARefusedStoreIsReportedAsFailed)
{
	for (bool screen_goes : {false, true})
	{
		SCOPED_TRACE(screen_goes);
		skv_test::log_capture log;
		identity_test_flow flow(ins_install_update);
		show(flow);
		ASSERT_TRUE(frames_until([&] { return view() == 2.0f; }));
		EXPECT_EQ(env.run(gAccountMgr.net_retrieve_and_store_access_token("c", "v", UTL_cancel_request::make_handle())).status,
			yq_result_ok);
		ASSERT_TRUE(frames_until([&] { return view() == 3.0f; }));

		ASSERT_EQ(chmod((output + "store").c_str(), 0777), 0);
		screen()->logout();
		if (screen_goes)
		{
			host.reset();
			gui_widget_controller::end_widgets_per_frame();
		}
		ASSERT_TRUE(env.pump_until([&] { return log.count("E/GUI: Logout via main menu failed: ") == 1; })) << log.text();
		EXPECT_EQ(log.count("User logged out via main menu"), 0) << log.text();
		if (!screen_goes)
		{
			ASSERT_TRUE(frames_until([&] { return view() == 2.0f; }));
			EXPECT_EQ(host->screen().next, nullptr) << "Continue for nobody";
			EXPECT_EQ(screen()->account_text(), "");
			EXPECT_EQ(screen()->get_control_value(ins_ui_identity_controller::id_error_squisher), 1.0f);
			EXPECT_NE(screen()->error_text().find("other users may write into it (mode 777)"), std::string::npos)
				<< screen()->error_text();
		}
		EXPECT_EQ(env.run(gAccountMgr.get_user()), std::nullopt);
		env.settle();
		chmod((output + "store").c_str(), 0700);
		host.reset();
		gui_widget_controller::end_widgets_per_frame();
		if (gAccountMgr.session_running())
		{
			gAccountMgr.end_session();
			env.settle();
		}
		std::filesystem::remove_all(output + "store"); // the tokens the failed logout left
	}
}

// Back ends the session; coming back starts a new one that reports what the disk now holds.
TEST_F(IdentityStep, BackEndsTheSessionAndReturnStartsANewOne)
{
	store_sign_in(output);
	identity_test_flow flow(ins_install_scenery);
	show(flow);
	ASSERT_TRUE(frames_until([&] { return view() == 3.0f; }));
	flow.lead_in->hold = true;
	host->request_wizard_change(host->screen().back, ins_btn_back);
	EXPECT_EQ(host->current_step(), flow.lead_in);
	EXPECT_FALSE(gAccountMgr.session_running());
	env.settle();

	skv_test::temp_dir empty;
	dest_dir_path = empty.path() + "/";
	mkdir((dest_dir_path + "Output/").c_str(), 0755);
	host->request_wizard_change(flow.fork, ins_btn_next);
	EXPECT_TRUE(gAccountMgr.session_running());
	ASSERT_TRUE(frames_until([&] { return view() == 2.0f; }));
	EXPECT_FALSE(flow.step->signed_in());
	EXPECT_EQ(screen()->account_text(), "");
	EXPECT_EQ(host->screen().next, nullptr);

	// Opened again while its session runs: back to loading, then the session's word.
	store_sign_in(dest_dir_path + "Output/");
	flow.step->open();
	EXPECT_EQ(flow.step->mode(), ins_ui_identity_controller::mode_loading);
	EXPECT_FALSE(flow.step->user().has_value());
	ASSERT_TRUE(frames_until([&] { return view() == 3.0f; }));
}

// A flow deleted while its session still runs or is ending: the session never calls the step.
TEST_F(IdentityStep, StepGoneBeforeItsSessionEnds)
{
	store_sign_in(output);
	{
		identity_test_flow flow(ins_install_update);
		show(flow);
		ASSERT_TRUE(frames_until([&] { return view() == 3.0f; }));
		host.reset();
		gui_widget_controller::end_widgets_per_frame();
	}
	// Reported to nobody: the logout and the end of the session.
	bool logged_out = false;
	gAccountMgr.logout({ctx_main_runloop, [&](yq_account_mgr_result) { logged_out = true; }});
	ASSERT_TRUE(env.pump_until([&] { return logged_out; }));
	gAccountMgr.end_session();
	env.settle();
	EXPECT_FALSE(gAccountMgr.session_running());
}

TEST_F(IdentityStep, DiscInstallationsSkipTheStepGoingBack)
{
	identity_test_flow flow(ins_install_new);
	for (auto [source, skip] : {std::pair{ins_src_dvd, true}, {ins_src_net, false}, {ins_src_cdn, false}})
	{
		sim_info.source = source;
		EXPECT_EQ(flow.step->skip_back(), skip) << source;
	}
}

TEST(IdentityErrorText, DomainCodeAndText)
{
	struct
	{
		err_code_t error;
		const char* text;
	} cases[] = {
		{err_code_t(err_domain_own, 200042), "Login Error Domain: 7 Code: 200042\nDesc: Malformed OAuth2 response"},
		{err_code_t(err_domain_own, 200041), "Login Error Domain: 7 Code: 200041\nDesc: Unexpected nonce value received"},
		{err_code_t(err_domain_zip, -102), "Login Error Domain: 5 Code: -102\nDesc: "},
	};
	for (const auto& c : cases)
	{
		const std::string text = ins_ui_identity_controller::login_error_text(c.error);
		EXPECT_EQ(text.substr(0, std::string(c.text).size()), c.text);
	}
}

} // namespace
