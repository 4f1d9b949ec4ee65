#pragma once
// Per-vertex normals of interleaved float vertex arrays (x, y, z first in each record, stride in
// floats), attribute interpolation in a triangle, and a tessellated piece of the earth's sphere.
// The world is y-up; (0, 1, 0) is the fallback normal wherever none can be computed.
#include <cstdint>

struct UTL_geoid;
struct ydl;
struct ydl_group;

// Flat normal per whole triangle (vertices 3t..3t+2); vertices of a trailing partial triangle
// get (0, 1, 0).
void OGL_calc_tri_normals(const float* vertices, float* normals, int count, int stride);
// Flat normal per whole quad (vertices 4q..4q+3); a trailing partial quad gets (0, 1, 0).
void OGL_calc_quad_normals(const float* vertices, float* normals, int count, int stride);
// Smoothed normal per vertex pair; a strip under four vertices, and the odd last vertex of an
// odd count, get (0, 1, 0).
void OGL_calc_quad_strip_normals(const float* vertices, float* normals, int count, int stride);
// Smooth normals of an indexed mesh, at float offset normal_offset of every record; only
// upward-facing triangles count. Triples naming a vertex outside the array are skipped.
void OGL_calc_tri_mesh_normals(float* const* first, float* const* end, const uint16_t* idx_first,
	const uint16_t* idx_end, int unused, int normal_offset);
void OGL_calc_tri_mesh_normals(float* const* first, float* const* end, const uint32_t* idx_first,
	const uint32_t* idx_end, int unused, int normal_offset);
void OGL_up_normals(float* normals, int count, int stride);
// Barycentric interpolation in the x-z plane of floats [first, end) of count records (stride
// floats apart) from the triangle a, b, c; unclamped, so points outside extrapolate. A triangle
// of zero area gives every record a's values.
void OGL_bathy_interp(const float* a, const float* b, const float* c, float* out, int count, int stride, int first,
	int end);
// A columns x rows grid on the earth's sphere around the geoid's reference point, over the
// angle box (lon0, lat0, lon1, lat1, degrees) and texture box (s0, t0, s1, t1), at altitude
// metres, into list (or a new list of group when null). corner_normals (12 floats, may be null)
// receives the normals of (0, 0), (0, rows), (columns, 0) and (columns, rows). Returns the list.
ydl* OGL_make_sphere_section(ydl_group* group, ydl* list, const UTL_geoid& geoid, const float angles[4],
	const float tex[4], int columns, int rows, float altitude, bool triangles, float* corner_normals);
