#version 450
// One filtered pass of the Gaussian stack: each invocation writes one texel of the output from up
// to 16 weighted taps along one axis of the input, clamped half a texel inside the source region.
// Options: GSTACK_MODE (0 filter, 1 log2 luminance in alpha, 2 alpha adapts toward the stored
// value), FORMAT (input 2-D, 2-D array, multisampled 2-D array), COLOR (rgba16f or rg16f output),
// OUTPUT_FORMAT (2-D or 2-D array output), GAMMA (decode the sum from sRGB), FILTER_NAN (mode 1:
// NaN taps count 0, others are clamped to the half-float range).
layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

#if FORMAT == 0
layout(set = 0, binding = 0) uniform sampler2D s_input;
#elif FORMAT == 1
layout(set = 0, binding = 0) uniform sampler2DArray s_input;
#else
layout(set = 0, binding = 0) uniform sampler2DMSArray s_input;
#endif

#if COLOR == 0
#define OUT_FORMAT rgba16f
#else
#define OUT_FORMAT rg16f
#endif
#if OUTPUT_FORMAT == 0
layout(set = 0, binding = 1, OUT_FORMAT) uniform image2D i_output;
#define OUT_AT(p, z) (p)
#else
layout(set = 0, binding = 1, OUT_FORMAT) uniform image2DArray i_output;
#define OUT_AT(p, z) ivec3(p, z)
#endif

layout(std140, set = 0, binding = 2) uniform u_blur_data2
{
	vec3 u_grayscale;
	int u_num_taps;
	vec2 u_dst_to_src;
	uint u_dst_width;
	uint u_dst_height;
	vec2 u_src_min;
	vec2 u_src_max;
	vec2 u_blend_speed;
	vec2 u_exposure_scale_compute;
	vec4 u_kernel[16];
};

vec4 read_input(vec2 uv, int z)
{
#if FORMAT == 0
	return textureLod(s_input, uv, 0.0);
#elif FORMAT == 1
	return textureLod(s_input, vec3(uv, float(z)), 0.0);
#else
	ivec2 size = textureSize(s_input).xy;
	return texelFetch(s_input, ivec3(ivec2(uv * vec2(size)), z), 0);
#endif
}

vec3 to_linear(vec3 c)
{
	return mix(pow((c + 0.055) / 1.055, vec3(2.4)), c / 12.92, lessThanEqual(c, vec3(0.04045)));
}

void main()
{
	uvec3 id = gl_GlobalInvocationID;
	if (id.x >= u_dst_width || id.y >= u_dst_height)
		return;
	int z = int(id.z);
	vec2 p = (vec2(id.xy) + 0.5) * u_dst_to_src;
	vec4 sum = vec4(0.0);
	for (int k = 0; k < u_num_taps; ++k)
	{
		vec4 s = read_input(clamp(p + u_kernel[k].xy, u_src_min, u_src_max), z);
#if FILTER_NAN == 1 && GSTACK_MODE == 1
		s = any(isnan(s)) ? vec4(0.0) : clamp(s, vec4(-65504.0), vec4(65504.0));
#endif
		sum += s * u_kernel[k].z;
	}
#if GAMMA == 1
	sum.rgb = to_linear(sum.rgb);
#endif
#if GSTACK_MODE == 1
	sum.a = log2(max(0.000001, dot(sum.rgb * u_exposure_scale_compute.x, u_grayscale)));
#elif GSTACK_MODE == 2
	float old_alpha = imageLoad(i_output, OUT_AT(ivec2(id.xy), z)).a;
	if (isnan(old_alpha))
		old_alpha = sum.a;
	sum.a = mix(old_alpha, sum.a, old_alpha > sum.a ? u_blend_speed.x : u_blend_speed.y);
#endif
#if COLOR == 1
	sum = vec4(sum.rg, 0.0, 0.0);
#endif
	imageStore(i_output, OUT_AT(ivec2(id.xy), z), sum);
}
