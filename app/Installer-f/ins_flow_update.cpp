/*
 * Builds the flow that brings one installation up to date and implements its start, picking,
 * disk-check and final pages. The road value decides between signing in with one download method
 * and skipping the sign-in with another. The folder travels in dest_dir_path, set by the start
 * page or picked on the next one. After the scan, the disk-check page reads the work counts in stg
 * and steps aside when there is nothing to do; the final page reads the same counts to choose
 * between an up-to-date and a finished message.
 */
#include "app/Installer-f/ins_flow_update.h"

#include "app/Installer-f/ins_flow_common.h"
#include "app/Installer-f/ins_flow_signin.h"
#include "app/Installer-f/ins_globals.h"
#include "app/Installer-f/ins_scenery.h"
#include "app/Installer-f/ins_step_info.h"
#include "app/Installer-f/ins_step_install.h"
#include "app/Installer-f/ins_step_scan.h"
#include "app/Installer-f/ins_ui_net_start.h"
#include "app/Installer-f/ins_ui_pick_dest.h"
#include "app/Installer-f/ins_util.h"
#include "core/files/FILE_paths.h"
#include "core/files/translate.h"
#include "core/installer/http_req.h"
#include "core/installer/install_registry.h"
#include "core/types/hl_string.h"
#include "core/types/log.h"

any_run_install_msgs update_install_msgs()
{
	any_run_install_msgs m;
	m.cancel_question = UTL_translate_string("Are you sure you want to stop the update? Skyvane 12 will not be usable until "
											 "the update is finished. You can resume the update later.");
	m.cancel_word = UTL_translate_string("Stop");
	// The third argument separates this text from the identical English one used after other
	// buttons, so translations can differ.
	m.cancel_rest = UTL_translate_string("the update.", 0, "after the Stop button");
	m.continue_word = UTL_translate_string("Continue");
	m.continue_rest = UTL_translate_string("the update process.");
	m.title = UTL_translate_string("Updating");
	m.title_disc = std::string();
	m.halt_general = UTL_translate_string("An error occurred during update:");
	m.halt_options = UTL_translate_string("You can continue with the update and attempt to repair the damaged files later, "
										  "or you can stop the update and try again later.");
	m.halt_cancel_word = UTL_translate_string("Cancel");
	m.halt_cancel_rest = UTL_translate_string("the update.", 0, "after the Cancel button");
	m.halt_continue_word = UTL_translate_string("Continue");
	m.halt_continue_rest = UTL_translate_string("the update.", 0, "after the Continue button");
	return m;
}

net_update_wizard::net_update_wizard(const std::string& path, wizard_func* parent_menu, install_type type, int road)
	: wizard_collection(parent_menu), m_path(path), m_type(type), m_road(road)
{
	steps.push_back(new net_start(this));
	steps.push_back(new net_pick_dest(this));
	// Road 0 adds the sign-in here and selects install_method_cdn below; another value leaves out
	// the sign-in and selects install_method_net. The two choices belong together. The flows that
	// offer an update after an install pass 1.
	if (road == 0)
		steps.push_back(ins_make_signin_fork(this, ins_install_update));

	any_get_install_info_net_msgs info;
	info.title = UTL_translate_string("Search for Updates");
	info.server_list_text = UTL_translate_string("Asking the Orrinth web site which server holds the latest update.");
	info.manifest_text = UTL_translate_string("Downloading patch info from %1:server name%.");
	info.progress_text = UTL_translate_string("Checking the internet for the latest version of Skyvane 12. %1:progress%% done checking.");
	// Computed once and captured by value below, because the function object is kept by the step
	// and outlives this constructor; a captured reference would dangle.
	const install_method_type method = road == 0 ? install_method_cdn : install_method_net;
	steps.push_back(new any_get_install_info_net(this, any_get_install_info_net::betas_allowed, info,
		[method] { return method; }));

	any_checksum_msgs scan;
	scan.title = UTL_translate_string("Checking Installed Files");
	scan.scanning_text = UTL_translate_string("Scanning %1:folder path% to see what files need updating.");
	// The filter's numbers mean the same here: simulator files unless 2, scenery unless 0.
	steps.push_back(new any_checksum(this, any_checksum_config_for(ins_install_type(int(type)), 0), scan));
	// Stands after the scan and before the install, so that a lack of space stops the flow before
	// files are changed.
	steps.push_back(new net_check_disk(this));
	steps.push_back(new any_run_install(this, 0, update_install_msgs(), ins_install_update));
	steps.push_back(new net_done(this));
}

net_start::net_start(net_update_wizard* flow)
	: wizard_func(flow, UTL_translate_string("Welcome"), "Main Menu - Web Update"), m_flow(flow)
{
}

wizard_func* net_start::open()
{
	UTL_locate_all_sky_vanes(all_ysystems);
	// Tells the next call of go that the step has just opened; go clears it again, so the
	// automatic choice is made once for each opening.
	m_opened = true;
	return this;
}

wizard_func* net_start::go(wizard_screen& screen)
{
	// Kept only to log real changes, since go is called repeatedly.
	const std::string before = dest_dir_path;
	// A folder given to the flow wins on each call. Otherwise one registered installation is
	// chosen and two give an empty path, which blocks Next on the picking page. Later calls leave
	// the destination alone.
	if (!m_flow->path().empty())
		dest_dir_path = m_flow->path();
	else if (m_opened)
		// Only when the step opens: the one registered installation is chosen for the user,
		// otherwise the next step asks.
		dest_dir_path = all_ysystems.size() == 1 ? all_ysystems[0] : std::string();
	m_opened = false;
	if (dest_dir_path != before)
		skyvane_log_write(LOG_INFO, "DST", "Updater selected installation %s", dest_dir_path.c_str());

	screen.title = UTL_translate_string("Skyvane 12 Web Updater");
	screen.settings_btn = 1;
	screen.message = UTL_translate_string("This installer will guide you through the process of updating your copy of "
										  "Skyvane 12 to the latest version.");
	screen.back = container->prev_for_step(this);
	screen.next = container->next_for_step(this);
	return this;
}

