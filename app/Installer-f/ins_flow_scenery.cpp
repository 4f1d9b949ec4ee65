/*
 * Builds the flow that adds and removes scenery in one installation, and implements its start, map
 * and summary pages. A given folder selects a start page that writes it to dest_dir_path; without
 * one the user picks a copy into the same global. The scan of installed scenery comes before the
 * map page, which loads its selection and sizes when it opens. The summary words its text from the
 * fetch and delete counts in stg and the container's error code. On success it also builds an
 * update flow for the same folder and, if asked to update afterwards, enters it at once.
 */
#include "app/Installer-f/ins_flow_scenery.h"

#include "app/Installer-f/ins_flow_common.h"
#include "app/Installer-f/ins_flow_signin.h"
#include "app/Installer-f/ins_globals.h"
#include "app/Installer-f/ins_scenery.h"
#include "app/Installer-f/ins_step_info.h"
#include "app/Installer-f/ins_step_install.h"
#include "app/Installer-f/ins_step_scan.h"
#include "app/Installer-f/ins_ui_pick_dest.h"
#include "app/Installer-f/ins_ui_world_map.h"
#include "app/Installer-f/ins_util.h"
#include "core/files/translate.h"
#include "core/installer/http_req.h"
#include "core/types/log.h"

any_run_install_msgs scenery_install_msgs()
{
	any_run_install_msgs m;
	m.cancel_question = UTL_translate_string("Are you sure you want to stop scenery installation? You can add or remove "
											 "more scenery later.");
	m.cancel_word = UTL_translate_string("Stop");
	// The English rest is the same after Stop and after Continue. The third argument tells the two
	// uses apart, so that each can have its own translation.
	m.cancel_rest = UTL_translate_string("the scenery install.", 0, "after the Stop button");
	m.continue_word = UTL_translate_string("Continue");
	m.continue_rest = UTL_translate_string("the scenery install.", 0, "after the Continue button");
	m.title = UTL_translate_string("Installing New Scenery");
	m.title_disc = UTL_translate_string("Installing Scenery: Please Change DVDs");
	// The halt_ texts are for an error in the middle of the install, while the cancel_ texts above
	// are for a stop the user asks for; both offer the same two words.
	m.halt_general = UTL_translate_string("An error occurred during scenery installation:");
	m.halt_options = UTL_translate_string("You can continue with the installation and attempt to reinstall the damaged "
										  "files later, or you can stop the installation.");
	m.halt_cancel_word = UTL_translate_string("Stop");
	m.halt_cancel_rest = UTL_translate_string("the scenery install.", 0, "after the Stop button");
	m.halt_continue_word = UTL_translate_string("Continue");
	m.halt_continue_rest = UTL_translate_string("the scenery install.", 0, "after the Continue button");
	return m;
}

add_remove_scenery_wizard::add_remove_scenery_wizard(const std::string& folder, int update_after, wizard_func* parent_menu)
	: wizard_collection(parent_menu), m_folder(folder)
{
	// Exactly one start step is added, and the folder decides which. The update_after value goes
	// to the standalone start and to the final step, but the picking step does not get it.
	if (!folder.empty())
		steps.push_back(new add_remove_scenery_standalone_start(this, update_after));
	else
		steps.push_back(new dvd_pick_scenery(this, folder));
	steps.push_back(ins_make_signin_fork(this, ins_install_scenery));

	any_get_install_info_net_msgs info;
	info.title = UTL_translate_string("Authorizing Digital Download");
	info.server_list_text = UTL_translate_string("Contacting the authorization server to get information about your product.");
	info.manifest_text = UTL_translate_string("Downloading patch info from %1:server name%.");
	info.progress_text = UTL_translate_string("Downloading product information... %1:progress%% done checking.");
	steps.push_back(new any_get_install_info_net(this, any_get_install_info_net::betas_refused, info,
		[] { return install_method_cdn; }));

	any_checksum_msgs scan;
	scan.title = UTL_translate_string("Scanning Skyvane for Installed Scenery");
	scan.scanning_text =
		UTL_translate_string("Scanning %1:install folder% to see what scenery you already have installed.") + "\n\n" +
		UTL_translate_string("Note: The installer will only check for the scenery that comes with Skyvane.") + " " +
		UTL_translate_string("This scan will not show any custom scenery add-ons that you have installed.");
	any_checksum_config config;
	// Leaves simulator files out of the scan, as the map step that follows deals with scenery
	// only.
	config.want_sim = 0;
	config.want_scenery = 1;
	config.want_regional = 1;
	config.scan_option = 1;
	steps.push_back(new any_checksum(this, config, scan));
	// Has to come after the scan, because its open calls scenery_from_install to start the map
	// from what is installed.
	steps.push_back(new dvd_edit_scenery(this));
	steps.push_back(new any_run_install(this, 0, scenery_install_msgs(), ins_install_scenery));
	steps.push_back(new dvd_done_scenery(this, update_after));
}

