// The matrix library in both precisions, the projection helpers, the culling volume and the
// camera.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "core/OGL/OGL_camera.h"
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_cull.h"
#include "core/gfx/OGL_matrix.h"
#include "core/gfx/OGL_project.h"
#include "core/types/UTL_stat.h"

namespace {

// The library's two precisions behind one set of names.
template <class T>
struct lib;

// The members are constant function pointers, so a typed test can write L::mult and get the
// function of its own precision.
template <>
struct lib<double>
{
	static constexpr auto identity = setIdentityMatrixd;
	static constexpr auto mult = multMatricesd;
	static constexpr auto invert = invertMatrixd;
	static constexpr auto frustum = buildFrustumMatrixd;
	static constexpr auto ortho = buildOrthoMatrixd;
	static constexpr auto look_at = buildLookAtMatrixd;
	static constexpr auto rotation = buildRotationd;
	static constexpr auto translate = applyTranslationd;
	static constexpr auto scale = applyScaled;
	static constexpr auto rotate = applyRotationd;
	// The pointer type is spelled out because the double version also has an overload taking four
	// edge angles, and auto could not choose between them.
	static constexpr void (*perspective)(double*, double, double, double, double) = buildPerspectiveMatrixd;
	static constexpr double eps = 1e-12;
};

template <>
struct lib<float>
{
	static constexpr auto identity = setIdentityMatrixf;
	static constexpr auto mult = multMatricesf;
	static constexpr auto invert = invertMatrixf;
	static constexpr auto frustum = buildFrustumMatrixf;
	static constexpr auto ortho = buildOrthoMatrixf;
	static constexpr auto look_at = buildLookAtMatrixf;
	static constexpr auto rotation = buildRotationf;
	static constexpr auto translate = applyTranslationf;
	static constexpr auto scale = applyScalef;
	static constexpr auto rotate = applyRotationf;
	static constexpr auto perspective = buildPerspectiveMatrixf;
	// Float carries about seven decimal digits, so results that go through sines or eliminations
	// can't meet the double tolerance.
	static constexpr double eps = 1e-5;
};

// m x (x, y, z, w), divided by w when asked.
template <class T>
std::array<double, 4> apply(const T m[16], double x, double y, double z, bool divide = false)
{
	// Matrices are stored column by column: row i of column c is m[4c + i], which puts a
	// translation in elements 12 to 14. The sums are done in double for both precisions, so the
	// helper adds no float rounding of its own.
	std::array<double, 4> out{};
	for (int i = 0; i < 4; ++i)
		out[i] = double(m[i]) * x + double(m[4 + i]) * y + double(m[8 + i]) * z + double(m[12 + i]);
	// w is the last element, so x, y and z are divided by its original value before it becomes 1
	// itself. A w of zero divides by 1 and leaves the point as it is.
	if (divide)
		for (double& v : out)
			v /= out[3] == 0.0 ? 1.0 : out[3];
	return out;
}

// An eps of 0 demands equal values but still accepts 0 against -0, which memcmp would reject.
template <class T>
void expect_matrix_near(const T* got, const T* want, double eps, const char* what)
{
	for (int i = 0; i < 16; ++i)
		EXPECT_NEAR(double(got[i]), double(want[i]), eps) << what << ", element " << i;
}

template <class T>
class MatrixLibrary : public testing::Test
{
};

using precisions = testing::Types<double, float>;
// Each TYPED_TEST below is run once for double and once for float.
TYPED_TEST_SUITE(MatrixLibrary, precisions);

// Checks the product against the identity, then inversion by multiplying back, and finally that a
// failed inversion reports false and writes nothing.
TYPED_TEST(MatrixLibrary, ProductsAndInversion)
{
	using T = TypeParam;
	using L = lib<T>;
	T id[16], a[16], out[16];
	L::identity(id);
	L::rotation(a, T(30), T(1), T(2), T(3));
	L::translate(a, T(4), T(-5), T(6));
	// Multiplying by 1 and adding zeros is exact, so the bytes can be compared without a
	// tolerance.
	L::mult(out, a, id);
	EXPECT_EQ(std::memcmp(out, a, sizeof(a)), 0) << "identity on the right";
	L::mult(out, id, a);
	EXPECT_EQ(std::memcmp(out, a, sizeof(a)), 0) << "identity on the left";

	// Rows (0 1 0 0), (0 0 1 0), (0 0 0 1), (5 0 0 1): the first column's only entry is in row 3.
	const T pivot[16] = {0, 0, 0, 5, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1};
	T inverse[16], back[16];
	// The diagonal entry of the first column is 0, so elimination works only if row 3 is brought
	// up as the pivot row.
	ASSERT_TRUE(L::invert(inverse, pivot));
	L::mult(back, inverse, pivot);
	expect_matrix_near(back, id, L::eps, "inverse x m");
	ASSERT_TRUE(L::invert(inverse, a));
	L::mult(back, a, inverse);
	expect_matrix_near(back, id, L::eps, "m x inverse");

	T zero_column[16];
	std::memcpy(zero_column, a, sizeof(a));
	// Elements 8 to 11 are the third column. A column of zeros offers no pivot, so the matrix is
	// singular.
	for (int i = 8; i < 12; ++i)
		zero_column[i] = 0;
	// Filled with 7 so that any write by a failing inversion shows. The singular cases further
	// down use it again.
	T untouched[16];
	for (T& v : untouched)
		v = T(7);
	EXPECT_FALSE(L::invert(untouched, zero_column));
	for (T v : untouched)
		EXPECT_EQ(v, T(7));

	// Matrices given by their rows (stored column by column): permutations whose pivots for the
	// second and third columns sit in the last row, and singular ones caught at the second
	// column and at the last pivot.
	auto from_rows = [](const T (&rows)[4][4], T out_m[16]) {
		for (int r = 0; r < 4; ++r)
			for (int c = 0; c < 4; ++c)
				out_m[4 * c + r] = rows[r][c];
	};
	// In "second pivot zero" the second column is empty, so no row can supply a pivot. In "last
	// pivot zero" the last row is the sum of the other three, so elimination leaves 0 in the last
	// place.
	const struct
	{
		const char* name;
		T rows[4][4];
		bool invertible;
	} cases[] = {
		{"second pivot low", {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {0, 1, 0, 0}}, true},
		{"third pivot low", {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}}, true},
		{"second pivot zero", {{1, 0, 0, 0}, {2, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, false},
		{"last pivot zero", {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 1, 1, 0}}, false},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		T m[16];
		from_rows(c.rows, m);
		if (c.invertible)
		{
			ASSERT_TRUE(L::invert(inverse, m));
			L::mult(back, m, inverse);
			// A permutation holds only zeros and ones, so its inverse and the product are exact
			// and the tolerance can be 0.
			expect_matrix_near(back, id, 0.0, "permutation");
			continue;
		}
		EXPECT_FALSE(L::invert(untouched, m));
		for (T v : untouched)
			EXPECT_EQ(v, T(7));
	}
}

// Pins down the rules for the axis: it is normalised, its sign turns the angle round, and a nearly
// zero axis is ignored. The direction of the turn is checked by following single points.
TYPED_TEST(MatrixLibrary, Rotations)
{
	using T = TypeParam;
	using L = lib<T>;
	T unit[16], twice[16], negative[16], minus90[16], tiny[16], id[16];
	L::rotation(unit, T(90), T(0), T(0), T(1));
	L::rotation(twice, T(90), T(0), T(0), T(2));
	EXPECT_EQ(std::memcmp(unit, twice, sizeof(unit)), 0) << "only the axis direction counts";
	// Turning by 90 degrees about -z is turning by -90 about +z, whatever the axis length.
	L::rotation(negative, T(90), T(0), T(0), T(-3));
	L::rotation(minus90, T(-90), T(0), T(0), T(1));
	EXPECT_EQ(std::memcmp(negative, minus90, sizeof(unit)), 0);
	// The length is sqrt(1e-10 + 4e-10), about 2.2e-5. That is treated as no axis at all, so the
	// 30 degrees have no effect.
	L::rotation(tiny, T(30), T(0.00001), T(0.00002), T(0));
	L::identity(id);
	EXPECT_EQ(std::memcmp(tiny, id, sizeof(id)), 0) << "an axis of 2.2e-5 gives the identity";
	const auto p = apply(unit, 1, 0, 0);
	EXPECT_NEAR(p[0], 0.0, L::eps);
	EXPECT_NEAR(p[1], 1.0, L::eps) << "counter-clockwise seen from +z";
	// A general axis turns points about it and keeps the axis.
	T general[16];
	// A turn of 120 degrees about (1, 1, 1) cycles the axes: x to y, y to z, z to x. The
	// normalised axis is 1 / sqrt(3) in each component, which isn't exact, hence the wider
	// tolerance.
	L::rotation(general, T(120), T(1), T(1), T(1));
	const auto q = apply(general, 1, 0, 0);
	EXPECT_NEAR(q[1], 1.0, 10 * L::eps) << "x goes to y about (1, 1, 1)";
	const auto axis = apply(general, 1, 1, 1);
	EXPECT_NEAR(axis[2], 1.0, 10 * L::eps);

	// About x alone and y alone: only the sign of the component counts.
	T about_x[16], about_minus_x[16], back_x[16], about_y[16], about_minus_y[16], back_y[16];
	L::rotation(about_x, T(90), T(2), T(0), T(0));
	// A length of 0.5 must neither scale the result nor weaken the turn; only the minus sign
	// counts.
	L::rotation(about_minus_x, T(90), T(-0.5), T(0), T(0));
	L::rotation(back_x, T(-90), T(1), T(0), T(0));
	EXPECT_EQ(std::memcmp(about_minus_x, back_x, sizeof(back_x)), 0);
	const auto yz = apply(about_x, 0, 1, 0);
	EXPECT_NEAR(yz[2], 1.0, L::eps) << "y turns to z about +x";
	L::rotation(about_y, T(90), T(0), T(3), T(0));
	L::rotation(about_minus_y, T(90), T(0), T(-1), T(0));
	L::rotation(back_y, T(-90), T(0), T(1), T(0));
	EXPECT_EQ(std::memcmp(about_minus_y, back_y, sizeof(back_y)), 0);
	const auto zx = apply(about_y, 0, 0, 1);
	EXPECT_NEAR(zx[0], 1.0, L::eps) << "z turns to x about +y";

	// Applying a rotation post-multiplies it in place.
	T moved[16], turn[16], want[16];
	// Starts from a translation rather than the identity, so that the two orders of multiplication
	// would give different results.
	L::identity(moved);
	L::translate(moved, T(1), T(2), T(3));
	L::rotation(turn, T(30), T(1), T(2), T(3));
	L::mult(want, moved, turn);
	L::rotate(moved, T(30), T(1), T(2), T(3));
	expect_matrix_near(moved, want, 0.0, "applied rotation");
}

// Checks each builder by where it sends known points. The eye looks down -z, so visible points
// have a negative z.
TYPED_TEST(MatrixLibrary, ProjectionsAndViews)
{
	using T = TypeParam;
	using L = lib<T>;
	T f[16];
	L::frustum(f, T(-1), T(1), T(-1), T(1), T(1), T(3));
	// With near 1 and far 3, z' = -2z - 3 and w = -z. At z = -1 that is -1 / 1 = -1, and at z = -3
	// it is 3 / 3 = 1.
	EXPECT_NEAR(apply(f, 0, 0, -1, true)[2], -1.0, L::eps) << "near";
	EXPECT_NEAR(apply(f, 0, 0, -3, true)[2], 1.0, L::eps) << "far";
	// w depends on z alone in a perspective frustum; a 1 here would belong to an orthographic
	// matrix.
	EXPECT_EQ(f[15], T(0));

	// A vertical field of view of 90 degrees at aspect 2 is the frustum (-2, 2, -1, 1).
	T p[16], same[16];
	L::perspective(p, T(90), T(2), T(1), T(3));
	L::frustum(same, T(-2), T(2), T(-1), T(1), T(1), T(3));
	expect_matrix_near(p, same, 10 * L::eps, "symmetric perspective");

	T o[16];
	L::ortho(o, T(0), T(800), T(0), T(600), T(-1), T(1));
	// No divide is needed because w stays 1. x = 400 is the middle of 0 to 800 and gives 0. Depth
	// changes sign: with near -1 and far 1, z = 0.5 becomes -0.5.
	const struct
	{
		double x, y, z, want_x, want_y, want_z;
	} points[] = {{0, 0, 0, -1, -1, 0}, {800, 600, 0, 1, 1, 0}, {400, 300, 0.5, 0, 0, -0.5}};
	for (const auto& p : points)
	{
		const auto got = apply(o, p.x, p.y, p.z);
		EXPECT_NEAR(got[0], p.want_x, L::eps);
		EXPECT_NEAR(got[1], p.want_y, L::eps);
		EXPECT_NEAR(got[2], p.want_z, L::eps);
	}

	// Translate then scale: the point is scaled first, then moved.
	T ts[16];
	L::identity(ts);
	L::translate(ts, T(1), T(2), T(3));
	L::scale(ts, T(2), T(2), T(2));
	// (1, 1, 1) is doubled to (2, 2, 2) and then moved by (1, 2, 3), giving (3, 4, 5). The other
	// order would give (4, 6, 8).
	const auto moved = apply(ts, 1, 1, 1);
	EXPECT_EQ(moved[0], 3.0);
	EXPECT_EQ(moved[1], 4.0);
	EXPECT_EQ(moved[2], 5.0);

	T view[16], want[16];
	// The eye sits on +z looking at the origin with y up, so its axes match the world's and only
	// the move by -5 remains, in element 14.
	L::look_at(view, T(0), T(0), T(5), T(0), T(0), T(0), T(0), T(1), T(0));
	L::identity(want);
	want[14] = T(-5);
	expect_matrix_near(view, want, 0.0, "look-at from (0, 0, 5)");
}

// Covers round trips between object and window space, the mapping of the viewport, the reading of
// bounds from a matrix, the text output and the perspective given by four angles. Functions that
// can fail have to leave their outputs alone.
TEST(MatrixUtilities, ProjectUnprojectAndBounds)
{
	double mv[16], proj[16];
	buildLookAtMatrixd(mv, 2, 1, 5, 0, 0, 0, 0, 1, 0);
	buildPerspectiveMatrixd(proj, 60, 1.5, 1, 100);
	const int viewport[4] = {100, 50, 200, 100};

	// Start values that no successful call here would leave, so a write on failure can be seen.
	double wx = -1, wy = -1, wz = -1;
	double identity[16];
	setIdentityMatrixd(identity);
	// With an identity modelview the origin is the eye itself, where w = -z = 0 and there is
	// nothing to divide by.
	EXPECT_FALSE(OGL_project(0, 0, 0, identity, proj, viewport, &wx, &wy, &wz)) << "a point at the eye";
	EXPECT_EQ(wx, -1.0) << "outputs untouched";

	ASSERT_TRUE(OGL_project(0.3, -0.2, -1.5, mv, proj, viewport, &wx, &wy, &wz));
	double ox, oy, oz;
	ASSERT_TRUE(OGL_unproject(wx, wy, wz, mv, proj, viewport, &ox, &oy, &oz));
	EXPECT_NEAR(ox, 0.3, 1e-9);
	EXPECT_NEAR(oy, -0.2, 1e-9);
	EXPECT_NEAR(oz, -1.5, 1e-9);
	float fx, fy, fz;
	// Takes float coordinates with double matrices. Rounding the window position to float costs
	// precision, so the tolerance is 1e-3 where the all-double trip allows 1e-9.
	ASSERT_TRUE(OGL_unprojectf(float(wx), float(wy), float(wz), mv, proj, viewport, &fx, &fy, &fz));
	EXPECT_NEAR(fx, 0.3f, 1e-3f) << "double matrices";
	float mvf[16], projf[16];
	for (int i = 0; i < 16; ++i)
	{
		mvf[i] = float(mv[i]);
		projf[i] = float(proj[i]);
	}
	float pwx, pwy, pwz;
	// Here the matrices are floats too, and depth loses the most on the way back, hence 1e-2.
	ASSERT_TRUE(OGL_projectf(0.3f, -0.2f, -1.5f, mvf, projf, viewport, &pwx, &pwy, &pwz));
	ASSERT_TRUE(OGL_unprojectf(pwx, pwy, pwz, mvf, projf, viewport, &fx, &fy, &fz));
	EXPECT_NEAR(fz, -1.5f, 1e-2f) << "float matrices";

	// The viewport maps the corners of normalised device space.
	ASSERT_TRUE(OGL_project(-1, -1, 0, identity, identity, viewport, &wx, &wy, &wz));
	EXPECT_EQ(wx, 100.0);
	EXPECT_EQ(wy, 50.0);
	ASSERT_TRUE(OGL_project(1, 1, 0, identity, identity, viewport, &wx, &wy, &wz));
	EXPECT_EQ(wx, 300.0);
	EXPECT_EQ(wy, 150.0);
	// All zeros, so the combined matrix has no inverse and the call has to report false.
	const double singular[16] = {};
	EXPECT_FALSE(OGL_unproject(0, 0, 0, singular, identity, viewport, &ox, &oy, &oz));

	double l = 0, r = 0, b = 0, t = 0;
	EXPECT_FALSE(OGL_extract_ortho_bounds(proj, l, r, b, t)) << "perspective";
	double o[16];
	buildOrthoMatrixd(o, -3, 5, 2, 10, -1, 1);
	// The bounds follow from scale and offset: for -3 to 5 the x scale is 2 / 8 = 0.25 and the
	// offset -0.25, so x' = -1 gives -3 and x' = 1 gives 5.
	ASSERT_TRUE(OGL_extract_ortho_bounds(o, l, r, b, t));
	EXPECT_NEAR(l, -3, 1e-12);
	EXPECT_NEAR(r, 5, 1e-12);
	EXPECT_NEAR(b, 2, 1e-12);
	EXPECT_NEAR(t, 10, 1e-12);

	EXPECT_EQ(matrix_string(identity),
		"{1.000000, 0.000000, 0.000000, 0.000000,\n 0.000000, 1.000000, 0.000000, 0.000000\n"
		" 0.000000, 0.000000, 1.000000, 0.000000\n 0.000000, 0.000000, 0.000000, 1.000000}");
	const float translation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 3, 4, 1};
	// Elements 12 to 14 hold the translation. Finding it in the last printed line shows that rows
	// of text follow memory, not the rows of the matrix.
	EXPECT_EQ(matrix_string(translation).substr(matrix_string(translation).rfind('\n') + 1),
		" 2.000000, 3.000000, 4.000000, 1.000000}") << "storage order";
	EXPECT_EQ(vec3_string(1.0f, -2.5f, 0.0f), "{1.000000, -2.500000, 0.000000}");
	EXPECT_EQ(vec3_string(1.0, -2.5, 0.25), "{1.000000, -2.500000, 0.250000}");

