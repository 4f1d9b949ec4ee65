#version 450
// Glyph quads: 2D positions and atlas coordinates.
#include "transform_block.glsl"

layout(location = 0) in vec2 a_vertex;
layout(location = 6) in vec2 a_texcoord0;
layout(location = 0) out vec2 v_uv;

void main()
{
	v_uv = a_texcoord0;
	gl_Position = skv_clip_position(vec3(a_vertex, 0.0), 0);
}
