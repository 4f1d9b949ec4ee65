/*
 * Builds the new-installation flow as an ordered list of steps and implements its welcome, scenery
 * and final pages. The pages share globals: the welcome page empties dest_dir_path, the scenery
 * page blocks on a scan and then recalculates disk sizes, and the final page reads dest_dir_path
 * and sim_info. The outcome of the install reaches the final page through the container's error
 * code and package status, which that page clears when it closes. After a success it also owns an
 * update flow for the same folder.
 */
#include "app/Installer-f/ins_flow_new_install.h"

#include "app/Installer-f/ins_checksum.h"
#include "app/Installer-f/ins_flow_common.h"
#include "app/Installer-f/ins_flow_signin.h"
#include "app/Installer-f/ins_globals.h"
#include "app/Installer-f/ins_scenery.h"
#include "app/Installer-f/ins_step_eula.h"
#include "app/Installer-f/ins_step_info.h"
#include "app/Installer-f/ins_step_install.h"
#include "app/Installer-f/ins_step_pick_install.h"
#include "app/Installer-f/ins_ui_pick_dest.h"
#include "app/Installer-f/ins_ui_world_map.h"
#include "app/Installer-f/ins_util.h"
#include "core/files/translate.h"
#include "core/installer/http_req.h"
#include "core/installer/install_registry.h"
#include "core/types/log.h"
#include "core/ui/mnw.h"

namespace {

int engine_scan(int& next_index, int mode, float& progress) { return checksum_directory(next_index, mode, progress); }

dvd_scenery_install::scan_fn& scenery_scan()
{
	// Being local to the function, the static is built on first use, so set_scan may be called at
	// any point; the returned reference is what lets it replace the stored function.
	static dvd_scenery_install::scan_fn fn = engine_scan;
	return fn;
}

} // namespace

any_run_install_msgs new_install_msgs()
{
	any_run_install_msgs m;
	m.cancel_question = UTL_translate_string("Are you sure you want to cancel the installation?  This will delete the "
											 "partially installed copy of Skyvane 12.");
	// The word and the rest are two halves of one sentence, so a change to one must still read on
	// into the other. The continue pair works the same way.
	m.cancel_word = UTL_translate_string("Cancel");
	m.cancel_rest = UTL_translate_string("the installation and delete partial installation.");
	m.continue_word = UTL_translate_string("Continue");
	m.continue_rest = UTL_translate_string("the installation process.");
	m.title = UTL_translate_string("Installing Skyvane");
	m.title_disc = UTL_translate_string("Installing Scenery: Please Change DVDs");
	// The scenery and update flows write their own halt_ texts; this flow leaves them to the
	// shared helper.
	ins_flow_install_halt_msgs(m);
	return m;
}

// Push order is step order, since the pages find their neighbours through prev_for_step and
// next_for_step. When the welcome step is left out, dvd_start::open does not run either, so its
// emptying of dest_dir_path does not happen.
full_install_wizard::full_install_wizard(wizard_func* parent_menu, int skip_welcome) : wizard_collection(parent_menu)
{
	if (skip_welcome == 0)
		steps.push_back(new dvd_start(this));
	steps.push_back(ins_make_signin_fork(this, ins_install_new));

	any_get_install_info_net_msgs info;
	info.title = UTL_translate_string("Authorizing Digital Download");
	info.server_list_text = UTL_translate_string("Contacting the authorization server to get information about your product.");
	info.manifest_text = UTL_translate_string("Downloading patch info from %1:server name%.");
	info.progress_text = UTL_translate_string("Downloading product information... %1:progress%% done checking.");
	steps.push_back(new any_get_install_info_net(this, any_get_install_info_net::betas_refused, info,
		[] { return install_method_cdn; }));

	any_pick_install_msgs dest;
	dest.default_name = "Skyvane 12";
	dest.empty_name = UTL_translate_string("Please pick a name for your Skyvane 12 installation.");
	dest.pick_prompt = UTL_translate_string("Pick a folder to install Skyvane 12 into.");
	dest.enough_space = UTL_translate_string("You have enough free disk space to install Skyvane 12 at this location.");
	dest.too_little_space = UTL_translate_string("You do not have enough free disk space to install Skyvane 12 at this "
												 "location.  You can install to a different location, or save disk space "
												 "by installing only some of the global scenery.");
	steps.push_back(new any_pick_install(this, 0, 0, dest));
	steps.push_back(new see_eula(this));
	steps.push_back(new dvd_scenery_install(this));
	steps.push_back(new any_run_install(this, 1, new_install_msgs(), ins_install_new));
	steps.push_back(new dvd_done_install(this));
}

dvd_start::dvd_start(full_install_wizard* flow)
	: wizard_func(flow, UTL_translate_string("Welcome"), "Main Menu - DVD"), m_flow(flow)
{
}

// Drops a destination left over from an earlier pass and refreshes the list of installations that
// go tests for its greeting.
wizard_func* dvd_start::open()
{
	UTL_locate_all_sky_vanes(all_ysystems);
	dest_dir_path.clear();
	return this;
}

wizard_func* dvd_start::go(wizard_screen& screen)
{
	UTIL_scan_dvd_when_needed();

	screen.title = UTL_translate_string("Skyvane 12 Installer/Updater");
	screen.back = container->prev_for_step(this);
	screen.next = container->next_for_step(this);
	screen.settings_btn = 1;
	// The plain greeting needs an empty installation list and also either no disc path or a
	// version of 0. With an empty list, a disc path and a non-zero version, the named greeting is
	// shown.
	if (all_ysystems.empty() && (sim_info.dvd_path.empty() || sim_info.version == 0))
		screen.message = UTL_translate_string("Welcome to the Skyvane 12 Installer. This installer will guide you through "
											  "the process of installing Skyvane 12.");
	else
		// The install engine's record carries no display name of the build: the disc's version
		// text ("Skyvane 12 DVD") names the product instead.
		screen.message = UTL_string_sub(UTL_translate_string("Welcome to the Skyvane 12 Installer. This installer will "
															 "guide you through the process of installing %1:install name%."),
			sim_info.base_path);
	return this;
}