	// Four edge angles: 45 degrees each way at near 1 is the frustum (-1, 1, -1, 1); the
	// edges below and left of the axis are the negative angles.
	double four[16], frustum[16];
	buildPerspectiveMatrixd(four, -45, 45, -45, 45, 1, 3);
	buildFrustumMatrixd(frustum, -1, 1, -1, 1, 1, 3);
	expect_matrix_near(four, frustum, 1e-12, "four angles");
	// Four different angles reveal the argument order: bottom, top, left, right. The frustum
	// builder takes left and right first, so the pairs swap places below.
	buildPerspectiveMatrixd(four, -10, 30, -20, 40, 2, 9);
	buildFrustumMatrixd(frustum, 2 * std::tan(-20 * M_PI / 180), 2 * std::tan(40 * M_PI / 180),
		2 * std::tan(-10 * M_PI / 180), 2 * std::tan(30 * M_PI / 180), 2, 9);
	expect_matrix_near(four, frustum, 1e-12, "uneven angles");

	// A projection that puts eye z into w: the window depth of 0.5 unprojects to w = 0.
	const double z_into_w[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0};
	ox = oy = oz = -7;
	// This matrix does have an inverse, so the refusal comes from the divide. Window depth 0.5 is
	// z = 0 in device space, and the inverse moves that z into w.
	EXPECT_FALSE(OGL_unproject(150, 75, 0.5, identity, z_into_w, viewport, &ox, &oy, &oz));
	EXPECT_EQ(ox, -7.0) << "outputs untouched";
}

