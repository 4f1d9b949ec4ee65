/*
 * Builds, multiplies and inverts 4x4 transformation matrices in float and double. Elements are
 * stored column by column, so row i of column j is at index 4 * j + i and a translation sits in 12
 * to 14. The templates do the work, and the public functions ending in d and f pick the type, turn
 * degrees into radians and choose where double precision is used. The build functions overwrite
 * the matrix, while the apply functions multiply the new transform onto its right, so with column
 * vectors the transform applied last acts first. No state is kept between calls.
 */
#include "core/gfx/OGL_matrix.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <utility>

#include "core/types/assert.h"

namespace {

constexpr double k_deg_to_rad = 0.017453292519943295;
constexpr double k_pi = 3.14159265358979323846;

template <class T>
void set_identity(T m[16])
{
	// The diagonal lies at 0, 5, 10 and 15, the multiples of five.
	for (int i = 0; i < 16; ++i)
		m[i] = i % 5 == 0 ? T(1) : T(0);
}

// std::less orders pointers into unrelated arrays too, which a plain < does not promise. Arrays 15
// elements apart overlap, 16 apart do not.
template <class T>
bool overlaps(const T* a, const T* b)
{
	return std::less<const T*>()(a, b + 16) && std::less<const T*>()(b, a + 16);
}

// Element (row i, column j) of a x b, summed in one fixed order so that results are
// reproducible to the bit.
#define OGL_MATRIX_ELEMENT(i, j) \
	out[4 * (j) + (i)] = ((b[4 * (j)] * a[(i)] + b[4 * (j) + 1] * a[4 + (i)]) + b[4 * (j) + 2] * a[8 + (i)]) + \
		b[4 * (j) + 3] * a[12 + (i)]

// Written element by element while the inputs are read (hence no aliasing); fully unrolled.
template <class T>
void multiply(T out[16], const T a[16], const T b[16])
{
	// a and b may be the same matrix; only out has to be separate. To multiply in place, go
	// through a temporary as apply_rotation does.
	YQ_ASSERT(!overlaps(out, a) && !overlaps(out, b));
	OGL_MATRIX_ELEMENT(0, 0);
	OGL_MATRIX_ELEMENT(1, 0);
	OGL_MATRIX_ELEMENT(2, 0);
	OGL_MATRIX_ELEMENT(3, 0);
	// Each call combines a row of a with a column of b: this one puts a[0], a[4], a[8], a[12]
	// times b[4] to b[7] into out[4].
	OGL_MATRIX_ELEMENT(0, 1);
	OGL_MATRIX_ELEMENT(1, 1);
	OGL_MATRIX_ELEMENT(2, 1);
	OGL_MATRIX_ELEMENT(3, 1);
	OGL_MATRIX_ELEMENT(0, 2);
	OGL_MATRIX_ELEMENT(1, 2);
	OGL_MATRIX_ELEMENT(2, 2);
	OGL_MATRIX_ELEMENT(3, 2);
	OGL_MATRIX_ELEMENT(0, 3);
	OGL_MATRIX_ELEMENT(1, 3);
	OGL_MATRIX_ELEMENT(2, 3);
	OGL_MATRIX_ELEMENT(3, 3);
}

#undef OGL_MATRIX_ELEMENT

// Gauss-Jordan on the augmented rows [m | I] with partial pivoting; only an exactly zero pivot
// fails.
template <class T>
bool invert(T out[16], const T m[16])
{
	// All work happens in this copy and out is written only after success, so out may be m itself
	// and is untouched when the function returns false.
	T rows[4][8];
	for (int i = 0; i < 4; ++i)
		for (int c = 0; c < 4; ++c)
		{
			// Turns column storage into rows; row 1, column 2 comes from m[9].
			rows[i][c] = m[4 * c + i];
			rows[i][4 + c] = i == c ? T(1) : T(0);
		}
	// Pivoting swaps these pointers instead of moving eight values per row.
	T* r0 = rows[0];
	T* r1 = rows[1];
	T* r2 = rows[2];
	T* r3 = rows[3];

	// Carries the largest first-column entry up to r0. Entries 1, 3, 2, 5 become 5, 1, 3, 2.
	// Dividing by the largest keeps the multipliers at 1 or below, which limits rounding errors.
	if (std::fabs(r3[0]) > std::fabs(r2[0]))
		std::swap(r3, r2);
	if (std::fabs(r2[0]) > std::fabs(r1[0]))
		std::swap(r2, r1);
	if (std::fabs(r1[0]) > std::fabs(r0[0]))
		std::swap(r1, r0);
	if (r0[0] == T(0))
		return false;
	{
		// Column 0 of the lower rows is not set to zero, since nothing reads it again; the loop
		// starts at column 1.
		const T m1 = r1[0] / r0[0], m2 = r2[0] / r0[0], m3 = r3[0] / r0[0];
		for (int c = 1; c < 4; ++c)
		{
			r1[c] -= m1 * r0[c];
			r2[c] -= m2 * r0[c];
			r3[c] -= m3 * r0[c];
		}
		// The right half starts out mostly zero, and a zero in the pivot row has nothing to
		// subtract from the rows below.
		for (int c = 4; c < 8; ++c)
			if (r0[c] != T(0))
			{
				r1[c] -= m1 * r0[c];
				r2[c] -= m2 * r0[c];
				r3[c] -= m3 * r0[c];
			}
	}

	// Same step for column 1 among the three rows left; r0 is finished and must stay out of the
	// swaps.
	if (std::fabs(r3[1]) > std::fabs(r2[1]))
		std::swap(r3, r2);
	if (std::fabs(r2[1]) > std::fabs(r1[1]))
		std::swap(r2, r1);
	if (r1[1] == T(0))
		return false;
	{
		const T m2 = r2[1] / r1[1], m3 = r3[1] / r1[1];
		for (int c = 2; c < 4; ++c)
		{
			r2[c] -= m2 * r1[c];
			r3[c] -= m3 * r1[c];
		}
		for (int c = 4; c < 8; ++c)
			if (r1[c] != T(0))
			{
				r2[c] -= m2 * r1[c];
				r3[c] -= m3 * r1[c];
			}
	}

	if (std::fabs(r3[2]) > std::fabs(r2[2]))
		std::swap(r3, r2);
	if (r2[2] == T(0))
		return false;
	{
		const T m3 = r3[2] / r2[2];
		for (int c = 3; c < 8; ++c)
			r3[c] -= m3 * r2[c];
	}
	// The last row has no partner to swap with, so a zero here means the matrix is singular.
	if (r3[3] == T(0))
		return false;

	{
		// Back substitution runs from the bottom row up and changes only the right half. The left
		// half still supplies the factors, and each row must be finished before the rows above use
		// it.
		const T s = T(1) / r3[3];
		for (int c = 4; c < 8; ++c)
			r3[c] *= s;
	}
	{
		const T m2 = r2[3], s = T(1) / r2[2];
		for (int c = 4; c < 8; ++c)
			r2[c] = s * (r2[c] - r3[c] * m2);
		// r1 and r0 lose only their r3 share here; they are divided by their pivots once the other
		// rows are taken out.
		const T m1 = r1[3], m0 = r0[3];
		for (int c = 4; c < 8; ++c)
		{
			r1[c] -= r3[c] * m1;
			r0[c] -= r3[c] * m0;
		}
	}
	{
		const T m1 = r1[2], s = T(1) / r1[1];
		for (int c = 4; c < 8; ++c)
			r1[c] = s * (r1[c] - r2[c] * m1);
		const T m0 = r0[2];
		for (int c = 4; c < 8; ++c)
			r0[c] -= r2[c] * m0;
	}
	{
		const T m0 = r0[1], s = T(1) / r0[0];
		for (int c = 4; c < 8; ++c)
			r0[c] = s * (r0[c] - r1[c] * m0);
	}
	// After the swaps r0 to r3 hold rows 0 to 3 of the result, wherever they lie in rows, so the
	// copy must go through the pointers.
	const T* const ordered[4] = {r0, r1, r2, r3};
	for (int i = 0; i < 4; ++i)
		for (int c = 0; c < 4; ++c)
			out[4 * c + i] = ordered[i][4 + c];
	return true;
}

// m[14] comes in as computed by the caller: the float form takes it from double.
template <class T>
void frustum(T m[16], T l, T r, T b, T t, T n, T f, T m14)
{
	// Only the non-zero elements are set below. m[15] stays 0 and m[11] is -1, so w becomes -z and
	// the later division by w gives the perspective.
	std::memset(m, 0, 16 * sizeof(T));
	m[0] = T(2) * n / (r - l);
	m[5] = T(2) * n / (t - b);
	m[8] = (r + l) / (r - l);
	m[9] = (t + b) / (t - b);
	// Example: n = 1 and f = 3 give m[10] = -2 and m14 = -3. A point at z = -1 gets -1 / 1 = -1
	// and one at z = -3 gets 3 / 3 = 1. Equal n and f would divide by zero.
	m[10] = -(f + n) / (f - n);
	m[11] = T(-1);
	m[14] = m14;
}

template <class T>
void perspective(T m[16], T top, T aspect, T n, T f, T m14)
{
	// The symmetric case of frustum: right is aspect * top and bottom is -top, so m[8] and m[9]
	// come out as 0.
	const T left = -top * aspect;
	std::memset(m, 0, 16 * sizeof(T));
	m[0] = T(2) * n / (aspect * top - left);
	m[5] = T(2) * n / (T(2) * top);
	m[8] = (aspect * top + left) / (aspect * top - left);
	m[9] = (top - top) / (T(2) * top);
	m[10] = -(f + n) / (f - n);
	m[11] = T(-1);
	m[14] = m14;
}

template <class T>
void ortho(T m[16], T l, T r, T b, T t, T n, T f)
{
	std::memset(m, 0, 16 * sizeof(T));
	m[0] = T(2) / (r - l);
	m[5] = T(2) / (t - b);
	// Maps z = -n to -1 and z = -f to 1. With n = 1 and f = 3, m[10] is -1 and m[14] is -2, so z =
	// -3 gives 3 - 2 = 1. w stays 1.
	m[10] = T(-2) / (f - n);
	m[12] = -(r + l) / (r - l);
	m[13] = -(t + b) / (t - b);
	m[14] = -(f + n) / (f - n);
	m[15] = T(1);
}

template <class T>
void normalize_if_nonzero(T v[3])
{
	const T len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
	// A zero vector stays as it is instead of turning into NaNs.
	if (len != T(0))
		for (int i = 0; i < 3; ++i)
			v[i] /= len;
}

template <class T>
void cross(T out[3], const T a[3], const T b[3])
{
	out[0] = a[1] * b[2] - a[2] * b[1];
	out[1] = a[2] * b[0] - a[0] * b[2];
	out[2] = a[0] * b[1] - a[1] * b[0];
}

template <class T>
void look_at(T m[16], T ex, T ey, T ez, T cx, T cy, T cz, T ux, T uy, T uz)
{
	const T e[3] = {ex, ey, ez};
	const T u[3] = {ux, uy, uz};
	// Points from the centre back to the eye, so the view looks along negative z.
	T z[3] = {ex - cx, ey - cy, ez - cz};
	normalize_if_nonzero(z);
	T x[3], y[3];
	// The up vector need not be at right angles to the view; y is rebuilt from z and x. If eye and
	// centre coincide, all three axes stay zero and so does the upper 3x3 part.
	cross(x, u, z);
	cross(y, z, x);  // from x before it is normalised
	normalize_if_nonzero(x);
	normalize_if_nonzero(y);
	for (int k = 0; k < 3; ++k)
	{
		// The axes form the rows of the rotation part, which takes world directions into view
		// directions.
		m[4 * k] = x[k];
		m[4 * k + 1] = y[k];
		m[4 * k + 2] = z[k];
		m[4 * k + 3] = T(0);
	}
	// Minus the eye's position along each axis, so that the eye itself lands on the origin.
	m[12] = -(x[0] * e[0] + x[1] * e[1] + x[2] * e[2]);
	m[13] = -(y[0] * e[0] + y[1] * e[1] + y[2] * e[2]);
	m[14] = -(z[0] * e[0] + z[1] * e[1] + z[2] * e[2]);
	m[15] = T(1);
}

template <class T>
void rotation(T m[16], T s, T c, T x, T y, T z)
{
	set_identity(m);
	// For an axis along x, y or z only the sign matters, so no length is needed and the other
	// elements stay exactly 0 or 1. A quarter turn about x has s = 1 and c = 0 and takes (0, 1, 0)
	// to (0, 0, 1).
	if (y == T(0) && z == T(0) && x != T(0))
	{
		m[5] = m[10] = c;
		m[6] = x >= T(0) ? s : -s;
		m[9] = x >= T(0) ? -s : s;
		return;
	}
	if (x == T(0) && z == T(0) && y != T(0))
	{
		m[0] = m[10] = c;
		// About y a positive angle turns z towards x, so the positive sine sits above the diagonal
		// here and below it in the other two cases.
		m[8] = y >= T(0) ? s : -s;
		m[2] = y >= T(0) ? -s : s;
		return;
	}
	if (x == T(0) && y == T(0) && z != T(0))
	{
		m[0] = m[5] = c;
		m[1] = z >= T(0) ? s : -s;
		m[4] = z >= T(0) ? -s : s;
		return;
	}
	const T len = std::sqrt(x * x + y * y + z * z);
	// A zero or very short axis leaves the identity. The single-axis cases returned earlier, so
	// (0.00001, 0, 0) still rotates.
	if (len <= T(0.0001))
		return;
	x /= len;
	y /= len;
	z /= len;
	// General axis-angle form; it needs the unit axis made above. The last row and column keep
	// their identity values.
	const T t = T(1) - c;
	m[0] = c + x * x * t;
	m[1] = y * x * t + z * s;
	m[2] = x * z * t - y * s;
	m[4] = x * y * t - z * s;
	m[5] = c + y * y * t;
	m[6] = y * z * t + x * s;
	m[8] = x * z * t + y * s;
	m[9] = y * z * t - x * s;
	m[10] = c + z * z * t;
}

template <class T>
void apply_translation(T m[16], T x, T y, T z)
{
	// The product of m with a translation changes only the last column, which gains x, y and z
	// times the first three.
	for (int i = 0; i < 4; ++i)
		m[12 + i] += (x * m[i] + y * m[4 + i]) + z * m[8 + i];
}

template <class T>
void apply_scale(T m[16], T x, T y, T z)
{
	// Scales the first three columns, which equals multiplying a scaling matrix onto the right;
	// the translation column is unaffected.
	for (int i = 0; i < 4; ++i)
	{
		m[i] *= x;
		m[4 + i] *= y;
		m[8 + i] *= z;
	}
}

template <class T>
void apply_rotation(T m[16], const T r[16])
{
	// multiply must not write into its own input, so the product is formed aside and copied back.
	T product[16];
	multiply(product, m, r);
	std::memcpy(m, product, sizeof(product));
}

}  // namespace

