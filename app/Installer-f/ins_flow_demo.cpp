/*
 * Runs the demo installation as a chain of wizard pages: licence, server check, folder choice,
 * install and finish. The constructor adds the steps in that order and hands over the demo's own
 * texts where a step is shared. The finish page learns the outcome from the error code and message
 * held by its container, and offers either a launch choice or an explanation with a support panel.
 * It clears that error when it closes.
 */
#include "app/Installer-f/ins_flow_demo.h"

#include "app/Installer-f/ins_flow_common.h"
#include "app/Installer-f/ins_globals.h"
#include "app/Installer-f/ins_step_eula.h"
#include "app/Installer-f/ins_step_info.h"
#include "app/Installer-f/ins_step_install.h"
#include "app/Installer-f/ins_step_pick_install.h"
#include "app/Installer-f/ins_ui_pick_dest.h"
#include "core/files/translate.h"
#include "core/installer/http_req.h"

// The cancel, continue and title texts are the demo's own; ins_flow_install_halt_msgs completes
// the record.
any_run_install_msgs demo_install_msgs()
{
	any_run_install_msgs m;
	m.cancel_question = UTL_translate_string("Are you sure you want to cancel the installation? This will delete the "
											 "partially installed copy of the Skyvane 12 Demo.");
	m.cancel_word = UTL_translate_string("Cancel");
	m.cancel_rest = UTL_translate_string("the demo installation and delete partial installation.");
	m.continue_word = UTL_translate_string("Continue");
	m.continue_rest = UTL_translate_string("the demo installation process.");
	m.title = UTL_translate_string("Installing Skyvane 12 Demo");
	m.title_disc = std::string();
	ins_flow_install_halt_msgs(m);
	return m;
}

demo_install_wizard::demo_install_wizard(wizard_func* parent_menu) : wizard_collection(parent_menu)
{
	steps.push_back(new see_eula(this));

	any_get_install_info_net_msgs info;
	info.title = UTL_translate_string("Check Servers");
	info.server_list_text = UTL_translate_string("Asking the Orrinth web site which server holds the demo.");
	info.manifest_text = UTL_translate_string("Downloading demo information from %1:server name%.");
	// The placeholders in these texts are left for the step to fill in. In "%1:progress%%" the
	// first percent sign closes the placeholder and the second is the one the user sees, as in
	// "40% done".
	info.progress_text = UTL_translate_string("Checking the net for the latest version of Skyvane 12 right now, and I am "
											  "%1:progress%% done checking.");
	// The demo offers no choice of install method, so the callback returns install_method_none on
	// every call.
	steps.push_back(new any_get_install_info_net(this, any_get_install_info_net::betas_refused, info,
		[] { return install_method_none; }));

	any_pick_install_msgs dest;
	dest.default_name = "Skyvane 12";
	dest.empty_name = UTL_translate_string("Please pick a name for your Skyvane 12 Demo installation. ");
	dest.pick_prompt = UTL_translate_string("Pick a folder to install the Skyvane 12 Demo into.");
	dest.enough_space = UTL_translate_string("You have enough free disk space to install the Skyvane 12 Demo at this location.");
	dest.too_little_space = UTL_translate_string("You do not have enough free disk space to install the Skyvane 12 Demo at "
												 "this location. You can change the install location to a drive with more "
												 "free disk space.");
	steps.push_back(new any_pick_install(this, 1, 1, dest));

	steps.push_back(new any_run_install(this, 1, demo_install_msgs(), ins_install_new));

	steps.push_back(new demo_done(this));
}

demo_done::demo_done(demo_install_wizard* flow)
	: wizard_func(flow, UTL_translate_string("Finish"), "Finished Demo Installation")
{
}

// Serves both outcomes. Clearing back and making next quit keeps the user from returning to the
// finished install steps, whether or not they succeeded.
wizard_func* demo_done::go(wizard_screen& screen)
{
	screen.back = nullptr;
	screen.next = WIZARD_QUIT;
	screen.title = UTL_translate_string("Finished Web Demo Install");
	const err_code_t err = container->get_error_code();
	if (err == err_code_ok)
	{
		screen.message = UTL_string_sub(UTL_translate_string("The Skyvane 12 Demo has finished installing at: %1:file path%."),
			ins_flow_native_path(dest_dir_path));
		// The label and its target are pushed together because the two lists correspond by
		// position.
		screen.choice_labels.push_back(UTL_translate_string("Fly Skyvane 12 Now"));
		screen.choice_targets.push_back(WIZARD_LAUNCH_SIM);
		return this;
	}
	// A network error leads to advice about the connection, other errors to advice to try again
	// later. Both texts end with the container's technical message.
	screen.message = (UTL_http_is_error_bad_net(err)
						  ? UTL_translate_string("There was a problem installing the Skyvane 12 Demo. Please check your "
												 "internet connection and try again, or contact Orrinth tech support for "
												 "help.")
						  : UTL_translate_string("There was a problem installing the Skyvane 12 Demo. Please try the demo "
												 "installer again later or contact Orrinth tech support for help.")) +
					 ins_flow_technical_problem(container->get_error_msg());
	return this;
}

// Makes the same test as go, so the support panel appears together with the failure text. After a
// success there is no extra body.
gui_widget_controller* demo_done::build_screen_body()
{
	return container->get_error_code() == err_code_ok ? nullptr : new ins_ui_get_support();
}

// Clears the container's error so that it does not outlast this page. go and build_screen_body
// both read it, so it has to stay in place until the page closes.
void demo_done::close() { container->set_error(err_code_ok, std::string()); }
