#pragma once
// Starting other programs without a shell, and collecting them when they end.
#include <string>
#include <sys/types.h>

// Forks and runs `path` with the null-terminated extra arguments (none when null); does not
// wait for the child. False when the fork fails or the program cannot be run (errno then
// holds the reason); the failed child is collected.
bool WIN_launch_app(const char* path, const char* const* args);

// Collects the programs started above that have ended, without waiting for the others. Only
// those pids are touched: children started elsewhere are left to their owners. Called once per
// frame and at shutdown.
void WIN_reap_launched_apps();

// How many started programs have not been collected yet.
size_t WIN_launched_app_count();
