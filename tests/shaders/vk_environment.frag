#version 450
#include "environment_block.glsl"
layout(location = 0) in vec4 v_color;
layout(location = 0) out vec4 o_color;

void main()
{
	o_color = vec4(u_light_storage_scale / 4.0, u_light_storage_scale_inverse, 0.0, v_color.a);
}
