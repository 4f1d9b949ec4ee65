#version 450
// A soft rectangular shadow: the coverage of the rectangle (the grown one shrunk by three blur
// radii) blurred with a Gaussian of the blur radius, turned by the angle about its centre. The
// colour's alpha scales it, so the shadow fades to nothing at the quad's edges.
layout(std140, set = 1, binding = 0) uniform shadow_block
{
	vec4 u_rect;  // left, bottom, right, top of the grown rectangle
	float u_blur;
	float u_angle;  // radians
};

layout(location = 0) in vec4 v_color;
layout(location = 1) in vec2 v_position;
layout(location = 0) out vec4 o_color;

float erf_approx(float x)
{
	const float a = 0.147;
	float x2 = x * x;
	return sign(x) * sqrt(1.0 - exp(-x2 * (1.2732395 + a * x2) / (1.0 + a * x2)));
}

// Coverage along one axis of [lo, hi] blurred with sigma s, at x.
float blurred_span(float x, float lo, float hi, float s)
{
	float k = 0.70710678 / s;
	return 0.5 * (erf_approx((hi - x) * k) - erf_approx((lo - x) * k));
}

void main()
{
	float blur = max(u_blur, 1e-3);
	vec2 lo = u_rect.xy + 3.0 * blur;
	vec2 hi = u_rect.zw - 3.0 * blur;
	vec2 centre = 0.5 * (u_rect.xy + u_rect.zw);
	float c = cos(u_angle), s = sin(u_angle);
	vec2 d = v_position - centre;
	vec2 p = centre + vec2(c * d.x + s * d.y, -s * d.x + c * d.y);
	float coverage = blurred_span(p.x, lo.x, hi.x, blur) * blurred_span(p.y, lo.y, hi.y, blur);
	o_color = vec4(v_color.rgb, v_color.a * clamp(coverage, 0.0, 1.0));
}
