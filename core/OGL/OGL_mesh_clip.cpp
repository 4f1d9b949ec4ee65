/*
 * Cuts triangles against planes limited by spheres and rebuilds the mesh from what is left. Each
 * triangle becomes a small polygon that passes through the volumes in order, gains vertices where
 * its edges cross a plane, loses those behind it and is written out as a fan. The map of cuts
 * lives for a whole mesh run, so triangles cut on a common edge by the same volume share the new
 * vertex. New indices are collected aside and replace the old ones only after every triangle has
 * succeeded.
 */
#include "core/OGL/OGL_mesh_clip.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/types/UTL_memory_pool.h"

namespace {

constexpr float k_plane_band = 0.01f;

float plane_value(const float* plane, const float* p)
{
	return plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3];
}

// Gives each vertex a new number at its first use: indices 7, 2, 7 become 0, 1, 0 and the list
// keeps old vertices 7 and 2. Only pointers are dropped; the records stay with their owner.
template <typename Index>
void compact(std::vector<float*>& vertices, std::vector<Index>& indices)
{
	std::unordered_map<uint32_t, uint32_t> renumber;
	std::vector<float*> kept;
	for (Index& i : indices)
	{
		auto [it, fresh] = renumber.try_emplace(uint32_t(i), uint32_t(kept.size()));
		if (fresh)
			kept.push_back(vertices[i]);
		i = Index(it->second);
	}
	vertices = std::move(kept);
}

template <typename Index>
void clip_mesh_detail(std::vector<float*>& vertices, int record_floats, std::vector<Index>& indices,
	const float* volumes, int volume_count, UTL_lazy_mempool& pool)
{
	const size_t old_count = vertices.size();
	std::vector<uint32_t> out;
	cut_map cuts;
	bool changed = false, ok = true;
	for (size_t t = 0; t + 3 <= indices.size() && ok; t += 3)
	{
		const uint32_t tri[3] = {indices[t], indices[t + 1], indices[t + 2]};
		changed |= clip_triangle(tri, out, vertices, pool, record_floats, cuts, volumes, volume_count, ok);
	}
	// A narrow index type cannot name the new vertices: keep the mesh whole.
	if (!ok || (sizeof(Index) < 4 && vertices.size() > 65536))
	{
		// The indices are still untouched here, so cutting off the appended vertices restores the
		// mesh.
		vertices.resize(old_count);
		return;
	}
	indices.assign(out.begin(), out.end());
	if (!indices.empty() && changed)
		compact(vertices, indices);
}

}  // namespace

void clip_mesh(std::vector<float*>& vertices, int record_floats, std::vector<uint32_t>& indices,
	const float* volumes, int volume_count, UTL_lazy_mempool& pool)
{
	clip_mesh_detail(vertices, record_floats, indices, volumes, volume_count, pool);
}

void clip_mesh(std::vector<float*>& vertices, int record_floats, std::vector<uint16_t>& indices,
	const float* volumes, int volume_count, UTL_lazy_mempool& pool)
{
	clip_mesh_detail(vertices, record_floats, indices, volumes, volume_count, pool);
}

bool clip_triangle(const uint32_t tri[3], std::vector<uint32_t>& out, std::vector<float*>& vertices,
	UTL_lazy_mempool& pool, int record_floats, cut_map& cuts, const float* volumes, int volume_count, bool& ok)
{
	std::vector<clip_class> poly{{tri[0], 0}, {tri[1], 0}, {tri[2], 0}};
	bool changed = false;
	// Below three vertices the triangle is gone: a later plane crossing its last edge would cut that
	// edge both ways and bring it back as a zero-area sliver.
	for (int i = 0; i < volume_count && poly.size() >= 3; ++i)
	{
		const float* plane = volumes + 8 * i;
		const float* sphere = plane + 4;
		// Only vertices are tested: the volume is skipped when all of them are outside, even if
		// the sphere reaches into the triangle between them.
		if (std::all_of(poly.begin(), poly.end(),
				[&](const clip_class& v) { return test_cull_vert(v, sphere, vertices); }))
			continue;
		for (clip_class& v : poly)
			test_clip_vert(v, plane, vertices);
		for (size_t k = 0; k < poly.size(); ++k)
		{
			const clip_class& p = poly[k];
			const clip_class& q = poly[(k + 1) % poly.size()];
			// Only strictly opposite sides multiply to -1. A vertex within the band has side 0 and
			// serves as the cut itself, which avoids a second vertex almost on top of it.
			if (p.side * q.side != -1)
				continue;
			const uint32_t cut = find_make_cut(p.index, q.index, vertices, pool, record_floats, plane, i, cuts);
			if (cut == UINT32_MAX)
			{
				ok = false;
				return changed;
			}
			// Side 0 keeps the new vertex through the removal below.
			poly.insert(poly.begin() + long(k) + 1, clip_class{cut, 0});
			++k;  // on to the edge after the new vertex
			changed = true;
		}
		const size_t before = poly.size();
		std::erase_if(poly, [](const clip_class& v) { return v.side == -1; });
		changed |= poly.size() != before;
	}
	// A triangle cut by planes stays convex, so a fan from its first vertex covers it: vertices 0
	// to 3 give (0, 1, 2) and (0, 2, 3).
	for (size_t k = 2; k < poly.size(); ++k)
	{
		out.push_back(poly[0].index);
		out.push_back(poly[k - 1].index);
		out.push_back(poly[k].index);
	}
	return changed;
}

