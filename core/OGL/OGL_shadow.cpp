/*
 * Fits an orthographic light projection around a slice of a camera's frustum: the slice's corners
 * give a bounding sphere in eye space, the sphere is moved to light space, and a box around it is
 * snapped to whole texels. LookAtCamera turns a cascade's fractions into slice distances and
 * stores the result in the camera it is called on. The remaining functions stand alone: a
 * projective mapping solved as a linear system, and two angle helpers.
 */
#include "core/OGL/OGL_shadow.h"

#include <jama/jama_lu.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/OGL/OGL_camera.h"
#include "core/OGL/OGL_cull.h"
#include "core/gfx/OGL_matrix.h"
#include "core/types/UTL_stat.h"

namespace {

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross3(const double* a, const double* b, double* out)
{
	out[0] = a[1] * b[2] - a[2] * b[1];
	out[1] = a[2] * b[0] - a[0] * b[2];
	out[2] = a[0] * b[1] - a[1] * b[0];
}

void normalise3(double* v)
{
	const double len = std::sqrt(dot3(v, v));
	// A zero vector is left as it is, not divided by zero.
	if (len > 0.0)
		for (int i = 0; i < 3; ++i)
			v[i] /= len;
}

double dist2(const double* a, const double* b)
{
	const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
	return dot3(d, d);
}

void transform_point(const double m[16], const double p[3], double out[4])
{
	for (int r = 0; r < 4; ++r)
		out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
}

float tunable(const char* name, float fallback)
{
	// The lookup is by name on every call, and the fallback applies while no such statistic is
	// registered.
	const UTL_stat* s = UTL_stat::find(name);
	return s ? UTL_stat::GetFloat(s) : fallback;
}

}  // namespace

void sphere_for_two_points(const double a[3], const double b[3], double out[4])
{
	for (int i = 0; i < 3; ++i)
		out[i] = (a[i] + b[i]) * 0.5;
	// The squared radius is a quarter of the squared distance: points 10 apart give 100 * 0.25 =
	// 25.
	out[3] = dist2(a, b) * 0.25;
}

void sphere_for_three_points(const double a[3], const double b[3], const double c[3], double out[4])
{
	// Works relative to c, which is added back at the end. With c at the origin, a = (2, 0, 0) and
	// b = (0, 2, 0): n = (0, 0, 4), nn = 16, D = (-8, 8, 0), D x n = (32, 32, 0), and dividing by
	// 32 gives the centre (1, 1, 0) with squared radius 2.
	const double ap[3] = {a[0] - c[0], a[1] - c[1], a[2] - c[2]};
	const double bp[3] = {b[0] - c[0], b[1] - c[1], b[2] - c[2]};
	double n[3];
	cross3(ap, bp, n);
	const double nn = dot3(n, n);
	if (nn == 0.0)
	{
		// Collinear: no circle through them, and dividing by |n|^2 = 0 would give a non-finite sphere;
		// the farthest pair's sphere holds all three.
		const double ab = dist2(a, b), ac = dist2(a, c), bc = dist2(b, c);
		if (ab >= ac && ab >= bc)
			sphere_for_two_points(a, b, out);
		else if (ac >= bc)
			sphere_for_two_points(a, c, out);
		else
			sphere_for_two_points(b, c, out);
		return;
	}
	const double la = dot3(ap, ap), lb = dot3(bp, bp);
	const double D[3] = {la * bp[0] - lb * ap[0], la * bp[1] - lb * ap[1], la * bp[2] - lb * ap[2]};
	double dn[3];
	cross3(D, n, dn);
	for (int i = 0; i < 3; ++i)
		out[i] = c[i] + dn[i] / (2.0 * nn);
	out[3] = dist2(a, out);
}

bool point_in_sphere(const double p[3], const double sphere[4]) { return sphere[3] > dist2(sphere, p); }

void sphere_for_trapezoid(const double p0[3], const double p1[3], const double p2[3], const double p3[3],
	double out[4])
{
	double s[4];
	// The far diagonal's sphere is enough when the near end is small or close to the far one.
	// Otherwise the sphere has to pass through a near corner too. In a symmetric frustum the four
	// points lie on one circle, so whichever way rounding sends the strict test for p3, both
	// three-point spheres are the same.
	sphere_for_two_points(p0, p1, s);
	if (!point_in_sphere(p2, s))
	{
		sphere_for_three_points(p0, p1, p2, s);
		if (!point_in_sphere(p3, s))
			sphere_for_three_points(p0, p1, p3, s);
	}
	for (int i = 0; i < 4; ++i)
		out[i] = s[i];
}