void setIdentityMatrixd(double m[16]) { set_identity(m); }
void setIdentityMatrixf(float m[16]) { set_identity(m); }

void multMatricesd(double out[16], const double a[16], const double b[16]) { multiply(out, a, b); }
void multMatricesf(float out[16], const float a[16], const float b[16]) { multiply(out, a, b); }

bool invertMatrixd(double out[16], const double m[16]) { return invert(out, m); }
bool invertMatrixf(float out[16], const float m[16]) { return invert(out, m); }

void buildFrustumMatrixd(double m[16], double left, double right, double bottom, double top, double near_z,
	double far_z)
{
	frustum(m, left, right, bottom, top, near_z, far_z, far_z * -2.0 * near_z / (far_z - near_z));
}

void buildFrustumMatrixf(float m[16], float left, float right, float bottom, float top, float near_z, float far_z)
{
	// m[14] is computed in double and rounded to float once; the other elements use float
	// arithmetic throughout.
	const double n = near_z, f = far_z;
	frustum(m, left, right, bottom, top, near_z, far_z, float(f * -2.0 * n / (f - n)));
}

void buildPerspectiveMatrixd(double m[16], double fovy, double aspect, double near_z, double far_z)
{
	// fovy is the full vertical angle in degrees, so dividing by 360 gives half of it in radians.
	// With 90 degrees the tangent is 1 and top equals near_z.
	const double top = std::tan(fovy * k_pi / 360.0) * near_z;
	perspective(m, top, aspect, near_z, far_z, far_z * -2.0 * near_z / (far_z - near_z));
}

