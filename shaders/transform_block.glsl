// The drawing state's transform block in its two layouts: the compact one (272 bytes, one view)
// and, with SKV_FAT_TRANSFORM set to 1, the large one (1056 bytes, up to four views) that passes
// with viewport or layer arrays need. SKV_TRANSFORM_SET and SKV_TRANSFORM_BINDING place it
// (default set 0, binding 0).
//
// Model positions go through skv_clip_position, which takes the eye offset off first: the
// modelview in the block is relative to that offset, so that large coordinates keep their
// precision in single-precision floats.
#ifndef SKV_TRANSFORM_BLOCK_GLSL
#define SKV_TRANSFORM_BLOCK_GLSL

#ifndef SKV_FAT_TRANSFORM
#define SKV_FAT_TRANSFORM 0
#endif
#ifndef SKV_TRANSFORM_SET
#define SKV_TRANSFORM_SET 0
#endif
#ifndef SKV_TRANSFORM_BINDING
#define SKV_TRANSFORM_BINDING 0
#endif

#if SKV_FAT_TRANSFORM
layout(std140, set = SKV_TRANSFORM_SET, binding = SKV_TRANSFORM_BINDING) uniform transform_block
{
	int u_viewport_count;  // the device's viewports, 1 with a single view
	int u_view_count;	   // the views the drawing state renders to
	int u_views;		   // how many entries below are written
	int u_view_reserved;
	vec3 u_eye_offset;
	mat4 u_modelview[4];
	mat4 u_modelview_inverse[4];
	mat4 u_projection[4];
	mat4 u_mvp[4];
};
#else
layout(std140, set = SKV_TRANSFORM_SET, binding = SKV_TRANSFORM_BINDING) uniform transform_block
{
	vec3 u_eye_offset;
	mat4 u_modelview;
	mat4 u_modelview_inverse;
	mat4 u_projection;
	mat4 u_mvp;
};
#endif

// The clip position of model point p in a view (ignored by the compact layout).
vec4 skv_clip_position(vec3 p, int view)
{
#if SKV_FAT_TRANSFORM
	return u_mvp[view] * vec4(p - u_eye_offset, 1.0);
#else
	return u_mvp * vec4(p - u_eye_offset, 1.0);
#endif
}

#endif
