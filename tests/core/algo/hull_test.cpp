/*
 * Checks hulls of 3D point sets in two forms: the Chull3D object, and the UTL_ functions that work
 * on flat float lists. Most Chull3D tests go through run_hull, which builds, computes and copies
 * out the result together with the printed text. The lists hold 3 floats per point, 4 per plane
 * and 9 per triangle, with plane k belonging to triangle k. The two forms use opposite signs:
 * side_of is negative inside the hull, plane_value positive.
 */
#include "core/algo/chull3d.h"
#include "core/algo/convex_hull.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/types/reserve.h"
#include "kit/temp_dir.h"

namespace {

struct hull_out
{
	std::vector<std::array<float, 3>> vertices;
	std::vector<std::array<int, 3>> faces;
};

// Capture starts after construction, so printed holds only what compute writes. Only one stdout
// capture can be open at a time, so callers must not hold one themselves.
hull_out run_hull(const std::vector<float>& pts, std::string* printed = nullptr)
{
	Chull3D hull(pts.data(), static_cast<int>(pts.size() / 3));
	testing::internal::CaptureStdout();
	hull.compute();
	std::fflush(stdout);
	std::string text = testing::internal::GetCapturedStdout();
	if (printed)
		*printed = text;
	float* vs = nullptr;
	int* fs = nullptr;
	int nv = -1, nf = -1;
	EXPECT_EQ(hull.get_convex_hull(&vs, &nv, &fs, &nf), 1);
	hull_out out;
	for (int i = 0; i < nv; ++i)
		out.vertices.push_back({vs[3 * i], vs[3 * i + 1], vs[3 * i + 2]});
	for (int i = 0; i < nf; ++i)
		out.faces.push_back({fs[3 * i], fs[3 * i + 1], fs[3 * i + 2]});
	std::free(vs);
	std::free(fs);
	return out;
}

// (V1 - V0) x (V2 - V0) . (q - V0): negative when q lies behind the face.
double side_of(const hull_out& h, const std::array<int, 3>& f, const std::array<float, 3>& q)
{
	const auto& a = h.vertices[f[0]];
	const auto& b = h.vertices[f[1]];
	const auto& c = h.vertices[f[2]];
	double e1[3], e2[3], n[3];
	for (int k = 0; k < 3; ++k)
	{
		e1[k] = b[k] - a[k];
		e2[k] = c[k] - a[k];
	}
	// The normal is not scaled to unit length, so only the sign of the result is meaningful.
	// Corners (0,0,0), (1,0,0), (0,1,0) give (0,0,1), and q = (0,0,-1) then gives -1.
	n[0] = e1[1] * e2[2] - e1[2] * e2[1];
	n[1] = e1[2] * e2[0] - e1[0] * e2[2];
	n[2] = e1[0] * e2[1] - e1[1] * e2[0];
	return n[0] * (q[0] - a[0]) + n[1] * (q[1] - a[1]) + n[2] * (q[2] - a[2]);
}

// Bits 0, 1 and 2 of i become x, y and z: corner 5 is (1,0,1). Corners 0 to 3 therefore all have z
// = 0, which is where the first test splits the list.
std::vector<float> cube_corners()
{
	std::vector<float> p;
	for (int i = 0; i < 8; ++i)
		p.insert(p.end(), {float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)});
	return p;
}

float plane_value(const std::vector<float>& planes, size_t k, const float* p)
{
	const float* pl = &planes[4 * k];
	return ((pl[0] * p[0] + pl[1] * p[1]) + pl[2] * p[2]) + pl[3];
}

// A triangle up to the corner it starts at, keeping its winding.
typedef std::array<float, 9> tri_t;
std::set<tri_t> triangle_set(const std::vector<float>& tris)
{
	std::set<tri_t> out;
	for (size_t t = 0; t + 9 <= tris.size(); t += 9)
	{
		tri_t best{};
		for (int r = 0; r < 3; ++r)
		{
			// Rotation r lists corners r, r+1, r+2 modulo 3, so ABC, BCA and CAB share one
			// smallest form while the reversed ACB gets another.
			tri_t cand;
			for (int k = 0; k < 3; ++k)
				for (int c = 0; c < 3; ++c)
					cand[3 * k + c] = tris[t + 3 * ((k + r) % 3) + c];
			if (r == 0 || cand < best)
				best = cand;
		}
		out.insert(best);
	}
	return out;
}

} // namespace

