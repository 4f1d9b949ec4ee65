#version 450
// Reads every texel of mip 0 through the sampled view into a storage buffer, so tests see what
// a shader sees (swizzles included).
layout(local_size_x = 16) in;
layout(set = 0, binding = 0) buffer output_block
{
	vec4 texels[];
};
layout(set = 0, binding = 1) uniform sampler2D u_texture;

void main()
{
	ivec2 size = textureSize(u_texture, 0);
	int i = int(gl_GlobalInvocationID.x);
	if (i >= size.x * size.y)
		return;
	texels[i] = texelFetch(u_texture, ivec2(i % size.x, i / size.x), 0);
}
