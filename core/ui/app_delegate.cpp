/*
 * Watches the mount table and the input device folder and passes changes to the registered
 * delegate, next to handling X events. WIN_event_loop polls the descriptors that watch() opened,
 * then calls the delegate through got_new_dvd and got_new_joy; the framework's own versions of
 * these callbacks merely set flags in mnw. The first registration starts the watching, and a later
 * delegate takes over the same watches.
 */
#include "core/ui/app_delegate.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "core/types/log.h"
#include "core/types/hl_string.h"
#include "core/ui/app_events.h"
#include "core/gfx/gfx_window_init.h"
#include "core/ui/lin_events.h"
#include "core/ui/mnw.h"

namespace {

std::atomic<skyvane_app_delegate*> s_delegate{nullptr};

// Set up by the first registration and kept for the whole run.
bool s_watching = false;
WIN_watched_paths s_paths;
int s_inotify = -1;
int s_mtab_watch = -1;
int s_input_watch = -1;
int s_mounts_fd = -1;

constexpr uint32_t k_mtab_mask = IN_MODIFY | IN_CREATE | IN_DELETE_SELF;
constexpr uint32_t k_input_mask = IN_ATTRIB | IN_CREATE | IN_DELETE;

// Failures are tolerated: a descriptor that could not be opened stays negative and WIN_event_loop
// leaves it out.
void watch(const WIN_watched_paths& paths)
{
	s_paths = paths;
	s_inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
	if (s_inotify >= 0)
	{
		s_mtab_watch = inotify_add_watch(s_inotify, s_paths.mtab.c_str(), k_mtab_mask);
		s_input_watch = inotify_add_watch(s_inotify, s_paths.input_dir.c_str(), k_input_mask);
	}
	s_mounts_fd = open(s_paths.mounts.c_str(), O_RDONLY | O_CLOEXEC);
	if (s_mounts_fd < 0)
		std::printf("Unable to open /proc/mounts to monitor DVD inserts.\n");
	s_watching = true;
}

void unwatch()
{
	// Closing the inotify descriptor also drops both of its watches.
	if (s_inotify >= 0)
		close(s_inotify);
	if (s_mounts_fd >= 0)
		close(s_mounts_fd);
	s_inotify = s_mtab_watch = s_input_watch = s_mounts_fd = -1;
	s_watching = false;
}

void got_new_dvd()
{
	// Loaded once, so the pointer tested is the pointer called even if another thread replaces it
	// in between.
	if (skyvane_app_delegate* d = s_delegate.load())
		d->got_new_dvd(d->context);
}

void got_new_joy()
{
	if (skyvane_app_delegate* d = s_delegate.load())
		d->got_new_joy(d->context);
}

void read_inotify()
{
	alignas(inotify_event) char buffer[16384];
	const ssize_t n = read(s_inotify, buffer, sizeof(buffer));
	// One read can return several events. A failed read gives -1 and the loop does not run.
	for (ssize_t at = 0; n > 0 && at + (ssize_t)sizeof(inotify_event) <= n;)
	{
		const inotify_event* e = reinterpret_cast<const inotify_event*>(buffer + at);
		if (e->wd == s_mtab_watch)
		{
			got_new_dvd();
			// A replaced file drops its watch; watch the new one.
			if (e->mask & IN_IGNORED)
				s_mtab_watch = inotify_add_watch(s_inotify, s_paths.mtab.c_str(), k_mtab_mask);
		}
		else if (e->wd == s_input_watch)
			got_new_joy();
		// Records vary in length: the 16-byte header is followed by len bytes of name, so a len of
		// 16 moves on by 32.
		at += sizeof(inotify_event) + e->len;
	}
}

void framework_got_new_dvd(void*) { mnw.disc_changed = 1; }
void framework_got_new_joy(void*) { mnw.input_device_changed = 1; }

int framework_log(void*, const char* format, ...)
{
	va_list args;
	va_start(args, format);
	const std::string text = stl_vprintf(format, args);
	va_end(args);
	// Passed as an argument to "%s" because the finished text may itself contain percent signs.
	skyvane_log_xer("%s", text.c_str());
	return (int)text.size();
}

bool framework_may_quit(void*) { return true; }

}  // namespace

void WIN_set_app_deleate(skyvane_app_delegate* delegate)
{
	if (!s_watching)
		watch(WIN_watched_paths{});
	s_delegate = delegate;
}

skyvane_app_delegate* WIN_get_app_deleate() { return s_delegate; }

void WIN_rewatch_paths(const WIN_watched_paths& paths)
{
	unwatch();
	watch(paths);
}

Bool LIN_handlewin(Display*, XEvent*, char*) { return True; }

void WIN_event_loop(int)
{
	// poll(), not select(): an fd_set ends at descriptor 1024, and the process may hold many more
	// (the web server raises the limit for its connections).
	pollfd watched[3];
	nfds_t count = 0;
	const int x_fd = g_gfx_display ? ConnectionNumber(g_gfx_display) : -1;
	if (x_fd >= 0)
		watched[count++] = pollfd{x_fd, POLLIN, 0};
	pollfd* inotify = nullptr;
	if (s_inotify >= 0)
	{
		inotify = &watched[count];
		watched[count++] = pollfd{s_inotify, POLLIN, 0};
	}
	// The kernel flags the mount table with a priority event whenever it changes.
	pollfd* mounts = nullptr;
	if (s_mounts_fd >= 0)
	{
		mounts = &watched[count];
		watched[count++] = pollfd{s_mounts_fd, POLLPRI, 0};
	}
	// A timeout of 0 only samples the descriptors; when poll() fails, ready is false and revents
	// is not looked at.
	const bool ready = count > 0 && poll(watched, count, 0) > 0;

	if (g_gfx_display)
	{
		// Runs whatever poll() said: Xlib may already hold events in its own queue, which the
		// descriptor no longer shows.
		XEvent event;
		while (XCheckIfEvent(g_gfx_display, &event, LIN_handlewin, nullptr))
			LIN_handleevt(&event);
	}
	if (ready && mounts && (mounts->revents & POLLPRI))
		got_new_dvd();
	if (ready && inotify && (inotify->revents & POLLIN))
		read_inotify();
}

// context points at this very object, so a copied record would still pass the first one's address.
skyvane_app_delegate::skyvane_app_delegate()
	: context(this), got_new_dvd(framework_got_new_dvd), got_new_joy(framework_got_new_joy), log_func(framework_log),
	  should_be_allowed_to_quit(framework_may_quit)
{
}

void MACIBM_register_app_delegate()
{
	WIN_set_app_deleate(new skyvane_app_delegate);  // lives for the whole run
}
