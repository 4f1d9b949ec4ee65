#pragma once
// Ends the program with a fatal alert when a value that must be finite is not.

void __rel_exit_nan(float value, const char* message, const char* file, int line);
