#version 450
// Wide lines are flat: every fragment takes the run's tint.
#include "line3d_block.glsl"

layout(location = 0) out vec4 o_color;

void main()
{
	o_color = u_tint;
}
