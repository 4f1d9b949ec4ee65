#version 450
layout(set = 1, binding = 0) uniform sampler2D tex_colour;
layout(location = 0) in vec4 v_color;
layout(location = 1) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

void main()
{
	o_color = v_color * texture(tex_colour, v_uv);
}
