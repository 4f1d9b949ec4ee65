/*
 * Decides which windows open, fits their records to the connected monitors, and writes or imports
 * such records as a file. Start-up runs from read_window_prefs through
 * attempt_restore_custom_screen_res and sanitize_window_size to wmgr_create_new_window; an import
 * takes the same last steps with the file's own records. Both fitting steps may alter the record
 * in place, so a window has to be created from it afterwards. One function, record_io, defines the
 * file format for reading and writing alike. Monitor modes and the display scale go through
 * s_source, whose empty members fall back to the real display.
 */
#include "core/ui/wmgr_prefs.h"

#include <algorithm>
#include <cmath>

#include "core/types/program_info.h"
#include "core/files/translate.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/assert.h"
#include "core/types/hl_string.h"
#include "core/types/log.h"
#include "core/gfx/gfx_window_x11.h"
#include "core/ui/scan_class.h"
#include "core/ui/wmgr_geometry.h"

namespace {

wmgr_monitor_source s_source;

// The strings are what the file holds for a mode. record_io passes the length 3 by hand, so a new
// entry needs that number raised too.
const enum_pair_t wmgr_mode_mapping[] = {
	{"wmgr_mode_window", wmgr_mode_window},
	{"wmgr_mode_fullscreen", wmgr_mode_fullscreen},
	{"wmgr_mode_arbitrary", wmgr_mode_arbitrary},
};

// Stored by name like the modes, with the length 5 passed by hand in record_io.
const enum_pair_t wmgr_usage_mapping[] = {
	{"wmgr_usage_normal_visuals", wmgr_usage_normal_visuals},
	{"wmgr_usage_panel_only", wmgr_usage_panel_only},
	{"wmgr_usage_ios", wmgr_usage_ios},
	{"wmgr_usage_misc_popout", wmgr_usage_misc_popout},
	{"wmgr_usage_avionics", wmgr_usage_avionics},
};

const projection_params s_default_params;

float display_scale() { return s_source.display_scale ? s_source.display_scale() : GFX_get_screen_dpi(); }

void all_modes(int monitor, void (*callback)(int, int, int, int, void*), void* ref)
{
	if (s_source.all_modes)
		s_source.all_modes(monitor, callback, ref);
	else
		UTL_get_all_monitor_modes(monitor, callback, ref);
}

bool set_mode(int monitor, int width, int height, int bpp, int refresh)
{
	if (s_source.set_mode)
		return s_source.set_mode(monitor, width, height, bpp, refresh);
	return UTL_set_monitor_res(monitor, width, height, bpp, refresh);
}

struct monitor_rect
{
	int x = 0, y = 0, width = 0, height = 0;
};

monitor_rect monitor_at(int monitor)
{
	monitor_rect r;
	UTL_get_monitor_res(monitor, &r.x, &r.y, &r.width, &r.height, nullptr, nullptr);
	return r;
}

// The UI scale the desktop's scale factor allows on a monitor.
float display_rule(int monitor)
{
	const monitor_rect m = monitor_at(monitor);
	return wmgr_display_scale_rule(display_scale(), m.width, m.height);
}

// Serves both directions, which the scan was opened with. The key strings are the file format:
// renaming one cuts off the files already written. The hint is not stored, so a record that was
// read keeps the default one.
void record_io(scan_class& scan, skyvane_window_prefs& p)
{
	scan.int_io(&p.window_idx, "m_window_idx");
	scan.int_io(&p.monitor, "m_monitor");
	scan.array_io(p.window_bounds, 4, "m_window_bounds");
	scan.array_io(p.arbitrary_bounds, 4, "m_arbitrary_bounds");
	scan.int_io(&p.bpp, "m_bpp");
	scan.int_io(&p.refresh_rate, "m_refresh_rate");
	scan.int_io(&p.x_res_full, "m_x_res_full");
	scan.int_io(&p.y_res_full, "m_y_res_full");
	// enum_io works on an int, so both enums travel through copies and are written back for the
	// reading case.
	int mode = p.mode, usage = p.usage;
	scan.enum_io(&mode, wmgr_mode_mapping, 3, "m_is_fullscreen");
	scan.enum_io(&usage, wmgr_usage_mapping, 5, "m_usage");
	p.mode = static_cast<wmgr_mode>(mode);
	p.usage = static_cast<wmgr_usage>(usage);
}

wmgr_window_records read_saved_records(const std::string& path)
{
	wmgr_window_records records;
	scan_class scan(path, IO_read);
	int count = 0;
	scan.int_io(&count, "num_monitors");
	scan.push_prefix("monitor");
	const int monitors = UTL_count_monitors();
	for (int i = 0; i < count; ++i)
	{
		scan.push_prefix(i);
		skyvane_window_prefs p;
		record_io(scan, p);
		scan.pop_prefix();
		// Widened to 64 bits before multiplying: 50000 x 50000 is 2.5 billion, more than a 32-bit
		// int holds. The absolute values let a mirrored rectangle still count as having an area.
		const long long area = (long long)std::abs(p.window_bounds[2] - p.window_bounds[0]) *
			std::abs(p.window_bounds[3] - p.window_bounds[1]);
		// Records without area or for a monitor that is not connected are left out, so the result
		// can be shorter than the stored count, or empty.
		if (area > 0 && p.monitor >= 0 && p.monitor < monitors)
			records.emplace_back(p, projection_params());
	}
	scan.pop_prefix();
	return records;
}

// The widest usable mode of monitor 0 no larger than 2560 x 1440 with the monitor's aspect ratio.
std::pair<int, int> largest_fitting_mode(int width, int height)
{
	std::vector<monitor_res_struct> modes = MACIBM_find_usable_monitor_modes(0);
	const float aspect = (float)width / (float)height;
	// The placeholder is let through before the ratio is formed, because its height of 0 cannot be
	// divided by.
	std::erase_if(modes, [aspect](const monitor_res_struct& m) {
		if (m.is_placeholder_for_default())
			return false;
		// The ratio may differ by 0.05: for a 3840 x 2160 monitor (1.778), 2560 x 1440 matches
		// while 1920 x 1200 (1.6) is dropped.
		return (m.width > 2560 && m.height > 1440) || std::fabs((float)m.width / (float)m.height - aspect) > 0.05f;
	});
	// The placeholder has width 0 and sorts last, so it is returned only when no real mode is
	// left; its 0 x 0 then means no switch. Among equal widths the order in which the modes were
	// offered stands.
	std::stable_sort(modes.begin(), modes.end(),
		[](const monitor_res_struct& a, const monitor_res_struct& b) { return a.width > b.width; });
	if (modes.empty())
		return {0, 0};
	return {modes.front().width, modes.front().height};
}

skyvane_window_prefs default_record(int monitor)
{
	const monitor_rect m = monitor_at(monitor);
	const float s = display_rule(monitor);
	// At a scale of 1, a 1920 x 1080 monitor whose origin is (1920, 0) gets left = 1920 + 560 =
	// 2480 and top = 190, so the bounds are 2480, 190, 3280, 890.
	const int w = (int)(s * 800), h = (int)(s * 700);
	skyvane_window_prefs p;
	// Centred on its own monitor: its origin is added, or every window of "--full_all" would open
	// on the first monitor.
	const int left = m.x + (m.width - w) / 2, top = m.y + (m.height - h) / 2;
	const int bounds[4] = {left, top, left + w, top + h};
	std::copy(bounds, bounds + 4, p.window_bounds);
	std::copy(bounds, bounds + 4, p.arbitrary_bounds);
	p.window_idx = monitor;
	p.monitor = monitor;
	p.mode = wmgr_mode_window;
	p.usage = wmgr_usage_normal_visuals;
	p.hint = nullptr;
	p.bpp = 32;
	p.refresh_rate = 0;
	// The size is only noted here: the record is in window mode, and
	// attempt_restore_custom_screen_res returns on that before looking at it.
	if (!cmdline_overrides_window_prefs() && (m.width > 2560 || m.height > 1440))
		std::tie(p.x_res_full, p.y_res_full) = largest_fitting_mode(m.width, m.height);
	return p;
}

// Called once for each mode the monitor offers, with ref pointing at the vector being filled. A
// mode that fails a test is silently passed over; 1920 x 1080 at 59 Hz, for instance, is dropped
// because 59 is not among the rates.
void add_mode_if_needed(int width, int height, int bpp, int refresh, void* ref)
{
	static const int k_rates[] = {0, 60, 70, 72, 75, 80, 85, 90, 100, 120, 140, 144};
	auto* modes = static_cast<std::vector<monitor_res_struct>*>(ref);
	monitor_res_struct m;
	m.width = width;
	m.height = height;
	m.bpp = bpp;
	m.refresh = refresh;
	// The name doubles as the key for finding duplicates below. Rates under 2 are left out of it,
	// so a mode with rate 0 is named by its size alone.
	m.name = refresh >= 2 ? stl_printf("%d\u00D7%d (%d hz)", width, height, refresh) : stl_printf("%d\u00D7%d", width, height);
	if (width < 800 || height < 720 || bpp != 32)
		return;
	if (std::find(std::begin(k_rates), std::end(k_rates), refresh) == std::end(k_rates))
		return;
	if (std::any_of(modes->begin(), modes->end(), [&m](const monitor_res_struct& o) { return o.name == m.name; }))
		return;
	modes->push_back(std::move(m));
}

// The record's rectangles that its mode does not use go to the window as they are.
void apply_other_rectangles(skyvane_window* window, const skyvane_window_prefs& p)
{
	if (p.mode == wmgr_mode_fullscreen || p.mode == wmgr_mode_arbitrary)
		wmgr_window_set_window_position(window, p.window_bounds);
	if (p.mode == wmgr_mode_window || p.mode == wmgr_mode_fullscreen)
		wmgr_window_set_arbitrary_bounds(window, p.arbitrary_bounds);
	// Closing any window that start-up or an import has handled sends the quit command for the
	// whole program.
	wmgr_window_set_close_handler(window, &dispatch_quit, nullptr);
}

// Tests only the upper end: read_saved_records already drops negative monitors and default_record
// counts from 0. A refused record is logged and skipped by the callers, which go on with the next.
bool monitor_in_range(const skyvane_window_prefs& p, int monitor_count)
{
	if (p.monitor < monitor_count)
		return true;
	skyvane_log_write(LOG_ERROR, "WIN",
		"Did not create window for monitor %d of %d (mode=%d, usage=%d,window bounds=[%d,%d,%d,%d] - invalid "
		"monitor ID.\n",
		p.monitor, monitor_count, (int)p.mode, (int)p.usage, p.window_bounds[0], p.window_bounds[1],
		p.window_bounds[2], p.window_bounds[3]);
	return false;
}

} // namespace

