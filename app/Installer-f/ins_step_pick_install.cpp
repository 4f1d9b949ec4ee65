/*
 * Lets the user choose a parent folder and a name, and joins them into dest_dir_path, the
 * destination the rest of the installer uses. The screen controller edits the step's two strings
 * through pointers and sends a postcard when either changes. The step's go() examines the place on
 * disk only while m_changed is set, keeps the result code and builds the message from it on each
 * call. An accepted place is also scanned, and the scenery choice and disk sizes are worked out
 * again. A console command can set the parent folder of whichever step was opened last.
 */
#include "app/Installer-f/ins_step_pick_install.h"

#include <cstdlib>

#include "app/Installer-f/ins_checksum.h"
#include "app/Installer-f/ins_choose.h"
#include "app/Installer-f/ins_scenery.h"
#include "app/Installer-f/ins_util.h"
#include "core/CLI/CLI_base.h"
#include "core/CLI/CLI_command.h"
#include "core/GUI/gui_builder.h"
#include "core/GUI/v11_ui_builder.h"
#include "core/GUI/gui_fonts.h"
#include "core/files/FILE_ops.h"
#include "core/files/FILE_paths.h"
#include "core/files/translate.h"
#include "core/installer/ins_paths.h"
#include "core/installer/stg.h"
#include "core/types/log.h"
#include "core/ui/gtk_pickers.h"
#include "core/ui/ytim.h"

