/*
 * Carries the installer from launch to its first wizard step. It can restart the program from a
 * checked copy off the disc, records the program's folders, reads the arguments into globals, and
 * turns those globals plus the installations and disc it finds into a root flow.
 * ins_apply_start_settings() has to run before ins_read_path_argument(), because it resets
 * launch_app_name, which a scripted path may replace. The choice of flow reads the flags that the
 * path's prefixes set, so it comes after both.
 */
#include "app/Installer-f/ins_start.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/Installer-f/ins_flow_new_install.h"
#include "app/Installer-f/ins_flow_scenery.h"
#include "app/Installer-f/ins_flow_update.h"
#include "app/Installer-f/ins_globals.h"
#include "app/Installer-f/ins_menus.h"
#include "app/Installer-f/ins_util.h"
#include "app/Installer-f/wizard.h"
#include "core/files/FILE_listing.h"
#include "core/files/FILE_paths.h"
#include "core/installer/install_registry.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/log.h"
#include "core/types/sha256.h"

// ---- running from the disc ----

namespace {

// Reads the whole open file, hashing what it reads; false on a read error.
bool read_and_hash(int fd, std::vector<unsigned char>* keep, std::string& digest, off_t& size)
{
	// Reads in 64 KiB blocks and starts size from zero, while keep is appended to, so the caller
	// passes an empty vector. digest receives the raw hash bytes, not hexadecimal text; a failed
	// read leaves it untouched.
	SHA256 h;
	h.init();
	size = 0;
	unsigned char buf[1 << 16];
	for (;;)
	{
		const ssize_t n = read(fd, buf, sizeof buf);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			return false;
		if (n == 0)
			break;
		h.update(buf, (unsigned)n);
		if (keep)
			keep->insert(keep->end(), buf, buf + n);
		size += n;
	}
	unsigned char d[SHA256::DIGEST_SIZE];
	h.final(d);
	digest.assign(reinterpret_cast<char*>(d), sizeof d);
	return true;
}

bool write_all(int fd, const unsigned char* data, size_t size)
{
	while (size > 0)
	{
		const ssize_t n = write(fd, data, size);
		if (n < 0 && errno == EINTR)
			continue;
		// A write may take only part of the data, so the loop goes on from where it stopped; a
		// write of zero counts as failure, or the loop might never end.
		if (n <= 0)
			return false;
		data += n;
		size -= (size_t)n;
	}
	return true;
}

} // namespace

