#version 450
// Environment-map filter drawn into one face of one mip: every sample in this invocation. The
// block gives the sample count and roughness; the source mip of a sample follows from its solid
// angle against the source's own texel size.
#define CUBE_BLOCK_SET 1
#define CUBE_BLOCK_BINDING 0
#include "cube_filter_common.glsl"

layout(set = 1, binding = 1) uniform samplerCube s_source;

layout(location = 0) in vec2 v_uv;
layout(location = 1) flat in int v_face;
layout(location = 0) out vec4 o_color;

void main()
{
	vec3 n = cube_direction(v_face, v_uv);
	float source_size = float(textureSize(s_source, 0).x);
	float bias = log2(6.0 * source_size * source_size * u_inverse_total);
	float max_lod = float(textureQueryLevels(s_source) - 1);
	vec4 sum = vec4(0.0);
	float weight = 0.0;
	for (uint i = 0u; i < uint(u_total_samples); ++i)
		cube_filter_sample(s_source, n, i, bias, 0.0, max_lod, sum, weight);
	o_color = cube_filter_result(s_source, n, sum, weight);
}
