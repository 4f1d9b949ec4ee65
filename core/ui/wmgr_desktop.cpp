/*
 * Feeds the current windows and VR surfaces through the layout in wmgr_geometry and answers
 * questions about the resulting global desktop. wmgr_recalculate_desktop copies modes and bounds
 * into plain structs, and writes the boxes it gets back into m_global_bounds and global_bounds.
 * The queries read those stored boxes, so they are only as fresh as the last recalculation.
 * Searches run on lists of boxes and return indices, which are then turned back into pointers.
 */
#include <algorithm>

#include "core/gfx/gfx_framebuffer_attachment.h"
#include "core/types/UTL_cmdline.h"
#include "core/ui/monitor_res.h"
#include "core/ui/wins.h"
#include "core/ui/wmgr.h"
#include "core/ui/wmgr_geometry.h"

namespace {

// Nothing here deletes the surfaces. Their order in the list decides both their index and their
// place on the desktop, and an edit through wmgr_vr_surface_list moves nothing until the next
// recalculation.
std::vector<vr_surface*> s_vr_surfaces;

// Box i must stay the box of window i, because chosen looks the window up again by that index.
std::vector<wmgr_box> window_bounds()
{
	std::vector<wmgr_box> out;
	for (skyvane_window* w : wmgr_get_windows())
		out.push_back({w->m_global_bounds[0], w->m_global_bounds[1], w->m_global_bounds[2], w->m_global_bounds[3]});
	return out;
}

std::vector<wmgr_box> surface_bounds()
{
	std::vector<wmgr_box> out;
	for (vr_surface* s : s_vr_surfaces)
		out.push_back({s->global_bounds[0], s->global_bounds[1], s->global_bounds[2], s->global_bounds[3]});
	return out;
}

// out must already hold a real rectangle: {0, 0, 100, 100} grown by {100, 0, 250, 80} becomes {0,
// 0, 250, 100}.
void grow(int* out, const int* b)
{
	out[0] = std::min(out[0], b[0]);
	out[1] = std::min(out[1], b[1]);
	out[2] = std::max(out[2], b[2]);
	out[3] = std::max(out[3], b[3]);
}

// Takes a pair of indices where a negative one means not found. When both are negative, out keeps
// whatever the caller had in it.
std::pair<skyvane_window*, vr_surface*> chosen(std::pair<int, int> found, int out[4])
{
	if (found.first >= 0)
	{
		skyvane_window* w = wmgr_get_nth_window(found.first);
		std::copy(w->m_global_bounds, w->m_global_bounds + 4, out);
		return {w, nullptr};
	}
	if (found.second >= 0)
	{
		vr_surface* s = s_vr_surfaces[found.second];
		std::copy(s->global_bounds, s->global_bounds + 4, out);
		return {nullptr, s};
	}
	return {nullptr, nullptr};
}

// Without an OS window or a colour attachment the sizes stay untouched, so callers set their
// defaults first. w itself is dereferenced and must not be null.
void attachment_size(skyvane_window* w, int& width, int& height)
{
	if (gfx_framebuffer_attachment* a = w->m_window ? w->m_window->get_color_attachment() : nullptr)
	{
		width = a->get_desc().width;
		height = a->get_desc().height;
	}
}

// A test option: render targets of a size no window has.
int differing_sizes_extra() { return cmdline.has_option("--test_differing_sizes") ? 256 : 0; }

} // namespace

int wmgr_count_vr_surfaces() { return static_cast<int>(s_vr_surfaces.size()); }

vr_surface* wmgr_get_nth_vr_surface(int n) { return s_vr_surfaces[n]; }

std::vector<vr_surface*>& wmgr_vr_surface_list() { return s_vr_surfaces; }

void wmgr_recalculate_desktop()
{
	const std::vector<skyvane_window*> windows = wmgr_get_windows();
	std::vector<wmgr_layout_window> input;
	for (skyvane_window* w : windows)
	{
		wmgr_layout_window l;
		l.mode = w->m_mode;
		std::copy(w->m_os_bounds, w->m_os_bounds + 4, l.os_bounds.begin());
		std::copy(w->m_arbitrary_bounds, w->m_arbitrary_bounds + 4, l.arbitrary_bounds.begin());
		// Only the full-screen branch of the layout reads reported, so in other modes it can stay
		// zero.
		if (w->m_mode == wmgr_mode_fullscreen && w->m_window)
			w->m_window->get_position(l.reported.data());
		l.floating = w->m_floating != 0;
		input.push_back(l);
	}
	std::vector<std::pair<int, int>> sizes;
	for (vr_surface* s : s_vr_surfaces)
		sizes.emplace_back(s->width, s->height);
	// The result lists windows first and surfaces after them: with two windows, surface 0 is
	// out[2]. The same window list serves for input and output, so the indices agree.
	const std::vector<wmgr_box> out = wmgr_layout_desktop(input, sizes, MACIBM_get_pixel_multiplier());
	for (size_t i = 0; i < windows.size(); ++i)
		std::copy(out[i].begin(), out[i].end(), windows[i]->m_global_bounds);
	for (size_t i = 0; i < s_vr_surfaces.size(); ++i)
		std::copy(out[windows.size() + i].begin(), out[windows.size() + i].end(), s_vr_surfaces[i]->global_bounds);
}

float MACIBM_get_pixel_multiplier() { return wins.pixel_multiplier; }