bool ins_run_copy_from_disc(const std::string& exe, const std::string& temp_folder, const ins_launch_copy_fn& launch)
{
	std::string name;
	get_file_with_path(name, exe);
	if (name.empty() || name.back() == '/')
		return false;

	const int in = open(exe.c_str(), O_RDONLY | O_CLOEXEC);
	if (in < 0)
	{
		skyvane_log_write(LOG_WARN, "INS", "Could not read %s to copy it from the disc: %s", exe.c_str(), strerror(errno));
		return false;
	}
	std::vector<unsigned char> bytes;
	std::string digest;
	off_t size = 0;
	// The whole program stays in memory, so the bytes written below are the very ones that were
	// hashed, even if the disc can no longer be read.
	const bool read_ok = read_and_hash(in, &bytes, digest, size);
	close(in);
	if (!read_ok)
		return false;

	// A folder of our own with a name nobody can guess: nothing planted in the shared temporary
	// folder can stand in for the copy.
	std::string folder = temp_folder;
	if (folder.empty() || folder.back() != '/')
		folder += '/';
	std::string pattern = folder + "skyvane-installer-XXXXXX";
	// mkdtemp replaces the six X characters in place, so from here on pattern holds the real
	// folder name, without a closing slash.
	if (!mkdtemp(pattern.data()))
	{
		skyvane_log_write(LOG_WARN, "INS", "Could not make a folder for the copy from the disc: %s", strerror(errno));
		return false;
	}
	const std::string dir = pattern + "/";
	const std::string copy = dir + name;
	// The file goes first because rmdir removes only an empty folder; where no copy was created,
	// the failing unlink does no harm.
	auto discard = [&] {
		unlink(copy.c_str());
		rmdir(pattern.c_str());
	};

	bool ok = false;
	const int out = open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
	if (out >= 0)
	{
		// The umask can take bits away from the mode given to open, so fchmod sets it again; the
		// check below demands exactly 0700.
		ok = write_all(out, bytes.data(), bytes.size()) && fchmod(out, 0700) == 0 && fsync(out) == 0;
		// close() stands first so that the descriptor is released even after a failed write, and
		// its own error still counts.
		ok = close(out) == 0 && ok;
	}
	if (ok)
	{
		// What is on disk now is what will run: read it back through a descriptor no link can divert.
		const int check = open(copy.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
		std::string copied_digest;
		off_t copied_size = -1;
		struct stat st{};
		// The order matters: the file is read only once it is known to be open, regular and of the
		// right mode. The mask 07777 also catches set-user-ID, set-group-ID and sticky bits.
		ok = check >= 0 && fstat(check, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777) == 0700 &&
			read_and_hash(check, nullptr, copied_digest, copied_size) && copied_size == size && copied_digest == digest;
		if (check >= 0)
			close(check);
	}
	if (!ok)
	{
		skyvane_log_write(LOG_WARN, "INS", "Could not copy the installer from the disc to %s", copy.c_str());
		discard();
		return false;
	}
	if (!launch || launch(copy) == -1)
	{
		discard();
		return false;
	}
	return true;
}

// ---- the run's temporary folder ----

void ins_make_run_temp_folder()
{
	std::string folder;
	(void)ins_temp_folder(folder);
}

// ---- the log and the arguments ----

void ins_write_os_dirs()
{
	static const std::pair<const char*, os_dir_type> dirs[] = {
		{"os_dir_this_app       =", os_dir_this_app},
		{"os_dir_desktop        =", os_dir_desktop},
		{"os_dir_definstall     =", os_dir_definstall},
		{"os_dir_temp           =", os_dir_temp},
		{"os_dir_prefs          =", os_dir_prefs},
	};
	std::string text;
	for (const auto& [label, type] : dirs)
	{
		std::string path;
		get_OS_abs_path(type, path);
		text += std::string(label) + path + "\n";
	}
	text += "\n";
	// Passed as an argument, not as the format, so a percent sign in a path is printed as it is.
	skyvane_log_xer("%s", text.c_str());
	skyvane_log_flush();
}

int ins_os_choice(const std::string& value)
{
	// The position in the table is the platform number, so "IBM" gives 2, while "ibm" matches
	// nothing and gives Linux.
	static const char* const names[] = {"ALL", "APL", "IBM", "LIN"};
	for (int i = 0; i < 4; ++i)
		if (value == names[i])
			return i;
	return stg_platform_lin;
}

void ins_apply_start_settings()
{
	stg.download_total = 0.0;
	stg.disk_total = 0.0;
	stg.platform = stg_platform_lin;
	stg.server_index = 0;
	if (cmdline.has_option("--os"))
		stg.platform = ins_os_choice(cmdline.get_option("--os"));
	launch_app_name = default_launch_app_name();
}

void ins_read_path_argument(int argc, const char* const* argv)
{
	if (argc >= 3 && std::strcmp(argv[1], "-path") == 0)
		cmd_line_path = argv[2];
	auto strip = [](const char* prefix) {
		if (cmd_line_path.size() > 3 && cmd_line_path.compare(0, 3, prefix) == 0)
		{
			cmd_line_path.erase(0, 3);
			return true;
		}
		return false;
	};
	// The prefixes are tried once each in this order, so "SCNBTA/sky/Skyvane" sets go_scenery and
	// the beta flag and leaves "/sky/Skyvane", but "BTASCN/sky/" would lose only "BTA".
	if (strip("SCN"))
		go_scenery = 1;
	if (strip("SCU"))
		update_scenery = 1;
	if (strip("UPG"))
	{
		go_scenery = 1;
		foce_update_after_scenery = 1;
	}
	if (!cmd_line_path.empty())
		stg.get_beta = 0;
	if (strip("BTA"))
		stg.get_beta = 1;
	if (!cmd_line_path.empty() && cmd_line_path.back() != '/')
	{
		get_file_with_path(launch_app_name, cmd_line_path);
		std::string folder;
		get_path_with_path(folder, cmd_line_path);
		cmd_line_path = folder;
	}
}

// ---- the root flow ----

bool ins_installation_incomplete(const std::string& folder)
{
	std::vector<std::string> names;
	std::vector<file_type_t> kinds;
	const int n = opensave_getitems(folder + "Resources/bitmaps/Planet Orbit Textures/", file_type_all, names, kinds);
	return n < k_orbit_textures_complete;
}

namespace {

void log_choice(const char* text) { skyvane_log_write(LOG_DEBUG, "INS", "%s", text); }

} // namespace

ins_root_choice ins_choose_root_flow()
{
	UTL_locate_all_sky_vanes(all_ysystems);
	// The size test also guards the index. Two or more installations are never called incomplete
	// here, so they lead to a menu.
	const bool incomplete = all_ysystems.size() == 1 && ins_installation_incomplete(all_ysystems[0]);

	ins_root_choice c;
	if (!cmd_line_path.empty())
	{
		c.folder = cmd_line_path;
		// Tested before go_scenery, so a path carrying both prefixes, such as "SCNSCU/sky/",
		// becomes a scenery update.
		if (update_scenery)
		{
			c.kind = ins_root_kind::scenery_update;
			log_choice("Scripted start as: scenery update\n");
		}
		else if (go_scenery)
		{
			c.kind = ins_root_kind::scenery_change;
			log_choice("Scripted start as: scenery add/remove\n");
		}
		else
		{
			c.kind = ins_root_kind::sim_update;
			log_choice("Scripted start as: sim update\n");
		}
		return c;
	}

	UTIL_scan_dvd();
	const bool disc = !sim_info.dvd_path.empty() && sim_info.version != 0;
	if (disc)
	{
		if (all_ysystems.empty())
		{
			c.kind = ins_root_kind::disc_full_install;
			log_choice("Unscripted start as: full DVD install - user has DVD and no installs.\n");
		}
		else if (incomplete)
		{
			c.kind = ins_root_kind::disc_upgrade;
			c.folder = all_ysystems[0];
			log_choice("Unscripted start as: add remove/scenery - user needs to upgrade has a DVD\n");
		}
		else
		{
			c.kind = ins_root_kind::disc_menu;
			log_choice("Unscripted start as: main menu for user with a DVD.\n");
		}
	}
	else if (all_ysystems.empty())
	{
		c.kind = ins_root_kind::brand_new_menu;
		log_choice("Unscripted start as: brand new install (no DVD, no installs\n");
	}
	else if (incomplete)
	{
		c.kind = ins_root_kind::upgrade;
		c.folder = all_ysystems[0];
		log_choice("Unscripted start as: add remove scenery to upgrade existing install - no DVD, its scenery is "
				   "incomplete.\n");
	}
	else
	{
		c.kind = ins_root_kind::existing_menu;
		log_choice("Unscripted start as: existing install main menu");
	}
	return c;
}

wizard_collection* ins_make_root_flow(const ins_root_choice& c)
{
	switch (c.kind)
	{
	case ins_root_kind::scenery_update:
		return new net_update_wizard(c.folder, nullptr, net_update_wizard::scenery_only, 0);
	case ins_root_kind::scenery_change:
		return new add_remove_scenery_wizard(c.folder, foce_update_after_scenery, nullptr);
	case ins_root_kind::sim_update:
		return new net_update_wizard(c.folder, nullptr, net_update_wizard::sim_and_scenery, 1);
	case ins_root_kind::disc_full_install:
		return new full_install_wizard(nullptr, 0);
	case ins_root_kind::disc_upgrade:
	case ins_root_kind::upgrade:
		return new add_remove_scenery_wizard(c.folder, 1, nullptr);
	case ins_root_kind::disc_menu:
	case ins_root_kind::existing_menu:
		return new main_menu_existing_install_wizard();
	case ins_root_kind::brand_new_menu:
		return new main_menu_brand_new_wizard();
	}
	// Each enumerator returns above; this serves a value outside the enum.
	return nullptr;
}

// The step that open() returns is the one logged and handed on; it is used without a test, so it
// must not be null.
wizard_func* ins_open_first_step(wizard_collection* flow)
{
	wizard_func* first = flow->get_first_()->open();
	skyvane_log_write(LOG_DEBUG, "WIZ", "Starting installer... opening wizard step \"%s\"", first->log_name.c_str());
	return first;
}