void buildPerspectiveMatrixf(float m[16], float fovy, float aspect, float near_z, float far_z)
{
	// The half angle is computed in double, but the tangent is taken in float.
	const float top = std::tan(float(double(fovy) * k_pi / 360.0)) * near_z;
	const double n = near_z, f = far_z;
	perspective(m, top, aspect, near_z, far_z, float(f * -2.0 * n / (f - n)));
}

void buildPerspectiveMatrixd(double m[16], double bottom_angle, double top_angle, double left_angle,
	double right_angle, double near_z, double far_z)
{
	// Each angle is measured from the view axis in degrees and carries its own sign: left -45 and
	// right 45 with near_z 1 give the edges -1 and 1.
	buildFrustumMatrixd(m, near_z * std::tan(left_angle * k_pi / 180.0), near_z * std::tan(right_angle * k_pi / 180.0),
		near_z * std::tan(bottom_angle * k_pi / 180.0), near_z * std::tan(top_angle * k_pi / 180.0), near_z, far_z);
}

void buildOrthoMatrixd(double m[16], double left, double right, double bottom, double top, double near_z,
	double far_z)
{
	ortho(m, left, right, bottom, top, near_z, far_z);
}

void buildOrthoMatrixf(float m[16], float left, float right, float bottom, float top, float near_z, float far_z)
{
	ortho(m, left, right, bottom, top, near_z, far_z);
}