TEST(Chull3D, CubeDropsInteriorAndLaterOnFacePoints)
{
	// The interior points go before and between the corners, so dropping them cannot rest on their
	// arriving after the cube is finished.
	std::vector<float> pts = {0.5f, 0.5f, 0.5f};  // inside, first in the input
	std::vector<float> corners = cube_corners();
	pts.insert(pts.end(), corners.begin(), corners.begin() + 12);
	pts.insert(pts.end(), {0.25f, 0.75f, 0.5f});  // inside, between corners
	pts.insert(pts.end(), corners.begin() + 12, corners.end());
	// On a face, on an edge and on a corner-to-corner diagonal of a face, after all corners.
	pts.insert(pts.end(), {0.5f, 0.5f, 1.0f, 1.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f});

	hull_out h = run_hull(pts);
	ASSERT_EQ(h.vertices.size(), 8u);
	ASSERT_EQ(h.faces.size(), 12u);
	for (const auto& v : h.vertices)
		for (float c : v)
			EXPECT_TRUE(c == 0.0f || c == 1.0f);
	for (const auto& f : h.faces)
		EXPECT_LT(side_of(h, f, {0.5f, 0.5f, 0.5f}), 0.0);
}

TEST(Chull3D, TetrahedronStartsAtFourthPointAndFacesOutward)
{
	hull_out h = run_hull({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1});
	// The fourth input point comes out first, then the first three in input order; the comparison
	// is exact and includes that order.
	const std::vector<std::array<float, 3>> want = {{0, 0, 1}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
	EXPECT_EQ(h.vertices, want);
	ASSERT_EQ(h.faces.size(), 4u);
	std::set<int> used;
	for (const auto& f : h.faces)
	{
		// The indices 0 to 3 sum to 6, so face (0,1,3) leaves 2, the one corner not on the face,
		// which must lie behind it.
		int fourth = 6 - f[0] - f[1] - f[2];
		EXPECT_LT(side_of(h, f, h.vertices[fourth]), 0.0);
		used.insert(f.begin(), f.end());
	}
	EXPECT_EQ(used.size(), 4u);
}

TEST(Chull3D, DegenerateInputs)
{
	std::string printed;
	hull_out line = run_hull({0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3}, &printed);
	EXPECT_EQ(printed, "All the vertices are collinear\n");
	EXPECT_TRUE(line.faces.empty());
	EXPECT_EQ(line.vertices.size(), 4u);

	for (const std::vector<float>& few : {std::vector<float>{1, 2, 3}, std::vector<float>{1, 2, 3, 4, 5, 7}})
	{
		hull_out h = run_hull(few, &printed);
		EXPECT_EQ(printed, "All the vertices are collinear\n");
		EXPECT_TRUE(h.faces.empty());
	}

	// No vertices: nothing to seed, nothing printed, an empty hull.
	Chull3D empty(nullptr, 0);
	testing::internal::CaptureStdout();
	EXPECT_EQ(empty.double_triangle(), 1);
	empty.compute();
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
	EXPECT_EQ(empty.get_n_vertices(), 0);
	EXPECT_EQ(empty.get_n_faces(), 0);
	// Never given to a hull. Its coordinates equal corner 0 of the cube below, so a result of -1
	// shows that vertices are looked up by identity, not by position.
	Chull3D_vertex stranger(0, 0, 0);
	EXPECT_EQ(empty.get_vertex_index(&stranger), -1);
	std::vector<float> corners = cube_corners();
	Chull3D cube(corners.data(), 8);
	cube.compute();
	EXPECT_EQ(cube.get_vertex_index(&stranger), -1);  // not one of its vertices

	hull_out flat = run_hull({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0.5f, 0.5f, 0}, &printed);
	EXPECT_EQ(printed, "All the vertices are coplanar\n");
	// A flat input still yields two triangles back to back, (a,b,c) and (c,b,a), so one faces each
	// way.
	ASSERT_EQ(flat.faces.size(), 2u);
	// The two seed triangles: the same corners in both orders.
	EXPECT_EQ(flat.faces[0][0], flat.faces[1][2]);
	EXPECT_EQ(flat.faces[0][1], flat.faces[1][1]);
	EXPECT_EQ(flat.faces[0][2], flat.faces[1][0]);
}

TEST(Chull3D, ObjCountsVerticesFromOne)
{
	skv_test::temp_dir dir;
	std::vector<float> pts = cube_corners();
	pts.insert(pts.end(), {0.5f, 0.5f, 0.5f});
	Chull3D hull(pts.data(), 9);
	hull.compute();
	hull.export_obj((dir / "hull.obj").c_str());
	hull.export_obj((dir / "missing/hull.obj").c_str());  // cannot be opened: nothing happens

	std::istringstream text(dir.read("hull.obj"));
	std::string line;
	int v_lines = 0, f_lines = 0, lowest = 1 << 30, highest = 0;
	while (std::getline(text, line))
	{
		if (line.rfind("v ", 0) == 0)
		{
			++v_lines;
			EXPECT_TRUE(line == "v 0.000000 0.000000 0.000000" || line.find("1.000000") != std::string::npos) << line;
			continue;
		}
		ASSERT_EQ(line.rfind("f ", 0), 0u) << line;
		++f_lines;
		int a, b, c;
		ASSERT_EQ(std::sscanf(line.c_str(), "f %d %d %d", &a, &b, &c), 3);
		lowest = std::min({lowest, a, b, c});
		highest = std::max({highest, a, b, c});
	}
	EXPECT_EQ(v_lines, 8);
	EXPECT_EQ(f_lines, 12);
	// A lowest index of 1 and a highest equal to the vertex count show that the file counts from
	// one, unlike the 0-based faces of get_convex_hull.
	EXPECT_EQ(lowest, 1);
	EXPECT_EQ(highest, v_lines);
	EXPECT_EQ(dir.read("missing/hull.obj"), "");
}

TEST(Chull3D, FailedAllocationHandsOutNothing)
{
	std::vector<float> pts = cube_corners();
	Chull3D hull(pts.data(), 8);
	hull.compute();
	// Installed only after compute, so the hull itself is complete and the failure hits the copies
	// being handed out.
	UTL_reserve_set_allocator([](size_t) -> void* { return nullptr; });
	float* vs = nullptr;
	int* fs = nullptr;
	int nv = -1, nf = -1;
	EXPECT_EQ(hull.get_convex_hull(&vs, &nv, &fs, &nf), 0);
	// One leftover float in each list shows that a failed call clears its outputs instead of
	// leaving them as they were.
	std::vector<float> planes = {1}, tris = {1};
	UTL_create_ch_brute_force(pts, planes, tris);
	// The failing allocator is not tied to this hull and would reach later tests, so it is taken
	// out again here.
	UTL_reserve_set_allocator(nullptr);
	UTL_reserve_reset();
	EXPECT_EQ(nv, 0);
	EXPECT_EQ(nf, 0);
	EXPECT_TRUE(planes.empty());
	EXPECT_TRUE(tris.empty());
}

TEST(HullLists, CubePlanesFaceInwards)
{
	std::vector<float> pts = cube_corners();
	pts.insert(pts.end(), {0.5f, 0.5f, 0.5f, 0.2f, 0.3f, 0.9f, 0.7f, 0.1f, 0.4f});
	std::vector<float> planes, tris;
	UTL_create_ch_brute_force(pts, planes, tris);
	ASSERT_EQ(tris.size(), 12u * 9);
	ASSERT_EQ(planes.size(), 12u * 4);
	const float centre[3] = {0.5f, 0.5f, 0.5f};
	for (size_t k = 0; k < 12; ++k)
	{
		for (int c = 0; c < 3; ++c)
			EXPECT_EQ(plane_value(planes, k, &tris[9 * k + 3 * c]), 0.0f);
		EXPECT_GT(plane_value(planes, k, centre), 0.0f);
	}
}

TEST(HullLists, RandomGridPointsLieInsideTheirHull)
{
	// Grid points of up to 40 steps keep every float product exact, so the hull is exact too.
	std::mt19937 gen(20261213);
	// Differences reach 80 steps, cross product components 2*80*80 = 12800, and their dot product
	// with a point 3*12800*40 = 1,536,000, all below the 2^24 up to which a float holds every
	// whole number.
	std::uniform_int_distribution<int> step(-40, 40);
	std::vector<float> pts;
	while (pts.size() < 3 * 300)
	{
		int q[3] = {step(gen), step(gen), step(gen)};
		if (q[0] * q[0] + q[1] * q[1] + q[2] * q[2] > 40 * 40)
			continue;
		for (int c : q)
			pts.push_back(c / 1024.0f);
	}
	std::vector<float> planes, tris;
	UTL_create_ch_brute_force(pts, planes, tris);
	ASSERT_FALSE(planes.empty());
	ASSERT_EQ(planes.size() / 4, tris.size() / 9);
	for (size_t i = 0; i < pts.size(); i += 3)
		for (size_t k = 0; k < planes.size() / 4; ++k)
			ASSERT_GE(plane_value(planes, k, &pts[i]), 0.0f) << "point " << i / 3 << " plane " << k;

	std::vector<float> planes2, tris2;
	testing::internal::CaptureStdout();
	UTL_create_ch_two_stage(pts, planes2, tris2);
	std::fflush(stdout);
	std::string printed = testing::internal::GetCapturedStdout();
	// The two methods may order the triangles differently and start them at different corners, so
	// they are compared as sets; the plane count catches repeats that a set would hide.
	EXPECT_EQ(triangle_set(tris2), triangle_set(tris));
	EXPECT_EQ(planes2.size(), planes.size());

	long doing = 0;
	// 900 is the float count, 3 * 300. sscanf returns 1 only if the text before the number matches
	// too.
	ASSERT_EQ(std::sscanf(printed.c_str(), "Would have done 900, really doing %ld.\n", &doing), 1) << printed;
	EXPECT_GT(doing, 18);
	EXPECT_LT(doing, 900);
}

TEST(HullLists, TrimKeepsPointsOnAPlaneEitherWay)
{
	std::vector<float> planes, tris;
	UTL_create_ch_brute_force(cube_corners(), planes, tris);
	const std::vector<float> pts = {
		0.5f, 0.5f, 0.5f,  // inside
		0.5f, 0.5f, 1.0f,  // on a face
		2.0f, 0.5f, 0.5f,  // outside
		1.0f, 1.0f, 1.0f,  // a corner
	};
	std::vector<float> inside = pts;
	UTL_trim_to_inside_hull(planes, inside, true);
	EXPECT_EQ(inside, (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f}));
	std::vector<float> outside = pts;
	// The face point has value 0 on the planes of its face and stays, whereas the centre is
	// positive on all planes and goes.
	UTL_trim_to_inside_hull(planes, outside, false);
	EXPECT_EQ(outside, (std::vector<float>{0.5f, 0.5f, 1.0f, 2.0f, 0.5f, 0.5f, 1.0f, 1.0f, 1.0f}));

	// With no planes nothing can exclude a point, so all count as inside and none as outside.
	std::vector<float> all = pts;
	UTL_trim_to_inside_hull({}, all, true);
	EXPECT_EQ(all, pts);
	UTL_trim_to_inside_hull({}, all, false);
	EXPECT_TRUE(all.empty());
}

