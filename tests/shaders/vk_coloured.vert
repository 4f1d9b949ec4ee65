#version 450
#include "transform_block.glsl"
layout(location = 0) in vec3 a_vertex;
layout(location = 1) in vec4 a_color;
layout(location = 0) out vec4 v_color;
layout(location = 1) out vec2 v_uv;

void main()
{
	v_color = a_color;
	v_uv = a_vertex.xy * 0.5 + 0.5;
	gl_Position = skv_clip_position(a_vertex, 0);
}
