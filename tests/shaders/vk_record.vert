#version 450
layout(set = 0, binding = 0) uniform transform_block
{
	mat4 u_mvp;
};
layout(location = 0) in vec3 a_vertex;
layout(location = 2) in vec4 a_color;
layout(location = 0) out vec4 v_color;

void main()
{
	v_color = a_color;
	gl_Position = u_mvp * vec4(a_vertex, 1.0);
}
