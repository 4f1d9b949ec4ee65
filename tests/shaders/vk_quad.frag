#version 450
layout(location = 0) in vec2 v_texcoord;
layout(location = 0) out vec4 o_color;

void main()
{
	o_color = vec4(1.0, v_texcoord, 1.0);
}
