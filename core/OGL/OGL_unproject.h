#pragma once
// Window to object space with explicit matrices (column-major, clip depth -1 near to +1 far).

// Through the inverse of projection x model-view and the viewport (x, y, width, height); false
// when that product is singular or the homogeneous w comes out 0, the outputs then untouched.
bool OGL_unprojectf(float win_x, float win_y, float win_z, const float model_view[16], const float projection[16],
	const int viewport[4], float* obj_x, float* obj_y, float* obj_z);
