#pragma once
// Tracing a thinned byte mask (lines one pixel wide, as the erosion leaves them) into
// geographic line segments, and Douglas-Peucker simplification.
#include <cmath>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "core/algo/UTL_geoid.h"

struct Point2
{
	double x;
	double y;
};

struct Segment2
{
	Point2 p1;
	Point2 p2;
};

// Pins points that simplification must keep. Accepted for the callers' sake and not consulted.
struct is_locked
{
	bool operator()(const Point2&) const { return false; }
};

// Writes to out the points of [first, last] that the simplification keeps, except last itself
// (the caller adds it); returns the advanced output iterator. With a tolerance of 0 or below
// (or NaN) every point is kept, since such a tolerance would split a run for ever.
template <class It, class Out, class Locked>
Out douglas_peuker(It first, It last, Out out, double tolerance, Locked locked)
{
	if (!(tolerance > 0.0))
	{
		for (; first != last; ++first)
			*out++ = *first;
		return out;
	}
	while (first != last)
	{
		It split = last;
		if (first->x != last->x || first->y != last->y)
		{
			const double dx = last->x - first->x;
			double nx = first->y - last->y;
			double ny = dx;
			double k = (last->y - first->y) * first->x - first->y * dx;
			const double len = std::sqrt(nx * nx + ny * ny);
			if (len != 0.0)
			{
				nx /= len;
				ny /= len;
				k /= len;
			}
			if (nx == 0.0)
				ny = ny > 0.0 ? 1.0 : -1.0;
			if (ny == 0.0)
				nx = nx > 0.0 ? 1.0 : -1.0;

			double farthest = -INFINITY;
			It p = first;
			for (++p; p != last; ++p)
			{
				const double d = std::fabs(nx * p->x + ny * p->y + k);
				if (d > farthest)
				{
					farthest = d;
					split = p;
				}
			}
			if (split == last || !(farthest >= tolerance))
			{
				*out++ = *first;
				return out;
			}
		}
		else
		{
			const auto count = last - first;
			if (count == 1)
				return out;
			split = first + count / 2;
		}
		out = douglas_peuker(first, split, out, tolerance, locked);
		first = split;
	}
	return out;
}

// (pixel index, direction) pairs; directions 0 north, 1 east, 2 south, 3 west.
typedef std::set<std::pair<uint32_t, uint32_t>> UTL_visited_set;

struct UTL_traced_line
{
	std::vector<uint32_t> pixels;  // node to node
	int32_t min_value;             // smallest mask byte along the line, both nodes included
};

// Walks from every node pixel among the candidates (an end, a junction or an isolated pixel:
// not exactly two background 4-neighbours) along each line to the next node. Each line is
// traced once; both of its ends go into visited. Pixels off the array or across a row edge
// count as background; candidates off the array are skipped.
void UTL_trace_lines(const std::vector<uint32_t>& nodes, int width, int height, const uint8_t* mask,
					 UTL_visited_set& visited, std::vector<UTL_traced_line>& lines);

// Traces the mask, simplifies each line by one pixel's size, and appends one segment
// (longitude, latitude in degrees) per pair of neighbouring points, tagged with the line's
// smallest mask value. extent: x0, y0, x1, y1 of the mask in the geoid's metric frame.
void UTL_build_network(const std::vector<uint32_t>& nodes, int width, int height, const uint8_t* mask,
					   const float extent[4], const UTL_geoid& geoid, float altitude,
					   std::vector<std::pair<Segment2, int32_t>>& segments_out);
