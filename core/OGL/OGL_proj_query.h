#pragma once
// Queries and changes of the calling thread's current projection.

struct gfx_viewport;

// Bends the projection of view 0 so that its near plane is the plane (a, b, c, d), given in the
// space of the current modelview. Nothing changes for a plane whose eye-space w is 0 or positive,
// or with a singular modelview.
void OGL_modify_projection_matrix(const float plane[4]);
// The eye-space corners of view's far plane: lower left, lower right, upper left, upper right;
// near_z and far_z (may be null) the eye-space z of the near and far plane centres. A singular
// projection writes nothing.
void OGL_get_frustum_corners(float c0[3], float c1[3], float c2[3], float c3[3], float* near_z, float* far_z,
	int view);
// out such that the eye ray through normalised target coordinates (u, s) has
// x / -z = out[0] u + out[2] and y / -z = out[1] s + out[3]; s from the bottom when
// bottom_up, else from the top. A view without a viewport record writes nothing.
void OGL_get_frustum_reconstruction_coefficients(float out[4], int width, int height, int view, bool bottom_up);
// The same from a given projection and viewport.
void OGL_frustum_reconstruction_coefficients(float out[4], const double projection[16], const gfx_viewport& vp,
	int width, int height, bool bottom_up);
