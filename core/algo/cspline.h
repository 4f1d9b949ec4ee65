#pragma once
// One cubic segment y(t) = a t^3 + b t^2 + c t + d for t from 0 (start) to 1 (end).
// So y(0) = d, y'(0) = c and y(1) = a + b + c + d.

struct cspline
{
	float a = 0.0f;
	float b = 0.0f;
	float c = 0.0f;
	float d = 0.0f;

	cspline() = default;

	// Hermite form: end values and end slopes, slopes per unit of t.
	void set_coeff_with_slope(float y0, float m0, float y1, float m1);
	// Catmull-Rom form: the value before the segment, its two ends, the value after it.
	void set_coeff_catmull_rom(float p0, float p1, float p2, float p3);
};