TEST(HullLists, TwoStageFallsBackWhenAllXAreEqual)
{
	const std::vector<float> pts = {2, 0, 0, 2, 1, 0, 2, 0, 1, 2, 1, 1, 2, 0.5f, 0.5f};
	std::vector<float> planes, tris, planes_bf, tris_bf;
	testing::internal::CaptureStdout();
	UTL_create_ch_two_stage(pts, planes, tris);
	std::fflush(stdout);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "All the vertices are coplanar\n");
	testing::internal::CaptureStdout();
	UTL_create_ch_brute_force(pts, planes_bf, tris_bf);
	std::fflush(stdout);
	testing::internal::GetCapturedStdout();
	EXPECT_EQ(tris, tris_bf);
	EXPECT_EQ(planes, planes_bf);
	// The two seed triangles and their opposite planes.
	ASSERT_EQ(tris.size(), 18u);
	for (int k = 0; k < 4; ++k)
		EXPECT_EQ(planes[k], -planes[4 + k]);
}

TEST(HullLists, QuantisationTruncatesClampsAndDropsNaN)
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	struct Case
	{
		const char* what;
		std::vector<float> pts;
		std::set<float> coords;  // every coordinate of the triangles
	};
	// Each case must come down to four distinct points, hence four triangles. 0.0009 is less than
	// one step of 1/1024, and truncation sends both signs to 0, where rounding down would make the
	// negative one -1/1024. 2097152 * 1024 is 2^31, the edge of the signed 32-bit range.
	const Case cases[] = {
		{"both signs truncate to 0", {0.0009f, 0, 0, -0.0009f, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, {0.0f, 1.0f}},
		{"clamped to the 32-bit grid", {0, 0, 0, 3e6f, 0, 0, 0, -3e6f, 0, 0, 0, 1}, {0.0f, 1.0f, 2097152.0f, -2097152.0f}},
		{"NaN points dropped", {nan, 0, 0, 0, 0, 0, 1, 0, 0, 0, nan, 0, 0, 1, 0, 0, 0, 1}, {0.0f, 1.0f}},
	};
	for (const Case& c : cases)
	{
		std::vector<float> planes, tris;
		UTL_create_ch_brute_force(c.pts, planes, tris);
		EXPECT_EQ(tris.size(), 4u * 9) << c.what;
		EXPECT_EQ(std::set<float>(tris.begin(), tris.end()), c.coords) << c.what;
	}
}
