// The block of one run of wide lines (std140, set 1): the tint, the active viewports as
// (width, height, width / height, 1) and the width in pixels.
layout(std140, set = 1, binding = 0) uniform line_block
{
	vec4 u_tint;
	vec4 u_viewport[2];
	float u_width;
};