// A plane from the volume as four doubles, for comparisons.
void expect_plane(const float* got, double x, double y, double z, double w, const char* what)
{
	// A point is inside when x, y and z times the first three numbers, plus the fourth, is not
	// negative. Normals have unit length, so the fourth is a distance.
	EXPECT_NEAR(got[0], x, 1e-6) << what;
	EXPECT_NEAR(got[1], y, 1e-6) << what;
	EXPECT_NEAR(got[2], z, 1e-6) << what;
	EXPECT_NEAR(got[3], w, 1e-5) << what;
}

// Recovers near and far from projections, then checks the planes in object space, in double and in
// float, with and without a far clip.
TEST(CullingVolume, NearFarAndPlanes)
{
	const struct
	{
		const char* what;
		bool ortho;
		double n, f;
	} projections[] = {{"frustum", false, 1, 3}, {"frustum", false, 0.5, 2000}, {"ortho", true, -1, 1},
		{"ortho", true, 2, 50}};
	for (const auto& p : projections)
	{
		double m[16];
		if (p.ortho)
			buildOrthoMatrixd(m, -2, 2, -1, 1, p.n, p.f);
		else
			buildFrustumMatrixd(m, -2, 2, -1, 1, p.n, p.f);
		double n = 0, f = 0;
		ASSERT_TRUE(OGL_extract_near_far_clip_distance(m, n, f)) << p.what;
		// The allowed error grows with the far distance, so a far plane at 2000 may be off by
		// 2e-6.
		EXPECT_NEAR(n, p.n, 1e-9 * p.f) << p.what;
		EXPECT_NEAR(f, p.f, 1e-9 * p.f) << p.what;
		m[2] = 0.25;  // a third row rewritten for an oblique near plane
		// Depth now depends on x as well, so no single near and far distance describes the matrix.
		EXPECT_FALSE(OGL_extract_near_far_clip_distance(m, n, f)) << p.what;
	}

	// The sixth plane is the far plane, or the far clip's plane z_eye >= far_clip.
	double mv[16], proj[16];
	setIdentityMatrixd(mv);
	// Eye z is object z - 100, so every eye-space depth below shifts by 100 in object space.
	applyTranslationd(mv, 0, 0, -100);
	buildFrustumMatrixd(proj, -1, 1, -1, 1, 1, 1000);
	cull_context cull{};
	float planes[6][4];
	// A far clip of 0 means none, so the sixth plane is the projection's own far plane.
	cull.setup(mv, proj, 0.0f);
	cull.extract_frustum_planes(planes);
	EXPECT_EQ(cull.frustum_count, 1);
	expect_plane(planes[5], 0, 0, 1, 900, "far: z_eye >= -1000, object z >= -900");
	expect_plane(planes[4], 0, 0, -1, 99, "near: z_eye <= -1, object z <= 99");
	// The frustum's sides open at 45 degrees, so the left plane is x - z_eye >= 0, or x - z + 100
	// >= 0, divided by sqrt(2) for a unit normal.
	expect_plane(planes[0], 1 / std::sqrt(2.0), 0, -1 / std::sqrt(2.0), 100 / std::sqrt(2.0), "left");
	// The clip at -500 is nearer than the far plane at -1000 and takes its place: z - 100 >= -500
	// gives z >= -400.
	cull.setup(mv, proj, -500.0f);
	cull.extract_frustum_planes(planes);
	expect_plane(planes[5], 0, 0, 1, 400, "far clip -500: object z >= -400");
	float set0[6][4];
	cull.extract_individual_frustum_planes(set0, 0);
	EXPECT_EQ(std::memcmp(set0, planes, sizeof(planes)), 0) << "plane set 0 has the far clip too";

	// The float set-up fills plane set 0 as well.
	float mvp[16];
	for (int i = 0; i < 16; ++i)
		mvp[i] = float(proj[i]);
	cull_context from_float{};
	// No extra plane is passed and the modelview is left out, so only the two plane stores are
	// compared with each other.
	from_float.setup_mvp(mvp, nullptr);
	from_float.extract_frustum_planes(planes);
	from_float.extract_individual_frustum_planes(set0, 0);
	EXPECT_EQ(std::memcmp(set0, planes, sizeof(planes)), 0);

	// An extra plane equal to the bottom plane in every component (a zero's sign aside) does not
	// stand in for the far plane.
	double identity[16];
	setIdentityMatrixd(identity);
	const float like_bottom[4] = {-0.0f, 1.0f, 0.0f, 1.0f};
	cull_context same{};
	same.setup_mvp(identity, like_bottom);
	same.extract_frustum_planes(planes);
	expect_plane(planes[2], 0, 1, 0, 1, "bottom");
	expect_plane(planes[5], 0, 0, -1, 1, "far, not the extra plane");
}

