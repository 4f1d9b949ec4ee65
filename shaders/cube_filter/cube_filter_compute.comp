#version 450
// Environment-map filter, one workgroup per destination texel and face (dispatch size x size x 6):
// the 64 invocations take every 64th sample and the sums meet in shared memory. The mip's
// destination is slot u_mip_index of six cube views of the destination's mips (z = face). With the specular flag
// off the mip is a plain resample of the source along the texel's direction.
#define CUBE_BLOCK_SET 0
#define CUBE_BLOCK_BINDING 0
#include "cube_filter_common.glsl"

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(set = 1, binding = 0, rgba16f) uniform writeonly imageCube img_dst[6];
layout(set = 1, binding = 1) uniform samplerCube s_source;

shared vec4 s_sum[64];
shared float s_weight[64];

void main()
{
	ivec2 p = ivec2(gl_WorkGroupID.xy);
	int face = int(gl_WorkGroupID.z);
	uint t = gl_LocalInvocationIndex;
	vec2 uv = (vec2(p) + 0.5) * (2.0 * u_inverse_face_size);
	vec3 n = cube_direction(face, uv);
	float source_size = float(textureSize(s_source, 0).x);
	float scale_log2 = log2(source_size * u_inverse_face_size);

	vec4 sum = vec4(0.0);
	float weight = 0.0;
	if (u_specular != 0 || USE_COS == 1)
	{
		for (uint i = t; i < uint(u_total_samples); i += 64u)
			cube_filter_sample(s_source, n, i, u_source_level_bias, scale_log2, u_mip_limit, sum, weight);
	}
	else if (t == 0u)
	{
		sum = textureLod(s_source, n, clamp(scale_log2, 0.0, u_mip_limit));
		weight = 1.0;
	}
	s_sum[t] = sum;
	s_weight[t] = weight;
	barrier();
	for (uint stride = 32u; stride > 0u; stride >>= 1u)
	{
		if (t < stride)
		{
			s_sum[t] += s_sum[t + stride];
			s_weight[t] += s_weight[t + stride];
		}
		barrier();
	}
	if (t != 0u)
		return;
	vec4 c = cube_filter_result(s_source, n, s_sum[0], s_weight[0]);
	ivec3 at = ivec3(p, face);
	switch (u_mip_index)
	{
	case 0: imageStore(img_dst[0], at, c); break;
	case 1: imageStore(img_dst[1], at, c); break;
	case 2: imageStore(img_dst[2], at, c); break;
	case 3: imageStore(img_dst[3], at, c); break;
	case 4: imageStore(img_dst[4], at, c); break;
	default: imageStore(img_dst[5], at, c); break;
	}
}
