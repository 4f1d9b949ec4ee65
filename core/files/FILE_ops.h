#pragma once
// Files and folders by name. Every operation makes its paths full first
// (set_path_to_full) unless noted, and reports failures as err_code_t, mostly
// domain 4 from errno.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/files/err_code.h"
#include "core/files/safe_fd.h"

// Tests and attributes.
bool file_exists(const std::string& path);	// not a folder; links followed
bool dir_exists(const std::string& path);	// one final '/' allowed; links followed
// True when the path itself is a symbolic link; `target` gets its text (at most 499 bytes).
bool is_sim_link(const std::string& path, std::string* target);
uint64_t file_size(const std::string& path); // 0 when it cannot be found
double get_file_modified_timestamp_seconds(const std::string& path);
bool truncate_file(const std::string& path, unsigned long length); // path used as given

// Removes one file or link, or an empty folder when the path ends in '/'.
err_code_t delete_file(const std::string& path);
// Removes a folder (path ending in '/') and everything below it. Symbolic links
// inside are removed, never followed.
err_code_t recursive_delete_folder(const std::string& folder);
err_code_t recursive_delete_folder_contents(const std::string& folder);
// Copies one file's bytes and permission bits. The destination is replaced only
// once the whole copy is written.
err_code_t copy_file(const std::string& from, const std::string& to);
// Copies a file, or a folder with everything below it; links inside are copied as links.
err_code_t copy_file_recursive(const std::string& from, const std::string& to);
err_code_t rename_file(const std::string& folder, const std::string& old_name, const std::string& new_name);
// mkdir with mode 0755; an existing folder gives domain 4 number 17.
err_code_t make_folder(const std::string& path);
// Creates every missing folder along the path with mode 0700; path used as given.
err_code_t make_folder_recursive(const std::string& path);
err_code_t make_file_executable(const std::string& path);
// Sets the large-address-aware flag of a PE executable.
err_code_t make_file_large_address_aware(const std::string& path);
err_code_t eject_dvd(const std::string& path);

// Whole files. The write goes to a temporary file in the same folder that then
// replaces the target, so the old content survives any failure and a link
// planted at the target is replaced, not written through. On failure the detail
// is the path as passed, and `err_file`/`err_line` name where it failed.
err_code_t FILE_buffer_to_disk_uncached(const std::string& path, const std::vector<unsigned char>& bytes,
	std::string* err_file, int* err_line);
err_code_t FILE_disk_to_buffer_uncached(const std::string& path, std::vector<unsigned char>& bytes,
	std::string* err_file, int* err_line);
// The same replacement for any bytes; `sync` flushes the data to the disc before
// the rename (for small files whose loss matters: preferences, registry, sign-in).
err_code_t FILE_write_file_atomic(const std::string& path, const void* data, size_t size, bool sync);

// Sizes of the file system of the folder holding the path's last component.
err_code_t get_free_space(const std::string& path, unsigned long long* total, unsigned long long* available);

// True when a folder creation really failed (not merely "exists already").
bool show_make_dir_err(err_code_t e);
bool show_del_err(err_code_t e);

// Starts `app` (with "-path" `arg` when `arg` is not empty) and ends this program;
// returns -1 only when it cannot be started.
int launch_app(const std::string& app, const std::string& arg, int full_shutdown);
int launch_app_lowlevel(const char* path, char* const* argv, int full_shutdown);

// What launching needs of the framework: starting a program without waiting for it (false when
// the fork fails) and the orderly shutdown before this program ends (1 the normal quit, 0 the
// short path). The framework installs both; without them launch_app returns -1 and
// launch_app_lowlevel ends without the shutdown. Returns the services it replaces.
struct FILE_launch_services
{
	bool (*launch)(const char* path, const char* const* args) = nullptr;
	void (*finishup)(int normal) = nullptr;
};
FILE_launch_services FILE_set_launch_services(FILE_launch_services services);

enum file_gone_check_type : int
{
	file_gone_forget_wpn = 0,
	file_gone_record_acf = 1,
	file_gone_record_wpn = 2,
	file_gone_test_acf = 3,
	file_gone_test_wpn = 4,
};
enum livery_gone_check_type : int
{
	livery_gone_forget = 0,
	livery_gone_record = 1,
	livery_gone_test = 2,
};
// Lists of missing things, for one thread.
bool file_gone(const std::string& path, file_gone_check_type check);
bool livery_gone(int first, int second, livery_gone_check_type check);

// Files that replace their target (FILE_buffer_to_disk_uncached, FILE_write_file_atomic) are
// written beside it as "." + the target's name (at most 200 bytes of it) + "." + 12 hex
// digits + ".tmp" and renamed over it; a process killed in between leaves that file behind.
// Whether `name` (one path component) has that form; with `target_leaf` set, only for a
// target of that name.
bool FILE_is_replace_temp_name(const std::string& name, const std::string* target_leaf = nullptr);
// Removes such leftovers from the open folder `dir_fd`: those of `target_leaf`, or all when
// it is null. Names are removed within that folder, so a link is removed and never followed;
// folders are left alone. Each removal is logged. Returns how many went.
int FILE_remove_replace_temps(int dir_fd, const std::string* target_leaf);
// Test hook, null in the program: called before a replacement is renamed over `target`;
// returning true stops the write there as a killed process would, the temporary file left
// in place and the target untouched (the write then fails with EINTR).
extern bool (*FILE_replace_test_stop)(const std::string& target);
