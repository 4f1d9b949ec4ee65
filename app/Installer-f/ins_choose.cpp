/*
 * Decides for each manifest file whether to fetch it, delete it or leave it, then carries out the
 * deletions and creates the folders. The filter lives in four file-level flags that want_this_f
 * reads, so a call to set_install_filter belongs before choose_files and make_dirs. choose_files
 * compares sig_want with sig_have, which must be filled in beforehand, and leaves its verdict in
 * want_download and want_delete. delete_files and make_dirs act on those marks and form full paths
 * by appending to dest_dir_path, which is expected to end in a slash.
 */
#include "app/Installer-f/ins_choose.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <sys/stat.h>

#include "core/installer/ins_paths.h"
#include "app/Installer-f/ins_prompts.h"
#include "core/installer/stg.h"
#include "core/files/FILE_listing.h"
#include "core/files/FILE_ops.h"
#include "core/files/translate.h"
#include "core/installer/sim_info.h"
#include "core/types/log.h"
#include "core/ui/alert.h"
#include "core/ui/app_quit.h"
#include "core/ui/open_url.h"

// The parent comes first because make_dirs creates these in array order, one level at a time.
const char* const k_ins_output_folders[6] = {
	"Output/", "Output/FMS plans/", "Output/logbooks/", "Output/replays/", "Output/situations/", "Output/preferences/",
};

namespace {

// Until set_install_filter runs, simulator files and scenery are wanted, and the regional and
// global kinds are not.
int g_want_sim = 1;
int g_want_scenery = 1;
int g_want_regional = 0;
int g_want_global = 0;

constexpr int k_cols = 36;
constexpr int k_rows = 18;

int file_count() { return (int)sim_info.file_list.size(); }

// Any tile of the version's range is in the requested grid; parts of a range outside the
// grid select nothing.
bool any_tile_requested(const file_version_struct& v)
{
	// Both ends are inclusive. Clipping keeps the indexes inside the grid: columns -2 to 40 become
	// 0 to 35, while columns 40 to 45 give c0 = 40 and c1 = 35, so the loop body never runs.
	const int c0 = std::max(v.tile_min_col, 0), c1 = std::min(v.tile_max_col, k_cols - 1);
	const int r0 = std::max(v.tile_min_row, 0), r1 = std::min(v.tile_max_row, k_rows - 1);
	for (int c = c0; c <= c1; ++c)
		for (int r = r0; r <= r1; ++r)
			if (stg.requested_tiles[c][r])
				return true;
	return false;
}

// Text up to and including the last "/"; empty when there is none.
std::string folder_of(const std::string& path)
{
	const size_t slash = path.rfind('/');
	return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool in_list(const std::vector<std::string>& list, const std::string& s)
{
	return std::find(list.begin(), list.end(), s) != list.end();
}

// Every folder between the install folder and `rel` (a relative path whose components,
// the last one included when `rel_is_folder`, must be real folders) is a folder and not
// a link, so an operation on dest_dir_path + rel stays inside the install.
err_code_t stays_inside(const std::string& rel, bool rel_is_folder)
{
	// A folder's trailing slash is dropped before the check, so "a/b/" is tested as "a/b".
	if (!UTL_manifest_path_ok(rel_is_folder && !rel.empty() && rel.back() == '/' ? rel.substr(0, rel.size() - 1) : rel))
		return err_code_t(err_domain_errno, EINVAL, dest_dir_path + rel);
	// Tests the prefix before each slash, outermost first: "a/b/c.txt" tests "a" and "a/b", and
	// "a/b/" tests the same two.
	for (size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1))
	{
		const std::string folder = dest_dir_path + rel.substr(0, slash);
		struct stat st;
		// lstat examines a link itself; stat would follow it and report the target folder, hiding
		// the link from the next test.
		if (lstat(folder.c_str(), &st) != 0)
			return err_code_t(err_domain_errno, errno, folder);
		if (S_ISLNK(st.st_mode))
			return err_code_t(err_domain_errno, ELOOP, folder);
		if (!S_ISDIR(st.st_mode))
			return err_code_t(err_domain_errno, ENOTDIR, folder);
	}
	return err_code_ok;
}

err_code_t delete_inside(const std::string& rel, bool is_folder)
{
	err_code_t e = stays_inside(rel, is_folder);
	if (!e.ok())
		return e;
	return delete_file(dest_dir_path + rel);
}

// mkdir that also fails when something other than a folder is in the way.
err_code_t make_one_folder(const std::string& path)
{
	err_code_t e = make_folder(path);
	// An error that show_make_dir_err does not report is tolerated only when a folder is really
	// there; otherwise it becomes ENOTDIR.
	if (!show_make_dir_err(e) && !e.ok() && !dir_exists(path))
		return err_code_t(err_domain_errno, ENOTDIR, path);
	return e;
}

// True after the user has been told, with the cause left in e. A tolerated error is cleared, so
// make_dirs can go by the returned bool alone.
bool make_failed(const std::string& folder, err_code_t& e)
{
	e = make_one_folder(folder);
	if (!show_make_dir_err(e))
	{
		e = err_code_ok;
		return false;
	}
	make_dir_error(folder, e);
	return true;
}

} // namespace

