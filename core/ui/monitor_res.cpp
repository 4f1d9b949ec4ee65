/*
 * Reports, changes and restores the monitor resolution, either from a synthetic monitor list or
 * from the X display. While the synthetic list is filled, it answers the queries and the
 * resolution cannot be changed. On a real display, Xinerama or the default screen gives the
 * current size and XRandR lists and switches modes. UTL_set_monitor_res records the default and
 * original modes before its first switch, which lets UTL_restore_monitor_res go back.
 */
#include "core/ui/monitor_res.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>

#include <cstdio>
#include <vector>

#include "core/types/assert.h"
#include "core/gfx/gfx_window_init.h"

namespace {

// Four numbers per monitor: x, y, width, height. Empty means the real display is used.
std::vector<int> s_synthetic_monitors;
// First valid reading per monitor index, kept as its default.
std::vector<monitor_res_struct> s_default_settings;
// Zero until UTL_set_monitor_res first gets a screen configuration; later switches leave these
// alone.
int original_width = 0;
int original_height = 0;
int original_hz = 0;

int synthetic_count() { return (int)s_synthetic_monitors.size() / 4; }

}  // namespace

// `bounds` must hold count * 4 numbers. A count of zero or less empties the list and returns to
// the real display.
void UTL_set_synthetic_monitor_environment(int count, const int* bounds)
{
	s_synthetic_monitors.assign(bounds, bounds + (count > 0 ? count * 4 : 0));
}

// The real display is presented as one monitor.
int UTL_count_monitors() { return s_synthetic_monitors.empty() ? 1 : synthetic_count(); }

// Output pointers may be null. Without a synthetic list or a display, all values are 0.
void UTL_get_monitor_res(int monitor, int* x, int* y, int* width, int* height, int* bpp, int* refresh)
{
	int v[6] = {0, 0, 0, 0, 0, 0};
	if (!s_synthetic_monitors.empty()) {
		YQ_ASSERT(monitor >= 0 && monitor < synthetic_count());
		// Monitor 1 starts at element 4. Depth and rate are not part of the list, so 32 and 60 are
		// filled in.
		const int* m = &s_synthetic_monitors[(size_t)monitor * 4];
		v[0] = m[0], v[1] = m[1], v[2] = m[2], v[3] = m[3], v[4] = 32, v[5] = 60;
	} else if (Display* display = g_gfx_display) {
		const int screen = DefaultScreen(display);
		int event_base = 0, error_base = 0, count = 0;
		XineramaScreenInfo* screens = nullptr;
		// The extension may be present but inactive; both must hold, otherwise the size of the
		// whole screen is used.
		if (XineramaQueryExtension(display, &event_base, &error_base) && XineramaIsActive(display))
			screens = XineramaQueryScreens(display, &count);
		if (screens && count > 0) {
			v[0] = screens[0].x_org, v[1] = screens[0].y_org, v[2] = screens[0].width, v[3] = screens[0].height;
		} else {
			v[2] = DisplayWidth(display, screen), v[3] = DisplayHeight(display, screen);
		}
		if (screens)
			XFree(screens);
		v[4] = DefaultDepth(display, screen);
	}
	int* out[6] = {x, y, width, height, bpp, refresh};
	for (int i = 0; i < 6; ++i)
		if (out[i])
			*out[i] = v[i];
}

monitor_res_struct UTL_get_monitor_res(int monitor, int* x, int* y)
{
	monitor_res_struct r;
	UTL_get_monitor_res(monitor, x, y, &r.width, &r.height, &r.bpp, &r.refresh);
	return r;
}

// The answer is remembered, so it must be asked before a mode change to mean the default. A
// negative monitor counts as 0.
monitor_res_struct UTL_get_monitor_default_res(int monitor)
{
	if (monitor < 0)
		monitor = 0;
	// An entry that is not valid is read again, so a call made before the display opened does not
	// fix a useless default.
	if ((size_t)monitor < s_default_settings.size() && s_default_settings[(size_t)monitor].is_valid())
		return s_default_settings[(size_t)monitor];
	// Asking for monitor 2 first grows the list to three entries; 0 and 1 are filled when asked
	// for.
	if (s_default_settings.size() < (size_t)monitor + 1)
		s_default_settings.resize((size_t)monitor + 1);
	monitor_res_struct current = UTL_get_monitor_res(monitor, nullptr, nullptr);
	s_default_settings[(size_t)monitor] = current;
	return current;
}