// The views span x from 0 to 10 and from 5 to 20. The common planes must enclose 0 to 20, while
// each view's own set keeps its narrower box.
TEST(CullingVolume, MultiOrthoEnclosesEveryView)
{
	double a[16], b[16];
	buildOrthoMatrixd(a, 0, 10, -1, 1, -1, 1);
	buildOrthoMatrixd(b, 5, 20, -1, 1, -1, 1);
	float mvps[32];
	for (int i = 0; i < 16; ++i)
	{
		// The matrices lie one after the other, 16 floats for each view.
		mvps[i] = float(a[i]);
		mvps[16 + i] = float(b[i]);
	}
	cull_context cull{};
	cull.setup_mvp_multi_ortho(2, mvps, nullptr);
	EXPECT_EQ(cull.frustum_count, 2);
	float planes[6][4];
	cull.extract_frustum_planes(planes);
	expect_plane(planes[0], 1, 0, 0, 0, "left admits x >= 0");
	expect_plane(planes[1], -1, 0, 0, 20, "right admits x <= 20");
	cull.extract_individual_frustum_planes(planes, 0);
	expect_plane(planes[1], -1, 0, 0, 10, "view 0 keeps x <= 10");
	cull.extract_individual_frustum_planes(planes, 1);
	expect_plane(planes[0], 1, 0, 0, -5, "view 1 keeps x >= 5");
}

