/*
 * Maps points between object and window coordinates, reads the bounds back out of an orthographic
 * matrix, and prints vectors and matrices as text. The float and double forms share templates in
 * the unnamed namespace, so both precisions follow the same steps. Projecting applies the two
 * matrices one after the other, while unprojecting multiplies them together and inverts the
 * product. Nothing is kept between calls.
 */
#include "core/gfx/OGL_project.h"

#include "core/gfx/OGL_matrix.h"
#include "core/types/hl_string.h"

namespace {

// The point goes through mv to eye space and p to clip space, is divided by w, then scaled from
// -1..1 to the viewport. With a viewport of 0, 0, 800, 600, n = (0, 0, 0) gives the window point
// (400, 300) at depth 0.5.
template <class T>
bool project(T x, T y, T z, const T mv[16], const T p[16], const int vp[4], T* wx, T* wy, T* wz)
{
	T e[4];
	for (int i = 0; i < 4; ++i)
		e[i] = mv[i] * x + mv[4 + i] * y + mv[8 + i] * z + mv[12 + i];
	// Needed first because the other rows are divided by it. A negative w, as for a point behind
	// the eye in a perspective projection, still passes and gives mirrored coordinates.
	const T w = p[3] * e[0] + p[7] * e[1] + p[11] * e[2] + p[15] * e[3];
	if (w == T(0))
		return false;
	T n[3];
	for (int i = 0; i < 3; ++i)
		n[i] = (p[i] * e[0] + p[4 + i] * e[1] + p[8 + i] * e[2] + p[12 + i] * e[3]) / w;
	*wx = T(vp[2]) * (n[0] + T(1)) * T(0.5) + T(vp[0]);
	*wy = T(vp[3]) * (n[1] + T(1)) * T(0.5) + T(vp[1]);
	*wz = (n[2] + T(1)) * T(0.5);
	return true;
}

// These overloads let unproject() reach the double or float matrix routine through T.
void product(double out[16], const double a[16], const double b[16]) { multMatricesd(out, a, b); }
void product(float out[16], const float a[16], const float b[16]) { multMatricesf(out, a, b); }
bool inverse(double out[16], const double m[16]) { return invertMatrixd(out, m); }
bool inverse(float out[16], const float m[16]) { return invertMatrixf(out, m); }

// dx, dy: the window point less the viewport origin.
template <class T, class Out>
bool unproject(T dx, T dy, T win_z, const T mv[16], const T p[16], const int vp[4], Out* ox, Out* oy, Out* oz)
{
	T a[16], inv[16];
	// Model-view acts first, then projection. The product needs its own array because the multiply
	// cannot work in place.
	product(a, p, mv);
	if (!inverse(inv, a))
		return false;
	// Undoes the viewport step of project(): at a width of 800, dx = 400 gives 400 * 2 / 800 - 1 =
	// 0. Width and height must not be 0.
	const T in[4] = {dx * T(2) / T(vp[2]) - T(1), dy * T(2) / T(vp[3]) - T(1), win_z * T(2) - T(1), T(1)};
	T o[4];
	for (int i = 0; i < 4; ++i)
		o[i] = inv[i] * in[0] + inv[4 + i] * in[1] + inv[8 + i] * in[2] + inv[12 + i] * in[3];
	if (o[3] == T(0))
		return false;
	*ox = Out(o[0] / o[3]);
	*oy = Out(o[1] / o[3]);
	*oz = Out(o[2] / o[3]);
	return true;
}

// line0 has to open the brace, since just the closing one is added here. Storage is column-major,
// so a printed line is a column of the matrix.
template <class T>
std::string matrix_text(const T m[16], const char* line0, const char* line)
{
	std::string s = stl_printf(line0, m[0], m[1], m[2], m[3]);
	for (int r = 1; r < 4; ++r)
	{
		s += '\n';
		s += stl_printf(line, m[4 * r], m[4 * r + 1], m[4 * r + 2], m[4 * r + 3]);
	}
	return s + "}";
}

}  // namespace

bool OGL_project(double obj_x, double obj_y, double obj_z, const double model_view[16], const double projection[16],
	const int viewport[4], double* win_x, double* win_y, double* win_z)
{
	return project(obj_x, obj_y, obj_z, model_view, projection, viewport, win_x, win_y, win_z);
}

bool OGL_projectf(float obj_x, float obj_y, float obj_z, const float model_view[16], const float projection[16],
	const int viewport[4], float* win_x, float* win_y, float* win_z)
{
	return project(obj_x, obj_y, obj_z, model_view, projection, viewport, win_x, win_y, win_z);
}

bool OGL_unproject(double win_x, double win_y, double win_z, const double model_view[16],
	const double projection[16], const int viewport[4], double* obj_x, double* obj_y, double* obj_z)
{
	return unproject(win_x - double(viewport[0]), win_y - double(viewport[1]), win_z, model_view, projection,
		viewport, obj_x, obj_y, obj_z);
}

bool OGL_unprojectf(float win_x, float win_y, float win_z, const float model_view[16], const float projection[16],
	const int viewport[4], float* obj_x, float* obj_y, float* obj_z)
{
	return unproject(win_x - float(viewport[0]), win_y - float(viewport[1]), win_z, model_view, projection, viewport,
		obj_x, obj_y, obj_z);
}

bool OGL_unprojectf(float win_x, float win_y, float win_z, const double model_view[16], const double projection[16],
	const int viewport[4], float* obj_x, float* obj_y, float* obj_z)
{
	// T becomes double to match the matrices while Out is float, so results narrow after the final
	// divide.
	return unproject(double(win_x - float(viewport[0])), double(win_y - float(viewport[1])), double(win_z),
		model_view, projection, viewport, obj_x, obj_y, obj_z);
}

bool OGL_extract_ortho_bounds(const double p[16], double& left, double& right, double& bottom, double& top)
{
	// Sum and difference are both 0 just when a and b are both exactly 0; there is no tolerance.
	const auto zero_pair = [](double a, double b) { return a + b == 0.0 && a - b == 0.0; };
	if (!zero_pair(p[4], p[7]) || !zero_pair(p[8], p[11]) || !zero_pair(p[1], p[3]) || !zero_pair(p[9], p[11]))
		return false;
	// Solves for the x that lands on clip -1, then +1. Bounds 0 and 640 give p[0] = 0.003125,
	// p[12] = -1 and p[15] = 1, so left = 0 and right = -2 / -0.003125 = 640.
	left = -(p[12] + p[15]) / (p[0] + p[3]);
	right = -(p[15] - p[12]) / (p[3] - p[0]);
	bottom = -(p[15] + p[13]) / (p[7] + p[5]);
	top = -(p[15] - p[13]) / (p[7] - p[5]);
	return true;
}

std::string vec3_string(float x, float y, float z) { return stl_printf("{%f, %f, %f}", x, y, z); }
std::string vec3_string(double x, double y, double z) { return stl_printf("{%lf, %lf, %lf}", x, y, z); }

std::string matrix_string(const float m[16])
{
	return matrix_text(m, "{%f, %f, %f, %f,", " %f, %f, %f, %f");
}

std::string matrix_string(const double m[16])
{
	return matrix_text(m, "{%lf, %lf, %lf, %lf,", " %lf, %lf, %lf, %lf");
}