const projection_params& get_params_for_window(skyvane_window*) { return s_default_params; }

const projection_params& projection_params_handle::operator()() const { return s_default_params; }

const projection_params* vr_get_projection_params() { return nullptr; }

void wmgr_set_monitor_source(wmgr_monitor_source source) { s_source = std::move(source); }

std::string window_positions_pref_path()
{
	return std::string(UTL_program_info::prefs_folder) + UTL_program_info::product_name + " Window Positions.prf";
}

// The two resolution options count only as a pair. In default_record a true result keeps the
// full-screen size at 0.
bool cmdline_overrides_window_prefs()
{
	return cmdline.has_option("--no_prefs") || cmdline.has_option("--pref:_is_full_ALL") ||
		cmdline.has_option("--full") || cmdline.has_option("--window") || cmdline.has_option("--full_all") ||
		(cmdline.has_option("--pref:_x_res_full_ALL") && cmdline.has_option("--pref:_y_res_full_ALL"));
}

wmgr_window_records read_window_prefs(const std::string& path)
{
	wmgr_window_records records = read_saved_records(path);
	// Saved positions are never restored: the default windows always open.
	records.clear();
	// One record for monitor 0, or one for each monitor, so the result holds at least one record
	// as long as a monitor is connected.
	const int monitors = cmdline.has_option("--full_all") ? UTL_count_monitors() : 1;
	for (int n = 0; n < monitors; ++n)
		records.emplace_back(default_record(n), projection_params());
	return records;
}

