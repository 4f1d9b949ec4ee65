#pragma once
// Paths and the operating system's well-known folders. Paths are UTF-8 with '/'
// as the only separator; a folder path ends in '/'.
#include <list>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "core/files/err_code.h"

enum os_dir_type : int
{
	os_dir_this_app = 0,	// folder of the running executable
	os_dir_this_exe = 1,	// the running executable itself (no trailing '/')
	os_dir_desktop = 2,		// the user's desktop
	os_dir_temp = 3,		// TMPDIR's real path when it and each folder above are safe, else "/tmp/"
	os_dir_prefs = 4,		// "$HOME/.sky-vane/", created when missing
	os_dir_definstall = 5,	// default install place: "$HOME/"
};

// Folders end in '/'. Unknown values, and home-based folders without $HOME, leave `out` alone.
void get_OS_abs_path(os_dir_type dir, std::string& out);

// Whether a folder of this stat result is one only `me` or root can rearrange: a folder of `me` or
// of root that others cannot write, or only with the sticky bit set. TMPDIR is used only where it
// and every folder above it are such folders.
bool FILE_temp_folder_is_safe(const struct stat& st, unsigned me);

// This run's own folder for its temporary files: made by the first call inside os_dir_temp, mode
// 0700 under a name nobody can guess, and held open from then on; later calls give the same
// folder. Where it cannot be made in a TMPDIR that was taken, it is made in "/tmp/" instead; a
// TMPDIR set aside, and that second try, each leave a line in the log. `out` gets it, ending in
// '/'; on failure `out` is left alone and the error names the folder of the last try.
err_code_t FILE_make_run_temp_folder(std::string& out);
// Makes a new folder, mode 0700, from a mkdtemp pattern, which becomes the folder's path; false,
// with errno set, when none could be made.
using FILE_temp_folder_maker = bool (*)(std::string& pattern);
// Tests: what makes the run's folder; nullptr gives back mkdtemp.
void FILE_set_temp_folder_maker(FILE_temp_folder_maker maker);
// Removes that folder with everything in it through the descriptor held since it was made: links
// are removed, never followed, nothing outside it is touched, and its name is removed only while
// it still names that folder. Nothing when none was made. A later FILE_make_run_temp_folder makes
// a new one.
void FILE_remove_run_temp_folder();

void set_path_to_right_dirchars(std::string& path);
void set_path_to_os_native_dirchars(std::string& path);
bool is_path_full(const std::string& path);
bool is_path_on_ssd(const std::string& path);
int ResolveShortcut(std::string& path);

// Makes the path full and correctly spelled: fixes letter case on a case-sensitive
// file system and the names a disc's ISO-9660 file system shortened.
void set_path_to_full(std::string& path);
std::string path_to_full_helper(std::string path);
// The folder of the install disc in use, whose shortened names set_path_to_full fixes: the
// install engine points this at its record's disc path. Null (the default): no disc.
void FILE_set_disc_folder(const std::string* folder);
// Corrects the letter case of the components of `path` from offset `start`, in place.
void findPath(char* path, int start);
void fix_partial_path_for_iso(std::string& path);

void make_component_list(const std::string& path, std::list<std::string>& out);
std::string join_component_list(const std::list<std::string>& components);
std::string compute_relative_path(const std::string& base, const std::string& target);
std::string compute_full_path(const std::string& base, const std::string& relative);
std::string attempt_make_path_relative(std::string path);
bool does_relative_path_go_out(const char* path);
std::string sanitize_file_name(std::string name);
// "folder/file" of a path; error reports use it on source-file paths.
std::string short_path(const char* path);
// Text after the last '/' that is not the final character (a/b/ gives b/).
void get_file_with_path(std::string& out, std::string_view path);
// The folder part with its final '/' (a/b/c.txt gives a/b/).
void get_path_with_path(std::string& out, std::string_view path);
void test_file_paths();
