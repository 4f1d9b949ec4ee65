#pragma once
// What the install does to each manifest file: the install filter, the choice between
// fetching, deleting and keeping, the deletions, the folders the new files need, and the
// package names the pipeline fetches. Main thread, while no pipeline stage runs.
#include <string>
#include <vector>

#include "core/files/err_code.h"
#include "core/installer/ins_packages.h"

// Simulator files, scenery, and both regional and global scenery (the third argument).
void set_install_filter(int want_sim, int want_scenery, int want_regional);
bool get_filter_had_scenery();
// 1 when the filter wants the selected version of manifest file `index`.
int want_this_f(int index);

// Marks every file want_download, want_delete or neither from the signatures found on disk,
// the filter and the scenery selection. With `ask`, a file the user changed by hand goes to
// the user. 0 when the user cancelled the installation, else 1.
int choose_files(int ask);

// Deletes the files marked want_delete, then the folders that became empty. Never touches
// anything outside the install folder, nor anything reached through a link inside it.
void delete_files();

// Creates the install folder, the folders of the files to fetch and the simulator's output
// folders; the first real failure is shown and returned.
err_code_t make_dirs();
void make_dir_error(const std::string& folder, const err_code_t& err);


// This installer is too old for the server's files: tells the user, opens the download page
// and ends the program.
void new_format();
// A newer installer exists at `url`: tells the user, opens it and ends the program.
void new_installer(const std::string& url);
void alert_user_of_potential_gpu_problems();

// The simulator's output folders created in every install, relative to it.
extern const char* const k_ins_output_folders[6];
