/*
 * Keeps the screen awake in two independent ways. One turns the X server's saver and DPMS settings
 * into a plan and, when that plan calls for it, runs a thread that repeats a reset at an interval.
 * The other loads libdbus at run time and holds a session bus connection for as long as the
 * inhibition should last. The thread gets its own copy of the plan and shares only the stop flag,
 * which has a mutex; the D-Bus state has no lock, so start and stop calls must not overlap.
 */
#include "core/ui/gfx_screensaver.h"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <dbus/dbus.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "core/gfx/gfx_window_init.h"


namespace {

xscr_data_t xscr_data;
// On the heap: a thread still running when the program ends must not abort it on the way out.
std::thread* x_inh_thread = nullptr;
// Guarded by quit_flag_mutex, and paired with the condition variable so that a stop request cuts
// the thread's wait short.
bool quit_flag = false;
std::mutex quit_flag_mutex;
std::condition_variable quit_flag_cond;

// Stays non-null only while an inhibition is held: each failing path in xscr_inhibit_dbus sets it
// back to null, which lets that function use it as its "already done" test.
void* dbus_lib = nullptr;
DBusConnection* connection = nullptr;
// Set once connect_dbus has a connection, even if claiming the bus name then fails, so
// release_dbus knows there is something to close.
bool cleanup_dbus_conn = false;

// The libdbus functions, resolved at run time.
dbus_bool_t (*p_error_is_set)(const DBusError*);
void (*p_error_free)(DBusError*);
void (*p_error_init)(DBusError*);
DBusConnection* (*p_bus_get_private)(DBusBusType, DBusError*);
void (*p_connection_set_exit_on_disconnect)(DBusConnection*, dbus_bool_t);
int (*p_bus_request_name)(DBusConnection*, const char*, unsigned int, DBusError*);
DBusMessage* (*p_message_new_method_call)(const char*, const char*, const char*, const char*);
dbus_bool_t (*p_message_append_args)(DBusMessage*, int, ...);
dbus_bool_t (*p_message_get_args)(DBusMessage*, DBusError*, int, ...);
void (*p_message_unref)(DBusMessage*);
void (*p_connection_unref)(DBusConnection*);
DBusMessage* (*p_connection_send_with_reply_and_block)(DBusConnection*, DBusMessage*, int, DBusError*);
void (*p_connection_close)(DBusConnection*);

// Pairs an exported libdbus name with the function pointer that receives its address. A function
// added above needs an entry in the table below, or its pointer stays null.
struct symbol_slot
{
	const char* name;
	void** slot;
};

// A private connection: closing it is what ends the inhibitions, which a shared one never does.
const symbol_slot k_symbols[] = {
	{"dbus_error_is_set", reinterpret_cast<void**>(&p_error_is_set)},
	{"dbus_error_free", reinterpret_cast<void**>(&p_error_free)},
	{"dbus_error_init", reinterpret_cast<void**>(&p_error_init)},
	{"dbus_bus_get_private", reinterpret_cast<void**>(&p_bus_get_private)},
	{"dbus_connection_set_exit_on_disconnect", reinterpret_cast<void**>(&p_connection_set_exit_on_disconnect)},
	{"dbus_bus_request_name", reinterpret_cast<void**>(&p_bus_request_name)},
	{"dbus_message_new_method_call", reinterpret_cast<void**>(&p_message_new_method_call)},
	{"dbus_message_append_args", reinterpret_cast<void**>(&p_message_append_args)},
	{"dbus_message_get_args", reinterpret_cast<void**>(&p_message_get_args)},
	{"dbus_message_unref", reinterpret_cast<void**>(&p_message_unref)},
	{"dbus_connection_unref", reinterpret_cast<void**>(&p_connection_unref)},
	{"dbus_connection_send_with_reply_and_block", reinterpret_cast<void**>(&p_connection_send_with_reply_and_block)},
	{"dbus_connection_close", reinterpret_cast<void**>(&p_connection_close)},
};

void* default_open(const char* name) { return dlopen(name, RTLD_LAZY); }
void* default_symbol(void* library, const char* name) { return dlsym(library, name); }
void default_close(void* library) { dlclose(library); }
const char* default_error()
{
	// dlerror returns null when no error is pending; the empty string keeps the result printable
	// with %s.
	const char* e = dlerror();
	return e ? e : "";
}

const xscr_dbus_loader k_default_loader = {default_open, default_symbol, default_close, default_error};
const xscr_dbus_loader* s_loader = &k_default_loader;

// Runs a shell command; its exit status, or -1 when the shell could not run it.
int run_shell(const char* command)
{
	// Flushing first keeps text already buffered here ahead of whatever the child process prints.
	std::fflush(nullptr);
	const int status = std::system(command);
	return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An unset interval is the largest uint32_t, so the first real value replaces it, and later ones
// can only shorten it.
void lower_interval(uint32_t& interval, uint32_t seconds) { interval = std::min(interval, seconds); }

// Half the timeout leaves room for a reset before the timeout expires: 600 gives 300. Values below
// 3 give 1, so the result is never 0; callers skip a timeout of 0, which means disabled.
uint32_t half_timeout(int t) { return t >= 3 ? (uint32_t)(t / 2) : 1u; }

// Sends the first reset at once, then one after each interval until told to stop. The data comes
// by value, so later changes to the global plan do not reach a running thread.
void inhibitor_thread(xscr_data_t data)
{
	std::printf("XS inhibitor thread (timeout %d seconds).\n", (int)data.interval);
	int failures = 0;
	bool call_xscreensaver = data.xscreensaver;
	std::unique_lock<std::mutex> lock(quit_flag_mutex);
	while (!quit_flag)
	{
		// The mutex is free while commands are sent, because the shell call can take a while and
		// GFX_enable_screensaver needs the mutex to set the flag.
		lock.unlock();
		if (data.display)
		{
			std::puts("Sending inhibit command to xorg screenSaver.");
			XResetScreenSaver(data.display);
			XFlush(data.display);
		}
		if (call_xscreensaver)
		{
			std::puts("Sending inhibit to XScreenSaver.");
			if (run_shell("xscreensaver-command -deactivate > /dev/null") != 0)
			{
				// The fourth failure in a row ends the XScreenSaver calls for this thread; a
				// success in between restarts the count. X server resets carry on regardless.
				if (++failures >= 4)
				{
					std::puts("Failure count too high, stop trying.");
					call_xscreensaver = false;
				}
			}
			else
				failures = 0;
		}
		std::fflush(stdout);
		lock.lock();
		const auto until = std::chrono::system_clock::now() + std::chrono::seconds(data.interval);
		// The predicate is checked before sleeping too, so a stop set while the mutex was free is
		// not missed, and a spurious wake-up does not shorten the interval.
		quit_flag_cond.wait_until(lock, until, [] { return quit_flag; });
	}
	std::puts("Finishing the inhibitor thread.");
	std::fflush(stdout);
}

// Call this only with an error that is set. Freeing also returns the error to its initial state,
// so the caller can pass it to the next libdbus call.
void report_error(DBusError* error, int line)
{
	std::printf("Error '%s' (%s, line %d).\n", error->message ? error->message : "", "core/gfx/gfx_window_x11", line);
	p_error_free(error);
}

void release_dbus()
{
	if (cleanup_dbus_conn && connection)
	{
		// A private connection must be closed before its last reference is dropped. The library
		// goes last, since the function pointers lead into it; after that they are unusable until
		// xscr_inhibit_dbus resolves them again.
		p_connection_close(connection);
		p_connection_unref(connection);
	}
	connection = nullptr;
	cleanup_dbus_conn = false;
	if (dbus_lib)
		s_loader->close(dbus_lib);
	dbus_lib = nullptr;
}

// Sends a method call and waits for its reply; null after a printed failure.
DBusMessage* call(DBusMessage* message, DBusError* error)
{
	DBusMessage* reply = p_connection_send_with_reply_and_block(connection, message, DBUS_TIMEOUT_USE_DEFAULT, error);
	// The message is consumed whether or not the call succeeded, so callers must not touch it
	// again. A returned reply is theirs to release.
	p_message_unref(message);
	if (p_error_is_set(error))
	{
		report_error(error, __LINE__);
		if (reply)
			p_message_unref(reply);
		return nullptr;
	}
	return reply;
}

// Works in two steps: it requests the inhibition, then asks the session manager whether the same
// flags are now inhibited. Only a yes to the second counts as success; otherwise the caller moves
// on to the freedesktop service.
bool inhibit_gnome()
{
	DBusError error;
	p_error_init(&error);
	DBusMessage* message = p_message_new_method_call(
		"org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager", "Inhibit");
	if (!message)
		return false;
	const char* app_id = "Screensaver Inhibitor";
	const char* reason = "Disable screensaver when Skyvane runs.";
	dbus_uint32_t window = 0, flags = 12; // inhibit suspending and idleness
	p_message_append_args(message, DBUS_TYPE_STRING, &app_id, DBUS_TYPE_UINT32, &window, DBUS_TYPE_STRING, &reason,
		DBUS_TYPE_UINT32, &flags, DBUS_TYPE_INVALID);
	DBusMessage* reply = call(message, &error);
	if (!reply)
	{
		std::puts("Request failed.");
		return false;
	}
	// The cookie is read only to confirm that the reply has the expected form. It is not kept,
	// because closing the connection ends the inhibition.
	dbus_uint32_t cookie = 0;
	const bool got = p_message_get_args(reply, &error, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
	p_message_unref(reply);
	if (!got)
	{
		std::puts("Request failed.");
		if (p_error_is_set(&error))
			report_error(&error, __LINE__);
		return false;
	}

	message = p_message_new_method_call(
		"org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager", "IsInhibited");
	if (!message)
		return false;
	p_message_append_args(message, DBUS_TYPE_UINT32, &flags, DBUS_TYPE_INVALID);
	reply = call(message, &error);
	if (!reply)
		return false;
	dbus_bool_t inhibited = false;
	const bool read = p_message_get_args(reply, &error, DBUS_TYPE_BOOLEAN, &inhibited, DBUS_TYPE_INVALID);
	p_message_unref(reply);
	if (!read && p_error_is_set(&error))
		report_error(&error, __LINE__);
	if (read && inhibited)
	{
		std::puts("Gnome Screensaver inhibited.");
		return true;
	}
	std::puts("Gnome Screensaver not inhibited.");
	return false;
}

// Unlike the GNOME variant, this takes a well-formed cookie reply as success, without a second
// query.
bool inhibit_freedesktop()
{
	DBusError error;
	p_error_init(&error);
	DBusMessage* message = p_message_new_method_call(
		"org.freedesktop.ScreenSaver", "/ScreenSaver", "org.freedesktop.ScreenSaver", "Inhibit");
	if (!message)
		return false;
	const char* app_id = "Screensaver Inhibitor";
	const char* reason = "Disable screensaver while Skyvane runs.";
	p_message_append_args(message, DBUS_TYPE_STRING, &app_id, DBUS_TYPE_STRING, &reason, DBUS_TYPE_INVALID);
	DBusMessage* reply = call(message, &error);
	dbus_uint32_t cookie = 0;
	bool got = false;
	if (reply)
	{
		got = p_message_get_args(reply, &error, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
		p_message_unref(reply);
	}
	if (got)
	{
		std::puts("Freedesktop screensaver inhibited.");
		return true;
	}
	std::puts("Request failed.");
	if (p_error_is_set(&error))
		report_error(&error, __LINE__);
	return false;
}

// On failure this may leave a connection open; the caller cleans up through release_dbus.
bool connect_dbus()
{
	DBusError error;
	p_error_init(&error);
	connection = p_bus_get_private(DBUS_BUS_SESSION, &error);
	if (p_error_is_set(&error))
		report_error(&error, __LINE__);
	if (!connection)
	{
		std::puts("No connection.");
		return false;
	}
	cleanup_dbus_conn = true;
	// libdbus by default ends the process when a bus connection is lost, which must not happen to
	// the program over a screensaver.
	p_connection_set_exit_on_disconnect(connection, false);
	const int r = p_bus_request_name(connection, "screensaver.inhibitor.test", DBUS_NAME_FLAG_REPLACE_EXISTING, &error);
	if (p_error_is_set(&error))
	{
		report_error(&error, __LINE__);
		return false;
	}
	if (r != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER)
	{
		std::puts("Name already registered.");
		return false;
	}
	return true;
}

} // namespace

// Decides from the found values alone, without querying X. For example, a saver timeout of 600
// gives 300, and a DPMS off time of 900 offers 450, so 300 stays; with the XScreenSaver daemon
// present the result is 30.
xscr_data_t xscr_plan(const xscr_settings& found, Display* display)
{
	xscr_data_t plan;
	if (found.xscreensaver)
	{
		plan.xscreensaver = true;
		lower_interval(plan.interval, 30);
		std::puts("XscreenSaver found!");
	}
	if (!found.have_display)
	{
		std::puts("Can't open display!");
		// A fresh plan discards the XScreenSaver settings made above as well, so no thread starts
		// without a display.
		return xscr_data_t();
	}
	const int timeout = found.saver_query_ok ? found.timeout : 0;
	if (!found.saver_query_ok)
		std::puts("Xorg screensaver query failed.");
	auto apply_timeout = [&] {
		if (timeout != 0)
			std::printf("Xorg screensaver active with timeout %d seconds.\n", timeout);
		if (timeout > 0)
		{
			lower_interval(plan.interval, half_timeout(timeout));
			plan.display = display;
		}
	};
	apply_timeout();

	if (!found.dpms_query_ok)
		std::puts("Can't query DPMS info.");
	else if (found.dpms_on)
	{
		std::puts("DPMS active.");
		if (found.dpms_timeouts_ok)
		{
			std::printf("DPMS timeouts: %d standby, %d suspend, %d off.\n", found.standby, found.suspend, found.off);
			for (int t : {found.standby, found.suspend, found.off})
				if (t != 0)
					lower_interval(plan.interval, half_timeout(t));
		}
		else
		{
			std::puts("Can't query DPMS timeouts, using 60 seconds default.");
			lower_interval(plan.interval, 30);
		}
		apply_timeout();
		// Active DPMS alone is enough to record the display, even when the X screensaver's timeout
		// is 0.
		plan.display = display;
	}
	return plan;
}

bool xscr_starts_thread(const xscr_data_t& plan)
{
	// The signed cast turns the unset all-ones interval into -1. That case arises when DPMS is on
	// but every timeout is 0: the display is set, yet there is no interval to run at.
	return (plan.display || plan.xscreensaver) && (int32_t)plan.interval > 0;
}

bool xscr_inhibit_x()
{
	xscr_data = xscr_data_t();
	xscr_settings found;
	found.xscreensaver = run_shell("xscreensaver-command -version") == 0;
	Display* display = g_gfx_display;
	found.have_display = display != nullptr;
	if (display)
	{
		int interval = 0, blanking = 0, exposures = 0;
		found.saver_query_ok = XGetScreenSaver(display, &found.timeout, &interval, &blanking, &exposures) != 0;
		int event_base = 0, error_base = 0;
		CARD16 level = 0;
		BOOL on = False;
		// DPMSInfo is asked only if the extension exists; the short circuit keeps the order.
		found.dpms_query_ok =
			DPMSQueryExtension(display, &event_base, &error_base) && DPMSInfo(display, &level, &on);
		found.dpms_on = found.dpms_query_ok && on;
		if (found.dpms_on)
		{
			CARD16 standby = 0, suspend = 0, off = 0;
			found.dpms_timeouts_ok = DPMSGetTimeouts(display, &standby, &suspend, &off);
			found.standby = standby;
			found.suspend = suspend;
			found.off = off;
		}
	}
	const xscr_data_t plan = xscr_plan(found, display);
	// An existing thread also gives false, so there is at most one, and a new plan takes effect
	// only after GFX_enable_screensaver.
	if (!xscr_starts_thread(plan) || x_inh_thread)
		return false;
	xscr_data = plan;
	{
		// A new thread after an earlier stop must not see that stop.
		std::lock_guard<std::mutex> lock(quit_flag_mutex);
		quit_flag = false;
	}
	x_inh_thread = new std::thread(inhibitor_thread, xscr_data);
	return true;
}

bool xscr_inhibit_dbus()
{
	if (dbus_lib)
		return true; // the connection held from before still inhibits
	std::printf("Trying '%s'\n", "libdbus-1.so.3");
	dbus_lib = s_loader->open("libdbus-1.so.3");
	if (!dbus_lib)
	{
		std::puts("Can't load dbus functions!");
		return false;
	}
	for (const symbol_slot& s : k_symbols)
	{
		*s.slot = s_loader->symbol(dbus_lib, s.name);
		// One missing symbol rejects the whole library, so later code can call each pointer
		// unchecked. The error text is fetched before closing, which could replace it.
		if (!*s.slot)
		{
			std::printf("Couldn't load symbol '%s': %s\n", s.name, s_loader->error());
			s_loader->close(dbus_lib);
			dbus_lib = nullptr;
			std::puts("Can't load dbus functions!");
			return false;
		}
	}
	bool inhibited = false;
	if (!connect_dbus())
		std::puts("Can't initialize DBUS connection.");
	else
		inhibited = inhibit_gnome() || inhibit_freedesktop();
	// Dropping everything on failure lets a later call start again from loading the library.
	if (!inhibited)
		release_dbus();
	std::fflush(stdout);
	return inhibited;
}

uint32_t xscr_current_interval() { return x_inh_thread ? xscr_data.interval : 0xffffffffu; }

// The pointer is kept, so the loader must outlive its use. Switch only while no library is held,
// because release_dbus closes through whichever loader is current.
void xscr_set_dbus_loader(const xscr_dbus_loader* loader) { s_loader = loader ? loader : &k_default_loader; }

bool inhibit_screensaver()
{
	const bool x = xscr_inhibit_x();
	if (x)
		std::puts("Xorg screensaver inhibited");
	// Runs even when the X part succeeded, since the two mechanisms cover different screensavers.
	const bool dbus = xscr_inhibit_dbus();
	std::fflush(stdout);
	return x || dbus;
}

void GFX_disable_screensaver() { inhibit_screensaver(); }

// Does nothing but flush when no inhibition is active, so repeated calls are harmless. It blocks
// until the thread has ended, including any shell command in progress.
void GFX_enable_screensaver()
{
	if (x_inh_thread)
	{
		{
			std::lock_guard<std::mutex> lock(quit_flag_mutex);
			quit_flag = true;
		}
		quit_flag_cond.notify_all();
		std::puts("Signaled the inhibitor thread to stop.");
		std::fflush(stdout);
		// The mutex is already released here; joining while holding it would deadlock, as the
		// thread must take it to see the flag. Clearing the pointer afterwards allows a new start.
		x_inh_thread->join();
		delete x_inh_thread;
		x_inh_thread = nullptr;
		std::puts("Inhibitor thread finished.");
	}
	if (dbus_lib)
		release_dbus();
	std::fflush(stdout);
}
