#pragma once
// Starting other programs without a shell, and collecting them when they end.
#include <string>
#include <sys/types.h>

// Forks and runs `path` with the null-terminated extra arguments (none when null); does not
// wait for the child. False when the fork fails or the program cannot be run (errno then
// holds the reason); the failed child is collected.
bool WIN_launch_app(const char* path, const char* const* args);

// Starts `file` (looked up on PATH) with the null-terminated argv without waiting for it; the
// child's pid, or -1 with errno set when it could not be started. A non-empty `failure_line`
// is logged, with the exit status, when the reaping finds the child ended unsuccessfully.
pid_t WIN_spawn_detached(const char* file, const char* const* argv, std::string failure_line = std::string());

// Collects the programs started above that have ended, without waiting for the others. Only
// those pids are touched: children started elsewhere are left to their owners. Called once per
// frame and at shutdown.
void WIN_reap_launched_apps();

// How many started programs have not been collected yet.
size_t WIN_launched_app_count();
