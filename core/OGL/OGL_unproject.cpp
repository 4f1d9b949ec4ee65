/*
 * Maps a window position back to object space by inverting projection x model-view. The combined
 * matrix is built and inverted first, then the window point is turned into clip coordinates, sent
 * through the inverse and divided by w.
 */
#include "core/OGL/OGL_unproject.h"

#include <cmath>
#include <utility>

namespace {

// out = a x b, column-major.
void multiply(float out[16], const float a[16], const float b[16])
{
	for (int col = 0; col < 4; ++col)
		for (int row = 0; row < 4; ++row)
		{
			float v = 0;
			for (int k = 0; k < 4; ++k)
				v += a[k * 4 + row] * b[col * 4 + k];
			out[col * 4 + row] = v;
		}
}

// Gauss-Jordan with partial pivoting; false when singular.
bool invert(const float m[16], float out[16])
{
	float a[4][8];
	for (int r = 0; r < 4; ++r)
		for (int c = 0; c < 4; ++c)
		{
			a[r][c] = m[c * 4 + r];
			a[r][c + 4] = r == c ? 1.0f : 0.0f;
		}
	for (int c = 0; c < 4; ++c)
	{
		// Taking the largest remaining value as pivot limits rounding error; a column with only
		// zeros left means there is no inverse.
		int pivot = c;
		for (int r = c + 1; r < 4; ++r)
			if (std::fabs(a[r][c]) > std::fabs(a[pivot][c]))
				pivot = r;
		if (a[pivot][c] == 0.0f)
			return false;
		if (pivot != c)
			for (int k = 0; k < 8; ++k)
				std::swap(a[c][k], a[pivot][k]);
		const float inv = 1.0f / a[c][c];
		for (int k = 0; k < 8; ++k)
			a[c][k] *= inv;
		// Clears the column above and below the pivot, so the left half ends as the identity and
		// the right half as the inverse.
		for (int r = 0; r < 4; ++r)
			if (r != c && a[r][c] != 0.0f)
			{
				const float f = a[r][c];
				for (int k = 0; k < 8; ++k)
					a[r][k] -= f * a[c][k];
			}
	}
	for (int r = 0; r < 4; ++r)
		for (int c = 0; c < 4; ++c)
			out[c * 4 + r] = a[r][c + 4];
	return true;
}

}  // namespace

bool OGL_unprojectf(float win_x, float win_y, float win_z, const float model_view[16], const float projection[16],
	const int viewport[4], float* obj_x, float* obj_y, float* obj_z)
{
	float product[16], inverse[16];
	multiply(product, projection, model_view);
	if (!invert(product, inverse))
		return false;
	// Window to -1..1: with a viewport at x 0 and 800 wide, win_x 600 gives 600 * 2 / 800 - 1 =
	// 0.5.
	const float in[4] = {(win_x - float(viewport[0])) * 2.0f / float(viewport[2]) - 1.0f,
		(win_y - float(viewport[1])) * 2.0f / float(viewport[3]) - 1.0f, win_z * 2.0f - 1.0f, 1.0f};
	float o[4];
	for (int row = 0; row < 4; ++row)
		o[row] = inverse[row] * in[0] + inverse[4 + row] * in[1] + inverse[8 + row] * in[2] + inverse[12 + row] * in[3];
	if (o[3] == 0.0f)
		return false;
	*obj_x = o[0] / o[3];
	*obj_y = o[1] / o[3];
	*obj_z = o[2] / o[3];
	return true;
}
