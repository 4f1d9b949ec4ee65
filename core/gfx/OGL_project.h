#pragma once
// Points between object, clip and window space with explicit matrices (column-major, clip depth
// -1 near to +1 far). A viewport is x, y, width, height. Outputs are written only on success.
#include <string>

// False when the clip-space w is exactly 0.
bool OGL_project(double obj_x, double obj_y, double obj_z, const double model_view[16], const double projection[16],
	const int viewport[4], double* win_x, double* win_y, double* win_z);
bool OGL_projectf(float obj_x, float obj_y, float obj_z, const float model_view[16], const float projection[16],
	const int viewport[4], float* win_x, float* win_y, float* win_z);

// Through the inverse of projection x model-view; false when that product is singular or the
// homogeneous w comes out exactly 0.
bool OGL_unproject(double win_x, double win_y, double win_z, const double model_view[16],
	const double projection[16], const int viewport[4], double* obj_x, double* obj_y, double* obj_z);
// In single precision throughout.
bool OGL_unprojectf(float win_x, float win_y, float win_z, const float model_view[16], const float projection[16],
	const int viewport[4], float* obj_x, float* obj_y, float* obj_z);
// In double precision, except the window differences, taken in single precision.
bool OGL_unprojectf(float win_x, float win_y, float win_z, const double model_view[16], const double projection[16],
	const int viewport[4], float* obj_x, float* obj_y, float* obj_z);

// The bounds an orthographic projection was built from; false when the matrix lacks the zero
// elements of one (a perspective projection, say).
bool OGL_extract_ortho_bounds(const double projection[16], double& left, double& right, double& bottom, double& top);

// "{x, y, z}" and four lines of a matrix in storage order, for logs.
std::string vec3_string(float x, float y, float z);
std::string vec3_string(double x, double y, double z);
std::string matrix_string(const float m[16]);
std::string matrix_string(const double m[16]);
