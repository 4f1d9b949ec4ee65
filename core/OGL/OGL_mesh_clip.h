#pragma once
// Cutting an indexed triangle mesh by clip volumes: a plane (a, b, c, d) restricted to a sphere
// (centre x, y, z, squared radius), 8 floats each. Triangles with a vertex inside a sphere lose
// the part on the plane's negative side; cut vertices are shared by the triangles of an edge and
// come from a pool that keeps owning them. Vertex records are floats, x, y, z first.
#include <cstdint>
#include <map>
#include <vector>

class UTL_lazy_mempool;

struct cut_src
{
	uint32_t lo;
	uint32_t hi;
	int volume;
	auto operator<=>(const cut_src&) const = default;
};
using cut_map = std::map<cut_src, uint32_t>;

// A vertex index and its side of a plane: -1 below -0.01, +1 above 0.01, 0 between.
struct clip_class
{
	uint32_t index;
	int side;
};

// With 16-bit indices a run that would need a vertex index above 65535 leaves the mesh as it was
// (cut records made so far stay in the pool); so does a record larger than the pool can give.
void clip_mesh(std::vector<float*>& vertices, int record_floats, std::vector<uint32_t>& indices,
	const float* volumes, int volume_count, UTL_lazy_mempool& pool);
void clip_mesh(std::vector<float*>& vertices, int record_floats, std::vector<uint16_t>& indices,
	const float* volumes, int volume_count, UTL_lazy_mempool& pool);

// Appends the triangle's remains to out as a fan; true when it changed. False from
// find_make_cut (no record) is reported through ok.
bool clip_triangle(const uint32_t tri[3], std::vector<uint32_t>& out, std::vector<float*>& vertices,
	UTL_lazy_mempool& pool, int record_floats, cut_map& cuts, const float* volumes, int volume_count, bool& ok);
// The index of the vertex where edge ab meets plane for that volume, made on first use;
// UINT32_MAX when the pool could not give a record.
uint32_t find_make_cut(uint32_t a, uint32_t b, std::vector<float*>& vertices, UTL_lazy_mempool& pool,
	int record_floats, const float plane[4], int volume, cut_map& cuts);
// Drops vertices the indices do not use, renumbering in order of first use.
void mesh_compact(std::vector<float*>& vertices, std::vector<uint32_t>& indices);
void mesh_compact(std::vector<float*>& vertices, std::vector<uint16_t>& indices);
// True when the vertex lies outside the sphere (x, y, z, squared radius).
bool test_cull_vert(const clip_class& v, const float sphere[4], const std::vector<float*>& vertices);
void test_clip_vert(clip_class& v, const float plane[4], const std::vector<float*>& vertices);
// Index of the largest magnitude among the first n values; ties go to the earlier; 0 when n < 2.
int longest_coord(const float* values, int n);
