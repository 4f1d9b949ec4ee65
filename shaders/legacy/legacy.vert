#version 450
// The legacy drawing states' vertex stage, shared by "legacy_flat" (2D: POSITION_COMPONENTS 2,
// CLIP_PLANES 1) and "legacy_depth" (3D: 3 components, no clip planes). NUM_TU texture
// coordinates pass through; IMM_COLOR takes the colour from immediate attribute 2 instead of the
// vertex; POINTS writes the point size (immediate attribute 11).
#include "transform_block.glsl"

#ifndef POSITION_COMPONENTS
#define POSITION_COMPONENTS 2
#endif
#ifndef CLIP_PLANES
#define CLIP_PLANES 0
#endif

// Immediate attribute n is entry n - 1.
layout(std140, set = 0, binding = 1) uniform immediate_block
{
	vec4 u_immediate[13];
};

#if CLIP_PLANES
// Planes in eye space (the caller multiplied them by the inverse modelview).
layout(std140, set = 1, binding = 0) uniform clip_plane_block
{
	vec4 u_clip_planes[4];
	int u_clip_enabled;
};
out float gl_ClipDistance[4];
#endif

#if POSITION_COMPONENTS == 2
layout(location = 0) in vec2 a_vertex;
#else
layout(location = 0) in vec3 a_vertex;
#endif
#if !IMM_COLOR
layout(location = 2) in vec4 a_color;
#endif
#if NUM_TU >= 1
layout(location = 6) in vec2 a_texcoord0;
#endif
#if NUM_TU >= 2
layout(location = 7) in vec2 a_texcoord1;
#endif

layout(location = 0) out vec4 v_color;
#if NUM_TU >= 1
layout(location = 1) out vec2 v_uv0;
#endif
#if NUM_TU >= 2
layout(location = 2) out vec2 v_uv1;
#endif

void main()
{
#if POSITION_COMPONENTS == 2
	vec3 p = vec3(a_vertex, 0.0);
#else
	vec3 p = a_vertex;
#endif
#if IMM_COLOR
	v_color = u_immediate[1];
#else
	v_color = a_color;
#endif
#if NUM_TU >= 1
	v_uv0 = a_texcoord0;
#endif
#if NUM_TU >= 2
	v_uv1 = a_texcoord1;
#endif
	gl_Position = skv_clip_position(p, 0);
#if POINTS
	gl_PointSize = max(u_immediate[10].x, 1.0);
#endif
#if CLIP_PLANES
#if SKV_FAT_TRANSFORM
	vec4 eye = u_modelview[0] * vec4(p - u_eye_offset, 1.0);
#else
	vec4 eye = u_modelview * vec4(p - u_eye_offset, 1.0);
#endif
	// Both values first, then a select: a branch on the block's flag lets a software driver
	// specialise the stage on the flag's value again at every bind of the block.
	for (int i = 0; i < 4; ++i)
	{
		const float distance = dot(u_clip_planes[i], eye);
		gl_ClipDistance[i] = u_clip_enabled != 0 ? distance : 1.0;
	}
#endif
}
