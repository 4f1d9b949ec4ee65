/*
 * Reads or bends the current projection, working from the column-major matrices in the thread's
 * context. Corners come from inverting the projection, while the reconstruction coefficients come
 * straight from its entries and assume a perspective matrix whose clip w is -z.
 */
#include "core/OGL/OGL_proj_query.h"

#include "core/OGL/OGL_context.h"
#include "core/gfx/OGL_matrix.h"
#include "core/OGL/OGL_transform.h"
#include "core/gfx/gfx_framebuffer.h"
#include "core/gfx/gfx_immediate.h"

void OGL_modify_projection_matrix(const float plane[4])
{
	OGL_context* ctx = OGL_get_context();
	double inv[16];
	if (!invertMatrixd(inv, ctx->modelview))
		return;
	// A plane is a row vector, so it goes to eye space by multiplying with the inverse modelview
	// from the right.
	double C[4];
	for (int j = 0; j < 4; ++j)
		C[j] = inv[4 * j] * plane[0] + inv[4 * j + 1] * plane[1] + inv[4 * j + 2] * plane[2] +
			inv[4 * j + 3] * plane[3];
	// C[3] is the plane's value at the eye, so only a plane with the eye on its negative side is
	// used.
	if (C[3] >= 0.0)
		return;
	double P[16];
	for (int i = 0; i < 16; ++i)
		P[i] = ctx->projection[0][i];
	auto sgn = [](double v) { return v < 0.0 ? -1.0 : 1.0; };
	// q is the eye-space far corner on the plane's side. The z row becomes k * C minus the w row:
	// points on the plane get z = -w, the near limit, and q gets z = 2 - 1 = 1 = w, so it stays on
	// the far plane.
	const double q[4] = {(sgn(C[0]) + P[8]) / P[0], (sgn(C[1]) + P[9]) / P[5], -1.0, (1.0 + P[10]) / P[14]};
	const double k = 2.0 / (C[0] * q[0] + C[1] * q[1] + C[2] * q[2] + C[3] * q[3]);
	P[2] = C[0] * k;
	P[6] = C[1] * k;
	P[10] = C[2] * k + 1.0;
	P[14] = C[3] * k;
	glProjLoadMatrixd(P);
}

void OGL_get_frustum_corners(float c0[3], float c1[3], float c2[3], float c3[3], float* near_z, float* far_z,
	int view)
{
	const OGL_context* ctx = OGL_get_context();
	double I[16];
	if (!invertMatrixd(I, ctx->projection[view]))
		return;
	auto unproject = [&](double x, double y, double z, double out[3]) {
		double p[4];
		for (int r = 0; r < 4; ++r)
			p[r] = I[r] * x + I[4 + r] * y + I[8 + r] * z + I[12 + r];
		for (int i = 0; i < 3; ++i)
			out[i] = p[i] / p[3];
	};
	float* outs[4] = {c0, c1, c2, c3};
	const double xy[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
	for (int k = 0; k < 4; ++k)
	{
		double p[3];
		unproject(xy[k][0], xy[k][1], 1.0, p);
		for (int i = 0; i < 3; ++i)
			outs[k][i] = float(p[i]);
	}
	double p[3];
	if (near_z)
	{
		unproject(0, 0, -1, p);
		*near_z = float(p[2]);
	}
	if (far_z)
	{
		unproject(0, 0, 1, p);
		*far_z = float(p[2]);
	}
}

void OGL_get_frustum_reconstruction_coefficients(float out[4], int width, int height, int view, bool bottom_up)
{
	const std::vector<gfx_viewport>& viewports = GFX_get_viewports();
	if (view < 0 || size_t(view) >= viewports.size())
		return;
	OGL_frustum_reconstruction_coefficients(
		out, OGL_get_context()->projection[view], viewports[size_t(view)], width, height, bottom_up);
}

void OGL_frustum_reconstruction_coefficients(float out[4], const double P[16], const gfx_viewport& vp, int width,
	int height, bool bottom_up)
{
	const float sx = float(2.0 / P[0]), sy = float(2.0 / P[5]);
	// Clip x / w is P[0] * x / -z - P[8], so the ray is (ndc + P[8]) / P[0], with ndc = 2t - 1
	// across the viewport.
	const float ox = float((P[8] - 1.0) / P[0]), oy = float((P[9] - 1.0) / P[5]);
	const float W = float(width), H = float(height);
	// Rescales from the viewport to the whole target. With P[0] = 1, P[8] = 0, width 200 and a
	// viewport at x 100 of width 100, out[0] = 4 and out[2] = -3: u = 0.5 gives -1 and u = 1 gives
	// 1.
	out[0] = (W / float(vp.width)) * sx;
	out[1] = sy * (H / float(vp.height));
	out[2] = ox - (float(vp.x) / W) * out[0];
	out[3] = oy - (float(vp.y) / H) * out[1];
	if (!bottom_up)
	{
		// Substitutes 1 - s for s; the offset must take in out[1] before its sign changes.
		out[3] += out[1];
		out[1] = -out[1];
	}
}