namespace {

// Not owned: open() sets it, and the destructor clears it if it still points to the step being
// destroyed.
any_pick_install* s_live_pick_install = nullptr;

err_code_t default_make_folder(const std::string& path) { return make_folder(path); }

// Returned by reference so that set_folder_maker() can replace the function. Being local, the
// static is built at the first call, whatever the order in which other globals are set up.
any_pick_install::folder_maker_fn& folder_maker()
{
	static any_pick_install::folder_maker_fn fn = default_make_folder;
	return fn;
}

int default_scan(int& next_index, int mode, float& progress)
{
	return checksum_directory(next_index, mode, progress);
}

any_pick_install::folder_scan_fn& folder_scan()
{
	static any_pick_install::folder_scan_fn fn = default_scan;
	return fn;
}

bool starts_with(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

std::string native(std::string path)
{
	set_path_to_os_native_dirchars(path);
	return path;
}

std::string two_sentences(const std::string& a, const std::string& b) { return a + "\n\n" + b; }

std::string sub2(const std::string& text, const std::string& a1, const std::string& a2)
{
	const std::string* args[] = {&a1, &a2};
	return UTL_string_sub_x(text, 2, args);
}

void set_destination(const std::string& path)
{
	// go() calls this on each pass, so equal paths are skipped to log real changes only.
	if (dest_dir_path == path)
		return;
	dest_dir_path = path;
	skyvane_log_write(LOG_INFO, "DST", "Set installation destination to %s", dest_dir_path.c_str());
}

} // namespace

void cli_hack_install_dest(const std::string& folder, std::string& out)
{
	if (!s_live_pick_install)
	{
		out += "ERROR: destination being set but there is no live pick-destination wizard.\n";
		return;
	}
	s_live_pick_install->parent_folder = folder;
	s_live_pick_install->ReceiveMessage(0, 0);
}

// An empty function restores the default, so the stored one can always be called.
void any_pick_install::set_folder_maker(folder_maker_fn fn)
{
	folder_maker() = fn ? std::move(fn) : folder_maker_fn(default_make_folder);
}

void any_pick_install::set_folder_scan(folder_scan_fn fn)
{
	folder_scan() = fn ? std::move(fn) : folder_scan_fn(default_scan);
}

void any_pick_install::reset_for_tests()
{
	s_live_pick_install = nullptr;
	set_folder_maker(nullptr);
	set_folder_scan(nullptr);
}

any_pick_install::any_pick_install(wizard_collection* owner, int check_free_space, int sim_only,
	const any_pick_install_msgs& msgs)
	: wizard_func(owner, UTL_translate_string("Pick Destination"), "Pick Installation"),
	  install_name(msgs.default_name),
	  m_sim_only(sim_only),
	  m_msgs(msgs),
	  m_check_free_space(check_free_space)
{
	get_OS_abs_path(os_dir_type(5), parent_folder);
	// The command is registered once for the whole program, although steps are created and
	// destroyed. Its handler therefore captures no step and looks up the live one when it runs.
	static bool registered = false;
	if (!registered)
	{
		registered = true;
		CLI_register_command("set_installer_destination <string>",
			new CLI_callable_command_factory([](CLI_output_pipe* pipe, const std::vector<std::string>& words) {
				std::string out;
				cli_hack_install_dest(words.size() > 1 ? words[1] : std::string(), out);
				if (!out.empty() && pipe)
					pipe->print("%s", out.c_str());
			}),
			"");
	}
}

any_pick_install::~any_pick_install()
{
	// The console command writes through the live step; a deleted one must not stay live.
	if (s_live_pick_install == this)
		s_live_pick_install = nullptr;
}

wizard_func* any_pick_install::open()
{
	s_live_pick_install = this;
	// Forces a new check on entry, since the folders on disk may have changed since the last
	// visit.
	m_changed = true;
	return this;
}

gui_widget_controller* any_pick_install::build_screen_body()
{
	// The controller keeps pointers to these two strings, so the step has to outlive it.
	return new ins_ui_pick_install(&parent_folder, &install_name, m_msgs, UTL_postcard(this, 0, 0));
}

wizard_func* any_pick_install::go(wizard_screen& screen)
{
	// The manifest carries no display name of the build: the product's own name stands for it.
	screen.title = UTL_string_sub(UTL_translate_string("Pick Install Destination for %1:install%."), "Skyvane 12");
	screen.back = container->prev_for_step(this);
	screen.next = container->next_for_step(this);

	if (install_name.empty())
	{
		// Without a name the destination would be the parent folder itself. Continue is disabled,
		// and the return comes before any check, so nothing is created or scanned for it.
		set_destination(parent_folder);
		screen.next = nullptr;
		screen.message = m_msgs.empty_name;
		return this;
	}
	// Relies on parent_folder ending in a slash: "/home/u/" and "Sim" give "/home/u/Sim/".
	set_destination(parent_folder + install_name + "/");

	if (m_changed)
	{
		m_changed = false;
		m_last_result = analyze_install_location(install_name, dest_dir_path);
		if (m_last_result == 0)
		{
			// With m_sim_only at 0 the filter gets 1, 1, 1; with any other value it gets 1, 0, 0.
			const int s = m_sim_only == 0 ? 1 : 0;
			set_install_filter(1, s, s);
			int counter = 0;
			float progress = 0.0f;
			// A scan that meets an unreadable file goes on (the error is logged) and still ends with 1.
			while (folder_scan()(counter, 0, progress) != 1)
			{
			}
			// The sizes are recalculated last, so that they follow the filter and the scenery
			// choice set just before.
			scenery_take_none();
			scenery_from_install(1);
			recalc_disk_sizes();
		}
	}

	const std::string folder = native(parent_folder);
	const std::string pick_new = UTL_translate_string("Please pick a new installation location.");
	// The codes come from analyze_install_location(). Since the last one is kept, the message can
	// be rebuilt on each call without touching the disk again; 6 has no case of its own and takes
	// the default text.
	switch (m_last_result)
	{
	case 0:
		screen.message = sub2(UTL_translate_string(
								  "The installer will create the folder \u201c%1:install name%\u201d inside the folder "
								  "\u201c%2:parent folder%.\u201d"),
			install_name, folder);
		break;
	case 1:
		screen.message = UTL_translate_string("Please pick a name for your Skyvane folder that does not contain "
											  "slashes or the \u2018:\u2019 character.");
		break;
	case 2:
		screen.message = two_sentences(
			UTL_string_sub(UTL_translate_string("Skyvane cannot be installed to the location \u201c%1:parent folder%,"
												"\u201d because this location is known to cause problems with Skyvane."),
				folder),
			pick_new);
		break;
	case 3:
		screen.message = two_sentences(
			UTL_string_sub(UTL_translate_string(
							   "You do not have permission to install Skyvane to the location \u201c%1:parent folder%.\u201d"),
				folder),
			pick_new);
		break;
	case 4:
		screen.message = two_sentences(
			UTL_string_sub(
				UTL_translate_string("The location \u201c%1:parent folder%\u201d is on a read-only DVD-ROM or drive."),
				folder),
			pick_new);
		break;
	case 5:
		screen.message = two_sentences(
			sub2(UTL_translate_string(
					 "The folder \u201c%1:install name%\u201d already exists inside the folder \u201c%2:parent folder%.\u201d"),
				install_name, folder),
			UTL_translate_string("Please change the install name or destination."));
		break;
	default:
		screen.message = two_sentences(
			UTL_string_sub(
				UTL_translate_string("Skyvane cannot be installed to the location \u201c%1:parent folder%.\u201d"), folder),
			pick_new);
		break;
	}
	if (m_last_result != 0)
	{
		screen.next = nullptr;
		return this;
	}
	if (ytim.act_flag_1)
		recalc_disk_sizes();
	unsigned long long total = 0, available = 0;
	// The division drops the remainder, so 5999 becomes 5, and a need of exactly 5 then counts as
	// too little. If the free space cannot be read, Continue stays enabled.
	if (get_free_space(dest_dir_path, &total, &available).ok() && m_check_free_space != 0 &&
		double(available / 1000) <= stg.disk_total)
		screen.next = nullptr;
	return this;
}

// Returns 0 for a usable place, otherwise the code go() turns into a message. The cheap tests of
// the name and path come before the one that writes to the disk.
int any_pick_install::analyze_install_location(const std::string& name, const std::string& destination)
{
	if (name.find_first_of("/:\\") != std::string::npos)
		return 1;
	// Must come before the trial below, which deletes the folder it has just made: a folder that
	// was already there must not get that far.
	if (dir_exists(destination))
		return 5;
	if (starts_with(destination, "/Applications") || destination == "/" ||
		starts_with(destination, "C:\\Program Files") || destination == "C:\\")
		return 2;
	// Permission is tested by really creating the folder and removing it at once. Nothing may stay
	// behind, or the next check of the same place would answer 5.
	const err_code_t made = folder_maker()(destination);
	if (made.ok())
	{
		const err_code_t gone = delete_file(destination);
		if (!gone.ok())
		{
			skyvane_log_write(LOG_ERROR, "INS", "Attempting to post-validate the install path %s returned error %s.\n",
				destination.c_str(), error_str(gone).c_str());
			return 6;
		}
		return 0;
	}
	// Only numbers 13 and 30 of this domain get their own explanation, no permission and
	// read-only; other failures are logged and reported as 6.
	if (made.domain() == 4 && made.number() == 13)
		return 3;
	if (made.domain() == 4 && made.number() == 30)
		return 4;
	skyvane_log_write(LOG_ERROR, "INS", "Attempting to validate the install path %s returned error %s.\n",
		destination.c_str(), error_str(made).c_str());
	return 6;
}

// ---- the location screen ----

ins_ui_pick_install::ins_ui_pick_install(std::string* folder, std::string* name, const any_pick_install_msgs& msgs,
	const UTL_postcard& changed)
	: gui_layout_widget_controller("Installation location picker WC"),
	  m_changed(changed),
	  m_folder(folder),
	  m_name(name),
	  m_seen_folder(*folder),
	  m_seen_name(*name),
	  m_msgs(msgs)
{
	// Done before the layout binds to m_disk_space, so the text is there from the start.
	scan_disk_space();
	v11_ui_builder b(this, false);
	b.START_packer("Installation location packer");
	b.pack_bottom();
	b.ADD_text(bind_string(&m_disk_space, false, nullptr), gui_font_style(10));
	b.pack_fill();
	b.BUILD_file_picker(UTL_translate_string("Installation Name"), id_name, id_folder,
		UTL_translate_string("Change Destination"), id_change, gui_edit_text_key_filter(1));
	b.END_packer();
	b.finish();
}

// Shows paths with the system's own separators; set_text() converts what was typed back to the
// internal form.
void ins_ui_pick_install::get_text(int id, std::string& out)
{
	out.clear();
	if (id == id_name)
		out = native(*m_name);
	else if (id == id_folder)
		out = native(*m_folder);
}

bool ins_ui_pick_install::set_text(int id, const std::string& text)
{
	// Only the name can be typed; the folder changes through the picker or the console command.
	if (id != id_name)
		return false;
	*m_name = text;
	set_path_to_right_dirchars(*m_name);
	return true;
}

// Comparing with the last seen values catches a change whoever made it, including the console
// command, which writes to the step directly. The copies are updated before the postcard is sent,
// so each change is reported once.
void ins_ui_pick_install::pre_per_frame()
{
	if (*m_name == m_seen_name && *m_folder == m_seen_folder)
		return;
	m_seen_name = *m_name;
	m_seen_folder = *m_folder;
	scan_disk_space();
	m_changed.send();
}

void ins_ui_pick_install::btn_command_received(int)
{
	char* picked = WIN_pick_folder(UTL_translate_string("Select Destination").c_str(), m_msgs.pick_prompt.c_str(),
		UTL_translate_string("Select").c_str(), m_folder->c_str());
	if (!picked)
		return;
	std::string folder = picked;
	// The picker's string belongs to the caller, so it is copied first and then freed. Null means
	// that no folder was picked, and the old one stays.
	std::free(picked);
	if (folder.empty())
		return;
	// go() and scan_disk_space() append the name directly, so the folder must end in a slash; "/"
	// already does.
	if (folder != "/" && folder.back() != '/')
		folder += "/";
	*m_folder = folder;
	scan_disk_space();
	m_changed.send();
	// Keeps the next pre_per_frame() from reporting this same change again.
	m_seen_folder = *m_folder;
}

void ins_ui_pick_install::scan_disk_space()
{
	m_disk_space = UTIL_disk_space(*m_folder + *m_name, m_msgs.enough_space, m_msgs.too_little_space);
}
