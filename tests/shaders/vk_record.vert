#version 450
#include "transform_block.glsl"
layout(location = 0) in vec3 a_vertex;
layout(location = 2) in vec4 a_color;
layout(location = 0) out vec4 v_color;

void main()
{
	v_color = a_color;
	gl_Position = skv_clip_position(a_vertex, 0);
}
