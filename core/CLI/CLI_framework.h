#pragma once
// What the console's built-in commands need of the framework: quitting and the quit flag, movie
// recording of the main window and the capture halt after a failed check. The framework installs
// them at start-up; without them quitting and the movie commands do nothing, no movie ever runs
// and the application never counts as done.
#include <string>

struct CLI_framework_services
{
	void (*quit_app)() = nullptr;
	bool (*is_app_done)() = nullptr;
	bool (*is_recording_movie)() = nullptr;
	// Starts a movie of the main window at 0.67 of its size; an empty name takes the default.
	void (*start_movie)(const std::string& name) = nullptr;
	void (*stop_movie)() = nullptr;
	void (*halt_all_capture)() = nullptr;
};

// Returns the services it replaces.
CLI_framework_services CLI_set_framework_services(CLI_framework_services services);

// The calls the commands make; each does nothing (or answers false) without its service.
void CLI_quit_app();
bool CLI_is_app_done();
bool CLI_is_recording_movie();
void CLI_start_movie(const std::string& name);
void CLI_stop_movie();
void CLI_halt_all_capture();
