#version 450
// The drop shadow's quad: the grown rectangle in drawing units, coloured by immediate attribute 2
// (IMM_COLOR) or the vertex.
#include "transform_block.glsl"

layout(std140, set = 0, binding = 1) uniform immediate_block
{
	vec4 u_immediate[13];
};

layout(location = 0) in vec2 a_vertex;
#if !IMM_COLOR
layout(location = 2) in vec4 a_color;
#endif
layout(location = 0) out vec4 v_color;
layout(location = 1) out vec2 v_position;

void main()
{
#if IMM_COLOR
	v_color = u_immediate[1];
#else
	v_color = a_color;
#endif
	v_position = a_vertex;
	gl_Position = skv_clip_position(vec3(a_vertex, 0.0), 0);
}