add_remove_scenery_standalone_start::add_remove_scenery_standalone_start(add_remove_scenery_wizard* flow, int update_after)
	: wizard_func(flow, UTL_translate_string("Welcome"), "Main Menu - Add or Remove Scenery"),
	  m_flow(flow),
	  m_update_after(update_after)
{
}

wizard_func* add_remove_scenery_standalone_start::go(wizard_screen& screen)
{
	const std::string& folder = m_flow->folder();
	// Without a folder the destination is left as it is, not emptied.
	if (!folder.empty())
	{
		dest_dir_path = folder;
		skyvane_log_write(LOG_INFO, "DST", "Adding/removing scenery for %s", folder.c_str());
	}
	screen.title = UTL_translate_string("Skyvane 12 Installer");
	screen.settings_btn = 1;
	// Here m_update_after changes only the wording; the move into the update flow happens in
	// dvd_done_scenery::open.
	screen.message = UTL_translate_string("Welcome to the Skyvane 12 Installer/Updater.") + " " +
					 (m_update_after ? UTL_translate_string("This installer will guide you through the process of "
															"upgrading your Skyvane 12 demo to a full installation of "
															"Skyvane.")
									 : UTL_translate_string("This installer will guide you through the process of adding "
															"and removing scenery."));
	screen.back = container->prev_for_step(this);
	screen.next = container->next_for_step(this);
	return this;
}

dvd_pick_scenery::dvd_pick_scenery(add_remove_scenery_wizard* flow, const std::string& folder)
	: wizard_func(flow, UTL_translate_string("Select a Skyvane Installation"),
		  "Select an Installation to Add or Remove Scenery"),
	  m_folder(folder)
{
}

// Empties all three members together, so that no path from an earlier server list is left beside
// the servers of a new one.
wizard_func* dvd_pick_scenery::open()
{
	// The information step then fetches a fresh list.
	server_list.beta_path.clear();
	server_list.final_path.clear();
	server_list.servers.clear();
	return this;
}

wizard_func* dvd_pick_scenery::go(wizard_screen& screen)
{
	screen.title = UTL_translate_string("Select a Skyvane Installation to Add or Remove Scenery");
	screen.back = container->prev_for_step(this);
	screen.next = container->next_for_step(this);
	// A single registered installation is taken without asking. The comparison keeps the log to
	// one line although go runs again and again. With two or more installations the destination
	// stays what it was, possibly empty, until the user picks one.
	if (all_ysystems.size() == 1 && dest_dir_path != all_ysystems[0])
	{
		dest_dir_path = all_ysystems[0];
		skyvane_log_write(LOG_INFO, "DST", "Defaulting to adding/removing scenery for %s", dest_dir_path.c_str());
	}
	if (m_folder.empty())
	{
		// No destination means no Next. The body widget holds a pointer to dest_dir_path, so a
		// pick made there brings Next back on a following call.
		if (dest_dir_path.empty())
			screen.next = nullptr;
		return this;
	}
	if (dest_dir_path != m_folder)
	{
		dest_dir_path = m_folder;
		skyvane_log_write(LOG_INFO, "DST", "Adding/removing scenery for %s", m_folder.c_str());
	}
	return container->next_for_step(this);
}

gui_widget_controller* dvd_pick_scenery::build_screen_body()
{
	return new ins_ui_pick_dest(UTL_translate_string("The installer found the following copy of Skyvane 12 to add scenery to."),
		UTL_translate_string("Please select the copy of Skyvane you would like to add scenery to."), &dest_dir_path);
}

dvd_edit_scenery::dvd_edit_scenery(add_remove_scenery_wizard* flow)
	: wizard_func(flow, UTL_translate_string("Select New Scenery"), "Select Scenery to Add or Remove")
{
}

wizard_func* dvd_edit_scenery::open()
{
	// The selection is loaded before the sizes are recalculated, since the sizes must reflect it
	// when go asks about free space.
	scenery_from_install(0);
	recalc_disk_sizes();
	return this;
}

wizard_func* dvd_edit_scenery::go(wizard_screen& screen)
{
	screen.message = UTL_translate_string("Click on the world map to select the scenery you would like to install. Scenery "
										  "that you deselect will be removed; scenery that you select will be installed. "
										  "If you fly into an area with no scenery installed, you will see only ocean.");
	screen.title = UTL_translate_string("Select Scenery");
	screen.back = container->prev_for_step(this);
	// Asked anew on each call, so Next follows the current answer and is absent while the space is
	// too small.
	screen.next = UTIL_has_enough_disk_space() ? container->next_for_step(this) : nullptr;
	return this;
}