void buildLookAtMatrixd(double m[16], double eye_x, double eye_y, double eye_z, double centre_x, double centre_y,
	double centre_z, double up_x, double up_y, double up_z)
{
	look_at(m, eye_x, eye_y, eye_z, centre_x, centre_y, centre_z, up_x, up_y, up_z);
}

void buildLookAtMatrixf(float m[16], float eye_x, float eye_y, float eye_z, float centre_x, float centre_y,
	float centre_z, float up_x, float up_y, float up_z)
{
	look_at(m, eye_x, eye_y, eye_z, centre_x, centre_y, centre_z, up_x, up_y, up_z);
}

void buildRotationd(double m[16], double angle, double x, double y, double z)
{
	const double a = angle * k_deg_to_rad;
	rotation(m, std::sin(a), std::cos(a), x, y, z);
}

void buildRotationf(float m[16], float angle, float x, float y, float z)
{
	// Sine and cosine are taken in double and rounded to float afterwards, which loses less than a
	// float angle in radians would.
	const double a = double(angle) * k_deg_to_rad;
	rotation(m, float(std::sin(a)), float(std::cos(a)), x, y, z);
}

void applyTranslationd(double m[16], double x, double y, double z) { apply_translation(m, x, y, z); }
void applyTranslationf(float m[16], float x, float y, float z) { apply_translation(m, x, y, z); }
void applyScaled(double m[16], double x, double y, double z) { apply_scale(m, x, y, z); }
void applyScalef(float m[16], float x, float y, float z) { apply_scale(m, x, y, z); }

void applyRotationd(double m[16], double angle, double x, double y, double z)
{
	double r[16];
	// An axis of zero length makes r the identity, so m keeps its transform.
	buildRotationd(r, angle, x, y, z);
	apply_rotation(m, r);
}

void applyRotationf(float m[16], float angle, float x, float y, float z)
{
	float r[16];
	buildRotationf(r, angle, x, y, z);
	apply_rotation(m, r);
}
