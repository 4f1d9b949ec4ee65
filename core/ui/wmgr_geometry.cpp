/*
 * Computes where windows and VR surfaces lie on the global desktop, and finds or converts points
 * and boxes on it. Everything works on its arguments alone and keeps no state; only
 * wmgr_monitor_os_box asks the system, for a monitor's position and size. Global boxes run left,
 * bottom, right, top with y up, while OS boxes run left, top, right, bottom with y down, so
 * conversions between them turn the vertical axis over.
 */
#include "core/ui/wmgr_geometry.h"

#include <algorithm>
#include <cmath>

#include "core/ui/monitor_res.h"

// Two 800 x 600 windows and a 500 x 400 surface at multiplier 2: the second window overlaps the
// first and moves to x = 800, the surface starts at 1600, and after the division the boxes are {0,
// 0, 400, 300}, {400, 0, 800, 300} and {800, 0, 1050, 200}.
std::vector<wmgr_box> wmgr_layout_desktop(const std::vector<wmgr_layout_window>& windows,
	const std::vector<std::pair<int, int>>& vr_sizes, float multiplier)
{
	std::vector<wmgr_box> out;
	out.reserve(windows.size() + vr_sizes.size());
	int right_edge = 0;
	for (const wmgr_layout_window& w : windows)
	{
		wmgr_box r;
		if (w.mode == wmgr_mode_arbitrary)
			r = w.arbitrary_bounds;
		else if (w.mode == wmgr_mode_fullscreen)
			r = w.reported;
		else
		{
			// Only the size of the OS rectangle counts here; its position on the monitor is
			// dropped.
			const int width = w.os_bounds[2] - w.os_bounds[0], height = w.os_bounds[3] - w.os_bounds[1];
			const int x0 = w.floating ? 100000 : 0;
			r = {x0, 0, x0 + width, height};
		}
		// Boxes that merely touch do not overlap. One move is enough, because right_edge is at or
		// beyond the right side of every box placed so far.
		for (const wmgr_box& o : out)
			if (r[0] < o[2] && o[0] < r[2] && r[1] < o[3] && o[1] < r[3])
			{
				r = {right_edge, 0, right_edge + (r[2] - r[0]), r[3] - r[1]};
				break;
			}
		out.push_back(r);
		// A floating window raises the edge as well, so surfaces land to the right of it.
		right_edge = std::max(right_edge, r[2]);
	}
	for (const auto& [width, height] : vr_sizes)
	{
		out.push_back({right_edge, 0, right_edge + width, height});
		right_edge += width;
	}
	// Done last, so that placement is worked out in whole pixels. The cast cuts towards zero: 1001
	// at multiplier 2 gives 500. The multiplier must not be zero.
	for (wmgr_box& b : out)
		for (int& v : b)
			v = static_cast<int>(static_cast<float>(v) / multiplier);
	return out;
}

namespace {

// v mapped from from_a..from_b onto to_a..to_b, clamped to the target range; the middle of the
// target when the source range is empty.
double map_clamped(double v, double from_a, double from_b, double to_a, double to_b)
{
	if (from_a == from_b)
		return (to_a + to_b) * 0.5;
	// The target may run backwards: 25 in 0..100 mapped onto 600..0 gives 450. std::clamp needs
	// its bounds in order, hence the min and max.
	const double m = to_a + (v - from_a) / (from_b - from_a) * (to_b - to_a);
	return std::clamp(m, std::min(to_a, to_b), std::max(to_a, to_b));
}

} // namespace

bool wmgr_map_box_to_os(const int box[4], const std::vector<wmgr_map_target>& targets, int os[4])
{
	const wmgr_map_target* best = nullptr;
	long long best_area = 0;
	for (const wmgr_map_target& t : targets)
	{
		const long long w = std::min(box[2], t.global[2]) - std::max(box[0], t.global[0]);
		const long long h = std::min(box[3], t.global[3]) - std::max(box[1], t.global[1]);
		const long long area = w > 0 && h > 0 ? w * h : 0;
		// A zero area never wins, so best stays null when nothing overlaps.
		if (area > best_area)
		{
			best_area = area;
			best = &t;
		}
	}
	if (!best)
		return false;
	const wmgr_box& g = best->global; // left, bottom, right, top
	const wmgr_box& o = best->os;	  // left, top, right, bottom
	// With global {0, 0, 400, 300} and OS {100, 50, 900, 650}, the box {100, 0, 200, 150} becomes
	// left 300, top 350, right 500, bottom 650.
	os[0] = static_cast<int>(map_clamped(box[0], g[0], g[2], o[0], o[2]));
	os[2] = static_cast<int>(map_clamped(box[2], g[0], g[2], o[0], o[2]));
	// UI bottom is the OS bottom (its larger y).
	os[3] = static_cast<int>(map_clamped(box[1], g[1], g[3], o[3], o[1]));
	os[1] = static_cast<int>(map_clamped(box[3], g[1], g[3], o[3], o[1]));
	return true;
}