void OGL_calc_shadow_slice(const double V[16], const double P[16], const double l[3], double slice_near,
	double slice_far, int resolution, double out_view[16], double out_proj[16], double out_combined[16])
{
	// Camera to world, V taken as rigid.
	double W[16];
	// The inverse of a rigid matrix is its transposed rotation, with the translation turned by it
	// and negated.
	for (int c = 0; c < 3; ++c)
		for (int r = 0; r < 3; ++r)
			W[4 * c + r] = V[4 * r + c];
	for (int r = 0; r < 3; ++r)
		W[12 + r] = -(V[4 * r] * V[12] + V[4 * r + 1] * V[13] + V[4 * r + 2] * V[14]);
	for (int c = 0; c < 4; ++c)
		W[4 * c + 3] = V[4 * c + 3];

	// Slopes x / -z and y / -z of the frustum's edges at clip -1 and +1. With P[0] = 1 and P[8] =
	// 0 they are -1 and 1, so at distance 10 the corners are at x = -10 and 10.
	const double sx0 = (P[8] - 1.0) / P[0], sy0 = (P[9] - 1.0) / P[5];
	const double sx1 = 2.0 / P[0] + sx0, sy1 = 2.0 / P[5] + sy0;
	const double f = slice_far, n = slice_near;
	const double p0[3] = {sx0 * f, sy0 * f, -f}, p1[3] = {sx1 * f, sy1 * f, -f};
	const double p2[3] = {sx0 * n, sy0 * n, -n}, p3[3] = {sx1 * n, sy1 * n, -n};
	double sphere[4];
	sphere_for_trapezoid(p0, p1, p2, p3, sphere);
	// The radius depends on the projection and slice distances alone, so the box and its texel
	// size stay the same while the camera turns.
	const double r = std::sqrt(sphere[3]);

	// A view looks down its -z axis, so the +z row points against the light.
	double fz[3] = {-l[0], -l[1], -l[2]};
	normalise3(fz);
	// The cross product of the world's y axis and fz, which keeps the light view's x axis
	// horizontal.
	double x[3] = {fz[2], 0.0, -fz[0]};
	normalise3(x);
	double y[3];
	cross3(fz, x, y);
	normalise3(y);
	const double E[3] = {W[12], W[13], W[14]};
	double L[16];
	setIdentityMatrixd(L);
	const double* rows[3] = {x, y, fz};
	for (int row = 0; row < 3; ++row)
	{
		for (int c = 0; c < 3; ++c)
			L[4 * c + row] = rows[row][c];
		// Puts the camera's position at the light view's origin.
		L[12 + row] = -dot3(rows[row], E);
	}
	for (int i = 0; i < 16; ++i)
		out_view[i] = L[i];

	double M[16];
	// The sphere was found in the camera's eye space, so it needs eye to world, then world to
	// light.
	multMatricesd(M, L, W);
	double cl[4];
	transform_point(M, sphere, cl);

	const double d = 2.0 * r;
	// Moves the near side towards the light to keep casters outside the slice. With the fallbacks
	// and r = 50, pad is 100 + 100 = 200, so the near distance is 250 before the centre and the
	// far one 50 behind it.
	const double pad = tunable("shadow/csm/pad_near_const", 100.0f) + tunable("shadow/csm/pad_near_ratio", 1.0f) * d;
	const double near_d = -cl[2] - r - pad, far_d = -cl[2] + r;
	// A zero-size slice would make the texel 0 and the snapped bounds non-finite.
	if (resolution <= 0 || d == 0.0)
		buildOrthoMatrixd(out_proj, cl[0] - r, cl[0] + r, cl[1] - r, cl[1] + r, near_d, far_d);
	else
	{
		// Edges on a texel grid fixed to the world origin, so the box keeps its phase as the camera moves.
		const double t = d / resolution;
		const double o[3] = {0.0, 0.0, 0.0};
		double ol[4];
		transform_point(L, o, ol);
		// kx is minus the origin's offset within its texel. For t = 2 and ol[0] = 5, kx = 4 - 5 =
		// -1; a left edge at 7.5 goes to 6 + 1 = 7, one whole texel from the origin. Both edges
		// are floored alike, so the width stays at resolution texels.
		const double kx = std::floor(ol[0] / t) * t - ol[0], ky = std::floor(ol[1] / t) * t - ol[1];
		buildOrthoMatrixd(out_proj, std::floor((cl[0] - r) / t) * t - kx, std::floor((cl[0] + r) / t) * t - kx,
			std::floor((cl[1] - r) / t) * t - ky, std::floor((cl[1] + r) / t) * t - ky, near_d, far_d);
	}
	multMatricesd(out_combined, out_proj, M);
}