void set_install_filter(int want_sim, int want_scenery, int want_regional)
{
	g_want_sim = want_sim;
	g_want_scenery = want_scenery;
	g_want_regional = want_regional;
	g_want_global = want_regional;
}

bool get_filter_had_scenery() { return g_want_scenery != 0; }

// The regional (0x10) and global (0x20) tests come on top of the general scenery test, so a
// regional scenery file needs both flags set. An os of 0 fits every platform.
int want_this_f(int index)
{
	const file_version_struct& v = sim_info.nth_file_selected(index);
	if ((v.scenery_kind & 0x10) && !g_want_regional)
		return 0;
	if ((v.scenery_kind & 0x20) && !g_want_global)
		return 0;
	if (v.is_scenery && !g_want_scenery)
		return 0;
	if (!v.is_scenery && !g_want_sim)
		return 0;
	return (v.os == stg.platform || v.os == 0) ? 1 : 0;
}

// The first pass marks the files, the later ones turn the download sizes into progress_start.
// Folder answers last for this call and match the exact folder, so an answer for "a/" does not
// cover "a/b/".
int choose_files(int ask)
{
	std::vector<std::string> overwrite_all, keep_all;
	const int n = file_count();
	for (int i = 0; i < n; ++i)
	{
		file_version_struct& v = sim_info.nth_file_selected(i);
		// Cleared before the filter test, so a file the filter rejects also loses its marks from
		// an earlier run.
		v.want_download = 0;
		v.want_delete = 0;
		if (!want_this_f(i))
			continue;

		bool gone = v.sig_want == "GONE";
		const bool present = v.sig_have != "NONE";
		bool equal = present && v.sig_want == v.sig_have;
		if (v.is_scenery)
		{
			// Scenery outside the selection has to go like a file the manifest dropped.
			const bool untiled = !any_tile_requested(v);
			// A scenery file on disk with the wanted signature but outside the selection ends with
			// gone true and equal false, so it is deleted. If it is absent, act stays false and
			// nothing happens.
			gone = gone || untiled;
			equal = equal && !untiled;
		}
		// A file on disk needs work when it differs from what is wanted, an absent one when it is
		// not gone.
		bool act = present ? !equal : !gone;

		// Content whose signature has_sig recognises is replaced or deleted without a question.
		if (present && !equal && ask && !sim_info.file_list[(size_t)i].has_sig(v.sig_have))
		{
			const std::string full = dest_dir_path + v.path;
			const std::string folder = folder_of(full);
			if (in_list(overwrite_all, folder))
				act = true;
			else if (in_list(keep_all, folder))
				act = false;
			else
			{
				xer_locked() << "File: " << full << "  sig_want=" << v.sig_want << "  sig_have=" << v.sig_have << "\n";
				// Answers 0 and 1 settle this file; 2 and 3 also settle later files in the same
				// folder that would otherwise be asked about.
				switch (prompt_for_modified_file_decision(full, gone))
				{
				case 0: act = true; break;
				case 1: act = false; break;
				case 2:
					act = true;
					overwrite_all.push_back(folder);
					break;
				case 3:
					act = false;
					keep_all.push_back(folder);
					break;
				default:
					// Cancel: no file from here on carries a mark from an earlier run.
					for (int j = i + 1; j < n; ++j)
					{
						file_version_struct& later = sim_info.nth_file_selected(j);
						later.want_download = 0;
						later.want_delete = 0;
					}
					return 0;
				}
			}
		}
		v.want_download = act && !gone;
		v.want_delete = act && gone;
	}

	float total = 0.0f;
	for (int i = 0; i < n; ++i)
	{
		const file_version_struct& v = sim_info.nth_file_selected(i);
		if (v.want_download)
			total += (float)v.disk_size;
	}
	float before = 0.0f;
	for (int i = 0; i < n; ++i)
	{
		file_version_struct& v = sim_info.nth_file_selected(i);
		// The share of the download that precedes this file: fetched sizes 100 and 300 give 0 and
		// 0.25. Files that are not fetched add nothing. With nothing to fetch the value is 0.5,
		// which avoids dividing by zero.
		v.progress_start = total > 0.0f ? before / total : 0.5f;
		if (v.want_download)
			before += (float)v.disk_size;
	}
	return 1;
}