// The question is asked only on the way forward; with other buttons the page closes without it.
bool dvd_edit_scenery::check_can_close(ins_btn_type why) { return why == ins_btn_next ? UTIL_question_huge_dls() : true; }

gui_widget_controller* dvd_edit_scenery::build_screen_body()
{
	return new ins_ui_scenery_picker(UTL_translate_string("You have enough free disk space to install this scenery."),
		UTL_translate_string("You do not have enough free disk space to install this scenery."));
}

dvd_done_scenery::dvd_done_scenery(add_remove_scenery_wizard* flow, int update_after)
	: wizard_func(flow, UTL_translate_string(update_after ? "Upgrade Demo" : "Finish"),
		  update_after ? "Scenery Installation Complete - Upgrade Your Demo" : "Scenery Installation Complete"),
	  m_update_after(update_after)
{
}

dvd_done_scenery::~dvd_done_scenery() = default;

// Prepares the follow-up update and decides whether the summary is shown at all. After an error it
// stays on this page, even with m_update_after set, so the user sees what failed. After a success
// with m_update_after set it returns the first step of the update flow in place of itself.
wizard_func* dvd_done_scenery::open()
{
	if (container->get_error_code() != err_code_ok)
		return this;
	// The old flow is destroyed before its successor is built, so two never exist side by side.
	m_update.reset();
	// The parent is this flow's own parent menu, so going back out of the update leads there and
	// not into the scenery steps. The final 1 leaves out a second sign-in.
	m_update = std::make_unique<net_update_wizard>(dest_dir_path, container->get_parent_menu_screen(),
		net_update_wizard::sim_and_scenery, 1);
	if (m_update_after)
		return m_update->get_first_();
	return this;
}

// The error code is kept in the container, so it is cleared on leaving; otherwise a later visit
// could still find this run's failure.
void dvd_done_scenery::close() { container->set_error(err_code_ok, std::string()); }

wizard_func* dvd_done_scenery::go(wizard_screen& screen)
{
	screen.title = UTL_translate_string("Finished Adding/Removing Scenery");
	// The two counts choose among four texts, and both together are tested first. With 3 fetched
	// and 0 deleted the page speaks of new scenery only; with 3 and 2 it speaks of both; with 0
	// and 0 it falls back to the general text.
	const bool fetched = stg.fetch_count > 0;
	const bool deleted = stg.delete_count > 0;
	const err_code_t err = container->get_error_code();
	if (err == err_code_ok)
	{
		if (fetched && deleted)
			screen.message = UTL_translate_string("Scenery has been added/removed to match your choices on the map.");
		else if (fetched)
			screen.message = UTL_translate_string("New scenery has been installed to match your choices on the map.");
		else if (deleted)
			screen.message = UTL_translate_string("Scenery has been removed to match your choices on the map.");
		else
			screen.message = UTL_translate_string("Your scenery has been updated to match your choices on the map.");
		if (m_update)
		{
			// Each label needs its target at the same position in the other list, so neither push
			// may be made conditional alone.
			screen.choice_labels.push_back(UTL_translate_string("Check for Updates"));
			screen.choice_targets.push_back(m_update->get_first_());
		}
		screen.choice_labels.push_back(UTL_translate_string("Run Skyvane Now"));
		screen.choice_targets.push_back(WIZARD_LAUNCH_SIM);
	}
	else
	{
		// Uses the same four-way choice as the success texts, so the error names the kind of work
		// that was under way. The advice after it depends on whether the error was a network one.
		std::string what;
		if (fetched && deleted)
			what = UTL_translate_string("There were errors while adding and removing your scenery.");
		else if (fetched)
			what = UTL_translate_string("There were errors while installing your scenery.");
		else if (deleted)
			what = UTL_translate_string("There were errors while removing your scenery.");
		else
			what = UTL_translate_string("There were errors while updating your scenery.");
		screen.message = what + " " +
						 (UTL_http_is_error_bad_net(err)
								 ? UTL_translate_string("Some of your scenery may not be usable. Please check your internet "
														"connection and try again, or contact Orrinth tech support for help.")
								 : UTL_translate_string("Some of your scenery may not be usable. Please try the installer "
														"again later or contact Orrinth tech support for help.")) +
						 ins_flow_technical_problem(container->get_error_msg());
	}
	// Back skips over the finished steps to the menu this flow was started from.
	screen.back = container->get_parent_menu_screen();
	screen.next = WIZARD_QUIT;
	return this;
}

gui_widget_controller* dvd_done_scenery::build_screen_body()
{
	return container->get_error_code() == err_code_ok ? nullptr : new ins_ui_get_support();
}
