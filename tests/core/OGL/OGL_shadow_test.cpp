// Bounding spheres, shadow slices and the shadow camera, the rectangle mapping, the orientation
// helpers and the projection queries on the drawing state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <tuple>
#include <vector>

#include "core/OGL/OGL_camera.h"
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_cull.h"
#include "core/gfx/OGL_matrix.h"
#include "core/OGL/OGL_proj_query.h"
#include "core/OGL/OGL_shadow.h"
#include "core/gfx/gfx_framebuffer.h"
#include "kit/drawing_state.h"
#include "kit/gfx_fake.h"

namespace {

TEST(OglShadowGeometry, Spheres)
{
	const double o[3] = {0, 0, 0}, x2[3] = {2, 0, 0};
	double s[4];
	sphere_for_two_points(o, x2, s);
	EXPECT_DOUBLE_EQ(s[0], 1.0);
	EXPECT_DOUBLE_EQ(s[3], 1.0);
	EXPECT_FALSE(point_in_sphere(x2, s)) << "the surface is outside";
	const double unit[4] = {0.5, 0, 0, 1};
	EXPECT_TRUE(point_in_sphere(o, unit));

	const double a[3] = {1, 0, 0}, b[3] = {0, 1, 0}, c[3] = {-1, 0, 0};
	sphere_for_three_points(a, b, c, s);
	for (int i = 0; i < 3; ++i)
		EXPECT_NEAR(s[i], 0.0, 1e-12);
	EXPECT_NEAR(s[3], 1.0, 1e-12);

	// Collinear: the farthest pair, whatever the order.
	const double m[3] = {1, 0, 0}, f[3] = {4, 0, 0};
	const double* orders[3][3] = {{m, o, f}, {o, m, f}, {o, f, m}};
	for (const auto& p : orders)
	{
		sphere_for_three_points(p[0], p[1], p[2], s);
		EXPECT_DOUBLE_EQ(s[0], 2.0);
		EXPECT_DOUBLE_EQ(s[3], 4.0);
		EXPECT_TRUE(std::isfinite(s[1]) && std::isfinite(s[2]));
	}

	// The trapezoid keeps the diameter sphere when the near corners are inside it.
	const double p0[3] = {-2, -2, -4}, p1[3] = {2, 2, -4}, p2[3] = {-1, -1, -3}, p3[3] = {9, 9, 9};
	double t[4];
	sphere_for_trapezoid(p0, p1, p2, p3, t);
	EXPECT_DOUBLE_EQ(t[2], -4.0);
	EXPECT_DOUBLE_EQ(t[3], 8.0);
}

struct shadow_box
{
	double left, right, bottom, top, near_d, far_d;
};

shadow_box shadow_ortho_box(const double p[16])
{
	shadow_box b;
	b.left = (-1.0 - p[12]) / p[0];
	b.right = (1.0 - p[12]) / p[0];
	b.bottom = (-1.0 - p[13]) / p[5];
	b.top = (1.0 - p[13]) / p[5];
	EXPECT_TRUE(OGL_extract_near_far_clip_distance(p, b.near_d, b.far_d));
	return b;
}

TEST(OglShadowGeometry, SlicesSnapToTheWorldGridAndPadTowardTheLight)
{
	double V[16], P[16];
	buildLookAtMatrixd(V, 30, 20, 10, 0, 0, -50, 0, 1, 0);
	buildPerspectiveMatrixd(P, 60, 1.5, 1, 1000);
	const double light[3] = {1, -2, 0.5};
	double lv0[16], lp0[16], c0[16], lv1[16], lp1[16], c1[16];
	OGL_calc_shadow_slice(V, P, light, 10, 200, 0, lv0, lp0, c0);
	OGL_calc_shadow_slice(V, P, light, 10, 200, 1024, lv1, lp1, c1);
	for (int i = 0; i < 16; ++i)
		EXPECT_DOUBLE_EQ(lv0[i], lv1[i]);
	const shadow_box a = shadow_ortho_box(lp0), b = shadow_ortho_box(lp1);
	const double r = (a.right - a.left) / 2.0, texel = 2.0 * r / 1024.0;
	EXPECT_NEAR(b.right - b.left, a.right - a.left, texel);
	EXPECT_NEAR(b.top - b.bottom, a.top - a.bottom, texel);
	// Light-space x and y of the world origin.
	const double ox = lv1[12], oy = lv1[13];
	for (double e : {b.left - ox, b.right - ox})
		EXPECT_NEAR(e / texel, std::round(e / texel), 1e-6) << e;
	for (double e : {b.bottom - oy, b.top - oy})
		EXPECT_NEAR(e / texel, std::round(e / texel), 1e-6) << e;
	// Depth: 2r of sphere plus 100 + 2r of padding, the same with snapping.
	for (const shadow_box& s : {a, b})
	{
		EXPECT_NEAR(s.far_d - s.near_d, 2 * r + 100 + 2 * r, 1e-6);
		EXPECT_DOUBLE_EQ(s.near_d, a.near_d);
	}
	// The combined matrix takes the camera's eye to the light's clip space: the eye sits in the box.
	const double eye_clip_z = c0[14] / c0[15];
	EXPECT_GT(eye_clip_z, -1.0);
	EXPECT_LT(eye_clip_z, 1.0);

	// A slice of zero size with snapping takes the unsnapped box instead of a zero texel.
	double lp2[16], lv2[16], c2[16], lp3[16];
	OGL_calc_shadow_slice(V, P, light, 0, 0, 1024, lv2, lp2, c2);
	OGL_calc_shadow_slice(V, P, light, 0, 0, 0, lv2, lp3, c2);
	EXPECT_EQ(std::memcmp(lp2, lp3, sizeof lp2), 0);
}

TEST(OglShadowGeometry, AffineMappingAndOrientation)
{
	double m[16], id[16];
	setIdentityMatrixd(id);
	const float own[8] = {1, 2, 1, 5, 4, 5, 4, 2};
	make_affine_matrix(own, 1, 2, 4, 5, m);
	for (int i = 0; i < 16; ++i)
		EXPECT_NEAR(m[i], id[i], 1e-9) << i;
	const float quad[8] = {0, 0, 1, 3, 5, 4, 3, 0};
	make_affine_matrix(quad, 1, 2, 1, 5, m);
	for (int i = 0; i < 16; ++i)
		EXPECT_EQ(m[i], id[i]) << "a degenerate rectangle";
	// Every corner onto one point: a singular system, and the identity again.
	const float point[8] = {0, 0, 0, 0, 0, 0, 0, 0};
	m[0] = 9;
	make_affine_matrix(point, 1, 2, 4, 5, m);
	for (int i = 0; i < 16; ++i)
		EXPECT_EQ(m[i], id[i]) << "a singular system";
	// The third corner (x1, y1) lands on the third point, and the weight at the first corner is
	// positive. The second rectangle lies past the map's horizon as seen from the origin, so its
	// solved weight there is negative and only the negation makes it positive.
	struct
	{
		float quad[8];
		float x0, y0, x1, y1;
	} cases[] = {
		{{0, 0, 1, 3, 5, 4, 3, 0}, 0, 0, 1, 1},
		{{12, 12, 8, 12, 9, 9, 12, 8}, 2, 2, 3, 3},  // (6x, 6y) / (x / 2 + y / 2 - 1)
	};
	for (const auto& c : cases)
	{
		make_affine_matrix(c.quad, c.x0, c.y0, c.x1, c.y1, m);
		auto at = [&](double x, double y, int row) { return m[row] * x + m[4 + row] * y + m[12 + row]; };
		const double w = at(c.x1, c.y1, 3);
		EXPECT_NEAR(at(c.x1, c.y1, 0) / w, c.quad[4], 1e-5) << c.x0;
		EXPECT_NEAR(at(c.x1, c.y1, 1) / w, c.quad[5], 1e-5) << c.x0;
		EXPECT_GT(at(c.x0, c.y0, 3), 0.0) << "positive weight at the first corner of " << c.x0;
	}

	const float up[3] = {0, 1, 0};
	for (float h : {0.0f, 37.0f, 90.0f, -135.0f})
	{
		float a = 9, b = 9;
		correct_euler(h, a, b, up);
		EXPECT_NEAR(a, 0.0f, 1e-5f) << h;
		EXPECT_NEAR(b, 0.0f, 1e-5f) << h;
	}
	float v[3] = {1, 5, 0};
	rotate_normal_vector(v, 90);
	EXPECT_NEAR(v[0], 0.0f, 1e-6f);
	EXPECT_EQ(v[1], 5.0f);
	EXPECT_NEAR(v[2], 1.0f, 1e-6f);
}

TEST(OglShadowCamera, LookAtCameraFitsTheSlice)
{
	ycam_class eye;
	eye.SetupPerspective(60, 1.5f, 1, 101);
	eye.LookAtPtFromPt(0, 10, 0, 0, 0, -100, 0, 1, 0);
	const double light[3] = {0.3, -1, 0.2};
	for (auto [start, end, slice_near, slice_far] :
		{std::tuple{-1.0f, 0.5f, 0.0, 51.0}, {0.0f, 1.0f, 1.0, 101.0}, {0.5f, 1.0f, 51.0, 101.0}})
	{
		ycam_class shadow;
		double combined[16], view[16];
		shadow.LookAtCamera(eye, nullptr, light, 0, start, end, 512, nullptr, combined, view);
		double lv[16], lp[16], c[16];
		OGL_calc_shadow_slice(eye.camera, eye.projection, light, slice_near, slice_far, 512, lv, lp, c);
		for (int i = 0; i < 16; ++i)
		{
			EXPECT_DOUBLE_EQ(shadow.projection[i], lp[i]) << start;
			EXPECT_DOUBLE_EQ(combined[i], c[i]) << start;
			EXPECT_EQ(view[i], shadow.camera[i]);
		}
		const shadow_box b = shadow_ortho_box(lp);
		EXPECT_FLOAT_EQ(shadow.near_z, float(-b.near_d));
		EXPECT_FLOAT_EQ(shadow.far_z, float(-b.far_d));
		EXPECT_EQ(shadow.clip_far_z, shadow.far_z);
	}
}

TEST(OglProjectionQueries, FrustumCornersObliqueNearPlaneAndSingularMatrices)
{
	skv_test::drawing_state state;
	buildPerspectiveMatrixd(state->projection[0], 90, 1, 2, 50);
	float c[4][3], nz = 0, fz = 0;
	OGL_get_frustum_corners(c[0], c[1], c[2], c[3], &nz, &fz, 0);
	const float xy[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
	for (int k = 0; k < 4; ++k)
	{
		EXPECT_NEAR(c[k][0], 50 * xy[k][0], 1e-3f) << k;
		EXPECT_NEAR(c[k][1], 50 * xy[k][1], 1e-3f) << k;
		EXPECT_NEAR(c[k][2], -50, 1e-3f) << k;
	}
	EXPECT_NEAR(nz, -2, 1e-5f);
	EXPECT_NEAR(fz, -50, 1e-3f);

	double before[16];
	std::copy(state->projection[0], state->projection[0] + 16, before);
	// The plane's eye-space w is positive: no change.
	const float ahead[4] = {0, 0, -1, 5};
	OGL_modify_projection_matrix(ahead);
	EXPECT_TRUE(std::equal(before, before + 16, state->projection[0]));
	// Near plane at z = -5 instead of -2: a point on it lands at clip depth -1.
	const float plane[4] = {0, 0, -1, -5};
	OGL_modify_projection_matrix(plane);
	const double* p = state->projection[0];
	EXPECT_NEAR((p[10] * -5 + p[14]) / (p[11] * -5 + p[15]), -1.0, 1e-9);
	EXPECT_EQ(p[0], before[0]);

	// Singular matrices: nothing changes, nothing is written.
	std::copy(state->projection[0], state->projection[0] + 16, before);
	std::fill(state->modelview, state->modelview + 16, 0.0);
	OGL_modify_projection_matrix(plane);
	EXPECT_TRUE(std::equal(before, before + 16, state->projection[0]));
	std::fill(state->projection[0], state->projection[0] + 16, 0.0);
	c[0][0] = 7;
	nz = 7;
	OGL_get_frustum_corners(c[0], c[1], c[2], c[3], &nz, nullptr, 0);
	EXPECT_EQ(c[0][0], 7);
	EXPECT_EQ(nz, 7);
}

TEST(OglProjectionQueries, ReconstructionCoefficients)
{
	double P[16];
	buildFrustumMatrixd(P, -1, 3, -2, 2, 1, 10);
	gfx_viewport vp{100, 50, 400, 200, 0, 1};
	float up[4], down[4];
	OGL_frustum_reconstruction_coefficients(up, P, vp, 800, 400, true);
	OGL_frustum_reconstruction_coefficients(down, P, vp, 800, 400, false);
	// The viewport covers x 100..500 of 800: u at its left edge sees the frustum's left edge.
	const float u_left = 100.0f / 800.0f, u_right = 500.0f / 800.0f;
	EXPECT_NEAR(up[0] * u_left + up[2], -1.0f, 1e-5f);
	EXPECT_NEAR(up[0] * u_right + up[2], 3.0f, 1e-5f);
	EXPECT_NEAR(up[1] * (50.0f / 400.0f) + up[3], -2.0f, 1e-5f);
	EXPECT_FLOAT_EQ(down[1], -up[1]);
	EXPECT_FLOAT_EQ(down[3], up[3] + up[1]);
	EXPECT_FLOAT_EQ(down[0], up[0]);

	// No viewport record for the view (no device on this thread): nothing is read or written.
	skv_test::drawing_state state;
	float untouched[4] = {7, 7, 7, 7};
	OGL_get_frustum_reconstruction_coefficients(untouched, 800, 400, 0, true);
	EXPECT_EQ(untouched[0], 7.0f);

	// With the device's viewports: the view's projection in the drawing state and its viewport.
	skv_test::fake_device device;
	skv_test::fake_command_buffer cb{device.get_root_queue(), &device};
	gfx_logical_device::set_tls_device(&device);
	device.push_command_buffer(&cb);
	cb.viewports() = {gfx_viewport{0, 0, 800, 400, 0, 1}, vp};
	std::copy(P, P + 16, state->projection[1]);
	float got[4];
	OGL_get_frustum_reconstruction_coefficients(got, 800, 400, 1, false);
	EXPECT_EQ(std::vector<float>(got, got + 4), std::vector<float>(down, down + 4));
	OGL_get_frustum_reconstruction_coefficients(untouched, 800, 400, 2, true);
	EXPECT_EQ(untouched[0], 7.0f) << "no third viewport";
	device.pop_command_buffer();
	gfx_logical_device::set_tls_device(nullptr);
}

}  // namespace