// Files go first, since only then can their folders be empty. "a/b/c.txt" adds "a/" and "a/b/" to
// the set, and the reverse walk visits "a/b/" before "a/", so a chain of emptied folders
// disappears in one pass.
void delete_files()
{
	std::set<std::string> folders; // relative, each ending in "/"
	const int n = file_count();
	for (int i = 0; i < n; ++i)
	{
		file_version_struct& v = sim_info.nth_file_selected(i);
		if (!v.want_delete)
			continue;
		const err_code_t e = delete_inside(v.path, false);
		skyvane_log_write(LOG_INFO, "INS", "Deleting file %s: %s\n", (dest_dir_path + v.path).c_str(), error_str(e).c_str());
		show_del_err(e);
		v.sig_match = 0;
		v.sig_have = "NONE";
		for (size_t slash = v.path.find('/'); slash != std::string::npos; slash = v.path.find('/', slash + 1))
			folders.insert(v.path.substr(0, slash + 1));
	}

	// Deepest first: in byte order a folder sorts before everything inside it.
	std::vector<std::string> names;
	std::vector<file_type_t> kinds;
	for (auto it = folders.rbegin(); it != folders.rend(); ++it)
	{
		if (!stays_inside(*it, true).ok())
			continue;
		const std::string full = dest_dir_path + *it;
		// A folder is deleted only when its listing returns 0, so one that still holds something
		// stays.
		if (!dir_exists(full) || opensave_getitems(full, file_type_all, names, kinds) != 0)
			continue;
		const err_code_t e = delete_file(full);
		skyvane_log_write(LOG_INFO, "INS", "Deleting file %s: %s\n", full.c_str(), error_str(e).c_str());
	}
}

err_code_t make_dirs()
{
	err_code_t e;
	std::string dest = dest_dir_path;
	if (!dest.empty())
		dest.pop_back();
	// Starting after the first slash leaves out the root or drive: "/x/y/z" makes "/x" and "/x/y"
	// in this loop, and "C:/x/y" makes "C:/x". The full path is made afterwards.
	const size_t first = dest.find('/');
	if (first != std::string::npos)
		for (size_t slash = dest.find('/', first + 1); slash != std::string::npos; slash = dest.find('/', slash + 1))
			if (make_failed(dest.substr(0, slash), e))
				return e;
	if (!dest.empty() && make_failed(dest, e))
		return e;

	// Sorted order puts "a" before "a/b", so a parent is made before its child, and a folder
	// shared by many files is made once.
	std::set<std::string> folders;
	const int n = file_count();
	for (int i = 0; i < n; ++i)
	{
		const file_version_struct& v = sim_info.nth_file_selected(i);
		if (!v.want_download || !want_this_f(i))
			continue;
		// Walks from the last slash towards the first. The test for slash > 0 matters: at 0, slash
		// - 1 would wrap round and restart the search from the end.
		for (size_t slash = v.path.rfind('/'); slash != std::string::npos && slash > 0;
			 slash = v.path.rfind('/', slash - 1))
			folders.insert(v.path.substr(0, slash));
	}
	for (const std::string& f : folders)
		if (make_failed(dest_dir_path + f, e))
			return e;

	for (const char* out : k_ins_output_folders)
		if (make_failed(dest_dir_path + out, e))
			return e;
	return err_code_ok;
}

void make_dir_error(const std::string& folder, const err_code_t& err)
{
	MACIBM_alert(UTL_translate_string("The installer is unable to install or update Skyvane. An error occurred while "
									  "creating new folders. Make sure the directory you are trying to install to is "
									  "not set as read-only in your operating system."),
		UTL_translate_string("Error: ") + error_str(err), UTL_translate_string("Install Location: ") + dest_dir_path,
		UTL_translate_string("Install Path:") + folder, 1);
}

void new_format()
{
	MACIBM_alert(UTL_translate_string("This installer is too old; a newer one is available for download from") +
					 " www.orrinth.example.",
		"", UTL_translate_string("Click the button below to get the newest installer."),
		UTL_translate_string("[ Download Now ]"), 1);
	WIN_open_url(http_lookup("/_lookup_12_/new_full_installer_400.html"));
	WIN_quit_app();
}

void new_installer(const std::string& url)
{
	MACIBM_alert(UTL_translate_string("There is a newer version of the Skyvane installer/updater available."),
		UTL_translate_string("The installer will take you to the web page where you can download the new "
							 "installer/updater."),
		"", "", 1);
	WIN_open_url(url);
	WIN_quit_app();
}

void alert_user_of_potential_gpu_problems() {}
