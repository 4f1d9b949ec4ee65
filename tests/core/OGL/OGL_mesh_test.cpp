// Mesh normals, attribute interpolation, the sphere section and clipping a mesh by volumes.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/OGL/OGL_chunkybuffer.h"
#include "core/OGL/OGL_mesh_clip.h"
#include "core/OGL/OGL_mesh_normals.h"
#include "core/OGL/ydl.h"
#include "core/algo/UTL_geoid.h"
#include "core/types/UTL_memory_pool.h"

namespace {

using mesh_floats = std::vector<float>;

void expect_vec3(const float* v, float x, float y, float z, const char* what)
{
	EXPECT_NEAR(v[0], x, 1e-5f) << what;
	EXPECT_NEAR(v[1], y, 1e-5f) << what;
	EXPECT_NEAR(v[2], z, 1e-5f) << what;
}

TEST(OglMeshNormals, FlatTrianglesQuadsAndPartialGroups)
{
	struct row
	{
		const char* what;
		mesh_floats v;
		float ny;
	};
	const row rows[] = {
		{"collinear", {0, 0, 0, 1, 0, 0, 2, 0, 0}, 1},
		{"faces up", {0, 0, 0, 1, 0, 0, 0, 0, 1}, 1},
		{"reversed faces down", {0, 0, 0, 0, 0, 1, 1, 0, 0}, -1},
	};
	for (const row& r : rows)
	{
		mesh_floats n(9, 7.0f);
		OGL_calc_tri_normals(r.v.data(), n.data(), 3, 3);
		for (int k = 0; k < 3; ++k)
			expect_vec3(&n[3 * k], 0, r.ny, 0, r.what);
	}
	// Five vertices: one down-facing triangle, then two that make no triangle. Stride 4 with a
	// guard float that must stay untouched past the count.
	mesh_floats v = {0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 5, 5, 5, 0, 6, 6, 6, 0};
	mesh_floats n(4 * 5 + 1, 7.0f);
	OGL_calc_tri_normals(v.data(), n.data(), 5, 4);
	expect_vec3(&n[0], 0, -1, 0, "whole triangle");
	expect_vec3(&n[12], 0, 1, 0, "partial group");
	expect_vec3(&n[16], 0, 1, 0, "partial group");
	EXPECT_EQ(n[20], 7.0f) << "nothing written past the count";

	mesh_floats q = {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1, 9, 9, 9};
	mesh_floats qn(15, 7.0f);
	OGL_calc_quad_normals(q.data(), qn.data(), 5, 3);
	expect_vec3(&qn[9], 0, 1, 0, "quad");
	expect_vec3(&qn[12], 0, 1, 0, "partial quad");
	// Seven vertices: a whole quad, then three that still make a (downward) face.
	mesh_floats q7 = {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 1, 1, 0, 0};
	mesh_floats q7n(21, 7.0f);
	OGL_calc_quad_normals(q7.data(), q7n.data(), 7, 3);
	for (int k = 4; k < 7; ++k)
		expect_vec3(&q7n[3 * k], 0, -1, 0, "quad short of one vertex");
	OGL_up_normals(qn.data(), 1, 3);
	expect_vec3(&qn[0], 0, 1, 0, "up");
}

TEST(OglMeshNormals, QuadStripsSmoothFoldAndShortCounts)
{
	// Pairs along x; the first quad faces up (-1 on the cross order), the second folds back.
	const mesh_floats strip = {0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0.0001f, 0, 0, 0.0001f, 1, 5, 5, 5};
	const mesh_floats up1 = [] {
		const mesh_floats f = {0, 0, 0, 0, 0, 1, 1, 0, 0};
		mesh_floats out(9);
		OGL_calc_tri_normals(f.data(), out.data(), 3, 3);
		return mesh_floats(out.begin(), out.begin() + 3);
	}();
	mesh_floats n(21, 7.0f);
	OGL_calc_quad_strip_normals(strip.data(), n.data(), 6, 3);
	for (int k = 0; k < 4; ++k)
		expect_vec3(&n[3 * k], up1[0], up1[1], up1[2], "the shared pair keeps the first quad's normal");
	for (int k = 4; k < 6; ++k)
		EXPECT_NEAR(n[3 * k + 1], 1.0f, 1e-4f) << "the last pair takes the second quad's";
	EXPECT_EQ(n[18], 7.0f);

	// Quads that turn less than a right angle share the normalised sum at their common pair.
	const mesh_floats bend = {0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 2, 1, 0, 2, 1, 1, 3, 1, 0, 3, 1, 1};
	mesh_floats bn(24, 7.0f);
	OGL_calc_quad_strip_normals(bend.data(), bn.data(), 8, 3);
	const float h = 1.0f / std::sqrt(2.0f), len = std::sqrt(h * h + (1 + h) * (1 + h));
	const float smooth[3] = {h / len, -(1 + h) / len, 0};
	const float flat[3] = {0, -1, 0};
	const float* want[4] = {flat, smooth, smooth, flat};
	for (int k = 0; k < 8; ++k)
		expect_vec3(&bn[3 * k], want[k / 2][0], want[k / 2][1], want[k / 2][2], "bent strip");

	// Odd count: the last vertex alone; under four vertices: all up, nothing read past the count.
	mesh_floats odd(21, 7.0f);
	OGL_calc_quad_strip_normals(strip.data(), odd.data(), 7, 3);
	expect_vec3(&odd[18], 0, 1, 0, "odd last vertex");
	for (int count : {1, 2, 3})
	{
		mesh_floats s(12, 7.0f);
		OGL_calc_quad_strip_normals(strip.data(), s.data(), count, 3);
		for (int k = 0; k < count; ++k)
			expect_vec3(&s[3 * k], 0, 1, 0, "short strip");
		EXPECT_EQ(s[3 * count], 7.0f);
	}
}

TEST(OglMeshNormals, IndexedMeshCountsUpwardTrianglesOnly)
{
	// Records: x, y, z, nx, ny, nz. Vertex 3 sits only in a downward triangle; vertex 4 in none.
	std::vector<mesh_floats> recs = {{0, 0, 0, 9, 9, 9}, {1, 0, 0, 9, 9, 9}, {0, 0, 1, 9, 9, 9},
		{1, 0, 1, 9, 9, 9}, {3, 3, 3, 9, 9, 9}};
	std::vector<float*> ptrs;
	for (auto& r : recs)
		ptrs.push_back(r.data());
	const std::vector<uint16_t> idx16 = {0, 1, 2, 1, 3, 2, 0, 1, 40, 0};
	OGL_calc_tri_mesh_normals(ptrs.data(), ptrs.data() + ptrs.size(), idx16.data(), idx16.data() + idx16.size(), 0, 3);
	for (int k = 0; k < 5; ++k)
		expect_vec3(recs[k].data() + 3, 0, 1, 0, "up, or the fallback");
	// The same with 32-bit indices, the upward triangle tilted.
	// A degenerate triangle and a downward one add nothing here either.
	recs[2][1] = 1.0f;
	const std::vector<uint32_t> idx32 = {0, 1, 2, 0, 0, 1, 1, 2, 3};
	OGL_calc_tri_mesh_normals(ptrs.data(), ptrs.data() + ptrs.size(), idx32.data(), idx32.data() + idx32.size(), 0, 3);
	const float s = 1.0f / std::sqrt(2.0f);
	for (int k = 0; k < 3; ++k)
		expect_vec3(recs[k].data() + 3, 0, s, -s, "tilted");
	expect_vec3(recs[3].data() + 3, 0, 1, 0, "only downward: the fallback");
}

TEST(OglMeshNormals, BathyInterpolation)
{
	// Records x, y, z, attribute.
	const mesh_floats A = {0, 0, 0, 10}, B = {2, 0, 0, 20}, C = {0, 0, 2, 40};
	mesh_floats out = {0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 4, 0};
	OGL_bathy_interp(A.data(), B.data(), C.data(), out.data(), 3, 4, 1, 4);
	EXPECT_NEAR(out[3], 10.0f, 1e-4f) << "at A";
	EXPECT_NEAR(out[7], 30.0f, 1e-4f) << "mid BC";
	EXPECT_NEAR(out[11], 70.0f, 1e-4f) << "outside extrapolates";
	mesh_floats flat = {5, 0, 5, 0};
	const mesh_floats C2 = {4, 0, 0, 40};
	OGL_bathy_interp(A.data(), B.data(), C2.data(), flat.data(), 1, 4, 1, 4);
	EXPECT_EQ(flat[3], 10.0f) << "zero area takes A";
}

std::vector<float> mesh_region_words(const OGL_chunkybuffer::subregion_t* r)
{
	std::vector<float> w;
	for (OGL_chunkybuffer::chunky_iterator it(r); !it.done(); ++it)
		w.push_back(*it);
	return w;
}

TEST(OglMeshNormals, SphereSectionCentredAndCounts)
{
	UTL_geoid geoid;
	geoid.set_reference(40.0, 10.0);
	ydl_group* g = ydl_allocate_group(ydl_storage_cpu);
	const float angles[4] = {9, 39, 11, 41}, tex[4] = {0, 0, 1, 1};
	float corners[12] = {};
	ydl* l = OGL_make_sphere_section(g, nullptr, geoid, angles, tex, 2, 2, 50.0f, true, corners);
	const std::vector<float> v = mesh_region_words(l->vertex_region);
	ASSERT_EQ(v.size(), 9u * 8u);
	const float* mid = &v[4 * 8];
	EXPECT_NEAR(mid[0], 0.0f, 1e-2f);
	EXPECT_NEAR(mid[1], 50.0f, 1e-2f);
	EXPECT_NEAR(mid[2], 0.0f, 1e-2f);
	expect_vec3(mid + 3, 0, 1, 0, "middle normal");
	EXPECT_FLOAT_EQ(mid[6], 0.5f);
	expect_vec3(corners + 9, v[8 * 8 + 3], v[8 * 8 + 4], v[8 * 8 + 5], "corner (columns, rows)");
	EXPECT_LT(v[8 * 8 + 2], 0.0f) << "north is -z";

	ydl* l2 = OGL_make_sphere_section(g, nullptr, geoid, angles, tex, 2, 1, 0.0f, true, nullptr);
	EXPECT_EQ(l2->vertex_count, 6);
	std::vector<unsigned> idx;
	for (float w : mesh_region_words(l2->index_region))
		idx.push_back(std::bit_cast<unsigned>(w));
	EXPECT_EQ(idx, (std::vector<unsigned>{0, 3, 4, 0, 4, 1, 1, 4, 5, 1, 5, 2}));
	ydl* q = OGL_make_sphere_section(g, nullptr, geoid, angles, tex, 2, 1, 0.0f, false, nullptr);
	idx.clear();
	for (float w : mesh_region_words(q->index_region))
		idx.push_back(std::bit_cast<unsigned>(w));
	EXPECT_EQ(idx, (std::vector<unsigned>{0, 3, 4, 1, 1, 4, 5, 2})) << "quads";
	// No columns and no rows: one vertex, in the middle of the box.
	ydl* one = OGL_make_sphere_section(g, nullptr, geoid, angles, tex, 0, 0, 50.0f, true, nullptr);
	const std::vector<float> centre = mesh_region_words(one->vertex_region);
	ASSERT_EQ(centre.size(), 8u);
	EXPECT_NEAR(centre[0], 0.0f, 1e-2f);
	EXPECT_NEAR(centre[1], 50.0f, 1e-2f);
	EXPECT_NEAR(centre[2], 0.0f, 1e-2f);
	EXPECT_FLOAT_EQ(centre[6], 0.5f);
	EXPECT_EQ(ydl_finalize_group(g), nullptr) << "nothing finished: group and lists freed";
}

// Clipping: a fan of records x, y, z, attribute.
struct mesh_clip_fixture : testing::Test
{
	UTL_lazy_mempool pool{"mesh clip test", 4096};
	std::vector<mesh_floats> recs;
	std::vector<float*> verts;
	void add(float x, float y, float z, float a)
	{
		recs.push_back({x, y, z, a});
	}
	void bind()
	{
		verts.clear();
		for (auto& r : recs)
			verts.push_back(r.data());
	}
};
using OglMeshClip = mesh_clip_fixture;

TEST_F(OglMeshClip, OutsideSpheresLeavesTheMeshUncompacted)
{
	add(0, 0, 0, 0), add(1, 0, 0, 1), add(0, 1, 0, 2), add(5, 5, 5, 3);	 // vertex 3 unused
	bind();
	std::vector<uint32_t> idx = {0, 1, 2, 0};
	const float vol[8] = {1, 0, 0, -0.5f, 100, 100, 100, 1};
	clip_mesh(verts, 4, idx, vol, 1, pool);
	EXPECT_EQ(idx, (std::vector<uint32_t>{0, 1, 2})) << "the trailing index is dropped";
	EXPECT_EQ(verts.size(), 4u);
}

TEST_F(OglMeshClip, CutsShareVerticesAndStayInRange)
{
	// Two triangles sharing edge 1-2; vertex 0 alone below x = 0.5 ... plane keeps x >= 0.5.
	add(0, 0, 0, 0), add(1, 0, 0, 10), add(1, 1, 0, 20), add(2, 1, 0, 30), add(-3, 0, 0, 0);
	bind();
	std::vector<uint32_t> idx = {0, 1, 2, 1, 3, 2, 4, 4, 0};
	const float vol[8] = {1, 0, 0, -0.5f, 0, 0, 0, 4};
	clip_mesh(verts, 4, idx, vol, 1, pool);
	// Triangle 0 becomes cut(0,1), 1, 2, cut(2,0): a fan of two from its first vertex; triangle
	// 1 is whole; the last one wholly below vanishes with vertex 4.
	ASSERT_EQ(idx.size(), 9u);
	ASSERT_EQ(verts.size(), 5u);
	EXPECT_EQ(idx[0], idx[3]) << "fan from the first vertex";
	EXPECT_EQ(verts[idx[0]][0], 0.5f);
	EXPECT_EQ(verts[idx[0]][3], 5.0f) << "attribute along the edge";
	for (float* p : verts)
	{
		EXPECT_GE(p[0], 0.5f - 0.01f);
		EXPECT_GE(p[3], 0.0f);
		EXPECT_LE(p[3], 30.0f);
	}

	// The near-plane band: a vertex within 0.01 stays and makes no cut.
	recs.clear();
	add(0.495f, 0, 0, 0), add(1, 0, 0, 1), add(1, 1, 0, 2);
	bind();
	std::vector<uint16_t> i16 = {0, 1, 2};
	clip_mesh(verts, 4, i16, vol, 1, pool);
	EXPECT_EQ(i16, (std::vector<uint16_t>{0, 1, 2}));
	EXPECT_EQ(verts.size(), 3u);
}

TEST_F(OglMeshClip, SharedCutAcrossNeighboursAndRefusals)
{
	// Vertex 0 below the plane in both triangles: the cut on shared edge 0-2 is made once.
	add(0, 0, 0, 0), add(1, -1, 0, 1), add(1, 1, 0, 2), add(1, 2, 0, 3);
	bind();
	std::vector<uint32_t> idx = {0, 1, 2, 0, 2, 3};
	const float vol[8] = {1, 0, 0, -0.5f, 0, 0, 0, 4};
	clip_mesh(verts, 4, idx, vol, 1, pool);
	EXPECT_EQ(verts.size(), 3u + 3u) << "three cuts for four crossing edges, vertex 0 dropped";

	// 16-bit indices whose cuts would need vertex 65536 and up: the mesh stays as it was.
	recs.assign(65536, mesh_floats{9, 9, 9, 0});
	recs[65533] = {0, 0, 0, 0};
	recs[65534] = {1, 0, 0, 1};
	recs[65535] = {1, 1, 0, 2};
	bind();
	const std::vector<uint16_t> tri = {65533, 65534, 65535, 65535, 65534, 65533};
	std::vector<uint16_t> i16 = tri;
	clip_mesh(verts, 4, i16, vol, 1, pool);
	EXPECT_EQ(i16, tri);
	EXPECT_EQ(verts.size(), 65536u);

	// A record the pool cannot give: nothing changes.
	UTL_lazy_mempool tiny("mesh clip tiny", 64);
	recs.clear();
	std::vector<mesh_floats> wide(3, mesh_floats(40, 0.0f));
	wide[1][0] = 1, wide[2][0] = 1, wide[2][1] = 1;
	std::vector<float*> wv = {wide[0].data(), wide[1].data(), wide[2].data()};
	std::vector<uint32_t> wi = {0, 1, 2};
	clip_mesh(wv, 40, wi, vol, 1, tiny);
	EXPECT_EQ(wi, (std::vector<uint32_t>{0, 1, 2}));
	EXPECT_EQ(wv.size(), 3u);
}

TEST_F(OglMeshClip, CutsAlongZInterpolateByZ)
{
	// Vertex 0 below z = 0.5; both its edges run mostly along z.
	add(0, 0, 0, 0), add(0, 0.1f, 1, 10), add(0.1f, 0, 1, 20);
	bind();
	std::vector<uint32_t> idx = {0, 1, 2};
	const float vol[8] = {0, 0, 1, -0.5f, 0, 0, 0, 4};
	clip_mesh(verts, 4, idx, vol, 1, pool);
	ASSERT_EQ(idx.size(), 6u);
	ASSERT_EQ(verts.size(), 4u);
	std::vector<float> cut_attributes;
	for (float* p : verts)
		if (p[2] == 0.5f)
			cut_attributes.push_back(p[3]);
	EXPECT_EQ(cut_attributes, (std::vector<float>{5, 10}));
}

TEST(OglMeshClipHelpers, CompactingKeepsUsedVerticesInFirstUseOrder)
{
	std::vector<mesh_floats> recs(5, mesh_floats{0, 0, 0});
	for (int i = 0; i < 5; ++i)
		recs[size_t(i)][0] = float(i);
	const auto pointers = [&] {
		std::vector<float*> p;
		for (auto& r : recs)
			p.push_back(r.data());
		return p;
	};
	std::vector<float*> v32 = pointers(), v16 = pointers();
	std::vector<uint32_t> i32 = {3, 1, 3, 4};
	std::vector<uint16_t> i16 = {3, 1, 3, 4};
	mesh_compact(v32, i32);
	mesh_compact(v16, i16);
	EXPECT_EQ(i32, (std::vector<uint32_t>{0, 1, 0, 2}));
	EXPECT_EQ(i16, (std::vector<uint16_t>{0, 1, 0, 2}));
	for (const auto* v : {&v32, &v16})
	{
		ASSERT_EQ(v->size(), 3u);
		EXPECT_EQ((std::vector<float>{(*v)[0][0], (*v)[1][0], (*v)[2][0]}), (std::vector<float>{3, 1, 4}));
	}
}

TEST(OglMeshClipHelpers, LongestCoordAndClassification)
{
	const float vals[4] = {1, -3, 3, 2};
	EXPECT_EQ(longest_coord(vals, 4), 1) << "ties go to the earlier";
	EXPECT_EQ(longest_coord(vals, 1), 0);
	mesh_floats p = {0.5f, 0, 0};
	std::vector<float*> v = {p.data()};
	const float plane[4] = {1, 0, 0, -0.5f};
	clip_class c{0, 9};
	for (auto [x, side] : {std::pair{0.5f, 0}, {0.505f, 0}, {0.52f, 1}, {0.48f, -1}})
	{
		p[0] = x;
		test_clip_vert(c, plane, v);
		EXPECT_EQ(c.side, side) << x;
	}
	const float sphere[4] = {0, 0, 0, 0.25f};
	p[0] = 0.5f;
	EXPECT_FALSE(test_cull_vert(c, sphere, v)) << "on the surface is inside";
}

}  // namespace