void make_affine_matrix(const float q[8], float x0, float y0, float x1, float y1, double out[16])
{
	setIdentityMatrixd(out);
	// Without width or height, corners coincide and the system has no single solution.
	if (x0 == x1 || y0 == y1)
		return;
	const float corners[4][2] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
	TNT::Array2D<double> A(8, 8, 0.0);
	TNT::Array1D<double> b(8, 0.0);
	for (int k = 0; k < 4; ++k)
	{
		// The mapping is u = (s0 X + s1 Y + s2) / (s6 X + s7 Y + 1), with s3 to s5 on top for v.
		// Multiplying by the denominator makes it linear, so four corners give eight equations for
		// eight unknowns.
		const float X = corners[k][0], Y = corners[k][1], u = q[2 * k], v = q[2 * k + 1];
		const float r0[8] = {X, Y, 1, 0, 0, 0, -u * X, -u * Y};
		const float r1[8] = {0, 0, 0, X, Y, 1, -v * X, -v * Y};
		for (int j = 0; j < 8; ++j)
		{
			A[2 * k][j] = r0[j];
			A[2 * k + 1][j] = r1[j];
		}
		b[2 * k] = u;
		b[2 * k + 1] = v;
	}
	JAMA::LU<double> lu(A);
	if (!lu.isNonsingular())
		return;
	const TNT::Array1D<double> s = lu.solve(b);
	const double m[16] = {s[0], s[3], 0, s[6], s[1], s[4], 0, s[7], 0, 0, 1, 0, s[2], s[5], 0, 1};
	// Scaling the whole matrix doesn't change the divided result, but it makes w positive at the
	// first corner, which clipping needs.
	const double sign = (s[6] * x0 + s[7] * y0 + 1.0 < 0.0) ? -1.0 : 1.0;
	for (int i = 0; i < 16; ++i)
		out[i] = m[i] * sign;
}

void correct_euler(float heading, float& first, float& second, const float up[3])
{
	const float ang = float(double(heading) * std::numbers::pi / 180.0);
	const float s = std::sin(ang), c = std::cos(ang);
	const float a[3] = {c, 0.0f, s};
	auto cross = [](const float* p, const float* q, float* o) {
		o[0] = p[1] * q[2] - p[2] * q[1];
		o[1] = p[2] * q[0] - p[0] * q[2];
		o[2] = p[0] * q[1] - p[1] * q[0];
	};
	auto normalise = [](float* v) {
		const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
		if (len > 0.0f)
			for (int i = 0; i < 3; ++i)
				v[i] /= len;
	};
	// F is perpendicular to the heading direction and up, and T completes the frame. For heading 0
	// and up = (0, 0.8, 0.6), F = (0, -0.6, 0.8), so first is atan2(0.6, 0.8), about 36.9 degrees,
	// and second is 0.
	float F[3], T[3];
	cross(a, up, F);
	cross(up, F, T);
	normalise(T);
	normalise(F);
	// Rounding can take F[1] squared just past 1, and the clamp keeps the root real.
	const float k = std::clamp(1.0f - F[1] * F[1], 0.0f, 1.0f);
	const float q = std::sqrt(k);
	first = std::atan2(-F[1], q) * 57.295776f;
	// With F vertical, T and up are both horizontal and atan2 has no angle to find, so 0 is
	// chosen.
	second = q != 0.0f ? std::atan2(-T[1], up[1]) * 57.295776f : 0.0f;
}

void rotate_normal_vector(float v[3], float angle)
{
	const float a = angle * 0.017453294f;
	const float c = std::cos(a), s = std::sin(a);
	// Both results are computed before either is stored. A positive angle turns +x towards +z: (1,
	// 0, 0) at 90 degrees becomes (0, 0, 1).
	const float x = v[0] * c - v[2] * s, z = v[0] * s + v[2] * c;
	v[0] = x;
	v[2] = z;
}

void ycam_class::LookAtCamera(const ycam_class& cam, const void*, const double light_dir[3], float, float start,
	float end, int resolution, const void*, double out_combined[16], double out_view[16])
{
	// Cameras hold near and far as negative eye-space z, while the slice code takes positive
	// distances. With near 1, far 101, start 0.1 and end 0.5 the slice runs from 11 to 51; a start
	// of exactly -1 begins it at the eye.
	const double n = -cam.near_z, f = -cam.far_z;
	const double slice_near = start == -1.0f ? 0.0 : n + start * (f - n);
	const double slice_far = n + end * (f - n);
	OGL_calc_shadow_slice(cam.camera, cam.projection, light_dir, slice_near, slice_far, resolution, camera,
		projection, out_combined);
	double near_d = 0.0, far_d = 0.0;
	// Read back from the new projection, since padding moved its near side; negated again for
	// storage.
	OGL_extract_near_far_clip_distance(projection, near_d, far_d);
	near_z = float(-near_d);
	far_z = clip_far_z = float(-far_d);
	for (int i = 0; i < 16; ++i)
		out_view[i] = camera[i];
}
