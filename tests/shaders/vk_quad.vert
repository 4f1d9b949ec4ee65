#version 450
#include "transform_block.glsl"
layout(location = 0) in vec2 a_vertex;
layout(location = 6) in vec2 a_texcoord0;
layout(location = 0) out vec2 v_texcoord;

void main()
{
	v_texcoord = a_texcoord0;
	gl_Position = skv_clip_position(vec3(a_vertex, 0.0), 0);
}
