/*
 * Computes normals from triangle faces, blends vertex attributes across a triangle and tessellates
 * part of a sphere. The flat, strip and mesh variants build on one cross product, so they agree on
 * which winding faces up. Strides and offsets count floats, and normals go straight into the
 * caller's records. The sphere code works in doubles and narrows to float when storing, because
 * earth-sized terms cancel down to local coordinates.
 */
#include "core/OGL/OGL_mesh_normals.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/OGL/ydl.h"
#include "core/algo/UTL_geoid.h"

namespace {

struct vec3
{
	float x, y, z;
};

// (c - a) x (b - a), and its length.
vec3 raw_face_normal(const float* a, const float* b, const float* c, float& len)
{
	// The factors stand in reverse of the common order, so a triangle that runs clockwise seen
	// from above points up: a (0, 0, 0), b (1, 0, 0), c (0, 0, 1) give (0, 1, 0).
	const vec3 u{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
	const vec3 w{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
	const vec3 n{u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
	len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
	return n;
}

vec3 face_normal(const float* a, const float* b, const float* c)
{
	float len;
	const vec3 n = raw_face_normal(a, b, c, len);
	if (len == 0.0f)
		return {0.0f, 1.0f, 0.0f};
	return {n.x / len, n.y / len, n.z / len};
}

void put(float* dst, const vec3& n)
{
	dst[0] = n.x;
	dst[1] = n.y;
	dst[2] = n.z;
}

constexpr vec3 k_up{0.0f, 1.0f, 0.0f};

// A group takes the normal of its first three vertices, so a quad's fourth has no influence. With
// groups of 4, seven vertices give one quad and three leftovers sharing the face of 4, 5, 6; with
// six vertices the last two face up.
void flat_groups(const float* v, float* n, int count, int stride, int group)
{
	int i = 0;
	for (; i + group <= count; i += group)
	{
		const vec3 f = face_normal(v + i * stride, v + (i + 1) * stride, v + (i + 2) * stride);
		for (int k = 0; k < group; ++k)
			put(n + (i + k) * stride, f);
	}
	// A last quad short of one vertex still has its face; fewer than three vertices have none, and
	// reading on would pass the end of the vertices.
	const vec3 f = count - i >= 3 ? face_normal(v + i * stride, v + (i + 1) * stride, v + (i + 2) * stride) : k_up;
	for (; i < count; ++i)
		put(n + i * stride, f);
}

template <typename Index>
void tri_mesh_normals(float* const* first, float* const* end, const Index* idx_first, const Index* idx_end,
	int normal_offset)
{
	const size_t n_verts = size_t(end - first);
	// The normal slot doubles as the accumulator, so its old contents must be cleared first.
	for (float* const* p = first; p != end; ++p)
		put(*p + normal_offset, {0.0f, 0.0f, 0.0f});
	const size_t n_idx = size_t(idx_end - idx_first);
	for (size_t t = 0; t + 3 <= n_idx; t += 3)
	{
		const size_t i0 = idx_first[t], i1 = idx_first[t + 1], i2 = idx_first[t + 2];
		if (i0 >= n_verts || i1 >= n_verts || i2 >= n_verts)
			continue;  // an index past the vertices names nothing to add to
		float len;
		vec3 f = raw_face_normal(first[i0], first[i1], first[i2], len);
		if (len == 0.0f)
			continue;
		// Unit length here gives each face equal weight whatever its area.
		f = {f.x / len, f.y / len, f.z / len};
		// The negated test also drops a NaN, which would otherwise spread into the sums of three
		// vertices.
		if (!(f.y > 0.0f))
			continue;
		for (size_t i : {i0, i1, i2})
		{
			float* d = first[i] + normal_offset;
			d[0] += f.x;
			d[1] += f.y;
			d[2] += f.z;
		}
	}
	for (float* const* p = first; p != end; ++p)
	{
		float* d = *p + normal_offset;
		if (d[0] == 0.0f && d[1] == 0.0f && d[2] == 0.0f)
		{
			put(d, k_up);
			continue;
		}
		const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
		if (len > 0.0f)
			put(d, {d[0] / len, d[1] / len, d[2] / len});
	}
}

// Position along [lo, hi] at fraction num/den, clamped to the ends; the midpoint when den is 0.
double lerp_clamped(double lo, double hi, int num, int den)
{
	if (den == 0)
		return (lo + hi) * 0.5;
	const double v = lo + (hi - lo) * double(num) / double(den);
	// Rounding can carry the last step past its end; taking min and max allows a range that runs
	// downward.
	return std::clamp(v, std::min(lo, hi), std::max(lo, hi));
}

constexpr double k_earth_radius = 6378145.0;

}  // namespace

void OGL_calc_tri_normals(const float* vertices, float* normals, int count, int stride)
{
	flat_groups(vertices, normals, count, stride, 3);
}

void OGL_calc_quad_normals(const float* vertices, float* normals, int count, int stride)
{
	flat_groups(vertices, normals, count, stride, 4);
}

void OGL_calc_quad_strip_normals(const float* v, float* n, int count, int stride)
{
	// Fewer than two pairs make no quad, and an odd last vertex has no partner: both face up
	// rather than reading past the vertices.
	if (count < 4)
	{
		OGL_up_normals(n, std::max(count, 0), stride);
		return;
	}
	if (count & 1)
	{
		--count;
		put(n + count * stride, k_up);
	}
	auto pair = [&](int i, const vec3& f) {
		put(n + i * stride, f);
		put(n + (i + 1) * stride, f);
	};
	vec3 prev = face_normal(v, v + stride, v + 2 * stride);
	pair(0, prev);
	// prev is the face that ends at pair i, next the one that starts there. With six vertices the
	// pair at 0 takes face 0, the pair at 2 the blend of both faces and the pair at 4 face 1.
	for (int i = 2; i < count; i += 2)
	{
		if (i == count - 2)
		{
			pair(i, prev);
			break;
		}
		const vec3 next = face_normal(v + i * stride, v + (i + 1) * stride, v + (i + 2) * stride);
		// A negative dot product means the faces turn by more than 90 degrees; the pair then keeps
		// the earlier face, leaving a crease.
		if (prev.x * next.x + prev.y * next.y + prev.z * next.z < 0.0f)
			pair(i, prev);
		else
		{
			vec3 s{prev.x + next.x, prev.y + next.y, prev.z + next.z};
			const float len = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
			if (len > 0.0f)
				s = {s.x / len, s.y / len, s.z / len};
			pair(i, s);
		}
		prev = next;
	}
}

void OGL_calc_tri_mesh_normals(float* const* first, float* const* end, const uint16_t* idx_first,
	const uint16_t* idx_end, int, int normal_offset)
{
	tri_mesh_normals(first, end, idx_first, idx_end, normal_offset);
}

void OGL_calc_tri_mesh_normals(float* const* first, float* const* end, const uint32_t* idx_first,
	const uint32_t* idx_end, int, int normal_offset)
{
	tri_mesh_normals(first, end, idx_first, idx_end, normal_offset);
}

void OGL_up_normals(float* normals, int count, int stride)
{
	for (int i = 0; i < count; ++i)
		put(normals + i * stride, k_up);
}

void OGL_bathy_interp(const float* A, const float* B, const float* C, float* out, int count, int stride, int first,
	int end)
{
	// u is the signed area of the triangle in x-z and each weight a signed sub-area over u, so the
	// winding cancels out and the weights add up to 1. With A (0, 0), B (1, 0), C (0, 1) the point
	// (0.25, 0.25) gets 0.5, 0.25 and 0.25.
	const float u = ((C[2] - B[2]) * (B[0] - A[0]) - (C[0] - B[0]) * (B[2] - A[2])) * 0.5f;
	for (int k = 0; k < count; ++k)
	{
		float* p = out + k * stride;
		if (u == 0.0f)
		{
			for (int j = first; j < end; ++j)
				p[j] = A[j];
			continue;
		}
		// Read before the loop below, since the range may cover floats 0 and 2 and overwrite them.
		const float px = p[0], pz = p[2];
		const float wa = ((pz - C[2]) * (C[0] - B[0]) - (px - C[0]) * (C[2] - B[2])) * 0.5f / u;
		const float wb = ((pz - A[2]) * (A[0] - C[0]) - (px - A[0]) * (A[2] - C[2])) * 0.5f / u;
		const float wc = ((B[0] - A[0]) * (pz - B[2]) - (px - B[0]) * (B[2] - A[2])) * 0.5f / u;
		for (int j = first; j < end; ++j)
			p[j] = C[j] * wc + (B[j] * wb + A[j] * wa);
	}
}

ydl* OGL_make_sphere_section(ydl_group* group, ydl* list, const UTL_geoid& geoid, const float angles[4],
	const float tex[4], int a, int b, float altitude, bool triangles, float* corner_normals)
{
	if (!list)
		list = ydl_allocate(group, triangles ? 4 : 7, 1, 0, 1, 0, 0);
	// These are cell counts: zero still leaves one column or row of vertices, at the middle of the
	// box, but no indices.
	a = std::max(a, 0);
	b = std::max(b, 0);
	const int per_cell = triangles ? 6 : 4;
	float* pos = nullptr;
	unsigned* idx = nullptr;
	unsigned base = 0;
	int stride = 0;
	ydl_reserve_command(list, (a + 1) * (b + 1), per_cell * a * b, &pos, nullptr, nullptr, nullptr, nullptr, &idx,
		&base, &stride);
	const double rad = std::numbers::pi / 180.0;
	const double radius = k_earth_radius + altitude;
	const double alpha = geoid.lon_ref * rad;
	const double sb = geoid.sin_lat, cb = geoid.cos_lat;
	for (int r = 0; r <= b; ++r)
		for (int c = 0; c <= a; ++c)
		{
			const double lon = lerp_clamped(angles[0], angles[2], c, a);
			const double lat = lerp_clamped(angles[1], angles[3], r, b) * rad;
			const double dl = lon * rad - alpha;
			// dl is the angle east of the reference meridian. X and Y are offsets from the
			// reference point, then turned by its latitude so that y is up and z runs south there;
			// a vertex at the reference point lands on (0, altitude, 0).
			const double x = std::sin(dl) * std::cos(lat) * radius;
			const double X = std::cos(dl) * std::cos(lat) * radius - cb * k_earth_radius;
			const double Y = sb * k_earth_radius - std::sin(lat) * radius;
			const double y = cb * X - sb * Y, z = sb * X + cb * Y;
			float* v = pos + (r * (a + 1) + c) * stride;
			v[0] = float(x);
			v[1] = float(y);
			v[2] = float(z);
			// The earth's centre lies at (0, -k_earth_radius, 0) in these coordinates, so adding
			// the radius gives the outward direction.
			double nx = x, ny = y + k_earth_radius, nz = z;
			const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
			if (len > 0.0)
			{
				nx /= len;
				ny /= len;
				nz /= len;
			}
			v[3] = float(nx);
			v[4] = float(ny);
			v[5] = float(nz);
			v[6] = float(lerp_clamped(tex[0], tex[2], c, a));
			v[7] = float(lerp_clamped(tex[1], tex[3], r, b));
			if (corner_normals)
			{
				// Slots: (0, 0), (0, rows), (columns, 0), (columns, rows); a zero count fills two.
				for (int slot = 0; slot < 4; ++slot)
					if (c == (slot < 2 ? 0 : a) && r == ((slot & 1) ? b : 0))
						put(corner_normals + slot * 3, {v[3], v[4], v[5]});
			}
		}
	for (int r = 0; r < b; ++r)
		for (int c = 0; c < a; ++c)
		{
			// The four corners go around one cell. With two columns the first cell is 0, 3, 4, 1
			// past base, making triangles 0, 3, 4 and 0, 4, 1.
			const unsigned P = base + unsigned(r * (a + 1) + c), Q = P + unsigned(a + 1), S = Q + 1, T = P + 1;
			if (triangles)
			{
				const unsigned tri[6] = {P, Q, S, P, S, T};
				idx = std::copy(tri, tri + 6, idx);
			}
			else
			{
				const unsigned quad[4] = {P, Q, S, T};
				idx = std::copy(quad, quad + 4, idx);
			}
		}
	return list;
}