uint32_t find_make_cut(uint32_t a, uint32_t b, std::vector<float*>& vertices, UTL_lazy_mempool& pool,
	int record_floats, const float plane[4], int volume, cut_map& cuts)
{
	// Sorting makes edge 5-9 and edge 9-5 one key; the volume belongs to it because another plane
	// meets the same edge elsewhere.
	const cut_src key{std::min(a, b), std::max(a, b), volume};
	if (auto it = cuts.find(key); it != cuts.end())
		return it->second;
	const size_t bytes = size_t(record_floats) * sizeof(float);
	if (bytes + 8 > size_t(pool.slab_size()))
		return UINT32_MAX;
	auto* rec = static_cast<float*>(pool.allocate(bytes));
	if (!rec)
		return UINT32_MAX;
	const float* A = vertices[a];
	const float* B = vertices[b];
	const float D[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
	// The ends must lie on opposite sides of the plane, which keeps the divisor from zero and t
	// between 0 and 1. Plane (0, 1, 0, 0) with A at height 2 and B at -1 gives t = -2 / -3, about
	// 0.67, and a cut at height 0.
	const float t = -plane_value(plane, A) / (plane[0] * D[0] + plane[1] * D[1] + plane[2] * D[2]);
	for (int k = 0; k < 3; ++k)
		rec[k] = A[k] + t * D[k];
	int axis = 0;
	if (std::fabs(D[1]) > std::fabs(D[0]))
		axis = 1;
	if (std::fabs(D[2]) > std::fabs(D[axis]))
		axis = 2;
	for (int i = 3; i < record_floats; ++i)
	{
		if (A[axis] != B[axis])
		{
			// The axis with the widest span gives the largest divisor; the clamp stops rounding
			// from leaving the range of the two ends.
			const float v = (rec[axis] - A[axis]) * ((B[i] - A[i]) / (B[axis] - A[axis])) + A[i];
			rec[i] = std::clamp(v, std::min(A[i], B[i]), std::max(A[i], B[i]));
		}
		else
			rec[i] = (A[i] + B[i]) * 0.5f;
	}
	const auto index = uint32_t(vertices.size());
	vertices.push_back(rec);
	cuts.emplace(key, index);
	return index;
}

void mesh_compact(std::vector<float*>& vertices, std::vector<uint32_t>& indices) { compact(vertices, indices); }
void mesh_compact(std::vector<float*>& vertices, std::vector<uint16_t>& indices) { compact(vertices, indices); }

bool test_cull_vert(const clip_class& v, const float sphere[4], const std::vector<float*>& vertices)
{
	const float* p = vertices[v.index];
	const float dx = p[0] - sphere[0], dy = p[1] - sphere[1], dz = p[2] - sphere[2];
	return dx * dx + dy * dy + dz * dz > sphere[3];
}

void test_clip_vert(clip_class& v, const float plane[4], const std::vector<float*>& vertices)
{
	const float d = plane_value(plane, vertices[v.index]);
	v.side = d < -k_plane_band ? -1 : d > k_plane_band ? 1 : 0;
}

int longest_coord(const float* values, int n)
{
	int best = 0;
	for (int i = 1; i < n; ++i)
		if (std::fabs(values[i]) > std::fabs(values[best]))
			best = i;
	return best;
}