bool UTL_monitor_is_at_default_res(int monitor)
{
	return UTL_get_monitor_res(monitor, nullptr, nullptr) == UTL_get_monitor_default_res(monitor);
}

// The depth argument is ignored. Width, height and rate must equal an offered mode exactly; there
// is no nearest match.
bool UTL_set_monitor_res(int monitor, int width, int height, int, int refresh)
{
	if (!s_synthetic_monitors.empty())
		return false;
	// Called for its effect: it stores the current mode as the default before the switch changes
	// it.
	UTL_get_monitor_default_res(monitor);
	Display* display = g_gfx_display;
	int event_base = 0, error_base = 0, major = 0, minor = 0;
	if (!display || !XRRQueryExtension(display, &event_base, &error_base) ||
		!XRRQueryVersion(display, &major, &minor)) {
		printf("Cannot set monitor res because xrandr is not available on the X server.\n");
		return false;
	}
	const int screen = DefaultScreen(display);
	XRRScreenConfiguration* config = XRRGetScreenInfo(display, RootWindow(display, screen));
	if (!config) {
		printf("Cannot set monitor res because xrandr is not available on the X server.\n");
		return false;
	}
	// Taken once, so a second switch, or the restore itself, does not replace the original mode.
	if (original_width == 0) {
		original_hz = XRRConfigCurrentRate(config);
		original_width = DisplayWidth(display, screen);
		original_height = DisplayHeight(display, screen);
	}

	bool switched = false;
	int size_count = 0;
	XRRScreenSize* sizes = XRRConfigSizes(config, &size_count);
	for (int s = 0; s < size_count && !switched; ++s) {
		if (sizes[s].width != width || sizes[s].height != height)
			continue;
		int rate_count = 0;
		short* rates = XRRConfigRates(config, s, &rate_count);
		for (int r = 0; r < rate_count; ++r) {
			if (rates[r] != refresh)
				continue;
			Time config_time = 0;
			XRRConfigTimes(config, &config_time);
			XRRSetScreenConfigAndRate(display, config, RootWindow(display, screen), s, RR_Rotate_0, rates[r],
				config_time);
			switched = true;
			break;
		}
		// Only the first size of the requested dimensions is considered.
		break;
	}
	// The size and rate arrays belong to the configuration, so they are released with it and must
	// not be used after this.
	XRRFreeScreenConfigInfo(config);
	return switched;
}

void UTL_restore_monitor_res(int monitor)
{
	if (!s_synthetic_monitors.empty())
		return;
	// Skipped if no original mode was recorded. The restore goes through the normal switch, so it
	// also needs an exact match.
	if (original_width != 0 && original_height != 0)
		UTL_set_monitor_res(0, original_width, original_height, 32, original_hz);
	UTL_get_monitor_default_res(monitor);
}

// One call per pair of size and rate: two sizes with 2 and 3 rates make five calls. A synthetic
// monitor reports just its own size. The callback must not be null, and it gets no call when
// XRandR is unavailable.
void UTL_get_all_monitor_modes(int monitor, void (*callback)(int width, int height, int bpp, int refresh, void* ref),
	void* ref)
{
	if (!s_synthetic_monitors.empty()) {
		int width = 0, height = 0;
		UTL_get_monitor_res(monitor, nullptr, nullptr, &width, &height, nullptr, nullptr);
		callback(width, height, 32, 60, ref);
		return;
	}
	Display* display = g_gfx_display;
	int event_base = 0, error_base = 0;
	if (!display || !XRRQueryExtension(display, &event_base, &error_base))
		return;
	const int screen = DefaultScreen(display);
	XRRScreenConfiguration* config = XRRGetScreenInfo(display, RootWindow(display, screen));
	if (!config)
		return;
	int size_count = 0;
	XRRScreenSize* sizes = XRRConfigSizes(config, &size_count);
	for (int s = 0; s < size_count; ++s) {
		int rate_count = 0;
		short* rates = XRRConfigRates(config, s, &rate_count);
		for (int r = 0; r < rate_count; ++r)
			callback(sizes[s].width, sizes[s].height, 32, rates[r], ref);
	}
	XRRFreeScreenConfigInfo(config);
}
