#version 450
// One side of a wide line: the point moves across its segment's direction on the screen by half
// the width, towards the side its sign names. Both reference points are projected so that the
// direction is the one the viewer sees; the offset is scaled by w to survive the divide.
#include "transform_block.glsl"
#include "line3d_block.glsl"

layout(location = 0) in vec4 a_vertex;     // the point and its side sign
layout(location = 6) in vec3 a_texcoord0;  // the segment's first reference point
layout(location = 7) in vec3 a_texcoord1;  // and its second

// Pixels of a clip position relative to the viewport's centre.
vec2 to_pixels(vec4 clip, vec2 size)
{
	return clip.xy / (abs(clip.w) > 1e-7 ? clip.w : 1e-7) * 0.5 * size;
}

void main()
{
	vec2 size = max(u_viewport[0].xy, vec2(1.0));
	vec4 position = skv_clip_position(a_vertex.xyz, 0);
	vec2 along = to_pixels(skv_clip_position(a_texcoord1, 0), size) -
		to_pixels(skv_clip_position(a_texcoord0, 0), size);
	// A segment seen end-on (or of length 0) still gets a width, across x.
	along = dot(along, along) > 1e-12 ? normalize(along) : vec2(1.0, 0.0);
	vec2 across = vec2(-along.y, along.x) * (0.5 * u_width * a_vertex.w);
	position.xy += across * 2.0 / size * position.w;
	gl_Position = position;
}
