#pragma once
// One non-blocking pass over the platform events: X events, changes of the mount table (media
// inserted or removed) and of the input devices, reported to the application delegate.
#include <string>

#include <X11/Xlib.h>

struct skyvane_app_delegate;

// The argument is ignored.
void WIN_event_loop(int unused);
// The predicate that takes every pending X event.
Bool LIN_handlewin(Display* display, XEvent* event, char* arg);

// Builds the framework's delegate (kept for the whole run) and registers it.
void MACIBM_register_app_delegate();

// What the event pass watches. The first registration of a delegate watches these.
struct WIN_watched_paths
{
	std::string mtab = "/etc/mtab";
	std::string input_dir = "/dev/input";
	std::string mounts = "/proc/mounts";
};
// Closes the current watches and watches these instead (tests point them at their own files).
void WIN_rewatch_paths(const WIN_watched_paths& paths);