// The widget gets the address of the shared setting, not a copy of its value.
gui_widget_controller* net_start::build_screen_body() { return new ins_ui_net_start(&stg.get_beta); }

net_pick_dest::net_pick_dest(net_update_wizard* flow)
	: wizard_func(flow, UTL_translate_string("Pick Destination"), "Choose Copy of Skyvane to Update")
{
}

wizard_func* net_pick_dest::go(wizard_screen& screen)
{
	screen.title = UTL_translate_string("Pick Destination");
	screen.settings_btn = 1;
	screen.back = container->prev_for_step(this);
	// Next stays away until a destination exists. The body widget works on dest_dir_path itself,
	// so a pick there is seen by a following call.
	screen.next = dest_dir_path.empty() ? nullptr : container->next_for_step(this);
	return this;
}

gui_widget_controller* net_pick_dest::build_screen_body()
{
	return new ins_ui_pick_dest(UTL_translate_string("The installer found the following copy of Skyvane 12 to update."),
		UTL_translate_string("Please select which copy of Skyvane 12 you would like to update."), &dest_dir_path);
}

net_check_disk::net_check_disk(net_update_wizard* flow)
	: wizard_func(flow, UTL_translate_string("Check Disk Space"), "Check Disk Space for Update")
{
}

wizard_func* net_check_disk::open()
{
	// Both calls come before go looks at free space, and the sizes are recalculated last so that
	// they reflect the loaded scenery.
	scenery_from_install(0);
	recalc_disk_sizes();
	return this;
}

wizard_func* net_check_disk::go(wizard_screen& screen)
{
	screen.title = UTL_translate_string("Check Disk Space");
	screen.back = container->prev_for_step(this);
	screen.next = container->next_for_step(this);
	// With nothing to fetch and nothing to delete the page hands over to the next step. This is
	// tested before the disk space, so a full disk does not hold up an installation that is
	// already current. One file to delete and none to fetch is enough to keep the page.
	if (stg.fetch_count == 0 && stg.delete_count == 0)
		return container->next_for_step(this);
	if (UTIL_has_enough_disk_space())
		// The manifest record carries no display name of the build: the version text names it.
		screen.message = UTL_string_sub(UTL_translate_string("You are about to download %1:download size% of compressed "
															 "data to update to %2:install name%."),
			UTIL_format_kilobytes(stg.download_total), sim_info.base_path);
	else
	{
		// Takes back the Next set above, leaving Back as the way out until there is room.
		screen.next = nullptr;
		screen.message = UTL_translate_string("There is a newer version of Skyvane 12 available, but you do not have "
											  "enough free disk space to download and install the update.") +
						 "\n\n" + UTL_translate_string("Please free some space on your hard drive.");
	}
	return this;
}

gui_widget_controller* net_check_disk::build_screen_body()
{
	return new ins_ui_show_disk_space(UTL_translate_string("You have enough free disk space to update Skyvane 12."),
		UTL_translate_string("You do not have enough free disk space to update Skyvane 12."));
}

net_done::net_done(net_update_wizard* flow) : wizard_func(flow, UTL_translate_string("Finish"), "Update Complete") {}

// Clears the container's error on leaving, so this run's failure does not linger for a later
// visit.
void net_done::close() { container->set_error(err_code_ok, std::string()); }

wizard_func* net_done::go(wizard_screen& screen)
{
	screen.back = container->get_parent_menu_screen();
	screen.next = WIZARD_QUIT;
	screen.title = UTL_translate_string("Finished Web Update");
	// Only for display in the messages; dest_dir_path itself stays unchanged.
	const std::string path = ins_flow_native_path(dest_dir_path);
	const err_code_t err = container->get_error_code();
	if (err == err_code_ok)
	{
		// Zero in both counts is the same condition under which net_check_disk steps aside, so a
		// run without work ends with the up-to-date text.
		if (stg.fetch_count == 0 && stg.delete_count == 0)
			screen.message =
				UTL_string_sub(UTL_translate_string("This copy of Skyvane (%1:install path%) is already up to date."), path);
		else
			screen.message = UTL_string_sub(UTL_translate_string("Finished updating %1:install path%."), path);
		screen.choice_labels.push_back(UTL_translate_string("Fly Skyvane Now"));
		screen.choice_targets.push_back(WIZARD_LAUNCH_SIM);
		return this;
	}
	// Reached only with an error, as the success branch has returned. A network error gets advice
	// about the connection, others the advice to try later, and the technical detail follows in
	// both cases.
	screen.message = UTL_translate_string("There was a problem updating Skyvane.") + " " +
					 (UTL_http_is_error_bad_net(err)
							 ? UTL_translate_string("Please check your internet connection and try again, or contact "
													"Orrinth tech support for help.")
							 : UTL_translate_string("Please try the updater again later or contact Orrinth tech support "
													"for help.")) +
					 ins_flow_technical_problem(container->get_error_msg());
	return this;
}

gui_widget_controller* net_done::build_screen_body()
{
	return container->get_error_code() == err_code_ok ? nullptr : new ins_ui_get_support();
}
