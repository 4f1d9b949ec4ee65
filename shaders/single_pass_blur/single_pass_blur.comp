#version 450
// Separable 7-tap binomial blur in one dispatch: each workgroup walks its 8-column strip from the
// top row to the bottom, keeping the horizontal sums of 32 rows in a shared ring (destination row
// r in ring row (r + 8) mod 32, rows above the image hold 0) and writing the vertical sums.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0) uniform sampler2D tex_in_image;
layout(set = 0, binding = 1, rgba8) uniform writeonly image2D img_out_image;
layout(std140, set = 0, binding = 2) uniform u_single_pass_blur_data
{
	vec2 u_src_texel_to_sample;
	vec2 u_src_texel_h_step;
	uint u_dst_width;
	uint u_dst_height;
};

shared vec4 s_rows[32][8];

const float k_weights[7] = float[](1.0 / 64.0, 6.0 / 64.0, 15.0 / 64.0, 20.0 / 64.0, 15.0 / 64.0, 6.0 / 64.0,
	1.0 / 64.0);

vec4 horizontal(uint x, uint r)
{
	vec2 q = vec2(float(x), float(r)) * u_src_texel_to_sample;
	vec4 sum = vec4(0.0);
	for (int k = -3; k <= 3; ++k)
		sum += k_weights[k + 3] * textureLod(tex_in_image, q + vec2(float(k) * u_src_texel_h_step.x, 0.0), 0.0);
	return sum;
}

void main()
{
	uint lx = gl_LocalInvocationID.x;
	uint ly = gl_LocalInvocationID.y;
	uint x = gl_GlobalInvocationID.x;
	// Invocations past the right edge stay for the barriers and only skip their writes.
	bool inside = x < u_dst_width;

	s_rows[ly][lx] = vec4(0.0);
	s_rows[ly + 8u][lx] = horizontal(x, ly);
	s_rows[ly + 16u][lx] = horizontal(x, ly + 8u);
	for (uint r0 = 0u; r0 < u_dst_height; r0 += 8u)
	{
		barrier();
		uint r = r0 + ly;
		vec4 sum = vec4(0.0);
		for (int d = -3; d <= 3; ++d)
			sum += k_weights[d + 3] * s_rows[(r + uint(d + 8)) & 31u][lx];
		if (inside && r < u_dst_height)
			imageStore(img_out_image, ivec2(x, r), sum);
		barrier();
		if (r0 + 8u < u_dst_height)
			s_rows[(r0 + 16u + ly + 8u) & 31u][lx] = horizontal(x, r0 + 16u + ly);
	}
}
