/*
 * Turns modelview and projection matrices into six clip planes and stores them twice: transposed
 * in group_a and group_b, and plane by plane in frustum_planes. The matrix set-ups lead to
 * six_planes, which reads the planes off a combined matrix, then to fill_groups and pack_planes;
 * setup_accept_all writes constants instead. Normals point inwards, in the space the matrix maps
 * from. A set-up has to run before the extract methods, which only read back what it stored. Two
 * free functions recover near and far distances from a projection and merge two eyes' frusta.
 */
#include "core/OGL/OGL_cull.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/gfx/OGL_matrix.h"
#include "core/types/assert.h"

namespace {

// These values index the output of six_planes, so their order must match its kinds table and the
// order in which pack_planes stores a set.
enum plane_kind
{
	k_left,
	k_right,
	k_bottom,
	k_top,
	k_near,
	k_far,
};

// Row 3 plus or minus row (0 x, 1 y, 2 z) of a column-major matrix, in its own precision.
template <class T>
void raw_plane(const T* m, int row, T sign, T out[4])
{
	// Clip space keeps -w <= x <= w, so w + x >= 0 is the left plane and w - x >= 0 the right one.
	// Element 4 * c + row is column c of that row.
	for (int c = 0; c < 4; ++c)
		out[c] = m[4 * c + 3] + sign * m[4 * c + row];
}

void normalize(float p[4])
{
	const float len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
	// Dividing w as well leaves the plane where it is and turns its value into a distance: (0, 0,
	// 2, 6) becomes (0, 0, 1, 3). A plane with no normal stays as it is, which avoids a division
	// by zero.
	if (len != 0.0f)
		for (int i = 0; i < 4; ++i)
			p[i] /= len;
}

void normalize(double p[4])
{
	const double len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
	if (len != 0.0)
		for (int i = 0; i < 4; ++i)
			p[i] /= len;
}

// The six normalised planes; sums formed in T, rounded to float before normalising.
template <class T>
void six_planes(const T* m, float out[6][4])
{
	static const struct
	{
		int row;
		int sign;
	} kinds[6] = {{0, 1}, {0, -1}, {1, 1}, {1, -1}, {2, 1}, {2, -1}};
	for (int k = 0; k < 6; ++k)
	{
		T p[4];
		raw_plane(m, kinds[k].row, T(kinds[k].sign), p);
		for (int i = 0; i < 4; ++i)
			out[k][i] = float(p[i]);
		normalize(out[k]);
	}
}

void set_lane(float group[16], int lane, const float p[4])
{
	// Lane 2, for example, occupies elements 2, 6, 10 and 14 of the group.
	for (int i = 0; i < 4; ++i)
		group[4 * i + lane] = p[i];
}

void get_lane(const float group[16], int lane, float p[4])
{
	for (int i = 0; i < 4; ++i)
		p[i] = group[4 * i + lane];
}

// sixth is read unconditionally, so a caller without an extra plane passes one of the six again.
void fill_groups(cull_context& c, const float planes[6][4], const float* sixth)
{
	set_lane(c.group_a, 0, planes[k_near]);
	set_lane(c.group_a, 1, planes[k_far]);
	set_lane(c.group_a, 2, planes[k_left]);
	set_lane(c.group_a, 3, planes[k_right]);
	set_lane(c.group_b, 0, planes[k_bottom]);
	set_lane(c.group_b, 1, planes[k_top]);
	set_lane(c.group_b, 2, sixth);
	set_lane(c.group_b, 3, planes[k_top]);
}

template <class T>
void setup_single(cull_context& c, const T* mvp, const float* extra)
{
	float planes[6][4];
	six_planes(mvp, planes);
	fill_groups(c, planes, extra ? extra : planes[k_far]);
	// Both precisions fill plane set 0, so that set 0 answers after either set-up.
	cull_context::pack_planes(planes[0], planes[1], planes[2], planes[3], planes[4], planes[5], extra,
		c.frustum_planes[0]);
	c.frustum_count = 1;
}

template <class T>
void setup_from(cull_context& c, const T* modelview, const T* projection, float far_clip)
{
	T mvp[16];
	if constexpr (sizeof(T) == sizeof(double))
		multMatricesd(mvp, projection, modelview);
	else
		multMatricesf(mvp, projection, modelview);
	if (far_clip == 0.0f)
	{
		setup_single(c, mvp, nullptr);
		return;
	}
	float extra[4];
	// Row 2 minus far_clip times row 3 gives eye z - far_clip * eye w, in the same space as the
	// other planes. With far_clip -100 and eye w 1, an eye z of -50 gives 50 and stays, while -150
	// gives -50 and is cut.
	for (int i = 0; i < 4; ++i)
		extra[i] = float(modelview[4 * i + 2] - T(far_clip) * modelview[4 * i + 3]);
	setup_single(c, mvp, extra);
}

void cross(double out[3], const double a[3], const double b[3])
{
	out[0] = a[1] * b[2] - a[2] * b[1];
	out[1] = a[2] * b[0] - a[0] * b[2];
	out[2] = a[0] * b[1] - a[1] * b[0];
}

double dot3(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

void cull_context::setup(const double modelview[16], const double projection[16], float far_clip)
{
	setup_from(*this, modelview, projection, far_clip);
}

void cull_context::setup(const float modelview[16], const float projection[16], float far_clip)
{
	setup_from(*this, modelview, projection, far_clip);
}

void cull_context::setup_mvp(const double mvp[16], const float extra[4]) { setup_single(*this, mvp, extra); }
void cull_context::setup_mvp(const float mvp[16], const float extra[4]) { setup_single(*this, mvp, extra); }

void cull_context::setup_mvp_multi_ortho(int count, const float* mvps, const float extra[4])
{
	YQ_ASSERT(count >= 1 && count <= 4);
	for (int v = 0; v < count; ++v)
	{
		float planes[6][4];
		six_planes(mvps + 16 * v, planes);
		pack_planes(planes[0], planes[1], planes[2], planes[3], planes[4], planes[5], extra, frustum_planes[v]);
	}
	frustum_count = count;

	float combined[6][4];
	six_planes(mvps, combined);
	for (int k = 0; k < 6; ++k)
		for (int v = 1; v < count; ++v)
		{
			float planes[6][4];
			six_planes(mvps + 16 * v, planes);
			// Normals point inwards, so the larger w is the looser plane: of x + 5 >= 0 and x + 8
			// >= 0, the second keeps x down to -8 and contains the first.
			combined[k][3] = std::max(combined[k][3], planes[k][3]);
		}
	// Repeating bottom in lane 2 tells extract_frustum_planes that there is no extra plane, so it
	// takes far from group A.
	fill_groups(*this, combined, extra ? extra : combined[k_bottom]);
}

void cull_context::setup_stereo(const double modelview[16], const double view0[16], const double view1[16],
	const double projection0[16], const double projection1[16])
{
	double view[16], projection[16];
	if (!OGL_calc_culling_frustum_from_stereo(view0, view1, projection0, projection1, view, projection))
	{
		setup_accept_all();
		return;
	}
	double mvp[16];
	multMatricesd(mvp, projection, modelview);
	setup_mvp(mvp, nullptr);
}

void cull_context::setup_accept_all()
{
	// A point gives 0 + 0 + 0 + 1 = 1 here, which passes the >= 0 test wherever it lies.
	const float all[4] = {0.0f, 0.0f, 0.0f, 1.0f};
	for (int lane = 0; lane < 4; ++lane)
	{
		set_lane(group_a, lane, all);
		set_lane(group_b, lane, all);
	}
	for (auto& plane : frustum_planes[0])
		std::memcpy(plane, all, sizeof(all));
	frustum_count = 1;
}

void cull_context::extract_frustum_planes(float out[6][4]) const
{
	get_lane(group_a, 2, out[k_left]);
	get_lane(group_a, 3, out[k_right]);
	get_lane(group_b, 0, out[k_bottom]);
	get_lane(group_b, 1, out[k_top]);
	get_lane(group_a, 0, out[k_near]);
	float lane2[4];
	get_lane(group_b, 2, lane2);
	// Compared as numbers: a zero of the other sign is no extra plane.
	bool differs = false;
	for (int i = 0; i < 4; ++i)
		differs |= lane2[i] != out[k_bottom][i];
	// setup_single puts far itself in lane 2 when there is no extra plane; that differs from
	// bottom too, and the copy then yields far just as the other branch would.
	if (differs)
		std::memcpy(out[k_far], lane2, sizeof(lane2));
	else
		get_lane(group_a, 1, out[k_far]);
}

void cull_context::extract_individual_frustum_planes(float out[6][4], int index) const
{
	// A set-up writes only the sets below frustum_count, so index should come from that range.
	YQ_ASSERT(index >= 0 && index < 4);
	std::memcpy(out, frustum_planes[index], sizeof(frustum_planes[index]));
}

void cull_context::pack_planes(const float* p0, const float* p1, const float* p2, const float* p3, const float* p4,
	const float* p5, const float* p6, float out[6][4])
{
	const float* planes[6] = {p0, p1, p2, p3, p4, p6 ? p6 : p5};
	for (int k = 0; k < 6; ++k)
		std::memcpy(out[k], planes[k], 4 * sizeof(float));
}

bool OGL_extract_near_far_clip_distance(const double p[16], double& near_z, double& far_z)
{
	// A sum and a difference are both zero only when both numbers are, so this demands that x and
	// y play no part in clip z or w.
	if (p[7] - p[6] != 0.0 || p[3] - p[2] != 0.0 || p[6] + p[7] != 0.0 || p[2] + p[3] != 0.0)
		return false;
	// These solve the near and far planes for -z. Near 1 and far 3 give p[10] = -2, p[11] = -1,
	// p[14] = -3, p[15] = 0, hence -3 / -3 = 1 and 3 / 1 = 3.
	near_z = (p[14] + p[15]) / (p[10] + p[11]);
	far_z = (p[15] - p[14]) / (p[11] - p[10]);
	return true;
}

bool OGL_calc_culling_frustum_from_stereo(const double view0[16], const double view1[16],
	const double projection0[16], const double projection1[16], double out_view[16], double out_projection[16])
{
	double c0[16], c1[16];
	multMatricesd(c0, projection0, view0);
	multMatricesd(c1, projection1, view1);
	double l[4], r[4], b[4], t[4];
	raw_plane(c0, 0, 1.0, l);
	raw_plane(c1, 0, -1.0, r);
	raw_plane(c0, 1, 1.0, b);
	raw_plane(c0, 1, -1.0, t);
	for (double* p : {l, r, b, t})
		normalize(p);
	// The comparison is exact: even a slight tilt of an eye makes the merge fail, and setup_stereo
	// then accepts everything.
	if (l[1] != 0.0 || r[1] != 0.0 || b[0] != 0.0 || t[0] != 0.0)
		return false;
	double rt[3], tl[3], lr[3];
	cross(rt, r, t);
	cross(tl, t, l);
	cross(lr, l, r);
	const double s = dot3(l, rt);
	// Zero means the left, right and top planes meet in no single point, as with the parallel
	// sides of an orthographic projection.
	if (s == 0.0)
		return false;
	double n0, f0, n1, f1;
	if (!OGL_extract_near_far_clip_distance(projection0, n0, f0) ||
		!OGL_extract_near_far_clip_distance(projection1, n1, f1))
		return false;
	setIdentityMatrixd(out_view);
	// The point where the left, right and top planes meet, from the three-plane formula; the
	// bottom plane's w takes no part.
	for (int i = 0; i < 3; ++i)
		out_view[12 + i] = -(l[3] * rt[i] + r[3] * tl[i] + t[3] * lr[i]) / s;
	const double n = std::min(n0, n1), f = std::max(f0, f1);
	// On a plane through the apex, l[0] x + l[2] z = 0 at z = -n gives x = n * l[2] / l[0]: a left
	// normal along (1, 0, -1) with n = 2 puts the edge at -2.
	buildFrustumMatrixd(out_projection, n * l[2] / l[0], n * r[2] / r[0], n * b[2] / b[1], n * t[2] / t[1], n, f);
	return true;
}
