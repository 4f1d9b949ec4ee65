#version 450
// Copies a 4 x 4 block of a depth image, starting at u_origin, into an r32f target. A
// multisampled image (IS_MSAA 1) gives its first sample: a depth that some surface really has,
// where an average along an edge would lie between two surfaces.
#extension GL_EXT_samplerless_texture_functions : require

layout(set = 0, binding = 0) uniform depth_resolve_data
{
	vec2 u_origin;
	float u_samples;
	float u_unused;
};
#if IS_MSAA
layout(set = 0, binding = 1) uniform texture2DMS u_depth;
#else
layout(set = 0, binding = 1) uniform texture2D u_depth;
#endif
layout(location = 0) out vec4 o_depth;

void main()
{
#if IS_MSAA
	ivec2 size = textureSize(u_depth);
#else
	ivec2 size = textureSize(u_depth, 0);
#endif
	// Images smaller than the block repeat their last row and column.
	ivec2 texel = clamp(ivec2(u_origin) + ivec2(gl_FragCoord.xy), ivec2(0), size - 1);
	o_depth = vec4(texelFetch(u_depth, texel, 0).r);
}