int wmgr_monitor_for_os_rect(const int os[4], const std::vector<wmgr_box>& monitors)
{
	int best = -1;
	long long best_area = 0;
	for (size_t i = 0; i < monitors.size(); ++i)
	{
		const wmgr_box& m = monitors[i];
		const long long w = std::min(os[2], m[2]) - std::max(os[0], m[0]);
		const long long h = std::min(os[3], m[3]) - std::max(os[1], m[1]);
		if (w > 0 && h > 0 && w * h > best_area)
		{
			best_area = w * h;
			best = static_cast<int>(i);
		}
	}
	if (best >= 0)
		return best;
	// The sum is made in double, so large coordinates cannot overflow an int.
	auto centre = [](int a, int b) { return (static_cast<double>(std::min(a, b)) + std::max(a, b)) * 0.5; };
	const double cx = centre(os[0], os[2]), cy = centre(os[1], os[3]);
	double best_distance = 999999.0;
	for (size_t i = 0; i < monitors.size(); ++i)
	{
		const wmgr_box& m = monitors[i];
		const double d = std::hypot(centre(m[0], m[2]) - cx, centre(m[1], m[3]) - cy);
		if (d < best_distance)
		{
			best_distance = d;
			best = static_cast<int>(i);
		}
	}
	return best;
}

namespace {

int find_containing(float x, float y, const std::vector<wmgr_box>& boxes)
{
	for (size_t i = 0; i < boxes.size(); ++i)
	{
		const wmgr_box& b = boxes[i];
		// Right and top edges are excluded, so a point on the edge two neighbours share belongs to
		// just one: x = 400 falls in 400..800, not in 0..400.
		if (b[0] <= x && x < b[2] && b[1] <= y && y < b[3])
			return static_cast<int>(i);
	}
	return -1;
}

long long overlap_area(const int box[4], const wmgr_box& other)
{
	// Puts swapped corners in order, so an inverted box still has an area.
	auto ordered = [](int a, int b, int c, int d) {
		return wmgr_box{std::min(a, c), std::min(b, d), std::max(a, c), std::max(b, d)};
	};
	const wmgr_box a = ordered(box[0], box[1], box[2], box[3]);
	const wmgr_box b = ordered(other[0], other[1], other[2], other[3]);
	// Clamped at zero, as two negative spans would otherwise multiply to a positive area.
	const long long w = std::max(0, std::min(a[2], b[2]) - std::max(a[0], b[0]));
	const long long h = std::max(0, std::min(a[3], b[3]) - std::max(a[1], b[1]));
	return w * h;
}

} // namespace

std::pair<int, int> wmgr_find_point(float x, float y, const std::vector<wmgr_box>& windows,
	const std::vector<wmgr_box>& surfaces)
{
	const int w = find_containing(x, y, windows);
	if (w >= 0)
		return {w, -1};
	return {-1, find_containing(x, y, surfaces)};
}

std::pair<int, int> wmgr_find_box(const int box[4], const std::vector<wmgr_box>& windows,
	const std::vector<wmgr_box>& surfaces)
{
	const float cx = (box[0] + box[2]) * 0.5f, cy = (box[1] + box[3]) * 0.5f;
	std::pair<int, int> found = wmgr_find_point(cx, cy, windows, surfaces);
	if (found.first >= 0 || found.second >= 0)
		return found;
	// Carried over from the windows to the surfaces, which is why a surface has to beat the best
	// window.
	long long best = 0;
	for (size_t i = 0; i < windows.size(); ++i)
	{
		const long long a = overlap_area(box, windows[i]);
		if (a > best)
		{
			best = a;
			found = {static_cast<int>(i), -1};
		}
	}
	for (size_t i = 0; i < surfaces.size(); ++i)
	{
		const long long a = overlap_area(box, surfaces[i]);
		if (a > best)
		{
			best = a;
			found = {-1, static_cast<int>(i)};
		}
	}
	return found;
}

void wmgr_map_pixel_to_ui(const int global[4], int pixel_width, int pixel_height, int px, int py, float fract_x,
	float fract_y, float* x, float* y)
{
	// Pixel row 0 is the top edge: on global {0, 0, 400, 300} with 800 x 600 pixels, pixel (200,
	// 150) gives (100, 225). The fractions are added afterwards, in UI units.
	const float left = static_cast<float>(global[0]), bottom = static_cast<float>(global[1]);
	const float right = static_cast<float>(global[2]), top = static_cast<float>(global[3]);
	*x = pixel_width == 0 ? (left + right) * 0.5f : left + (right - left) / pixel_width * px;
	*y = pixel_height == 0 ? (bottom + top) * 0.5f : top + (bottom - top) / pixel_height * py;
	*x += fract_x;
	*y += fract_y;
}

float wmgr_display_scale_rule(float s, int monitor_width, int monitor_height)
{
	if (s != 1.5f && s != 2.0f)
		return 1.0f;
	// There is no step down to a smaller scale: 2.0 on 2560 x 1440 fails, as 1440 is not above
	// 1470, and gives 1.0 rather than 1.5.
	if (monitor_width > s * 1.05 * 800.0 && monitor_height > s * 1.05 * 700.0)
		return s;
	return 1.0f;
}

float wmgr_window_scale_rule(int width, int height)
{
	// The limits are 800 x 700 times the scale, largest first, without the extra margin of the
	// display rule. 1920 x 1080 misses 2.0 on its height and gets 1.5.
	if (width >= 1600 && height >= 1400)
		return 2.0f;
	if (width >= 1200 && height >= 1050)
		return 1.5f;
	return 1.0f;
}

wmgr_box wmgr_monitor_os_box(int monitor)
{
	int x = 0, y = 0, width = 0, height = 0;
	UTL_get_monitor_res(monitor, &x, &y, &width, &height, nullptr, nullptr);
	return {x, y, x + width, y + height};
}
