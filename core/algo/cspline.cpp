#include "core/algo/cspline.h"

// The precision of each step is fixed so a curve comes out the same bits on every build:
// double here, with the slope sum rounded to float first.
void cspline::set_coeff_with_slope(float y0, float m0, float y1, float m1)
{
	const float slopes = m0 + m1;
	const double dy0 = y0, dy1 = y1, dm0 = m0, dm1 = m1;
	a = static_cast<float>(2.0 * dy0 + static_cast<double>(slopes) - 2.0 * dy1);
	b = static_cast<float>(3.0 * dy1 - 3.0 * dy0 - 2.0 * dm0 - dm1);
	c = m0;
	d = y0;
}

// All single precision.
void cspline::set_coeff_catmull_rom(float p0, float p1, float p2, float p3)
{
	a = ((3.0f * p1 - p0) - 3.0f * p2 + p3) * 0.5f;
	b = (4.0f * p2 + (2.0f * p0 - 5.0f * p1) - p3) * 0.5f;
	c = (p2 - p0) * 0.5f;
	d = p1;
}