TEST(CullingVolume, StereoMergesOrRejectsNothing)
{
	// Eyes at x = -0.5 and +0.5 with 90-degree frusta: the merged apex lies 0.5 behind them.
	double view0[16], view1[16], proj[16], out_view[16], out_proj[16];
	setIdentityMatrixd(view0);
	setIdentityMatrixd(view1);
	// A view matrix moves the world the opposite way to the eye, so the eye at x = -0.5 has a
	// translation of +0.5.
	applyTranslationd(view0, 0.5, 0, 0);
	applyTranslationd(view1, -0.5, 0, 0);
	buildFrustumMatrixd(proj, -1, 1, -1, 1, 1, 100);
	ASSERT_TRUE(OGL_calc_culling_frustum_from_stereo(view0, view1, proj, proj, out_view, out_proj));
	EXPECT_NEAR(out_view[12], 0.0, 1e-9);
	// The outer sides are x = -0.5 + z for the left eye and x = 0.5 - z for the right. They meet
	// at x = 0, z = 0.5, and out_view carries that point itself.
	EXPECT_NEAR(out_view[14], 0.5, 1e-9);

	// Orthographic eyes have no apex; a rolled eye has slanted sides. Neither merges, and the
	// volume then rejects nothing, in the set-up and in the drawing state's rebuild.
	double ortho[16], rolled[16];
	buildOrthoMatrixd(ortho, -1, 1, -1, 1, 1, 100);
	buildRotationd(rolled, 30, 0, 0, 1);
	for (int i = 0; i < 16; ++i)
		out_view[i] = 9;
	EXPECT_FALSE(OGL_calc_culling_frustum_from_stereo(view0, view1, ortho, ortho, out_view, out_proj));
	EXPECT_EQ(out_view[0], 9.0) << "outputs untouched";

	// The plane (0, 0, 0, 1) yields 1 for any point, so six of them accept everything. When eyes
	// can't be merged, drawing too much is preferred to dropping something visible.
	const auto expect_accepts_all = [](const cull_context& c, const char* what) {
		float planes[6][4];
		c.extract_frustum_planes(planes);
		for (const auto& p : planes)
			expect_plane(p, 0, 0, 0, 1, what);
	};
	double identity[16];
	setIdentityMatrixd(identity);
	cull_context cull{};
	// Starts from real planes, so the stereo set-up has to replace them and can't pass by leaving
	// the volume as it was.
	cull.setup(identity, proj, 0.0f);
	cull.setup_stereo(identity, view0, view1, ortho, ortho);
	expect_accepts_all(cull, "setup_stereo");

	OGL_context ctx;
	ctx.view_count = 2;
	std::memcpy(ctx.slice[0], rolled, sizeof(rolled));
	std::memcpy(ctx.slice[1], identity, sizeof(identity));
	std::memcpy(ctx.projection[0], proj, sizeof(proj));
	std::memcpy(ctx.projection[1], proj, sizeof(proj));
	ctx.rebuild_cull();
	expect_accepts_all(ctx.cull, "rebuild_cull");
	// The same context now gets eyes that do merge. The accept-all planes of the previous rebuild
	// must not stay.
	std::memcpy(ctx.slice[0], view0, sizeof(view0));
	std::memcpy(ctx.slice[1], view1, sizeof(view1));
	ctx.rebuild_cull();
	float planes[6][4];
	ctx.cull.extract_frustum_planes(planes);
	// A merged side at 45 degrees has an x component near 0.707, while an accept-all plane has 0.
	EXPECT_GT(planes[0][0], 0.5f) << "a merged left plane";

	// A merged pair builds the merged frustum; eyes whose third rows were bent for an oblique near
	// plane have no near and far to merge.
	double merged[16], mvp[16];
	// out_proj still holds the merged result of the first call, because the orthographic call
	// failed without touching it. Only out_view was overwritten by hand.
	multMatricesd(mvp, out_proj, identity);
	cull_context want{};
	want.setup_mvp(mvp, nullptr);
	cull.setup_stereo(identity, view0, view1, proj, proj);
	// This volume has been set up several times before, and the other is fresh. Equal bytes show
	// that nothing of the earlier state remains.
	EXPECT_EQ(std::memcmp(&cull, &want, sizeof(cull)), 0);
	double bent[16];
	std::memcpy(bent, proj, sizeof(bent));
	bent[2] = 0.25;
	merged[0] = 9;
	EXPECT_FALSE(OGL_calc_culling_frustum_from_stereo(view0, view1, bent, bent, out_view, merged));
	EXPECT_EQ(merged[0], 9.0);
}

