#version 450
// Fills a storage image with one colour, or copies another storage image into it texel by texel
// (u_size_mode.z 1). The render-graph tests write their transient images with it.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0, rgba8) uniform writeonly image2D img_dst;
layout(set = 0, binding = 1, rgba8) uniform readonly image2D img_src;
layout(set = 0, binding = 2) uniform u_paint_data
{
	vec4 u_colour;
	ivec4 u_size_mode;  // width, height, mode, unused
};

void main()
{
	ivec2 p = ivec2(gl_GlobalInvocationID.xy);
	if (p.x >= u_size_mode.x || p.y >= u_size_mode.y)
		return;
	imageStore(img_dst, p, u_size_mode.z != 0 ? imageLoad(img_src, p) : u_colour);
}