std::vector<monitor_res_struct> MACIBM_find_usable_monitor_modes(int monitor)
{
	// Entry 0 is the placeholder, so the list is never empty; callers look for a size of 2 or more
	// to tell whether real modes were found.
	std::vector<monitor_res_struct> modes(1);
	modes[0].width = modes[0].height = modes[0].bpp = modes[0].refresh = 0;
	modes[0].name = UTL_translate_string("Default Monitor Settings");
	all_modes(monitor, &add_mode_if_needed, &modes);
	return modes;
}

// Looks up the current size and the modes through the record's monitor but switches the one passed
// in; the callers here pass the same number for both. Nothing happens when the monitor already has
// the wanted size.
void attempt_restore_custom_screen_res(skyvane_window_prefs* p, int monitor)
{
	// A size of 0 asks for no switch.
	if (p->mode != wmgr_mode_fullscreen || p->x_res_full == 0 || p->y_res_full == 0)
		return;
	const monitor_rect current = monitor_at(p->monitor);
	if (p->x_res_full == current.width && p->y_res_full == current.height)
		return;
	const std::vector<monitor_res_struct> modes = MACIBM_find_usable_monitor_modes(p->monitor);
	const monitor_res_struct* found = nullptr;
	for (const monitor_res_struct& m : modes)
		if (m.width == p->x_res_full && m.height == p->y_res_full)
		{
			// An exact match of rate and depth ends the search; otherwise the first mode of the
			// right size is kept. Wanting 75 Hz from 60 and 75 picks 75, while wanting 144 from
			// the same two picks 60.
			if (m.refresh == p->refresh_rate && m.bpp == p->bpp)
			{
				found = &m;
				break;
			}
			if (!found)
				found = &m;
		}
	if (found)
	{
		set_mode(monitor, found->width, found->height, found->bpp, found->refresh);
		return;
	}
	skyvane_log_write(LOG_ERROR, "PRF",
		"Failed to restore custom screen resolution. Monitor %d does not appear to support a resolution of %dx%d.",
		monitor, p->x_res_full, p->y_res_full);
	if (modes.size() >= 2)
	{
		skyvane_log_write(LOG_INFO, "WMG", "Known modes are:");
		for (const monitor_res_struct& m : modes)
			skyvane_log_write(LOG_INFO, "WMG", "\t%dx%d @ %d Hz, %d-bit", m.width, m.height, m.refresh, m.bpp);
	}
	else
		skyvane_log_write(LOG_ERROR, "WMG", "No known monitor modes!");
}