// rebuild_cull() has to agree with the direct set-up functions for one view, and has to keep
// separate boxes for several orthographic views.
TEST(CullingVolume, TheDrawingStateRebuildsFromOneOrSeveralViewsInEitherPrecision)
{
	// One view with a far clip: the volume of the culling set-up from the same matrices, and the
	// single-precision set-up agrees with it.
	OGL_context ctx;
	applyTranslationd(ctx.modelview, 0, 0, -100);
	buildFrustumMatrixd(ctx.projection[0], -1, 1, -1, 1, 1, 1000);
	ctx.cull_far_clip = -500.0f;
	ctx.rebuild_cull();
	cull_context want{};
	want.setup(ctx.modelview, ctx.projection[0], -500.0f);
	// Both start from the same double matrices and far clip, so the whole volumes can be compared
	// byte for byte.
	EXPECT_EQ(std::memcmp(&ctx.cull, &want, sizeof(want)), 0);
	float mv_f[16], proj_f[16];
	for (int i = 0; i < 16; ++i)
	{
		mv_f[i] = float(ctx.modelview[i]);
		proj_f[i] = float(ctx.projection[0][i]);
	}
	cull_context single{};
	single.setup(mv_f, proj_f, -500.0f);
	float a[6][4], b[6][4];
	want.extract_frustum_planes(a);
	single.extract_frustum_planes(b);
	for (int k = 0; k < 6; ++k)
		for (int c = 0; c < 4; ++c)
			EXPECT_NEAR(b[k][c], a[k][c], 1e-4f) << "plane " << k << ", " << c;
	expect_plane(b[5], 0, 0, 1, 400, "far clip -500: object z >= -400");

	// Two orthographic views: every view's box, and the box around both.
	OGL_context multi;
	// Orthographic eyes have no common apex, so here the context keeps a box for each view instead
	// of merging them into one frustum.
	multi.view_count = 2;
	setIdentityMatrixd(multi.slice[1]);
	buildOrthoMatrixd(multi.projection[0], 0, 10, -1, 1, -1, 1);
	buildOrthoMatrixd(multi.projection[1], 5, 20, -1, 1, -1, 1);
	multi.rebuild_cull();
	EXPECT_EQ(multi.cull.frustum_count, 2);
	float planes[6][4];
	multi.cull.extract_frustum_planes(planes);
	expect_plane(planes[0], 1, 0, 0, 0, "left admits x >= 0");
	expect_plane(planes[1], -1, 0, 0, 20, "right admits x <= 20");
	multi.cull.extract_individual_frustum_planes(planes, 1);
	expect_plane(planes[0], 1, 0, 0, -5, "view 1 keeps x >= 5");
}

