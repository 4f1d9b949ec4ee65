#pragma once
// Convex hulls of flat point lists (x, y, z per point), handed out as triangles (9 floats
// each) and as bounding planes (nx, ny, nz, d per triangle). Plane values are positive
// inside the hull, 0 on a plane, negative outside; normals are not normalised.
#include <vector>

// Quantises the points to a 1/1024 grid, drops repeats and builds their hull. Coordinates
// whose grid value leaves the 32-bit range are clamped to it; points with a NaN coordinate
// are dropped.
void UTL_create_ch_brute_force(const std::vector<float>& points, std::vector<float>& planes_out,
							   std::vector<float>& triangles_out);

// The same hull, built after the points strictly inside the hull of six extreme points
// were left out; faces may come in another order.
void UTL_create_ch_two_stage(const std::vector<float>& points, std::vector<float>& planes_out,
							 std::vector<float>& triangles_out);

// keep_inside: removes the points outside at least one plane. Otherwise removes the points
// strictly inside every plane. Points on a plane stay either way; the rest keep their order.
void UTL_trim_to_inside_hull(const std::vector<float>& planes, std::vector<float>& points, bool keep_inside);