void MACIBM_set_pixel_multiplier(float multiplier)
{
	if (multiplier == wins.pixel_multiplier) // NaN never equals and is stored
		return;
	// Stored before the recalculation, which reads it back through the getter to divide the
	// bounds.
	wins.pixel_multiplier = multiplier;
	wmgr_recalculate_desktop();
}

float MACIBM_get_max_pixel_multiplier()
{
	// 2.0 is the highest value the rule gives, and the most restrictive window decides: 1920 x
	// 1440 allows 2.0, 1280 x 1080 allows 1.5, so the result is 1.5.
	float best = 2.0f;
	for (skyvane_window* w : wmgr_get_windows())
		best = std::min(best, wmgr_window_scale_rule(w->m_pixel_width, w->m_pixel_height));
	return best;
}

void wmgr_window_get_global_bounds(skyvane_window* window, int bounds[4])
{
	for (int i = 0; i < 4; ++i)
		bounds[i] = window ? window->m_global_bounds[i] : 0;
}

void wmgr_get_global_desktop_no_popouts(int out[4])
{
	// The first window seeds the union even if it floats; the floating test applies from the
	// second one on. With no windows the result is all zeros.
	const std::vector<skyvane_window*> windows = wmgr_get_windows();
	wmgr_window_get_global_bounds(windows.empty() ? nullptr : windows.front(), out);
	for (size_t i = 1; i < windows.size(); ++i)
		if (windows[i]->m_floating == 0)
			grow(out, windows[i]->m_global_bounds);
}

void wmgr_get_global_desktop_with_popouts(int out[4])
{
	const std::vector<skyvane_window*> windows = wmgr_get_windows();
	wmgr_window_get_global_bounds(windows.empty() ? nullptr : windows.front(), out);
	for (size_t i = 1; i < windows.size(); ++i)
		grow(out, windows[i]->m_global_bounds);
	for (vr_surface* s : s_vr_surfaces)
		grow(out, s->global_bounds);
}

bool wmgr_get_global_bounds_of_monitor(int monitor, int out[4])
{
	// Only a full-screen window can stand for its monitor; otherwise out is left as it was.
	for (skyvane_window* w : wmgr_get_windows())
		if (w->m_mode == wmgr_mode_fullscreen && w->m_monitor == monitor)
		{
			std::copy(w->m_global_bounds, w->m_global_bounds + 4, out);
			return true;
		}
	return false;
}

std::pair<skyvane_window*, vr_surface*> wmgr_get_virtual_monitor_for_point(float x, float y, int out[4])
{
	return chosen(wmgr_find_point(x, y, window_bounds(), surface_bounds()), out);
}

std::pair<skyvane_window*, vr_surface*> wmgr_get_virtual_monitor_for_center_of_box(const int box[4], int out[4])
{
	// Halving as a float keeps the half unit: a box from 0 to 5 has its centre at 2.5.
	return wmgr_get_virtual_monitor_for_point((box[0] + box[2]) * 0.5f, (box[1] + box[3]) * 0.5f, out);
}

std::pair<skyvane_window*, vr_surface*> wmgr_get_virtual_monitor_for_box(const int box[4], int out[4])
{
	return chosen(wmgr_find_box(box, window_bounds(), surface_bounds()), out);
}

bool wmgr_map_global_to_os_bounds(const int global[4], int os[4])
{
	std::vector<wmgr_map_target> targets;
	for (skyvane_window* w : wmgr_get_windows())
	{
		wmgr_map_target t;
		std::copy(w->m_global_bounds, w->m_global_bounds + 4, t.global.begin());
		w->get_os_bounds(t.os.data());
		targets.push_back(t);
	}
	return wmgr_map_box_to_os(global, targets, os);
}

int wmgr_get_monitor_for_os_bounds(const int os[4])
{
	std::vector<wmgr_box> monitors;
	// Boxes are added in monitor order, so the index that comes back is the monitor number itself.
	for (int i = 0, n = UTL_count_monitors(); i < n; ++i)
		monitors.push_back(wmgr_monitor_os_box(i));
	return wmgr_monitor_for_os_rect(os, monitors);
}

void wmgr_get_maximum_render_size(int& width, int& height, int& layers)
{
	// 16 is the floor, so a render target never gets a zero size while windows have no image yet.
	width = height = 16;
	layers = 1;
	for (skyvane_window* w : wmgr_get_windows())
		if (w->m_usage == wmgr_usage_normal_visuals)
		{
			int aw = 0, ah = 0;
			attachment_size(w, aw, ah);
			width = std::max(width, aw);
			height = std::max(height, ah);
		}
	// With the test option a 1920 x 1080 maximum becomes 2176 x 1336.
	width += differing_sizes_extra();
	height += differing_sizes_extra();
}

void wmgr_get_maximum_ui_size(int& width, int& height)
{
	width = height = 16;
	// Unlike the render size, this counts windows of every usage.
	for (skyvane_window* w : wmgr_get_windows())
	{
		int aw = 0, ah = 0;
		attachment_size(w, aw, ah);
		width = std::max(width, aw);
		height = std::max(height, ah);
	}
	width += differing_sizes_extra();
	height += differing_sizes_extra();
}

void wmgr_window_get_pixel_dimensions(skyvane_window* window, int& width, int& height)
{
	width = height = 0;
	attachment_size(window, width, height);
}
