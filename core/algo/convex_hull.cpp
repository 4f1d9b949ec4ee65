/*
 * Turns point lists into hull triangles and inward-facing planes, with Chull3D doing the geometry.
 * The brute-force function snaps the points to a grid, removes repeats, runs the hull and converts
 * its faces. The two-stage function calls it twice: the planes of a first small hull let the trim
 * function discard interior points before the full run. The trimming relies on the plane sign set
 * by the reversed corner order.
 */
#include "core/algo/convex_hull.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/types.h>

#include "core/algo/chull3d.h"

namespace {

// Truncation toward zero on the 1/1024 grid, clamped to the 32-bit range (the plain
// conversion is undefined outside it).
int32_t quantise(float c)
{
	// For example, 0.3 gives 307.2 and so 307, and -0.3 gives -307. NaN fails both range tests and
	// would reach the cast, so the caller must filter it out first.
	double q = static_cast<double>(c) * 1024.0;
	if (q >= 2147483647.0)
		return INT32_MAX;
	if (q <= -2147483648.0)
		return INT32_MIN;
	return static_cast<int32_t>(q);
}

// Plane value in the order the builder uses: ((nx Px + ny Py) + nz Pz) + d.
bool strictly_inside_all(const float* planes, size_t n_planes, const float* p)
{
	if (n_planes == 0)
		return true;
	for (size_t k = 0; k < n_planes; ++k)
	{
		const float* pl = planes + 4 * k;
		float value = (pl[2] * p[2] + (pl[0] * p[0] + pl[1] * p[1])) + pl[3];
		// A NaN value counts as not inside here and as not outside in outside_any, so such a point
		// is kept in both modes.
		if (!(value > 0))
			return false;
	}
	return true;
}

bool outside_any(const float* planes, size_t n_planes, const float* p)
{
	for (size_t k = 0; k < n_planes; ++k)
	{
		const float* pl = planes + 4 * k;
		float value = (pl[2] * p[2] + (pl[0] * p[0] + pl[1] * p[1])) + pl[3];
		if (value < 0)
			return true;
	}
	return false;
}

} // namespace

void UTL_create_ch_brute_force(const std::vector<float>& points, std::vector<float>& planes_out,
							   std::vector<float>& triangles_out)
{
	planes_out.clear();
	triangles_out.clear();
	if (points.size() < 9)
		return;

	const size_t n = points.size() / 3;
	std::vector<int32_t> grid;
	grid.reserve(n * 3);
	for (size_t i = 0; i < n; ++i)
	{
		const float* p = &points[3 * i];
		// A NaN coordinate has no cell on the grid (its conversion is undefined): the point is left out.
		if (std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2]))
			continue;
		int32_t q[3] = {quantise(p[0]), quantise(p[1]), quantise(p[2])};
		bool repeat = false;
		for (size_t j = 0; j < grid.size() && !repeat; j += 3)
			repeat = grid[j] == q[0] && grid[j + 1] == q[1] && grid[j + 2] == q[2];
		if (!repeat)
			grid.insert(grid.end(), q, q + 3);
	}

	std::vector<float> snapped(grid.size());
	// The factor is 1/1024, which takes 307 back to 0.2998046875.
	for (size_t i = 0; i < grid.size(); ++i)
		snapped[i] = static_cast<float>(grid[i]) * 0.0009765625f;

	Chull3D hull(snapped.data(), static_cast<int>(snapped.size() / 3));
	// A result of 1 still leaves a usable hull object: no faces for collinear points, the two
	// opposite seed triangles for coplanar ones. Both go through the same output code.
	if (hull.double_triangle() == 0)
		hull.construct_hull();

	float* vs = nullptr;
	int* fs = nullptr;
	int nv = 0;
	int nf = 0;
	// On a failed allocation the outputs stay empty, as cleared at the top.
	if (!hull.get_convex_hull(&vs, &nv, &fs, &nf))
		return;

	triangles_out.reserve(9 * static_cast<size_t>(nf));
	planes_out.reserve(4 * static_cast<size_t>(nf));
	for (int f = 0; f < nf; ++f)
	{
		// Reversed, so the right-hand normal of every triangle points into the hull.
		const float* c[3] = {vs + 3 * fs[3 * f + 2], vs + 3 * fs[3 * f + 1], vs + 3 * fs[3 * f]};
		for (const float* corner : c)
			triangles_out.insert(triangles_out.end(), corner, corner + 3);

		float e1x = c[1][0] - c[0][0], e1y = c[1][1] - c[0][1], e1z = c[1][2] - c[0][2];
		float e2x = c[2][0] - c[0][0], e2y = c[2][1] - c[0][1], e2z = c[2][2] - c[0][2];
		float nx = e1y * e2z - e1z * e2y;
		float ny = e1z * e2x - e2z * e1x;
		float nz = e2y * e1x - e2x * e1y;
		// Puts c[0] on the plane. Corners (0,0,2), (1,0,2), (0,1,2) give the normal (0,0,1) and d
		// = -2, so a point at z = 3 has the value 1 and is on the inner side.
		float d = -((nx * c[0][0] + ny * c[0][1]) + nz * c[0][2]);
		planes_out.insert(planes_out.end(), {nx, ny, nz, d});
	}
	std::free(vs);
	std::free(fs);
}

