#pragma once
// Keeping the screen from blanking while the program runs: the X server's own screensaver and
// the XScreenSaver daemon are reset periodically from a thread, and the desktop session is
// asked over D-Bus (GNOME session manager first, then the freedesktop screensaver service).
// libdbus is loaded at run time, so the program runs without it. Every mechanism is optional.
#include <cstdint>

typedef struct _XDisplay Display;

// Starts every inhibition that works; true when the X part or a D-Bus part succeeded.
bool inhibit_screensaver();
void GFX_disable_screensaver();
// Stops the inhibitor thread and drops the D-Bus connection, which ends its inhibitions.
void GFX_enable_screensaver();

// What the X part found out, as the rules below read it.
struct xscr_settings
{
	bool xscreensaver = false; // the XScreenSaver daemon answered
	bool have_display = false;
	bool saver_query_ok = false;
	int timeout = 0; // the X screensaver's, in seconds
	bool dpms_query_ok = false;
	bool dpms_on = false;
	bool dpms_timeouts_ok = false;
	int standby = 0, suspend = 0, off = 0;
};

// What the inhibitor thread does: reset the X screensaver when the display is set, call
// XScreenSaver when the flag is set, every interval seconds. An unset interval is all ones.
struct xscr_data_t
{
	Display* display = nullptr;
	uint32_t interval = 0xffffffffu;
	bool xscreensaver = false;
};

// Applies the interval rules to what was found, printing what each step saw. The display is
// recorded (as `display`) when a screensaver or DPMS timeout makes the X server worth resetting.
xscr_data_t xscr_plan(const xscr_settings& found, Display* display);
// Whether the plan starts the inhibitor thread.
bool xscr_starts_thread(const xscr_data_t& plan);

// The X part alone: queries the program's display and starts the thread; true when it did.
bool xscr_inhibit_x();
// The D-Bus part alone; true when a session service inhibited the screensaver.
bool xscr_inhibit_dbus();
// The interval the running inhibitor thread uses; all ones when none runs.
uint32_t xscr_current_interval();

// How libdbus is opened; tests watch it. The default uses dlopen.
struct xscr_dbus_loader
{
	void* (*open)(const char* name);
	void* (*symbol)(void* library, const char* name);
	void (*close)(void* library);
	const char* (*error)();
};
// Null restores the default.
void xscr_set_dbus_loader(const xscr_dbus_loader* loader);