// Follows one camera through its projections, its far clip and its placements. Later steps build
// on the state left by earlier ones.
TEST(Camera, SetupsAndPlacements)
{
	ycam_class cam;
	cam.SetupOrtho(0, 800, 0, 600, -1, 1);
	// Depths are stored as eye-space z, the negated distances: near -1 becomes 1 and far 1 becomes
	// -1.
	EXPECT_EQ(cam.near_z, 1.0f);
	EXPECT_EQ(cam.far_z, -1.0f);
	EXPECT_EQ(cam.clip_far_z, -1.0f);

	cam.SetupFrustum(-1, 1, -1, 1, 1, 1000);
	const struct
	{
		// 500 lies before the far plane at 1000 and is taken as -500. 2000 lies beyond it and is
		// held at -1000.
		float distance, clip;
	} fakes[] = {{500, -500}, {2000, -1000}};
	for (const auto& f : fakes)
	{
		cam.SetFakeFarClippingPlane(f.distance);
		EXPECT_EQ(cam.clip_far_z, f.clip) << f.distance;
	}
	cam.ResetFakeFarClippingPlane();
	EXPECT_EQ(cam.clip_far_z, -1000.0f);

	UTL_stat* kill_clip = UTL_stat::find("perf/kill_clip");
	ASSERT_NE(kill_clip, nullptr);
	// The stat is looked up by name and shared, so it is switched on only for this one set-up call
	// and put back at once.
	kill_clip->m_value = 1.0f;
	cam.SetupFrustum(-1, 1, -1, 1, 1, 100);
	kill_clip->m_value = 0.0f;
	double want[16];
	buildFrustumMatrixd(want, -0.1, 0.1, -0.1, 0.1, 1, 100);
	expect_matrix_near(cam.projection, want, 1e-12, "kill_clip shrinks the window");

	cam.LookAtPtFromDir(0, 0, 0, 0, 0, 10);
	// The view sends the eye to the origin and the point looked at to z = -10, straight ahead at
	// the distance given.
	const auto eye = apply(cam.camera, 10, 0, 0);
	const auto origin = apply(cam.camera, 0, 0, 0);
	EXPECT_NEAR(eye[0], 0.0, 1e-5);
	EXPECT_NEAR(eye[2], 0.0, 1e-5) << "the eye at (10, 0, 0)";
	EXPECT_NEAR(origin[2], -10.0, 1e-5) << "looking at the origin";

	ycam_class copy(&cam);
	EXPECT_EQ(std::memcmp(copy.camera, cam.camera, sizeof(cam.camera)), 0);
	cam.Identity();
	cam.Translate(1, 2, 3);
	EXPECT_EQ(cam.camera[13], 2.0);
	// Turns compose after the translation: the translation column stays.
	cam.Rotate(90, 0, 0, 1);
	double turned[16], rotation[16];
	setIdentityMatrixd(turned);
	applyTranslationd(turned, 1, 2, 3);
	buildRotationd(rotation, 90, 0, 0, 1);
	double want_camera[16];
	// The rotation stands on the right of the translation, as in the matrix library. The reverse
	// order would also turn the offset (1, 2, 3).
	multMatricesd(want_camera, turned, rotation);
	expect_matrix_near(cam.camera, want_camera, 1e-12, "rotated after the translation");
}

} // namespace