// Leaves full-screen records and windows that lie on the monitors alone. Otherwise it tries, in
// order, moving the window onto its own monitor at its present size, a default window, and full
// screen.
void sanitize_window_size(skyvane_window_prefs* p)
{
	if (p->mode == wmgr_mode_fullscreen)
		return;
	int* b = p->window_bounds;
	bool left = false, top = false, right = false, bottom = false;
	for (int i = 0, n = UTL_count_monitors(); i < n; ++i)
	{
		const monitor_rect m = monitor_at(i);
		// Each edge may be found on a different monitor, so a window across two of them passes:
		// with monitors at 0 to 1920 and 1920 to 3840, a window from 1800 to 2000 has its left
		// edge on the first and its right edge on the second. Right and bottom lie one past the
		// last pixel, hence the shifted comparisons.
		left |= b[0] >= m.x && b[0] < m.x + m.width;
		top |= b[1] >= m.y && b[1] < m.y + m.height;
		right |= b[2] > m.x && b[2] <= m.x + m.width;
		bottom |= b[3] > m.y && b[3] <= m.y + m.height;
	}
	if (left && top && right && bottom)
		return;

	const monitor_rect own = monitor_at(p->monitor);
	const int width = b[2] - b[0], height = b[3] - b[1];
	if (own.width >= width && own.height >= height)
	{
		b[0] = own.x + 20;
		b[1] = own.y + 20;
		b[2] = b[0] + width;
		b[3] = b[1] + height;
		return;
	}

	// A default window with the frame of a resizable one.
	b[0] = 0, b[1] = 0, b[2] = 800, b[3] = 700;
	// Taking the frame off first finds where the content starts; the content is then set to
	// exactly 800 x 700 and the frame put back around it. With a frame of 8 at the sides and
	// bottom and 30 on top, the result is 816 x 738.
	GFX_window_calc_remove_os_chrome(b, gfx_window_style_resizable);
	b[2] = b[0] + 800;
	b[3] = b[1] + 700;
	GFX_window_calc_add_os_chrome(b, gfx_window_style_resizable);
	const monitor_rect first = monitor_at(0);
	if (b[2] - b[0] <= first.width && b[3] - b[1] <= first.height)
		return;

	p->mode = wmgr_mode_fullscreen;
	if (first.width < 800 || first.height < 700)
	{
		p->x_res_full = 800;
		p->y_res_full = 700;
		attempt_restore_custom_screen_res(p, p->monitor);
	}
	else
	{
		// The monitor could hold the bare content but not its frame, so full screen at the present
		// resolution is enough and no switch is asked for.
		p->x_res_full = 0;
		p->y_res_full = 0;
	}
}

