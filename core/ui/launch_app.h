#pragma once
// Starting another program.

// Forks and runs `path` with the null-terminated extra arguments (none when null);
// does not wait for the child. False when the fork fails.
bool WIN_launch_app(const char* path, const char* const* args);
