#pragma once
// File and folder pickers of GTK 3 (initialised at start-up). Each runs a modal dialog on the
// main thread and returns when the user has chosen or cancelled; afterwards the C library's
// locale is "C" again, whatever GTK set.
#include <functional>
#include <string>
#include <vector>

enum WIN_get_file_path_t
{
	WIN_get_file_path_open = 0,
	WIN_get_file_path_save = 1,
	WIN_get_file_path_folder = 2,
};

// A heap copy (release with free) of the chosen folder in UTF-8, or null. The label text
// appears in the dialog under the file list.
char* GTK_pick_folder(const char* title, const char* label_text, const char* accept_text, const char* start_path);
char* WIN_pick_folder(const char* title, const char* label_text, const char* accept_text, const char* start_path);
// Replaces how WIN_pick_folder asks (tests script the answer, a heap copy or null); an empty
// function restores the GTK dialog. Returns the handler it replaces. Main thread only.
typedef std::function<char*(const char* title, const char* label_text, const char* accept_text, const char* start_path)>
	WIN_pick_folder_handler;
WIN_pick_folder_handler WIN_set_pick_folder_handler(WIN_pick_folder_handler handler);

// Runs a picker of the given kind; chosen paths are appended to `out`. The file type is not
// used. True when something was chosen.
bool WIN_get_file_path_internal(WIN_get_file_path_t kind, const char* title, const char* accept_text,
	const char* start_path, const char* file_type, bool multiple, std::vector<std::string>& out);
// One path: `path` is the start and, when exactly one non-empty path is chosen, the result.
bool WIN_get_file_path_internal_single(WIN_get_file_path_t kind, const char* title, const char* accept_text,
	const char* file_type, std::string& path);
bool WIN_get_file_path_to_open(const char* title, const char* accept_text, const char* file_type, std::string& path);
bool WIN_get_file_path_to_save_to(const char* title, const char* accept_text, const char* file_type, std::string& path);
bool WIN_get_folder_path_to_open_or_save_to(
	const char* title, const char* accept_text, const char* file_type, std::string& path);
// Several files to open; the chosen ones are appended to `out`.
bool WIN_get_multi_file_path_from_user(const char* title, const char* accept_text, const char* file_type,
	const char* start_path, std::vector<std::string>& out);
