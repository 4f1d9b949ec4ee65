#pragma once
// Filled rounded rectangles and their one-pixel outlines, recorded into a 2D draw context (what
// widgets use) or drawn at once through g_vbo. A box is (left, bottom, right, top) in modelview
// units, y up.
#include <algorithm>
#include <cmath>

#include "core/OGL/colr.h"

class OGL_draw_context;

inline constexpr int k_ogl_rounded_points = 44;

// The 44 outline points (x, y pairs): eleven per corner, clockwise from the left end of the
// top-left corner, 9 degrees apart.
inline void OGL_rounded_box_points(const int* box, int r, float* xy)
{
	const float rf = (float)r;
	const float cx[4] = {(float)(box[0] + r), (float)(box[2] - r), (float)(box[2] - r), (float)(box[0] + r)};
	const float cy[4] = {(float)(box[3] - r), (float)(box[3] - r), (float)(box[1] + r), (float)(box[1] + r)};
	for (int k = 0; k < 4; ++k)
		for (int j = 0; j <= 10; ++j)
		{
			const float theta = (float)(180 - 90 * k - 9 * j) * 0.017453294f;
			*xy++ = cx[k] + rf * std::cos(theta);
			*xy++ = cy[k] + rf * std::sin(theta);
		}
}

// The 45 points of the outline: the 44 clamped half a unit inside the box, then the first again.
inline void OGL_rounded_border_points(const int* box, int r, float* xy)
{
	OGL_rounded_box_points(box, r, xy);
	xy[88] = xy[0];
	xy[89] = xy[1];
	for (int i = 0; i < 45; ++i)
	{
		xy[2 * i] = std::clamp(xy[2 * i], (float)box[0] + 0.5f, (float)box[2] - 0.5f);
		xy[2 * i + 1] = std::clamp(xy[2 * i + 1], (float)box[1] + 0.5f, (float)box[3] - 0.5f);
	}
}

// Recorded forms: the white texture, the colour and a fan (box) or line strip (border).
void OGL_draw_rounded_box(OGL_draw_context* dc, const int* box, int r, colr_enum c, float alpha);
void OGL_draw_rounded_border(OGL_draw_context* dc, const int* box, int r, colr_enum c, float alpha);
// Immediate forms through g_vbo, flushed at once.
void OGL_draw_rounded_box(const int* box, int r, colr_enum c, float alpha);
void OGL_draw_rounded_border(const int* box, int r, colr_enum c, float alpha);