dvd_scenery_install::dvd_scenery_install(full_install_wizard* flow)
	: wizard_func(flow, UTL_translate_string("Select Scenery"), "DVD Scenery Selection")
{
}

// An empty function selects engine_scan again, so open never calls an empty one.
void dvd_scenery_install::set_scan(scan_fn fn) { scenery_scan() = fn ? std::move(fn) : scan_fn(engine_scan); }

wizard_func* dvd_scenery_install::open()
{
	// The scan may take many calls: these two variables carry its place from one to the next and
	// start at 0. The loop ends only on a return of 1, so a replacement scan that never returns 1
	// would hang the main thread here.
	int next_index = 0;
	float progress = 0;
	// A scan that meets an unreadable file goes on (the error is logged) and still ends with 1.
	while (scenery_scan()(next_index, 0, progress) != 1)
	{
	}
	// Runs only once the scan has ended, and before go asks whether the disk space is enough.
	recalc_disk_sizes();
	return this;
}

wizard_func* dvd_scenery_install::go(wizard_screen& screen)
{
	screen.message = UTL_translate_string("Click on the world map to select the scenery you would like to install. You can "
										  "use this installer to add or remove scenery later. If you fly into an area "
										  "with no scenery installed, you will see only ocean.");
	screen.title = UTL_translate_string("Select Scenery");
	screen.back = container->prev_for_step(this);
	screen.next = UTIL_has_enough_disk_space() ? container->next_for_step(this) : nullptr;
	return this;
}

bool dvd_scenery_install::check_can_close(ins_btn_type why)
{
	// Only Next can be held back, by the answer to the question; leaving the page in another way
	// is not questioned.
	return why == ins_btn_next ? UTIL_question_huge_dls() : true;
}

gui_widget_controller* dvd_scenery_install::build_screen_body()
{
	return new ins_ui_scenery_picker(
		UTL_translate_string("You have enough free disk space to install Skyvane 12 with the selected scenery."),
		UTL_translate_string("You do not have enough free disk space to install Skyvane 12 with the selected scenery; "
							 "change the install location to another hard drive or select less scenery."));
}

dvd_done_install::dvd_done_install(full_install_wizard* flow)
	: wizard_func(flow, UTL_translate_string("Finish"), "DVD Installation Complete")
{
}

dvd_done_install::~dvd_done_install() = default;

wizard_func* dvd_done_install::open()
{
	if (container->get_error_code() == err_code_ok)
	{
		// Destroys the flow of an earlier successful visit first. Plain assignment would build the
		// new flow while the old one still existed.
		m_update.reset();
		skyvane_log_write(LOG_INFO, "DST", "Beginning update of %s", dest_dir_path.c_str());
		// The final 1 gives an update flow without a sign-in step, and its parent is the first
		// step of this flow.
		m_update = std::make_unique<net_update_wizard>(dest_dir_path, container->get_first_(),
			net_update_wizard::sim_and_scenery, 1);
	}
	return this;
}

void dvd_done_install::close()
{
	// Both results are kept in the container and outlast this page. Clearing them on leaving keeps
	// a failed run from being reported again after the user goes back and starts over.
	container->set_error(err_code_ok, std::string());
	container->set_pkg_fail_status(pkg_fail_none);
}

wizard_func* dvd_done_install::go(wizard_screen& screen)
{
	screen.back = container->get_first_();
	screen.next = WIZARD_QUIT;
	screen.title = UTL_translate_string("Finished Installing Skyvane");
	const err_code_t err = container->get_error_code();
	if (err == err_code_ok)
	{
		screen.message = UTL_translate_string("Installation was successful.");
		if (sim_info.source == ins_src_dvd && m_update)
		{
			// Labels and targets are parallel lists, matched by position, so they must be pushed
			// in pairs.
			screen.choice_labels.push_back(UTL_translate_string("Check for Updates"));
			screen.choice_targets.push_back(m_update->get_first_());
		}
		screen.choice_labels.push_back(UTL_translate_string("Run Skyvane Now"));
		screen.choice_targets.push_back(WIZARD_LAUNCH_SIM);
		return this;
	}
	std::string why;
	// The order of the tests matters: a failure of optional packages comes first, so a lost
	// connection that cost only optional scenery still tells the user that the simulator is
	// installed.
	if (container->get_pkg_fail_status() == pkg_fail_optional)
		why = UTL_translate_string("The simulator has been installed, but some scenery files could not be downloaded. You "
								   "can attempt to download the missing scenery later by picking \"Add or Remove "
								   "Scenery\" in the installer.");
	else if (UTL_http_is_error_bad_net(err))
		why = UTL_translate_string("Please check your internet connection and try again, or contact Orrinth tech support "
								   "for help.");
	else
		why = UTL_translate_string("Please try the installer again later or contact Orrinth tech support for help.");
	screen.message = UTL_translate_string("There was a problem installing Skyvane 12.") + " " + why +
					 ins_flow_technical_problem(container->get_error_msg());
	return this;
}

gui_widget_controller* dvd_done_install::build_screen_body()
{
	return container->get_error_code() == err_code_ok ? nullptr : new ins_ui_get_support();
}