void wmgr_initialize_from_prefs()
{
	const int monitor_count = UTL_count_monitors();
	YQ_ASSERT(monitor_count > 0);
	wmgr_window_records all_windows = read_window_prefs(window_positions_pref_path());
	YQ_ASSERT(!all_windows.empty());
	// Taken once from monitor 0 and used for every window, since there is a single UI scale.
	const float s = display_rule(0);
	for (auto& [p, params] : all_windows)
	{
		if (!monitor_in_range(p, monitor_count))
			continue;
		attempt_restore_custom_screen_res(&p, p.monitor);
		sanitize_window_size(&p);
		// Mode and bounds must be read here, after the two calls above, because
		// sanitize_window_size may have moved the window or made it full screen.
		skyvane_window* window = wmgr_create_new_window(p.mode, p.usage,
			p.mode == wmgr_mode_arbitrary ? p.arbitrary_bounds : p.window_bounds, p.monitor, p.hint, 0,
			(int)(s * 800), (int)(s * 600), 0, 0, false, "");
		apply_other_rectangles(window, p);
	}
	// The scale is set only if it differs, but the desktop is recalculated either way because
	// windows were added.
	if (s != MACIBM_get_pixel_multiplier())
		MACIBM_set_pixel_multiplier(s);
	wmgr_recalculate_desktop();
}

skyvane_window_prefs skyvane_window::get_prefs() const
{
	skyvane_window_prefs p;
	p.window_idx = m_window_idx;
	std::copy(m_os_bounds, m_os_bounds + 4, p.window_bounds);
	std::copy(m_arbitrary_bounds, m_arbitrary_bounds + 4, p.arbitrary_bounds);
	p.monitor = m_monitor;
	p.mode = m_mode;
	p.usage = m_usage;
	p.hint = m_hint;
	// Only a full-screen window records the monitor's resolution, depth and rate; for other modes
	// they stay 0, which asks for no switch when read back.
	if (m_mode == wmgr_mode_fullscreen)
		UTL_get_monitor_res(m_monitor, nullptr, nullptr, &p.x_res_full, &p.y_res_full, &p.bpp, &p.refresh_rate);
	return p;
}