void UTL_create_ch_two_stage(const std::vector<float>& points, std::vector<float>& planes_out,
							 std::vector<float>& triangles_out)
{
	const size_t n = points.size() / 3;
	// Point indices of the smallest x, y, z and the largest x, y, z; ties go to the first.
	size_t lo[3] = {0, 0, 0};
	size_t hi[3] = {0, 0, 0};
	for (size_t i = 1; i < n; ++i)
		for (int k = 0; k < 3; ++k)
		{
			float v = points[3 * i + k];
			if (v < points[3 * lo[k] + k])
				lo[k] = i;
			if (v > points[3 * hi[k] + k])
				hi[k] = i;
		}
	// Equal indices mean that no point differs from the first on that axis. The set is then flat,
	// with no interior to trim. A NaN in the first point also ends here, because comparisons with
	// it fail.
	if (n == 0 || lo[0] == hi[0] || lo[1] == hi[1] || lo[2] == hi[2])
	{
		UTL_create_ch_brute_force(points, planes_out, triangles_out);
		return;
	}

	std::vector<float> extremes;
	extremes.reserve(18);
	for (size_t idx : {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]})
		extremes.insert(extremes.end(), &points[3 * idx], &points[3 * idx] + 3);
	UTL_create_ch_brute_force(extremes, planes_out, triangles_out);

	std::vector<float> filtered(points.begin(), points.begin() + 3 * n);
	UTL_trim_to_inside_hull(planes_out, filtered, false);
	// Puts back all six extremes whatever the trim did; those that survived it are now repeats,
	// which the grid step drops.
	filtered.insert(filtered.end(), extremes.begin(), extremes.end());

	// The numbers printed are floats, three per point.
	std::printf("Would have done %zd, really doing %zd.\n", static_cast<ssize_t>(points.size()),
				static_cast<ssize_t>(filtered.size()));
	UTL_create_ch_brute_force(filtered, planes_out, triangles_out);
}

void UTL_trim_to_inside_hull(const std::vector<float>& planes, std::vector<float>& points, bool keep_inside)
{
	const size_t n_planes = planes.size() / 4;
	const size_t n = points.size() / 3;
	size_t out = 0;
	for (size_t i = 0; i < n; ++i)
	{
		const float* p = &points[3 * i];
		bool drop = keep_inside ? outside_any(planes.data(), n_planes, p) : strictly_inside_all(planes.data(), n_planes, p);
		if (drop)
			continue;
		// out never passes i, so compacting in place overwrites only points already tested.
		if (out != i)
			for (int k = 0; k < 3; ++k)
				points[3 * out + k] = p[k];
		++out;
	}
	points.resize(3 * out);
}
