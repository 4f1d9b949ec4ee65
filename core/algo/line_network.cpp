/*
 * Turns a mask of one-pixel-wide lines into longitude and latitude segments. UTL_trace_lines walks
 * from node to node and gives pixel lists; UTL_build_network places those pixels as metric points,
 * thins them with douglas_peuker and converts what is left. Thinning comes before conversion
 * because the tolerance is in the same metric units as the points.
 */
#include "core/algo/line_network.h"

#include <algorithm>
#include <iterator>

#include "core/algo/dobwrap.h"

namespace {

// Borrows the mask. w must be above zero, since step divides by it; UTL_trace_lines checks that
// before it builds one.
struct net_view
{
	int w, h;
	const uint8_t* m;

	// The neighbour of pixel p in direction d (0 north, 1 east, 2 south, 3 west), or -1 when it
	// lies off the array or across a row edge.
	int64_t step(uint32_t p, int d) const
	{
		const int c = static_cast<int>(p % w);
		const int r = static_cast<int>(p / w);
		static const int dc[4] = {0, 1, 0, -1};
		static const int dr[4] = {1, 0, -1, 0};
		const int nc = c + dc[d];
		const int nr = r + dr[d];
		if (nc < 0 || nc >= w || nr < 0 || nr >= h)
			return -1;
		return static_cast<int64_t>(nr) * w + nc;
	}
	bool set(int64_t i) const { return i >= 0 && m[i] != 0; }
	int background_sides(uint32_t p) const
	{
		int n = 0;
		for (int d = 0; d < 4; ++d)
			n += !set(step(p, d));
		return n;
	}
	// A pixel inside a line or at a bend has two background sides and is passed through; a line's
	// end has three, a T junction one and a crossing none.
	bool is_node(uint32_t p) const { return m[p] != 0 && background_sides(p) != 2; }
};

constexpr double k_earth_radius = 6378145.0;
constexpr double k_deg_per_rad = 57.29577951308232;

Point2 to_lon_lat(const Point2& p, const UTL_geoid& geoid, float altitude)
{
	const double e = p.x;
	const double s = p.y;
	const double h = altitude;
	// p.y counts southwards. At the origin x is cos_lat * (R + h) and z is -sin_lat * (R + h), so
	// the negated z below leads back to the reference latitude at any altitude.
	const double x = geoid.cos_lat * k_earth_radius + (s * geoid.sin_lat + geoid.cos_lat * h);
	const double z = s * geoid.cos_lat - geoid.sin_lat * h - geoid.sin_lat * k_earth_radius;
	const double d = std::sqrt(z * z + (x * x + e * e));
	const double lat = std::asin(-z / d) * k_deg_per_rad;
	double lon = static_cast<double>(static_cast<float>(geoid.lon_ref)) + std::atan2(e, x) * k_deg_per_rad;
	// A reference of 179 degrees with an offset of 2 gives 181, which wraps to -179.
	lon = dobwrap(lon, -180.0, 180.0, 360.0);
	return {lon, lat};
}

float place(float lo, float hi, int cells, uint32_t at)
{
	if (cells == 0)
		return (lo + hi) / 2.0f;
	// Gives the cell's edge on the lo side: index 10 of 50 cells from 0 to 100 gives 20. The clamp
	// bounds are sorted because std::clamp needs them in order and hi may lie below lo.
	float v = (hi - lo) / static_cast<float>(cells) * static_cast<float>(at) + lo;
	return std::clamp(v, std::min(lo, hi), std::max(lo, hi));
}

} // namespace

void UTL_trace_lines(const std::vector<uint32_t>& nodes, int width, int height, const uint8_t* mask,
					 UTL_visited_set& visited, std::vector<UTL_traced_line>& lines)
{
	if (width <= 0 || height <= 0)
		return;
	const net_view v{width, height, mask};
	const uint64_t n = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
	// The walk tries west, east, south, north.
	static const int walk_order[4] = {3, 1, 2, 0};

	for (uint32_t start : nodes)
	{
		if (start >= n || !v.is_node(start))
			continue;
		for (uint32_t d = 0; d < 4; ++d)
		{
			if (visited.count({start, d}))
				continue;
			const int64_t first = v.step(start, static_cast<int>(d));
			if (!v.set(first))
				continue;

			UTL_traced_line line;
			line.pixels = {start, static_cast<uint32_t>(first)};
			while (!v.is_node(line.pixels.back()))
			{
				const uint32_t cur = line.pixels.back();
				const uint32_t before = line.pixels[line.pixels.size() - 2];
				int64_t next = -1;
				// cur is no node, so it has exactly two set neighbours: before and one other. The
				// order of trying therefore does not change the route, and the walk cannot circle
				// without meeting its start, which is a node.
				for (int k : walk_order)
				{
					const int64_t cand = v.step(cur, k);
					if (v.set(cand) && static_cast<uint32_t>(cand) != before)
					{
						next = cand;
						break;
					}
				}
				if (next < 0)
					break;
				line.pixels.push_back(static_cast<uint32_t>(next));
			}

			const uint32_t end = line.pixels.back();
			const uint32_t before_end = line.pixels[line.pixels.size() - 2];
			uint32_t back = 0;
			for (uint32_t k = 0; k < 4; ++k)
				if (v.step(end, static_cast<int>(k)) == before_end)
					back = k;
			// In a one-row mask 0 7 5 9 0, walking east from pixel 1 gives pixels 1, 2, 3 and
			// marks (1, 1) and (3, 3), so pixel 3 does not trace the line again westwards.
			visited.insert({start, d});
			visited.insert({end, back});

			int32_t lowest = mask[start];
			for (uint32_t p : line.pixels)
				lowest = std::min<int32_t>(lowest, mask[p]);
			line.min_value = lowest;
			lines.push_back(std::move(line));
		}
	}
}

void UTL_build_network(const std::vector<uint32_t>& nodes, int width, int height, const uint8_t* mask,
					   const float extent[4], const UTL_geoid& geoid, float altitude,
					   std::vector<std::pair<Segment2, int32_t>>& segments_out)
{
	UTL_visited_set visited;
	std::vector<UTL_traced_line> lines;
	UTL_trace_lines(nodes, width, height, mask, visited, lines);

	const float x0 = extent[0], y0 = extent[1], x1 = extent[2], y1 = extent[3];
	// One pixel's size in x plus in y; 0 or below keeps every point.
	const double tolerance = (x1 - x0) / static_cast<float>(width) + (y1 - y0) / static_cast<float>(height);

	for (const UTL_traced_line& line : lines)
	{
		std::vector<Point2> pts;
		pts.reserve(line.pixels.size());
		for (uint32_t p : line.pixels)
		{
			const float x = place(x0, x1, width, p % static_cast<uint32_t>(width));
			const float y = place(y0, y1, height, p / static_cast<uint32_t>(width));
			// Negated because to_lon_lat takes its second coordinate southwards.
			pts.push_back({x, -static_cast<double>(y)});
		}
		std::vector<Point2> kept;
		// The function reads the point at last, so it gets the final point's position and not
		// end(); a traced line has at least two pixels.
		douglas_peuker(pts.begin(), pts.end() - 1, std::back_inserter(kept), tolerance, is_locked());
		kept.push_back(pts.back());

		for (size_t i = 0; i + 1 < kept.size(); ++i)
		{
			const Segment2 seg{to_lon_lat(kept[i], geoid, altitude), to_lon_lat(kept[i + 1], geoid, altitude)};
			segments_out.push_back({seg, line.min_value});
		}
	}
}