void wmgr_write_prefs_to_path(const std::string& path)
{
	// Floating windows are filtered out beforehand, so that the count written first agrees with
	// the numbered records after it.
	std::vector<skyvane_window*> written;
	for (skyvane_window* w : wmgr_get_windows())
		if (w->m_floating == 0)
			written.push_back(w);
	scan_class scan(path, IO_write);
	int count = (int)written.size();
	scan.int_io(&count, "num_monitors");
	scan.push_prefix("monitor");
	for (int i = 0; i < count; ++i)
	{
		skyvane_window_prefs p = written[i]->get_prefs();
		scan.push_prefix(i);
		record_io(scan, p);
		scan.pop_prefix();
	}
	scan.pop_prefix();
}

void wmgr_write_prefs() { wmgr_write_prefs_to_path(window_positions_pref_path()); }

void wmgr_export_monitor_config_file(const std::string& path) { wmgr_write_prefs_to_path(path); }

bool wmgr_import_monitor_config_file(const std::string& path)
{
	// The file's own records: the start-up reader drops them for the defaults, which would import
	// nothing of the file.
	wmgr_window_records records = read_saved_records(path);
	if (records.empty())
		return false;
	const int monitor_count = UTL_count_monitors();
	YQ_ASSERT(monitor_count > 0);
	int windowed = 0, fullscreen = 0;
	std::vector<int> fullscreen_monitors;
	// The whole set is judged before any window is touched, so a refused file leaves the present
	// windows as they are.
	for (const auto& [p, params] : records)
	{
		if (p.mode == wmgr_mode_arbitrary)
			return false;
		if (p.mode == wmgr_mode_window)
			++windowed;
		else
		{
			++fullscreen;
			fullscreen_monitors.push_back(p.monitor);
		}
	}
	// Accepts either one windowed record on its own or full-screen records only. Two full-screen
	// records pass; one windowed and one full-screen record do not.
	if (windowed > 1 || (windowed == 1 && fullscreen > 0))
		return false;

	skyvane_window* main = wmgr_get_main_window();
	for (skyvane_window* w : wmgr_get_windows())
	{
		// A full-screen window on a monitor that the file also fills is kept, so the loop below
		// can reuse it instead of opening a new one.
		const bool kept_fullscreen = w->m_mode == wmgr_mode_fullscreen &&
			std::find(fullscreen_monitors.begin(), fullscreen_monitors.end(), w->m_monitor) != fullscreen_monitors.end();
		if (w->m_usage == wmgr_usage_misc_popout || w == main || kept_fullscreen)
			continue;
		// Sent before the delete, while receivers can still use the pointer.
		wmgr_send_message(wmgr_message_window_will_be_destroyed, w);
		delete w;
	}

	for (auto& [p, params] : records)
	{
		if (!monitor_in_range(p, monitor_count))
			continue;
		attempt_restore_custom_screen_res(&p, p.monitor);
		sanitize_window_size(&p);
		skyvane_window* window = nullptr;
		// A single windowed record always takes over the main window, which the loop above never
		// deletes.
		if (windowed == 1)
			window = main;
		else
			for (skyvane_window* w : wmgr_get_windows())
				if (w->m_mode == wmgr_mode_fullscreen && w->m_monitor == p.monitor)
				{
					window = w;
					break;
				}
		if (!window)
			window = wmgr_create_new_window(p.mode, p.usage,
				p.mode == wmgr_mode_arbitrary ? p.arbitrary_bounds : p.window_bounds, p.monitor, p.hint, 0, 800, 600,
				0, 0, false, "");
		apply_other_rectangles(window, p);
	}
	return true;
}
